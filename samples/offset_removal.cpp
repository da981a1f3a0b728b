// The second pass: every record written to "a.out" with the mean removed, a
// block at a time.
#include <algorithm>

#include "numtext/read_records.h"
#include "samples/samples.h"

double timeBlock[BLOCK_SAMPLES];
double ampBlock[BLOCK_SAMPLES];

static_assert(SAMPLE_LINE_MAX + LINE_END_LENGTH <= OUTPUT_LINE_ROOM,
              "the longest sample line must fit the room the writer keeps free");

namespace {

std::uint32_t blockFill;
int numBytes;

// `lineChars` counts the line end as one character, as `numBytes` does.
[[noreturn]] void reportWriteFailure(std::uint32_t i, int lineChars) {
    consolePrint("\n%s", STRING_LENGTH_ERROR);
    consolePrint("\n numBytes=%d  strlen(string)=%d ", numBytes, lineChars);
    char text[FORM_TEXT_MAX];
    char timeField[FORM_TEXT_MAX];
    char ampField[FORM_TEXT_MAX];
    const int timeLength = writeField(timeField, text, formatE(timeBlock[i], 8, text), 15);
    const int ampLength = writeField(ampField, text, formatF(ampBlock[i], 5, text), 10);
    consolePrint("\n %.*s %.*s \n", timeLength, timeField, ampLength, ampField);
    complain("%s: %s", shownNames[1], errorText(outputError()));
    closeAllAndExit(fileCount);
}

// Subtracts `ave` from the first `count` samples, writes them to "a.out" and
// clears their slots. Ends the process when a line cannot be written whole.
void writeBlock(std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        ampBlock[i] = subtractDoubles(ampBlock[i], ave);
        const int length = formatSampleLine(timeBlock[i], ampBlock[i], outputLineSpace());
        numBytes = endOutputLine(length);
        if (numBytes != length + 1) reportWriteFailure(i, length + 1);
        timeBlock[i] = 0.0;
        ampBlock[i] = 0.0;
    }
}

// Whether the records the first pass kept can be written as they are: the
// input is the file the first reading read whole (as far as the system can
// tell: an identity it cannot give proves nothing), and any records after
// the block can be read on from the byte after the last kept one. Otherwise
// the kept records are cleared, and the input is read again from its start.
bool reuseKeptRecords(const FileIdentity& atOpen) {
    bool reuse = atOpen == firstReadingInput && atOpen != FileIdentity{} && firstReadingError == 0;
    if (reuse && totalSamples > keptSamples) reuse = seekFile(fileStreams[0], keptEnd);
    if (!reuse) {
        std::fill(timeBlock, timeBlock + keptSamples, 0.0);
        std::fill(ampBlock, ampBlock + keptSamples, 0.0);
    }
    return reuse;
}

// Reads the records after the first `blockFill` into the block, writing it
// each time it is full. Returns the records read.
std::uint64_t readIntoBlock(InputSource& source) {
    std::uint64_t recordsRead = 0;
    for (;;) {
        if (blockFill == BLOCK_SAMPLES) {
            writeBlock(BLOCK_SAMPLES);
            blockFill = 0;
        }
        // A record without an amplitude keeps the 0 of its slot.
        const RecordsRead r = readRecords(source, timeBlock + blockFill, ampBlock + blockFill,
                                          static_cast<int>(BLOCK_SAMPLES - blockFill));
        if (r.count == 0) break;
        blockFill += static_cast<std::uint32_t>(r.count);
        recordsRead += static_cast<std::uint64_t>(r.count);
    }
    return recordsRead;
}

} // namespace

void offsetRemovalPass() {
    const FileIdentity atOpen = fileIdentity(fileStreams[0]);
    const bool reuse = reuseKeptRecords(atOpen);
    startOutput(fileStreams[1]);
    blockFill = reuse ? keptSamples : 0;
    std::uint64_t recordsRead = blockFill;
    FileReader reader{fileStreams[0], reuse ? keptEnd : 0, 0};
    if (!reuse || totalSamples > keptSamples) {
        InputSource source;
        openSampleSource(source, reader);
        recordsRead += readIntoBlock(source);
    }
    writeBlock(blockFill);
    if (reader.error != 0) warnReadError(reader.error);
    // Another file put in the input's place, or the input written to, may
    // well hold as many records: its identity tells.
    const bool replaced =
        atOpen != firstReadingInput || fileIdentity(fileStreams[0]) != firstReadingInput;
    if (recordsRead != totalSamples || replaced) {
        char first[24];
        char second[24];
        warn("%s changed between the two readings: %s records at first, %s the "
             "second time; \"%s\" holds the second with the mean of the first",
             shownNames[0], countText(totalSamples, first), countText(recordsRead, second),
             shownNames[1]);
    }
    closeAllAndExit(fileCount);
}
