// Exact reference for reading number texts, on GMP rationals: the slow,
// obviously right way, held against the product code's fast paths.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct OracleResult {
    double value;
    bool tie;              // the 24-digit value lay exactly halfway between two doubles
    int significantDigits; // in the text, leading zeros not counted
};

// Converts a number text (optional "-", digits, optional "." and digits,
// optional "e", optional "-", digits) by the reading rules: 24 significant
// digits, the 25th rounding the 24th half up, round to nearest with ties
// toward zero, overflow to infinity, underflow through subnormals to zero.
OracleResult oracleRead(std::string_view text);

// The exact decimal expansion of mantissa x 2^exponent as significant digits
// and a decimal exponent: value = digits x 10^decimalExponent.
struct ExactDecimal {
    std::string digits;
    int decimalExponent;
};
ExactDecimal exactDecimal(std::uint64_t mantissa, int exponent);
