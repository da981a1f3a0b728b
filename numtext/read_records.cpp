// The records that the batches leave, read one at a time, and what their
// reading meets told to the caller through the source. The batches
// themselves are in numtext.h, the choice between the two ways in
// read_records.h.
#include "numtext/read_records.h"

#include <cmath>

// Only the records read on their own need telling: the batches take no
// record that ends the reading, lacks its amplitude or holds a number beyond
// the range of a double.
RecordsRead readLoneRecord(InputSource& source, double& time, double& amplitude) {
    if (source.onNotice == nullptr) {
        const int result = readRecord(source, time, amplitude);
        return {result > 0 ? 1 : 0, result};
    }
    const std::uint64_t recordStart = sourceOffset(source);
    const ScanResult timeRead = scanNumber(source, time);
    if (timeRead == ScanResult::failedAtEnd) return {0, -1};
    if (timeRead == ScanResult::failedAtByte) {
        source.onNotice(ReadingNotice::stoppedAtText, recordStart, sourceOffset(source));
        return {0, 0};
    }
    const std::uint64_t timeEnd = sourceOffset(source);
    const bool withAmplitude = scanNumber(source, amplitude) == ScanResult::read;
    if (std::isinf(time)) {
        source.onNotice(ReadingNotice::beyondRange, recordStart, timeEnd);
    } else if (withAmplitude && std::isinf(amplitude)) {
        source.onNotice(ReadingNotice::beyondRange, timeEnd, sourceOffset(source));
    }
    if (!withAmplitude) source.onNotice(ReadingNotice::noAmplitude, recordStart, timeEnd);
    return {1, withAmplitude ? 2 : 1};
}
