// Number text: how movra reads numbers from text and prints them.
//
// These rules are movra's input and output formats. They hold whatever the C
// library or the locale would do: six white-space bytes, "." as the only
// decimal point, 24 significant digits read with ties toward zero, and
// printed digits rounded twice (to 17 significant digits, then to the places
// shown) with three-digit exponents.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- byte classes

constexpr bool isWhiteSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// Takes an int so that the end-of-input mark of the byte-wise reading (-1)
// is simply no digit.
inline bool isDigit(int c) { return static_cast<unsigned>(c - '0') < 10u; }
// The letter that begins an exponent, in either case; as for isDigit, the
// end-of-input mark is none. Every reading asks this one test, so that
// another form of the mark is one edit.
inline bool isExponentMark(int c) { return (c | 0x20) == 'e'; }

// ---------------------------------------------------------------- input source

// Characters one number may take after its sign; a number text is at most
// NUMBER_TEXT_CAP + 1 characters.
constexpr int NUMBER_TEXT_CAP = 349;

// Fills `into` with up to `max` bytes; 0 means the end of input (end of file
// or a read error alike).
using ReadBytesFn = std::size_t (*)(void* handle, unsigned char* into, std::size_t max);

// What a reading meets besides numbers, told to its caller through the
// source so that the caller can warn of it. Places are byte offsets in the
// input (sourceOffset): `from` is where the text concerned begins, or the
// white space before it; `to` is where it ends, where that is known.
enum class ReadingNotice {
    stoppedAtText, // a record read on its own: text where a time should begin
    noAmplitude,   // a record read on its own: a time without an amplitude
    beyondRange,   // a number read as infinity, [from, to)
    numberCut,     // a number cut at NUMBER_TEXT_CAP characters; from: its rest
};
using NoticeFn = void (*)(ReadingNotice notice, std::uint64_t from, std::uint64_t to);

// A source of bytes with a one-byte give-back. Bytes at hand lie in
// [next, end); *end is always a NUL sentinel so that scanning loops stop there
// without a bounds check, and next[-1] is always readable (the byte just
// delivered, or a spare slot), so giving a byte back is next -= 1.
struct InputSource {
    const unsigned char* next;
    const unsigned char* end;
    unsigned char* block;  // file source: [0] keeps the last byte, data from [1]
    std::size_t blockSize; // bytes of data the block takes per read
    ReadBytesFn readBytes; // null for a string source
    void* handle;
    std::uint64_t endOffset; // the offset in the input of the byte at `end`
    // Called, when set, with what the reading meets (ReadingNotice). Only
    // the byte-wise reading meets the length cap, and only records read on
    // their own (readLoneRecord) are told of beyond numberCut.
    NoticeFn onNotice;
};

// A file source over `storage`, which must hold blockSize + 2 bytes, whose
// first byte lies at `startOffset` of the input.
void openFileSource(InputSource& source, unsigned char* storage, std::size_t blockSize,
                    ReadBytesFn readBytes, void* handle, std::uint64_t startOffset);

// A source over `size` bytes of text; text[size] must be readable and NUL
// (std::string and C strings qualify). NUL bytes inside the text are
// ordinary bytes that begin no number.
void openTextSource(InputSource& source, const char* text, std::size_t size);

// The offset in the input of the next byte to be delivered.
inline std::uint64_t sourceOffset(const InputSource& source) {
    return source.endOffset - static_cast<std::uint64_t>(source.end - source.next);
}

// ------------------------------------------------------------------- reading

enum class ScanResult { read, failedAtByte, failedAtEnd };

// One number, skipping white space before it. `destination` is written only
// when the result is ScanResult::read.
ScanResult scanNumber(InputSource& source, double& destination);

// The record "%lf %lf": 2 both read, 1 time only, 0 time failed at a byte,
// -1 time failed at the end of input.
int readRecord(InputSource& source, double& time, double& amplitude);

// Many records "%lf %lf" at once, each one that readRecord would read with
// the result 2 from the bytes at hand: numbers followed by white space, not
// too long, none at the end of the bytes at hand, and none that may be
// beyond the range of a double: every number a batch reads is finite, so
// that only readRecord ever reads one as infinity. Reads at most `max`
// records into times[i] and amplitudes[i] and returns how many; it stops
// before the first record that is not of this kind, which readRecord then
// takes (0 means that readRecord must take the next record). Only the bytes
// at hand are looked at; nothing is read from the file.
int readPlainRecords(InputSource& source, double* times, double* amplitudes, int max);

// The same without converting the amplitudes: their texts are left in
// amplitudeTexts[i], valid until the source is read again, and
// plainNumberValue converts one of them.
int readPlainRecordTimes(InputSource& source, double* times, const unsigned char** amplitudeTexts,
                         int max);
double plainNumberValue(const InputSource& source, const unsigned char* text);

// The single number "%lf" of an argument string (its NUL is the end of
// input): 1 read, 0 failed at a byte, -1 failed at the end.
int readNumberArg(const char* text, double& destination);

// How a limit argument reads: the number "%lf" reads, and what of it is
// worth a warning, since a limit read other than meant moves the window.
enum class LimitReading {
    plain,      // a number, with white space around it at most
    notANumber, // text that does not begin a number: the limit is unchanged
    tooLong,    // a number cut at NUMBER_TEXT_CAP characters, the rest ignored
    textAfter,  // a number with text after it (the decimal comma of "2,5")
};

// Reads the argument `text` into `limit` as readNumberArg does, and says how
// it read. The number's own text lies in [numberStart, numberEnd) of `text`.
LimitReading readLimitText(const char* text, double& limit, const char*& numberStart,
                           const char*& numberEnd);

// The exact conversion of a whole number text (optional "-", digits,
// optional "." and digits, optional "e", optional "-", digits; no "+" or
// "E") to a double: 24 significant digits, round to nearest, ties toward
// zero. This is the reference the fast paths are held to.
double numberTextToDouble(const char* text, std::size_t length);

// ------------------------------------------------------------------ printing

// The NaN that an invalid operation such as infinity minus infinity makes on
// x86: sign set, only the quiet bit in the fraction. It prints "1#IND" (the
// other NaNs "1#QNAN"), and movra's own arithmetic makes it on every machine.
constexpr std::uint64_t INDEFINITE_NAN_BITS = 0xFFF8000000000000u;

// The decimal form of a double: value = 0.digits x 10^pointPos.
struct DecimalDigits {
    bool negative;
    int pointPos;
    int length;      // characters in digits, 1 to 17
    char digits[18]; // NUL-terminated: significant digits, "0", "1#INF", "1#IND" or "1#QNAN"
};

// The exact expansion of |x| cut after 18 significant digits, rounded half up
// to 17, trailing zeros dropped.
DecimalDigits toDecimalDigits(double x);

// Rounds D.digits to n places by character, half up, into `out` (which
// must hold n + 2 bytes when n >= 0). Returns the number of characters
// written (0 when n < 0) and may raise D.pointPos.
int roundDigits(DecimalDigits& d, int n, char* out);

// The largest precision the forms take.
constexpr int FORM_PRECISION_MAX = 17;

// Longest text of one form: the f-form of the largest double with P = 5 takes
// 316 characters; this leaves room for any of the three forms at P <=
// FORM_PRECISION_MAX.
constexpr int FORM_TEXT_MAX = 340;

// The three printed forms without the field, written into `out` (at least
// FORM_TEXT_MAX bytes, no NUL added). Return the text's length.
int formatE(double x, int precision, char* out);
int formatF(double x, int precision, char* out);
int formatG(double x, int precision, char* out);

// Right-justifies `text` in a field of `width`: spaces first, text written
// whole when longer. Returns the characters written.
int writeField(char* out, const char* text, int length, int width);

// Longest sample line: "%15.8e %10.5f " is at most 16 + 1 + 316 + 1 characters.
constexpr int SAMPLE_LINE_MAX = 16 + 1 + FORM_TEXT_MAX + 1;

// The line "%15.8e %10.5f " (without its line end) straight into `out`, which
// must have room for SAMPLE_LINE_MAX bytes. Returns its length. This is the
// fast path of the output file; it is equal to writeField(formatE(time, 8),
// 15) + " " + writeField(formatF(amplitude, 5), 10) + " ".
int formatSampleLine(double time, double amplitude, char* out);
