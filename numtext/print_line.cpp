// The line "%15.8e %10.5f " of the output file, written straight into the
// output buffer with integer arithmetic: the same text as the general forms.
// Each field is first taken in exact fixed point and both rounded in one
// comparison; the path through the 18-digit floor of the exact expansion takes
// the values out of that range and the rare ones it leaves open, and the
// general forms the non-finite values and very large amplitudes.
#include "numtext/numtext.h"
#include "numtext/print_internal.h"

#include <array>
#include <bit>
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

// "%10.5f" of a value of `units` x 10^-5 whose whole part has `places` digits
// (at least one), or one more where the rounding carried into the next power
// of ten.
MOVRA_ALWAYS_INLINE char* putAmplitudeUnits(char* o, bool negative, std::uint64_t units,
                                            int places) {
    const std::uint64_t whole = units / 100000;
    const int wholeLength = places + (whole >= POW10[places] ? 1 : 0);
    const int length = (negative ? 1 : 0) + wholeLength + 6;
    // At least "0.00000", so at most three spaces: four are written, and the
    // text that follows covers those beyond the field's padding.
    std::memcpy(o, "    ", 4);
    o += length < 10 ? 10 - length : 0;
    if (negative) *o++ = '-';
    o = putUnsigned(o, whole, wholeLength);
    *o++ = '.';
    return put5(o, static_cast<std::uint32_t>(units - whole * 100000));
}

} // namespace

// The two fields by the 18-digit floor of the exact expansion: the slow path
// of the fast fields below, which take it where they cannot decide.

// "%15.8e": always 15 characters, 16 with a "-", so no padding.
MOVRA_NOINLINE char* putSampleTimeExact(char* o, double x) {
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
MOVRA_NOINLINE char* putSampleAmplitudeExact(char* o, double x) {
    DoubleParts v = splitDouble(x);
    if (v.biasedExponent == EXPONENT_ALL_ONES) return putGeneralForm(o, formatF, x, 5, 10);
    if (isZero(v)) {
        std::memcpy(o, "   0.00000", 10);
        return o + 10;
    }
    const Decimal18 r = decimal18(v);
    const int shown = r.pointPos + 5; // significant places up to the fifth decimal
    if (shown > 19) return putGeneralForm(o, formatF, x, 5, 10);
    // |x| in units of 10^-5, both roundings done. 10^(p-1) <= |x| < 10^p,
    // so the whole part has p digits (at least one), or one more where the
    // rounding carries into 10^p.
    std::uint64_t units = 0;
    if (shown > 17)
        units = (r.digits18 + 5) / 10 * POW10[shown - 17];
    else if (shown >= 0) {
        const Rounding& k = ROUNDINGS[static_cast<std::size_t>(17 - shown)];
        units = divide(r.digits18 + k.addend, k.divisor);
    }
    return putAmplitudeUnits(o, v.negative, units, r.pointPos > 1 ? r.pointPos : 1);
}

namespace {

// ------------------------------------------------------- the line's fast path
//
// Each field of the line is the rounding of an exact value Y to whole units:
// the time scaled to nine digits before its point, the amplitude scaled by
// 10^5. With k of the 17 significant digits behind the point, the 18 digits
// rounded half up to 17 are floor(Y 10^k + 1/2) (the cut after the 18th digit
// changes nothing: floor((floor(10 a) + 5) / 10) = floor(a + 1/2)), and those
// rounded half up to whole units are
//   floor((floor(Y 10^k + 1/2) + 10^k / 2) / 10^k) = floor(Y + 1/2 + 10^-k / 2)
// for k > 0 (floor((floor(a) + n) / d) = floor((a + n) / d) for whole n and
// d), and floor(Y + 1/2) for k = 0. So a field rounds up exactly when the
// fraction of Y reaches 1/2 - 10^-k / 2: one comparison of the fraction, held
// in fixed point, with a constant.
//
// Y comes from the significand m of |x| = m x 2^(b - 52), 2^52 <= m < 2^53,
// times c = (Y / |x|) x 2^(b + 12), a power of ten times a power of two: m c =
// Y x 2^64, the whole part in the high word of the product and the fraction
// in the low one, exact wherever c is whole (b >= -12).

// The first 64 bits of a fraction from which the field rounds up, with k
// digits behind the point: ceil((1/2 - 10^-k / 2) x 2^64). 2^63 / 10^k is
// never whole for k > 0, so the exact bound lies strictly between this and
// the one below it: 64 bits of the fraction decide, unless they equal the one
// below and bits cut off behind them could still reach the bound.
constexpr std::uint64_t roundUpBound(int k) {
    return (std::uint64_t{1} << 63) - (k > 0 ? (std::uint64_t{1} << 63) / POW10[k] : 0);
}

// Eight bytes at o, the low byte first, on every machine.
MOVRA_ALWAYS_INLINE void storeLittleEndian8(char* o, std::uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(o, &v, 8);
    } else {
        for (int i = 0; i < 8; ++i)
            o[i] = static_cast<char>(v >> (8 * i));
    }
}

// The eight digits of v < 10^8 as characters in one word, the first digit in
// the low byte: halves, quarters and single digits split in parallel lanes of
// 32, 16 and 8 bits. Each lane's quotient q of x is a multiply and a shift,
// exact for the lane's range (x * 10486 >> 20 = x / 100 for x < 10^4, x * 103
// >> 10 = x / 10 for x < 100), and q | (x - d q) << w, the quotient beside the
// remainder, is (x << w) + q (1 - d 2^w) in arithmetic modulo 2^64.
MOVRA_ALWAYS_INLINE std::uint64_t eightDigits(std::uint64_t v) {
    constexpr std::uint64_t SPLIT_10000 = 1 - (std::uint64_t{10000} << 32);
    constexpr std::uint64_t SPLIT_100 = 1 - (std::uint64_t{100} << 16);
    constexpr std::uint64_t SPLIT_10 = 1 - (std::uint64_t{10} << 8);
    // v / 10^4 = v * ceil(2^40 / 10^4) >> 40 for v < 10^8.
    std::uint64_t lanes = (v << 32) + ((v * 109951163) >> 40) * SPLIT_10000;
    lanes = (lanes << 16) + (((lanes * 10486) >> 20) & 0x0000007F0000007Fu) * SPLIT_100;
    lanes = (lanes << 8) + (((lanes * 103) >> 10) & 0x000F000F000F000Fu) * SPLIT_10;
    return lanes + 0x3030303030303030u;
}

// ------------------------------------------------------------------ the time

// 2^-12 <= |x| < 2^29: 10^(9-p) is a whole power of ten of 64 bits. For each
// binary exponent b, pointPos is p or p - 1 (10^(p-1) <= |x| < 10^p): the one
// for the significands below `limit`, and pointPos + 1 from it.
constexpr int TIME_BINARY_MIN = -12;
constexpr int TIME_BINARY_MAX = 28;

struct TimeScale {
    std::uint64_t limit;    // the least m with m x 2^(b - 52) >= 10^pointPos, or 2^53
    std::uint64_t scale[2]; // c below the limit and from it: 10^(9 - p) x 2^(b + 12)
    int pointPos;
};

constexpr TimeScale timeScale(int binary) {
    const int pointPos = floorLog10Pow2(binary) + 1;
    const int n = 52 - binary;
    // m x 2^-n >= 10^pointPos, with every power moved to where it is whole.
    auto reaches = [&](std::uint64_t m) {
        if (pointPos >= 0)
            return !lessThan({0, m}, multiply64(POW10[pointPos], std::uint64_t{1} << n));
        const Uint128 two =
            n >= 64 ? Uint128{std::uint64_t{1} << (n - 64), 0} : Uint128{0, std::uint64_t{1} << n};
        return !lessThan(multiply64(m, POW10[-pointPos]), two);
    };
    std::uint64_t low = HIDDEN_BIT, high = 2 * HIDDEN_BIT; // reaches(high) taken as true
    while (low < high) {
        const std::uint64_t middle = low + (high - low) / 2;
        if (reaches(middle))
            high = middle;
        else
            low = middle + 1;
    }
    const int shift = binary + 12;
    // Both scales fit in 64 bits; the second is wanted only below 10^9.
    assert((POW10[9 - pointPos] << shift) >> shift == POW10[9 - pointPos]);
    assert(pointPos < 9 || low == 2 * HIDDEN_BIT);
    return {low,
            {POW10[9 - pointPos] << shift, pointPos < 9 ? POW10[8 - pointPos] << shift : 0},
            pointPos};
}

template <std::size_t... I> constexpr auto timeScales(std::index_sequence<I...>) {
    return std::array<TimeScale, sizeof...(I)>{timeScale(TIME_BINARY_MIN + static_cast<int>(I))...};
}

constexpr auto TIME_SCALES =
    timeScales(std::make_index_sequence<TIME_BINARY_MAX - TIME_BINARY_MIN + 1>());

// Nine digits with eight behind the point: k = 8.
constexpr std::uint64_t NINTH_DIGIT_BOUND = roundUpBound(8);

// The time's nine digits, 10^8 <= nine < 10^9, and its decimal exponent.
struct TimeDigits {
    std::uint64_t nine;
    int exponent;
};

// False where |x| lies out of the range above.
MOVRA_ALWAYS_INLINE bool fastTimeDigits(std::uint64_t bits, TimeDigits& d) {
    const unsigned index = static_cast<unsigned>(((bits >> 52) & 0x7FF) - 1023 - TIME_BINARY_MIN);
    if (index >= TIME_SCALES.size()) return false;
    const TimeScale& t = TIME_SCALES[index];
    const std::uint64_t m = (bits & (HIDDEN_BIT - 1)) | HIDDEN_BIT;
    const unsigned from = m >= t.limit ? 1 : 0;
    const Uint128 y = multiply64(m, t.scale[from]);
    d.nine = y.high + (y.low >= NINTH_DIGIT_BOUND ? 1 : 0);
    d.exponent = t.pointPos - 1 + static_cast<int>(from);
    if (d.nine == POW10[9]) [[unlikely]] {
        d.nine = POW10[8];
        ++d.exponent;
    }
    return true;
}

// "d.dddddddde+ddd", after a "-" for a negative time.
MOVRA_ALWAYS_INLINE char* putTimeDigits(char* o, std::uint64_t bits, const TimeDigits& d) {
    if ((bits >> 63) != 0) *o++ = '-';
    // nine / 10^8 = nine * ceil(2^57 / 10^8) >> 57 for nine < 2^30.
    const std::uint64_t first = (d.nine * 1441151881) >> 57;
    o[0] = static_cast<char>('0' + first);
    o[1] = '.';
    storeLittleEndian8(o + 2, eightDigits(d.nine - first * POW10[8]));
    return putExponent(o + 10, d.exponent);
}

// "%15.8e": always 15 characters, 16 with a "-", so no padding.
MOVRA_ALWAYS_INLINE char* putSampleTime(char* o, double x) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    TimeDigits d;
    if (fastTimeDigits(bits, d)) return putTimeDigits(o, bits, d);
    return putSampleTimeExact(o, x);
}

// ------------------------------------------------------------- the amplitude

// 2^-18 <= |x| < 2^29: below, |x| x 10^5 < 0.39 rounds to zero. The same
// fixed point as above, with c = 10^5 x 2^(b + 18) in 64 bits and the product
// shifted right by 6 bits, which cuts bits off the fraction only below 2^-12.
constexpr int AMPLITUDE_SHIFT = 6;
constexpr int AMPLITUDE_BIASED_MIN = 1023 - 12 - AMPLITUDE_SHIFT;
constexpr int AMPLITUDE_BIASED_MAX = 1023 + 28;

struct FixedPoint {
    std::uint64_t whole;
    std::uint64_t fraction; // the first 64 bits
};

MOVRA_ALWAYS_INLINE FixedPoint amplitudeFixedPoint(std::uint64_t bits) {
    const unsigned biased = static_cast<unsigned>((bits >> 52) & 0x7FF);
    assert(biased >= AMPLITUDE_BIASED_MIN && biased <= AMPLITUDE_BIASED_MAX);
    const std::uint64_t m = (bits & (HIDDEN_BIT - 1)) | HIDDEN_BIT;
    const Uint128 p = multiply64(m, POW10[5] << (biased - AMPLITUDE_BIASED_MIN));
    return {p.high >> AMPLITUDE_SHIFT,
            (p.high << (64 - AMPLITUDE_SHIFT)) | (p.low >> AMPLITUDE_SHIFT)};
}

// Below 10^8 units (|x| < 1000) the amplitude has at most eight digits in
// all, so that k >= 9 and the bound for every k lies in [roundUpBound(9),
// 2^63): a fraction outside that window decides by its top bit alone, cut or
// not.
constexpr std::uint64_t SMALL_UNITS = POW10[8];
constexpr std::uint64_t WINDOW_START = roundUpBound(9) - 1;
constexpr std::uint64_t HALF = std::uint64_t{1} << 63;

// |x| x 10^5 rounded, below 10^8; false where |x| lies out of the range
// above, rounds to 10^8 or more, or has its fraction in the window.
MOVRA_ALWAYS_INLINE bool fastAmplitudeUnits(std::uint64_t bits, std::uint64_t& units) {
    const unsigned biased = static_cast<unsigned>((bits >> 52) & 0x7FF);
    if (biased - AMPLITUDE_BIASED_MIN > AMPLITUDE_BIASED_MAX - AMPLITUDE_BIASED_MIN) return false;
    const FixedPoint y = amplitudeFixedPoint(bits);
    units = y.whole + (y.fraction >> 63);
    return units < SMALL_UNITS && y.fraction - WINDOW_START >= HALF - WINDOW_START;
}

// "%10.5f" of units < 10^8 (|x| < 1000 as printed): always ten characters.
MOVRA_ALWAYS_INLINE char* putSmallAmplitude(char* o, bool negative, std::uint64_t units) {
    const std::uint64_t digits = eightDigits(units);
    if (units < POW10[6]) [[likely]] {
        // "   d.ddddd" or "  -d.ddddd": of the digits "00dddddd" the first
        // shown moves down a byte beside the sign, and the point takes its
        // place.
        const std::uint64_t text = (negative ? '-' : ' ') | ((digits >> 8) & 0xFF00u) |
                                   (std::uint64_t{'.'} << 16) | (digits & 0xFFFFFFFFFF000000u);
        std::memcpy(o, "  ", 2);
        storeLittleEndian8(o + 2, text);
        return o + 10;
    }
    // The point set in after the third digit, the whole part's leading zeros
    // blanked ('0' - ' ' is 0x10) and the sign before its first digit.
    const int wholeLength = units >= POW10[7] ? 3 : 2;
    const std::uint64_t blanks = wholeLength == 3 ? 0 : 0x10;
    const std::uint64_t head = ' ' | (((digits & 0xFFFFFFu) - blanks) << 8) |
                               (std::uint64_t{'.'} << 32) | ((digits >> 24) << 40);
    storeLittleEndian8(o, head);
    o[8] = static_cast<char>(digits >> 48);
    o[9] = static_cast<char>(digits >> 56);
    if (negative) o[3 - wholeLength] = '-';
    return o + 10;
}

// The bounds by the number of digits before the point of |x| x 10^5, 0 to
// 17: 17 significant digits leave k = 17 - digits of them behind it.
constexpr auto unitBounds() {
    std::array<std::uint64_t, 18> bounds{};
    for (int digits = 0; digits <= 17; ++digits)
        bounds[static_cast<std::size_t>(digits)] = roundUpBound(17 - digits);
    return bounds;
}

constexpr auto UNIT_BOUNDS = unitBounds();

// Decimal digits of v, 0 for 0.
MOVRA_ALWAYS_INLINE int decimalLength(std::uint64_t v) {
    const int estimate = ((64 - std::countl_zero(v)) * 1233) >> 12; // bits x log10(2)
    return estimate + (v >= POW10[estimate] ? 1 : 0);
}

// The amplitudes the fast range leaves: zero, those in the window or above
// 1000 by the bound of their digits' own k, and the rest by the exact path.
MOVRA_NOINLINE char* putOtherAmplitude(char* o, double x) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    const bool negative = (bits >> 63) != 0;
    if (biased < AMPLITUDE_BIASED_MIN) {
        // Zero of either sign prints without its sign.
        std::memcpy(o, negative && (bits << 1) != 0 ? "  -0.00000" : "   0.00000", 10);
        return o + 10;
    }
    if (biased > AMPLITUDE_BIASED_MAX) return putSampleAmplitudeExact(o, x);
    const FixedPoint y = amplitudeFixedPoint(bits);
    const int digits = decimalLength(y.whole);
    const std::uint64_t bound = UNIT_BOUNDS[static_cast<std::size_t>(digits)];
    // Bits are cut only for b = -18 (10^5 x 2^(b + 18) brings five zero bits
    // and 2^(b + 18) the rest), where no significand puts the fraction on the
    // bound's predecessor; the exact path stands there all the same.
    if (y.fraction == bound - 1) return putSampleAmplitudeExact(o, x);
    const std::uint64_t units = y.whole + (y.fraction >= bound ? 1 : 0);
    return putAmplitudeUnits(o, negative, units, digits > 6 ? digits - 5 : 1);
}

// "%10.5f".
MOVRA_ALWAYS_INLINE char* putSampleAmplitude(char* o, double x) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    std::uint64_t units;
    if (fastAmplitudeUnits(bits, units)) return putSmallAmplitude(o, (bits >> 63) != 0, units);
    return putOtherAmplitude(o, x);
}

// Field by field, each in its fast range or out of it.
MOVRA_NOINLINE int formatSampleLineByField(double time, double amplitude, char* out) {
    char* o = putSampleTime(out, time);
    *o++ = ' ';
    o = putSampleAmplitude(o, amplitude);
    *o++ = ' ';
    return static_cast<int>(o - out);
}

} // namespace

// Both fields in their fast ranges before anything is written, so that this
// path calls nothing.
int formatSampleLine(double time, double amplitude, char* out) {
    const std::uint64_t timeBits = std::bit_cast<std::uint64_t>(time);
    const std::uint64_t amplitudeBits = std::bit_cast<std::uint64_t>(amplitude);
    TimeDigits d;
    std::uint64_t units;
    if (!fastTimeDigits(timeBits, d) || !fastAmplitudeUnits(amplitudeBits, units)) [[unlikely]]
        return formatSampleLineByField(time, amplitude, out);
    char* o = putTimeDigits(out, timeBits, d);
    *o++ = ' ';
    o = putSmallAmplitude(o, (amplitudeBits >> 63) != 0, units);
    *o++ = ' ';
    return static_cast<int>(o - out);
}
