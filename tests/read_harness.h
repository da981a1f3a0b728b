// The ways of reading a text that the reading tests and the reading fuzzer
// hold against each other: a text source, file sources over memory with
// blocks of any size, records one at a time, and the batches of the passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "numtext/numtext.h"

struct MemoryReader {
    const std::string* data;
    std::size_t pos;
    std::size_t chunkLimit; // a reader may deliver less than the block asks for
};

// A ReadBytesFn over a MemoryReader.
std::size_t readMemory(void* handle, unsigned char* into, std::size_t max);

// One way of feeding a text to the reader: a text source, or a file source
// with a given block size whose reads deliver at most chunkLimit bytes.
struct SourceKind {
    std::size_t blockSize; // 0: a text source
    std::size_t chunkLimit;
};

std::string kindName(const SourceKind& k);

// Owns the text, the storage and the reader of one source.
struct TestSource {
    std::string text;
    std::vector<unsigned char> storage;
    MemoryReader reader;
    InputSource source;

    TestSource(std::string t, const SourceKind& kind);
    TestSource(const TestSource&) = delete;
    TestSource& operator=(const TestSource&) = delete;

    // Bytes taken from the text so far, the one given back not counted.
    std::size_t consumed() const;
};

// One record read: its result and the bits of the time and amplitude held
// after it (both keep their values when a read does not write them).
struct ReadStep {
    int result;
    std::uint64_t time, amplitude;
    bool operator==(const ReadStep&) const = default;
};

// Every record of a source, one readRecord at a time, up to the read that
// ends the reading or `maxSteps` reads: the reference for the batches.
std::vector<ReadStep> readOneByOne(InputSource& source, std::size_t maxSteps);

// The same records the way the two passes read them (readRecords): batches
// of at most `batch` records, and readRecord for each record that a batch
// leaves. With `timesOnly` (readRecordTimes) the amplitudes of a batch are
// converted from their texts.
std::vector<ReadStep> readInBatches(InputSource& source, bool timesOnly, int batch,
                                    std::size_t maxSteps);
