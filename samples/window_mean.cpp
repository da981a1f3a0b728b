#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "samples/samples.h"

double lowerLimit = 0.0;
double upperLimit = 0.0;
std::uint64_t totalSamples;
double ave;
FileIdentity firstReadingInput;
int firstReadingError;
std::uint32_t keptSamples;
std::uint64_t keptEnd;

namespace {

double readTime;
double readAmp;
std::uint64_t domainSamples;
double domainSum;

// Bytes of the file taken so far: the source holds [next, end) unread.
std::uint64_t bytesConsumed(const InputSource& source, const FileReader& reader) {
    return reader.bytesRead - static_cast<std::uint64_t>(source.end - source.next);
}

// ----------------------------------------------------- places for warnings

// Where a text that a warning names begins: its line (line feeds counted
// from 1) and byte offset. Unknown when the file cannot be read again (a
// pipe).
struct TextPlace {
    bool known;
    std::uint64_t line;
    std::uint64_t offset;
};

// Warnings arise in file order, so one cursor moving forward reads the file
// a second time at most once in all, and only when something is wrong: the
// clean path pays nothing for line numbers.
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

// Bytes of a text that a warning shows, and the room their quoted form takes:
// four characters a byte at most ("\xNN"), the quotes, "..." and the NUL.
constexpr int SHOWN = 20;
constexpr int QUOTED_MAX = 4 * SHOWN + 2 + 3 + 1;

// A text that goes on to its line end.
constexpr std::uint64_t TO_LINE_END = std::numeric_limits<std::uint64_t>::max();

// The first bytes of the text of `length` bytes at `offset`, up to its line
// end, quoted with escapes so that any byte shows; `out` holds QUOTED_MAX
// bytes.
void quoteText(int fd, std::uint64_t offset, std::uint64_t length, char* out) {
    unsigned char bytes[SHOWN + 1];
    long long got = readFileAt(fd, offset, bytes, sizeof bytes);
    int n = got > 0 ? static_cast<int>(std::min(static_cast<std::uint64_t>(got), length)) : 0;
    char* o = out;
    *o++ = '"';
    int i = 0;
    for (; i < n && i < SHOWN && bytes[i] != '\n' && bytes[i] != '\r'; ++i) {
        const unsigned char c = bytes[i];
        if (c == '"' || c == '\\') {
            *o++ = '\\';
            *o++ = static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            *o++ = static_cast<char>(c);
        } else {
            o += std::snprintf(o, 5, "\\x%02x", c);
        }
    }
    if (i == SHOWN && n > SHOWN && bytes[SHOWN] != '\n' && bytes[SHOWN] != '\r') {
        for (int k = 0; k < 3; ++k)
            *o++ = '.';
    }
    *o++ = '"';
    *o = '\0';
}

void warnStop(std::uint64_t recordStart) {
    const TextPlace place = findText(fileStreams[0], recordStart);
    if (!place.known) {
        complain("warning: %s: reading stopped at a text that is not a number; the rest of the "
                 "file is ignored",
                 shownNames[0]);
        return;
    }
    char quoted[QUOTED_MAX];
    quoteText(fileStreams[0], place.offset, TO_LINE_END, quoted);
    char line[24];
    complain("warning: %s, line %s: reading stopped at %s; the rest of the file is ignored",
             shownNames[0], countText(place.line, line), quoted);
}

void warnNoAmplitude(std::uint64_t recordStart) {
    const TextPlace place = findText(fileStreams[0], recordStart);
    if (!place.known) {
        complain("warning: %s: a time without an amplitude; the record is still counted and "
                 "written",
                 shownNames[0]);
        return;
    }
    char line[24];
    complain("warning: %s, line %s: a time without an amplitude; the record is still counted and "
             "written",
             shownNames[0], countText(place.line, line));
}

// Every number after the first one cut shifts the pairs again, so only
// that first one is worth a warning.
bool numberCutWarned = false;

void warnNumberCut(const InputSource& source) {
    if (numberCutWarned) return;
    numberCutWarned = true;
    const auto& reader = *static_cast<const FileReader*>(source.handle);
    const TextPlace place = findText(fileStreams[0], bytesConsumed(source, reader));
    if (!place.known) {
        complain("warning: %s: a number longer than %d characters; its first %d are read as one "
                 "number, the rest as the next",
                 shownNames[0], NUMBER_TEXT_CAP, NUMBER_TEXT_CAP);
        return;
    }
    char line[24];
    complain("warning: %s, line %s: a number longer than %d characters; its first %d are read as "
             "one number, the rest as the next",
             shownNames[0], countText(place.line, line), NUMBER_TEXT_CAP, NUMBER_TEXT_CAP);
}

// The input has no word for infinity, so a number read as one was beyond the
// range of a double. The batches leave every such number to the reading one
// record at a time, which alone looks for them; the numbers after the first
// are most likely of the same kind, so only that first one is worth a
// warning.
bool rangeWarned = false;

// The number that takes the bytes [from, end) after the white space at
// `from` was read as infinity.
void warnOutOfRange(std::uint64_t from, std::uint64_t end) {
    rangeWarned = true;
    const TextPlace place = findText(fileStreams[0], from);
    if (!place.known) {
        complain("warning: %s: a number beyond the range of a double is read as infinity",
                 shownNames[0]);
        return;
    }
    char quoted[QUOTED_MAX];
    quoteText(fileStreams[0], place.offset, end - place.offset, quoted);
    char line[24];
    complain("warning: %s, line %s: the number %s is beyond the range of a double and is read as "
             "infinity",
             shownNames[0], countText(place.line, line), quoted);
}

// Both limits inclusive. "Not above the upper limit" is the test as the tool
// has always written it; it equals "at most the upper limit" here, since the
// two differ only for a NaN, a NaN time already fails the first test, and no
// limit is ever read as a NaN.
bool inWindow(double time) { return time >= lowerLimit && !(time > upperLimit); }

void addRecord() {
    ++totalSamples;
    if (inWindow(readTime)) {
        domainSum = addDoubles(domainSum, readAmp);
        ++domainSamples;
    }
}

// One record read on its own, with the warnings its reading calls for.
// Returns readRecord's result.
int readRecordWarned(InputSource& source, const FileReader& reader, double& time,
                     double& amplitude) {
    // The record as readRecord reads it, with the place where its time ends
    // kept for a warning about its amplitude.
    const std::uint64_t recordStart = bytesConsumed(source, reader);
    const ScanResult timeRead = scanNumber(source, time);
    if (timeRead != ScanResult::read) {
        if (timeRead == ScanResult::failedAtByte) warnStop(recordStart);
        return timeRead == ScanResult::failedAtByte ? 0 : -1;
    }
    const std::uint64_t timeEnd = bytesConsumed(source, reader);
    const bool withAmplitude = scanNumber(source, amplitude) == ScanResult::read;
    if (!rangeWarned) {
        if (std::isinf(time)) {
            warnOutOfRange(recordStart, timeEnd);
        } else if (withAmplitude && std::isinf(amplitude)) {
            warnOutOfRange(timeEnd, bytesConsumed(source, reader));
        }
    }
    if (!withAmplitude) warnNoAmplitude(recordStart);
    return withAmplitude ? 2 : 1;
}

void addKeptRecords(const double* times, const double* amplitudes, int count) {
    totalSamples += static_cast<std::uint64_t>(count);
    for (int i = 0; i < count; ++i) {
        if (inWindow(times[i])) {
            domainSum = addDoubles(domainSum, amplitudes[i]);
            ++domainSamples;
        }
    }
    readTime = times[count - 1];
    readAmp = amplitudes[count - 1];
}

// The first BLOCK_SAMPLES records, read into the sample block just as the
// second pass would read them, so that it need not read them again while the
// input is unchanged. A record without an amplitude keeps the 0 of its slot
// there, while the mean takes the amplitude before it. Returns false when the
// reading ended within them.
bool readKeptRecords(InputSource& source, const FileReader& reader) {
    while (keptSamples < BLOCK_SAMPLES) {
        double* const times = timeBlock + keptSamples;
        double* const amplitudes = ampBlock + keptSamples;
        const int plain = readPlainRecords(source, times, amplitudes,
                                           static_cast<int>(BLOCK_SAMPLES - keptSamples));
        if (plain > 0) {
            addKeptRecords(times, amplitudes, plain);
            keptSamples += static_cast<std::uint32_t>(plain);
            continue;
        }
        const int result = readRecordWarned(source, reader, *times, *amplitudes);
        if (result <= 0) return false;
        readTime = *times;
        if (result == 2) readAmp = *amplitudes;
        addRecord();
        ++keptSamples;
    }
    keptEnd = bytesConsumed(source, reader);
    return true;
}

// Records after the block, read many at a time, each with both numbers. An
// amplitude is converted only when its time lies in the window; the last one
// always, since a record without an amplitude after these takes it over.
constexpr int PLAIN_BATCH = 256;

void addPlainRecords(const InputSource& source, const double* times,
                     const unsigned char* const* amplitudeTexts, int count) {
    totalSamples += static_cast<std::uint64_t>(count);
    for (int i = 0; i < count; ++i) {
        if (inWindow(times[i])) {
            domainSum = addDoubles(domainSum, plainNumberValue(source, amplitudeTexts[i]));
            ++domainSamples;
        }
    }
    readTime = times[count - 1];
    readAmp = plainNumberValue(source, amplitudeTexts[count - 1]);
}

void readLaterRecords(InputSource& source, const FileReader& reader) {
    double times[PLAIN_BATCH];
    const unsigned char* amplitudeTexts[PLAIN_BATCH];
    for (;;) {
        const int plain = readPlainRecordTimes(source, times, amplitudeTexts, PLAIN_BATCH);
        if (plain > 0) {
            addPlainRecords(source, times, amplitudeTexts, plain);
            continue;
        }
        if (readRecordWarned(source, reader, readTime, readAmp) <= 0) return;
        addRecord();
    }
}

// A limit as few digits show it that still read back as the same double:
// "0.01", not the 17 digits "%.17g" would give; `out` holds FORM_TEXT_MAX + 1
// bytes.
const char* limitText(double limit, char* out) {
    for (int digits = 15;; ++digits) {
        out[formatG(limit, digits, out)] = '\0';
        double back;
        if (digits == FORM_PRECISION_MAX || (readNumberArg(out, back) == 1 && back == limit))
            return out;
    }
}

// The console's "No samples" gives no file, window or count, and an older
// "a.out" may still lie there looking like this run's.
void warnNoSamples() {
    char lower[FORM_TEXT_MAX + 1];
    char upper[FORM_TEXT_MAX + 1];
    char count[24];
    complain("%s: no record has its time in the window [%s, %s] (records read: %s); %s is not "
             "written",
             shownNames[0], limitText(lowerLimit, lower), limitText(upperLimit, upper),
             countText(totalSamples, count), shownNames[1]);
}

// A mean that is not a finite number takes every corrected amplitude with it;
// the console shows it only as "1.#IO" in four digits.
void warnMeanNotFinite() {
    if (ave != ave) {
        complain("warning: the mean is not a number: the window sum met infinities of both signs; "
                 "every amplitude in %s is then -1.#IND0",
                 shownNames[1]);
    } else {
        const bool positive = ave > 0.0;
        complain("warning: the mean is infinite: the window sum is beyond the range of a double; "
                 "every amplitude in %s is then %s, or -1.#IND0 where the amplitude read is "
                 "%sinfinity",
                 shownNames[1], positive ? "-1.#INF0" : "1.#INF0", positive ? "+" : "-");
    }
}

void printReport() {
    char count[24];
    consolePrint("\n     total samples= %s ", countText(totalSamples, count));
    consolePrint("\n samples in domain= %s ", countText(domainSamples, count));
    char text[FORM_TEXT_MAX];
    char field[FORM_TEXT_MAX];
    const int length = writeField(field, text, formatG(ave, 4, text), 9);
    consolePrint("\n  ave= %.*s \n", length, field);
    consolePrint("\n");
}

} // namespace

void windowMeanPass() {
    firstReadingInput = fileIdentity(fileStreams[0]);
    // Fewer page faults on the first touch of the block: 5 to 8% of a run.
    adviseHugePages(timeBlock, sizeof timeBlock);
    adviseHugePages(ampBlock, sizeof ampBlock);
    FileReader reader{fileStreams[0], 0, 0};
    InputSource source;
    openSampleSource(source, reader);
    source.onNumberCut = warnNumberCut;
    if (readKeptRecords(source, reader)) readLaterRecords(source, reader);
    firstReadingError = reader.error;
    if (reader.error != 0) {
        complain("warning: %s: %s; the rest of the file is ignored", shownNames[0],
                 errorText(reader.error));
    }
    if (domainSamples == 0) {
        consolePrint("\n No samples in limit range. \n");
        warnNoSamples();
        closeFile(fileStreams[0]);
        endProcess(1);
    }
    ave = divideDoubles(domainSum, static_cast<double>(domainSamples));
    if (!std::isfinite(ave)) warnMeanNotFinite();
    printReport();
}
