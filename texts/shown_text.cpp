// How names and texts are shown on the console, on standard error and in
// movra-many's files.
#include <cstring>

#include "texts/texts.h"

namespace {

constexpr char HEX[] = "0123456789abcdef";

// Bytes below space and DEL count as control; bytes from 0x80 do not, so the name style keeps
// UTF-8 and other high bytes as they are.
bool isControlByte(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The high and low nibbles index HEX, so 0x1B becomes "\x1b": 1 picks '1' and 11 picks 'b'.
void appendHex(std::string& out, unsigned char c) { out += {'\\', 'x', HEX[c >> 4], HEX[c & 15]}; }

// In field style only control bytes and the backslash reach here, so each result is one of the
// four escapes that unshownField decodes; "\"" arises only in quoted style.
void appendEscaped(std::string& out, unsigned char c) {
    if (c == '\n') {
        out += "\\n";
    } else if (c == '\t') {
        out += "\\t";
    } else if (c == '"' || c == '\\') {
        out += {'\\', static_cast<char>(c)};
    } else {
        appendHex(out, c);
    }
}

// The length of the well-formed UTF-8 sequence of a character beyond ASCII
// at `text` (no overlong forms, no surrogates, nothing above U+10FFFF), or 0.
std::size_t utf8Length(const unsigned char* text, std::size_t left) {
    const unsigned char c = text[0];
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        // Well-known UTF-8 limits: E0 needs a second byte from A0 (no overlong forms), ED stops at
        // 9F (no surrogates), F0 starts at 90 and F4 stops at 8F (nothing above U+10FFFF). C0, C1
        // and F5 to FF give 0.
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The length is checked before text[1] is read, so a sequence cut off by the end is never read
    // past it.
    if (left < length || text[1] < low || text[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (text[i] < 0x80 || text[i] > 0xBF) return 0;
    return length;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

const char* shownText(const char* text, std::size_t length, Shown style, std::string& storage) {
    storage.clear();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = bytes[i];
        // C3 A9 is copied whole, while a lone C3 becomes "\xc3" and the byte after it is judged on
        // its own.
        if (style == Shown::field && c >= 0x80) {
            const std::size_t sequence = utf8Length(bytes + i, length - i);
            if (sequence == 0) {
                appendHex(storage, c);
            } else {
                storage.append(text + i, sequence);
                // One less, because the loop's ++i adds the last step.
                i += sequence - 1;
            }
        } else if (isControlByte(c) || (style == Shown::quoted && (c >= 0x7F || c == '"')) ||
                   (style != Shown::name && c == '\\')) {
            appendEscaped(storage, c);
        } else if (style == Shown::field && c == '"' && i == 0) {
            appendHex(storage, c);
        } else {
            storage += static_cast<char>(c);
        }
    }
    return storage.c_str();
}

const char* shownText(const char* text, std::string& storage) {
    const char* p = text;
    while (*p != '\0' && !isControlByte(static_cast<unsigned char>(*p)))
        ++p;
    // Without control bytes the caller's own pointer comes back and storage is left untouched, so
    // text must outlive its use.
    if (*p == '\0') return text;
    return shownText(text, std::strlen(text), Shown::name, storage);
}

std::string shownField(const char* text, std::size_t length) {
    std::string storage;
    shownText(text, length, Shown::field, storage);
    return storage;
}

bool unshownField(const std::string& text, std::string& out) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        // A backslash at the very end reads '\0' and fails.
        const char kind = i + 1 < text.size() ? text[i + 1] : '\0';
        if (kind == '\\' || kind == 'n' || kind == 't') {
            bytes += kind == 'n' ? '\n' : kind == 't' ? '\t' : '\\';
            i += 1;
        } else if (kind == 'x' && i + 3 < text.size() && hexValue(text[i + 2]) >= 0 &&
                   hexValue(text[i + 3]) >= 0) {
            // For example, "\x1b" gives 1*16+11 = 27.
            bytes += static_cast<char>(hexValue(text[i + 2]) * 16 + hexValue(text[i + 3]));
            i += 3;
        } else {
            // Out stays unchanged because bytes is moved into it only after the whole text
            // decodes.
            return false;
        }
    }
    out = std::move(bytes);
    return true;
}
