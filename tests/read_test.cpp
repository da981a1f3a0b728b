// Reading numbers and records: the reading rules as tables, run through a
// text source and through file sources with tiny blocks, and the conversion
// held against an exact GMP oracle on published vectors and random texts.
#include "numtext/byte_masks.h"
#include "numtext/convert.h"
#include "numtext/numtext.h"
#include "numtext/scan_kernel.h"
#include "numtext/scan_simd.h"
#include "read_harness.h"
#include "read_oracle.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::uint64_t bitsOf(double x) { return std::bit_cast<std::uint64_t>(x); }

std::string hex(double x) {
    char out[24];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(bitsOf(x)));
    return out;
}

// ----------------------------------------------------------- test sources

const SourceKind SOURCE_KINDS[] = {{0, 0}, {1, 1},         {2, 2},     {3, 3},
                                   {7, 7}, {65536, 65536}, {65536, 5}, {4096, 4096}};

constexpr std::size_t STEPS_MAX = 100000;
constexpr int BATCH = 40;

constexpr double UNSET = 123456.0; // a value no record below holds

struct RecordStep {
    int result;
    double time;      // checked when the result is 1 or 2
    double amplitude; // checked when the result is 2
};

struct RecordCase {
    std::string input;
    std::vector<RecordStep> steps; // the reads in order, the last one repeated twice more
};

std::string digitRun(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += static_cast<char>('1' + i % 9);
    return s;
}

double oracleValue(const std::string& text) { return oracleRead(text).value; }

std::vector<RecordCase> recordCases() {
    std::string run400 = digitRun(400);
    std::string run349 = digitRun(349);
    std::string run348 = digitRun(348);
    return {
        {"1 2\r\n3 4\r\n", {{2, 1, 2}, {2, 3, 4}, {-1, 0, 0}}},
        {"1\n2\n3\n4\n", {{2, 1, 2}, {2, 3, 4}, {-1, 0, 0}}},
        {"1 2 3 4", {{2, 1, 2}, {2, 3, 4}, {-1, 0, 0}}},
        {"\t\v\f\r 7 8", {{2, 7, 8}, {-1, 0, 0}}},
        {std::string("\0 1 2", 5), {{0, 0, 0}}},
        {"\x1A 1 2", {{0, 0, 0}}},
        {"\x85 1 2", {{0, 0, 0}}},
        {"\xA0 1 2", {{0, 0, 0}}},
        {"\xEF\xBB\xBF 1 2", {{0, 0, 0}}},
        {"1 2\n\x1A", {{2, 1, 2}, {0, 0, 0}}},
        {"1", {{1, 1, 0}, {-1, 0, 0}}},
        {"1\n", {{1, 1, 0}, {-1, 0, 0}}},
        {"1   \n", {{1, 1, 0}, {-1, 0, 0}}},
        {"x 2", {{0, 0, 0}}},
        {"", {{-1, 0, 0}}},
        {" \n\t ", {{-1, 0, 0}}},
        {"-", {{-1, 0, 0}}},
        {".", {{-1, 0, 0}}},
        {"-.", {{-1, 0, 0}}},
        {"+", {{-1, 0, 0}}},
        {"-\n", {{0, 0, 0}, {-1, 0, 0}}},
        {"- 5", {{0, 0, 0}, {1, 5, 0}, {-1, 0, 0}}},
        {"1.2.3", {{2, 1.2, 0.3}, {-1, 0, 0}}},
        {"12abc", {{1, 12, 0}, {0, 0, 0}}},
        {"0x10", {{1, 0, 0}, {0, 0, 0}}},
        {"1,5", {{1, 1, 0}, {0, 0, 0}}},
        {"inf", {{0, 0, 0}}},
        {"nan", {{0, 0, 0}}},
        {"infinity", {{0, 0, 0}}},
        {"NaN", {{0, 0, 0}}},
        {"1-2", {{2, 1, -2}, {-1, 0, 0}}},
        {"1.5.5", {{2, 1.5, 0.5}, {-1, 0, 0}}},
        {"1 -\n5 6", {{1, 1, 0}, {2, 5, 6}, {-1, 0, 0}}},
        {"1 x", {{1, 1, 0}, {0, 0, 0}}},
        {"+1 +2", {{2, 1, 2}, {-1, 0, 0}}},
        {"1e5e5", {{1, 1e5, 0}, {0, 0, 0}}}, // "e5" cannot begin a number
        {"1e+5-3E-2", {{2, 1e5, -3e-2}, {-1, 0, 0}}},
        {"-+1 2", {{0, 0, 0}, {2, 1, 2}, {-1, 0, 0}}}, // only one sign; the "-" stays consumed
        {run400, {{2, oracleValue(run349), oracleValue(run400.substr(349))}, {-1, 0, 0}}},
        {"-" + run349 + "7", {{2, -oracleValue(run349), 7}, {-1, 0, 0}}},
        {run348 + "e-5", {{2, oracleValue(run348 + "e"), -5}, {-1, 0, 0}}},
        {run348 + "e+5", {{2, oracleValue(run348), 5}, {-1, 0, 0}}},
        {run348 + ".5", {{2, oracleValue(run348 + "."), 5}, {-1, 0, 0}}},
    };
}

// Each scan kernel of the batches that this build has and this CPU runs,
// made the one in use for the scope; the one chosen at start comes back
// after it.
std::vector<ScanKernel> availableKernels() {
    std::vector<ScanKernel> kernels;
    for (ScanKernel k :
         {ScanKernel::portable, ScanKernel::ssse3, ScanKernel::avx2, ScanKernel::neon})
        if (scanKernelAvailable(k)) kernels.push_back(k);
    return kernels;
}

struct KernelScope {
    ScanKernel before = scanKernel();
    testing::ScopedTrace trace;
    explicit KernelScope(ScanKernel k)
        : trace(__FILE__, __LINE__, std::string("scan kernel ") + scanKernelName(k)) {
        EXPECT_TRUE(setScanKernel(k));
    }
    ~KernelScope() { setScanKernel(before); }
    KernelScope(const KernelScope&) = delete;
    KernelScope& operator=(const KernelScope&) = delete;
};

std::string printable(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out.size() > 60 ? out.substr(0, 60) + "..." : out;
}

TEST(ReadRecord, EdgeCasesThroughEverySource) {
    for (const RecordCase& c : recordCases()) {
        for (const SourceKind& kind : SOURCE_KINDS) {
            SCOPED_TRACE("input \"" + printable(c.input) + "\", " + kindName(kind));
            TestSource s(c.input, kind);
            std::vector<RecordStep> steps = c.steps;
            steps.push_back(steps.back()); // a failed read must fail the same way again
            steps.push_back(steps.back());
            for (std::size_t i = 0; i < steps.size(); ++i) {
                SCOPED_TRACE("read " + std::to_string(i + 1));
                double time = UNSET;
                double amplitude = UNSET;
                int result = readRecord(s.source, time, amplitude);
                ASSERT_EQ(result, steps[i].result);
                EXPECT_EQ(bitsOf(time), bitsOf(result >= 1 ? steps[i].time : UNSET));
                EXPECT_EQ(bitsOf(amplitude), bitsOf(result == 2 ? steps[i].amplitude : UNSET));
            }
        }
    }
}

// ---------------------------------------------------------- single numbers

struct NumberCase {
    std::string text;
    ScanResult result;
    std::uint64_t bits;   // checked when read
    std::size_t consumed; // bytes taken, the one given back not counted
};

constexpr std::uint64_t NEG = 0x8000000000000000ull;
constexpr std::uint64_t INF = 0x7FF0000000000000ull;
constexpr std::uint64_t MAX_FINITE = 0x7FEFFFFFFFFFFFFFull;

std::vector<NumberCase> numberCases() {
    const auto R = ScanResult::read;
    const auto B = ScanResult::failedAtByte;
    const auto E = ScanResult::failedAtEnd;
    auto b = [](double x) { return bitsOf(x); };
    std::string run349 = digitRun(349);
    return {
        {".5", R, b(0.5), 2},
        {"5.", R, b(5), 2},
        {"+5", R, b(5), 2},
        {"00012", R, b(12), 5},
        {"-0", R, NEG, 2},
        {"-0.0", R, NEG, 4},
        {"-0e-5", R, NEG, 5},
        {"0.000", R, 0, 5},
        {"-.5", R, b(-0.5), 3},
        {"1e", R, b(1), 2},
        {"1e+", R, b(1), 3},
        {"1e-", R, b(1), 3},
        {"1E5", R, b(1e5), 3},
        {"1e-x", R, b(1), 3},
        {"1.5e", R, b(1.5), 4},
        {"-2.5e-", R, b(-2.5), 6},
        {"e5", B, 0, 0},
        {".e5", B, 0, 1},
        {"-e5", B, 0, 1},
        {"-.x", B, 0, 2},
        {"--1", B, 0, 1},
        {"+-1", B, 0, 1},
        {"-", E, 0, 1},
        {"-.", E, 0, 2},
        {"  ", E, 0, 2},
        {"  x", B, 0, 2},
        {"0.1", R, 0x3FB999999999999Aull, 3},
        {"7.1e22", R, 0x44AE11D5DE63C17Dull, 6},
        {"1e400", R, INF, 5},
        {"-1e400", R, NEG | INF, 6},
        {"1.7976931348623158e308", R, MAX_FINITE, 22},
        {"1.7976931348623159e308", R, INF, 22},
        // Near the midpoint above the largest double (1.797693134862315807937289714...e308):
        // 24 digits below it give the largest double; a 25th digit of 9 raises the 24th
        // past it, and so does the midpoint's own full expansion.
        {"1.79769313486231580793728e308", R, MAX_FINITE, 29},
        {"1.797693134862315807937289e308", R, INF, 30},
        {"179769313486231580793728971405303415079934132710037826936173778980444968292764750946"
         "649017977587207096330286416692887910946555547851940402630657488671505820681908902000"
         "708383676273854845817711531764475730270069855571366959622842914819860834936475292719"
         "074168444365510704342711559699508093042880177904174497792",
         R, INF, 309},
        {"1e-400", R, 0, 6},
        {"-1e-400", R, NEG, 7},
        {"3e-324", R, 1, 6},
        {"4.9406564584124654e-324", R, 1, 23},
        {"8e-324", R, 2, 6},
        {"2.4703282292062327e-324", R, 0, 23}, // below half the smallest subnormal
        {"2.4703282292062328e-324", R, 1, 23}, // above it
        {"2.2250738585072011e-308", R, 0x000FFFFFFFFFFFFFull, 23},
        {"2.2250738585072014e-308", R, 0x0010000000000000ull, 23},
        {"9007199254740993", R, b(9007199254740992.0), 16},
        {"9007199254740995", R, b(9007199254740994.0), 16},
        {"-9007199254740995", R, b(-9007199254740994.0), 17},
        {"18014398509481990", R, b(18014398509481988.0), 17},
        {"1801439850948199e1", R, b(18014398509481988.0), 18},
        {"9007199254740995.0", R, b(9007199254740994.0), 18},
        {"900719925474099.5e1", R, b(9007199254740994.0), 19},
        {"90071992547409950e-1", R, b(9007199254740994.0), 20},
        {"1.5e-1074", R, 0, 9}, // far below the smallest subnormal
        {"1e99999999999999999999", R, INF, 22},
        {"1e-99999999999999999999", R, 0, 23},
        {"0e99999999999999999999", R, 0, 22},
        {"123456789012345678901234567890", R, b(1.23456789012345678901235e29), 30},
        {"12345678901234567890123450000000000000e-8", R, b(1.23456789012345678901235e29), 41},
        {"0.00000000000000000000000000000000000000000000000001", R, b(1e-50), 52},
        {run349 + "7", R, bitsOf(oracleValue(run349)), 349},
        {"-" + run349 + "7", R, bitsOf(-oracleValue(run349)), 350},
        {"+" + run349 + "7", R, bitsOf(oracleValue(run349)), 350},
        {"0." + std::string(347, '0') + "1", R, 0, 349},
        {"0." + std::string(347, '0') + "12", R, 0, 349},
        {std::string(348, '0') + "e5", R, 0, 349},
        {std::string(348, '0') + "5e5", R, b(5), 349},
    };
}

TEST(ScanNumber, EdgeCasesThroughEverySource) {
    for (const NumberCase& c : numberCases()) {
        for (const SourceKind& kind : SOURCE_KINDS) {
            SCOPED_TRACE("text \"" + printable(c.text) + "\", " + kindName(kind));
            TestSource s(c.text, kind);
            double x = UNSET;
            ScanResult result = scanNumber(s.source, x);
            ASSERT_EQ(result, c.result);
            EXPECT_EQ(bitsOf(x), result == ScanResult::read ? c.bits : bitsOf(UNSET)) << hex(x);
            EXPECT_EQ(s.consumed(), c.consumed);
        }
    }
}

// Where the cut was reported: the bytes taken when the source called back.
std::vector<std::size_t> cutsSeen;
const TestSource* cutSource = nullptr;

// The place a cut is told at is the rest of the number: where the reading
// has got to.
void recordCut(ReadingNotice notice, std::uint64_t from, std::uint64_t) {
    ASSERT_EQ(notice, ReadingNotice::numberCut);
    EXPECT_EQ(from, cutSource->consumed());
    cutsSeen.push_back(static_cast<std::size_t>(from));
}

TEST(ScanNumber, CutAtTheCapIsReportedOnce) {
    struct CutCase {
        std::string text;
        bool cut; // the number is cut after `consumed` bytes, the rest left
        std::size_t consumed;
    };
    const std::string run349 = digitRun(349);
    const std::string run348 = digitRun(348);
    const std::string run347 = digitRun(347);
    const CutCase cases[] = {
        {run349 + "7", true, 349},
        {"-" + run349 + "7", true, 350}, // the sign takes no room
        {"+" + run349 + "7", true, 350},
        {run349 + ".5", true, 349},
        {run349 + "e5", true, 349},
        {run348 + ".5", true, 349},
        {run348 + "e-5", true, 349},
        {run347 + "e+5", true, 349},
        {"1." + digitRun(346) + "e5", true, 349},
        {"1.5e" + digitRun(345) + "5", true, 349},
        // Bytes that end the number anyway.
        {run349, false, 349},
        {run349 + " 7", false, 349},
        {run349 + "-7", false, 349},
        {run348 + ".", false, 349},
        {run347 + "e+-5", false, 349},
        {"1." + run347 + ".5", false, 349},
        {"1.5e" + digitRun(345) + "e", false, 349},
        {run348 + "e x", false, 349},
        {digitRun(64) + " ", false, 64},
        {"12345", false, 5},
    };
    for (const CutCase& c : cases) {
        for (const SourceKind& kind : SOURCE_KINDS) {
            SCOPED_TRACE("text \"" + printable(c.text) + "\", " + kindName(kind));
            TestSource s(c.text, kind);
            s.source.onNotice = recordCut;
            cutSource = &s;
            cutsSeen.clear();
            double x = UNSET;
            ASSERT_EQ(scanNumber(s.source, x), ScanResult::read);
            EXPECT_EQ(s.consumed(), c.consumed);
            // Asking changes nothing in the reading.
            TestSource plain(c.text, kind);
            double y = UNSET;
            scanNumber(plain.source, y);
            EXPECT_EQ(bitsOf(x), bitsOf(y));
            EXPECT_EQ(cutsSeen,
                      c.cut ? std::vector<std::size_t>{c.consumed} : std::vector<std::size_t>{});
        }
    }
    cutSource = nullptr;
}

TEST(ScanNumber, NumberTextsConvertAsTheirReadings) {
    // What scanNumber reads equals the conversion of the gathered number text.
    const char* pairs[][2] = {{"+5", "5"},  {"1E+05", "1e05"}, {"1e+", "1e"},        {"-.5", "-.5"},
                              {"5.", "5."}, {"1e-x", "1e-"},   {"00012.500", "12.5"}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(p[0]);
        double x = UNSET;
        InputSource s;
        openTextSource(s, p[0], std::strlen(p[0]));
        ASSERT_EQ(scanNumber(s, x), ScanResult::read);
        EXPECT_EQ(bitsOf(x), bitsOf(numberTextToDouble(p[1], std::strlen(p[1]))));
    }
}

TEST(ReadNumberArg, LimitArguments) {
    struct Case {
        const char* text;
        int result;
        double value;
    };
    const Case cases[] = {
        {"12.5xyz", 1, 12.5}, {" -3e2 ", 1, -300}, {"0x1A", 1, 0},   {"abc", 0, UNSET},
        {"", -1, UNSET},      {"inf", 0, UNSET},   {"-", -1, UNSET}, {"- 1", 0, UNSET},
        {"  ", -1, UNSET},    {"1e5 7", 1, 1e5},   {"+.5", 1, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        double x = UNSET;
        EXPECT_EQ(readNumberArg(c.text, x), c.result);
        EXPECT_EQ(bitsOf(x), bitsOf(c.value));
    }
}

// ------------------------------------------------------- the file source

TEST(FileSource, EndOfInputStaysEnded) {
    // A reader that reports the end once and would deliver more afterwards:
    // the source must not ask it again.
    struct FlakyReader {
        int calls = 0;
    } reader;
    auto readFlaky = [](void* handle, unsigned char* into, std::size_t) -> std::size_t {
        auto& r = *static_cast<FlakyReader*>(handle);
        ++r.calls;
        if (r.calls == 1) {
            into[0] = '4';
            return 1;
        }
        if (r.calls == 2) return 0;
        into[0] = '9';
        return 1;
    };
    unsigned char storage[8 + 2];
    InputSource s;
    openFileSource(s, storage, 8, readFlaky, &reader, 0);
    double x = UNSET;
    EXPECT_EQ(scanNumber(s, x), ScanResult::read);
    EXPECT_EQ(x, 4);
    EXPECT_EQ(scanNumber(s, x), ScanResult::failedAtEnd);
    EXPECT_EQ(scanNumber(s, x), ScanResult::failedAtEnd);
    EXPECT_EQ(reader.calls, 2);
}

// --------------------------------------------------- conversion vs oracle

// The number text that the reading gathers from `text` (sign "+" dropped,
// "E" as "e", exponent "+" dropped), for texts within the length cap.
std::string gatheredText(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') continue;
        out += c == 'E' ? 'e' : c;
    }
    return out;
}

// Checks one text that must be read whole: scanNumber through a text source
// and numberTextToDouble on its gathered text both give the oracle's value.
// The conversion is exact for every text, so the oracle's neighbour is
// required even for texts of more than 19 digits, where either would do.
void checkAgainstOracle(const std::string& text, const std::string& gathered) {
    OracleResult expected = oracleRead(gathered);
    InputSource s;
    openTextSource(s, text.c_str(), text.size());
    double x = UNSET;
    ScanResult result = scanNumber(s, x);
    ASSERT_EQ(result, ScanResult::read) << text;
    ASSERT_EQ(s.next, reinterpret_cast<const unsigned char*>(text.c_str()) + text.size()) << text;
    ASSERT_EQ(bitsOf(x), bitsOf(expected.value))
        << text << ": got " << hex(x) << ", expected " << hex(expected.value);
    double y = numberTextToDouble(gathered.c_str(), gathered.size());
    ASSERT_EQ(bitsOf(y), bitsOf(expected.value)) << gathered << ": numberTextToDouble gave "
                                                 << hex(y) << ", expected " << hex(expected.value);
}

TEST(Conversion, PublishedVectors) {
    const char* files[] = {"freetype-2-7.txt", "google-wuffs.txt", "lemire-fast-float.txt",
                           "more-test-cases.txt", "tencent-rapidjson.txt"};
    for (const char* name : files) {
        std::ifstream in(std::string(MOVRA_TESTDATA) + "/parse-number-fxx/" + name);
        ASSERT_TRUE(in) << name;
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string f16, f32, f64, f128, text;
            if (!(fields >> f16 >> f32 >> f64 >> f128 >> text)) continue;
            SCOPED_TRACE(std::string(name) + ": " + text);
            // Only texts that the reading takes whole as one number.
            InputSource s;
            openTextSource(s, text.c_str(), text.size());
            double x = UNSET;
            if (scanNumber(s, x) != ScanResult::read) continue;
            if (s.next != reinterpret_cast<const unsigned char*>(text.c_str()) + text.size())
                continue;
            std::string gathered = gatheredText(text);
            if (gathered.size() > NUMBER_TEXT_CAP + 1u) continue;
            OracleResult oracle = oracleRead(gathered);
            std::uint64_t fileBits = std::stoull(f64, nullptr, 16);
            std::uint64_t got = bitsOf(x);
            std::uint64_t magnitudeGot = got & ~NEG;
            std::uint64_t magnitudeFile = fileBits & ~NEG;
            if (oracle.significantDigits <= 19 && !oracle.tie) {
                EXPECT_EQ(got, fileBits) << hex(x);
            } else {
                // A tie goes toward zero where the vectors go to even; texts of
                // more than 19 digits may land on either neighbour.
                EXPECT_LE(std::max(magnitudeGot, magnitudeFile) -
                              std::min(magnitudeGot, magnitudeFile),
                          1u)
                    << hex(x);
                if (oracle.tie) {
                    EXPECT_LE(magnitudeGot, magnitudeFile);
                }
            }
            EXPECT_EQ(got, bitsOf(oracle.value)) << hex(x) << " vs " << hex(oracle.value);
            EXPECT_EQ(bitsOf(numberTextToDouble(gathered.c_str(), gathered.size())), got);
        }
    }
}

// Random number texts, built to hit the hard spots: long significands, ties
// and near-ties between doubles, the overflow and underflow thresholds.
struct TextGenerator {
    std::mt19937_64 rng;

    explicit TextGenerator(std::uint64_t seed) : rng(seed) {}

    std::uint64_t below(std::uint64_t n) { return rng() % n; }

    std::string randomDigits(std::size_t n) {
        std::string s;
        s += static_cast<char>('1' + below(9));
        while (s.size() < n)
            s += static_cast<char>('0' + below(10));
        return s;
    }

    // Lays out digits x 10^exp10 as a number text: a point somewhere (or
    // none), some leading zeros, and an exponent for the rest.
    std::string layout(const std::string& digits, long exp10, bool negative) {
        std::string s = negative ? "-" : "";
        long n = static_cast<long>(digits.size());
        long pointAt = static_cast<long>(below(static_cast<std::uint64_t>(n) + 3)) - 1; // -1..n+1
        if (below(4) == 0) pointAt = n;
        std::string body;
        long exponent = exp10 + n - pointAt; // value = digits[0..pointAt).rest x 10^exponent
        if (pointAt < 0) {
            auto zeros = static_cast<long>(below(5));
            body.assign(1, '.');
            body.append(static_cast<std::size_t>(zeros), '0');
            body += digits;
            exponent = exp10 + n + zeros;
        } else if (pointAt >= n) {
            body = digits;
            long zeros = pointAt - n;
            body += std::string(static_cast<std::size_t>(zeros), '0');
            if (below(2) == 0) body += ".";
        } else {
            body = digits.substr(0, static_cast<std::size_t>(pointAt)) + "." +
                   digits.substr(static_cast<std::size_t>(pointAt));
        }
        if (below(8) == 0) body = std::string(1 + below(3), '0') + body;
        s += body;
        if (exponent != 0 || below(4) == 0) {
            s += "e";
            s += std::to_string(exponent);
        }
        return s;
    }

    std::string plainText() {
        std::string digits = randomDigits(1 + below(30));
        long exp10 = static_cast<long>(below(60)) - 30;
        if (below(8) == 0) exp10 = static_cast<long>(below(700)) - 360;
        return layout(digits, exp10, below(2) == 0);
    }

    // Digits of a midpoint between two adjacent doubles, exact or cut and nudged.
    std::string nearTieText() {
        std::uint64_t bits;
        switch (below(4)) {
        case 0: // any finite double
            bits = rng() & 0x7FEFFFFFFFFFFFFFull;
            break;
        case 1: // integers and numbers with few fraction digits: short exact ties
            bits = (static_cast<std::uint64_t>(1023 + 40 + below(40)) << 52) |
                   (rng() & 0xFFFFFFFFFFFFFull);
            break;
        case 2: // near the overflow threshold
            bits = 0x7FEFFFFFFFFFFFFFull - below(1 << 20);
            break;
        default: // subnormals and the smallest normals
            bits = below(1ull << 53);
            break;
        }
        std::uint64_t fraction = bits & 0xFFFFFFFFFFFFFull;
        int field = static_cast<int>(bits >> 52);
        std::uint64_t m = field == 0 ? fraction : fraction | (1ull << 52);
        int e = field == 0 ? -1074 : field - 1075;
        ExactDecimal mid = exactDecimal(2 * m + 1, e - 1);
        std::string digits = mid.digits;
        long exp10 = mid.decimalExponent;
        std::size_t keep = 16 + below(10); // 16 to 25 digits
        if (digits.size() > keep && below(3) != 0) {
            exp10 += static_cast<long>(digits.size() - keep);
            digits.resize(keep);
            int nudge = static_cast<int>(below(3)); // cut, cut + 1, cut - 1
            if (nudge == 1) {
                std::size_t i = digits.size();
                while (i > 0 && digits[i - 1] == '9')
                    digits[--i] = '0';
                if (i == 0) {
                    digits = "1" + digits;
                } else {
                    ++digits[i - 1];
                }
            } else if (nudge == 2 && digits.back() != '0') {
                --digits.back();
            }
        }
        if (digits.size() > 40) { // exact midpoints of small doubles are long
            exp10 += static_cast<long>(digits.size() - 40);
            digits.resize(40);
        }
        while (digits.size() > 1 && digits.back() == '0') {
            digits.pop_back();
            ++exp10;
        }
        return layout(digits, exp10, below(2) == 0);
    }

    std::string thresholdText() {
        std::string digits = randomDigits(1 + below(20));
        long n = static_cast<long>(digits.size());
        long exp10 = below(2) == 0 ? 306 + static_cast<long>(below(5)) - n
                                   : -326 + static_cast<long>(below(20)) - n;
        return layout(digits, exp10, below(2) == 0);
    }

    std::string next() {
        switch (below(3)) {
        case 0:
            return plainText();
        case 1:
            return nearTieText();
        default:
            return thresholdText();
        }
    }
};

// The same text written with the bytes that the reading drops or folds.
std::string withOptionalSigns(std::mt19937_64& rng, const std::string& text) {
    std::string s = text;
    if (s[0] != '-' && rng() % 4 == 0) s = "+" + s;
    std::size_t e = s.find('e');
    if (e != std::string::npos) {
        if (rng() % 2 == 0) s[e] = 'E';
        if (s[e + 1] != '-' && rng() % 2 == 0) s = s.substr(0, e + 1) + "+" + s.substr(e + 1);
    }
    return s;
}

TEST(Conversion, RandomTextsAgainstOracle) {
    TextGenerator gen(0x6d6f767261ull);
    std::mt19937_64 signs(7);
    for (int i = 0; i < 3000000; ++i) {
        std::string text = gen.next();
        checkAgainstOracle(withOptionalSigns(signs, text), text);
        if (HasFatalFailure()) return;
    }
}

TEST(Conversion, RandomTextsAcrossBlockBoundaries) {
    // Many numbers in one stream, read through small and odd-sized blocks:
    // every number split at a block end must read as it does whole.
    TextGenerator gen(0x626c6f636bull);
    std::vector<std::string> texts;
    std::string stream;
    for (int i = 0; i < 100000; ++i) {
        texts.push_back(gen.next());
        stream += texts.back();
        stream += " \n\t"[i % 3];
    }
    std::vector<double> expected;
    for (const std::string& t : texts)
        expected.push_back(oracleRead(t).value);
    for (const SourceKind& kind :
         {SourceKind{7, 7}, SourceKind{64, 64}, SourceKind{4093, 4093}, SourceKind{65536, 65536}}) {
        SCOPED_TRACE(kindName(kind));
        TestSource s(stream, kind);
        for (std::size_t i = 0; i < texts.size(); i += 2) {
            double time = UNSET;
            double amplitude = UNSET;
            ASSERT_EQ(readRecord(s.source, time, amplitude), 2) << texts[i];
            ASSERT_EQ(bitsOf(time), bitsOf(expected[i])) << texts[i];
            ASSERT_EQ(bitsOf(amplitude), bitsOf(expected[i + 1])) << texts[i + 1];
        }
        double time = UNSET;
        double amplitude = UNSET;
        EXPECT_EQ(readRecord(s.source, time, amplitude), -1);
    }
    // The same stream the way the passes read it, a batch at a time, with
    // each scan kernel.
    for (ScanKernel kernel : availableKernels()) {
        const KernelScope scope(kernel);
        for (const SourceKind& kind : {SourceKind{0, 0}, SourceKind{97, 97}, SourceKind{4093, 4093},
                                       SourceKind{65536, 1000}}) {
            for (bool timesOnly : {false, true}) {
                SCOPED_TRACE(kindName(kind) + (timesOnly ? ", amplitudes from their texts" : ""));
                TestSource s(stream, kind);
                const std::vector<ReadStep> steps =
                    readInBatches(s.source, timesOnly, BATCH, STEPS_MAX);
                ASSERT_EQ(steps.size(), texts.size() / 2 + 1);
                for (std::size_t i = 0; i < texts.size(); i += 2) {
                    ASSERT_EQ(steps[i / 2].result, 2) << texts[i];
                    ASSERT_EQ(steps[i / 2].time, bitsOf(expected[i])) << texts[i];
                    ASSERT_EQ(steps[i / 2].amplitude, bitsOf(expected[i + 1])) << texts[i + 1];
                }
                EXPECT_EQ(steps.back().result, -1);
            }
        }
    }
}

// Texts that the batches take, and texts they must leave to the reading one
// record at a time: long, signed twice, run together, cut short, not numbers.
const char* const BATCH_TEXTS[] = {
    "12.345",
    "-0.001234",
    "1.2345000e+01",
    "-1.234567e-03",
    "0",
    "-0",
    "+7",
    "5.",
    ".5",
    "-.5",
    "1e5",
    "1E+05",
    "1e",
    "1e-",
    "1e+",
    "12345678",
    "1234567.",
    ".1234567",
    "0.12345678",
    "12345678.87654321",
    "9007199254740993",
    "123456789012345678901234567",
    "1e300",
    "1e-320",
    "1e999",
    "1e-999",
    "00000000000000000000001.5",
    "1-2",
    "1.5.5",
    "1e5e5",
    "-",
    "- 5",
    ".",
    "+-1 2",
    "1e100000",
    "2.5e-0000000000000000000001",
    "-1e-07",
    "1E-07",
    "3e+123",
    "111111111111111111111111111111111111111111111111111111111111111111111111111111.5",
};

// Streams of records for the batches: texts from BATCH_TEXTS in random order
// between white space of every kind and length (runs of 70 spaces leave whole
// strides blank), ended by text that stops the reading or by nothing.
std::string batchStream(std::mt19937_64& rng) {
    static const char* const gaps[] = {" ", "  ", "\n", "\r\n", "\t", " \n ", "\v\f"};
    std::string s;
    const int count = 40 + static_cast<int>(rng() % 80);
    for (int i = 0; i < count; ++i) {
        const std::size_t pick = rng() % 4 == 0 ? rng() % std::size(BATCH_TEXTS) : rng() % 4;
        s += BATCH_TEXTS[pick];
        if (rng() % 16 == 0)
            s += std::string(70, ' ');
        else
            s += gaps[rng() % std::size(gaps)];
    }
    static const char* const endings[] = {"", "x", "12abc", "\x1A", "1", "-"};
    s += endings[rng() % std::size(endings)];
    return s;
}

TEST(ReadInBatches, WhiteSpaceMaskOfEveryByteAtEveryPlace) {
    // The masks the batches start from, on both paths that this build has
    // (eight bytes at a time everywhere, SSE2 on x86-64): each byte value at
    // each of the 64 places, among neighbours that are white space and that
    // are not.
    for (int value = 0; value < 256; ++value) {
        for (int place = 0; place < 64; ++place) {
            for (int fill : {0x20, 0x78, 0x0D, 0x80, 0xFF}) {
                unsigned char bytes[64];
                std::memset(bytes, fill, sizeof bytes);
                bytes[place] = static_cast<unsigned char>(value);
                std::uint64_t expected = 0;
                for (int i = 0; i < 64; ++i)
                    expected |= static_cast<std::uint64_t>(isWhiteSpace(bytes[i])) << i;
                const std::string where = "byte " + std::to_string(value) + " at " +
                                          std::to_string(place) + " among " + std::to_string(fill);
                ASSERT_EQ(portableWhiteSpaceMask64(bytes), expected) << "portable, " << where;
#ifdef MOVRA_SCAN_SSE2
                ASSERT_EQ(sse2WhiteSpaceMask64(bytes), expected) << "SSE2, " << where;
#endif
#ifdef MOVRA_SCAN_AVX2
                if (scanKernelAvailable(ScanKernel::avx2)) {
                    ASSERT_EQ(avx2WhiteSpaceMask64(bytes), expected) << "AVX2, " << where;
                }
#endif
                ASSERT_EQ(whiteSpaceMask64(bytes), expected) << where;
            }
        }
    }
}

TEST(ReadInBatches, SameRecordsAsOneAtATimeAtEveryPosition) {
    // Every stream is read with 0 to 95 leading spaces, so that each number
    // starts at every place of a 64-byte stride, and through blocks whose
    // ends fall at every place of the records.
    const SourceKind kinds[] = {{0, 0},       {96, 96},    {97, 97},   {130, 130},
                                {4096, 4096}, {4096, 100}, {333, 333}, {65536, 65536}};
    std::mt19937_64 rng(0x6261746368ull);
    for (int round = 0; round < 24; ++round) {
        const std::string stream = batchStream(rng);
        for (int pad = 0; pad < 96; ++pad) {
            const std::string text = std::string(static_cast<std::size_t>(pad), ' ') + stream;
            TestSource one(text, SourceKind{0, 0});
            const std::vector<ReadStep> expected = readOneByOne(one.source, STEPS_MAX);
            for (ScanKernel kernel : availableKernels()) {
                const KernelScope scope(kernel);
                for (const SourceKind& kind : kinds) {
                    for (bool timesOnly : {false, true}) {
                        SCOPED_TRACE("stream \"" + printable(stream) + "\" after " +
                                     std::to_string(pad) + " spaces, " + kindName(kind) +
                                     (timesOnly ? ", amplitudes from their texts" : ""));
                        TestSource s(text, kind);
                        ASSERT_EQ(readInBatches(s.source, timesOnly, BATCH, STEPS_MAX), expected);
                    }
                }
            }
        }
    }
}

TEST(ReadInBatches, LeaveEveryNumberThatMayBeBeyondTheRangeOfADouble) {
    // Only such a number reads as infinity, and the caller looks for
    // infinities only in the records read one at a time. 19 digits times
    // 10^289 is the largest a batch takes, and it is finite.
    std::string rest;
    for (int i = 0; i < 40; ++i)
        rest += "2 2\n";
    const char* const left[] = {"1e999", "1e309", "1.8e308", "17976931348623159e292",
                                "1e290", "-1e290"};
    for (ScanKernel kernel : availableKernels()) {
        const KernelScope scope(kernel);
        for (const char* number : left) {
            for (bool asTime : {true, false}) {
                const std::string text =
                    (asTime ? std::string(number) + " 1\n" : "1 " + std::string(number) + "\n") +
                    rest;
                SCOPED_TRACE(text.substr(0, text.find('\n')));
                double times[8];
                double amplitudes[8];
                const unsigned char* amplitudeTexts[8];
                TestSource both(text, SourceKind{0, 0});
                EXPECT_EQ(readPlainRecords(both.source, times, amplitudes, 8), 0);
                TestSource timesOnly(text, SourceKind{0, 0});
                EXPECT_EQ(readPlainRecordTimes(timesOnly.source, times, amplitudeTexts, 8), 0);
            }
        }
        TestSource largest("9999999999999999999e289 -9999999999999999999e289\n" + rest,
                           SourceKind{0, 0});
        double times[8];
        double amplitudes[8];
        ASSERT_EQ(readPlainRecords(largest.source, times, amplitudes, 8), 8);
        EXPECT_EQ(bitsOf(times[0]), bitsOf(oracleValue("9999999999999999999e289")));
        EXPECT_EQ(bitsOf(amplitudes[0]), bitsOf(-oracleValue("9999999999999999999e289")));
    }
}

TEST(ReadInBatches, StopsAtTheRecordsAllowedAndLeavesTheRest) {
    // A batch never takes more than it is given room for; the records after
    // it are read by the next batch or one at a time, as ever.
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text +=
            std::to_string(i) + "." + std::to_string(i % 7) + " -" + std::to_string(i) + "e-3\n";
    for (ScanKernel kernel : availableKernels()) {
        const KernelScope scope(kernel);
        for (int max : {1, 2, 3, 7, 31, 32, 33, 100}) {
            SCOPED_TRACE("at most " + std::to_string(max));
            TestSource s(text, SourceKind{4096, 4096});
            std::vector<double> times(static_cast<std::size_t>(max), UNSET);
            std::vector<double> amplitudes(static_cast<std::size_t>(max), UNSET);
            int records = 0;
            for (;;) {
                const int n = readPlainRecords(s.source, times.data(), amplitudes.data(), max);
                ASSERT_LE(n, max);
                for (int i = 0; i < n; ++i, ++records) {
                    ASSERT_EQ(bitsOf(times[static_cast<std::size_t>(i)]),
                              bitsOf(oracleValue(std::to_string(records) + "." +
                                                 std::to_string(records % 7))));
                    ASSERT_EQ(bitsOf(amplitudes[static_cast<std::size_t>(i)]),
                              bitsOf(-oracleValue(std::to_string(records) + "e-3")));
                }
                if (n > 0) continue;
                double time = UNSET;
                double amplitude = UNSET;
                const int result = readRecord(s.source, time, amplitude);
                if (result <= 0) break;
                ASSERT_EQ(result, 2);
                ASSERT_EQ(bitsOf(time), bitsOf(oracleValue(std::to_string(records) + "." +
                                                           std::to_string(records % 7))));
                ++records;
            }
            EXPECT_EQ(records, 1000);
        }
    }
}

TEST(ReadInBatches, AmplitudesPassedOverByTheirShapeAreThoseAScanTakes) {
    // The times-only batches pass over an amplitude of the last one's shape
    // without scanning it. Each amplitude shape here repeats, and then one
    // of its bytes is replaced, at every place of it and just behind it, by
    // a byte of every class the shape tells apart or must not confuse
    // (digits, signs, point, exponent marks, white space, and bytes from
    // 0x80 up whose low seven bits look like those): the batches must read
    // exactly the records that a reading one at a time reads.
    const char* const shapes[] = {
        "-1.234567e-03",    "0.001234",          "1.2345000e+01", "5", "1e99", ".5",
        "1234567890123456", "-12345678.1234567", "1e+5",          "7."};
    const unsigned char replacements[] = {'0',  '9',  '+',  '-',  '.',  'e',  'E',  ' ',
                                          '\n', 'x',  '/',  ':',  0x00, 0x80, 0xAB, 0xAD,
                                          0xB0, 0xB9, 0xAE, 0xE5, 0xA0, 0x8A};
    std::mt19937_64 rng(0x7368617065ull);
    for (ScanKernel kernel : availableKernels()) {
        const KernelScope scope(kernel);
        for (const char* shape : shapes) {
            const std::string base(shape);
            for (std::size_t place = 0; place <= base.size() + 1; ++place) {
                for (unsigned char byte : replacements) {
                    std::string text;
                    auto record = [&](std::string amplitude) {
                        for (char& c : amplitude)
                            if (isDigit(static_cast<unsigned char>(c)))
                                c = static_cast<char>('0' + rng() % 10);
                        text += std::to_string(rng() % 1000) + ".5 " + amplitude + "\n";
                    };
                    for (int i = 0; i < 5; ++i)
                        record(base);
                    std::string changed = base + "5 ";
                    changed[place] = static_cast<char>(byte);
                    text += "1 " + changed + "\n";
                    for (int i = 0; i < 5; ++i)
                        record(base);
                    SCOPED_TRACE("amplitude \"" + printable(changed) + "\" among \"" + base + "\"");
                    TestSource one(text, SourceKind{0, 0});
                    const std::vector<ReadStep> expected = readOneByOne(one.source, STEPS_MAX);
                    TestSource s(text, SourceKind{0, 0});
                    ASSERT_EQ(readInBatches(s.source, true, BATCH, STEPS_MAX), expected);
                }
            }
        }
        // A shape with a two-digit exponent does not vouch for three, nor one
        // with three for others: the batch stops before the number that may
        // be beyond the range of a double.
        for (const char* text : {"1 1e99\n2 1e99\n3 1e999\n4 1e99\n", "1 1e100\n2 1e999\n3 1\n"}) {
            SCOPED_TRACE(printable(text));
            TestSource s(text + std::string(200, ' '), SourceKind{0, 0});
            double times[8];
            const unsigned char* amplitudeTexts[8];
            EXPECT_EQ(readPlainRecordTimes(s.source, times, amplitudeTexts, 8),
                      std::string(text).find("e100") == std::string::npos ? 2 : 1);
        }
    }
}

TEST(ReadInBatches, TheBestKernelIsChosenAtStart) {
    // The cross builds run these tests under qemu: on aarch64 this says that
    // the NEON kernel is the one the batches there take by default.
#if defined(MOVRA_SCAN_NEON)
    EXPECT_EQ(scanKernel(), ScanKernel::neon);
#elif defined(MOVRA_SCAN_SSSE3)
    EXPECT_EQ(scanKernel(), scanKernelAvailable(ScanKernel::avx2) ? ScanKernel::avx2
                            : __builtin_cpu_supports("ssse3")     ? ScanKernel::ssse3
                                                                  : ScanKernel::portable);
#else
    EXPECT_EQ(scanKernel(), ScanKernel::portable);
#endif
#if defined(__aarch64__) && defined(__BYTE_ORDER__) &&                                             \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && !defined(MOVRA_PORTABLE_SCAN)
    EXPECT_EQ(scanKernel(), ScanKernel::neon) << "little-endian aarch64 has NEON";
#endif
    EXPECT_TRUE(scanKernelAvailable(ScanKernel::portable));
    std::printf("scan kernel at start: %s\n", scanKernelName(scanKernel()));
}

#if defined(MOVRA_SCAN_SSSE3) || defined(MOVRA_SCAN_NEON)
// The vector kernel of this build on the 16 bytes at p (with room behind).
bool vectorScan(const unsigned char* p, ScannedNumber& t) {
#if defined(MOVRA_SCAN_SSSE3)
    return scanShortSsse3(p, t);
#else
    return scanShortNeon(p, t);
#endif
}
#endif

#if defined(MOVRA_SCAN_SSSE3) || defined(MOVRA_SCAN_AVX2) || defined(MOVRA_SCAN_NEON)
// A text of a shape around the vector kernels' limits: a sign, digit runs of
// 0 to 17 on either side of a point, an exponent of 0 to 3 digits, and then
// a kind of byte that may end or extend a number.
std::string kernelTestText(std::mt19937_64& rng) {
    static const char* const signs[] = {"", "-", "+"};
    static const char* const exponents[] = {"", "e", "E", "e+", "e-", "E-"};
    static const char* const after[] = {" ", "\n", "\t", "", "x", ".", "e", "-", "5", "\x80"};
    std::string text = signs[rng() % 3];
    const int whole = static_cast<int>(rng() % 18) % (1 + static_cast<int>(rng() % 18));
    for (int d = 0; d < whole; ++d)
        text += static_cast<char>('0' + rng() % 10);
    if (rng() % 4 != 0) {
        text += '.';
        const int fraction = static_cast<int>(rng() % 18) % (1 + static_cast<int>(rng() % 18));
        for (int d = 0; d < fraction; ++d)
            text += static_cast<char>('0' + rng() % 10);
    }
    if (rng() % 2 == 0) {
        text += exponents[rng() % std::size(exponents)];
        const int digits = static_cast<int>(rng() % 4);
        for (int d = 0; d < digits; ++d)
            text += static_cast<char>('0' + rng() % 10);
    }
    text += after[rng() % std::size(after)];
    return text;
}

// What a kernel gave for the text at `from`, held against the general scan.
void expectScannedAsGeneral(const ScannedNumber& v, const unsigned char* from,
                            const unsigned char* end) {
    const ScannedNumber t = scanInBlock(from, end);
    ASSERT_EQ(v.stop - from, t.stop - from);
    ASSERT_EQ(v.w, t.w);
    ASSERT_EQ(v.q, t.q);
    ASSERT_EQ(v.negative, t.negative);
    ASSERT_TRUE(v.anyDigit);
    ASSERT_EQ(t.anyDigit, true);
    ASSERT_FALSE(v.leftToBytewise);
    ASSERT_FALSE(t.leftToBytewise);
}
#endif

#if defined(MOVRA_SCAN_SSSE3) || defined(MOVRA_SCAN_NEON)
TEST(ReadInBatches, VectorKernelGivesWhatTheScalarScanGives) {
    // Texts of every shape around the kernel's limits. Where the kernel
    // takes a text, it must give the general scan's stop, significand,
    // exponent and sign; the common forms it must take.
    if (!scanKernelAvailable(ScanKernel::ssse3) && !scanKernelAvailable(ScanKernel::neon))
        GTEST_SKIP() << "this CPU has no vector kernel";
    std::mt19937_64 rng(0x6b65726e656cull);
    long taken = 0;
    for (int i = 0; i < 400000; ++i) {
        const std::string text = kernelTestText(rng);
        // The bytes behind are a number's, to tempt a run on past the text.
        unsigned char buffer[64];
        std::memset(buffer, '7', sizeof buffer);
        std::memcpy(buffer, text.data(), std::min(text.size(), std::size_t{40}));
        buffer[sizeof buffer - 1] = 0;
        ScannedNumber v{};
        if (!vectorScan(buffer, v)) continue;
        ++taken;
        SCOPED_TRACE("text \"" + printable(text) + "\"");
        expectScannedAsGeneral(v, buffer, buffer + sizeof buffer - 1);
    }
    EXPECT_GT(taken, 50000);
    for (const char* common : {"12.345 ", "-0.001234\n", "1.2345000e+01 ", "-1.234567e-03\r\n",
                               "0 ", "-7.\t", ".5 ", "123456789012345 ", "-12345.12345e-07 "}) {
        unsigned char buffer[64] = {};
        std::memcpy(buffer, common, std::strlen(common));
        ScannedNumber v{};
        EXPECT_TRUE(vectorScan(buffer, v)) << common;
    }
}
#endif

#if defined(MOVRA_SCAN_AVX2)
// The AVX2 record kernel, from a function compiled for AVX2 as the batches
// call it.
MOVRA_NOINLINE MOVRA_TARGET_AVX2 bool recordKernel(const unsigned char* p, const unsigned char* a,
                                                   RecordShape& shape, RecordValues& values) {
    return scanRecordAvx2(p, a, shape, values);
}

TEST(ReadInBatches, RecordKernelGivesWhatTheScalarScanGives) {
    // The AVX2 kernel takes a record's two numbers together, and only when
    // both are plain (each followed by white space) and convert in one
    // exact division. Pairs of the texts above, the amplitude at every
    // distance from the time, and after each pair three of the same shape
    // with other digits, some with one byte replaced by one of every class:
    // the kernel keeps the last record's shape and must take it for the
    // next only where the bytes allow. Where it takes a pair, each number
    // must be what the general scan and conversion give, and be plain; the
    // common records it must take.
    if (!scanKernelAvailable(ScanKernel::avx2)) GTEST_SKIP() << "this CPU has no AVX2 kernel";
    const unsigned char replacements[] = {'0',  '9', '+', '-', '.',  'e',  'E',  ' ',
                                          '\n', 'x', '/', ':', 0x00, 0x80, 0xAB, 0xE5};
    std::mt19937_64 rng(0x7265636f7264ull);
    RecordShape shape = noRecordShape();
    std::string time;
    std::string amplitude;
    std::string gap;
    long taken = 0;
    long takenOfTheSameShape = 0;
    for (int i = 0; i < 400000; ++i) {
        if (i % 4 == 0) {
            time = kernelTestText(rng);
            amplitude = kernelTestText(rng);
            // The time's own last byte, or a gap of white space, then the
            // amplitude.
            gap = rng() % 2 == 0 ? "" : std::string(1 + rng() % 3, " \t\n"[rng() % 3]);
        } else {
            for (std::string* text : {&time, &amplitude})
                for (char& c : *text)
                    if (isDigit(static_cast<unsigned char>(c)))
                        c = static_cast<char>('0' + rng() % 10);
            std::string& changed = rng() % 2 == 0 ? time : amplitude;
            if (rng() % 2 == 0 && !changed.empty())
                changed[rng() % changed.size()] =
                    static_cast<char>(replacements[rng() % std::size(replacements)]);
        }
        // The bytes behind are a number's.
        unsigned char buffer[96];
        std::memset(buffer, '7', sizeof buffer);
        buffer[sizeof buffer - 1] = 0;
        const std::string record = time + gap + amplitude;
        std::memcpy(buffer, record.data(), std::min(record.size(), std::size_t{60}));
        const unsigned char* a = buffer + std::min(time.size() + gap.size(), std::size_t{60});
        RecordValues r{};
        if (!recordKernel(buffer, a, shape, r)) continue;
        ++taken;
        takenOfTheSameShape += i % 4 != 0;
        SCOPED_TRACE("time \"" + printable(time) + "\", amplitude \"" + printable(amplitude) +
                     "\" after \"" + printable(gap) + "\"");
        const unsigned char* const end = buffer + sizeof buffer - 1;
        const ScannedNumber t = scanInBlock(buffer, end);
        const ScannedNumber u = scanInBlock(a, end);
        ASSERT_TRUE(t.anyDigit && !t.leftToBytewise && isWhiteSpace(*t.stop));
        ASSERT_TRUE(u.anyDigit && !u.leftToBytewise && isWhiteSpace(*u.stop));
        ASSERT_EQ(r.end - buffer, u.stop - buffer);
        ASSERT_EQ(bitsOf(r.time), bitsOf(decimalToDouble(t.w, t.q, t.negative)));
        ASSERT_EQ(bitsOf(r.amplitude), bitsOf(decimalToDouble(u.w, u.q, u.negative)));
    }
    EXPECT_GT(taken, 5000);
    EXPECT_GT(takenOfTheSameShape, 3000);
    for (const char* common : {"12.345  -0.001234\n", "1.2345000e+01 -1.234567e-03\r\n", "0 -0\n",
                               "-7.\t.5 ", "123456789012345 -12345.12345e-07 ", "5 1e5 "}) {
        unsigned char buffer[96] = {};
        std::memcpy(buffer, common, std::strlen(common));
        const unsigned char* a = buffer + std::strcspn(common, " \t");
        while (isWhiteSpace(*a))
            ++a;
        RecordShape fresh = noRecordShape();
        RecordValues r{};
        EXPECT_TRUE(recordKernel(buffer, a, fresh, r) == (std::strstr(common, "e5") == nullptr))
            << common;
    }
}
#endif

} // namespace
