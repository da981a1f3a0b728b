// movra: removes the mean offset of a time window from a sampled signal.
//
// Reads a time history of (time, amplitude) pairs twice: once for the mean
// amplitude inside the window [lower limit, upper limit], once to write every
// sample with that mean removed to "a.out". Every path ends with status 1,
// a complete run included: scripts written for this tool expect it.

#include <string>

#include "numtext/numtext.h"
#include "samples/samples.h"
#include "sysio/sysio.h"

namespace {

// Read as a number of the input is. Text that does not begin a number leaves
// the limit at 0.0; text behind a leading number is ignored ("12.5xyz" is
// 12.5), and so is white space around it.
void readLimit(const char* text, double& limit, const char* which) {
    const char* start = nullptr;
    const char* end = nullptr;
    std::string bytes;
    std::string storage;
    // Between quotes the bytes outside ASCII show as \xNN: the bytes that
    // the echo above shows the limit in.
    auto shown = [&] {
        bytes = consoleBytes(text);
        return shownText(bytes.data(), bytes.size(), Shown::quoted, storage);
    };
    switch (readLimitText(text, limit, start, end)) {
    case LimitReading::plain:
        return;
    case LimitReading::notANumber:
        warn("the %s limit \"%s\" is not a number; 0 is used", which, shown());
        return;
    case LimitReading::tooLong:
        warn("the %s limit is a number longer than %d characters; its first %d are read, the rest "
             "is ignored",
             which, NUMBER_TEXT_CAP, NUMBER_TEXT_CAP);
        return;
    case LimitReading::textAfter:
        // A decimal comma ("2,5") is the likely cause: the limit is not what
        // was meant.
        warn("the %s limit \"%s\" is read as %.*s; the text after the number is ignored", which,
             shown(), static_cast<int>(end - start), start);
        return;
    }
}

[[noreturn]] void runMovra(int argc, char** argv) {
    guardStandardStreams();
    guardFileSizeLimit();
    if (argc != 4) {
        consolePrint("\n user must enter: \n input file name, lower limit, and upper limit\n ");
        // argc is 0 when the program was started with no name at all.
        const int given = argc > 0 ? argc - 1 : 0;
        complain("%d argument%s given, 3 needed; usage: movra INPUT LOWER UPPER", given,
                 given == 1 ? "" : "s");
        endProcess(1);
    }
    // Control bytes escaped, so that no argument can add a line of its own
    // (such as a forged " File: a.out closed.") to the console.
    std::string shown[4];
    consolePrint("\n\n  argc = %d ", argc);
    consolePrint("\n argv[0] %s ", shownText(argv[0], shown[0]));
    consolePrint("\n argv[1] %s ", shownText(argv[1], shown[1]));
    consolePrint("\n argv[2] %s ", shownText(argv[2], shown[2]));
    consolePrint("\n argv[3] %s \n", shownText(argv[3], shown[3]));

    nameFiles(argv[1]);
    readLimit(argv[2], lowerLimit, "lower");
    readLimit(argv[3], upperLimit, "upper");

    consolePrint("\n\n  program:  movra, ver 2.0,  October 15, 2008 \n");
    consolePrint("  \n  by the movra developers ");
    consolePrint("  \n     Email:  movra@example.org \n");

    openInput();
    windowMeanPass();
    closeFile(fileStreams[0]);
    openInput();
    openOutput();
    offsetRemovalPass();
}

} // namespace

// Windows hands every program its arguments in UTF-16; main would get them
// through the ANSI code page, which cannot say every name.
#ifdef _WIN32
int wmain(int argc, wchar_t** argv);
int wmain(int argc, wchar_t** argv) { runMovra(argc, utf8Arguments(argc, argv)); }
#else
int main(int argc, char** argv) { runMovra(argc, argv); }
#endif
