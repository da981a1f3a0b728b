// The one 128-bit unsigned type of numtext, for the wide products of reading
// and printing and for the big integer of their exact paths.
//
// The value is always two 64-bit halves; only the full 64 x 64-bit product
// differs between compilers. It uses the compiler's own 128-bit type where
// there is one, the multiply intrinsics of Visual C++ on 64-bit targets, and
// four 32 x 32-bit products elsewhere (the 32-bit targets). Configuring with
// MOVRA_PORTABLE_UINT128 forces the last on every machine, so that the path
// of the 32-bit targets is tested at full strength on the build machine.
#pragma once

#include <cstdint>
#include <type_traits>

#if !defined(MOVRA_PORTABLE_UINT128) && defined(__SIZEOF_INT128__)
#define MOVRA_UINT128_NATIVE 1
__extension__ typedef unsigned __int128 NativeUint128;
#elif !defined(MOVRA_PORTABLE_UINT128) && defined(_MSC_VER) &&                                     \
    (defined(_M_X64) || defined(_M_ARM64))
#define MOVRA_UINT128_MSVC 1
#include <intrin.h>
#endif

struct Uint128 {
    std::uint64_t high;
    std::uint64_t low;
};

constexpr bool operator==(Uint128 a, Uint128 b) { return a.high == b.high && a.low == b.low; }

constexpr bool lessThan(Uint128 a, Uint128 b) {
    return a.high != b.high ? a.high < b.high : a.low < b.low;
}

constexpr bool isZero(Uint128 v) { return (v.high | v.low) == 0; }

// The full product, from 32-bit halves: exact on any machine.
constexpr Uint128 multiplyPortable(std::uint64_t a, std::uint64_t b) {
    constexpr std::uint64_t LOW32 = 0xFFFFFFFFu;
    const std::uint64_t aLow = a & LOW32, aHigh = a >> 32;
    const std::uint64_t bLow = b & LOW32, bHigh = b >> 32;
    const std::uint64_t lowLow = aLow * bLow;
    const std::uint64_t lowHigh = aLow * bHigh;
    const std::uint64_t highLow = aHigh * bLow;
    const std::uint64_t highHigh = aHigh * bHigh;
    // At most three 32-bit values: no carry is lost.
    const std::uint64_t middle = (lowLow >> 32) + (lowHigh & LOW32) + (highLow & LOW32);
    return {highHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32),
            (middle << 32) | (lowLow & LOW32)};
}

constexpr Uint128 multiply64(std::uint64_t a, std::uint64_t b) {
#if defined(MOVRA_UINT128_NATIVE)
    const NativeUint128 p = static_cast<NativeUint128>(a) * b;
    return {static_cast<std::uint64_t>(p >> 64), static_cast<std::uint64_t>(p)};
#elif defined(MOVRA_UINT128_MSVC)
    if (std::is_constant_evaluated()) return multiplyPortable(a, b);
#if defined(_M_X64)
    std::uint64_t high = 0;
    const std::uint64_t low = _umul128(a, b, &high);
    return {high, low};
#else
    return {__umulh(a, b), a * b};
#endif
#else
    return multiplyPortable(a, b);
#endif
}

constexpr Uint128 add64(Uint128 a, std::uint64_t b) {
    const std::uint64_t low = a.low + b;
    return {a.high + (low < b ? 1 : 0), low};
}

constexpr Uint128 add(Uint128 a, Uint128 b) {
    const Uint128 sum = add64(a, b.low);
    return {sum.high + b.high, sum.low};
}

// v * m + addend, for results below 2^128.
constexpr Uint128 multiplyAdd(Uint128 v, std::uint64_t m, std::uint64_t addend) {
    const Uint128 low = multiply64(v.low, m);
    return add64({low.high + v.high * m, low.low}, addend);
}

// v >> s for 0 <= s < 128.
constexpr Uint128 shiftRight(Uint128 v, int s) {
    if (s == 0) return v;
    if (s >= 64) return {0, v.high >> (s - 64)};
    return {v.high >> s, (v.low >> s) | (v.high << (64 - s))};
}
