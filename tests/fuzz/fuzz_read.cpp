// Fuzz target for the reading side: arbitrary bytes read as records until the
// reading stops, through the fast in-block scanner, through the batches of
// the two passes with each scan kernel, and through file sources whose tiny
// blocks force the byte-wise path, and as a limit argument. Every number is
// held against an independent scanner and the exact GMP oracle.
#include "numtext/numtext.h"
#include "numtext/scan_kernel.h"
#include "read_harness.h"
#include "read_oracle.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The reading rules byte by byte, written separately from the product code.
struct RefScanner {
    const std::string& bytes;
    std::size_t pos;

    int peek() const { return pos < bytes.size() ? static_cast<unsigned char>(bytes[pos]) : -1; }
};

bool refWhite(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool refDigit(int c) { return c >= '0' && c <= '9'; }

enum RefOutcome { REF_READ, REF_FAILED_AT_BYTE, REF_FAILED_AT_END };

RefOutcome refScanNumber(RefScanner& s, double& destination) {
    while (refWhite(s.peek()))
        ++s.pos;
    if (s.peek() < 0) return REF_FAILED_AT_END;
    std::string text;
    if (s.peek() == '-' || s.peek() == '+') {
        if (s.peek() == '-') text += '-';
        ++s.pos;
    }
    int left = NUMBER_TEXT_CAP;
    auto takeDigits = [&] {
        int taken = 0;
        for (; left > 0 && refDigit(s.peek()); --left, ++taken, ++s.pos)
            text += static_cast<char>(s.peek());
        return taken;
    };
    const int integerDigits = takeDigits();
    int fractionDigits = 0;
    if (left > 0 && s.peek() == '.') {
        text += '.';
        ++s.pos;
        --left;
        fractionDigits = takeDigits();
    }
    // The exponent is taken only behind a digit of the integer or the fraction.
    const bool hasDigit = integerDigits + fractionDigits > 0;
    if (hasDigit && left > 0 && (s.peek() == 'e' || s.peek() == 'E')) {
        text += 'e';
        ++s.pos;
        --left;
        if (left > 0 && (s.peek() == '-' || s.peek() == '+')) {
            if (s.peek() == '-') text += '-';
            ++s.pos;
            --left;
        }
        takeDigits();
    }
    if (!hasDigit) return s.peek() < 0 ? REF_FAILED_AT_END : REF_FAILED_AT_BYTE;
    destination = oracleRead(text).value;
    return REF_READ;
}

int refReadRecord(RefScanner& s, double& time, double& amplitude) {
    RefOutcome first = refScanNumber(s, time);
    if (first != REF_READ) return first == REF_FAILED_AT_END ? -1 : 0;
    while (refWhite(s.peek()))
        ++s.pos;
    return refScanNumber(s, amplitude) == REF_READ ? 2 : 1;
}

constexpr std::size_t MAX_RECORDS = 4096;

std::vector<ReadStep> readAllRef(const std::string& bytes) {
    std::vector<ReadStep> records;
    RefScanner s{bytes, 0};
    double time = 0.0, amplitude = 0.0;
    for (std::size_t i = 0; i < MAX_RECORDS; ++i) {
        int result = refReadRecord(s, time, amplitude);
        records.push_back(
            {result, std::bit_cast<std::uint64_t>(time), std::bit_cast<std::uint64_t>(amplitude)});
        if (result <= 0) break;
    }
    return records;
}

// The records of `bytes` through a file source over memory: one at a time, or
// in batches (with `timesOnly`, the amplitudes converted from their texts).
std::vector<ReadStep> readThroughBlocks(const std::string& bytes, std::size_t blockSize) {
    TestSource s(bytes, SourceKind{blockSize, blockSize});
    return readOneByOne(s.source, MAX_RECORDS);
}

std::vector<ReadStep> batchesThroughBlocks(const std::string& bytes, std::size_t blockSize,
                                           bool timesOnly) {
    TestSource s(bytes, SourceKind{blockSize, blockSize});
    return readInBatches(s.source, timesOnly, 16, MAX_RECORDS);
}

[[noreturn]] void mismatch(const char* what, const std::string& bytes) {
    std::fprintf(stderr, "mismatch: %s on %zu bytes\n", what, bytes.size());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    TestSource text(bytes, SourceKind{0, 0});
    const std::vector<ReadStep> fast = readOneByOne(text.source, MAX_RECORDS);
    if (fast != readAllRef(bytes)) mismatch("text source vs reference", bytes);
    if (readThroughBlocks(bytes, 1) != fast) mismatch("block of 1 vs text source", bytes);
    if (readThroughBlocks(bytes, 5) != fast) mismatch("block of 5 vs text source", bytes);

    // The batches, with the numbers at every place of a 64-byte stride (the
    // leading white space shifts them) and the block ends at every place of
    // the records (blocks of 96 and 97 bytes leave room for one stride each),
    // with each scan kernel that this build has and this CPU runs.
    const std::string shifted = std::string(size % 64, ' ') + bytes;
    const ScanKernel chosen = scanKernel();
    for (ScanKernel kernel :
         {ScanKernel::portable, ScanKernel::ssse3, ScanKernel::avx2, ScanKernel::neon}) {
        if (!setScanKernel(kernel)) continue;
        TestSource batchText(bytes, SourceKind{0, 0});
        if (readInBatches(batchText.source, false, 16, MAX_RECORDS) != fast)
            mismatch("batches vs one at a time", bytes);
        TestSource shiftedText(shifted, SourceKind{0, 0});
        if (readInBatches(shiftedText.source, true, 16, MAX_RECORDS) != fast)
            mismatch("shifted batches, times", bytes);
        if (batchesThroughBlocks(bytes, 96, false) != fast) mismatch("batches, block of 96", bytes);
        if (batchesThroughBlocks(shifted, 97, true) != fast)
            mismatch("batches, block of 97", bytes);
    }
    setScanKernel(chosen);

    // A limit argument ends at its first NUL.
    const std::string arg(bytes.c_str());
    double got = 0.0, want = 0.0;
    RefScanner s{arg, 0};
    RefOutcome ref = refScanNumber(s, want);
    int result = readNumberArg(arg.c_str(), got);
    int expected = ref == REF_READ ? 1 : ref == REF_FAILED_AT_BYTE ? 0 : -1;
    if (result != expected) mismatch("readNumberArg result", arg);
    if (result == 1 && std::bit_cast<std::uint64_t>(got) != std::bit_cast<std::uint64_t>(want))
        mismatch("readNumberArg value", arg);
    return 0;
}
