// The compiler-specific hints of movra, each behind a macro with a plain C++
// fallback, and the one check on how the compiler evaluates doubles.
//
// The macros are hints only: every one of them may expand to nothing (or to
// plain `inline`) and the program computes the same bytes, only slower.
//
// Other places still name compiler extensions, each in the code it speeds up
// and each with a portable path that CI also runs: the 128-bit products of
// numtext/uint128.h (unsigned __int128, or _umul128 and __umulh of Visual
// C++), the SSE2 intrinsics of the white-space masks in numtext/byte_masks.h,
// and the SSSE3 and NEON kernels of numtext/scan_simd.h.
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
// Checks printf-style arguments against the format. mingw-w64's C++
// runtime formats with its own C99 printf, not the Windows one: its formats
// (%zu) are GNU's.
#if defined(__MINGW32__)
#define MOVRA_PRINTF(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#else
#define MOVRA_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#endif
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

// The SSSE3 kernel of the batch reading: x86-64 with GCC or Clang, where a
// function may be compiled for more than the baseline and the CPU asked at
// run time whether it has it. Visual C++ builds take the portable kernel.
#if !defined(MOVRA_PORTABLE_SCAN) && defined(__x86_64__) &&                                        \
    (defined(__GNUC__) || defined(__clang__))
#define MOVRA_SCAN_SSSE3 1
#define MOVRA_TARGET_SSSE3 __attribute__((target("ssse3")))
#endif

// The AVX2 kernel, on the same terms: its functions alone are compiled for
// AVX2 and the bit instructions that come with it (BMI1, BMI2, POPCNT), and
// only a CPU that has all four runs them. Not on Windows, where GCC keeps the
// stack aligned to 16 bytes only and may spill a 32-byte register with an
// aligned store; the SSSE3 kernel gives the same numbers there.
#if defined(MOVRA_SCAN_SSSE3) && !defined(_WIN32)
#define MOVRA_SCAN_AVX2 1
#define MOVRA_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))
#endif

// The NEON kernel: little-endian aarch64, where NEON is always there.
#if !defined(MOVRA_PORTABLE_SCAN) && defined(__aarch64__) && defined(__ARM_NEON) &&                \
    defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define MOVRA_SCAN_NEON 1
#endif
