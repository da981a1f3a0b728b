// The run's two files: their names, their streams, opening them, and the one
// end of a run that closes them. Both passes and the entry point use it; it
// uses only the "a.out" writer below it.
#include <cerrno>
#include <string>

#include "samples/samples.h"

const char* fileNames[2];
const char* shownNames[2];
int fileStreams[2] = {-1, -1};
int fileCount = 2;

namespace {

constexpr int INPUT_SLOT = 0;
constexpr int OUTPUT_SLOT = 1;

std::string shownInputName;

[[noreturn]] void failOpen(int slot, int error) {
    consolePrint(" Failed to open file: %s \n", shownNames[slot]);
    if (error == ESPIPE) {
        complain("%s: a pipe can be read only once, and movra reads its input twice; save it to a "
                 "file first",
                 shownNames[slot]);
    } else {
        complain("%s: %s", shownNames[slot], errorText(error));
    }
    endProcess(1);
}

// Returns false with the reason in `error` when the rest of "a.out" could
// not be written.
bool closeSlot(int slot, int& error) {
    bool written = true;
    if (slot == OUTPUT_SLOT) {
        written = finishOutput(error);
    } else {
        closeFile(fileStreams[slot]);
    }
    fileStreams[slot] = -1;
    return written;
}

// Bytes the input takes per read. Small enough that the bytes are still in the
// cache when the numbers are scanned.
constexpr std::size_t INPUT_BLOCK_SIZE = std::size_t{1} << 17;
unsigned char inputStorage[INPUT_BLOCK_SIZE + 2];

// Windows editors begin a UTF-8 text with a byte-order mark, which no number
// begins with: both readings start behind it. Its bytes still count, so that
// places in the file stay byte offsets and lines stay right. A reading that
// goes on from a later byte has no mark to skip.
void skipByteOrderMark(FileReader& reader) {
    unsigned char head[3];
    if (reader.bytesRead != 0 || readFileAt(reader.fd, 0, head, sizeof head) != 3 ||
        head[0] != 0xEF || head[1] != 0xBB || head[2] != 0xBF)
        return;
    std::size_t left = sizeof head;
    while (left > 0) {
        const std::size_t got = readFileBytes(&reader, head, left);
        if (got == 0) return;
        left -= got;
    }
}

} // namespace

void nameFiles(const char* inputName) {
    fileNames[INPUT_SLOT] = inputName;
    shownNames[INPUT_SLOT] = shownText(inputName, shownInputName);
    fileNames[OUTPUT_SLOT] = OUTPUT_NAME;
    shownNames[OUTPUT_SLOT] = OUTPUT_NAME;
}

void openInput() {
    int error = 0;
    const int fd = openReadFile(fileNames[INPUT_SLOT], error);
    if (fd < 0) failOpen(INPUT_SLOT, error);
    fileStreams[INPUT_SLOT] = fd;
    consolePrint(" File: %s opened. \n", shownNames[INPUT_SLOT]);
}

// Cutting "a.out" when it is the input would destroy the input before the
// second pass reads it; cutting it while another process holds a lock on it
// (another run writing it) would blend the two results; and writing it while
// the console goes to it would blend the samples with the console text. All
// are refused, and movra writes nothing to the file.
void openOutput() {
    OutputRefusal refusal = OutputRefusal::none;
    long long lockHolder = 0;
    int error = 0;
    const int fd =
        openWriteFile(fileNames[OUTPUT_SLOT], fileStreams[INPUT_SLOT], refusal, lockHolder, error);
    if (refusal != OutputRefusal::none) {
        consolePrint(" Failed to open file: %s \n", fileNames[OUTPUT_SLOT]);
        if (refusal == OutputRefusal::sameAsInput) {
            complain("%s is the input file %s; it is left as it was", shownNames[OUTPUT_SLOT],
                     shownNames[INPUT_SLOT]);
        } else if (refusal == OutputRefusal::sameAsStandardOutput) {
            complain("standard output is %s itself; the samples are not written over the console "
                     "text (send it to another file)",
                     shownNames[OUTPUT_SLOT]);
        } else if (refusal == OutputRefusal::sameAsStandardError) {
            complain("standard error is %s itself; the samples are not written over these "
                     "messages (send them to another file)",
                     shownNames[OUTPUT_SLOT]);
        } else {
            // Any program may lock a file; only the likeliest is named.
            char pid[24];
            const std::string holder =
                lockHolder > 0 ? std::string(" (pid ") +
                                     countText(static_cast<std::uint64_t>(lockHolder), pid) + ")"
                               : std::string();
            complain("another process%s holds a lock on %s, perhaps another movra run in this "
                     "directory; it is left to that process",
                     holder.c_str(), shownNames[OUTPUT_SLOT]);
        }
        endProcess(1);
    }
    if (fd < 0) failOpen(OUTPUT_SLOT, error);
    fileStreams[OUTPUT_SLOT] = fd;
    consolePrint(" File: %s opened. \n", fileNames[OUTPUT_SLOT]);
}

void openSampleSource(InputSource& source, FileReader& reader) {
    skipByteOrderMark(reader);
    openFileSource(source, inputStorage, INPUT_BLOCK_SIZE, readFileBytes, &reader,
                   reader.bytesRead);
}

void closeAllAndExit(int count) {
    consolePrint("\n number of files = %d \n", count);
    // Each file is closed before the console says so, so that a run ended
    // on the way (killed, or out of power) never shows "a.out" closed while
    // its last part is still unwritten.
    for (int slot = 0; slot < count; ++slot) {
        int error = 0;
        const bool written = closeSlot(slot, error);
        consolePrint("\n%s%s%s", FILE_HEAD, shownNames[slot], CLOSED_TAIL);
        if (!written) {
            consolePrint("\n%s: %s ", FAILED_WRITE_HEAD, fileNames[slot]);
            complain("%s: %s", shownNames[slot], errorText(error));
        }
    }
    consolePrint("\n");
    endProcess(1);
}
