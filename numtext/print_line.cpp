// The line "%15.8e %10.5f " of the output file, written straight into the
// output buffer with integer arithmetic: the same text as the general forms,
// which it falls back on for non-finite values and very large amplitudes.
#include "numtext/numtext.h"
#include "numtext/print_internal.h"

#include <array>
#include <cstring>
#include <utility>

namespace {

// Exactly five digits, leading zeros included.
char* put5(char* o, std::uint32_t v) {
    *o++ = static_cast<char>('0' + v / 10000);
    v %= 10000;
    o = put2(o, v / 100);
    return put2(o, v % 100);
}

int decimalLength(std::uint64_t v) {
    int n = 1;
    while (n < 20 && v >= POW10[n])
        ++n;
    return n;
}

// All digits of v (at least one), written backwards from o + length.
char* putUnsigned(char* o, std::uint64_t v, int length) {
    char* p = o + length;
    while (v >= 100) {
        p -= 2;
        put2(p, static_cast<unsigned>(v % 100));
        v /= 100;
    }
    if (v >= 10)
        put2(p - 2, static_cast<unsigned>(v));
    else
        p[-1] = static_cast<char>('0' + v);
    return o + length;
}

char* putGeneralForm(char* o, int (*form)(double, int, char*), double x, int precision, int width) {
    char text[FORM_TEXT_MAX];
    int length = form(x, precision, text);
    return o + writeField(o, text, length, width);
}

// floor(n / d) = (n * multiplier) >> shift for every n < 2^57: with
// shift = 57 + ceil(log2 d) and multiplier = ceil(2^shift / d), the excess
// n * (multiplier * d - 2^shift) / 2^shift stays below 1, too little to
// reach the next multiple of d. The multiplier fits in 59 bits.
struct Reciprocal {
    std::uint64_t multiplier;
    int shift;
};

constexpr Reciprocal reciprocalOf(std::uint64_t d) {
    int bits = 0;
    while ((std::uint64_t{1} << bits) < d)
        ++bits;
    const int shift = 57 + bits;
    // ceil(2^shift / d) by long division, one bit of the quotient a step;
    // the remainder stays below d < 2^60.
    std::uint64_t quotient = 0;
    std::uint64_t remainder = 1;
    for (int i = 0; i < shift; ++i) {
        remainder <<= 1;
        quotient <<= 1;
        if (remainder >= d) {
            remainder -= d;
            quotient |= 1;
        }
    }
    return {quotient + (remainder != 0 ? 1 : 0), shift};
}

template <std::size_t... K> constexpr auto reciprocalTable(std::index_sequence<K...>) {
    return std::array<Reciprocal, sizeof...(K)>{reciprocalOf(POW10[K])...};
}

constexpr auto POW10_RECIPROCALS = reciprocalTable(std::make_index_sequence<18>());

// digits17 rounded half up at its k-th digit from the right, 0 <= k <= 17.
std::uint64_t dropDigits(std::uint64_t digits17, int k) {
    const Reciprocal& r = POW10_RECIPROCALS[static_cast<std::size_t>(k)];
    const std::uint64_t kept = shiftRight(multiply64(digits17, r.multiplier), r.shift).low;
    std::uint64_t rest = digits17 - kept * POW10[k];
    return kept + (2 * rest >= POW10[k] ? 1 : 0);
}

// "%15.8e": always 15 characters, 16 with a "-", so no padding.
char* putSampleTime(char* o, double x) {
    DoubleParts v = splitDouble(x);
    if (v.biasedExponent == EXPONENT_ALL_ONES) return putGeneralForm(o, formatE, x, 8, 15);
    if (isZero(v)) {
        std::memcpy(o, "0.00000000e+000", 15);
        return o + 15;
    }
    Decimal17 r = decimal17(v);
    std::uint64_t nine = (r.digits17 + 50000000) / 100000000;
    int pointPos = r.pointPos;
    if (nine == POW10[9]) {
        nine = POW10[8];
        ++pointPos;
    }
    if (v.negative) *o++ = '-';
    *o++ = static_cast<char>('0' + nine / POW10[8]);
    *o++ = '.';
    o = put8(o, static_cast<std::uint32_t>(nine % POW10[8]));
    return putExponent(o, pointPos - 1);
}

// "%10.5f" for values below 10^14; larger and non-finite ones take the
// general path.
char* putSampleAmplitude(char* o, double x) {
    DoubleParts v = splitDouble(x);
    if (v.biasedExponent == EXPONENT_ALL_ONES) return putGeneralForm(o, formatF, x, 5, 10);
    if (isZero(v)) {
        std::memcpy(o, "   0.00000", 10);
        return o + 10;
    }
    Decimal17 r = decimal17(v);
    int shown = r.pointPos + 5; // significant places up to the fifth decimal
    if (shown > 19) return putGeneralForm(o, formatF, x, 5, 10);
    // |x| in units of 10^-5, both roundings done; a carry simply makes the
    // next power of ten.
    std::uint64_t units = 0;
    if (shown > 17)
        units = r.digits17 * POW10[shown - 17];
    else if (shown >= 0)
        units = dropDigits(r.digits17, 17 - shown);
    std::uint64_t whole = units / 100000;
    int wholeLength = decimalLength(whole);
    int length = (v.negative ? 1 : 0) + wholeLength + 6;
    // At least "0.00000", so at most three spaces: four are written, and the
    // text that follows covers those beyond the field's padding.
    std::memcpy(o, "    ", 4);
    o += length < 10 ? 10 - length : 0;
    if (v.negative) *o++ = '-';
    o = putUnsigned(o, whole, wholeLength);
    *o++ = '.';
    return put5(o, static_cast<std::uint32_t>(units % 100000));
}

} // namespace

int formatSampleLine(double time, double amplitude, char* out) {
    char* o = putSampleTime(out, time);
    *o++ = ' ';
    o = putSampleAmplitude(o, amplitude);
    *o++ = ' ';
    return static_cast<int>(o - out);
}
