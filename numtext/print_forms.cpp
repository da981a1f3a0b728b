// The three printed forms, "%e", "%f" and "%g" with three-digit exponents,
// built character by character from the 17-digit decimal form: the second
// rounding goes by character code, so the texts of infinities and NaNs pass
// through the same steps.
#include "numtext/numtext.h"
#include "numtext/print_internal.h"

#include <cassert>
#include <cstring>

namespace {

// Writes nothing when count is zero or negative. Callers pass differences such as width - length
// or precision - 1 without checking their sign.
char* putChars(char* o, const char* from, int count) {
    if (count > 0) {
        std::memcpy(o, from, static_cast<std::size_t>(count));
        o += count;
    }
    return o;
}

char* putRepeated(char* o, char c, int count) {
    if (count > 0) {
        std::memset(o, c, static_cast<std::size_t>(count));
        o += count;
    }
    return o;
}

} // namespace

// ------------------------------------------------------ rounding by character

int roundDigits(DecimalDigits& d, int n, char* out) {
    // A negative n returns 0 and writes no digits. formatF then prints only zeros after the point.
    if (n < 0) return 0;
    for (int i = 0; i < n; ++i)
        out[i] = i < d.length ? d.digits[i] : '0';
    // Character codes decide: capital letters count as 5 or above, "#" below.
    if (n >= d.length || d.digits[n] < '5') return n;
    // Carries leftward through the nines; the first digit that is not a nine takes the increment.
    int i = n - 1;
    while (i >= 0 && out[i] == '9')
        out[i--] = '0';
    if (i >= 0) {
        ++out[i];
        return n;
    }
    // All n digits were nines, for example "999" with n = 2. The text becomes "100" and pointPos
    // rises by one, so out must have room for n + 1 characters.
    out[0] = '1';
    std::memset(out + 1, '0', static_cast<std::size_t>(n));
    ++d.pointPos;
    return n + 1;
}

// ------------------------------------------------------------ the three forms

int formatE(double x, int precision, char* out) {
    assert(precision >= 0 && precision <= FORM_PRECISION_MAX);
    DecimalDigits d = toDecimalDigits(x);
    char s[FORM_TEXT_MAX];
    s[0] = '0';
    roundDigits(d, precision + 1, s);
    char* o = out;
    if (d.negative) *o++ = '-';
    *o++ = s[0];
    if (precision > 0) {
        *o++ = '.';
        o = putChars(o, s + 1, precision);
    }
    // Zero comes with pointPos 0, which would print an exponent of -1, so its exponent is forced
    // to 0.
    bool zero = d.length == 1 && d.digits[0] == '0';
    o = putExponent(o, zero ? 0 : d.pointPos - 1);
    return static_cast<int>(o - out);
}

int formatF(double x, int precision, char* out) {
    assert(precision >= 0 && precision <= FORM_PRECISION_MAX);
    DecimalDigits d = toDecimalDigits(x);
    char s[FORM_TEXT_MAX];
    // Keeps pointPos + precision digits. For 0.005 with precision 2 this is n = 0, and the
    // rounding yields "1" with pointPos -1.
    int length = roundDigits(d, precision + d.pointPos, s);
    // pointPos is read after rounding, so a carry is seen here. For 9.99 with precision 1, "999"
    // becomes "100" with p = 2, which prints "10.0".
    int p = d.pointPos;
    char* o = out;
    if (d.negative) *o++ = '-';
    if (p > 0) {
        o = putChars(o, s, p);
        if (precision > 0) {
            *o++ = '.';
            o = putChars(o, s + p, precision);
        }
    } else {
        *o++ = '0';
        if (precision > 0) {
            *o++ = '.';
            // At most `precision` zeros are written. When -p exceeds it, length is 0 and nothing
            // else follows.
            o = putRepeated(o, '0', precision < -p ? precision : -p);
            o = putChars(o, s, length);
        }
    }
    return static_cast<int>(o - out);
}

namespace {

// Drops the zeros before the exponent (or the end) and then a bare point.
int trimFraction(char* text, int length) {
    if (std::memchr(text, '.', static_cast<std::size_t>(length)) == nullptr) return length;
    char* e = static_cast<char*>(std::memchr(text, 'e', static_cast<std::size_t>(length)));
    int end = e != nullptr ? static_cast<int>(e - text) : length;
    int keep = end;
    // Keeps digits up to the last nonzero one before the exponent. The exponent is then moved down
    // to close the gap.
    while (text[keep - 1] == '0')
        --keep;
    if (text[keep - 1] == '.') --keep;
    std::memmove(text + keep, text + end, static_cast<std::size_t>(length - end));
    return length - (end - keep);
}

} // namespace

int formatG(double x, int precision, char* out) {
    assert(precision >= 0 && precision <= FORM_PRECISION_MAX);
    if (precision == 0) precision = 1;
    DecimalDigits d = toDecimalDigits(x);
    int before = d.pointPos - 1;
    char s[FORM_TEXT_MAX];
    int length = roundDigits(d, precision, s);
    int exponent = d.pointPos - 1;
    char* o = out;
    if (d.negative) *o++ = '-';
    if (exponent < -4 || exponent >= precision) {
        *o++ = s[0];
        *o++ = '.';
        o = putChars(o, s + 1, precision - 1);
        o = putExponent(o, exponent);
    } else {
        // A carry added a digit, so one is dropped to keep `precision` significant digits. For
        // 9.99 with precision 2 this gives "10.", which trims to "10".
        if (exponent > before) --length;
        int p = d.pointPos;
        if (p > 0) {
            o = putChars(o, s, p);
            *o++ = '.';
            o = putChars(o, s + p, length - p);
        } else {
            *o++ = '0';
            *o++ = '.';
            o = putRepeated(o, '0', -p);
            o = putChars(o, s, length);
        }
    }
    return trimFraction(out, static_cast<int>(o - out));
}

int writeField(char* out, const char* text, int length, int width) {
    // Right-justifies the text; it is not padded when length reaches width.
    char* o = putRepeated(out, ' ', width - length);
    o = putChars(o, text, length);
    return static_cast<int>(o - out);
}
