/*
 * Feeds a text to the reader as a text source or as a file source whose ReadBytesFn copies from a
 * string in limited chunks. Each read is recorded as its result and the exact bits of the time and
 * amplitude held after it. TestSource owns the text, storage and MemoryReader that its InputSource
 * points into, so it is not copyable. readOneByOne reads record by record and readInBatches by
 * batches, so their step lists can be compared with ==.
 */
#include "read_harness.h"

#include "numtext/read_records.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

std::size_t readMemory(void* handle, unsigned char* into, std::size_t max) {
    auto& r = *static_cast<MemoryReader*>(handle);
    // Each call delivers the least of the room asked for, chunkLimit and the bytes left, and 0 at
    // the end: with 10 bytes, pos 8, chunkLimit 5 and max 7 it copies 2.
    std::size_t n = std::min({max, r.chunkLimit, r.data->size() - r.pos});
    std::memcpy(into, r.data->data() + r.pos, n);
    r.pos += n;
    return n;
}

std::string kindName(const SourceKind& k) {
    if (k.blockSize == 0) return "text source";
    return "file source, block " + std::to_string(k.blockSize) + ", reads of at most " +
           std::to_string(k.chunkLimit);
}

TestSource::TestSource(std::string t, const SourceKind& kind) : text(std::move(t)), reader{} {
    if (kind.blockSize == 0) {
        openTextSource(source, text.c_str(), text.size());
    } else {
        // The storage is two bytes longer than the block the file source is opened with.
        storage.assign(kind.blockSize + 2, 0xCC);
        reader = {&text, 0, kind.chunkLimit};
        openFileSource(source, storage.data(), kind.blockSize, readMemory, &reader, 0);
    }
}

std::size_t TestSource::consumed() const {
    if (storage.empty())
        return static_cast<std::size_t>(source.next -
                                        reinterpret_cast<const unsigned char*>(text.c_str()));
    // Bytes handed over by readMemory, less those still unread in the block: pos 12 with 3 bytes
    // unread gives 9.
    return reader.pos - static_cast<std::size_t>(source.end - source.next);
}

namespace {

ReadStep stepOf(int result, double time, double amplitude) {
    // Bits rather than doubles, so that == in ReadStep tells -0 from 0.
    return {result, std::bit_cast<std::uint64_t>(time), std::bit_cast<std::uint64_t>(amplitude)};
}

} // namespace

std::vector<ReadStep> readOneByOne(InputSource& source, std::size_t maxSteps) {
    std::vector<ReadStep> steps;
    double time = 0.0;
    double amplitude = 0.0;
    while (steps.size() < maxSteps) {
        const int result = readRecord(source, time, amplitude);
        steps.push_back(stepOf(result, time, amplitude));
        if (result <= 0) break;
    }
    return steps;
}

std::vector<ReadStep> readInBatches(InputSource& source, bool timesOnly, int batch,
                                    std::size_t maxSteps) {
    std::vector<ReadStep> steps;
    double time = 0.0;
    double amplitude = 0.0;
    std::vector<double> times(static_cast<std::size_t>(batch));
    std::vector<double> amplitudes(static_cast<std::size_t>(batch));
    std::vector<const unsigned char*> amplitudeTexts(static_cast<std::size_t>(batch));
    while (steps.size() < maxSteps) {
        // A read that does not write a number leaves what was there: the
        // values of the record before, as for readRecord.
        times[0] = time;
        amplitudes[0] = amplitude;
        const RecordsRead r =
            timesOnly
                ? readRecordTimes(source, times.data(), amplitudeTexts.data(), amplitudes[0], batch)
                : readRecords(source, times.data(), amplitudes.data(), batch);
        // An empty batch ends the reading; its lastResult is stored with the values held before
        // it.
        if (r.count == 0) {
            steps.push_back(stepOf(r.lastResult, time, amplitude));
            break;
        }
        for (std::size_t i = 0; i < static_cast<std::size_t>(r.count) && steps.size() < maxSteps;
             ++i) {
            time = times[i];
            // Amplitude texts are used only when the first pointer is set; every record of a batch
            // but the last gets result 2.
            const bool fromText = timesOnly && amplitudeTexts[0] != nullptr;
            amplitude = fromText ? plainNumberValue(source, amplitudeTexts[i]) : amplitudes[i];
            const bool last = i + 1 == static_cast<std::size_t>(r.count);
            steps.push_back(stepOf(last ? r.lastResult : 2, time, amplitude));
        }
    }
    return steps;
}
