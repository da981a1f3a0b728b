// Input sources and the reading of numbers and records.
//
// A number lying wholly inside the bytes at hand is scanned straight from
// them; a number that reaches the end of the block, holds more than 19
// digits or comes near the length cap is read again byte by byte
// from its first byte, which is still in the block.
#include "numtext/compiler.h"
#include "numtext/convert.h"
#include "numtext/numtext.h"
#include "numtext/powers.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr int END_OF_INPUT = -1;
// Digits of a number that the in-block scan converts itself.
constexpr int FAST_DIGITS = 19;
// The in-block scan gives up on texts this long and leaves them to the
// byte-wise reading, which stops at the length cap. Without this bound every
// number of a long run of digits would scan the whole run first, and reading
// it would take quadratic time.
constexpr std::ptrdiff_t FAST_TEXT_MAX = 64;

// Called when next == end. The last byte delivered moves to slot 0 so that it
// can still be given back; a source that has ended forgets its reader, so it
// stays ended.
MOVRA_NOINLINE bool refill(InputSource& source) {
    if (source.readBytes == nullptr) return false;
    unsigned char* data = source.block + 1;
    source.block[0] = source.end[-1];
    std::size_t count = source.readBytes(source.handle, data, source.blockSize);
    if (count == 0 || count > source.blockSize) {
        source.readBytes = nullptr;
        data[0] = 0;
        source.next = data;
        source.end = data;
        return false;
    }
    data[count] = 0;
    source.next = data;
    source.end = data + count;
    return true;
}

int nextByte(InputSource& source) {
    if (source.next == source.end && !refill(source)) return END_OF_INPUT;
    return *source.next++;
}

void giveBack(InputSource& source, int byte) {
    if (byte != END_OF_INPUT) source.next -= 1;
}

// Eight bytes as one little-endian word, byte 0 (the first digit) lowest.
// Compilers turn the shifts into one load on little-endian machines and a
// load with a byte swap on big-endian ones.
std::uint64_t loadEight(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// Eight digit values (0 to 9, one a byte, the first digit lowest) as a
// number: pairs first (10 d0 + d1 in every other byte), then the four pairs
// weighted 10^6, 10^4, 100, 1 by two multiplies that each gather two pairs in
// the upper half of the word.
std::uint64_t eightDigitsValue(std::uint64_t v) {
    v = v * 10 + (v >> 8);
    constexpr std::uint64_t pairMask = 0x000000FF000000FFull;
    std::uint64_t outer = (v & pairMask) * (100 + (1000000ull << 32));
    std::uint64_t inner = ((v >> 16) & pairMask) * (1 + (10000ull << 32));
    return (outer + inner) >> 32;
}

// Accumulates the digits from p into w and returns the first byte after
// them, or the first at FAST_TEXT_MAX from `body`. While eight bytes are
// readable (the last may be the sentinel) a run of up to eight digits is
// taken in one step, without a branch per digit: the lengths of digit runs
// vary from number to number and a loop's exit would be mispredicted. w
// wraps harmlessly past 19 digits, which the caller rejects.
MOVRA_ALWAYS_INLINE const unsigned char* takeDigitRun(const unsigned char* p,
                                                      const unsigned char* body,
                                                      const unsigned char* end, std::uint64_t& w) {
    while (end - p >= 7 && p - body < FAST_TEXT_MAX) {
        std::uint64_t values = loadEight(p) ^ 0x3030303030303030ull;
        // High bit of a byte set when it is no digit, i.e. its value is 10 or
        // more. A carry out of a non-digit byte may flag the bytes after it,
        // never one before, so the lowest flag marks the first non-digit.
        std::uint64_t nonDigit =
            ((values + 0x7676767676767676ull) | values) & 0x8080808080808080ull;
        if (nonDigit != 0) {
            int n = std::countr_zero(nonDigit) >> 3;
            // The n digits moved to the top, zeros in front of them; with no
            // digit at all the (meaningless) value is masked off.
            std::uint64_t run = eightDigitsValue(values << ((64 - 8 * n) & 63));
            w = w * POW10[n] + (run & (0 - static_cast<std::uint64_t>(n != 0)));
            return p + n;
        }
        w = w * 100000000 + eightDigitsValue(values);
        p += 8;
    }
    while (isDigit(*p) && p - body < FAST_TEXT_MAX) {
        w = w * 10 + static_cast<unsigned>(*p - '0');
        ++p;
    }
    return p;
}

// The significant digits of a number of `digitCount` digits written in
// [from, to): its leading zeros, and the point among them, do not count.
std::ptrdiff_t significantDigits(const unsigned char* from, const unsigned char* to,
                                 std::ptrdiff_t digitCount) {
    for (; from != to && (*from == '0' || *from == '.'); ++from)
        digitCount -= *from == '0';
    return digitCount;
}

// What the in-block scan makes of a number text: where it stops, its
// significand and decimal exponent, and whether it must be left to the
// byte-wise reading (too long, or more than 19 significant digits).
struct InBlockText {
    const unsigned char* stop;
    std::uint64_t w;
    std::int64_t q;
    bool negative;
    bool anyDigit;
    bool tooLong;
};

// Scans the number text at p, a byte that is not white space, within the
// bytes before `end` (where the sentinel stops every loop).
MOVRA_ALWAYS_INLINE InBlockText scanInBlock(const unsigned char* p, const unsigned char* end) {
    // Signs without branches: they are as good as random in real data.
    bool negative = *p == '-';
    p += negative | (*p == '+');
    const unsigned char* body = p;
    // Leading zeros are taken like other digits (they leave w at 0) and
    // only discounted when a text has more than 19 digits.
    std::uint64_t w = 0;
    p = takeDigitRun(p, body, end, w);
    std::ptrdiff_t digitCount = p - body;
    std::int64_t q = 0;
    if (*p == '.') {
        ++p;
        const unsigned char* fraction = p;
        p = takeDigitRun(p, body, end, w);
        digitCount += p - fraction;
        q = -(p - fraction);
    }
    bool anyDigit = digitCount != 0;
    if (anyDigit && (*p | 0x20) == 'e') {
        ++p;
        bool exponentNegative = *p == '-';
        p += exponentNegative | (*p == '+');
        std::int64_t e = 0;
        // Two-digit exponents are the common case: taken without a loop. The
        // sentinel stops the reads: p[1] is read only after a digit at p[0].
        if (isDigit(p[0]) && isDigit(p[1]) && !isDigit(p[2])) {
            e = (p[0] - '0') * 10 + (p[1] - '0');
            p += 2;
        }
        while (isDigit(*p) && p - body < FAST_TEXT_MAX) {
            if (e < 1000000000) e = e * 10 + (*p - '0');
            ++p;
        }
        q += exponentNegative ? -e : e;
    }
    bool tooLong =
        p - body >= FAST_TEXT_MAX ||
        (digitCount > FAST_DIGITS && significantDigits(body, p, digitCount) > FAST_DIGITS);
    return {p, w, q, negative, anyDigit, tooLong};
}

// The digits of a run of at most seven at p, taken in one step into w.
// Clears `fits` when eight digits or more follow, which the caller leaves to
// the general scan.
MOVRA_ALWAYS_INLINE int takeShortDigitRun(const unsigned char* p, std::uint64_t& w, bool& fits) {
    const std::uint64_t values = loadEight(p) ^ 0x3030303030303030ull;
    const std::uint64_t nonDigit =
        ((values + 0x7676767676767676ull) | values) & 0x8080808080808080ull;
    fits &= nonDigit != 0;
    const int n = std::countr_zero(nonDigit | (1ull << 63)) >> 3;
    const std::uint64_t run = eightDigitsValue(values << ((64 - 8 * n) & 63));
    w = w * POW10[n] + (run & (0 - static_cast<std::uint64_t>(n != 0)));
    return n;
}

// The common short texts without a loop: a sign, runs of at most seven
// digits before and after the point, an exponent of two digits or none. It
// reads at most 21 bytes from p. Returns false (and nothing usable) for any
// other text, which the general scan then takes.
MOVRA_ALWAYS_INLINE bool scanShort(const unsigned char* p, InBlockText& t) {
    const bool negative = *p == '-';
    p += negative | (*p == '+');
    std::uint64_t w = 0;
    bool fits = true;
    int digits = takeShortDigitRun(p, w, fits);
    p += digits;
    std::int64_t q = 0;
    if (*p == '.') {
        ++p;
        const int fractionDigits = takeShortDigitRun(p, w, fits);
        p += fractionDigits;
        digits += fractionDigits;
        q = -fractionDigits;
    }
    const bool anyDigit = digits != 0;
    if (anyDigit && (*p | 0x20) == 'e') {
        ++p;
        const bool exponentNegative = *p == '-';
        p += exponentNegative | (*p == '+');
        if (!(isDigit(p[0]) && isDigit(p[1]) && !isDigit(p[2]))) return false;
        const std::int64_t e = (p[0] - '0') * 10 + (p[1] - '0');
        p += 2;
        q += exponentNegative ? -e : e;
    }
    t = {p, w, q, negative, anyDigit, false};
    return fits;
}

// Byte-wise reading of one number whose first byte is the next one delivered.
MOVRA_COLD ScanResult scanNumberBytewise(InputSource& source, double& destination) {
    char text[NUMBER_TEXT_CAP + 2];
    int length = 0;
    int used = 0;
    bool cut = false;
    int byte = nextByte(source);
    if (byte == '-') {
        text[length++] = '-';
        byte = nextByte(source);
    } else if (byte == '+') {
        byte = nextByte(source);
    }
    // Asked only for a byte that would continue the number: without room
    // for it the number is cut.
    auto room = [&] {
        if (used < NUMBER_TEXT_CAP) return true;
        cut = true;
        return false;
    };
    // Returns how many digits it took.
    auto takeDigits = [&] {
        const int before = used;
        while (isDigit(byte) && room()) {
            text[length++] = static_cast<char>(byte);
            ++used;
            byte = nextByte(source);
        }
        return used - before;
    };
    int mantissaDigits = takeDigits();
    if (byte == '.' && room()) {
        text[length++] = '.';
        ++used;
        byte = nextByte(source);
        mantissaDigits += takeDigits();
    }
    // An exponent needs a digit before it; its own digits may be absent.
    if (mantissaDigits != 0 && (byte == 'e' || byte == 'E') && room()) {
        text[length++] = 'e';
        ++used;
        byte = nextByte(source);
        if ((byte == '-' || byte == '+') && room()) {
            if (byte == '-') text[length++] = '-';
            ++used;
            byte = nextByte(source);
        }
        takeDigits();
    }
    giveBack(source, byte);
    if (cut && source.onNumberCut != nullptr) source.onNumberCut(source);
    if (mantissaDigits == 0)
        return byte == END_OF_INPUT ? ScanResult::failedAtEnd : ScanResult::failedAtByte;
    destination = numberTextToDouble(text, static_cast<std::size_t>(length));
    return ScanResult::read;
}

} // namespace

void openFileSource(InputSource& source, unsigned char* storage, std::size_t blockSize,
                    ReadBytesFn readBytes, void* handle) {
    storage[0] = 0;
    storage[1] = 0;
    source.block = storage;
    source.blockSize = blockSize;
    source.readBytes = readBytes;
    source.handle = handle;
    source.next = storage + 1;
    source.end = storage + 1;
    source.onNumberCut = nullptr;
}

void openTextSource(InputSource& source, const char* text, std::size_t size) {
    source.next = reinterpret_cast<const unsigned char*>(text);
    source.end = source.next + size;
    source.block = nullptr;
    source.blockSize = 0;
    source.readBytes = nullptr;
    source.handle = nullptr;
    source.onNumberCut = nullptr;
}

ScanResult scanNumber(InputSource& source, double& destination) {
    const unsigned char* p = source.next;
    for (;;) {
        while (isWhiteSpace(*p))
            ++p;
        if (p != source.end) break;
        source.next = p;
        if (!refill(source)) return ScanResult::failedAtEnd;
        p = source.next;
    }
    const InBlockText t = scanInBlock(p, source.end);
    // At the end of a block the number may go on in the next one; a source
    // without a reader has no next block.
    bool blockEnd = t.stop == source.end && source.readBytes != nullptr;
    if (blockEnd || t.tooLong) {
        source.next = p;
        return scanNumberBytewise(source, destination);
    }
    source.next = t.stop;
    if (!t.anyDigit)
        return t.stop == source.end ? ScanResult::failedAtEnd : ScanResult::failedAtByte;
    destination = decimalToDouble(t.w, t.q, t.negative);
    return ScanResult::read;
}

int readRecord(InputSource& source, double& time, double& amplitude) {
    ScanResult first = scanNumber(source, time);
    if (first != ScanResult::read) return first == ScanResult::failedAtEnd ? -1 : 0;
    // The white space between the two numbers is skipped by scanNumber itself.
    if (scanNumber(source, amplitude) != ScanResult::read) return 1;
    return 2;
}

namespace {

// Tokens gathered before a batch converts them: enough numbers for the core
// to work on several at once, few enough that a record that is not plain
// costs little classification in vain.
constexpr int BATCH_TOKENS = 64;
constexpr std::ptrdiff_t WINDOW = 64;
// Bytes readable behind every window, so that the short scan of a number
// that starts in it never reads past the bytes at hand.
constexpr std::ptrdiff_t SHORT_READ_ROOM = 32;

// The number of set bits, in plain arithmetic: the x86-64 baseline has no
// instruction for it, and the library call would cost more than this.
MOVRA_ALWAYS_INLINE int bitCount(std::uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555u);
    v = (v & 0x3333333333333333u) + ((v >> 2) & 0x3333333333333333u);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int>((v * 0x0101010101010101u) >> 56);
}

// The positions of the set bits of `bits` as pointers from `base`, in order.
// Eight are written without a loop whatever their number, so that the
// varying count of numbers in a window costs no mispredicted loop exit in
// the common case; the positions past the count are never used. `out` must
// have room for max(8, popcount) pointers.
MOVRA_ALWAYS_INLINE int extractStarts(std::uint64_t bits, const unsigned char* base,
                                      const unsigned char** out) {
    const int n = bitCount(bits);
    for (int i = 0; i < 8; ++i) {
        // The top bit changes no position but keeps the count defined (and
        // free of a branch) once the bits run out.
        out[i] = base + std::countr_zero(bits | (1ull << 63));
        bits &= bits - 1;
    }
    for (int i = 8; i < n; ++i) {
        out[i] = base + std::countr_zero(bits);
        bits &= bits - 1;
    }
    return n;
}

// A number of a batch: the short scan, or the general one when the short
// one cannot take the text.
MOVRA_NOINLINE InBlockText scanLongToken(const unsigned char* p, const unsigned char* end) {
    return scanInBlock(p, end);
}

MOVRA_ALWAYS_INLINE InBlockText scanToken(const unsigned char* p, const unsigned char* end) {
    InBlockText t;
    if (scanShort(p, t)) return t;
    return scanLongToken(p, end);
}

// A number that readRecord would read whole from the bytes at hand, with
// white space (not the sentinel) right behind it.
MOVRA_ALWAYS_INLINE bool isPlain(const InBlockText& t) {
    return t.anyDigit & !t.tooLong & isWhiteSpace(*t.stop);
}

// The batch reading: the bytes at hand are classified 64 at a time into
// white space and the rest, the starts of the numbers taken out of the masks,
// and then the numbers of a batch scanned one after another with no
// dependence between them. A number starts at a byte that is not white space
// behind one that is; the byte at `next` counts as behind white space, since
// readRecord would begin there. Pairs of such starts whose numbers are both
// plain are exactly the records readRecord reads with the result 2; the
// first pair that is not ends the batch, and `next` is left at its start.
template <bool convertAmplitudes>
MOVRA_ALWAYS_INLINE int readPlain(InputSource& source, double* times, double* amplitudes,
                                  const unsigned char** amplitudeTexts, int max) {
    const unsigned char* const end = source.end;
    const unsigned char* window = source.next;
    const unsigned char* starts[BATCH_TOKENS + WINDOW];
    std::uint64_t behindWhiteSpace = 1;
    const unsigned char* resume = source.next; // behind the last record read
    int pending = 0; // a start carried over to the next batch, in starts[0]
    int count = 0;
    while (count < max) {
        int n = pending;
        while (n < BATCH_TOKENS && end - window >= WINDOW + SHORT_READ_ROOM) {
            const std::uint64_t white = movra_simd::whiteSpaceMask64(window);
            const std::uint64_t begins = ~white & ((white << 1) | behindWhiteSpace);
            behindWhiteSpace = white >> 63;
            n += extractStarts(begins, window, starts + n);
            window += WINDOW;
        }
        if (n < 2) {
            pending = n;
            break;
        }
        const int pairs = std::min(n / 2, max - count);
        for (int j = 0; j < pairs; ++j) {
            const InBlockText t = scanToken(starts[2 * j], end);
            const InBlockText a = scanToken(starts[2 * j + 1], end);
            if ((static_cast<int>(isPlain(t)) & static_cast<int>(isPlain(a))) == 0) {
                source.next = starts[2 * j];
                return count;
            }
            times[count] = decimalToDouble(t.w, t.q, t.negative);
            if constexpr (convertAmplitudes)
                amplitudes[count] = decimalToDouble(a.w, a.q, a.negative);
            else
                amplitudeTexts[count] = starts[2 * j + 1];
            ++count;
            resume = a.stop;
        }
        pending = n - 2 * pairs;
        if (pending > 1 || (pending == 1 && count == max)) {
            source.next = starts[2 * pairs];
            return count;
        }
        starts[0] = starts[n - 1];
    }
    // Everything between the last record and the unclassified rest is white
    // space; the last number may reach beyond the classified windows.
    source.next = pending != 0 ? starts[0] : resume > window ? resume : window;
    return count;
}

} // namespace

int readPlainRecords(InputSource& source, double* times, double* amplitudes, int max) {
    return readPlain<true>(source, times, amplitudes, nullptr, max);
}

int readPlainRecordTimes(InputSource& source, double* times, const unsigned char** amplitudeTexts,
                         int max) {
    return readPlain<false>(source, times, nullptr, amplitudeTexts, max);
}

double plainNumberValue(const InputSource& source, const unsigned char* text) {
    const InBlockText t = scanInBlock(text, source.end);
    return decimalToDouble(t.w, t.q, t.negative);
}

int readNumberArg(const char* text, double& destination) {
    InputSource source;
    openTextSource(source, text, std::strlen(text));
    switch (scanNumber(source, destination)) {
    case ScanResult::read:
        return 1;
    case ScanResult::failedAtByte:
        return 0;
    case ScanResult::failedAtEnd:
        break;
    }
    return -1;
}
