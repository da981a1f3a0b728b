// Powers of five as 128-bit significands, shared by reading and printing.
#pragma once

#include <cstdint>

struct Pow5Entry {
    std::uint64_t hi, lo; // significand, top bit of hi set, truncated
    int log2;             // floor(log2(5^q))
};

#include "numtext/pow5_table.inc"

// The entry for 5^q, POW5_MIN_Q <= q <= POW5_MAX_Q.
inline const Pow5Entry& pow5Entry(int q) { return POW5_TABLE[q - POW5_MIN_Q]; }
