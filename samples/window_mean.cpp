// The first pass: every record of the input read once, counted, and the
// amplitudes of those in the time window averaged into `ave`; the first
// block of records kept for the second pass; the run's report.
#include <algorithm>
#include <cmath>

#include "numtext/read_records.h"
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

// Both limits inclusive. "Not above the upper limit" is the test as the tool
// has always written it; it equals "at most the upper limit" here, since the
// two differ only for a NaN, a NaN time already fails the first test, and no
// limit is ever read as a NaN.
bool inWindow(double time) { return time >= lowerLimit && !(time > upperLimit); }

// Adds `count` records to the counts, the amplitude of record i being
// amplitudeAt(i): whichever way the records were read, one loop adds them,
// inlined into each.
template <typename AmplitudeAt>
MOVRA_ALWAYS_INLINE void addToWindow(const double* times, int count, AmplitudeAt amplitudeAt) {
    totalSamples += static_cast<std::uint64_t>(count);
    for (int i = 0; i < count; ++i) {
        if (inWindow(times[i])) {
            domainSum = addDoubles(domainSum, amplitudeAt(i));
            ++domainSamples;
        }
    }
    readTime = times[count - 1];
}

// Records with their amplitudes, the last amplitude kept for a record
// without one that may follow.
MOVRA_ALWAYS_INLINE void addRecords(const double* times, const double* amplitudes, int count) {
    addToWindow(times, count, [amplitudes](int i) { return amplitudes[i]; });
    readAmp = amplitudes[count - 1];
}

// A record read on its own: without an amplitude, it adds the amplitude of
// the record before it.
void addLoneRecord(const double* time, double amplitude, const RecordsRead& r) {
    if (r.lastResult == 2) readAmp = amplitude;
    addToWindow(time, 1, [](int) { return readAmp; });
}

// The first BLOCK_SAMPLES records, read into the sample block just as the
// second pass would read them, so that it need not read them again while the
// input is unchanged. A record without an amplitude keeps the 0 of its slot
// there, while the mean takes the amplitude before it. Returns false when the
// reading ended within them.
bool readKeptRecords(InputSource& source) {
    while (keptSamples < BLOCK_SAMPLES) {
        double* const times = timeBlock + keptSamples;
        double* const amplitudes = ampBlock + keptSamples;
        const RecordsRead r =
            readRecords(source, times, amplitudes, static_cast<int>(BLOCK_SAMPLES - keptSamples));
        if (r.count == 0) return false;
        if (r.lastResult == 2) {
            addRecords(times, amplitudes, r.count);
        } else {
            addLoneRecord(times, *amplitudes, r);
        }
        keptSamples += static_cast<std::uint32_t>(r.count);
    }
    keptEnd = sourceOffset(source);
    return true;
}

// Records after the block, many at a time. An amplitude is converted only
// when its time lies in the window; the last one always, since a record
// without an amplitude after these takes it over.
constexpr int PLAIN_BATCH = 256;

void readLaterRecords(InputSource& source) {
    double times[PLAIN_BATCH];
    const unsigned char* amplitudeTexts[PLAIN_BATCH];
    double loneAmplitude = 0.0;
    for (;;) {
        const RecordsRead r =
            readRecordTimes(source, times, amplitudeTexts, loneAmplitude, PLAIN_BATCH);
        if (r.count == 0) return;
        if (amplitudeTexts[0] == nullptr) {
            addLoneRecord(times, loneAmplitude, r);
            continue;
        }
        addToWindow(times, r.count,
                    [&](int i) { return plainNumberValue(source, amplitudeTexts[i]); });
        readAmp = plainNumberValue(source, amplitudeTexts[r.count - 1]);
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
        warn("the mean is not a number: the window sum met infinities of both signs; "
             "every amplitude in %s is then -1.#IND0",
             shownNames[1]);
    } else {
        const bool positive = ave > 0.0;
        warn("the mean is infinite: the window sum is beyond the range of a double; "
             "every amplitude in %s is then %s, or -1.#IND0 where the amplitude read is "
             "%sinfinity",
             shownNames[1], positive ? "-1.#INF0" : "1.#INF0", positive ? "+" : "-");
    }
}

void printReport() {
    char count[24];
    consolePrint("\n%s %s ", TOTAL_SAMPLES_HEAD, countText(totalSamples, count));
    consolePrint("\n%s %s ", DOMAIN_SAMPLES_HEAD, countText(domainSamples, count));
    char text[FORM_TEXT_MAX];
    char field[FORM_TEXT_MAX];
    const int length = writeField(field, text, formatG(ave, 4, text), 9);
    consolePrint("\n%s %.*s \n", MEAN_HEAD, length, field);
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
    source.onNotice = warnOfReading;
    if (readKeptRecords(source)) readLaterRecords(source);
    firstReadingError = reader.error;
    if (reader.error != 0) warnReadError(reader.error);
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
