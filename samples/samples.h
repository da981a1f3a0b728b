// The two passes over the time history: the window mean, then the offset
// removal written block by block to "a.out"; below them the run's files and
// its end, and the "a.out" writer.
#pragma once

#include <cstdint>
#include <string>

#include "numtext/numtext.h"
#include "samples/double_ops.h"
#include "sysio/sysio.h"
#include "texts/texts.h"

// ------------------------------------------------------------------ messages

// A line on standard error that explains a failure, "movra: " before it.
void complain(const char* format, ...) MOVRA_PRINTF(1, 2);
// A line on standard error for a run that goes on, "movra: warning: " before
// it.
void warn(const char* format, ...) MOVRA_PRINTF(1, 2);

// An unsigned count as decimal digits into `out` (at least 21 bytes, NUL
// added), so that counts print the same with every C library.
const char* countText(std::uint64_t count, char* out);

// ------------------------------------------------------------ the run's files

// Slot 0 is the input file, slot 1 "a.out". Names are the caller's strings,
// held whole whatever their length.
extern const char* fileNames[2];
// The same names as messages and the console show them (Shown::name):
// control bytes escaped, so that every line on standard error begins with
// "movra: " and no name adds a line of its own to the console.
extern const char* shownNames[2];
extern int fileStreams[2];
extern int fileCount;

// Names slot 0 after `inputName` and slot 1 "a.out".
void nameFiles(const char* inputName);

// Open fileNames[0] and "a.out" into their slots and say so on the console;
// a failed open, or an "a.out" that is the input, takes standard output or
// standard error, or is locked by another process, is reported and ends the
// process.
void openInput();
void openOutput();

// Reports and closes every slot below `count`, then ends the process.
[[noreturn]] void closeAllAndExit(int count);

// ------------------------------------------------------------------ reading

// A fresh source over the open file of `reader`, reading into the one static
// block that serves both passes; a UTF-8 byte-order mark that begins the
// file is skipped.
void openSampleSource(InputSource& source, FileReader& reader);

// Warns of what the first reading meets (a NoticeFn), with the line and the
// text where it lies: the first number cut at the length cap and the first
// beyond the range of a double only, since the rest follow from them.
void warnOfReading(ReadingNotice notice, std::uint64_t from, std::uint64_t to);

// Warns of the read error that ended a reading of the input.
void warnReadError(int error);

// --------------------------------------------------------------- first pass

// The time window [lowerLimit, upperLimit], both inclusive; set by the entry
// point before the first pass.
extern double lowerLimit;
extern double upperLimit;
extern std::uint64_t totalSamples;
extern double ave;
// The input as the first reading found it at its open, and the error that
// ended that reading (0 when it read to the end or to a text that stops it).
extern FileIdentity firstReadingInput;
extern int firstReadingError;
// The first pass keeps its first keptSamples records (at most BLOCK_SAMPLES)
// in the sample block; keptEnd is the byte right after the last of them once
// the block is full.
extern std::uint32_t keptSamples;
extern std::uint64_t keptEnd;

// Reads fileStreams[0] to its end, sets `ave` and prints the report; ends the
// process when no record lies in the window.
void windowMeanPass();

// ------------------------------------------------------------ "a.out" writer

// Free room at the end of the output buffer that always holds at least this
// many bytes, so that a line can be formatted straight into it.
inline constexpr std::size_t OUTPUT_LINE_ROOM = 512;

// Starts buffering lines for `fd`.
void startOutput(int fd);

// Where the next line is formatted: OUTPUT_LINE_ROOM bytes are free there.
char* outputLineSpace();

// Takes the `length` characters formatted at outputLineSpace() and the line
// end. Returns the characters of the line accepted, the line end counting as
// one: length + 1, or on a failed transfer to the file the number taken
// before that transfer (the buffered text that failed is lost).
int endOutputLine(int length);

// The reason the last transfer failed.
int outputError();

// Passes the rest of the buffer on to the file and closes it. Returns false
// with the reason in `error` when either fails.
bool finishOutput(int& error);

// -------------------------------------------------------------- second pass

// The sample block: times and amplitudes of up to BLOCK_SAMPLES records, every
// slot at or beyond those held set to 0.0.
inline constexpr std::uint32_t BLOCK_SAMPLES = 3'000'000;
extern double timeBlock[BLOCK_SAMPLES];
extern double ampBlock[BLOCK_SAMPLES];

// Writes every record to fileStreams[1]: the records the first pass kept,
// where the input is still the file it read, and the rest read again from
// fileStreams[0]; then closes both files and ends the process.
[[noreturn]] void offsetRemovalPass();
