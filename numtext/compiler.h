// The few compiler-specific constructs of movra, each behind a macro with a
// plain C++ fallback, and the one check on how the compiler evaluates
// doubles. Nothing else in the tree names a compiler extension.
//
// The macros are hints only: every one of them may expand to nothing (or to
// plain `inline`) and the program computes the same bytes, only slower.
#pragma once

#include <cfloat>

// A double expression evaluated in a wider type (the x87 of 32-bit x86) is
// rounded twice, once to the wide type and once when stored: sums, means and
// the quotients of number reading then differ from every other machine in
// their last bit. The project's CMakeLists.txt selects SSE2 arithmetic for
// 32-bit x86; a build that bypasses it stops here, in the header that every
// part of movra includes, rather than give other bytes.
// Visual C++ names its instruction set for doubles in _M_IX86_FP. mingw-w64's
// headers define _M_IX86 for GCC too, which never defines _M_IX86_FP: there
// FLT_EVAL_METHOD alone tells.
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "doubles must be evaluated as doubles: build for 32-bit x86 with -msse2 -mfpmath=sse"
#endif
#if defined(_MSC_VER) && defined(_M_IX86) && (!defined(_M_IX86_FP) || _M_IX86_FP < 2)
#error "doubles must be evaluated as doubles: build for 32-bit x86 with /arch:SSE2"
#endif

#if defined(__GNUC__) || defined(__clang__)
// Forces inlining where the optimiser's heuristics would keep a call in the
// scanning and printing loops.
#define MOVRA_ALWAYS_INLINE [[gnu::always_inline]] inline
// Keeps rare slow paths out of the hot functions that call them.
#define MOVRA_NOINLINE [[gnu::noinline]]
#define MOVRA_COLD [[gnu::noinline, gnu::cold]]
// Checks printf-style arguments against the format.
#define MOVRA_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#elif defined(_MSC_VER)
#define MOVRA_ALWAYS_INLINE __forceinline
#define MOVRA_NOINLINE __declspec(noinline)
#define MOVRA_COLD __declspec(noinline)
#define MOVRA_PRINTF(fmt, args)
#else
#define MOVRA_ALWAYS_INLINE inline
#define MOVRA_NOINLINE
#define MOVRA_COLD
#define MOVRA_PRINTF(fmt, args)
#endif

// ------------------------------------------------------ white-space masks
//
// whiteSpaceMask64(p): bit i set when p[i] is one of the six white-space
// bytes, for the 64 readable bytes at p. SSE2 is part of the x86-64 baseline,
// so it needs no flag and no run-time choice; every other machine (and
// x86-64 built with MOVRA_PORTABLE_SCAN) takes eight bytes at a time in
// plain integer arithmetic, which gives the same bits.
#include <cstdint>

#if !defined(MOVRA_PORTABLE_SCAN) && (defined(__SSE2__) || defined(_M_X64))
#define MOVRA_SCAN_SSE2 1
#include <emmintrin.h>
#endif

namespace movra_simd {

#ifdef MOVRA_SCAN_SSE2
inline std::uint64_t whiteSpaceMask16(const unsigned char* p) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Bytes from 0x80 up compare as negative, so they fall below the tab.
    const __m128i space = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '));
    const __m128i control = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('\t' - 1)),
                                          _mm_cmplt_epi8(bytes, _mm_set1_epi8('\r' + 1)));
    return static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_or_si128(space, control)));
}

inline std::uint64_t whiteSpaceMask64(const unsigned char* p) {
    return whiteSpaceMask16(p) | (whiteSpaceMask16(p + 16) << 16) |
           (whiteSpaceMask16(p + 32) << 32) | (whiteSpaceMask16(p + 48) << 48);
}
#else
// Eight bytes as one word, p[0] lowest, whatever the byte order.
inline std::uint64_t loadLittleEndian8(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// Bit i set when byte i of the eight at p is white space. Each test works on
// the low seven bits of every byte, so no carry crosses into the next byte,
// and the byte's own high bit is checked apart.
inline std::uint64_t whiteSpaceMask8(const unsigned char* p) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t low7 = 0x7F * ones;
    constexpr std::uint64_t high = 0x80 * ones;
    const std::uint64_t v = loadLittleEndian8(p);
    const std::uint64_t l = v & low7;
    // High bit set when l == 0x20: l ^ 0x20 is zero exactly there.
    const std::uint64_t x = l ^ (0x20 * ones);
    const std::uint64_t space = ~((x + low7) | x) & high;
    // High bit set when 9 <= l <= 13: l + 0x77 reaches 0x80 from 9 on,
    // l + 0x72 from 14 on.
    const std::uint64_t control = (l + 0x77 * ones) & ~(l + 0x72 * ones) & high;
    const std::uint64_t flags = (space | control) & ~v;
    // Gathers the eight high bits, byte i's at bit 56 + i; the products never
    // meet, so no carry disturbs them.
    return ((flags >> 7) * 0x0102040810204080u) >> 56;
}

inline std::uint64_t whiteSpaceMask64(const unsigned char* p) {
    std::uint64_t mask = 0;
    for (int i = 7; i >= 0; --i)
        mask = (mask << 8) | whiteSpaceMask8(p + 8 * i);
    return mask;
}
#endif

} // namespace movra_simd
