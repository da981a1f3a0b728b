// Printing doubles in the three text forms.
//
// Every printed number is rounded twice, both times half up: first the exact
// expansion, cut after its 18th significant digit, to 17 digits, then those
// 17 digits to the places the form shows. The general functions follow these
// steps character by character; formatSampleLine does the same with integer
// arithmetic for the output file, where speed matters.
#include "numtext/bigint.h"
#include "numtext/numtext.h"
#include "numtext/pow5.h"
#include "numtext/print_internal.h"

#include <array>
#include <bit>
#include <cstring>
#include <utility>

namespace {

__extension__ typedef unsigned __int128 uint128;

constexpr std::uint64_t POW10[20] = {1u,
                                     10u,
                                     100u,
                                     1000u,
                                     10000u,
                                     100000u,
                                     1000000u,
                                     10000000u,
                                     100000000u,
                                     1000000000u,
                                     10000000000u,
                                     100000000000u,
                                     1000000000000u,
                                     10000000000000u,
                                     100000000000000u,
                                     1000000000000000u,
                                     10000000000000000u,
                                     100000000000000000u,
                                     1000000000000000000u,
                                     10000000000000000000u};

constexpr char DIGIT_PAIRS[201] = "00010203040506070809"
                                  "10111213141516171819"
                                  "20212223242526272829"
                                  "30313233343536373839"
                                  "40414243444546474849"
                                  "50515253545556575859"
                                  "60616263646566676869"
                                  "70717273747576777879"
                                  "80818283848586878889"
                                  "90919293949596979899";

constexpr std::uint64_t INDEFINITE_NAN_BITS = 0xFFF8000000000000u;
constexpr int EXPONENT_ALL_ONES = 0x7FF;

// ------------------------------------------------------------ the raw double

struct DoubleParts {
    bool negative;
    int biasedExponent;
    std::uint64_t fraction;
};

DoubleParts splitDouble(double x) {
    std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    return {(bits >> 63) != 0, static_cast<int>((bits >> 52) & 0x7FF),
            bits & ((std::uint64_t{1} << 52) - 1)};
}

bool isZero(const DoubleParts& v) { return v.biasedExponent == 0 && v.fraction == 0; }

// ------------------------------------------------------- digit text helpers

[[gnu::always_inline]] inline char* put2(char* o, unsigned v) {
    std::memcpy(o, DIGIT_PAIRS + 2 * v, 2);
    return o + 2;
}

// Exactly eight digits, leading zeros included.
[[gnu::always_inline]] inline char* put8(char* o, std::uint32_t v) {
    std::uint32_t hi = v / 10000, lo = v % 10000;
    o = put2(o, hi / 100);
    o = put2(o, hi % 100);
    o = put2(o, lo / 100);
    return put2(o, lo % 100);
}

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

// "e", the sign and three digits.
char* putExponent(char* o, int exponent) {
    *o++ = 'e';
    *o++ = exponent < 0 ? '-' : '+';
    unsigned a = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
    *o++ = static_cast<char>('0' + a / 100);
    return put2(o, a % 100);
}

char* putChars(char* o, const char* from, int count) {
    if (count > 0) {
        std::memcpy(o, from, static_cast<std::size_t>(count));
        o += count;
    }
    return o;
}

char* putRepeated(char* o, char c, int count) {
    if (count > 0) {
        std::memset(o, c, static_cast<std::size_t>(count));
        o += count;
    }
    return o;
}

// floor(L * log10(2)) for |L| <= 1650.
int floorLog10Pow2(int l) { return (l * 315653) >> 20; }

} // namespace

// ------------------------------------------------------------ exact digits

[[gnu::noinline, gnu::cold]] std::uint64_t settleFloor(std::uint64_t m, int e, int q,
                                                       std::uint64_t candidate) {
    // candidate + 1 <= m * 2^(e+q) * 5^q, with every power moved to the side
    // where it is a whole number.
    bigint::Big left, right;
    bigSet(left, candidate + 1);
    bigSet(right, m);
    if (q < 0)
        bigMulPow5(left, -q);
    else
        bigMulPow5(right, q);
    if (e + q < 0)
        bigShiftLeft(left, -(e + q));
    else
        bigShiftLeft(right, e + q);
    return bigCompare(left, right) <= 0 ? candidate + 1 : candidate;
}

namespace {

[[gnu::always_inline]] inline std::uint64_t floorOfScaled(std::uint64_t m, int e, int q) {
    // 5^q ~ N * 2^(log2 - 127) with the 128-bit N; the product m * N has
    // 191 or 192 bits and the result 57 to 61, so the shift lies in the
    // third word.
    const Pow5Entry& f = pow5Entry(q);
    uint128 low = static_cast<uint128>(m) * f.lo;
    uint128 high = static_cast<uint128>(m) * f.hi;
    uint128 mid = (low >> 64) + static_cast<std::uint64_t>(high);
    std::uint64_t p1 = static_cast<std::uint64_t>(mid);
    std::uint64_t p2 =
        static_cast<std::uint64_t>(high >> 64) + static_cast<std::uint64_t>(mid >> 64);
    int shift = 127 - f.log2 - e - q - 128;
    std::uint64_t result = p2 >> shift;
    // 5^q is exact in the table for 0 <= q <= 55. Otherwise N is truncated:
    // the true product exceeds m * N by less than m < 2^64, which can raise
    // the floor only when the cut-off fraction is within 2^64 of a unit.
    if (q < 0 || q > 55) {
        std::uint64_t mask = (std::uint64_t{1} << shift) - 1;
        if ((p2 & mask) == mask && p1 == ~std::uint64_t{0}) return settleFloor(m, e, q, result);
    }
    return result;
}

[[gnu::always_inline]] inline Decimal17 decimalOf(std::uint64_t m, int e) {
    int lead = std::countl_zero(m);
    m <<= lead;
    e -= lead;
    // 10^(p-1) <= 2^(e+63) <= |x| < 2 * 10^p, so 10^(18-p) |x| has 18 or 19
    // digits below 2 * 10^18.
    int pointPos = floorLog10Pow2(e + 63) + 1;
    std::uint64_t d18 = floorOfScaled(m, e, 18 - pointPos);
    // Either candidate is equally likely: no branch. A floor of a floor is
    // the floor, so the 19-digit case just drops its last digit.
    bool nineteen = d18 >= POW10[18];
    d18 = nineteen ? d18 / 10 : d18;
    pointPos += nineteen ? 1 : 0;
    std::uint64_t d17 = (d18 + 5) / 10; // half up on the 18th digit
    if (d17 == POW10[17]) {
        d17 = POW10[16];
        ++pointPos;
    }
    return {d17, pointPos};
}

[[gnu::always_inline]] inline Decimal17 decimalOf(const DoubleParts& v) {
    // Subnormals share the exponent of the smallest normals, without the
    // hidden bit.
    std::uint64_t hidden = v.biasedExponent != 0 ? std::uint64_t{1} << 52 : 0;
    int e = (v.biasedExponent != 0 ? v.biasedExponent : 1) - 1075;
    return decimalOf(v.fraction | hidden, e);
}

} // namespace

std::uint64_t scaledFloor(std::uint64_t m, int e, int q) { return floorOfScaled(m, e, q); }

Decimal17 decimal17(std::uint64_t m, int e) { return decimalOf(m, e); }

DecimalDigits toDecimalDigits(double x) {
    DecimalDigits d{};
    DoubleParts v = splitDouble(x);
    d.negative = v.negative;
    if (v.biasedExponent == EXPONENT_ALL_ONES) {
        const char* text = "1#QNAN";
        if (v.fraction == 0)
            text = "1#INF";
        else if (std::bit_cast<std::uint64_t>(x) == INDEFINITE_NAN_BITS)
            text = "1#IND";
        d.length = static_cast<int>(std::strlen(text));
        std::memcpy(d.digits, text, static_cast<std::size_t>(d.length) + 1);
        d.pointPos = 1;
        return d;
    }
    if (isZero(v)) {
        d.negative = false;
        d.length = 1;
        d.digits[0] = '0';
        return d;
    }
    Decimal17 r = decimalOf(v);
    std::uint64_t top = r.digits17 / POW10[8];
    d.digits[0] = static_cast<char>('0' + top / POW10[8]);
    put8(d.digits + 1, static_cast<std::uint32_t>(top % POW10[8]));
    put8(d.digits + 9, static_cast<std::uint32_t>(r.digits17 % POW10[8]));
    int length = 17;
    while (d.digits[length - 1] == '0')
        --length;
    d.digits[length] = '\0';
    d.length = length;
    d.pointPos = r.pointPos;
    return d;
}

// ------------------------------------------------------ rounding by character

int roundDigits(DecimalDigits& d, int n, char* out) {
    if (n < 0) return 0;
    for (int i = 0; i < n; ++i)
        out[i] = i < d.length ? d.digits[i] : '0';
    // Character codes decide: capital letters count as 5 or above, "#" below.
    if (n >= d.length || d.digits[n] < '5') return n;
    int i = n - 1;
    while (i >= 0 && out[i] == '9')
        out[i--] = '0';
    if (i >= 0) {
        ++out[i];
        return n;
    }
    out[0] = '1';
    std::memset(out + 1, '0', static_cast<std::size_t>(n));
    ++d.pointPos;
    return n + 1;
}

// ------------------------------------------------------------ the three forms

int formatE(double x, int precision, char* out) {
    DecimalDigits d = toDecimalDigits(x);
    char s[FORM_TEXT_MAX];
    s[0] = '0';
    roundDigits(d, precision + 1, s);
    char* o = out;
    if (d.negative) *o++ = '-';
    *o++ = s[0];
    if (precision > 0) {
        *o++ = '.';
        o = putChars(o, s + 1, precision);
    }
    bool zero = d.length == 1 && d.digits[0] == '0';
    o = putExponent(o, zero ? 0 : d.pointPos - 1);
    return static_cast<int>(o - out);
}

int formatF(double x, int precision, char* out) {
    DecimalDigits d = toDecimalDigits(x);
    char s[FORM_TEXT_MAX];
    int length = roundDigits(d, precision + d.pointPos, s);
    int p = d.pointPos;
    char* o = out;
    if (d.negative) *o++ = '-';
    if (p > 0) {
        o = putChars(o, s, p);
        if (precision > 0) {
            *o++ = '.';
            o = putChars(o, s + p, precision);
        }
    } else {
        *o++ = '0';
        if (precision > 0) {
            *o++ = '.';
            o = putRepeated(o, '0', precision < -p ? precision : -p);
            o = putChars(o, s, length);
        }
    }
    return static_cast<int>(o - out);
}

namespace {

// Drops the zeros before the exponent (or the end) and then a bare point.
int trimFraction(char* text, int length) {
    if (std::memchr(text, '.', static_cast<std::size_t>(length)) == nullptr) return length;
    char* e = static_cast<char*>(std::memchr(text, 'e', static_cast<std::size_t>(length)));
    int end = e != nullptr ? static_cast<int>(e - text) : length;
    int keep = end;
    while (text[keep - 1] == '0')
        --keep;
    if (text[keep - 1] == '.') --keep;
    std::memmove(text + keep, text + end, static_cast<std::size_t>(length - end));
    return length - (end - keep);
}

} // namespace

int formatG(double x, int precision, char* out) {
    if (precision == 0) precision = 1;
    DecimalDigits d = toDecimalDigits(x);
    int before = d.pointPos - 1;
    char s[FORM_TEXT_MAX];
    int length = roundDigits(d, precision, s);
    int exponent = d.pointPos - 1;
    char* o = out;
    if (d.negative) *o++ = '-';
    if (exponent < -4 || exponent >= precision) {
        *o++ = s[0];
        *o++ = '.';
        o = putChars(o, s + 1, precision - 1);
        o = putExponent(o, exponent);
    } else {
        if (exponent > before) --length;
        int p = d.pointPos;
        if (p > 0) {
            o = putChars(o, s, p);
            *o++ = '.';
            o = putChars(o, s + p, length - p);
        } else {
            *o++ = '0';
            *o++ = '.';
            o = putRepeated(o, '0', -p);
            o = putChars(o, s, length);
        }
    }
    return trimFraction(out, static_cast<int>(o - out));
}

int writeField(char* out, const char* text, int length, int width) {
    char* o = putRepeated(out, ' ', width - length);
    o = putChars(o, text, length);
    return static_cast<int>(o - out);
}

// ------------------------------------------------------- the sample line

namespace {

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
    int shift = 57 + bits;
    uint128 power = static_cast<uint128>(1) << shift;
    return {static_cast<std::uint64_t>((power + d - 1) / d), shift};
}

template <std::size_t... K> constexpr auto reciprocalTable(std::index_sequence<K...>) {
    return std::array<Reciprocal, sizeof...(K)>{reciprocalOf(POW10[K])...};
}

constexpr auto POW10_RECIPROCALS = reciprocalTable(std::make_index_sequence<18>());

// digits17 rounded half up at its k-th digit from the right, 0 <= k <= 17.
std::uint64_t dropDigits(std::uint64_t digits17, int k) {
    const Reciprocal& r = POW10_RECIPROCALS[static_cast<std::size_t>(k)];
    std::uint64_t kept =
        static_cast<std::uint64_t>((static_cast<uint128>(digits17) * r.multiplier) >> r.shift);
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
    Decimal17 r = decimalOf(v);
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
    Decimal17 r = decimalOf(v);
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
