// The warnings of the input's reading: what the reading met, said with the
// line of the file where it lies and the text found there. Finding a place
// reads the file again, which only a run that warns ever pays for.
#include <algorithm>
#include <limits>

#include "samples/samples.h"

namespace {

// Where a text that a warning names begins: its line (line feeds counted
// from 1) and byte offset. Unknown when the file cannot be read again (a
// terminal).
struct TextPlace {
    bool known;
    std::uint64_t line;
    std::uint64_t offset;
};

// One cursor moves through the file as the places asked for do. Asked for a
// place behind it, it counts the lines back over a short way, or starts again
// from the top of the file, so that places may be asked for in any order.
std::uint64_t cursorOffset = 0;
std::uint64_t cursorLine = 1;
unsigned char scratch[1 << 16];

// The first byte at or after `from` that is not white space.
TextPlace findText(int fd, std::uint64_t from) {
    if (from < cursorOffset) {
        // Just behind the cursor (the start of a number whose cut rest was
        // found first) the lines in between are counted back; farther
        // behind, the file is read again from its start.
        const std::uint64_t back = cursorOffset - from;
        if (back <= sizeof scratch &&
            readFileAt(fd, from, scratch, back) == static_cast<long long>(back)) {
            cursorLine -= static_cast<std::uint64_t>(std::count(scratch, scratch + back, '\n'));
            cursorOffset = from;
        } else {
            cursorOffset = 0;
            cursorLine = 1;
        }
    }
    for (;;) {
        long long got = readFileAt(fd, cursorOffset, scratch, sizeof scratch);
        if (got < 0) return {false, 0, 0};
        if (got == 0) return {true, cursorLine, cursorOffset};
        const auto n = static_cast<std::uint64_t>(got);
        std::uint64_t i = 0;
        if (cursorOffset < from) {
            i = std::min(n, from - cursorOffset);
            cursorLine += static_cast<std::uint64_t>(std::count(scratch, scratch + i, '\n'));
        }
        for (; i < n; ++i) {
            if (!isWhiteSpace(scratch[i])) {
                cursorOffset += i;
                return {true, cursorLine, cursorOffset};
            }
            if (scratch[i] == '\n') ++cursorLine;
        }
        cursorOffset += n;
    }
}

// Bytes of a text that a warning shows at most.
constexpr int SHOWN = 20;

// A text that goes on to its line end.
constexpr std::uint64_t TO_LINE_END = std::numeric_limits<std::uint64_t>::max();

// The first bytes of the text of `length` bytes at `offset`, up to its line
// end, quoted, with "..." where it goes on.
const char* quoteText(int fd, std::uint64_t offset, std::uint64_t length, std::string& storage) {
    char bytes[SHOWN + 1];
    const long long got =
        readFileAt(fd, offset, reinterpret_cast<unsigned char*>(bytes), sizeof bytes);
    const int n = got > 0 ? static_cast<int>(std::min(static_cast<std::uint64_t>(got), length)) : 0;
    int shown = 0;
    while (shown < n && shown < SHOWN && bytes[shown] != '\n' && bytes[shown] != '\r')
        ++shown;
    const bool goesOn = shown == SHOWN && n > SHOWN && bytes[SHOWN] != '\n' && bytes[SHOWN] != '\r';
    std::string text;
    shownText(bytes, static_cast<std::size_t>(shown), Shown::quoted, text);
    storage = "\"" + text + (goesOn ? "...\"" : "\"");
    return storage.c_str();
}

// Warns of the text that begins at `from`, after any white space:
// "NAME, line N: MESSAGE". Where `message` holds "%s", the text stands there
// quoted, a space before it, up to the offset `to` at most. Where the file
// cannot be read again the line is unknown: the warning is "NAME: MESSAGE"
// with `unknownText` in the place of the text.
void warnAt(std::uint64_t from, const std::string& format, std::uint64_t to = TO_LINE_END,
            const char* unknownText = "") {
    const int fd = fileStreams[0];
    const TextPlace place = findText(fd, from);
    const std::size_t slot = format.find("%s");
    std::string message(format.data(), std::min(slot, format.size()));
    if (slot != std::string::npos) {
        std::string quoted;
        if (place.known) {
            message += ' ';
            message += quoteText(fd, place.offset, to - place.offset, quoted);
        } else {
            message += unknownText;
        }
        message.append(format, slot + 2);
    }
    if (!place.known) {
        warn("%s: %s", shownNames[0], message.c_str());
        return;
    }
    char line[24];
    warn("%s, line %s: %s", shownNames[0], countText(place.line, line), message.c_str());
}

// A number cut at the cap shifts every pair after it, and the numbers after
// a first one read as infinity are most likely of its kind: only the first
// of each is worth a warning.
bool numberCutWarned = false;
bool rangeWarned = false;

} // namespace

void warnOfReading(ReadingNotice notice, std::uint64_t from, std::uint64_t to) {
    switch (notice) {
    case ReadingNotice::stoppedAtText:
        warnAt(from, "reading stopped at%s; the rest of the file is ignored", TO_LINE_END,
               " a text that is not a number");
        return;
    case ReadingNotice::noAmplitude:
        warnAt(from, "a time without an amplitude; the record is still counted and written");
        return;
    case ReadingNotice::numberCut:
        if (numberCutWarned) return;
        numberCutWarned = true;
        warnAt(from, "a number longer than " + std::to_string(NUMBER_TEXT_CAP) +
                         " characters; its first " + std::to_string(NUMBER_TEXT_CAP) +
                         " are read as one number, the rest as the next");
        return;
    case ReadingNotice::beyondRange:
        if (rangeWarned) return;
        rangeWarned = true;
        warnAt(from, "the number%s is beyond the range of a double and is read as infinity", to);
        return;
    }
}

void warnReadError(int error) {
    warn("%s: %s; the rest of the file is ignored", shownNames[0], errorText(error));
}
