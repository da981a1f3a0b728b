// Fuzz target for the printing side: arbitrary 64-bit patterns through the
// three forms, held against the exact GMP oracle, and through the sample line,
// held against the forms and its exact path; a third word makes a pair near
// the line's ties.
#include "numtext/numtext.h"
#include "numtext/print_internal.h"
#include "print_oracle.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

double doubleAt(const std::uint8_t* data) {
    std::uint64_t bits;
    std::memcpy(&bits, data, sizeof bits);
    return std::bit_cast<double>(bits);
}

std::string field(int (*form)(double, int, char*), double x, int precision, int width) {
    char text[FORM_TEXT_MAX];
    char out[FORM_TEXT_MAX + 32];
    int length = form(x, precision, text);
    return std::string(out, static_cast<std::size_t>(writeField(out, text, length, width)));
}

[[noreturn]] void mismatch(const char* what, double x, const std::string& got,
                           const std::string& want) {
    std::fprintf(stderr, "mismatch: %s of %016llx: \"%s\" vs \"%s\"\n", what,
                 static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(x)), got.c_str(),
                 want.c_str());
    std::abort();
}

// Either digit string is acceptable only where the oracle says the rules
// leave the 17th digit open.
void checkForms(double x) {
    const OracleDigits o = oracleDigits(x);
    auto check = [&](const char* what, const std::string& got, auto compose) {
        std::string want = compose(o.rule);
        if (got == want) return;
        if (o.eitherWay && got == compose(o.other)) return;
        mismatch(what, x, got, want);
    };
    check("%15.8e", field(formatE, x, 8, 15),
          [](const DecimalDigits& d) { return oracleField(oracleFormE(d, 8), 15); });
    check("%10.5f", field(formatF, x, 5, 10),
          [](const DecimalDigits& d) { return oracleField(oracleFormF(d, 5), 10); });
    check("%9.4g", field(formatG, x, 4, 9),
          [](const DecimalDigits& d) { return oracleField(oracleFormG(d, 4), 9); });
}

// The line against the general forms, and against its own exact path, the
// 18-digit floor it falls back on.
void checkLine(double time, double amplitude) {
    char line[SAMPLE_LINE_MAX];
    const std::string got(line, static_cast<std::size_t>(formatSampleLine(time, amplitude, line)));
    const std::string composed =
        field(formatE, time, 8, 15) + " " + field(formatF, amplitude, 5, 10) + " ";
    if (got != composed) mismatch("sample line", amplitude, got, composed);
    char* o = putSampleTimeExact(line, time);
    *o++ = ' ';
    o = putSampleAmplitudeExact(o, amplitude);
    *o++ = ' ';
    const std::string exact(line, static_cast<std::size_t>(o - line));
    if (got != exact) mismatch("sample line, exact path", amplitude, got, exact);
}

double stepsAway(double x, int steps) {
    for (; steps > 0; --steps)
        x = std::nextafter(x, HUGE_VAL);
    for (; steps < 0; ++steps)
        x = std::nextafter(x, -HUGE_VAL);
    return x;
}

// Eight bytes as a pair near the ties of the digits each field shows: a time
// (j + 1/2) x 10^e with j of nine digits, an amplitude (k + 1/2) x 10^-5,
// each moved a few units in the last place, where the two roundings of the
// line meet.
void checkLineNearTies(const std::uint8_t* data) {
    std::uint64_t bits;
    std::memcpy(&bits, data, sizeof bits);
    const double j = static_cast<double>(100000000 + (bits & 0x3FFFFFFF) % 900000000);
    const int e = static_cast<int>((bits >> 30) % 61) - 30;
    const int timeSteps = static_cast<int>((bits >> 36) % 15) - 7;
    const double k = static_cast<double>((bits >> 40) & 0xFFFFF);
    const int amplitudeSteps = static_cast<int>((bits >> 60) % 15) - 7;
    const double time = stepsAway((j + 0.5) * std::pow(10.0, e), timeSteps);
    const double amplitude = stepsAway((k + 0.5) * 1e-5, amplitudeSteps);
    checkLine(time, (bits >> 63) != 0 ? -amplitude : amplitude);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    const double time = doubleAt(data);
    checkForms(time);
    if (size < 16) return 0;
    const double amplitude = doubleAt(data + 8);
    checkForms(amplitude);

    checkLine(time, amplitude);
    if (size >= 24) checkLineNearTies(data + 16);
    return 0;
}
