// Conversion of decimal significands to doubles, shared by the scanner and
// the whole-text conversion.
#pragma once

#include <cstdint>

// The double nearest to w x 10^q (ties toward zero), negated when `negative`.
// w holds at most 19 significant digits; q may be any exponent.
double decimalToDouble(std::uint64_t w, std::int64_t q, bool negative);
