// The vector kernels of the batch reading: a number text of at most sixteen
// bytes taken from one 16-byte load. Compares give the digit and point
// positions; the digits are gathered by one byte shuffle, right-aligned
// behind zeros with the point left out, and their value formed by three
// rounds of multiply-adds (pairs, groups of four, groups of eight). Internal
// to scan_batch.cpp (and its tests).
//
// A kernel takes only the texts whose every byte it has looked at: a sign,
// digits with at most one point, and an exponent of exactly two digits or
// none, ending within the sixteen bytes. For those it gives exactly the
// ScannedNumber of the scalar scans; for everything else it declines, and
// the scalar scans take the text as before.
#pragma once

#include <bit>
#include <cstdint>

#include "compiler/compiler.h"
#include "numtext/scan_core.h"

#if defined(MOVRA_SCAN_SSSE3)
#include <tmmintrin.h>
#endif
#if defined(MOVRA_SCAN_NEON)
#include <arm_neon.h>
#endif

#if defined(MOVRA_SCAN_SSSE3) || defined(MOVRA_SCAN_NEON)

// Where the parts of a text lie among the sixteen bytes after its sign:
// `whole` digits, a point when `fraction` is set apart from the digits,
// `fraction` digits, and the text (or its exponent) goes on at `stop`.
struct ShortShape {
    int whole;
    int fraction;
    int stop;
};

// The shape from masks of the sixteen bytes with `unit` bits a byte (1 from
// a movemask, 4 from NEON's narrowing shift): bit unit * i set when byte i is
// a digit, or a point. False when a run of digits, or the point's fraction,
// may go on past the sixteenth byte unseen, and when there is no digit.
template <int unit>
MOVRA_ALWAYS_INLINE bool shortShape(std::uint64_t digits, std::uint64_t points, ShortShape& shape) {
    // Inverted, the bytes past the sixteenth count as no digit (and with
    // NEON's 64-bit mask all digits give 64): every run stops there.
    const int whole = std::countr_zero(~digits) / unit;
    if (whole > 15) return false;
    int stop = whole;
    int fraction = 0;
    if (((points >> (unit * whole)) & 1) != 0) {
        const int from = whole + 1;
        if (from > 15) return false;
        fraction = std::countr_zero(~(digits >> (unit * from))) / unit;
        stop = from + fraction;
    }
    shape = {whole, fraction, stop};
    return stop < 16 && whole + fraction != 0;
}

// The byte shuffle that gathers the digits of each shape: for `whole` digits
// before the point and `fraction` after it (n in all), output byte j takes
// digit k = j - (16 - n), which lies at byte k, or k + 1 past the whole part
// (the point). A negative k gives a leading zero: index 0x80, which both
// SSSE3 (top bit set) and NEON (out of range) turn into 0.
struct DigitGather {
    alignas(16) unsigned char index[16][16][16]; // [whole][fraction][output byte]
};

constexpr DigitGather makeDigitGather() {
    DigitGather g{};
    for (int whole = 0; whole < 16; ++whole) {
        for (int fraction = 0; fraction < 16; ++fraction) {
            const int n = whole + fraction;
            for (int j = 0; j < 16; ++j) {
                const int k = j - (16 - n);
                g.index[whole][fraction][j] = static_cast<unsigned char>(k < 0       ? 0x80
                                                                         : k < whole ? k
                                                                                     : k + 1);
            }
        }
    }
    return g;
}

inline constexpr DigitGather DIGIT_GATHER = makeDigitGather();

// The rest of a text after its digits: an exponent of two digits or none,
// its digits told by the digit mask (`unit` bits a byte) of the sixteen
// bytes at body. False for any other exponent, and for one whose end lies
// beyond the sixteen bytes.
template <int unit>
MOVRA_ALWAYS_INLINE bool finishShort(const unsigned char* body, std::uint64_t digits,
                                     const ShortShape& shape, std::uint64_t w, bool negative,
                                     ScannedNumber& t) {
    const unsigned char* s = body + shape.stop;
    std::int64_t q = -shape.fraction;
    if (isExponentMark(*s)) {
        const bool exponentNegative = s[1] == '-';
        const int at = shape.stop + 1 + (exponentNegative | (s[1] == '+'));
        // Two digits and no third, all three bytes among the sixteen.
        constexpr std::uint64_t field = (std::uint64_t{1} << (3 * unit)) - 1;
        constexpr std::uint64_t twoDigits = (std::uint64_t{1} << (2 * unit)) - 1;
        if (at > 13 || ((digits >> (unit * at)) & field) != twoDigits) return false;
        s = body + at;
        const std::int64_t e = (s[0] - '0') * 10 + (s[1] - '0');
        s += 2;
        q += exponentNegative ? -e : e;
    }
    t = {s, w, q, negative, true, false};
    return true;
}

#endif

#if defined(MOVRA_SCAN_SSSE3)

// The number text at p with SSSE3; false when the kernel declines it. 17
// bytes at p must be readable, and five more behind the last digit.
MOVRA_TARGET_SSSE3 inline bool scanShortSsse3(const unsigned char* p, ScannedNumber& t) {
    const bool negative = p[0] == '-';
    const unsigned char* body = p + (negative | (p[0] == '+'));
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(body));
    const __m128i values = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    // A digit's value is at most 9, compared as unsigned.
    const __m128i isDigitByte = _mm_cmpeq_epi8(_mm_min_epu8(values, _mm_set1_epi8(9)), values);
    const auto digits = static_cast<std::uint64_t>(_mm_movemask_epi8(isDigitByte));
    const auto points =
        static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.'))));
    ShortShape shape;
    if (!shortShape<1>(digits, points, shape)) return false;
    const __m128i d =
        _mm_shuffle_epi8(values, _mm_load_si128(reinterpret_cast<const __m128i*>(
                                     DIGIT_GATHER.index[shape.whole][shape.fraction])));
    // 10 a + b for each pair, 100 x + y for each two pairs (below 10^4, so
    // the signed pack keeps them), 10^4 u + v for each two of those.
    const __m128i pairs =
        _mm_maddubs_epi16(d, _mm_setr_epi8(10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1));
    const __m128i fours = _mm_madd_epi16(pairs, _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1));
    const __m128i packed = _mm_packs_epi32(fours, fours);
    const __m128i eights =
        _mm_madd_epi16(packed, _mm_setr_epi16(10000, 1, 10000, 1, 10000, 1, 10000, 1));
    const auto both = static_cast<std::uint64_t>(_mm_cvtsi128_si64(eights));
    const std::uint64_t w = (both & 0xFFFFFFFFu) * 100000000u + (both >> 32);
    return finishShort<1>(body, digits, shape, w, negative, t);
}

#endif

#if defined(MOVRA_SCAN_NEON)

// NEON has no movemask: a narrowing shift leaves four bits a byte.
MOVRA_ALWAYS_INLINE std::uint64_t neonNibbleMask(uint8x16_t flags) {
    return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(flags), 4)), 0);
}

// The number text at p with NEON; as scanShortSsse3.
MOVRA_ALWAYS_INLINE bool scanShortNeon(const unsigned char* p, ScannedNumber& t) {
    const bool negative = p[0] == '-';
    const unsigned char* body = p + (negative | (p[0] == '+'));
    const uint8x16_t bytes = vld1q_u8(body);
    const uint8x16_t values = vsubq_u8(bytes, vdupq_n_u8('0'));
    const std::uint64_t digits = neonNibbleMask(vcltq_u8(values, vdupq_n_u8(10)));
    const std::uint64_t points = neonNibbleMask(vceqq_u8(bytes, vdupq_n_u8('.')));
    ShortShape shape;
    if (!shortShape<4>(digits, points, shape)) return false;
    const uint8x16_t d =
        vqtbl1q_u8(values, vld1q_u8(DIGIT_GATHER.index[shape.whole][shape.fraction]));
    static const std::uint8_t tens[16] = {10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1};
    static const std::uint16_t hundreds[8] = {100, 1, 100, 1, 100, 1, 100, 1};
    static const std::uint32_t tenThousands[4] = {10000, 1, 10000, 1};
    const uint16x8_t pairs = vpaddlq_u8(vmulq_u8(d, vld1q_u8(tens)));
    const uint32x4_t fours = vpaddlq_u16(vmulq_u16(pairs, vld1q_u16(hundreds)));
    const uint64x2_t eights = vpaddlq_u32(vmulq_u32(fours, vld1q_u32(tenThousands)));
    const std::uint64_t w = vgetq_lane_u64(eights, 0) * 100000000u + vgetq_lane_u64(eights, 1);
    return finishShort<4>(body, digits, shape, w, negative, t);
}

#endif
