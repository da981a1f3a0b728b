// Integer core of the printing side, shared by print.cpp and its tests.
#pragma once

#include <cstdint>

// A finite nonzero |x| as its 17 significant digits: |x| ~ digits17 x
// 10^(pointPos - 17), with 10^16 <= digits17 < 10^17. Trailing zeros are kept.
struct Decimal17 {
    std::uint64_t digits17;
    int pointPos;
};

// x = m * 2^e with m != 0: the exact expansion cut after 18 significant
// digits, rounded half up to 17.
Decimal17 decimal17(std::uint64_t m, int e);

// floor(m * 2^e * 10^q) for m with its top bit set, when the result lies in
// [10^17, 2 * 10^18). Exact for every such input.
std::uint64_t scaledFloor(std::uint64_t m, int e, int q);

// Given `candidate` = floor(m * 2^e * 10^q) or one less, returns the exact
// floor, by big-integer comparison. The slow path of scaledFloor.
std::uint64_t settleFloor(std::uint64_t m, int e, int q, std::uint64_t candidate);
