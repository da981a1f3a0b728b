// The reading of records as both passes take them: batches of plain
// records, or one record at a time with what its reading meets told to the
// caller. It builds on the reading of numtext.h, which calls nothing here.
#pragma once

#include "numtext/numtext.h"

// What one call of readRecords gives: `count` records, and the result
// readRecord gives for the last of them: 2, or 1 for a time without an
// amplitude (read on its own, so count is 1), whose amplitude slot keeps what
// it held. A count of 0 ends the reading, with the result 0 (text that is
// not a number where a time should begin) or -1 (the end of the input).
struct RecordsRead {
    int count;
    int lastResult;
};

// The next record read with readRecord, telling the source's onNotice what
// its reading meets: the record that a batch leaves.
RecordsRead readLoneRecord(InputSource& source, double& time, double& amplitude);

// The reading of records as both passes take them: the next plain records
// in one batch (readPlainRecords), or, where the next record is not plain,
// that record on its own (readLoneRecord). Reads at most `max` (at least 1)
// records into times[i] and amplitudes[i].
inline RecordsRead readRecords(InputSource& source, double* times, double* amplitudes, int max) {
    const int plain = readPlainRecords(source, times, amplitudes, max);
    if (plain > 0) return {plain, 2};
    return readLoneRecord(source, times[0], amplitudes[0]);
}

// The same, with the amplitudes of a batch left as texts in
// amplitudeTexts[i] (readPlainRecordTimes). A record read on its own has
// amplitudeTexts[0] null instead and its amplitude, when it has one, in
// `loneAmplitude`.
inline RecordsRead readRecordTimes(InputSource& source, double* times,
                                   const unsigned char** amplitudeTexts, double& loneAmplitude,
                                   int max) {
    const int plain = readPlainRecordTimes(source, times, amplitudeTexts, max);
    if (plain > 0) return {plain, 2};
    amplitudeTexts[0] = nullptr;
    return readLoneRecord(source, times[0], loneAmplitude);
}
