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
//
// The AVX2 kernel takes a whole record: its time and its amplitude, sixteen
// bytes of each in one half of a 32-byte register, classified, gathered and
// converted together, white space behind each checked, and the shape of the
// record before taken again when the masks agree. It gives the two doubles
// where both convert in one exact division, and declines the rest, which
// the SSSE3 kernel then takes one number at a time.
#pragma once

#include <bit>
#include <cstdint>

#include "compiler/compiler.h"
#include "numtext/scan_core.h"

#if defined(MOVRA_SCAN_SSSE3)
#include <tmmintrin.h>
#endif
#if defined(MOVRA_SCAN_AVX2)
#include <immintrin.h>
#endif
#if defined(MOVRA_SCAN_NEON)
#include <arm_neon.h>
#endif

#if defined(MOVRA_SCAN_SSSE3) || defined(MOVRA_SCAN_AVX2) || defined(MOVRA_SCAN_NEON)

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

#if defined(MOVRA_SCAN_AVX2)

// The white-space bytes told apart by their low four bits: ' ' and '\t' to
// '\r' all differ there. A byte below 0x80 is white space when it equals the
// entry of its low four bits, and the entries of no white space are 0xFF,
// which equals no such byte; pshufb gives 0 for a byte from 0x80 up, which
// equals no such byte either.
struct WhiteByLowBits {
    alignas(16) unsigned char entry[16];
};

constexpr WhiteByLowBits makeWhiteByLowBits() {
    WhiteByLowBits table{};
    for (unsigned char& e : table.entry)
        e = 0xFF;
    for (int c = 0; c < 0x80; ++c) {
        if (!isWhiteSpace(static_cast<unsigned char>(c))) continue;
        // Two white-space bytes with the same low bits would need a second
        // look.
        if (table.entry[c & 15] != 0xFF) throw "white space not told apart by its low four bits";
        table.entry[c & 15] = static_cast<unsigned char>(c);
    }
    return table;
}

inline constexpr WhiteByLowBits WHITE_BY_LOW_BITS = makeWhiteByLowBits();

// Bit i set when byte i of the 32 is white space.
MOVRA_TARGET_AVX2 inline std::uint32_t avx2WhiteSpaceBits(__m256i bytes) {
    const __m256i table = _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i*>(WHITE_BY_LOW_BITS.entry)));
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, bytes), bytes)));
}

// whiteSpaceMask64 of byte_masks.h, 32 bytes at a time.
MOVRA_TARGET_AVX2 inline std::uint64_t avx2WhiteSpaceMask64(const unsigned char* p) {
    const std::uint64_t low =
        avx2WhiteSpaceBits(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    const std::uint64_t high =
        avx2WhiteSpaceBits(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)));
    return low | (high << 32);
}

// The shape of one number of a record, from the masks of the sixteen bytes
// after its sign (bit i for byte i; no bit from 16 up): digits, points and
// white space. Where its digits' gather lies in DIGIT_GATHER, where it ends,
// its decimal exponent but for the exponent's own value, where the exponent
// begins and whether it has a sign, and whether it is a plain number the
// kernel takes whole: a sign, digits with at most one point, an exponent of
// exactly two digits or none, and white space behind, all within the sixteen
// bytes. No branch on the shape but the exponent's, which is the same for
// every number of most inputs. Unsigned and 32 bits wide, so that no index
// needs widening.
struct HalfShape {
    std::uint32_t gather;
    std::uint32_t end;
    std::int32_t q;
    std::uint32_t mark;   // the exponent's mark, when `digits` is not 0
    std::uint32_t digits; // where the exponent's two digits begin; 0 for none
    std::uint32_t plain;  // 1 or 0
};

MOVRA_ALWAYS_INLINE HalfShape halfShape(const unsigned char* body, std::uint32_t digits,
                                        std::uint32_t points, std::uint32_t white) {
    // The bits from 16 up are set: every run stops at the sixteenth byte.
    const std::uint32_t other = ~(digits | points);
    const auto stop = static_cast<std::uint32_t>(std::countr_zero(other));
    const std::uint32_t upToStop = other ^ (other - 1);
    const std::uint32_t point = points & upToStop;
    const auto whole = static_cast<std::uint32_t>(std::countr_zero(point | other));
    const auto digitCount = static_cast<std::uint32_t>(std::popcount(digits & upToStop));
    const std::uint32_t fraction = digitCount - whole;
    std::uint32_t plain = static_cast<std::uint32_t>((point & (point - 1)) == 0) &
                          static_cast<std::uint32_t>(digitCount != 0);
    std::uint32_t end = stop;
    std::uint32_t at = 0;
    // Reads at most two bytes past the sixteen.
    if (isExponentMark(body[stop])) {
        const unsigned char sign = body[stop + 1];
        at = stop + 1 + static_cast<std::uint32_t>((sign == '-') | (sign == '+'));
        // Two digits; the white space behind them says there is no third.
        plain &= (digits >> at) & (digits >> (at + 1));
        end = at + 2;
    }
    plain &= white >> end;
    // Masked to the table's bounds: a number that is not plain takes
    // nothing from the gather.
    return {((whole & 15) << 8) | ((fraction & 15) << 4),
            end,
            -static_cast<std::int32_t>(fraction),
            stop,
            at,
            plain & 1};
}

// The value of the two-digit exponent of a number of the shape `shape`, 0
// for none, negated when `negative`, without a branch: the signs of
// exponents vary from number to number.
MOVRA_ALWAYS_INLINE std::int32_t exponentOf(const unsigned char* body, const HalfShape& shape,
                                            bool negative) {
    if (shape.digits == 0) return 0;
    const std::int32_t e = body[shape.digits] * 10 + body[shape.digits + 1] - '0' * 11;
    const std::int32_t flip = -static_cast<std::int32_t>(negative);
    return (e ^ flip) - flip;
}

// The shape of a record, both numbers' and the masks and bytes they came
// from, kept from one record to the next: a record whose masks are the same
// up to the white space behind each number, whose other bytes there (the
// exponents' marks) are the same, and that has a sign wherever an exponent
// had one, has the same shape.
struct RecordShape {
    __m256i gather;     // both numbers' digit gathers
    __m256i bytes;      // the record's bytes
    std::uint32_t keep; // the bits of the masks that make the shape
    std::uint32_t digits;
    std::uint32_t points;
    std::uint32_t white;
    std::uint32_t fixed; // the other bytes within `keep` but the signs
    std::uint32_t signs; // the exponents' signs
    HalfShape time;
    HalfShape amplitude;
};

// A shape no record has: no byte is both a digit and white space.
MOVRA_TARGET_AVX2 inline RecordShape noRecordShape() {
    RecordShape shape{};
    shape.keep = ~0u;
    shape.digits = ~0u;
    shape.white = ~0u;
    return shape;
}

// The divisors 10^0 to 10^22 of one exact division, and 1 past them, so that
// any exponent's low five bits pick an entry; then the same negated, for a
// negative number: IEEE division rounds the magnitude alone, so that x / -d
// is -(x / d) exactly, and 0 / -d is -0.
struct ExactDivisors {
    double entry[64];
};

constexpr ExactDivisors makeExactDivisors() {
    ExactDivisors d{};
    for (int i = 0; i < 32; ++i) {
        d.entry[i] = i < 23 ? POW10_EXACT[i] : 1.0;
        d.entry[32 + i] = -d.entry[i];
    }
    return d;
}

inline constexpr ExactDivisors EXACT_DIVISORS = makeExactDivisors();

// A record's two numbers as doubles, and where the amplitude's text stops.
struct RecordValues {
    double time;
    double amplitude;
    const unsigned char* end;
};

// The time at p and the amplitude at a, the two number texts of a record,
// with AVX2: the sixteen bytes after each sign in one half of a register
// each, classified, gathered, multiplied and converted together. It takes a
// record when both numbers are plain as halfShape says and both convert
// exactly in one division: a significand below 2^52 and a decimal exponent
// from -22 to 0, so that both operands are exact and the quotient is
// rounded once, as decimalToDouble's fast path rounds it. Then it returns
// true and the values that the scalar scans give; otherwise false, with
// nothing usable, and the record is left to the other kernels. `shape` is
// the last plain record's, and becomes this one's. 21 bytes from each start
// must be readable.
MOVRA_ALWAYS_INLINE MOVRA_TARGET_AVX2 bool scanRecordAvx2(const unsigned char* p,
                                                          const unsigned char* a,
                                                          RecordShape& shape,
                                                          RecordValues& values) {
    const bool timeNegative = p[0] == '-';
    const unsigned char* timeBody = p + (timeNegative | (p[0] == '+'));
    const bool amplitudeNegative = a[0] == '-';
    const unsigned char* amplitudeBody = a + (amplitudeNegative | (a[0] == '+'));
    const __m256i bytes = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(timeBody))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(amplitudeBody)), 1);
    const __m256i digitValues = _mm256_sub_epi8(bytes, _mm256_set1_epi8('0'));
    const auto digits = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_min_epu8(digitValues, _mm256_set1_epi8(9)), digitValues)));
    const auto points = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('.'))));
    const std::uint32_t white = avx2WhiteSpaceBits(bytes);
    std::uint32_t differ =
        (digits ^ shape.digits) | (points ^ shape.points) | (white ^ shape.white);
    // The same shape, with the same exponents' marks: a shape without them
    // (the common fixed-point texts) needs no look at the bytes.
    if (shape.fixed != 0)
        differ |= ~static_cast<std::uint32_t>(
                      _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, shape.bytes))) &
                  shape.fixed;
    if ((differ & shape.keep) != 0) {
        const HalfShape t = halfShape(timeBody, digits & 0xFFFF, points & 0xFFFF, white & 0xFFFF);
        const HalfShape u = halfShape(amplitudeBody, digits >> 16, points >> 16, white >> 16);
        if ((t.plain & u.plain) == 0) return false;
        const unsigned char* const gathers = &DIGIT_GATHER.index[0][0][0];
        shape.gather = _mm256_inserti128_si256(
            _mm256_castsi128_si256(
                _mm_load_si128(reinterpret_cast<const __m128i*>(gathers + t.gather))),
            _mm_load_si128(reinterpret_cast<const __m128i*>(gathers + u.gather)), 1);
        shape.bytes = bytes;
        // Up to and with the white space behind each number.
        shape.keep = ((2u << t.end) - 1) | (((2u << u.end) - 1) << 16);
        shape.digits = digits;
        shape.points = points;
        shape.white = white;
        // An exponent's sign lies between its mark and its digits.
        shape.signs = (t.digits > t.mark + 1 ? 1u << (t.mark + 1) : 0u) |
                      (u.digits > u.mark + 1 ? 1u << (u.mark + 17) : 0u);
        shape.fixed = ~(digits | points | white | shape.signs) & shape.keep;
        shape.time = t;
        shape.amplitude = u;
    }
    std::uint32_t plain = 1;
    std::int32_t timeQ = shape.time.q;
    std::int32_t amplitudeQ = shape.amplitude.q;
    if ((shape.time.digits | shape.amplitude.digits) != 0) {
        // A sign, either, wherever the shape's exponents have one.
        const auto minus = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('-'))));
        const auto plus = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('+'))));
        plain = static_cast<std::uint32_t>(((minus | plus) & shape.signs) == shape.signs);
        const std::uint32_t negativeExponents = minus & shape.signs;
        timeQ += exponentOf(timeBody, shape.time, (negativeExponents & 0xFFFF) != 0);
        amplitudeQ += exponentOf(amplitudeBody, shape.amplitude, (negativeExponents >> 16) != 0);
    }
    const __m256i d = _mm256_shuffle_epi8(digitValues, shape.gather);
    // As in scanShortSsse3, in each half; then the two groups of eight
    // digits of each half joined, 10^8 x + y, in its low 64 bits.
    const __m256i pairs = _mm256_maddubs_epi16(
        d, _mm256_setr_epi8(10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1,
                            10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1));
    const __m256i fours = _mm256_madd_epi16(
        pairs, _mm256_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1, 100, 1, 100, 1, 100, 1, 100, 1));
    const __m256i packed = _mm256_packs_epi32(fours, fours);
    const __m256i eights =
        _mm256_madd_epi16(packed, _mm256_setr_epi16(10000, 1, 10000, 1, 10000, 1, 10000, 1, 10000,
                                                    1, 10000, 1, 10000, 1, 10000, 1));
    const __m256i joined = _mm256_add_epi64(_mm256_mul_epu32(eights, _mm256_set1_epi64x(100000000)),
                                            _mm256_srli_epi64(eights, 32));
    // The time's significand in the low half, the amplitude's in the high.
    const __m128i w = _mm256_castsi256_si128(_mm256_permute4x64_epi64(joined, 0x08));
    // Below 2^52, a significand is the fraction of the double 2^52 + w,
    // and subtracting 2^52 leaves w exactly.
    constexpr std::int64_t twoTo52Bits = 0x4330000000000000;
    const __m128d twoTo52 = _mm_castsi128_pd(_mm_set1_epi64x(twoTo52Bits));
    const __m128d whole =
        _mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(w, _mm_castpd_si128(twoTo52))), twoTo52);
    const __m128d divisors = _mm_setr_pd(
        EXACT_DIVISORS.entry[(static_cast<std::uint32_t>(-timeQ) & 31) | (timeNegative ? 32u : 0u)],
        EXACT_DIVISORS.entry[(static_cast<std::uint32_t>(-amplitudeQ) & 31) |
                             (amplitudeNegative ? 32u : 0u)]);
    const __m128d quotients = _mm_div_pd(whole, divisors);
    values.time = _mm_cvtsd_f64(quotients);
    values.amplitude = _mm_cvtsd_f64(_mm_unpackhi_pd(quotients, quotients));
    values.end = amplitudeBody + shape.amplitude.end;
    // One division each, with exact operands: a significand below 2^52 and
    // a divisor 10^0 to 10^22.
    const bool exact = _mm_testz_si128(w, _mm_set1_epi64x(static_cast<std::int64_t>(~0ull << 52))) &
                       (static_cast<std::uint32_t>(-timeQ) <= 22) &
                       (static_cast<std::uint32_t>(-amplitudeQ) <= 22);
    return (plain & static_cast<std::uint32_t>(exact)) != 0;
}

#endif
