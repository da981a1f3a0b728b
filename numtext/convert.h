// Conversion of decimal significands to doubles, shared by the scanner and
// the whole-text conversion. The common case is inline so that the scanner
// converts without a call.
#pragma once

#include "compiler/compiler.h"
#include "numtext/powers.h"
#include "numtext/uint128.h"

#include <bit>
#include <cstdint>

// The double nearest to d x 10^q (ties toward zero), negated when
// `negative`, by exact big-integer arithmetic; d < 10^25.
double exactToDouble(Uint128 d, std::int64_t q, bool negative);

// The same for w of at most 19 digits, fast.
inline double decimalToDouble(std::uint64_t w, std::int64_t q, bool negative) {
    // Both operands exact, so the quotient is correctly rounded (the fast
    // path of W. D. Clinger, "How to Read Floating Point Numbers
    // Accurately", 1990); and it is never a tie, since w / 10^k halfway
    // between doubles would need more than 53 bits in w / 5^k.
    if (q < 0 && q >= -22 && w < (1ull << 53)) {
        double x = static_cast<double>(static_cast<std::int64_t>(w)) / POW10_EXACT[-q];
        // The sign as a bit, not a branch: signs of amplitudes are as good as
        // random, and a mispredicted branch costs more than the division.
        return std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) |
                                     (static_cast<std::uint64_t>(negative) << 63));
    }
    if (w == 0) return negative ? -0.0 : 0.0;
    if (q < POW5_MIN_Q || q > POW5_MAX_Q) return exactToDouble(Uint128{0, w}, q, negative);
    // w x 5^q from the truncated 128-bit table entry, as in D. Lemire, "Number
    // Parsing at a Gigabyte per Second" (2021). The product z below
    // lies at most 2 units of its last place under the true one, so only a
    // rest of exactly half or one unit below half leaves the rounding open;
    // that, and results near the subnormal or overflow range, go to the exact
    // path.
    int e10 = static_cast<int>(q);
    int lz = std::countl_zero(w);
    std::uint64_t wn = w << lz;
    const Pow5Entry& p = pow5Entry(e10);
    const Uint128 z = add64(multiply64(wn, p.hi), multiply64(wn, p.lo).high);
    const std::uint64_t high = z.high;
    const std::uint64_t low = z.low;
    int upperBit = static_cast<int>(high >> 63); // z has 127 or 128 bits
    int roundShift = 9 + upperBit;
    std::uint64_t withRoundBit = high >> roundShift; // 53 bits and the round bit
    std::uint64_t roundBit = withRoundBit & 1;
    std::uint64_t belowMask = (1ull << roundShift) - 1;
    std::uint64_t below = high & belowMask;
    // Branch-free: the round bit is as good as random in real data.
    std::uint64_t belowZero = static_cast<std::uint64_t>((below | low) == 0);
    std::uint64_t belowAllOnes = static_cast<std::uint64_t>((below == belowMask) & (low == ~0ull));
    std::uint64_t open = (roundBit & belowZero) | ((roundBit ^ 1) & belowAllOnes);
    int field = 11 + upperBit + p.log2 - lz + e10 + 1075;
    if (open != 0 || field < 1 || field > 2045) return exactToDouble(Uint128{0, w}, q, negative);
    std::uint64_t mantissa = (withRoundBit >> 1) + (roundBit & (belowZero ^ 1));
    // A mantissa rounded up to 2^53 carries into the exponent field by itself.
    std::uint64_t bits = (static_cast<std::uint64_t>(field) << 52) + (mantissa - (1ull << 52));
    return std::bit_cast<double>(bits | (static_cast<std::uint64_t>(negative) << 63));
}
