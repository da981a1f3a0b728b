// Number text micro benchmarks: movra's reading and line printing side by
// side with std::from_chars / std::to_chars and strtod / snprintf, on the
// texts and values that accelerogram files hold. After the usual table it
// prints a summary of ns per number / per line and the ratios.
#include "numtext/numtext.h"
#include "numtext/read_records.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// ------------------------------------------------------------ seeded values

std::uint64_t rngState = 20240611;

// This is the same splitmix64 sequence as the generator tool, but with a fixed seed, so every run
// of the benchmark builds the same texts and values.
std::uint64_t nextRandom() {
    std::uint64_t z = (rngState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double uniform01() { return static_cast<double>(nextRandom() >> 11) * 0x1.0p-53; }

// Either sign, magnitude spread evenly over 1e-6 .. 1e3 on a log scale.
double typicalAmplitude() {
    // The exponent -6 + 9u lies in [-6, 3), so magnitudes run from 1e-6 to just under 1e3.
    const double magnitude = std::pow(10.0, -6.0 + 9.0 * uniform01());
    // The lowest bit of a fresh draw picks the sign.
    return nextRandom() & 1 ? -magnitude : magnitude;
}

// Times are multiples of 0.005 from 0 up to 49999.995 s.
double typicalTime() { return 0.005 * static_cast<double>(nextRandom() % 10000000); }

// ------------------------------------------------------------- text buffers

// Enough numbers that the buffer, like a file, lives well outside the caches.
constexpr std::size_t NUMBERS_PER_BUFFER = 1u << 20;

// The name forms both the benchmark name and the summary group, and the example is only
// documentation. The append function receives the index of the number it is to add.
struct TextKind {
    const char* name;
    const char* example;
    void (*append)(std::string& text, std::size_t index);
};

void appendNumber(std::string& text, double x, std::chars_format form, int precision) {
    char tmp[64];
    // A negative precision would ask for the shortest round-trip text. Every caller here passes a
    // fixed precision.
    const auto r = precision < 0 ? std::to_chars(tmp, tmp + sizeof tmp, x, form)
                                 : std::to_chars(tmp, tmp + sizeof tmp, x, form, precision);
    text.append(tmp, r.ptr);
}

void appendTime(std::string& text, std::size_t) {
    appendNumber(text, typicalTime(), std::chars_format::fixed, 3);
    text += '\n';
}

void appendSmallTime(std::string& text, std::size_t index) {
    // index % 2000 repeats the times 0.000 to 9.995, so these texts stay short, unlike those of
    // appendTime.
    appendNumber(text, 0.005 * static_cast<double>(index % 2000), std::chars_format::fixed, 3);
    text += '\n';
}

void appendFixedAmplitude(std::string& text, std::size_t) {
    appendNumber(text, typicalAmplitude(), std::chars_format::fixed, 6);
    text += '\n';
}

void appendScientific(std::string& text, std::size_t) {
    appendNumber(text, typicalAmplitude(), std::chars_format::scientific, 6);
    text += '\n';
}

void appendDigits17(std::string& text, std::size_t) {
    // General form with 17 significant digits, enough to give back every double exactly.
    appendNumber(text, typicalAmplitude(), std::chars_format::general, 17);
    text += '\n';
}

// Two numbers per line, as in the input files.
void appendFixedRecord(std::string& text, std::size_t index) {
    // Even indices write a time followed by two spaces, and odd indices write an amplitude and a
    // line feed. With an even NUMBERS_PER_BUFFER the buffer therefore holds only complete lines.
    if (index % 2 == 0) {
        appendNumber(text, typicalTime(), std::chars_format::fixed, 3);
        text += "  ";
    } else {
        appendNumber(text, typicalAmplitude(), std::chars_format::fixed, 6);
        text += '\n';
    }
}

void appendScientificRecord(std::string& text, std::size_t index) {
    if (index % 2 == 0) {
        appendNumber(text, typicalTime(), std::chars_format::scientific, 7);
        text += ' ';
    } else {
        appendNumber(text, typicalAmplitude(), std::chars_format::scientific, 6);
        text += '\n';
    }
}

// Names starting with "records" matter here: main gives the record readers only those kinds.
const TextKind TEXT_KINDS[] = {
    {"time_3dec", "12.345", appendTime},
    {"small_3dec", "0.005", appendSmallTime},
    {"amp_6dec", "-0.001234", appendFixedAmplitude},
    {"scientific", "-1.234567e-03", appendScientific},
    {"digits17", "-0.0012345678901234567", appendDigits17},
    {"records_fixed", "12.345  -0.001234", appendFixedRecord},
    {"records_sci", "1.2345000e+01 -1.234567e-03", appendScientificRecord},
};

std::string makeText(const TextKind& kind) {
    std::string text;
    // About 24 bytes per number is reserved, so the million appends seldom reallocate.
    text.reserve(NUMBERS_PER_BUFFER * 24);
    for (std::size_t i = 0; i < NUMBERS_PER_BUFFER; ++i)
        kind.append(text, i);
    return text;
}

// -------------------------------------------------------------- the readers

// Each reader goes through the whole buffer, returns how many numbers it took
// and folds their values into `sum` so that no conversion can be dropped.
std::size_t readWithScanNumber(const std::string& text, double& sum) {
    InputSource source;
    openTextSource(source, text.data(), text.size());
    std::size_t count = 0;
    double x = 0.0;
    // Any result other than read ends the loop, and only values actually read are counted.
    while (scanNumber(source, x) == ScanResult::read) {
        sum += x;
        ++count;
    }
    return count;
}

std::size_t readWithReadRecord(const std::string& text, double& sum) {
    InputSource source;
    openTextSource(source, text.data(), text.size());
    std::size_t count = 0;
    double t = 0.0, a = 0.0;
    // readRecord returns how many numbers the line gave. Anything but 2 ends the loop, and
    // counting 2 per line makes the total comparable with NUMBERS_PER_BUFFER.
    while (readRecord(source, t, a) == 2) {
        sum += t + a;
        count += 2;
    }
    return count;
}

// The readers of the two passes (readRecords, readRecordTimes): records
// many at a time, readRecord for each one a batch leaves. The second pass
// converts both numbers; the first converts the times and only finds the
// ends of the amplitudes.
constexpr int BATCH = 256;

std::size_t readWithPlainRecords(const std::string& text, double& sum) {
    InputSource source;
    openTextSource(source, text.data(), text.size());
    // Static arrays keep the batches off the stack and are reused by every call.
    static double times[BATCH], amplitudes[BATCH];
    std::size_t count = 0;
    for (;;) {
        const RecordsRead r = readRecords(source, times, amplitudes, BATCH);
        // The loop ends at the first call whose lastResult is not 2.
        if (r.lastResult != 2) break;
        const int n = r.count;
        for (int i = 0; i < n; ++i)
            sum += times[i] + amplitudes[i];
        count += 2 * static_cast<std::size_t>(n);
    }
    return count;
}

std::size_t readWithPlainTimes(const std::string& text, double& sum) {
    InputSource source;
    openTextSource(source, text.data(), text.size());
    static double times[BATCH];
    static const unsigned char* amplitudeTexts[BATCH];
    std::size_t count = 0;
    double lone = 0.0;
    for (;;) {
        const RecordsRead r = readRecordTimes(source, times, amplitudeTexts, lone, BATCH);
        if (r.lastResult != 2) break;
        const int n = r.count;
        // Only the times are summed, because readRecordTimes hands back the amplitudes as
        // positions in the text, not as values.
        for (int i = 0; i < n; ++i)
            sum += times[i];
        count += 2 * static_cast<std::size_t>(n);
    }
    return count;
}

std::size_t readWithFromChars(const std::string& text, double& sum) {
    const char* p = text.data();
    const char* end = p + text.size();
    std::size_t count = 0;
    for (;;) {
        // std::from_chars does not skip leading white space, so movra's own test skips it. That
        // way both readers see the same separators.
        while (p < end && isWhiteSpace(static_cast<unsigned char>(*p)))
            ++p;
        double x = 0.0;
        const auto r = std::from_chars(p, end, x);
        // At the end of the text p equals end and from_chars reports an error, which ends the
        // loop.
        if (r.ec != std::errc()) break;
        p = r.ptr;
        sum += x;
        ++count;
    }
    return count;
}

std::size_t readWithStrtod(const std::string& text, double& sum) {
    // c_str guarantees a terminating NUL for strtod. strtod skips white space itself, and at the
    // end it converts nothing, so stop equals p.
    const char* p = text.c_str();
    std::size_t count = 0;
    for (;;) {
        char* stop = nullptr;
        const double x = std::strtod(p, &stop);
        if (stop == p) break;
        p = stop;
        sum += x;
        ++count;
    }
    return count;
}

using Reader = std::size_t (*)(const std::string&, double&);

struct ReaderKind {
    const char* name;
    Reader read;
    // Set for readers that need two numbers per line. main skips them for the single-number texts.
    bool recordsOnly;
};

const ReaderKind READERS[] = {
    {"movra", readWithScanNumber, false},        {"movra_record", readWithReadRecord, true},
    {"movra_batch", readWithPlainRecords, true}, {"movra_times", readWithPlainTimes, true},
    {"from_chars", readWithFromChars, false},    {"strtod", readWithStrtod, false},
};

void benchRead(benchmark::State& state, const std::string* text, Reader read) {
    double sum = 0.0;
    std::size_t count = 0;
    for (auto _ : state) {
        // sum carries over across iterations. Only the count of the last pass is checked, so a
        // reader that misses numbers is marked as an error.
        count = read(*text, sum);
        benchmark::DoNotOptimize(sum);
    }
    if (count != NUMBERS_PER_BUFFER) state.SkipWithError("did not read every number");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
    // kIsIterationInvariantRate multiplies by the iterations and divides by the time, and kInvert
    // turns that into seconds per number. For example, 1048576 numbers in 5 ms gives about 4.8 ns.
    state.counters["s/item"] = benchmark::Counter(static_cast<double>(count),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

// Values that movra and from_chars read differently; texts of at most 17
// digits never fall on a tie, so every disagreement is worth a look.
void reportReadDisagreements(const std::string& text, const char* name) {
    InputSource source;
    openTextSource(source, text.data(), text.size());
    const char* p = text.data();
    const char* end = p + text.size();
    std::size_t differing = 0;
    double x = 0.0;
    while (scanNumber(source, x) == ScanResult::read) {
        while (p < end && isWhiteSpace(static_cast<unsigned char>(*p)))
            ++p;
        double y = 0.0;
        // p moves in step with the source, so each value scanNumber gives is paired with the next
        // one from_chars reads.
        p = std::from_chars(p, end, y).ptr;
        // The comparison is bitwise, so 0.0 against -0.0 counts as a difference.
        if (std::memcmp(&x, &y, sizeof x) != 0) ++differing;
    }
    if (differing)
        std::fprintf(stderr, "note: %s: %zu values differ from std::from_chars\n", name, differing);
}

// ---------------------------------------------------------------- printing

constexpr std::size_t PAIRS = 4096;
constexpr std::size_t OUT_BUFFER = 1u << 16;

struct Pair {
    double time;
    double amplitude;
};

std::vector<Pair> makePairs() {
    std::vector<Pair> pairs(PAIRS);
    for (Pair& p : pairs)
        p = {typicalTime(), typicalAmplitude()};
    return pairs;
}

// Lines go into a buffer the size of a stream buffer, as they would on
// their way to the file.
template <typename Fn>
void benchLines(benchmark::State& state, const std::vector<Pair>* pairs, Fn writeLine) {
    // A line always starts at most OUT_BUFFER bytes in, and the 512 spare bytes hold the line
    // written there.
    static char out[OUT_BUFFER + 512];
    std::size_t at = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        const Pair& p = (*pairs)[i];
        // The loop cycles through the 4096 pairs, so the inputs stay in cache while the output
        // moves through the buffer.
        i = (i + 1) % PAIRS;
        at += writeLine(out + at, p);
        // Going back to the start stands for a flushed stream buffer, with no I/O.
        if (at > OUT_BUFFER) at = 0;
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    // Each iteration is one line, so an inverted rate of 1.0 per iteration gives seconds per line.
    state.counters["s/item"] = benchmark::Counter(
        1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

std::size_t lineMovra(char* out, const Pair& p) {
    const int n = formatSampleLine(p.time, p.amplitude, out);
    // formatSampleLine's count does not include the line feed, which is added here to match the
    // other line writers.
    out[n] = '\n';
    return static_cast<std::size_t>(n) + 1;
}

std::size_t lineFieldsMovra(char* out, const Pair& p) {
    char text[FORM_TEXT_MAX];
    // The field widths 15 and 10 and the precisions 8 and 5 are those of the snprintf format in
    // lineSnprintf.
    int n = writeField(out, text, formatE(p.time, 8, text), 15);
    out[n++] = ' ';
    n += writeField(out + n, text, formatF(p.amplitude, 5, text), 10);
    out[n++] = ' ';
    out[n++] = '\n';
    return static_cast<std::size_t>(n);
}

std::size_t lineSnprintf(char* out, const Pair& p) {
    return static_cast<std::size_t>(
        std::snprintf(out, SAMPLE_LINE_MAX + 2, "%15.8e %10.5f \n", p.time, p.amplitude));
}

// Not the forms movra needs (two-digit exponents, no field), only the
// cheapest standard text of the same precisions.
std::size_t lineToChars(char* out, const Pair& p) {
    char* at = std::to_chars(out, out + 64, p.time, std::chars_format::scientific, 8).ptr;
    *at++ = ' ';
    at = std::to_chars(at, at + 400, p.amplitude, std::chars_format::fixed, 5).ptr;
    *at++ = ' ';
    *at++ = '\n';
    return static_cast<std::size_t>(at - out);
}

std::size_t fieldEMovra(char* out, const Pair& p) {
    return static_cast<std::size_t>(formatE(p.time, 8, out));
}
std::size_t fieldFMovra(char* out, const Pair& p) {
    return static_cast<std::size_t>(formatF(p.amplitude, 5, out));
}
std::size_t fieldEToChars(char* out, const Pair& p) {
    return static_cast<std::size_t>(
        std::to_chars(out, out + 64, p.time, std::chars_format::scientific, 8).ptr - out);
}
std::size_t fieldFToChars(char* out, const Pair& p) {
    return static_cast<std::size_t>(
        std::to_chars(out, out + 400, p.amplitude, std::chars_format::fixed, 5).ptr - out);
}
std::size_t fieldESnprintf(char* out, const Pair& p) {
    return static_cast<std::size_t>(std::snprintf(out, 64, "%15.8e", p.time));
}
std::size_t fieldFSnprintf(char* out, const Pair& p) {
    return static_cast<std::size_t>(std::snprintf(out, 400, "%10.5f", p.amplitude));
}

// ------------------------------------------------------------------ summary

// Keeps the seconds per item of every run (CPU time, which the other loads
// of a shared machine disturb least) so that the ratios can be printed after
// the usual table. With repetitions the median aggregate is taken.
struct SummaryReporter : benchmark::ConsoleReporter {
    explicit SummaryReporter(OutputOptions options) : ConsoleReporter(options) {}
    std::map<std::string, std::vector<double>> secondsPerItem;
    std::map<std::string, double> medianSecondsPerItem;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto counter = run.counters.find("s/item");
            // Runs with an error, such as a reader that missed numbers, or runs without the
            // counter leave no entry, so the summary leaves them out.
            if (run.error_occurred || counter == run.counters.end()) continue;
            const std::string name = run.run_name.str();
            // Single runs are collected, and of the aggregates only the median is kept. Mean and
            // standard deviation are ignored.
            if (run.run_type == Run::RT_Iteration)
                secondsPerItem[name].push_back(counter->second.value);
            else if (run.aggregate_name == "median")
                medianSecondsPerItem[name] = counter->second.value;
        }
        // The runs are still passed on, so the usual table is printed as well.
        ConsoleReporter::ReportRuns(runs);
    }
};

// Median nanoseconds per item of one benchmark, or a negative value when it
// did not run.
double nanosPerItem(const SummaryReporter& r, const std::string& name) {
    const auto median = r.medianSecondsPerItem.find(name);
    // The median aggregate is preferred when repetitions were made. Otherwise the middle run is
    // taken, the upper of the two for an even count: with 4 runs, v[2].
    if (median != r.medianSecondsPerItem.end()) return 1e9 * median->second;
    const auto found = r.secondsPerItem.find(name);
    if (found == r.secondsPerItem.end() || found->second.empty()) return -1.0;
    std::vector<double> v = found->second;
    std::sort(v.begin(), v.end());
    return 1e9 * v[v.size() / 2];
}

void printRow(const SummaryReporter& r, const std::string& group, const char* subject,
              const std::vector<const char*>& peers, const char* unit) {
    const double own = nanosPerItem(r, group + "/" + subject);
    // No row is printed for a subject that did not run, for example one filtered out or stopped by
    // an error.
    if (own < 0) return;
    std::printf("  %-28s %-12s %8.1f ns/%s", group.c_str(), subject, own, unit);
    for (const char* peer : peers) {
        const double other = nanosPerItem(r, group + "/" + peer);
        // Values above 1 mean movra is faster: 12 ns against 4 ns prints 3.00x.
        if (other >= 0) std::printf("   %s %.1f (%.2fx)", peer, other, other / own);
    }
    std::printf("\n");
}

void printSummary(const SummaryReporter& r) {
    std::printf("\nSummary (median ns per item; in brackets how many times faster movra is)\n");
    for (const TextKind& kind : TEXT_KINDS) {
        const std::string group = std::string("read/") + kind.name;
        // For texts other than the record texts the record readers were never registered, so
        // printRow drops their rows.
        printRow(r, group, "movra", {"from_chars", "strtod"}, "number");
        printRow(r, group, "movra_record", {"from_chars", "strtod"}, "number");
        printRow(r, group, "movra_batch", {"from_chars", "strtod"}, "number");
        printRow(r, group, "movra_times", {"from_chars", "strtod"}, "number");
    }
    printRow(r, "line", "movra", {"snprintf", "to_chars"}, "line");
    printRow(r, "line", "movra_fields", {"snprintf", "to_chars"}, "line");
    printRow(r, "field_e", "movra", {"snprintf", "to_chars"}, "field");
    printRow(r, "field_f", "movra", {"snprintf", "to_chars"}, "field");
}

} // namespace

int main(int argc, char** argv) {
    // static because the benchmarks keep pointers into it after main has registered them. The
    // reserve of the exact size means push_back never reallocates, which would leave &texts.back()
    // pointing at moved strings.
    static std::vector<std::string> texts;
    texts.reserve(std::size(TEXT_KINDS));
    for (const TextKind& kind : TEXT_KINDS) {
        texts.push_back(makeText(kind));
        reportReadDisagreements(texts.back(), kind.name);
        const bool records = std::strncmp(kind.name, "records", 7) == 0;
        for (const ReaderKind& reader : READERS) {
            if (reader.recordsOnly && !records) continue;
            const std::string name = std::string("read/") + kind.name + "/" + reader.name;
            benchmark::RegisterBenchmark(name.c_str(), benchRead, &texts.back(), reader.read)
                ->Unit(benchmark::kMillisecond);
        }
    }

    // static because each line benchmark keeps its address until the runs are over.
    static const std::vector<Pair> pairs = makePairs();
    const struct {
        const char* name;
        std::size_t (*write)(char*, const Pair&);
    } printers[] = {
        {"line/movra", lineMovra},
        {"line/movra_fields", lineFieldsMovra},
        {"line/snprintf", lineSnprintf},
        {"line/to_chars", lineToChars},
        {"field_e/movra", fieldEMovra},
        {"field_e/snprintf", fieldESnprintf},
        {"field_e/to_chars", fieldEToChars},
        {"field_f/movra", fieldFMovra},
        {"field_f/snprintf", fieldFSnprintf},
        {"field_f/to_chars", fieldFToChars},
    };
    for (const auto& printer : printers)
        benchmark::RegisterBenchmark(printer.name, benchLines<std::size_t (*)(char*, const Pair&)>,
                                     &pairs, printer.write);

    benchmark::Initialize(&argc, argv);
    // Any argument the library did not recognise ends the program with status 1 before anything
    // runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Colour is used only when standard output is a terminal.
    SummaryReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                   : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The summary comes after every run, because the reporter gathered the seconds per item while
    // they ran.
    printSummary(reporter);
    benchmark::Shutdown();
    return 0;
}
