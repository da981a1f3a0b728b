// Decimal to double: a fast path for significands of up to 19 digits and an
// exact path on small big integers that decides every case the fast path
// cannot, and every text of more than 19 digits.
#include "numtext/convert.h"
#include "numtext/bigint.h"
#include "numtext/double_bits.h"

#include "numtext/numtext.h"

#include <bit>
#include <cmath>

namespace {

using bigint::Big;

constexpr std::uint64_t INF_BITS = 0x7FF0000000000000ull;
constexpr int SIGNIFICANT_DIGITS = 24;

double withSign(double magnitude, bool negative) { return negative ? -magnitude : magnitude; }

int bitLength(Uint128 v) {
    if (v.high != 0) return 128 - std::countl_zero(v.high);
    return 64 - std::countl_zero(v.low);
}

// ------------------------------------------------------------- exact path

struct Unpacked {
    std::uint64_t mantissa;
    int exponent; // value = mantissa x 2^exponent
};

// The value of the positive double with these bits as a whole number times a
// power of two. The infinity bits give 2^1024, which is what the midpoint
// above the largest double needs.
Unpacked unpack(std::uint64_t bits) {
    const DoubleParts v = splitDouble(std::bit_cast<double>(bits));
    if (v.biasedExponent == 0) return {v.fraction, -1074};
    return {v.fraction | HIDDEN_BIT, v.biasedExponent - 1075};
}

// Sign of scaled x 2^q - midpoint(c, c + 1), where scaled is the significand
// times 5^q for q >= 0 and the bare significand for q < 0.
int compareWithMidpointAbove(const Big& scaled, int q, std::uint64_t c) {
    Unpacked a = unpack(c);
    Unpacked b = unpack(c + 1);
    int e = a.exponent < b.exponent ? a.exponent : b.exponent;
    std::uint64_t twiceMid = (a.mantissa << (a.exponent - e)) + (b.mantissa << (b.exponent - e));
    int midExponent = e - 1;

    Big left = scaled;
    Big right;
    bigSet(right, twiceMid);
    if (q < 0) bigMulPow5(right, -q);
    if (q >= midExponent) {
        bigShiftLeft(left, q - midExponent);
    } else {
        bigShiftLeft(right, midExponent - q);
    }
    return bigCompare(left, right);
}

// d < 10^25, so the power never overflows.
int decimalDigitCount(Uint128 d) {
    int n = 0;
    for (Uint128 power{0, 1}; !lessThan(d, power); power = multiplyAdd(power, 10, 0))
        ++n;
    return n;
}

// The double nearest to d x 10^q, ties toward zero, for d < 10^25: starts
// from an estimate within an ulp or two and steps until the value lies above
// the midpoint below and at most the midpoint above.
} // namespace

double exactToDouble(Uint128 d, std::int64_t q, bool negative) {
    if (isZero(d)) return withSign(0.0, negative);
    std::int64_t magnitude = decimalDigitCount(d) + q; // d x 10^q < 10^magnitude
    if (magnitude > 310) return withSign(HUGE_VAL, negative);
    if (magnitude < -325) return withSign(0.0, negative);
    int exp10 = static_cast<int>(q);

    int bits = bitLength(d);
    std::uint64_t top;
    int shift;
    if (bits > 64) {
        top = shiftRight(d, bits - 64).low;
        shift = bits - 64;
    } else {
        top = d.low << (64 - bits);
        shift = bits - 64;
    }
    const Pow5Entry& p = pow5Entry(exp10);
    const std::uint64_t product = multiply64(top, p.hi).high;
    double estimate = std::ldexp(static_cast<double>(product), shift + p.log2 + 1 + exp10);
    std::uint64_t c = std::bit_cast<std::uint64_t>(estimate);

    Big scaled;
    bigSet(scaled, d);
    if (exp10 > 0) bigMulPow5(scaled, exp10);
    while (c < INF_BITS && compareWithMidpointAbove(scaled, exp10, c) > 0)
        ++c;
    while (c > 0 && compareWithMidpointAbove(scaled, exp10, c - 1) <= 0)
        --c;
    return withSign(std::bit_cast<double>(c), negative);
}

double numberTextToDouble(const char* text, std::size_t length) {
    std::size_t i = 0;
    bool negative = false;
    if (i < length && text[i] == '-') {
        negative = true;
        ++i;
    }
    // Only the first 24 significant digits are kept; the 25th rounds them.
    Uint128 d{0, 0};
    int kept = 0;
    int roundDigit = -1;
    std::int64_t q = 0;
    for (; i < length && isDigit(static_cast<unsigned char>(text[i])); ++i) {
        int digit = text[i] - '0';
        if (kept == 0 && digit == 0) continue;
        if (kept < SIGNIFICANT_DIGITS) {
            d = multiplyAdd(d, 10, static_cast<unsigned>(digit));
            ++kept;
        } else {
            if (roundDigit < 0) roundDigit = digit;
            ++q;
        }
    }
    if (i < length && text[i] == '.') {
        for (++i; i < length && isDigit(static_cast<unsigned char>(text[i])); ++i) {
            int digit = text[i] - '0';
            if (kept == 0 && digit == 0) {
                --q;
            } else if (kept < SIGNIFICANT_DIGITS) {
                d = multiplyAdd(d, 10, static_cast<unsigned>(digit));
                ++kept;
                --q;
            } else if (roundDigit < 0) {
                roundDigit = digit;
            }
        }
    }
    if (i < length && text[i] == 'e') {
        ++i;
        bool exponentNegative = false;
        if (i < length && text[i] == '-') {
            exponentNegative = true;
            ++i;
        }
        // Saturates: any exponent this large already means zero or infinity.
        std::int64_t e = 0;
        for (; i < length && isDigit(static_cast<unsigned char>(text[i])); ++i) {
            if (e < 1000000000) e = e * 10 + (text[i] - '0');
        }
        q += exponentNegative ? -e : e;
    }
    if (roundDigit >= 5) d = add64(d, 1);
    return exactToDouble(d, q, negative);
}
