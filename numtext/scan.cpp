// Input sources and the reading of numbers and records one at a time: the
// limit arguments, and every record that the batches of scan_batch.cpp leave.
//
// A number lying wholly inside the bytes at hand is scanned straight from
// them, within the bound of the in-block scan (FAST_DIGITS significant
// digits, FAST_TEXT_MAX bytes); a number that reaches the end of the block,
// or goes past that bound, is read again byte by byte from its first byte,
// which is still in the block, and only that reading meets the length cap.
#include "compiler/compiler.h"
#include "numtext/convert.h"
#include "numtext/numtext.h"
#include "numtext/scan_core.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr int END_OF_INPUT = -1;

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
    source.endOffset += count;
    return true;
}

int nextByte(InputSource& source) {
    if (source.next == source.end && !refill(source)) return END_OF_INPUT;
    return *source.next++;
}

void giveBack(InputSource& source, int byte) {
    if (byte != END_OF_INPUT) source.next -= 1;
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
    if (mantissaDigits != 0 && isExponentMark(byte) && room()) {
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
    if (cut && source.onNotice != nullptr) {
        source.onNotice(ReadingNotice::numberCut, sourceOffset(source), sourceOffset(source));
    }
    if (mantissaDigits == 0)
        return byte == END_OF_INPUT ? ScanResult::failedAtEnd : ScanResult::failedAtByte;
    destination = numberTextToDouble(text, static_cast<std::size_t>(length));
    return ScanResult::read;
}

} // namespace

void openFileSource(InputSource& source, unsigned char* storage, std::size_t blockSize,
                    ReadBytesFn readBytes, void* handle, std::uint64_t startOffset) {
    storage[0] = 0;
    storage[1] = 0;
    source.block = storage;
    source.blockSize = blockSize;
    source.readBytes = readBytes;
    source.handle = handle;
    source.next = storage + 1;
    source.end = storage + 1;
    source.endOffset = startOffset;
    source.onNotice = nullptr;
}

void openTextSource(InputSource& source, const char* text, std::size_t size) {
    source.next = reinterpret_cast<const unsigned char*>(text);
    source.end = source.next + size;
    source.block = nullptr;
    source.blockSize = 0;
    source.readBytes = nullptr;
    source.handle = nullptr;
    source.endOffset = size;
    source.onNotice = nullptr;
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
    const ScannedNumber t = scanInBlock(p, source.end);
    // At the end of a block the number may go on in the next one; a source
    // without a reader has no next block.
    bool blockEnd = t.stop == source.end && source.readBytes != nullptr;
    if (blockEnd || t.leftToBytewise) {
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

namespace {

bool limitCut = false;

void noteLimitCut(ReadingNotice notice, std::uint64_t, std::uint64_t) {
    limitCut |= notice == ReadingNotice::numberCut;
}

} // namespace

LimitReading readLimitText(const char* text, double& limit, const char*& numberStart,
                           const char*& numberEnd) {
    InputSource source;
    openTextSource(source, text, std::strlen(text));
    source.onNotice = noteLimitCut;
    limitCut = false;
    numberStart = text;
    while (isWhiteSpace(static_cast<unsigned char>(*numberStart)))
        ++numberStart;
    const ScanResult result = scanNumber(source, limit);
    numberEnd = reinterpret_cast<const char*>(source.next);
    if (result != ScanResult::read) return LimitReading::notANumber;
    if (limitCut) return LimitReading::tooLong;
    const char* rest = numberEnd;
    while (isWhiteSpace(static_cast<unsigned char>(*rest)))
        ++rest;
    return *rest == '\0' ? LimitReading::plain : LimitReading::textAfter;
}
