// The integer core of printing, shared by the exact digits, the three forms,
// the sample line and their tests: the parts of a double, its 17 significant
// digits, and digit text helpers.
#pragma once

#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "compiler/compiler.h"
#include "numtext/bigint.h"
#include "numtext/double_bits.h"
#include "numtext/powers.h"
#include "numtext/uint128.h"

// ------------------------------------------------------ 17 significant digits

// A finite nonzero |x| as its 17 significant digits: |x| ~ digits17 x
// 10^(pointPos - 17), with 10^16 <= digits17 < 10^17. Trailing zeros are kept.
struct Decimal17 {
    std::uint64_t digits17;
    int pointPos;
};

// floor(L * log10(2)) for |L| <= 1650; the constant is exact enough there.
constexpr int floorLog10Pow2(int l) {
    assert(l >= -1650 && l <= 1650);
    return (l * 315653) >> 20;
}

// Given `candidate` = floor(m * 2^e * 10^q) or one less, returns the exact
// floor, by big-integer comparison. The slow path of scaledFloor.
MOVRA_COLD inline std::uint64_t settleFloor(std::uint64_t m, int e, int q,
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

// floor(m * 2^e * 10^q) for m with its top bit set, when the result lies in
// [10^17, 2 * 10^18). Exact for every such input.
MOVRA_ALWAYS_INLINE std::uint64_t scaledFloor(std::uint64_t m, int e, int q) {
    // 5^q ~ N * 2^(log2 - 127) with the 128-bit N; the product m * N has
    // 191 or 192 bits and the result 57 to 61, so the shift lies in the
    // third word.
    const Pow5Entry& f = pow5Entry(q);
    const Uint128 low = multiply64(m, f.lo);
    const Uint128 high = multiply64(m, f.hi);
    const Uint128 mid = add64(Uint128{0, low.high}, high.low);
    const std::uint64_t p1 = mid.low;
    const std::uint64_t p2 = high.high + mid.high;
    const int shift = 127 - f.log2 - e - q - 128;
    assert(shift > 0 && shift < 64);
    const std::uint64_t result = p2 >> shift;
    // 5^q is exact in the table for 0 <= q <= 55. Otherwise N is truncated:
    // the true product exceeds m * N by less than m < 2^64, which can raise
    // the floor only when the cut-off fraction is within 2^64 of a unit.
    if (q < 0 || q > 55) {
        const std::uint64_t mask = (std::uint64_t{1} << shift) - 1;
        if ((p2 & mask) == mask && p1 == ~std::uint64_t{0}) return settleFloor(m, e, q, result);
    }
    return result;
}

// A finite nonzero |x| cut after 18 significant digits: the floor of
// |x| x 10^(18 - pointPos), with 10^17 <= digits18 < 10^18.
struct Decimal18 {
    std::uint64_t digits18;
    int pointPos;
};

// x = m * 2^e with the top bit of m set: the exact expansion cut after 18
// significant digits.
MOVRA_ALWAYS_INLINE Decimal18 decimal18Normalised(std::uint64_t m, int e) {
    // 10^(p-1) <= 2^(e+63) <= |x| < 2 * 10^p, so 10^(18-p) |x| has 18 or 19
    // digits below 2 * 10^18.
    int pointPos = floorLog10Pow2(e + 63) + 1;
    std::uint64_t d18 = scaledFloor(m, e, 18 - pointPos);
    // Either candidate is equally likely: no branch. A floor of a floor is
    // the floor, so the 19-digit case just drops its last digit.
    const bool nineteen = d18 >= POW10[18];
    d18 = nineteen ? d18 / 10 : d18;
    pointPos += nineteen ? 1 : 0;
    return {d18, pointPos};
}

// The same for any m != 0.
MOVRA_ALWAYS_INLINE Decimal18 decimal18(std::uint64_t m, int e) {
    const int lead = std::countl_zero(m);
    return decimal18Normalised(m << lead, e - lead);
}

// The same for a finite nonzero double given by its parts.
MOVRA_ALWAYS_INLINE Decimal18 decimal18(const DoubleParts& v) {
    // A normal double has its hidden bit, eleven places below the top; a
    // subnormal shares the exponent of the smallest normals, without it.
    if (v.biasedExponent != 0)
        return decimal18Normalised((v.fraction | std::uint64_t{1} << 52) << 11,
                                   v.biasedExponent - 1075 - 11);
    return decimal18(v.fraction, 1 - 1075);
}

// The 18 digits rounded half up to 17.
MOVRA_ALWAYS_INLINE Decimal17 decimal17(const DoubleParts& v) {
    const Decimal18 r = decimal18(v);
    std::uint64_t d17 = (r.digits18 + 5) / 10;
    int pointPos = r.pointPos;
    if (d17 == POW10[17]) {
        d17 = POW10[16];
        ++pointPos;
    }
    return {d17, pointPos};
}

// ------------------------------------------------------------ the sample line

// The two fields of the sample line, "%15.8e" and "%10.5f", by the 18-digit
// floor of the exact expansion: the slow path that formatSampleLine takes
// where its fixed point cannot decide, and that the tests hold it against.
// Each writes its field at `o` and returns the end.
char* putSampleTimeExact(char* o, double x);
char* putSampleAmplitudeExact(char* o, double x);

// ------------------------------------------------------- digit text helpers

inline constexpr char DIGIT_PAIRS[201] = "00010203040506070809"
                                         "10111213141516171819"
                                         "20212223242526272829"
                                         "30313233343536373839"
                                         "40414243444546474849"
                                         "50515253545556575859"
                                         "60616263646566676869"
                                         "70717273747576777879"
                                         "80818283848586878889"
                                         "90919293949596979899";

MOVRA_ALWAYS_INLINE char* put2(char* o, unsigned v) {
    std::memcpy(o, DIGIT_PAIRS + 2 * v, 2);
    return o + 2;
}

// Exactly eight digits, leading zeros included.
MOVRA_ALWAYS_INLINE char* put8(char* o, std::uint32_t v) {
    std::uint32_t hi = v / 10000, lo = v % 10000;
    o = put2(o, hi / 100);
    o = put2(o, hi % 100);
    o = put2(o, lo / 100);
    return put2(o, lo % 100);
}

// "+ddd" or "-ddd" for every decimal exponent a printed double can have, so
// that an exponent costs one load and no multiplies.
inline constexpr int EXPONENT_MIN = -324;
inline constexpr int EXPONENT_MAX = 308;

constexpr auto exponentTexts() {
    std::array<std::array<char, 4>, EXPONENT_MAX - EXPONENT_MIN + 1> texts{};
    for (int e = EXPONENT_MIN; e <= EXPONENT_MAX; ++e) {
        const int a = e < 0 ? -e : e;
        texts[static_cast<std::size_t>(e - EXPONENT_MIN)] = {
            e < 0 ? '-' : '+', static_cast<char>('0' + a / 100),
            static_cast<char>('0' + a / 10 % 10), static_cast<char>('0' + a % 10)};
    }
    return texts;
}

inline constexpr auto EXPONENT_TEXTS = exponentTexts();

// "e", the sign and three digits.
MOVRA_ALWAYS_INLINE char* putExponent(char* o, int exponent) {
    assert(exponent >= EXPONENT_MIN && exponent <= EXPONENT_MAX);
    *o++ = 'e';
    std::memcpy(o, EXPONENT_TEXTS[static_cast<std::size_t>(exponent - EXPONENT_MIN)].data(), 4);
    return o + 4;
}
