// The double arithmetic of the two passes: the window sum, the mean and the
// correction of each sample. Every operation rounds once to double, and a
// NaN that one of them makes has the same bits on every machine, so that
// "a.out" and the report are the same bytes everywhere.
#pragma once

#include <bit>
#include <cstdint>

#include "compiler/compiler.h"
#include "numtext/numtext.h"

// A NaN made here is INDEFINITE_NAN_BITS, the NaN of an invalid operation as
// x86 makes it. ARM and IBM Z make the same NaN with the sign clear, which
// would print "1.#QNAN", so a NaN is never left to the hardware to choose.
inline constexpr std::uint64_t QUIET_NAN_BIT = 0x0008000000000000u;

// The NaN that an operation on `a` and `b` gives, once its result is known to
// be one: a NaN operand is passed on with its sign and bits (made quiet, as
// every machine does; the first when both are NaNs), and otherwise the
// operation itself made it.
MOVRA_COLD inline double nanOfOperation(double a, double b) {
    if (a != a) return std::bit_cast<double>(std::bit_cast<std::uint64_t>(a) | QUIET_NAN_BIT);
    if (b != b) return std::bit_cast<double>(std::bit_cast<std::uint64_t>(b) | QUIET_NAN_BIT);
    return std::bit_cast<double>(INDEFINITE_NAN_BITS);
}

// a + b, a - b and a / b with NaNs as above. The check after the operation is
// one never-taken branch on real data.
inline double addDoubles(double a, double b) {
    const double r = a + b;
    if (r != r) [[unlikely]]
        return nanOfOperation(a, b);
    return r;
}

inline double subtractDoubles(double a, double b) {
    const double r = a - b;
    if (r != r) [[unlikely]]
        return nanOfOperation(a, b);
    return r;
}

inline double divideDoubles(double a, double b) {
    const double r = a / b;
    if (r != r) [[unlikely]]
        return nanOfOperation(a, b);
    return r;
}
