/*
 * Exact GMP reference for printing doubles. oracleDigits turns a double into 17 significant
 * decimal digits, rounded half up from an exact 18-digit cut, and flags values within 2^-80 of a
 * tie so that either rounding is accepted. The form functions round those digits again and lay
 * them out in the e, f and g styles, with exponents of at least three digits. Powers of 5 and 10
 * are kept in two file-level caches that every call shares. oracleScaledFloor gives the exact
 * floor of m * 2^e * 10^q, and oracleSampleLine places a time and an amplitude in fixed-width
 * fields.
 */
#include "tests/print_oracle.h"

#include <gmp.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Powers of a small base, computed once and kept for the whole run.
struct PowerCache {
    unsigned long base;
    // powers[k] holds base^k. Each one sits in its own one-element heap array, because mpz_t is an
    // array type and cannot be a vector element.
    std::vector<mpz_t*> powers;
    ~PowerCache() {
        for (mpz_t* p : powers) {
            mpz_clear(*p);
            delete[] p;
        }
    }
};

// Grows the cache one power at a time, each from the previous one times base, until index k
// exists; k must not be negative.
const mpz_t& power(PowerCache& cache, int k) {
    while (static_cast<int>(cache.powers.size()) <= k) {
        mpz_t* next = new mpz_t[1];
        mpz_init(*next);
        if (cache.powers.empty())
            mpz_set_ui(*next, 1);
        else
            mpz_mul_ui(*next, *cache.powers.back(), cache.base);
        cache.powers.push_back(next);
    }
    return *cache.powers[static_cast<std::size_t>(k)];
}

PowerCache fives{5, {}};
PowerCache tens{10, {}};

struct Mpz {
    mpz_t v;
    Mpz() { mpz_init(v); }
    ~Mpz() { mpz_clear(v); }
    Mpz(const Mpz&) = delete;
    Mpz& operator=(const Mpz&) = delete;
};

// Filled from two 32-bit halves because unsigned long may be only 32 bits wide.
void setU64(mpz_t z, std::uint64_t v) {
    mpz_set_ui(z, static_cast<unsigned long>(v >> 32));
    mpz_mul_2exp(z, z, 32);
    mpz_add_ui(z, z, static_cast<unsigned long>(v & 0xFFFFFFFFu));
}

// Only the low 64 bits of z are returned.
std::uint64_t getU64(const mpz_t z) {
    Mpz high;
    mpz_tdiv_q_2exp(high.v, z, 32);
    return (static_cast<std::uint64_t>(mpz_get_ui(high.v)) << 32) | (mpz_get_ui(z) & 0xFFFFFFFFu);
}

DecimalDigits digitsFromText(bool negative, const std::string& text, int pointPos) {
    DecimalDigits d{};
    d.negative = negative;
    d.pointPos = pointPos;
    d.length = static_cast<int>(text.size());
    std::memcpy(d.digits, text.c_str(), text.size() + 1);
    return d;
}

// 17 digits as an integer (or 10^17 after a carry) to the digit text.
DecimalDigits digitsFromInteger(std::uint64_t d17, int pointPos) {
    // A carry can give 10^17, which has 18 characters: it becomes "1" and the point moves one
    // place right. Trailing zeros are then dropped, so 12500000000000000 becomes "125".
    std::string text = std::to_string(d17);
    if (text.size() == 18) {
        text = "1";
        ++pointPos;
    }
    while (text.size() > 1 && text.back() == '0')
        text.pop_back();
    return digitsFromText(false, text, pointPos);
}

// For example, -5 gives "e-005" and 308 gives "e+308".
std::string exponentText(int exponent) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "e%c%03d", exponent < 0 ? '-' : '+',
                  exponent < 0 ? -exponent : exponent);
    return buffer;
}

} // namespace

OracleDigits oracleDigits(double x) {
    OracleDigits result{};
    std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    bool negative = (bits >> 63) != 0;
    int biased = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t fraction = bits & 0xFFFFFFFFFFFFFu;
    // Only the single pattern 0xFFF8000000000000 reads as IND; every other NaN reads as QNAN.
    if (biased == 0x7FF) {
        const char* text = fraction == 0                 ? "1#INF"
                           : bits == 0xFFF8000000000000u ? "1#IND"
                                                         : "1#QNAN";
        result.rule = digitsFromText(negative, text, 1);
        return result;
    }
    if (biased == 0 && fraction == 0) {
        result.rule = digitsFromText(false, "0", 0);
        return result;
    }
    // A subnormal has no hidden bit and the fixed exponent -1074, so in every case |x| = m * 2^e.
    std::uint64_t m = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
    int e = biased == 0 ? -1074 : biased - 1075;

    // |x| = a / 10^k exactly.
    Mpz a;
    setU64(a.v, m);
    int k = 0;
    if (e >= 0) {
        mpz_mul_2exp(a.v, a.v, static_cast<unsigned long>(e));
    } else {
        // m * 2^e with e < 0 equals m * 5^-e / 10^-e, so a stays a whole number.
        mpz_mul(a.v, a.v, power(fives, -e));
        k = -e;
    }
    int digitCount = static_cast<int>(mpz_sizeinbase(a.v, 10));
    // mpz_sizeinbase can overstate the count by one, and the comparison with 10^(digitCount-1)
    // corrects it. For x = 1.5, a = 15 and k = 1, so pointPos = 1.
    if (mpz_cmp(a.v, power(tens, digitCount - 1)) < 0) --digitCount;
    int pointPos = digitCount - k;

    // The first 18 digits, and what is cut off behind them over `unit`.
    Mpz d18, rest;
    int cut = digitCount - 18;
    // With fewer than 18 digits, a is padded with zeros and rest stays zero.
    if (cut <= 0) {
        mpz_mul(d18.v, a.v, power(tens, -cut));
    } else {
        mpz_tdiv_qr(d18.v, rest.v, a.v, power(tens, cut));
    }
    std::uint64_t first18 = getU64(d18.v);
    unsigned last = static_cast<unsigned>(first18 % 10);
    std::uint64_t down = first18 / 10;

    result.rule = digitsFromInteger(down + (last >= 5 ? 1 : 0), pointPos);
    result.rule.negative = negative;

    // Distance to the nearest 18-digit value ending in 5, against 2^-80 |x|.
    Mpz distance;
    bool nearTie = false;
    // With a last digit of 5, the exact value lies rest above the ...5 point. With a 4 and a
    // nonzero rest, it lies 10^cut - rest below it. An exact tie gives a distance of 0.
    if (last == 5) {
        mpz_set(distance.v, rest.v);
        nearTie = true;
    } else if (last == 4 && cut > 0 && mpz_sgn(rest.v) != 0) {
        mpz_sub(distance.v, power(tens, cut), rest.v);
        nearTie = true;
    }
    if (nearTie) {
        mpz_mul_2exp(distance.v, distance.v, 80);
        // distance and a share the same units, so this tests distance <= 2^-80 * a.
        if (mpz_cmp(distance.v, a.v) <= 0) {
            result.eitherWay = true;
            result.other = digitsFromInteger(down + (last >= 5 ? 0 : 1), pointPos);
            result.other.negative = negative;
        }
    }
    return result;
}

// Exact floor, returned as its low 64 bits.
std::uint64_t oracleScaledFloor(std::uint64_t m, int e, int q) {
    // m * 2^e * 10^q = numerator / denominator with whole numbers.
    Mpz numerator, denominator, quotient;
    setU64(numerator.v, m);
    mpz_set_ui(denominator.v, 1);
    if (q >= 0)
        mpz_mul(numerator.v, numerator.v, power(tens, q));
    else
        mpz_mul(denominator.v, denominator.v, power(tens, -q));
    if (e >= 0)
        mpz_mul_2exp(numerator.v, numerator.v, static_cast<unsigned long>(e));
    else
        mpz_mul_2exp(denominator.v, denominator.v, static_cast<unsigned long>(-e));
    mpz_fdiv_q(quotient.v, numerator.v, denominator.v);
    return getU64(quotient.v);
}

// Keeps n digits, padding with zeros, and rounds half up on digit n. For "995" with n = 2, both
// nines carry, giving "100" and d.pointPos one higher; that is why d is taken by reference.
std::string oracleRound(DecimalDigits& d, int n) {
    if (n < 0) return "";
    std::string digits(d.digits, static_cast<std::size_t>(d.length));
    digits.resize(std::max(digits.size(), static_cast<std::size_t>(n) + 1), '0');
    std::string kept = digits.substr(0, static_cast<std::size_t>(n));
    if (digits[static_cast<std::size_t>(n)] < '5') return kept;
    for (int i = n - 1; i >= 0; --i) {
        char& c = kept[static_cast<std::size_t>(i)];
        if (c != '9') {
            ++c;
            return kept;
        }
        c = '0';
    }
    ++d.pointPos;
    return "1" + kept;
}

std::string oracleFormE(DecimalDigits d, int precision) {
    std::string s = oracleRound(d, precision + 1);
    std::string text = d.negative ? "-" : "";
    text += s.substr(0, 1);
    if (precision > 0) text.append(".").append(s, 1, static_cast<std::size_t>(precision));
    // Zero has pointPos 0 but gets the exponent 0.
    bool zero = std::strcmp(d.digits, "0") == 0;
    return text + exponentText(zero ? 0 : d.pointPos - 1);
}

std::string oracleFormF(DecimalDigits d, int precision) {
    // Rounds at `precision` places after the point. For 0.0096 at precision 2, n = 0 rounds up to
    // "1" with pointPos -1, which gives "0.01".
    std::string s = oracleRound(d, precision + d.pointPos);
    int p = d.pointPos;
    std::string text = d.negative ? "-" : "";
    if (p > 0) {
        text += s.substr(0, static_cast<std::size_t>(p));
        if (precision > 0)
            text.append(".").append(s, static_cast<std::size_t>(p),
                                    static_cast<std::size_t>(precision));
    } else {
        text += "0";
        if (precision > 0)
            text.append(".")
                .append(static_cast<std::size_t>(std::min(precision, -p)), '0')
                .append(s);
    }
    return text;
}

std::string oracleFormG(DecimalDigits d, int precision) {
    if (precision == 0) precision = 1;
    // `before` is the exponent before rounding. If a carry raised it, s holds one extra digit,
    // which the fixed form drops.
    int before = d.pointPos - 1;
    std::string s = oracleRound(d, precision);
    int exponent = d.pointPos - 1;
    std::string text = d.negative ? "-" : "";
    // The e form is chosen when the exponent is below -4 or at least `precision`.
    if (exponent < -4 || exponent >= precision) {
        text += s.substr(0, 1) + "." + s.substr(1, static_cast<std::size_t>(precision - 1)) +
                exponentText(exponent);
    } else {
        if (exponent > before) s.pop_back();
        int p = d.pointPos;
        if (p > 0)
            text += s.substr(0, static_cast<std::size_t>(p)) + "." +
                    s.substr(static_cast<std::size_t>(p));
        else
            text += "0." + std::string(static_cast<std::size_t>(-p), '0') + s;
    }
    if (text.find('.') == std::string::npos) return text;
    // Trailing zeros, and then a bare point, are removed before any exponent.
    std::size_t end = std::min(text.find('e'), text.size());
    std::size_t keep = end;
    while (text[keep - 1] == '0')
        --keep;
    if (text[keep - 1] == '.') --keep;
    return text.erase(keep, end - keep);
}

std::string oracleField(const std::string& text, int width) {
    std::size_t w = static_cast<std::size_t>(width);
    // Pads on the left; a longer text is kept whole.
    return text.size() >= w ? text : std::string(w - text.size(), ' ') + text;
}

std::string oracleSampleLine(const DecimalDigits& time, const DecimalDigits& amplitude) {
    // The time goes in 15 columns with 8 decimals in the e form, and the amplitude in 10 columns
    // with 5 decimals in the f form; each field is followed by a space.
    return oracleField(oracleFormE(time, 8), 15) + " " +
           oracleField(oracleFormF(amplitude, 5), 10) + " ";
}
