// The exact decimal form of a double: its expansion cut after 18 significant
// digits and rounded half up to 17, in integer arithmetic with an exact
// big-integer fallback.
#include "numtext/numtext.h"
#include "numtext/print_internal.h"

DecimalDigits toDecimalDigits(double x) {
    DecimalDigits d{};
    DoubleParts v = splitDouble(x);
    d.negative = v.negative;
    if (v.biasedExponent == EXPONENT_ALL_ONES) {
        const char* text = "1#QNAN";
        if (v.fraction == 0)
            text = "1#INF";
        else if (std::bit_cast<std::uint64_t>(x) == INDEFINITE_NAN_BITS)
            text = "1#IND";
        d.length = static_cast<int>(std::strlen(text));
        std::memcpy(d.digits, text, static_cast<std::size_t>(d.length) + 1);
        d.pointPos = 1;
        return d;
    }
    if (isZero(v)) {
        d.negative = false;
        d.length = 1;
        d.digits[0] = '0';
        return d;
    }
    Decimal17 r = decimal17(v);
    std::uint64_t top = r.digits17 / POW10[8];
    d.digits[0] = static_cast<char>('0' + top / POW10[8]);
    put8(d.digits + 1, static_cast<std::uint32_t>(top % POW10[8]));
    put8(d.digits + 9, static_cast<std::uint32_t>(r.digits17 % POW10[8]));
    int length = 17;
    while (d.digits[length - 1] == '0')
        --length;
    d.digits[length] = '\0';
    d.length = length;
    d.pointPos = r.pointPos;
    return d;
}
