// The line "%15.8e %10.5f " of the output file, written straight into the
// output buffer with integer arithmetic: the same text as the general forms,
// which it falls back on for non-finite values and very large amplitudes.
#include "numtext/numtext.h"
#include "numtext/print_internal.h"

#include <array>
#include <cassert>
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

// floor(n / d) = high64(n * multiplier) >> shift for every n < 2^62: with
// multiplier = ceil(2^(64 + shift) / d) and 2^(shift + 2) >= d, the excess
// n * (multiplier - 2^(64 + shift) / d) / 2^(64 + shift) stays below
// 2^62 / 2^(64 + shift) <= 1 / d, too little to reach the next multiple of d.
// The multiplier fits in 64 bits.
struct Reciprocal {
    std::uint64_t multiplier;
    int shift;
};

constexpr Reciprocal reciprocalOf(std::uint64_t d) {
    int bits = 0;
    while ((std::uint64_t{1} << bits) < d)
        ++bits;
    // ceil(2^(62 + bits) / d) by long division, one bit of the quotient a
    // step; the remainder stays below d < 2^60.
    std::uint64_t quotient = 0;
    std::uint64_t remainder = 1;
    for (int i = 0; i < 62 + bits; ++i) {
        remainder <<= 1;
        quotient <<= 1;
        if (remainder >= d) {
            remainder -= d;
            quotient |= 1;
        }
    }
    return {quotient + (remainder != 0 ? 1 : 0), bits - 2};
}

MOVRA_ALWAYS_INLINE std::uint64_t divide(std::uint64_t n, const Reciprocal& r) {
    return multiply64(n, r.multiplier).high >> r.shift;
}

// Both roundings of the amplitude in one division. Rounding the 18 digits
// half up to 17 and those half up at their k-th digit from the right is
//   floor((floor((d18 + 5) / 10) + 5 * 10^(k-1)) / 10^k)
//     = floor((d18 + 5 + 5 * 10^k) / 10^(k+1)),
// since floor(floor(a / b) / c) = floor(a / (b c)) for whole a, b, c.
struct Rounding {
    std::uint64_t addend;
    Reciprocal divisor;
};

constexpr Rounding roundingAt(int k) {
    return {5 + (k > 0 ? 5 * POW10[k] : 0), reciprocalOf(POW10[k + 1])};
}

template <std::size_t... K> constexpr auto roundingTable(std::index_sequence<K...>) {
    return std::array<Rounding, sizeof...(K)>{roundingAt(static_cast<int>(K))...};
}

// k = 0 to 17 digits dropped from the 17: d18 + addend < 2 * 10^18 < 2^62.
constexpr auto ROUNDINGS = roundingTable(std::make_index_sequence<18>());

// The time's digits by fixed point: n / 10^8 held as a binary fraction with
// 57 bits below the point, rounded up, and read off a pair at a time by
// multiplying what lies below the point by 100. For n < 10^9 the rounding up
// adds less than n / 2^57 < 10^9 / 2^57 < 10^-8, the step between
// neighbouring values of n / 10^8, so no digit read off ever moves.
// Multiplying by 100 keeps the fraction below 100 x 2^57 < 2^64.
constexpr int POINT_BITS = 57;
constexpr std::uint64_t BELOW_POINT = (std::uint64_t{1} << POINT_BITS) - 1;

constexpr std::uint64_t POINT_SCALE = ((std::uint64_t{1} << POINT_BITS) + POW10[8] - 1) / POW10[8];

MOVRA_ALWAYS_INLINE char* putPairAfterPoint(char* o, std::uint64_t& fraction) {
    fraction = (fraction & BELOW_POINT) * 100;
    return put2(o, static_cast<unsigned>(fraction >> POINT_BITS));
}

// "d.dddddddd" of n < 10^9 with its first digit nonzero: n / 10^8 < 10.
MOVRA_ALWAYS_INLINE char* putNineDigits(char* o, std::uint64_t n) {
    std::uint64_t fraction = n * POINT_SCALE;
    *o++ = static_cast<char>('0' + (fraction >> POINT_BITS));
    *o++ = '.';
    o = putPairAfterPoint(o, fraction);
    o = putPairAfterPoint(o, fraction);
    o = putPairAfterPoint(o, fraction);
    return putPairAfterPoint(o, fraction);
}

// "%15.8e": always 15 characters, 16 with a "-", so no padding.
char* putSampleTime(char* o, double x) {
    DoubleParts v = splitDouble(x);
    if (v.biasedExponent == EXPONENT_ALL_ONES) return putGeneralForm(o, formatE, x, 8, 15);
    if (isZero(v)) {
        std::memcpy(o, "0.00000000e+000", 15);
        return o + 15;
    }
    const Decimal18 r = decimal18(v);
    // To 17 digits and then to 9, both half up, in one step (as for the
    // amplitude below).
    std::uint64_t nine = (r.digits18 + 500000005) / 1000000000;
    int pointPos = r.pointPos;
    if (nine == POW10[9]) {
        nine = POW10[8];
        ++pointPos;
    }
    if (v.negative) *o++ = '-';
    o = putNineDigits(o, nine);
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
    const Decimal18 r = decimal18(v);
    const int shown = r.pointPos + 5; // significant places up to the fifth decimal
    if (shown > 19) return putGeneralForm(o, formatF, x, 5, 10);
    // |x| in units of 10^-5, both roundings done; a carry simply makes the
    // next power of ten.
    std::uint64_t units = 0;
    if (shown > 17)
        units = (r.digits18 + 5) / 10 * POW10[shown - 17];
    else if (shown >= 0) {
        const Rounding& k = ROUNDINGS[static_cast<std::size_t>(17 - shown)];
        units = divide(r.digits18 + k.addend, k.divisor);
    }
    const std::uint64_t whole = units / 100000;
    // 10^(p-1) <= |x| < 10^p, so the whole part has p digits (at least one),
    // or one more where the rounding carries into 10^p.
    const int places = r.pointPos > 1 ? r.pointPos : 1;
    const int wholeLength = places + (whole >= POW10[places] ? 1 : 0);
    const int length = (v.negative ? 1 : 0) + wholeLength + 6;
    // At least "0.00000", so at most three spaces: four are written, and the
    // text that follows covers those beyond the field's padding.
    std::memcpy(o, "    ", 4);
    o += length < 10 ? 10 - length : 0;
    if (v.negative) *o++ = '-';
    o = putUnsigned(o, whole, wholeLength);
    *o++ = '.';
    return put5(o, static_cast<std::uint32_t>(units - whole * 100000));
}

} // namespace

int formatSampleLine(double time, double amplitude, char* out) {
    char* o = putSampleTime(out, time);
    *o++ = ' ';
    o = putSampleAmplitude(o, amplitude);
    *o++ = ' ';
    return static_cast<int>(o - out);
}
