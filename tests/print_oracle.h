// Exact printing reference for the tests: the decimal digits of a double
// computed with GMP from its full expansion, and the three forms composed from
// them with plain string operations.
#pragma once

#include "numtext/numtext.h"

#include <cstdint>
#include <string>

struct OracleDigits {
    DecimalDigits rule; // the expansion cut after 18 digits, half up to 17
    // The 18 digits end in 5 with nothing behind, or lie within 2^-80
    // (relative) of such a value; then `other` holds the 17 digits rounded
    // the opposite way and either answer is acceptable.
    bool eitherWay;
    DecimalDigits other;
};

OracleDigits oracleDigits(double x);

// floor(m * 2^e * 10^q), exactly, when it fits in 64 bits.
std::uint64_t oracleScaledFloor(std::uint64_t m, int e, int q);

// Rounds d.digits to n places by character, half up (may raise d.pointPos).
std::string oracleRound(DecimalDigits& d, int n);

std::string oracleFormE(DecimalDigits d, int precision);
std::string oracleFormF(DecimalDigits d, int precision);
std::string oracleFormG(DecimalDigits d, int precision);
std::string oracleField(const std::string& text, int width);

// The sample line "%15.8e %10.5f " composed from the forms above.
std::string oracleSampleLine(const DecimalDigits& time, const DecimalDigits& amplitude);
