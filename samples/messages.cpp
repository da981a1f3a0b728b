// The one voice of movra on standard error, and the texts it shows there:
// every line begins with "movra: ", or "movra: warning: " for a run that
// goes on. Scripts that judge runs read these prefixes, so they are written
// here alone.
#include <cstdarg>
#include <cstring>

#include "samples/samples.h"

void complain(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    errorLine("movra: ", format, args);
    va_end(args);
}

void warn(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    errorLine("movra: warning: ", format, args);
    va_end(args);
}

namespace {

bool isControlByte(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Whether `c` is shown as an escape in the given style.
bool escaped(unsigned char c, Shown style) {
    if (style == Shown::name) return isControlByte(c);
    return c < 0x20 || c >= 0x7F || c == '"' || c == '\\';
}

void appendEscaped(std::string& out, unsigned char c) {
    if (c == '\n') {
        out += "\\n";
    } else if (c == '\t') {
        out += "\\t";
    } else if (c == '"' || c == '\\') {
        out += {'\\', static_cast<char>(c)};
    } else {
        const char* const HEX = "0123456789abcdef";
        out += {'\\', 'x', HEX[c >> 4], HEX[c & 15]};
    }
}

} // namespace

const char* shownText(const char* text, std::size_t length, Shown style, std::string& storage) {
    storage.clear();
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (escaped(c, style)) {
            appendEscaped(storage, c);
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
    if (*p == '\0') return text;
    return shownText(text, std::strlen(text), Shown::name, storage);
}

const char* countText(std::uint64_t count, char* out) {
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + count % 10);
        count /= 10;
    } while (count != 0);
    for (int i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    out[n] = '\0';
    return out;
}
