// Printing: the three forms, the field, the decimal digits and the fast
// sample line, checked against fixed tables and against the exact GMP oracle.
#include "numtext/numtext.h"
#include "numtext/print_internal.h"
#include "tests/print_oracle.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using Form = int (*)(double, int, char*);

std::string form(Form f, double x, int precision) {
    char text[FORM_TEXT_MAX];
    int length = f(x, precision, text);
    return std::string(text, static_cast<std::size_t>(length));
}

std::string field(Form f, double x, int precision, int width) {
    char text[FORM_TEXT_MAX];
    char out[FORM_TEXT_MAX + 20];
    int length = f(x, precision, text);
    return std::string(out, static_cast<std::size_t>(writeField(out, text, length, width)));
}

std::string sampleLine(double time, double amplitude) {
    char out[SAMPLE_LINE_MAX];
    return std::string(out, static_cast<std::size_t>(formatSampleLine(time, amplitude, out)));
}

double fromBits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

std::string digitsText(const DecimalDigits& d) {
    return std::string(d.negative ? "-" : "+") +
           std::string(d.digits, static_cast<std::size_t>(d.length)) + " p" +
           std::to_string(d.pointPos);
}

// ------------------------------------------------------------- printing table

struct TableRow {
    const char* name;
    double value;
    std::string e, f, g;
};

std::vector<TableRow> printingTable() {
    const double inf = std::numeric_limits<double>::infinity();
    const std::string largestF = "17976931348623157" + std::string(292, '0') + ".00000";
    return {
        {"zero", 0.0, "0.00000000e+000", "   0.00000", "        0"},
        {"negative zero", -0.0, "0.00000000e+000", "   0.00000", "        0"},
        {"one", 1.0, "1.00000000e+000", "   1.00000", "        1"},
        {"minus one", -1.0, "-1.00000000e+000", "  -1.00000", "       -1"},
        {"0.1", 0.1, "1.00000000e-001", "   0.10000", "      0.1"},
        {"-123.456", -123.456, "-1.23456000e+002", "-123.45600", "   -123.5"},
        {"12345.678", 12345.678, "1.23456780e+004", "12345.67800", "1.235e+004"},
        {"-0.000001", -0.000001, "-1.00000000e-006", "  -0.00000", "  -1e-006"},
        {"0.000006", 0.000006, "6.00000000e-006", "   0.00001", "   6e-006"},
        {"-2.5e-7", -2.5e-7, "-2.50000000e-007", "  -0.00000", "-2.5e-007"},
        {"0.015625", 0.015625, "1.56250000e-002", "   0.01563", "  0.01563"},
        {"0.123455", 0.123455, "1.23455000e-001", "   0.12346", "   0.1235"},
        {"1.001953125", 1.001953125, "1.00195313e+000", "   1.00195", "    1.002"},
        {"9.999995", 9.999995, "9.99999500e+000", "  10.00000", "       10"},
        {"1234.5", 1234.5, "1.23450000e+003", "1234.50000", "     1235"},
        {"9999.5", 9999.5, "9.99950000e+003", "9999.50000", "   1e+004"},
        {"0.0000999951", 0.0000999951, "9.99951000e-005", "   0.00010", "   0.0001"},
        {"0.00001234", 0.00001234, "1.23400000e-005", "   0.00001", "1.234e-005"},
        {"123456789012.123456", 123456789012.123456, "1.23456789e+011", "123456789012.12346",
         "1.235e+011"},
        {"1e20", 1e20, "1.00000000e+020", "100000000000000000000.00000", "   1e+020"},
        {"2^70", std::ldexp(1.0, 70), "1.18059162e+021", "1180591620717411300000.00000",
         "1.181e+021"},
        {"1e-300", 1e-300, "1.00000000e-300", "   0.00000", "   1e-300"},
        {"smallest subnormal", std::numeric_limits<double>::denorm_min(), "4.94065646e-324",
         "   0.00000", "4.941e-324"},
        {"largest double", std::numeric_limits<double>::max(), "1.79769313e+308", largestF,
         "1.798e+308"},
        {"+infinity", inf, "1.#INF0000e+000", "   1.#INF0", "    1.#IO"},
        {"-infinity", -inf, "-1.#INF0000e+000", "  -1.#INF0", "   -1.#IO"},
        {"indefinite NaN", fromBits(0xFFF8000000000000u), "-1.#IND0000e+000", "  -1.#IND0",
         "   -1.#IO"},
        {"quiet NaN", fromBits(0x7FF8000000000000u), "1.#QNAN000e+000", "   1.#QNAN", "    1.#QO"},
        {"quiet NaN, sign set", fromBits(0xFFF8000000000001u), "-1.#QNAN000e+000", "  -1.#QNAN",
         "   -1.#QO"},
        {"signalling NaN", fromBits(0x7FF0000000000001u), "1.#QNAN000e+000", "   1.#QNAN",
         "    1.#QO"},
        {"signalling NaN, sign set", fromBits(0xFFF4000000000000u), "-1.#QNAN000e+000",
         "  -1.#QNAN", "   -1.#QO"},
        {"NaN with a full payload", fromBits(0x7FFFFFFFFFFFFFFFu), "1.#QNAN000e+000", "   1.#QNAN",
         "    1.#QO"},
    };
}

TEST(PrintingTable, ThreeFormsInTheirFields) {
    for (const TableRow& row : printingTable()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(field(formatE, row.value, 8, 15), row.e);
        EXPECT_EQ(field(formatF, row.value, 5, 10), row.f);
        EXPECT_EQ(field(formatG, row.value, 4, 9), row.g);
    }
}

TEST(PrintingTable, SampleLineOfEachValue) {
    for (const TableRow& row : printingTable()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(sampleLine(row.value, row.value), row.e + " " + row.f + " ");
    }
}

TEST(PrintingTable, OracleAgreesWithTheTable) {
    for (const TableRow& row : printingTable()) {
        SCOPED_TRACE(row.name);
        DecimalDigits d = oracleDigits(row.value).rule;
        EXPECT_EQ(oracleField(oracleFormE(d, 8), 15), row.e);
        EXPECT_EQ(oracleField(oracleFormF(d, 5), 10), row.f);
        EXPECT_EQ(oracleField(oracleFormG(d, 4), 9), row.g);
    }
}

TEST(PrintingTable, LongTextsAreWrittenWhole) {
    EXPECT_EQ(field(formatE, -1.0, 8, 15).size(), 16u);
    EXPECT_EQ(field(formatF, std::numeric_limits<double>::max(), 5, 10).size(), 315u);
    EXPECT_EQ(field(formatF, -std::numeric_limits<double>::max(), 5, 10).size(), 316u);
    EXPECT_EQ(sampleLine(-1.0, -std::numeric_limits<double>::max()).size(), 16u + 1u + 316u + 1u);
}

// -------------------------------------------------------------- decimal digits

struct DigitsRow {
    double value;
    bool negative;
    const char* digits;
    int pointPos;
};

TEST(DecimalDigitsForm, KnownValues) {
    const DigitsRow rows[] = {
        {0.0, false, "0", 0},
        {-0.0, false, "0", 0},
        {1.0, false, "1", 1},
        {-1.0, true, "1", 1},
        {0.5, false, "5", 0},
        {0.1, false, "10000000000000001", 0}, // 18th digit 5, more behind
        {0.123455, false, "123455", 0},       // 0.12345499999999999... carries at the 17th
        {1e23, false, "99999999999999992", 23},
        {9.999995, false, "99999950000000002", 1},
        {std::ldexp(1.0, 70), false, "11805916207174113", 22},
        {std::numeric_limits<double>::max(), false, "17976931348623157", 309},
        {-std::numeric_limits<double>::min(), true, "22250738585072014", -307},
        {std::numeric_limits<double>::denorm_min(), false, "49406564584124654", -323},
        {std::numeric_limits<double>::infinity(), false, "1#INF", 1},
        {-std::numeric_limits<double>::infinity(), true, "1#INF", 1},
        {fromBits(0xFFF8000000000000u), true, "1#IND", 1},
        {fromBits(0x7FF8000000000000u), false, "1#QNAN", 1},
        {fromBits(0xFFF0000000000001u), true, "1#QNAN", 1},
    };
    for (const DigitsRow& row : rows) {
        DecimalDigits d = toDecimalDigits(row.value);
        SCOPED_TRACE(row.digits);
        EXPECT_EQ(d.negative, row.negative);
        EXPECT_STREQ(d.digits, row.digits);
        EXPECT_EQ(d.length, static_cast<int>(std::strlen(row.digits)));
        EXPECT_EQ(d.pointPos, row.pointPos);
    }
}

// 1000000000000000.25 has exactly 18 digits, the last a 5: either 17-digit
// answer is acceptable, and the oracle must say so.
TEST(DecimalDigitsForm, ExactEighteenDigitTieAllowsEitherAnswer) {
    const double x = 1000000000000000.25;
    OracleDigits o = oracleDigits(x);
    ASSERT_TRUE(o.eitherWay);
    DecimalDigits d = toDecimalDigits(x);
    EXPECT_EQ(d.pointPos, 16);
    EXPECT_TRUE(std::strcmp(d.digits, "10000000000000003") == 0 ||
                std::strcmp(d.digits, "10000000000000002") == 0)
        << d.digits;
    std::string f = form(formatF, x, 5);
    EXPECT_TRUE(f == "1000000000000000.30000" || f == "1000000000000000.20000") << f;
}

// --------------------------------------------------------- rounding by character

struct RoundRow {
    const char* digits;
    int pointPos;
    int n;
    const char* expected;
    int pointPosAfter;
};

TEST(RoundDigits, ByCharacter) {
    const RoundRow rows[] = {
        {"123455", 0, 5, "12346", 0},
        {"123454", 0, 5, "12345", 0},
        {"15", 1, 3, "150", 1},          // filled with "0" past the end
        {"9999995", 1, 6, "1000000", 2}, // carry past the first place
        {"99", 2, 1, "10", 3},           // n + 1 characters after a carry
        {"5", 0, 0, "1", 1},             // n = 0 rounds up from the first digit
        {"49", 0, 0, "", 0},
        {"7", -3, -1, "", -3}, // nothing taken, nothing rounded
        {"1#INF", 1, 9, "1#INF0000", 1},
        {"1#INF", 1, 4, "1#IO", 1},  // a letter counts as 5 or above
        {"1#QNAN", 1, 4, "1#QO", 1}, // "N" becomes "O"
        {"1#IND", 1, 2, "1$", 1},    // "#" raised by one
        {"1#QNAN", 1, 1, "1", 1},    // "#" counts below 5
        {"1#QNAN", 1, 6, "1#QNAN", 1},
    };
    for (const RoundRow& row : rows) {
        SCOPED_TRACE(std::string(row.digits) + " to " + std::to_string(row.n));
        DecimalDigits d{};
        d.pointPos = row.pointPos;
        d.length = static_cast<int>(std::strlen(row.digits));
        std::strcpy(d.digits, row.digits);
        char out[40];
        int length = roundDigits(d, row.n, out);
        EXPECT_EQ(std::string(out, static_cast<std::size_t>(length)), row.expected);
        EXPECT_EQ(d.pointPos, row.pointPosAfter);
    }
}

// ------------------------------------------------------------------- the field

TEST(WriteField, RightJustifiesAndNeverCuts) {
    struct Row {
        const char* text;
        int width;
        const char* expected;
    };
    const Row rows[] = {
        {"-1.5", 9, "     -1.5"}, {"12345", 5, "12345"}, {"123456", 3, "123456"},
        {"", 3, "   "},           {"7", 0, "7"},
    };
    for (const Row& row : rows) {
        char out[32];
        int length = writeField(out, row.text, static_cast<int>(std::strlen(row.text)), row.width);
        EXPECT_EQ(std::string(out, static_cast<std::size_t>(length)), row.expected);
    }
}

// ----------------------------------------------------------- other precisions

TEST(FormsAtOtherPrecisions, GenericPrecision) {
    struct Row {
        Form f;
        double value;
        int precision;
        const char* expected;
    };
    const Row rows[] = {
        {formatE, 2.5, 0, "3e+000"},
        {formatE, -0.000123456, 2, "-1.23e-004"},
        {formatE, 0.1, 17, "1.00000000000000010e-001"}, // places past the 17th print as 0
        {formatE, 9.96, 1, "1.0e+001"},
        {formatF, 0.5, 0, "1"},
        {formatF, 0.49, 0, "0"},
        {formatF, -0.04, 1, "-0.0"},
        {formatF, 0.05, 1, "0.1"},
        {formatF, 123.0, 0, "123"},
        {formatF, 0.1, 17, "0.10000000000000001"},
        {formatF, 1e-20, 17, "0.00000000000000000"},
        {formatG, 0.5, 0, "0.5"},
        {formatG, 95.0, 1, "1e+002"},
        {formatG, 100000.0, 6, "100000"},
        {formatG, 1000000.0, 6, "1e+006"},
        {formatG, 0.0001, 1, "0.0001"},
        {formatG, 0.00009996, 3, "0.0001"},
        {formatG, 0.1, 17, "0.10000000000000001"},
        {formatG, std::numeric_limits<double>::infinity(), 1, "1"},
        {formatG, std::numeric_limits<double>::infinity(), 2, "1.$"},
        {formatE, -std::numeric_limits<double>::infinity(), 2, "-1.#Je+000"},
        {formatF, fromBits(0x7FF8000000000000u), 2, "1.#R"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(form(row.f, row.value, row.precision), row.expected);
    }
}

// ------------------------------------------------------- randomised differential

std::mt19937_64& generator() {
    static std::mt19937_64 g(20240611u);
    return g;
}

std::uint64_t randomBits() { return generator()(); }

double uniform(double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(generator());
}

// A typical amplitude: either sign, magnitude from 1e-6 to 1e3, log-uniform.
double typicalAmplitude() {
    double magnitude = std::pow(10.0, uniform(-6.0, 3.0));
    return (randomBits() & 1) != 0 ? -magnitude : magnitude;
}

// A value near a decimal tie of the places shown: (j + 1/2) * 10^-places,
// moved by a few units in the last place.
double nearPlaceTie(int places) {
    double j = static_cast<double>(randomBits() % 100000000u);
    double x = (j + 0.5) * std::pow(10.0, -places);
    int steps = static_cast<int>(randomBits() % 7) - 3;
    for (; steps > 0; --steps)
        x = std::nextafter(x, 1e300);
    for (; steps < 0; ++steps)
        x = std::nextafter(x, -1e300);
    return (randomBits() & 1) != 0 ? -x : x;
}

// k / 2^n: short binary fractions whose decimal expansions end in 5.
double shortBinaryFraction() {
    int n = 1 + static_cast<int>(randomBits() % 30);
    double k = static_cast<double>(randomBits() % (std::uint64_t{1} << 40));
    return std::ldexp(k, -n);
}

// j * 2^-n with j * 5^n of exactly 18 digits, j odd: the 18th digit is 5 and
// nothing follows it.
double eighteenDigitTie() {
    for (;;) {
        int n = 1 + static_cast<int>(randomBits() % 25);
        double five = std::pow(5.0, n);
        std::uint64_t low = static_cast<std::uint64_t>(std::ceil(1e17 / five));
        std::uint64_t high =
            std::min(std::uint64_t{1} << 53, static_cast<std::uint64_t>(std::floor(1e18 / five)));
        if (low >= high) continue;
        std::uint64_t j = (low + randomBits() % (high - low)) | 1;
        double x = std::ldexp(static_cast<double>(j), -n);
        if (oracleDigits(x).eitherWay) return x;
    }
}

testing::AssertionResult digitsAgree(double x) {
    DecimalDigits d = toDecimalDigits(x);
    OracleDigits o = oracleDigits(x);
    auto same = [&](const DecimalDigits& a) {
        return a.negative == d.negative && a.pointPos == d.pointPos && a.length == d.length &&
               std::strcmp(a.digits, d.digits) == 0;
    };
    if (same(o.rule) || (o.eitherWay && same(o.other))) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "bits " << std::hex << std::bit_cast<std::uint64_t>(x) << ": got " << digitsText(d)
           << ", expected " << digitsText(o.rule);
}

// The general forms against the oracle's composition, at one precision each.
testing::AssertionResult formsAgree(double x, int precision) {
    OracleDigits o = oracleDigits(x);
    struct Pair {
        Form f;
        std::string (*oracle)(DecimalDigits, int);
    };
    const Pair pairs[] = {{formatE, oracleFormE}, {formatF, oracleFormF}, {formatG, oracleFormG}};
    for (const Pair& pair : pairs) {
        std::string got = form(pair.f, x, precision);
        if (got == pair.oracle(o.rule, precision)) continue;
        if (o.eitherWay && got == pair.oracle(o.other, precision)) continue;
        return testing::AssertionFailure()
               << "bits " << std::hex << std::bit_cast<std::uint64_t>(x) << std::dec
               << " precision " << precision << ": got \"" << got << "\", expected \""
               << pair.oracle(o.rule, precision) << "\"";
    }
    return testing::AssertionSuccess();
}

// The fast line against the general forms it stands for.
testing::AssertionResult lineAgrees(double time, double amplitude) {
    std::string got = sampleLine(time, amplitude);
    std::string expected =
        field(formatE, time, 8, 15) + " " + field(formatF, amplitude, 5, 10) + " ";
    if (got == expected) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "bits " << std::hex << std::bit_cast<std::uint64_t>(time) << " "
           << std::bit_cast<std::uint64_t>(amplitude) << ": got \"" << got << "\", expected \""
           << expected << "\"";
}

// Stops a loop at the first few failures so a broken build reports briefly.
constexpr int FAILURES_SHOWN = 5;

template <typename Make, typename Check> void runMany(long count, Make make, Check check) {
    int failures = 0;
    for (long i = 0; i < count && failures < FAILURES_SHOWN; ++i) {
        testing::AssertionResult r = check(make());
        if (!r) {
            ADD_FAILURE() << r.message();
            ++failures;
        }
    }
}

double randomDouble() { return fromBits(randomBits()); }

// Times as the tool meets them: 0, 0.005, 0.01, ...
double nextSampleTime() {
    static long i = 0;
    return 0.005 * static_cast<double>(i++);
}

double nearFifthPlaceTie() { return nearPlaceTie(5); }
double nearSomePlaceTie() { return nearPlaceTie(static_cast<int>(randomBits() % 12)); }

double mixedValue() {
    switch (randomBits() % 4) {
    case 0:
        return randomDouble();
    case 1:
        return typicalAmplitude();
    case 2:
        return nearPlaceTie(static_cast<int>(randomBits() % 9));
    default:
        return shortBinaryFraction();
    }
}

TEST(DigitsAgainstOracle, RandomBitPatterns) { runMany(10000000, randomDouble, digitsAgree); }

TEST(DigitsAgainstOracle, EveryBinaryExponent) {
    for (std::uint64_t biased = 0; biased < 0x7FF; ++biased) {
        const std::uint64_t fractions[] = {0,
                                           1,
                                           0xFFFFFFFFFFFFFu,
                                           0x8000000000000u,
                                           randomBits() & 0xFFFFFFFFFFFFFu,
                                           randomBits() & 0xFFFFFFFFFFFFFu};
        for (std::uint64_t fraction : fractions) {
            double x = fromBits(biased << 52 | fraction);
            EXPECT_TRUE(digitsAgree(x));
            EXPECT_TRUE(digitsAgree(-x));
        }
    }
}

TEST(DigitsAgainstOracle, TypicalValues) {
    runMany(2000000, nextSampleTime, digitsAgree);
    runMany(2000000, typicalAmplitude, digitsAgree);
}

TEST(DigitsAgainstOracle, NearDecimalTies) {
    runMany(300000, shortBinaryFraction, digitsAgree);
    runMany(300000, nearFifthPlaceTie, digitsAgree);
    runMany(100000, eighteenDigitTie, digitsAgree);
}

// Powers of ten and their neighbours: where the decimal exponent changes.
TEST(DigitsAgainstOracle, AroundPowersOfTen) {
    for (int k = -323; k <= 308; ++k) {
        double x = std::pow(10.0, k);
        double around[] = {x, std::nextafter(x, 0.0), std::nextafter(x, 1e308),
                           std::nextafter(std::nextafter(x, 0.0), 0.0)};
        for (double y : around)
            EXPECT_TRUE(digitsAgree(y)) << k;
    }
}

TEST(ScaledFloor, AgainstOracleAndSettled) {
    // Every exponent of a normalised significand, with q chosen as for 18
    // digits.
    for (int i = 0; i < 200000; ++i) {
        std::uint64_t m = randomBits() | (std::uint64_t{1} << 63);
        int e = -1137 + static_cast<int>(randomBits() % (971 - 11 + 1137));
        int q = 17 - static_cast<int>(std::floor((e + 63) * 0.30102999566398120));
        std::uint64_t expected = oracleScaledFloor(m, e, q);
        if (expected < 100000000000000000u || expected >= 2000000000000000000u) continue;
        ASSERT_EQ(scaledFloor(m, e, q), expected) << m << " " << e << " " << q;
        // The slow path itself, from either candidate.
        ASSERT_EQ(settleFloor(m, e, q, expected), expected) << m << " " << e << " " << q;
        ASSERT_EQ(settleFloor(m, e, q, expected - 1), expected) << m << " " << e << " " << q;
    }
}

TEST(FormsAgainstOracle, StandardPrecisions) {
    runMany(200000, mixedValue, [](double x) { return formsAgree(x, 8); });
    runMany(200000, mixedValue, [](double x) { return formsAgree(x, 5); });
    runMany(200000, mixedValue, [](double x) { return formsAgree(x, 4); });
}

TEST(FormsAgainstOracle, EveryPrecision) {
    for (int precision = 0; precision <= 17; ++precision) {
        SCOPED_TRACE(precision);
        auto check = [precision](double x) { return formsAgree(x, precision); };
        runMany(20000, randomDouble, check);
        runMany(20000, nearSomePlaceTie, check);
        runMany(5000, eighteenDigitTie, check);
    }
}

struct TimeAndAmplitude {
    double time, amplitude;
};

TimeAndAmplitude typicalPair() { return {nextSampleTime(), typicalAmplitude()}; }
TimeAndAmplitude randomPair() { return {randomDouble(), randomDouble()}; }
TimeAndAmplitude nearTiePair() { return {nearPlaceTie(9), nearPlaceTie(5)}; }
TimeAndAmplitude binaryFractionPair() { return {shortBinaryFraction(), shortBinaryFraction()}; }

// Both values of one magnitude, 1e-12 to 1e16: the f-form from all
// places hidden to beyond the 17th digit.
TimeAndAmplitude scaledPair() {
    double scale = std::pow(10.0, uniform(-12.0, 16.0));
    return {uniform(-1.0, 1.0) * scale, uniform(-1.0, 1.0) * scale};
}

testing::AssertionResult pairLineAgrees(TimeAndAmplitude p) {
    return lineAgrees(p.time, p.amplitude);
}

// The fast line against the oracle's digits, either 17-digit answer allowed
// for a near tie in each half.
testing::AssertionResult pairLineAgreesWithOracle(TimeAndAmplitude p) {
    OracleDigits t = oracleDigits(p.time), a = oracleDigits(p.amplitude);
    std::string got = sampleLine(p.time, p.amplitude);
    for (const DecimalDigits* td : {&t.rule, t.eitherWay ? &t.other : &t.rule})
        for (const DecimalDigits* ad : {&a.rule, a.eitherWay ? &a.other : &a.rule})
            if (got == oracleSampleLine(*td, *ad)) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "got \"" << got << "\", expected \"" << oracleSampleLine(t.rule, a.rule) << "\"";
}

TEST(SampleLine, AgainstGeneralForms) {
    runMany(6000000, typicalPair, pairLineAgrees);
    runMany(5000000, randomPair, pairLineAgrees);
    runMany(1000000, nearTiePair, pairLineAgrees);
    runMany(1000000, scaledPair, pairLineAgrees);
    runMany(500000, binaryFractionPair, pairLineAgrees);
}

TEST(SampleLine, AgainstOracle) {
    runMany(500000, typicalPair, pairLineAgreesWithOracle);
    runMany(500000, randomPair, pairLineAgreesWithOracle);
}

// A few neighbours on each side of x, x itself included.
std::vector<double> around(double x, int steps) {
    std::vector<double> values{x};
    double below = x, above = x;
    for (int i = 0; i < steps; ++i) {
        below = std::nextafter(below, -1e308);
        above = std::nextafter(above, 1e308);
        values.push_back(below);
        values.push_back(above);
    }
    return values;
}

// Values around the places where each field of the line rounds: just below a
// tie of the ninth significant digit of the time or the fifth decimal of the
// amplitude, where the 18-digit floor rounded half up to 17 digits and then
// to the digits shown can round up although the value lies below the tie.
// decimal18 only picks the values; the line is held against the general
// forms.
TEST(SampleLine, JustBelowTheTieOfTheDigitsShown) {
    auto belowTie = [](double x, int placesBelowShown) {
        if (placesBelowShown < 2 || placesBelowShown > 18) return false;
        const Decimal18 r = decimal18(splitDouble(x));
        const std::uint64_t unit = POW10[placesBelowShown];
        const std::uint64_t rest = r.digits18 % unit;
        return rest >= unit / 2 - 10 && rest < unit / 2;
    };
    // (j + 1/2) x 10^e with j of nine digits, a few units in the last place
    // away: a tie of the ninth significant digit.
    auto nearNinthDigitTie = [] {
        const double j = static_cast<double>(100000000 + randomBits() % 900000000);
        const int e = static_cast<int>(randomBits() % 41) - 20;
        std::vector<double> values = around((j + 0.5) * std::pow(10.0, e), 3);
        return values[randomBits() % values.size()];
    };
    int timeHits = 0, amplitudeHits = 0;
    for (long i = 0; i < 1000000; ++i) {
        const double time = nearNinthDigitTie();
        const double amplitude = nearPlaceTie(5);
        const Decimal18 a = decimal18(splitDouble(amplitude));
        const bool timeNear = belowTie(time, 9);
        const bool amplitudeNear = belowTie(amplitude, 13 - a.pointPos);
        if (!timeNear && !amplitudeNear) continue;
        timeHits += timeNear ? 1 : 0;
        amplitudeHits += amplitudeNear ? 1 : 0;
        ASSERT_TRUE(lineAgrees(time, amplitude));
    }
    // The generators must reach the windows, or the test shows nothing.
    EXPECT_GT(timeHits, 1000);
    EXPECT_GT(amplitudeHits, 1000);
}

// Every binary exponent in either field, subnormals and non-finite values
// included: the normal and the subnormal way to 18 digits, both ends of the
// table of decimal exponents.
TEST(SampleLine, EveryBinaryExponent) {
    for (std::uint64_t biased = 0; biased <= 0x7FF; ++biased) {
        const std::uint64_t fractions[] = {0, 1, 0xFFFFFFFFFFFFFu, 0x8000000000000u,
                                           randomBits() & 0xFFFFFFFFFFFFFu};
        for (std::uint64_t fraction : fractions) {
            const double x = fromBits(biased << 52 | fraction);
            const double other = typicalAmplitude();
            for (double y : {x, -x}) {
                EXPECT_TRUE(lineAgrees(y, other));
                EXPECT_TRUE(lineAgrees(other, y));
            }
        }
    }
}

// Where a field carries into the next power of ten, and where the amplitude
// leaves the integer path for the general one.
TEST(SampleLine, CarriesAndEdges) {
    std::vector<double> times, amplitudes;
    for (int k = -323; k <= 308; ++k) {
        for (double x : {std::pow(10.0, k), 9.999999995 * std::pow(10.0, k - 1),
                         9.9999999949999999 * std::pow(10.0, k - 1)})
            for (double y : around(x, 4))
                times.push_back(y);
    }
    for (int k = -8; k <= 16; ++k) {
        const double p = std::pow(10.0, k);
        for (double x : {p, p - 0.000005, p - 0.0000050000001, p + 0.000005})
            for (double y : around(x, 4))
                amplitudes.push_back(y);
    }
    for (double x :
         {0.0, -0.0, 1e14, 99999999999999.995, 99999999999999.99, 999.999995, 9999.999995, 0.000005,
          0.0000049999999, std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
          std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::infinity(),
          fromBits(0xFFF8000000000000u), fromBits(0x7FF0000000000001u)})
        for (double y : around(x, 2))
            amplitudes.push_back(y);
    for (double t : times)
        for (double sign : {1.0, -1.0})
            EXPECT_TRUE(lineAgrees(sign * t, 0.5));
    for (double a : amplitudes)
        for (double sign : {1.0, -1.0})
            EXPECT_TRUE(lineAgrees(1.0, sign * a));
    // Each value as the other field too.
    for (double a : amplitudes)
        EXPECT_TRUE(lineAgrees(a, -a));
}

// ------------------------------------------ the fast line against the exact path
//
// The fast line must equal, byte for byte, the line of the 18-digit path it
// stands for, which it keeps for the values it leaves.

std::string exactLine(double time, double amplitude) {
    char out[SAMPLE_LINE_MAX];
    char* o = putSampleTimeExact(out, time);
    *o++ = ' ';
    o = putSampleAmplitudeExact(o, amplitude);
    *o++ = ' ';
    return std::string(out, static_cast<std::size_t>(o - out));
}

testing::AssertionResult lineIsExact(double time, double amplitude) {
    std::string got = sampleLine(time, amplitude);
    std::string expected = exactLine(time, amplitude);
    if (got == expected) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "bits " << std::hex << std::bit_cast<std::uint64_t>(time)
                                       << " " << std::bit_cast<std::uint64_t>(amplitude)
                                       << ": got \"" << got << "\", exact \"" << expected << "\"";
}

// Where a value lies against the tie of its last digit shown, by its 18-digit
// floor with `below` digits behind that digit: in the window where the
// 17-digit rounding lifts it to the tie and it rounds up, just below that
// window, or on the tie itself.
struct TieCounts {
    long lifted = 0, below = 0, on = 0;
};

void countTie(double x, int below, TieCounts& counts) {
    if (below < 2 || below > 17 || x == 0) return;
    const std::uint64_t unit = POW10[below];
    const std::uint64_t rest = decimal18(splitDouble(x)).digits18 % unit;
    if (rest >= unit / 2 - 5 && rest < unit / 2) ++counts.lifted;
    if (rest >= unit / 2 - 10 && rest < unit / 2 - 5) ++counts.below;
    if (rest == unit / 2) ++counts.on;
}

// Amplitudes around (W + 1/2) x 10^-5, the tie of the fifth decimal, for a
// whole part W of every length from 0 to 17 digits: the bound the fraction is
// compared with differs for each, and the neighbours reach from below the
// 17-digit window to above the tie. Either sign, and each also as a time.
TEST(SampleLineExact, AmplitudeTiesOfEveryLength) {
    for (int digits = 0; digits <= 17; ++digits) {
        SCOPED_TRACE(digits);
        TieCounts counts;
        for (int i = 0; i < 3000; ++i) {
            const std::uint64_t low = digits == 0 ? 0 : POW10[digits - 1];
            const std::uint64_t w = low + randomBits() % (POW10[digits] - low);
            const double tie = static_cast<double>(2 * w + 1) / 200000.0;
            for (double y : around(tie, 6)) {
                countTie(y, 13 - decimal18(splitDouble(y)).pointPos, counts);
                for (double a : {y, -y})
                    ASSERT_TRUE(lineIsExact(1.0, a));
                ASSERT_TRUE(lineIsExact(y, y));
            }
        }
        // Where the 17 digits reach beyond the fifth decimal, the generator
        // must meet the window, the values below it and the tie (a whole
        // part of one digit has too few ties to count on).
        if (digits >= 2 && digits <= 16) {
            EXPECT_GT(counts.lifted, 100);
            EXPECT_GT(counts.below, 100);
            EXPECT_GT(counts.on, 10);
        }
    }
}

// Times around (J + 1/2) x 10^e, the tie of the ninth significant digit, for
// decimal exponents in and beyond the fast range, either sign.
TEST(SampleLineExact, TimeTiesOfEveryExponent) {
    for (int exponent = -20; exponent <= 14; ++exponent) {
        SCOPED_TRACE(exponent);
        TieCounts counts;
        const double scale = std::pow(10.0, exponent - 8);
        for (int i = 0; i < 3000; ++i) {
            const std::uint64_t j = POW10[8] + randomBits() % (POW10[9] - POW10[8]);
            const double tie = static_cast<double>(2 * j + 1) * scale / 2;
            for (double t : around(tie, 6)) {
                countTie(t, 9, counts);
                for (double time : {t, -t})
                    ASSERT_TRUE(lineIsExact(time, 0.5));
            }
        }
        // From 10^7 on the spacing of doubles outgrows the window; from 10^8
        // on every tie is a double.
        if (exponent < 7) {
            EXPECT_GT(counts.lifted, 100);
            EXPECT_GT(counts.below, 100);
        }
        if (exponent >= 8) {
            EXPECT_GT(counts.on, 1000);
        }
    }
}

// Uniform significands over the binary exponents of both fast ranges and a
// little beyond, either sign: the fast line against the exact one.
TEST(SampleLineExact, RandomValuesOfTheFastRanges) {
    auto value = [] {
        const std::uint64_t biased = 1023 - 24 + randomBits() % 60;
        return fromBits((randomBits() & 0x800FFFFFFFFFFFFFu) | biased << 52);
    };
    runMany(
        4000000,
        [&] {
            return TimeAndAmplitude{value(), value()};
        },
        [](TimeAndAmplitude p) { return lineIsExact(p.time, p.amplitude); });
    runMany(1000000, typicalPair,
            [](TimeAndAmplitude p) { return lineIsExact(p.time, p.amplitude); });
}

// Powers of two over the whole exponent range, subnormals among them, the
// ends of each fast range, and carries into a new digit, with their
// neighbours: in either field and of either sign.
TEST(SampleLineExact, EdgesAndCarries) {
    std::vector<double> values;
    for (int k = -1074; k <= 1023; ++k)
        for (double y : around(std::ldexp(1.0, k), 3))
            values.push_back(y);
    for (double x : {0.0,
                     0.000005,
                     0.0000049999999999999996,
                     0.0000050000000000000004,
                     9.999995,
                     99.999995,
                     999.999995,
                     9999.999995,
                     99999.999995,
                     1000.0,
                     999.99999499999999,
                     9.99999499999999,
                     99999999.999995,
                     12345.678905,
                     0.123455,
                     0.999995,
                     1e9,
                     999999999.5,
                     9.999999995,
                     99999999.95,
                     std::numeric_limits<double>::denorm_min(),
                     std::numeric_limits<double>::min(),
                     std::nextafter(std::numeric_limits<double>::min(), 0.0)})
        for (double y : around(x, 3))
            values.push_back(y);
    for (double x : values)
        for (double y : {x, -x}) {
            EXPECT_TRUE(lineIsExact(y, 0.25));
            EXPECT_TRUE(lineIsExact(3.0, y));
        }
}

} // namespace
