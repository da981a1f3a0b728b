// Decimal to double: a fast path for significands of up to 19 digits and an
// exact path on small big integers that decides every case the fast path
// cannot, and every text of more than 19 digits.
#include "numtext/convert.h"

#include "numtext/numtext.h"

#include <bit>
#include <cmath>

namespace {

using u128 = DecimalU128;

constexpr std::uint64_t HIDDEN_BIT = 1ull << 52;
constexpr std::uint64_t INF_BITS = 0x7FF0000000000000ull;
constexpr int SIGNIFICANT_DIGITS = 24;

constexpr std::uint64_t POW5_SMALL[28] = {1ull,
                                          5ull,
                                          25ull,
                                          125ull,
                                          625ull,
                                          3125ull,
                                          15625ull,
                                          78125ull,
                                          390625ull,
                                          1953125ull,
                                          9765625ull,
                                          48828125ull,
                                          244140625ull,
                                          1220703125ull,
                                          6103515625ull,
                                          30517578125ull,
                                          152587890625ull,
                                          762939453125ull,
                                          3814697265625ull,
                                          19073486328125ull,
                                          95367431640625ull,
                                          476837158203125ull,
                                          2384185791015625ull,
                                          11920928955078125ull,
                                          59604644775390625ull,
                                          298023223876953125ull,
                                          1490116119384765625ull,
                                          7450580596923828125ull};

double withSign(double magnitude, bool negative) { return negative ? -magnitude : magnitude; }

int bitLength(u128 v) {
    auto high = static_cast<std::uint64_t>(v >> 64);
    if (high != 0) return 128 - std::countl_zero(high);
    return 64 - std::countl_zero(static_cast<std::uint64_t>(v));
}

// ------------------------------------------------------------ big integers

// 2,560 bits: the widest comparison (a 25-digit significand against a
// midpoint times 5^350, or a value near 2^1024) needs about 1,100.
constexpr int LIMBS = 40;

struct Big {
    int size; // limbs in use; limb[size - 1] != 0 unless size == 0
    std::uint64_t limb[LIMBS];
};

void bigSet(Big& b, u128 v) {
    b.size = 0;
    while (v != 0) {
        b.limb[b.size++] = static_cast<std::uint64_t>(v);
        v >>= 64;
    }
}

void bigMulSmall(Big& b, std::uint64_t m) {
    std::uint64_t carry = 0;
    for (int i = 0; i < b.size; ++i) {
        u128 p = static_cast<u128>(b.limb[i]) * m + carry;
        b.limb[i] = static_cast<std::uint64_t>(p);
        carry = static_cast<std::uint64_t>(p >> 64);
    }
    if (carry != 0) b.limb[b.size++] = carry;
}

void bigMulPow5(Big& b, int k) {
    for (; k >= 27; k -= 27)
        bigMulSmall(b, POW5_SMALL[27]);
    if (k > 0) bigMulSmall(b, POW5_SMALL[k]);
}

void bigShiftLeft(Big& b, int bits) {
    if (b.size == 0 || bits == 0) return;
    int words = bits / 64;
    int rest = bits % 64;
    int newSize = b.size + words + 1;
    for (int i = newSize - 1; i >= 0; --i) {
        int j = i - words;
        std::uint64_t high = (j >= 0 && j < b.size) ? b.limb[j] << rest : 0;
        std::uint64_t low =
            (rest != 0 && j - 1 >= 0 && j - 1 < b.size) ? b.limb[j - 1] >> (64 - rest) : 0;
        b.limb[i] = high | low;
    }
    b.size = newSize;
    while (b.size > 0 && b.limb[b.size - 1] == 0)
        --b.size;
}

int bigCompare(const Big& a, const Big& b) {
    if (a.size != b.size) return a.size < b.size ? -1 : 1;
    for (int i = a.size - 1; i >= 0; --i) {
        if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i] ? -1 : 1;
    }
    return 0;
}

// ------------------------------------------------------------- exact path

struct Unpacked {
    std::uint64_t mantissa;
    int exponent; // value = mantissa x 2^exponent
};

// The infinity bits unpack as 2^1024, which is what the midpoint above the
// largest double needs.
Unpacked unpack(std::uint64_t bits) {
    int field = static_cast<int>(bits >> 52);
    std::uint64_t fraction = bits & (HIDDEN_BIT - 1);
    if (field == 0) return {fraction, -1074};
    return {fraction | HIDDEN_BIT, field - 1075};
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

int decimalDigitCount(u128 d) {
    int n = 0;
    for (; d != 0; d /= 10)
        ++n;
    return n;
}

// The double nearest to d x 10^q, ties toward zero, for d < 10^25: starts
// from an estimate within an ulp or two and steps until the value lies above
// the midpoint below and at most the midpoint above.
double exactToDouble(u128 d, std::int64_t q, bool negative) {
    if (d == 0) return withSign(0.0, negative);
    std::int64_t magnitude = decimalDigitCount(d) + q; // d x 10^q < 10^magnitude
    if (magnitude > 310) return withSign(HUGE_VAL, negative);
    if (magnitude < -325) return withSign(0.0, negative);
    int exp10 = static_cast<int>(q);

    int bits = bitLength(d);
    std::uint64_t top;
    int shift;
    if (bits > 64) {
        top = static_cast<std::uint64_t>(d >> (bits - 64));
        shift = bits - 64;
    } else {
        top = static_cast<std::uint64_t>(d) << (64 - bits);
        shift = bits - 64;
    }
    const Pow5Entry& p = pow5Entry(exp10);
    auto product = static_cast<std::uint64_t>((static_cast<u128>(top) * p.hi) >> 64);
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

} // namespace

double decimalToDoubleExact(std::uint64_t w, std::int64_t q, bool negative) {
    return exactToDouble(w, q, negative);
}

double numberTextToDouble(const char* text, std::size_t length) {
    std::size_t i = 0;
    bool negative = false;
    if (i < length && text[i] == '-') {
        negative = true;
        ++i;
    }
    // Only the first 24 significant digits are kept; the 25th rounds them.
    u128 d = 0;
    int kept = 0;
    int roundDigit = -1;
    std::int64_t q = 0;
    for (; i < length && isDigit(static_cast<unsigned char>(text[i])); ++i) {
        int digit = text[i] - '0';
        if (kept == 0 && digit == 0) continue;
        if (kept < SIGNIFICANT_DIGITS) {
            d = d * 10 + static_cast<unsigned>(digit);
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
                d = d * 10 + static_cast<unsigned>(digit);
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
    if (roundDigit >= 5) ++d;
    return exactToDouble(d, q, negative);
}
