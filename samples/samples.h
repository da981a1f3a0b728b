// The two passes over the time history: the window mean, then the offset
// removal written block by block to "a.out".
#pragma once

#include <cstdint>

#include "numtext/numtext.h"
#include "samples/double_ops.h"
#include "sysio/sysio.h"

// ------------------------------------------------- from the run driver (movra.cpp)

// Slot 0 is the input file, slot 1 "a.out". Names are the caller's strings,
// held whole whatever their length.
extern const char* fileNames[2];
// The same names as standard error shows them: control bytes escaped, so
// that every line there begins with "movra: ".
extern const char* shownNames[2];
extern int fileStreams[2];
extern int fileCount;
extern double lowerLimit;
extern double upperLimit;

// Reports and closes every slot below `count`, then ends the process.
[[noreturn]] void closeAllAndExit(int count);

// ------------------------------------------------------------------- counts

// An unsigned count as decimal digits into `out` (at least 21 bytes, NUL
// added), so that counts print the same with every C library.
const char* countText(std::uint64_t count, char* out);

// ------------------------------------------------------------------ reading

// Bytes the input takes per read; one static block serves both passes. Small
// enough that the bytes are still in the cache when the numbers are scanned.
inline constexpr std::size_t INPUT_BLOCK_SIZE = std::size_t{1} << 17;

// A fresh source over the open file of `reader`.
void openSampleSource(InputSource& source, FileReader& reader);

// --------------------------------------------------------------- first pass

extern double readTime;
extern double readAmp;
extern std::uint64_t totalSamples;
extern std::uint64_t domainSamples;
extern double domainSum;
extern double ave;
// The input as the first reading found it at its open.
extern FileIdentity firstReadingInput;

// Reads fileStreams[0] to its end, sets `ave` and prints the report; ends the
// process when no record lies in the window.
void windowMeanPass();

// -------------------------------------------------------------- second pass

inline constexpr std::uint32_t BLOCK_SAMPLES = 3'000'000;

extern double timeBlock[BLOCK_SAMPLES];
extern double ampBlock[BLOCK_SAMPLES];
extern std::uint32_t blockFill;
extern int numBytes;

// Subtracts `ave` from the first `count` samples, writes them to "a.out" and
// clears their slots. Ends the process when a line cannot be written whole.
void writeBlock(std::uint32_t count);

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

// Reads fileStreams[0] again from its start, writes every record to
// fileStreams[1], then closes both files and ends the process.
[[noreturn]] void offsetRemovalPass();
