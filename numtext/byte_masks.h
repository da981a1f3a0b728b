// The white-space class of numtext.h, 64 bytes at a time: the masks the
// batch reader starts from.
//
// whiteSpaceMask64(p): bit i set when p[i] is one of the six white-space
// bytes, for the 64 readable bytes at p. SSE2 is part of the x86-64 baseline,
// so it needs no flag and no run-time choice; every other machine (and
// x86-64 built with MOVRA_PORTABLE_SCAN) takes eight bytes at a time in
// plain integer arithmetic, which gives the same bits. The portable path is
// compiled everywhere, so that the tests hold the two against each other.
#pragma once

#include <cstdint>

#include "compiler/compiler.h"

#if !defined(MOVRA_PORTABLE_SCAN) && (defined(__SSE2__) || defined(_M_X64))
#define MOVRA_SCAN_SSE2 1
#include <emmintrin.h>
#endif

// Eight bytes as one word, p[0] lowest, whatever the byte order. Compilers
// turn the shifts into one load on little-endian machines and a load with a
// byte swap on big-endian ones.
MOVRA_ALWAYS_INLINE std::uint64_t loadLittleEndian8(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// Bit i set when byte i of the eight at p is white space. Each test works on
// the low seven bits of every byte, so no carry crosses into the next byte,
// and the byte's own high bit is checked apart.
MOVRA_ALWAYS_INLINE std::uint64_t portableWhiteSpaceMask8(const unsigned char* p) {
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

MOVRA_ALWAYS_INLINE std::uint64_t portableWhiteSpaceMask64(const unsigned char* p) {
    std::uint64_t mask = 0;
    for (int i = 7; i >= 0; --i)
        mask = (mask << 8) | portableWhiteSpaceMask8(p + 8 * i);
    return mask;
}

#ifdef MOVRA_SCAN_SSE2
MOVRA_ALWAYS_INLINE std::uint64_t sse2WhiteSpaceMask16(const unsigned char* p) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Bytes from 0x80 up compare as negative, so they fall below the tab.
    const __m128i space = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '));
    const __m128i control = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('\t' - 1)),
                                          _mm_cmplt_epi8(bytes, _mm_set1_epi8('\r' + 1)));
    return static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_or_si128(space, control)));
}

MOVRA_ALWAYS_INLINE std::uint64_t sse2WhiteSpaceMask64(const unsigned char* p) {
    return sse2WhiteSpaceMask16(p) | (sse2WhiteSpaceMask16(p + 16) << 16) |
           (sse2WhiteSpaceMask16(p + 32) << 32) | (sse2WhiteSpaceMask16(p + 48) << 48);
}

MOVRA_ALWAYS_INLINE std::uint64_t whiteSpaceMask64(const unsigned char* p) {
    return sse2WhiteSpaceMask64(p);
}
#else
MOVRA_ALWAYS_INLINE std::uint64_t whiteSpaceMask64(const unsigned char* p) {
    return portableWhiteSpaceMask64(p);
}
#endif
