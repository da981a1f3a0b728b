/*
 * Computes exact reference values on GMP integers. oracleRead turns a number text into 24 kept
 * digits times a power of ten, as a fraction num/den, and roundQuotient rounds that fraction to a
 * double. exactDecimal expands mantissa x 2^exponent into exact decimal digits. Mpz clears each
 * mpz_t on every return path.
 */
#include "read_oracle.h"

#include <cmath>
#include <cstring>
#include <gmp.h>

namespace {

// Copying is deleted so that no two wrappers clear the same number.
struct Mpz {
    mpz_t v;
    Mpz() { mpz_init(v); }
    ~Mpz() { mpz_clear(v); }
    Mpz(const Mpz&) = delete;
    Mpz& operator=(const Mpz&) = delete;
};

bool isDigitChar(char c) { return c >= '0' && c <= '9'; }

// Rounds num/den (> 0) to a double, ties toward zero.
OracleResult roundQuotient(const mpz_t num, const mpz_t den) {
    // k = floor(log2(num/den))
    long k = static_cast<long>(mpz_sizeinbase(num, 2)) - static_cast<long>(mpz_sizeinbase(den, 2));
    // floor(log2) is k or k - 1: num 4, den 3 gives k 1, and 4 < 3 x 2 lowers it to 0.
    Mpz lhs, rhs;
    mpz_set(lhs.v, num);
    mpz_set(rhs.v, den);
    if (k >= 0) {
        mpz_mul_2exp(rhs.v, rhs.v, static_cast<unsigned long>(k));
    } else {
        mpz_mul_2exp(lhs.v, lhs.v, static_cast<unsigned long>(-k));
    }
    if (mpz_cmp(lhs.v, rhs.v) < 0) --k;

    if (k > 1100) return {HUGE_VAL, false, 0};
    long u = k - 52 < -1074 ? -1074 : k - 52; // the weight of the last mantissa bit
    Mpz scaledNum, scaledDen, quotient, remainder;
    mpz_set(scaledNum.v, num);
    mpz_set(scaledDen.v, den);
    if (u < 0) {
        mpz_mul_2exp(scaledNum.v, scaledNum.v, static_cast<unsigned long>(-u));
    } else {
        mpz_mul_2exp(scaledDen.v, scaledDen.v, static_cast<unsigned long>(u));
    }
    // For num 2^53 + 1, den 1: k is 53, u is 1, the quotient is 2^52, and the remainder 1 doubled
    // equals 2, a tie, so the result stays 2^53.
    mpz_tdiv_qr(quotient.v, remainder.v, scaledNum.v, scaledDen.v);
    mpz_mul_2exp(remainder.v, remainder.v, 1);
    int c = mpz_cmp(remainder.v, scaledDen.v);
    if (c > 0) mpz_add_ui(quotient.v, quotient.v, 1);
    double m = mpz_get_d(quotient.v); // at most 2^53: exact
    return {std::ldexp(m, static_cast<int>(u)), c == 0, 0};
}

} // namespace

OracleResult oracleRead(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    // Only '-' and lowercase 'e' are taken; the first other byte ends the text.
    std::string all;
    long pointPos = 0;
    for (; i < text.size() && isDigitChar(text[i]); ++i)
        all += text[i];
    pointPos = static_cast<long>(all.size());
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && isDigitChar(text[i]); ++i)
            all += text[i];
    }
    Mpz exponent;
    if (i < text.size() && text[i] == 'e') {
        ++i;
        bool exponentNegative = false;
        if (i < text.size() && text[i] == '-') {
            exponentNegative = true;
            ++i;
        }
        std::string e;
        for (; i < text.size() && isDigitChar(text[i]); ++i)
            e += text[i];
        // A GMP exponent reads digits of any length without overflow; an 'e' with no digits leaves
        // it 0.
        if (!e.empty()) mpz_set_str(exponent.v, e.c_str(), 10);
        if (exponentNegative) mpz_neg(exponent.v, exponent.v);
    }

    std::size_t leadingZeros = all.find_first_not_of('0');
    OracleResult result{0.0, false, 0};
    if (leadingZeros != std::string::npos) {
        std::string significant = all.substr(leadingZeros);
        result.significantDigits = static_cast<int>(significant.size());
        // value = 0.significant x 10^(pointPos - leadingZeros + exponent)
        std::string kept = significant.substr(0, 24);
        Mpz n;
        mpz_set_str(n.v, kept.c_str(), 10);
        if (significant.size() > 24 && significant[24] >= '5') mpz_add_ui(n.v, n.v, 1);
        Mpz e10;
        // Then value = kept x 10^e10: for "0.00123e2" this is 1 - 3 - 3 + 2 = -3, giving 123 x
        // 10^-3.
        mpz_set_si(e10.v,
                   pointPos - static_cast<long>(leadingZeros) - static_cast<long>(kept.size()));
        mpz_add(e10.v, e10.v, exponent.v);
        // kept is at most 10^24, so past 400 the value exceeds every double, and below -400 it is
        // at most 10^-377, under the smallest subnormal.
        if (mpz_cmp_si(e10.v, 400) > 0) {
            result.value = HUGE_VAL;
        } else if (mpz_cmp_si(e10.v, -400) < 0) {
            result.value = 0.0;
        } else {
            long e = mpz_get_si(e10.v);
            Mpz num, den;
            mpz_set(num.v, n.v);
            mpz_set_ui(den.v, 1);
            Mpz power;
            mpz_ui_pow_ui(power.v, 10, static_cast<unsigned long>(e < 0 ? -e : e));
            if (e >= 0) {
                mpz_mul(num.v, num.v, power.v);
            } else {
                mpz_set(den.v, power.v);
            }
            OracleResult rounded = roundQuotient(num.v, den.v);
            result.value = rounded.value;
            result.tie = rounded.tie;
        }
    }
    // An empty or all-zero text with '-' gives -0.0.
    if (negative) result.value = -result.value;
    return result;
}

ExactDecimal exactDecimal(std::uint64_t mantissa, int exponent) {
    Mpz n;
    mpz_set_ui(n.v, mantissa);
    int decimalExponent = 0;
    if (exponent >= 0) {
        mpz_mul_2exp(n.v, n.v, static_cast<unsigned long>(exponent));
    } else {
        // m x 2^-k = m x 5^k x 10^-k
        Mpz power;
        mpz_ui_pow_ui(power.v, 5, static_cast<unsigned long>(-exponent));
        mpz_mul(n.v, n.v, power.v);
        decimalExponent = exponent;
    }
    // The string is allocated by GMP, so after copying it is freed with GMP's free function and
    // its size.
    char* text = mpz_get_str(nullptr, 10, n.v);
    ExactDecimal result{text, decimalExponent};
    void (*freeFn)(void*, std::size_t);
    mp_get_memory_functions(nullptr, nullptr, &freeFn);
    freeFn(text, std::strlen(text) + 1);
    // Mantissa 5 with exponent 1 gives 10, kept as "1" with exponent 1; at least one digit stays.
    while (result.digits.size() > 1 && result.digits.back() == '0') {
        result.digits.pop_back();
        ++result.decimalExponent;
    }
    return result;
}
