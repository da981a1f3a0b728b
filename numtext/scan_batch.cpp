// The batch reading of plain records: the bytes at hand classified a stride
// at a time, the numbers' starts taken from the masks, and the common short
// number texts scanned without a loop. Whatever is not plain is left to the
// byte-wise reading of scan.cpp, one record at a time. The short texts are
// taken by a vector kernel where the machine has one (scan_simd.h), chosen
// at run time on x86-64, and by eight bytes at a time elsewhere.
#include "compiler/compiler.h"
#include "numtext/byte_masks.h"
#include "numtext/convert.h"
#include "numtext/numtext.h"
#include "numtext/scan_core.h"
#include "numtext/scan_kernel.h"
#include "numtext/scan_simd.h"

#include <algorithm>
#include <bit>

namespace {

// Tokens gathered before a batch converts them: enough numbers for the core
// to work on several at once, few enough that a record that is not plain
// costs little classification in vain.
constexpr int BATCH_TOKENS = 64;
// Bytes classified at once: one bit each in a 64-bit mask.
constexpr std::ptrdiff_t STRIDE = 64;
// The most bytes the short scan reads from a number's first byte: a sign,
// seven digits, the point, seven digits, "e", the exponent's sign, its two
// digits and the byte after them.
constexpr std::ptrdiff_t SHORT_SCAN_BYTES = 1 + 7 + 1 + 7 + 1 + 1 + 3;
// Bytes readable behind every stride, so that the short scan of a number
// that starts in it never reads past the bytes at hand.
constexpr std::ptrdiff_t SHORT_READ_ROOM = 32;
static_assert(SHORT_SCAN_BYTES <= SHORT_READ_ROOM,
              "a short scan from the last byte of a stride stays within the bytes at hand");
// The most bytes the AVX2 record kernel reads from a number's first byte: a
// sign, sixteen bytes, and four past them (an exponent's mark, sign and
// digits after a run that fills the sixteen).
constexpr std::ptrdiff_t RECORD_SCAN_BYTES = 1 + 16 + 4;
static_assert(RECORD_SCAN_BYTES <= SHORT_READ_ROOM,
              "the record kernel stays within the bytes at hand");

// The digit run of at most seven at p, as digit values (one a byte, the first
// lowest) and its length. Clears `fits` when eight digits or more follow,
// which the caller leaves to the general scan.
struct ShortRun {
    std::uint64_t values;
    int length;
};

MOVRA_ALWAYS_INLINE ShortRun shortDigitRun(const unsigned char* p, bool& fits) {
    const std::uint64_t values = digitValues(p);
    const std::uint64_t nonDigit = nonDigitFlags(values);
    fits &= nonDigit != 0;
    return {values, std::countr_zero(nonDigit | (1ull << 63)) >> 3};
}

// The common short texts without a loop: a sign, runs of at most seven
// digits before and after the point, an exponent of two digits or none. It
// reads at most SHORT_SCAN_BYTES bytes from p. Returns false (and nothing
// usable) for any other text, which the general scan then takes.
MOVRA_ALWAYS_INLINE bool scanShort(const unsigned char* p, ScannedNumber& t) {
    const bool negative = *p == '-';
    p += negative | (*p == '+');
    bool fits = true;
    const ShortRun whole = shortDigitRun(p, fits);
    p += whole.length;
    std::uint64_t w = 0;
    int digits = whole.length;
    std::int64_t q = 0;
    if (*p == '.') {
        ++p;
        const ShortRun fraction = shortDigitRun(p, fits);
        p += fraction.length;
        digits += fraction.length;
        q = -fraction.length;
        if (digits <= 8) {
            // Both runs in one word, the point left out: one conversion.
            const std::uint64_t wholeBytes = (std::uint64_t{1} << (8 * whole.length)) - 1;
            appendDigits((whole.values & wholeBytes) | (fraction.values << (8 * whole.length)),
                         digits, w);
        } else {
            appendDigits(whole.values, whole.length, w);
            appendDigits(fraction.values, fraction.length, w);
        }
    } else {
        appendDigits(whole.values, whole.length, w);
    }
    const bool anyDigit = digits != 0;
    if (anyDigit && isExponentMark(*p)) {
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
// varying count of numbers in a stride costs no mispredicted loop exit in
// the common case; the positions past the count are never used. `out` must
// have room for max(8, popcount) pointers.
template <ScanKernel kernel>
MOVRA_ALWAYS_INLINE int extractStarts(std::uint64_t bits, const unsigned char* base,
                                      const unsigned char** out) {
    // The AVX2 kernel's CPUs all count bits in one instruction.
    const int n = kernel == ScanKernel::avx2 ? std::popcount(bits) : bitCount(bits);
    for (int i = 0; i < 8; ++i) {
        // The top bit changes no position but keeps the count defined (and
        // free of a branch) once the bits run out: compilers that know the
        // count of 0 branch to store it.
        out[i] = base + std::countr_zero(bits | (1ull << 63));
        bits &= bits - 1;
    }
    for (int i = 8; i < n; ++i) {
        out[i] = base + std::countr_zero(bits);
        bits &= bits - 1;
    }
    return n;
}

// The largest exponent a batch takes: w < 10^FAST_DIGITS times 10^q stays
// below the largest double up to here. A number with a larger one may be
// beyond the range of a double and read as infinity, and the caller wants to
// hear of that; so it is left to readRecord, one record at a time.
constexpr std::int64_t BATCH_EXPONENT_MAX = 308 - FAST_DIGITS;

// A number of a batch: the short scan, or the general one when the short
// one cannot take the text. Only the general one meets exponents of more
// than two digits, so only it needs the test of the exponent.
MOVRA_NOINLINE ScannedNumber scanLongToken(const unsigned char* p, const unsigned char* end) {
    ScannedNumber t = scanInBlock(p, end);
    t.leftToBytewise |= t.q > BATCH_EXPONENT_MAX;
    return t;
}

// A number of a batch with the given kernel: the vector kernel first where
// there is one, then the short scalar scan, then the general one.
template <ScanKernel kernel>
MOVRA_ALWAYS_INLINE ScannedNumber scanToken(const unsigned char* p, const unsigned char* end) {
    ScannedNumber t;
#if defined(MOVRA_SCAN_SSSE3)
    if constexpr (kernel == ScanKernel::ssse3 || kernel == ScanKernel::avx2)
        if (scanShortSsse3(p, t)) return t;
#endif
#if defined(MOVRA_SCAN_NEON)
    if constexpr (kernel == ScanKernel::neon)
        if (scanShortNeon(p, t)) return t;
#endif
    if (scanShort(p, t)) return t;
    return scanLongToken(p, end);
}

// The white-space mask of a stride with the given kernel.
template <ScanKernel kernel>
MOVRA_ALWAYS_INLINE std::uint64_t strideWhiteSpace(const unsigned char* p) {
#if defined(MOVRA_SCAN_AVX2)
    if constexpr (kernel == ScanKernel::avx2) return avx2WhiteSpaceMask64(p);
#endif
    return whiteSpaceMask64(p);
}

// A number that readRecord would read whole from the bytes at hand, with
// white space (not the sentinel) right behind it.
MOVRA_ALWAYS_INLINE bool isPlain(const ScannedNumber& t) {
    return t.anyDigit & !t.leftToBytewise & isWhiteSpace(*t.stop);
}

// ------------------------------------------------ amplitudes passed over

// The first reading after the kept records needs the times only, and the
// amplitudes of the few records inside the window, which it converts from
// their texts later. An amplitude need not be converted in the batch, only
// known to be plain. The amplitudes of one input mostly share one shape
// ("-1.234567e-03", "0.001234"), so the batch keeps the shape of the last
// amplitude it scanned and passes over each text of the same shape with a
// comparison of sixteen bytes and no scan: a text of the same bytes but for
// its digits and its exponent's sign, followed by white space, is a plain
// number just as that one was.
//
// This takes SSE2's compares (x86); in eight bytes at a time it costs
// about what the scan does, so the other machines scan every amplitude.
#if defined(MOVRA_SCAN_SSE2)
constexpr bool PASS_OVER_AMPLITUDES = true;

// The shape of an amplitude's text after its sign, learned from one that
// was scanned: its bytes, which of them are digits (any digit may stand
// there), where its exponent's sign is (either sign may stand there), and its
// length; every other byte must be the same.
struct TextShape {
    unsigned char bytes[16];
    unsigned digitBits; // a bit for each byte that is a digit
    unsigned sameBits;  // and for each other byte of the text
    int exponentSign;   // its place, or -1
    int length;         // 0: no shape yet
};

// Whether the sixteen bytes at body have the shape's digits and bytes; the
// exponent's sign and the byte behind are checked apart.
MOVRA_ALWAYS_INLINE bool sameShape(const unsigned char* body, const TextShape& shape) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(body));
    const __m128i values = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    const auto digits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(values, _mm_set1_epi8(9)), values)));
    const auto same = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(bytes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(shape.bytes)))));
    return ((~digits & shape.digitBits) | (~same & shape.sameBits)) == 0;
}

// The stop of the number text at p when it has the shape `shape` and white
// space behind it; null otherwise. Reads at most 17 bytes after the sign.
MOVRA_ALWAYS_INLINE const unsigned char* passOverLike(const unsigned char* p,
                                                      const TextShape& shape) {
    const unsigned char* body = p + ((*p == '-') | (*p == '+'));
    const unsigned char* stop = body + shape.length;
    const unsigned char sign = body[shape.exponentSign < 0 ? 0 : shape.exponentSign];
    const bool signFits = shape.exponentSign < 0 || sign == '-' || sign == '+';
    // One branch for the four tests: the signs vary from text to text.
    const int fits = static_cast<int>(sameShape(body, shape)) & static_cast<int>(signFits) &
                     static_cast<int>(isWhiteSpace(*stop)) & static_cast<int>(shape.length != 0);
    return fits ? stop : nullptr;
}

// Takes the shape of the plain number t scanned from p, when the numbers of
// that shape are all plain: a text of at most sixteen bytes after its sign
// (so at most sixteen digits), and an exponent of two digits at most, which
// keeps every number of the shape within the batches' exponents. A shape of
// length 0 takes nothing.
MOVRA_NOINLINE void learnShape(const unsigned char* p, const ScannedNumber& t, TextShape& shape) {
    const unsigned char* body = p + ((*p == '-') | (*p == '+'));
    const std::ptrdiff_t length = t.stop - body;
    const unsigned char* mark =
        std::find_if(body, t.stop, [](unsigned char c) { return isExponentMark(c); });
    const std::ptrdiff_t exponentDigits =
        std::count_if(mark, t.stop, [](unsigned char c) { return isDigit(c); });
    shape = {};
    shape.exponentSign = -1;
    if (length > 16 || exponentDigits > 2) return;
    for (int i = 0; i < length; ++i) {
        const unsigned char c = body[i];
        shape.bytes[i] = c;
        const bool signOfExponent = c == '-' || c == '+';
        if (signOfExponent) shape.exponentSign = i;
        if (isDigit(c))
            shape.digitBits |= 1u << i;
        else if (!signOfExponent)
            shape.sameBits |= 1u << i;
    }
    shape.length = static_cast<int>(length);
}
#else
constexpr bool PASS_OVER_AMPLITUDES = false;
struct TextShape {};
MOVRA_ALWAYS_INLINE const unsigned char* passOverLike(const unsigned char*, const TextShape&) {
    return nullptr;
}
MOVRA_ALWAYS_INLINE void learnShape(const unsigned char*, const ScannedNumber&, TextShape&) {}
#endif

// ------------------------------------------------ the batches

#if defined(MOVRA_SCAN_AVX2)
// The records of `pairs` pairs of starts that the AVX2 kernel takes, up to
// the first it leaves: their values in times[i] and amplitudes[i], and in
// `resume` the byte after the last. Returns how many. A loop of its own, so
// that its values stay in registers.
MOVRA_NOINLINE MOVRA_TARGET_AVX2 int readRecordsAvx2(const unsigned char* const* starts, int pairs,
                                                     double* times, double* amplitudes,
                                                     const unsigned char*& resume) {
    int i = 0;
    RecordValues r;
    RecordShape shape = noRecordShape();
    for (; i < pairs; ++i) {
        if (!scanRecordAvx2(starts[2 * i], starts[2 * i + 1], shape, r)) break;
        times[i] = r.time;
        amplitudes[i] = r.amplitude;
        resume = r.end;
    }
    return i;
}

// The same when only the times are read: the times of two records at a time
// through the kernel, and their amplitudes passed over by their shape
// (passOverLike); a pair it cannot take so is left whole.
MOVRA_NOINLINE MOVRA_TARGET_AVX2 int readTimesAvx2(const unsigned char* const* starts, int pairs,
                                                   double* times,
                                                   const unsigned char** amplitudeTexts,
                                                   const TextShape& shape,
                                                   const unsigned char*& resume) {
    int i = 0;
    RecordValues r;
    RecordShape timesShape = noRecordShape();
    for (; i + 1 < pairs; i += 2) {
        const unsigned char* const* record = starts + 2 * i;
        const unsigned char* const first = passOverLike(record[1], shape);
        const unsigned char* const second = passOverLike(record[3], shape);
        const bool taken = scanRecordAvx2(record[0], record[2], timesShape, r);
        if ((static_cast<int>(taken) & static_cast<int>(first != nullptr) &
             static_cast<int>(second != nullptr)) == 0)
            break;
        times[i] = r.time;
        times[i + 1] = r.amplitude;
        amplitudeTexts[i] = record[1];
        amplitudeTexts[i + 1] = record[3];
        resume = second;
    }
    return i;
}

#endif

// The batch reading: the bytes at hand are classified a stride at a time into
// white space and the rest, the starts of the numbers taken out of the masks,
// and then the numbers of a batch scanned one after another with no
// dependence between them. A number starts at a byte that is not white space
// behind one that is; the byte at `next` counts as behind white space, since
// readRecord would begin there. Pairs of such starts whose numbers are both
// plain are exactly the records readRecord reads with the result 2; the
// first pair that is not ends the batch, and `next` is left at its start.
template <bool convertAmplitudes, ScanKernel kernel>
MOVRA_ALWAYS_INLINE int readPlain(InputSource& source, double* times, double* amplitudes,
                                  const unsigned char** amplitudeTexts, int max) {
    const unsigned char* const end = source.end;
    const unsigned char* unclassified = source.next; // where the next stride begins
    const unsigned char* starts[BATCH_TOKENS + STRIDE];
    std::uint64_t behindWhiteSpace = 1;
    const unsigned char* resume = source.next; // behind the last record read
    int pending = 0;   // a start carried over to the next batch, in starts[0]
    TextShape shape{}; // the last amplitude scanned, when only times are read
    int count = 0;
    while (count < max) {
        int n = pending;
        while (n < BATCH_TOKENS && end - unclassified >= STRIDE + SHORT_READ_ROOM) {
            const std::uint64_t white = strideWhiteSpace<kernel>(unclassified);
            const std::uint64_t begins = ~white & ((white << 1) | behindWhiteSpace);
            behindWhiteSpace = white >> 63;
            n += extractStarts<kernel>(begins, unclassified, starts + n);
            unclassified += STRIDE;
        }
        if (n < 2) {
            pending = n;
            break;
        }
        const int pairs = std::min(n / 2, max - count);
        for (int j = 0; j < pairs; ++j) {
#if defined(MOVRA_SCAN_AVX2)
            if constexpr (kernel == ScanKernel::avx2) {
                const int taken = convertAmplitudes
                                      ? readRecordsAvx2(starts + 2 * j, pairs - j, times + count,
                                                        amplitudes + count, resume)
                                      : readTimesAvx2(starts + 2 * j, pairs - j, times + count,
                                                      amplitudeTexts + count, shape, resume);
                j += taken;
                count += taken;
                if (j == pairs) break;
            }
#endif
            const ScannedNumber t = scanToken<kernel>(starts[2 * j], end);
            if constexpr (convertAmplitudes) {
                const ScannedNumber a = scanToken<kernel>(starts[2 * j + 1], end);
                if ((static_cast<int>(isPlain(t)) & static_cast<int>(isPlain(a))) == 0) {
                    source.next = starts[2 * j];
                    return count;
                }
                times[count] = decimalToDouble(t.w, t.q, t.negative);
                amplitudes[count] = decimalToDouble(a.w, a.q, a.negative);
                resume = a.stop;
            } else {
                const unsigned char* a = starts[2 * j + 1];
                const unsigned char* stop = PASS_OVER_AMPLITUDES ? passOverLike(a, shape) : nullptr;
                if (stop == nullptr) {
                    const ScannedNumber scanned = scanToken<kernel>(a, end);
                    if (isPlain(scanned)) {
                        stop = scanned.stop;
                        learnShape(a, scanned, shape);
                    }
                }
                if ((static_cast<int>(isPlain(t)) & static_cast<int>(stop != nullptr)) == 0) {
                    source.next = starts[2 * j];
                    return count;
                }
                times[count] = decimalToDouble(t.w, t.q, t.negative);
                amplitudeTexts[count] = a;
                resume = stop;
            }
            ++count;
        }
        pending = n - 2 * pairs;
        if (pending > 1 || (pending == 1 && count == max)) {
            source.next = starts[2 * pairs];
            return count;
        }
        starts[0] = starts[n - 1];
    }
    // Everything between the last record and the unclassified rest is white
    // space; the last number may reach beyond the classified strides.
    source.next = pending != 0 ? starts[0] : resume > unclassified ? resume : unclassified;
    return count;
}

// The batches of each kernel. The SSSE3 ones are compiled for SSSE3 as a
// whole, so that the kernel is inlined into their loop; only CPUs that have
// it call them.
#if defined(MOVRA_SCAN_SSSE3)
MOVRA_NOINLINE MOVRA_TARGET_SSSE3 int readPlainSsse3(InputSource& source, double* times,
                                                     double* amplitudes, int max) {
    return readPlain<true, ScanKernel::ssse3>(source, times, amplitudes, nullptr, max);
}
MOVRA_NOINLINE MOVRA_TARGET_SSSE3 int readPlainTimesSsse3(InputSource& source, double* times,
                                                          const unsigned char** amplitudeTexts,
                                                          int max) {
    return readPlain<false, ScanKernel::ssse3>(source, times, nullptr, amplitudeTexts, max);
}
#endif
#if defined(MOVRA_SCAN_AVX2)
MOVRA_NOINLINE MOVRA_TARGET_AVX2 int readPlainAvx2(InputSource& source, double* times,
                                                   double* amplitudes, int max) {
    return readPlain<true, ScanKernel::avx2>(source, times, amplitudes, nullptr, max);
}
MOVRA_NOINLINE MOVRA_TARGET_AVX2 int readPlainTimesAvx2(InputSource& source, double* times,
                                                        const unsigned char** amplitudeTexts,
                                                        int max) {
    return readPlain<false, ScanKernel::avx2>(source, times, nullptr, amplitudeTexts, max);
}
#endif

bool cpuHas(ScanKernel kernel) {
    switch (kernel) {
    case ScanKernel::portable:
        return true;
    case ScanKernel::ssse3:
#if defined(MOVRA_SCAN_SSSE3)
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
#else
        return false;
#endif
    case ScanKernel::avx2:
#if defined(MOVRA_SCAN_AVX2)
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
               __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
#else
        return false;
#endif
    case ScanKernel::neon:
#if defined(MOVRA_SCAN_NEON)
        return true;
#else
        return false;
#endif
    }
    return false;
}

ScanKernel bestKernel() {
    for (ScanKernel kernel : {ScanKernel::avx2, ScanKernel::ssse3, ScanKernel::neon})
        if (cpuHas(kernel)) return kernel;
    return ScanKernel::portable;
}

// Set once before main; only the tests change it.
ScanKernel activeKernel = bestKernel();

} // namespace

bool scanKernelAvailable(ScanKernel kernel) { return cpuHas(kernel); }

ScanKernel scanKernel() { return activeKernel; }

bool setScanKernel(ScanKernel kernel) {
    if (!cpuHas(kernel)) return false;
    activeKernel = kernel;
    return true;
}

const char* scanKernelName(ScanKernel kernel) {
    switch (kernel) {
    case ScanKernel::portable:
        return "portable";
    case ScanKernel::ssse3:
        return "ssse3";
    case ScanKernel::avx2:
        return "avx2";
    case ScanKernel::neon:
        return "neon";
    }
    return "?";
}

int readPlainRecords(InputSource& source, double* times, double* amplitudes, int max) {
#if defined(MOVRA_SCAN_AVX2)
    if (activeKernel == ScanKernel::avx2) return readPlainAvx2(source, times, amplitudes, max);
#endif
#if defined(MOVRA_SCAN_SSSE3)
    if (activeKernel == ScanKernel::ssse3) return readPlainSsse3(source, times, amplitudes, max);
#endif
#if defined(MOVRA_SCAN_NEON)
    if (activeKernel == ScanKernel::neon)
        return readPlain<true, ScanKernel::neon>(source, times, amplitudes, nullptr, max);
#endif
    return readPlain<true, ScanKernel::portable>(source, times, amplitudes, nullptr, max);
}

int readPlainRecordTimes(InputSource& source, double* times, const unsigned char** amplitudeTexts,
                         int max) {
#if defined(MOVRA_SCAN_AVX2)
    if (activeKernel == ScanKernel::avx2)
        return readPlainTimesAvx2(source, times, amplitudeTexts, max);
#endif
#if defined(MOVRA_SCAN_SSSE3)
    if (activeKernel == ScanKernel::ssse3)
        return readPlainTimesSsse3(source, times, amplitudeTexts, max);
#endif
#if defined(MOVRA_SCAN_NEON)
    if (activeKernel == ScanKernel::neon)
        return readPlain<false, ScanKernel::neon>(source, times, nullptr, amplitudeTexts, max);
#endif
    return readPlain<false, ScanKernel::portable>(source, times, nullptr, amplitudeTexts, max);
}

double plainNumberValue(const InputSource& source, const unsigned char* text) {
    const ScannedNumber t = scanInBlock(text, source.end);
    return decimalToDouble(t.w, t.q, t.negative);
}
