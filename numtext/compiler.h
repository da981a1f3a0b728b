// The few compiler-specific constructs of movra, each behind a macro with a
// plain C++ fallback. Nothing else in the tree names a compiler extension.
//
// They are hints only: every one of them may expand to nothing (or to plain
// `inline`) and the program computes the same bytes, only slower.
#pragma once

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
