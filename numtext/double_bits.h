// The fields of a double's bits, for reading and printing alike.
#pragma once

#include <bit>
#include <cstdint>

constexpr int EXPONENT_ALL_ONES = 0x7FF;
constexpr std::uint64_t HIDDEN_BIT = std::uint64_t{1} << 52;

struct DoubleParts {
    bool negative;
    int biasedExponent;
    std::uint64_t fraction;
};

inline DoubleParts splitDouble(double x) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    return {(bits >> 63) != 0, static_cast<int>((bits >> 52) & 0x7FF), bits & (HIDDEN_BIT - 1)};
}

inline bool isZero(const DoubleParts& v) { return v.biasedExponent == 0 && v.fraction == 0; }
