// movra: removes the mean offset of a time window from a sampled signal.
//
// Reads a time history of (time, amplitude) pairs twice: once for the mean
// amplitude inside the window [lower limit, upper limit], once to write every
// sample with that mean removed to "a.out". Every path ends with status 1,
// a complete run included: scripts written for this tool expect it.

#include <cerrno>
#include <cstring>
#include <string>

#include "numtext/numtext.h"
#include "samples/samples.h"
#include "sysio/sysio.h"

const char* fileNames[2];
const char* shownNames[2];
int fileStreams[2] = {-1, -1};
int fileCount = 2;
double lowerLimit = 0.0;
double upperLimit = 0.0;

namespace {

constexpr int INPUT_SLOT = 0;
constexpr int OUTPUT_SLOT = 1;

bool isControlByte(unsigned char c) { return c < 0x20 || c == 0x7F; }

// `text` with its control bytes escaped (\n, \t, \xNN), so that a name or an
// argument on standard error stays on its line; other bytes, backslashes
// and the bytes of UTF-8 included, stay as they are. Only a text that holds
// a control byte is copied, into `storage`.
const char* shownText(const char* text, std::string& storage) {
    const char* p = text;
    while (*p != '\0' && !isControlByte(static_cast<unsigned char>(*p)))
        ++p;
    if (*p == '\0') return text;
    storage.assign(text, p);
    for (; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '\n') {
            storage += "\\n";
        } else if (c == '\t') {
            storage += "\\t";
        } else if (isControlByte(c)) {
            const char* const HEX = "0123456789abcdef";
            storage += {'\\', 'x', HEX[c >> 4], HEX[c & 15]};
        } else {
            storage += static_cast<char>(c);
        }
    }
    return storage.c_str();
}

std::string shownInputName;

[[noreturn]] void failOpen(int slot, int error) {
    consolePrint(" Failed to open file: %s \n", fileNames[slot]);
    if (error == ESPIPE) {
        complain("%s: a pipe can be read only once, and movra reads its input twice; save it to a "
                 "file first",
                 shownNames[slot]);
    } else {
        complain("%s: %s", shownNames[slot], errorText(error));
    }
    endProcess(1);
}

bool limitCut = false;

// Whether the number that `text` begins with is cut at NUMBER_TEXT_CAP
// characters. Only a text longer than the cap is read a second time for it.
bool isCutAtTheCap(const char* text) {
    const std::size_t length = std::strlen(text);
    if (length <= NUMBER_TEXT_CAP) return false;
    InputSource source;
    openTextSource(source, text, length);
    source.onNumberCut = [](const InputSource&) { limitCut = true; };
    limitCut = false;
    double unused;
    scanNumber(source, unused);
    return limitCut;
}

// Text that does not begin a number leaves the limit at 0.0; text behind a
// leading number is ignored ("12.5xyz" is 12.5).
void readLimit(const char* text, double& limit, const char* which) {
    if (readNumberArg(text, limit) != 1) {
        std::string storage;
        complain("warning: the %s limit \"%s\" is not a number; 0 is used", which,
                 shownText(text, storage));
    } else if (isCutAtTheCap(text)) {
        complain("warning: the %s limit is a number longer than %d characters; its first %d are "
                 "read, the rest is ignored",
                 which, NUMBER_TEXT_CAP, NUMBER_TEXT_CAP);
    }
}

void closeSlot(int slot) {
    if (slot != OUTPUT_SLOT) {
        closeFile(fileStreams[slot]);
        fileStreams[slot] = -1;
        return;
    }
    int error = 0;
    const bool written = finishOutput(error);
    fileStreams[slot] = -1;
    if (!written) {
        consolePrint("\n Failed to write file: %s ", fileNames[slot]);
        complain("%s: %s", shownNames[slot], errorText(error));
    }
}

} // namespace

void openInput() {
    int error = 0;
    const int fd = openReadFile(fileNames[INPUT_SLOT], error);
    if (fd < 0) failOpen(INPUT_SLOT, error);
    fileStreams[INPUT_SLOT] = fd;
    consolePrint(" File: %s opened. \n", fileNames[INPUT_SLOT]);
}

// Cutting "a.out" when it is the input would destroy the input before the
// second pass reads it, and cutting it while another run writes it would
// blend the two results; both are refused with the file untouched.
void openOutput() {
    OutputRefusal refusal = OutputRefusal::none;
    int error = 0;
    const int fd = openWriteFile(fileNames[OUTPUT_SLOT], fileStreams[INPUT_SLOT], refusal, error);
    if (refusal != OutputRefusal::none) {
        consolePrint(" Failed to open file: %s \n", fileNames[OUTPUT_SLOT]);
        if (refusal == OutputRefusal::sameAsInput) {
            complain("%s is the input file %s; it is left as it was", shownNames[OUTPUT_SLOT],
                     shownNames[INPUT_SLOT]);
        } else {
            complain("another movra run is writing %s in this directory; it is left to that run",
                     shownNames[OUTPUT_SLOT]);
        }
        endProcess(1);
    }
    if (fd < 0) failOpen(OUTPUT_SLOT, error);
    fileStreams[OUTPUT_SLOT] = fd;
    consolePrint(" File: %s opened. \n", fileNames[OUTPUT_SLOT]);
}

void closeAllAndExit(int count) {
    consolePrint("\n number of files = %d \n", count);
    for (int slot = 0; slot < count; ++slot) {
        consolePrint("\n File: %s closed.", fileNames[slot]);
        closeSlot(slot);
    }
    consolePrint("\n");
    endProcess(1);
}

int main(int argc, char** argv) {
    guardStandardStreams();
    if (argc != 4) {
        consolePrint("\n user must enter: \n input file name, lower limit, and upper limit\n ");
        endProcess(1);
    }
    consolePrint("\n\n  argc = %d ", argc);
    consolePrint("\n argv[0] %s ", argv[0]);
    consolePrint("\n argv[1] %s ", argv[1]);
    consolePrint("\n argv[2] %s ", argv[2]);
    consolePrint("\n argv[3] %s \n", argv[3]);

    fileNames[INPUT_SLOT] = argv[1];
    shownNames[INPUT_SLOT] = shownText(argv[1], shownInputName);
    readLimit(argv[2], lowerLimit, "lower");
    readLimit(argv[3], upperLimit, "upper");
    fileNames[OUTPUT_SLOT] = "a.out";
    shownNames[OUTPUT_SLOT] = "a.out";

    consolePrint("\n\n  program:  movra, ver 2.0,  October 15, 2008 \n");
    consolePrint("  \n  by the movra developers ");
    consolePrint("  \n     Email:  movra@example.org \n");

    openInput();
    windowMeanPass();
    closeFile(fileStreams[INPUT_SLOT]);
    openInput();
    openOutput();
    offsetRemovalPass();
}
