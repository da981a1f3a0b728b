// The buffered line writer of "a.out". Lines are formatted straight into its
// buffer, and each line's write reports how many of its characters were
// taken, as `numBytes` needs: the line end counts as one character whatever
// bytes the platform stores for it.
#include <cstring>

#include "samples/samples.h"

namespace {

// Large enough that a transfer costs little per line, small enough to stay in
// the cache between formatting and the copy to the file; the extra room lets a
// line of any length start anywhere below the mark.
constexpr std::size_t OUTPUT_BUFFER_SIZE = std::size_t{1} << 18;
char outputBuffer[OUTPUT_BUFFER_SIZE + OUTPUT_LINE_ROOM];
std::size_t outputFill;
int outputFd = -1;
int lastOutputError;

bool transfer(const char* data, std::size_t size) {
    return writeFileBytes(outputFd, data, size, lastOutputError);
}

} // namespace

void startOutput(int fd) {
    outputFd = fd;
    outputFill = 0;
    lastOutputError = 0;
}

char* outputLineSpace() { return outputBuffer + outputFill; }

int endOutputLine(int length) {
    const std::size_t start = outputFill;
    std::memcpy(outputBuffer + start + length, LINE_END, LINE_END_LENGTH);
    outputFill = start + static_cast<std::size_t>(length) + LINE_END_LENGTH;
    // A buffer that is exactly full waits for the next line, so that a failed
    // transfer always falls within the write of a line that can report it.
    if (outputFill <= OUTPUT_BUFFER_SIZE) return length + 1;
    if (transfer(outputBuffer, OUTPUT_BUFFER_SIZE)) {
        outputFill -= OUTPUT_BUFFER_SIZE;
        std::memmove(outputBuffer, outputBuffer + OUTPUT_BUFFER_SIZE, outputFill);
        return length + 1;
    }
    outputFill = 0;
    const std::size_t taken = OUTPUT_BUFFER_SIZE - start;
    return taken < static_cast<std::size_t>(length) ? static_cast<int>(taken) : length;
}

int outputError() { return lastOutputError; }

bool finishOutput(int& error) {
    bool ok = transfer(outputBuffer, outputFill);
    if (!ok) error = lastOutputError;
    outputFill = 0;
    int closeError = 0;
    if (!closeWrittenFile(outputFd, closeError) && ok) {
        error = closeError;
        ok = false;
    }
    outputFd = -1;
    return ok;
}
