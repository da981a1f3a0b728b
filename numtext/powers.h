// The tables of powers shared by reading and printing.
#pragma once

#include <cstdint>

// 10^k for 0 <= k <= 19, every power of ten that fits in 64 bits.
constexpr std::uint64_t POW10[20] = {1u,
                                     10u,
                                     100u,
                                     1000u,
                                     10000u,
                                     100000u,
                                     1000000u,
                                     10000000u,
                                     100000000u,
                                     1000000000u,
                                     10000000000u,
                                     100000000000u,
                                     1000000000000u,
                                     10000000000000u,
                                     100000000000000u,
                                     1000000000000000u,
                                     10000000000000000u,
                                     100000000000000000u,
                                     1000000000000000000u,
                                     10000000000000000000u};

// 10^k for 0 <= k <= 22 as doubles: every power of ten a double holds exactly.
constexpr double POW10_EXACT[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// 5^q as a 128-bit significand: 5^q = (hi * 2^64 + lo) * 2^(log2 - 127), the
// significand truncated (exact for 0 <= q <= 55).
struct Pow5Entry {
    std::uint64_t hi, lo; // top bit of hi set
    int log2;             // floor(log2(5^q))
};

#include "numtext/pow5_table.inc"

// The entry for 5^q, POW5_MIN_Q <= q <= POW5_MAX_Q.
inline const Pow5Entry& pow5Entry(int q) { return POW5_TABLE[q - POW5_MIN_Q]; }
