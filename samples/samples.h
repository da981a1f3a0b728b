// The two passes over the time history: the window mean, then the offset
// removal written block by block to "a.out".
#pragma once

#include <cstdint>

#include "numtext/numtext.h"
#include "sysio/sysio.h"

// ------------------------------------------------- from the run driver (movra.cpp)

// Slot 0 is the input file, slot 1 "a.out". Names are the caller's strings,
// held whole whatever their length.
extern const char* fileNames[2];
extern int fileStreams[2];
extern int fileCount;
extern double lowerLimit;
extern double upperLimit;

// Reports and closes every slot below `count`, then ends the process.
[[noreturn]] void closeAllAndExit(int count);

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

// Reads fileStreams[0] again from its start, writes every record to
// fileStreams[1], then closes both files and ends the process.
[[noreturn]] void offsetRemovalPass();
