// The core that both ways of reading share: digit runs taken eight bytes at
// a time, and the scan of a number text that lies wholly within the bytes at
// hand. Internal to numtext.
//
// The scan's bound: it converts at most FAST_DIGITS significant digits
// itself and looks at most FAST_TEXT_MAX bytes past a sign; a longer text,
// or one with more digits, is marked leftToBytewise and read again byte by
// byte.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "compiler/compiler.h"
#include "numtext/byte_masks.h"
#include "numtext/numtext.h"
#include "numtext/powers.h"

// Digits of a number that the in-block scan converts itself.
inline constexpr int FAST_DIGITS = 19;
// The in-block scan gives up on texts this long and leaves them to the
// byte-wise reading, which stops at the length cap. Without this bound every
// number of a long run of digits would scan the whole run first, and reading
// it would take quadratic time.
inline constexpr std::ptrdiff_t FAST_TEXT_MAX = 64;

// Eight digit values (0 to 9, one a byte, the first digit lowest) as a
// number, in the way of the SWAR digit parsing that Wojciech Mula and Daniel
// Lemire published and fast_float uses: pairs first (10 d0 + d1 in every other byte), then the four
// pairs weighted 10^6, 10^4, 100, 1 by two multiplies that each gather two pairs in the upper half
// of the word.
MOVRA_ALWAYS_INLINE std::uint64_t eightDigitsValue(std::uint64_t v) {
    v = v * 10 + (v >> 8);
    constexpr std::uint64_t pairMask = 0x000000FF000000FFull;
    std::uint64_t outer = (v & pairMask) * (100 + (1000000ull << 32));
    std::uint64_t inner = ((v >> 16) & pairMask) * (1 + (10000ull << 32));
    return (outer + inner) >> 32;
}

// The bytes at p minus '0': digit bytes become their values 0 to 9.
MOVRA_ALWAYS_INLINE std::uint64_t digitValues(const unsigned char* p) {
    return loadLittleEndian8(p) ^ 0x3030303030303030ull;
}

// High bit of a byte of `values` set when it is no digit, i.e. its value is
// 10 or more. A carry out of a non-digit byte may flag the bytes after it,
// never one before, so the lowest flag marks the first non-digit.
MOVRA_ALWAYS_INLINE std::uint64_t nonDigitFlags(std::uint64_t values) {
    return ((values + 0x7676767676767676ull) | values) & 0x8080808080808080ull;
}

// Appends the first n digits of `values` (n <= 8) to w: the n digits are
// moved to the top, zeros in front of them; with no digit at all the
// (meaningless) value is masked off.
MOVRA_ALWAYS_INLINE void appendDigits(std::uint64_t values, int n, std::uint64_t& w) {
    const std::uint64_t run = eightDigitsValue(values << ((64 - 8 * n) & 63));
    w = w * POW10[n] + (run & (0 - static_cast<std::uint64_t>(n != 0)));
}

// Accumulates the digits from p into w and returns the first byte after
// them, or the first at FAST_TEXT_MAX from `body`. While eight bytes are
// readable (the last may be the sentinel) a run of up to eight digits is
// taken in one step, without a branch per digit: the lengths of digit runs
// vary from number to number and a loop's exit would be mispredicted. w
// wraps harmlessly past 19 digits, which the caller rejects.
MOVRA_ALWAYS_INLINE const unsigned char* takeDigitRun(const unsigned char* p,
                                                      const unsigned char* body,
                                                      const unsigned char* end, std::uint64_t& w) {
    while (end - p >= 7 && p - body < FAST_TEXT_MAX) {
        const std::uint64_t values = digitValues(p);
        const std::uint64_t nonDigit = nonDigitFlags(values);
        if (nonDigit != 0) {
            const int n = std::countr_zero(nonDigit) >> 3;
            appendDigits(values, n, w);
            return p + n;
        }
        w = w * 100000000 + eightDigitsValue(values);
        p += 8;
    }
    while (isDigit(*p) && p - body < FAST_TEXT_MAX) {
        w = w * 10 + static_cast<unsigned>(*p - '0');
        ++p;
    }
    return p;
}

// The significant digits of a number of `digitCount` digits written in
// [from, to): its leading zeros, and the point among them, do not count.
inline std::ptrdiff_t significantDigits(const unsigned char* from, const unsigned char* to,
                                        std::ptrdiff_t digitCount) {
    for (; from != to && (*from == '0' || *from == '.'); ++from)
        digitCount -= *from == '0';
    return digitCount;
}

// A number scanned from the bytes at hand: where its text stops, its
// significand and decimal exponent, whether it has a digit at all, and
// whether it must be left to the byte-wise reading (too long, or more than
// 19 significant digits). Both the in-block scan and the batches' short scan
// make one.
struct ScannedNumber {
    const unsigned char* stop;
    std::uint64_t w;
    std::int64_t q;
    bool negative;
    bool anyDigit;
    // Not converted here, for the byte-wise reading to take: the text is too
    // long or has too many digits (and, in a batch, an exponent that may be
    // beyond the range of a double).
    bool leftToBytewise;
};

// Scans the number text at p, a byte that is not white space, within the
// bytes before `end` (where the sentinel stops every loop).
MOVRA_ALWAYS_INLINE ScannedNumber scanInBlock(const unsigned char* p, const unsigned char* end) {
    // Signs without branches: they are as good as random in real data.
    bool negative = *p == '-';
    p += negative | (*p == '+');
    const unsigned char* body = p;
    // Leading zeros are taken like other digits (they leave w at 0) and
    // only discounted when a text has more than 19 digits.
    std::uint64_t w = 0;
    p = takeDigitRun(p, body, end, w);
    std::ptrdiff_t digitCount = p - body;
    std::int64_t q = 0;
    if (*p == '.') {
        ++p;
        const unsigned char* fraction = p;
        p = takeDigitRun(p, body, end, w);
        digitCount += p - fraction;
        q = -(p - fraction);
    }
    bool anyDigit = digitCount != 0;
    if (anyDigit && isExponentMark(*p)) {
        ++p;
        bool exponentNegative = *p == '-';
        p += exponentNegative | (*p == '+');
        std::int64_t e = 0;
        // Two-digit exponents are the common case: taken without a loop. The
        // sentinel stops the reads: p[1] is read only after a digit at p[0].
        if (isDigit(p[0]) && isDigit(p[1]) && !isDigit(p[2])) {
            e = (p[0] - '0') * 10 + (p[1] - '0');
            p += 2;
        }
        while (isDigit(*p) && p - body < FAST_TEXT_MAX) {
            if (e < 1000000000) e = e * 10 + (*p - '0');
            ++p;
        }
        q += exponentNegative ? -e : e;
    }
    bool leftToBytewise =
        p - body >= FAST_TEXT_MAX ||
        (digitCount > FAST_DIGITS && significantDigits(body, p, digitCount) > FAST_DIGITS);
    return {p, w, q, negative, anyDigit, leftToBytewise};
}
