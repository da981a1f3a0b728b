// Whole runs of the built movra, each in a fresh temporary directory: the
// console text and "a.out" byte for byte, standard error and the exit status.
//
// Environment:
//   MOVRA_EXE       the movra to run (default: the one this build made)
//   MOVRA_LAUNCHER  a program put before it, e.g. "wine64"
//   MOVRA_CRLF=1    console and "a.out" lines end with "\r\n" (a Windows movra)
//   MOVRA_ANSI_CODE_PAGE  the ANSI code page that Windows movra runs in: 1252
//                   (the default) or 932
//   MOVRA_TIMEOUT   seconds one run may take before it is killed (300)

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ------------------------------------------------------------ environment

std::string envOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

std::string movraExe() { return envOr("MOVRA_EXE", MOVRA_BINARY); }
std::string launcher() { return envOr("MOVRA_LAUNCHER", ""); }
bool crlf() { return envOr("MOVRA_CRLF", "") == "1"; }

// Expected texts are written with "\n"; this is the one place that turns
// them into the line ends of the platform under test.
std::string platformText(const std::string& text) {
    if (!crlf()) return text;
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// ------------------------------------------------------------ files

void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    ASSERT_TRUE(out.good()) << path;
}

std::optional<std::string> readFile(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

struct TempDir {
    fs::path path;
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "movra-e2e-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

// Compares long texts line by line so that a failure names the first line
// that differs instead of printing megabytes.
void expectSameText(const std::string& actual, const std::string& expected, const char* what) {
    if (actual == expected) return;
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    const std::size_t lineStart = actual.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t from = lineStart == std::string::npos || at == 0 ? 0 : lineStart + 1;
    const auto lineNumber = std::count(actual.begin(), actual.begin() + from, '\n') + 1;
    ADD_FAILURE() << what << " differs at byte " << at << " (line " << lineNumber << ")\n"
                  << "  actual:   \"" << actual.substr(from, at - from + 60) << "\"\n"
                  << "  expected: \"" << expected.substr(from, at - from + 60) << "\"\n"
                  << "  sizes: actual " << actual.size() << ", expected " << expected.size();
}

// A pattern is literal text in which "<*>" matches any run of characters.
bool matchesPattern(const std::string& text, const std::string& pattern) {
    const std::string gap = "<*>";
    std::size_t p = pattern.find(gap);
    if (p == std::string::npos) return text == pattern;
    if (text.compare(0, p, pattern, 0, p) != 0) return false;
    std::size_t t = p;
    for (;;) {
        std::size_t start = p + gap.size();
        std::size_t next = pattern.find(gap, start);
        if (next == std::string::npos) {
            const std::size_t tail = pattern.size() - start;
            return text.size() >= t + tail &&
                   text.compare(text.size() - tail, tail, pattern, start, tail) == 0;
        }
        const std::string piece = pattern.substr(start, next - start);
        const std::size_t found = text.find(piece, t);
        if (found == std::string::npos) return false;
        t = found + piece.size();
        p = next;
    }
}

// ------------------------------------------------------------ running movra

// aOut: the file "a.out" of the run directory, as "> a.out" makes it.
enum class Stdout { captured, closed, devFull, closedPipe, aOut };

// What movra gets as standard input: the test's own, the file "in.txt" of the
// run directory (a "<" redirection), or the bytes of "in.txt" through a pipe
// (a "|" or a process substitution).
enum class Stdin { inherited, inputFile, inputPipe };

// How long one run may take before it is killed: a movra that hangs, or a
// launcher that never starts it, fails its test instead of stalling the
// suite. Far above the slowest case (3,000,001 records under the sanitizers
// or wine); MOVRA_TIMEOUT sets another bound in seconds.
std::chrono::seconds runTimeout() {
    return std::chrono::seconds(std::atoi(envOr("MOVRA_TIMEOUT", "300").c_str()));
}

struct MovraRun {
    pid_t pid = -1;
    int outFd = -1;
    int errFd = -1;
    std::chrono::steady_clock::time_point deadline;
    std::string out;
    std::string err;
    int status = -1; // exit status, or -1 when it did not exit normally
    int signal = 0;  // the signal that ended it, if one did
    bool timedOut = false;
    long maxRssKiB = 0;
};

// Run in the child just before movra starts: limits, signal dispositions.
using ChildSetup = std::function<void()>;

// `exe` names another movra than movraExe().
MovraRun startMovra(const fs::path& dir, const std::vector<std::string>& args, Stdout mode,
                    const ChildSetup& inChild = nullptr, Stdin stdinFrom = Stdin::inherited,
                    const std::string& exe = "") {
    std::vector<std::string> words;
    if (!launcher().empty()) words.push_back(launcher());
    words.push_back(exe.empty() ? movraExe() : exe);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    int outPipe[2] = {-1, -1};
    int errPipe[2];
    int inPipe[2] = {-1, -1};
    if (pipe(errPipe) != 0) std::abort();
    if ((mode == Stdout::captured || mode == Stdout::closedPipe) && pipe(outPipe) != 0)
        std::abort();
    if (mode == Stdout::closedPipe) {
        close(outPipe[0]); // nobody will ever read what movra prints
        outPipe[0] = -1;
    }
    if (stdinFrom == Stdin::inputPipe) {
        // Written whole and closed before movra starts, so that the test
        // never waits on it: the pipe must hold all of it.
        const std::string piped = readFile(dir / "in.txt").value_or("");
        if (piped.size() > 4096 || pipe(inPipe) != 0) std::abort();
        if (write(inPipe[1], piped.data(), piped.size()) != static_cast<ssize_t>(piped.size()))
            std::abort();
        close(inPipe[1]);
        inPipe[1] = -1;
    }

    MovraRun run;
    run.deadline = std::chrono::steady_clock::now() + runTimeout();
    run.pid = fork();
    if (run.pid < 0) std::abort();
    if (run.pid == 0) {
        // A group of its own, so that a launcher's children die with it.
        setpgid(0, 0);
        if (chdir(dir.c_str()) != 0) _exit(126);
        dup2(errPipe[1], 2);
        switch (mode) {
        case Stdout::captured:
        case Stdout::closedPipe:
            dup2(outPipe[1], 1);
            break;
        case Stdout::closed:
            close(1);
            break;
        case Stdout::devFull:
        case Stdout::aOut: {
            const bool full = mode == Stdout::devFull;
            int file = full ? open("/dev/full", O_WRONLY)
                            : open("a.out", O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (file < 0) _exit(126);
            dup2(file, 1);
            close(file);
            break;
        }
        }
        if (stdinFrom == Stdin::inputFile) {
            int file = open("in.txt", O_RDONLY);
            if (file < 0) _exit(126);
            dup2(file, 0);
            close(file);
        } else if (stdinFrom == Stdin::inputPipe) {
            dup2(inPipe[0], 0);
        }
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1], inPipe[0], inPipe[1]})
            if (fd > 2) close(fd);
        signal(SIGPIPE, SIG_DFL);
        if (inChild) inChild();
        // A static movra takes no preloaded library: the hooks need its
        // dynamic twin, started under the same name.
        if (exe.empty() && launcher().empty() && std::getenv("MOVRA_EXE") == nullptr &&
            std::getenv("LD_PRELOAD") != nullptr)
            execv(MOVRA_PRELOADABLE, argv.data());
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(errPipe[1]);
    run.errFd = errPipe[0];
    if (outPipe[1] >= 0) close(outPipe[1]);
    run.outFd = outPipe[0];
    if (inPipe[0] >= 0) close(inPipe[0]);
    return run;
}

// Kills a run that has passed its deadline; what it printed so far is kept.
void killOverdue(MovraRun& run) {
    if (run.timedOut) return;
    run.timedOut = true;
    kill(-run.pid, SIGKILL);
    for (int* fd : {&run.outFd, &run.errFd}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

int millisecondsLeft(const MovraRun& run) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        run.deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 1000));
}

// Reads what movra prints until `stop` says enough, both streams end, or the
// run's deadline passes (then it is killed).
void collect(MovraRun& run, const std::function<bool(const MovraRun&)>& stop) {
    char buffer[65536];
    while ((run.outFd >= 0 || run.errFd >= 0) && !(stop && stop(run))) {
        if (std::chrono::steady_clock::now() >= run.deadline) {
            killOverdue(run);
            return;
        }
        pollfd fds[2] = {{run.outFd, POLLIN, 0}, {run.errFd, POLLIN, 0}};
        int ready = poll(fds, 2, millisecondsLeft(run));
        if (ready < 0) {
            if (errno == EINTR) continue;
            std::abort();
        }
        for (int k = 0; k < 2 && ready > 0; ++k) {
            int& fd = k == 0 ? run.outFd : run.errFd;
            if (fd < 0 || fds[k].revents == 0) continue;
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) {
                (k == 0 ? run.out : run.err).append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fd);
                fd = -1;
            }
        }
    }
}

void finish(MovraRun& run) {
    collect(run, nullptr);
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t ended = wait4(run.pid, &status, run.timedOut ? 0 : WNOHANG, &usage);
        if (ended == run.pid) break;
        if (ended < 0 && errno != EINTR) std::abort();
        if (ended == 0) {
            if (std::chrono::steady_clock::now() >= run.deadline) {
                killOverdue(run);
            } else {
                usleep(10'000);
            }
        }
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.maxRssKiB = usage.ru_maxrss;
}

MovraRun runMovra(const fs::path& dir, const std::vector<std::string>& args,
                  Stdout mode = Stdout::captured, const ChildSetup& inChild = nullptr,
                  Stdin stdinFrom = Stdin::inherited, const std::string& exe = "") {
    MovraRun run = startMovra(dir, args, mode, inChild, stdinFrom, exe);
    finish(run);
    return run;
}

// ------------------------------------------------------------ console texts

const std::string USAGE = "\n user must enter: \n input file name, lower limit, and upper limit\n ";
const std::string BANNER = "\n\n  program:  movra, ver 2.0,  October 15, 2008 \n"
                           "  \n  by the movra developers "
                           "  \n     Email:  movra@example.org \n";
const std::string NO_SAMPLES = "\n No samples in limit range. \n";

// The program name as movra echoes it. Under a launcher the name that
// reaches movra is the launcher's business, so it is taken from the echo.
std::string echoedArgv0(const std::string& out) {
    if (launcher().empty()) return movraExe();
    const std::string before = platformText("\n argv[0] ");
    const std::string after = platformText(" \n argv[1] ");
    const std::size_t from = out.find(before);
    const std::size_t to = out.find(after);
    if (from == std::string::npos || to == std::string::npos || to < from) return movraExe();
    return out.substr(from + before.size(), to - from - before.size());
}

// A name or an argument as movra shows it: control bytes escaped, every other
// byte as it is.
std::string shown(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

std::string echo(const std::string& argv0, const std::vector<std::string>& args) {
    return "\n\n  argc = 4 \n argv[0] " + shown(argv0) + " \n argv[1] " + shown(args[0]) +
           " \n argv[2] " + shown(args[1]) + " \n argv[3] " + shown(args[2]) + " \n";
}

std::string opened(const std::string& name) { return " File: " + name + " opened. \n"; }
std::string failedOpen(const std::string& name) { return " Failed to open file: " + name + " \n"; }

// `aveField` is the mean as its 9-character field shows it.
std::string report(const char* total, const char* inDomain, const char* aveField) {
    return std::string("\n     total samples= ") + total + " \n samples in domain= " + inDomain +
           " \n  ave= " + aveField + " \n\n";
}

std::string closing(const std::string& input, const std::string& afterOutput = "") {
    return "\n number of files = 2 \n\n File: " + input + " closed.\n File: a.out closed." +
           afterOutput + "\n";
}

// Everything after the banner of a run that reaches its normal end.
std::string fullRun(const std::string& input, const char* total, const char* inDomain,
                    const char* aveField, const std::string& afterOutput = "") {
    return opened(input) + report(total, inDomain, aveField) + opened(input) + opened("a.out") +
           closing(input, afterOutput);
}

// ------------------------------------------------------------ big inputs

// Record i (from 1) is the time i with the amplitude i % 4. The window
// [1, 4] holds the amplitudes 1, 2, 3, 0, so the mean is exactly 1.5 and
// every corrected amplitude is exact.
std::string countingInput(int records) {
    std::string text;
    text.reserve(static_cast<std::size_t>(records) * 11);
    char line[32];
    for (int i = 1; i <= records; ++i) {
        int n = std::snprintf(line, sizeof line, "%d %d\n", i, i % 4);
        text.append(line, static_cast<std::size_t>(n));
    }
    return text;
}

std::string countingOutput(int records) {
    static const char* const AMPS[4] = {"  -1.50000", "  -0.50000", "   0.50000", "   1.50000"};
    std::string text;
    text.reserve(static_cast<std::size_t>(records) * 28);
    char mantissa[32];
    for (int i = 1; i <= records; ++i) {
        // Integers below 1e9 print exactly; only the exponent needs three digits.
        std::snprintf(mantissa, sizeof mantissa, "%.8e", static_cast<double>(i));
        const char* e = std::strchr(mantissa, 'e');
        text.append(mantissa, static_cast<std::size_t>(e - mantissa));
        text += "e+";
        const int exponent = std::atoi(e + 2);
        text += static_cast<char>('0' + exponent / 100);
        text += static_cast<char>('0' + exponent / 10 % 10);
        text += static_cast<char>('0' + exponent % 10);
        text += ' ';
        text += AMPS[i % 4];
        text += " \n";
    }
    return text;
}

// ------------------------------------------------------------ the cases

// A small record with an offset of 1.5 in the window [0, 0.01]; one sample
// lies before the window, two after it.
const std::string RECORD = "0.000 1.00\n0.005 1.50\n0.010 2.00\n0.015 -0.50\n0.020 3.25\n"
                           "-0.001 1.5\n";
const std::string RECORD_OUT = "0.00000000e+000   -0.50000 \n"
                               "5.00000000e-003    0.00000 \n"
                               "1.00000000e-002    0.50000 \n"
                               "1.50000000e-002   -2.00000 \n"
                               "2.00000000e-002    1.75000 \n"
                               "-1.00000000e-003    0.00000 \n";
const std::vector<std::string> RECORD_ARGS = {"in.txt", "0", "0.01"};
const std::string RECORD_CONSOLE = fullRun("in.txt", "6", "3", "      1.5");

// Records of infinite amplitudes that cancel in pairs.
const std::string INFINITIES =
    "0 1e400\n1 -1e400\n" + std::string(200, ' ') + "\n2 1e400\n3 -1e400\n";
const std::string INFINITY_READ = "movra: warning: in.txt, line 1: the number \"1e400\" is "
                                  "beyond the range of a double and is read as infinity\n";
const std::string NAN_MEAN =
    "movra: warning: the mean is not a number: the window sum met "
    "infinities of both signs; every amplitude in a.out is then -1.#IND0\n";
const std::string NAN_LINES = "0.00000000e+000   -1.#IND0 \n1.00000000e+000   -1.#IND0 \n"
                              "2.00000000e+000   -1.#IND0 \n3.00000000e+000   -1.#IND0 \n";

using Setup = std::function<void(const fs::path& dir)>;

Setup files(std::vector<std::pair<std::string, std::string>> named) {
    return [named](const fs::path& dir) {
        for (const auto& [name, content] : named) {
            fs::create_directories((dir / name).parent_path());
            writeFile(dir / name, content);
        }
    };
}

Setup input(const std::string& content) { return files({{"in.txt", content}}); }

Setup andThen(Setup first, std::function<void(const fs::path&)> second) {
    return [first, second](const fs::path& dir) {
        first(dir);
        second(dir);
    };
}

Setup countingInputFile(int records) {
    return [records](const fs::path& dir) { writeFile(dir / "in.txt", countingInput(records)); };
}

// What a file of the run directory holds afterwards; nullopt: no such file.
// Made when the case runs, so that big texts cost only the case that needs
// them.
struct FileAfter {
    std::string name;
    std::function<std::optional<std::string>()> content;
};

// "a.out" as movra writes it, with the platform's line ends.
FileAfter written(std::string lines) {
    return {"a.out", [lines] { return std::optional<std::string>(platformText(lines)); }};
}
FileAfter written(std::function<std::string()> make) {
    return {"a.out", [make] { return std::optional<std::string>(platformText(make())); }};
}
// A file movra must leave exactly as the case made it.
FileAfter kept(std::string name, std::string bytes) {
    return {std::move(name), [bytes] { return std::optional<std::string>(bytes); }};
}
FileAfter absent(std::string name) {
    return {std::move(name), [] { return std::optional<std::string>(); }};
}

// A nested input path of 300 characters; each name stays below the limit
// of one directory entry.
const std::string LONG_DIR = std::string(120, 'd') + "/" + std::string(120, 'e');
const std::string LONG_PATH = LONG_DIR + "/" + std::string(300 - LONG_DIR.size() - 1, 'f');
// "in.txt" by a name of 5006 bytes.
std::string tooLongPath() {
    std::string path;
    for (int i = 0; i < 2500; ++i)
        path += "./";
    return path + "in.txt";
}
const std::string TOO_LONG_PATH = tooLongPath();
// A record name that holds the console's closing line.
const std::string FORGED_NAME = "forged\n File: a.out closed.\n.txt";
// A name of UTF-8, a backslash and a byte that is no UTF-8, but no control byte.
const std::string PLAIN_NAME = "b\xC3\xA4"
                               "ck\\sl\xFF"
                               "ash.txt";

// How a case runs beyond its arguments, named where it differs from a plain
// run: {.stdoutTo = Stdout::closed}.
struct RunOptions {
    Stdout stdoutTo = Stdout::captured;
    Stdin stdinFrom = Stdin::inherited;
    // A file of the run directory that takes the place of "in.txt" when
    // movra opens "in.txt" the second time, between its two readings.
    const char* replacedBy = nullptr;
    // The most bytes the run may write to a file (ulimit -f); 0: no limit.
    rlim_t fileSizeLimit = 0;
    // Standard error goes to "a.out" of the run directory ("2>> a.out").
    bool stderrToAOut = false;
    // Why the case cannot run under a launcher, if it cannot.
    const char* nativeOnly = nullptr;
};

// Windows tells the file of a handle by its volume and index; wine tells
// neither for the standard handles that a Linux process hands over.
constexpr const char* WINE_STANDARD_HANDLES =
    "wine cannot tell which file its standard handles are";

struct Case {
    const char* name;
    std::vector<std::string> args; // after the program name
    Setup setup;
    // The console after the banner; nullopt when the usage text is all.
    // "<*>" stands for any text.
    std::optional<std::string> console;
    // Files of the run directory afterwards.
    std::vector<FileAfter> after;
    // The lines of standard error, each whole or a part of it; none means
    // it must stay empty.
    std::vector<std::string> errHas;
    RunOptions options = {};
};

std::vector<Case> cases() {
    return {
        // ------------------------------------------------ command line
        {"NormalRun",
         RECORD_ARGS,
         andThen(input(RECORD),
                 [](const fs::path& d) {
                     writeFile(d / "a.out", std::string(5000, 'x')); // cut, then rewritten
                 }),
         RECORD_CONSOLE,
         {written(RECORD_OUT), kept("in.txt", RECORD)},
         {}},
        {"NoArguments",
         {},
         input(RECORD),
         std::nullopt,
         {absent("a.out")},
         {"movra: 0 arguments given, 3 needed; usage: movra INPUT LOWER UPPER\n"}},
        {"TwoArguments",
         {"in.txt", "0"},
         input(RECORD),
         std::nullopt,
         {absent("a.out")},
         {"movra: 2 arguments given, 3 needed; usage: movra INPUT LOWER UPPER\n"}},
        {"FourArguments",
         {"in.txt", "0", "1", "2"},
         input(RECORD),
         std::nullopt,
         {absent("a.out")},
         {"movra: 4 arguments given, 3 needed; usage: movra INPUT LOWER UPPER\n"}},
        {"MissingInput",
         {"missing.txt", "0", "1"},
         input(RECORD),
         failedOpen("missing.txt"),
         {absent("a.out")},
         {"movra: missing.txt: No such file or directory"}},
        {"InputIsADirectory",
         {"sub", "0", "1"},
         files({{"sub/x", "0 1\n"}}),
         failedOpen("sub"),
         {absent("a.out")},
         {"movra: sub: Is a directory"}},
        // What a pipe delivers cannot be read a second time: refused at the
        // first open, before anything is read or cut.
        {"InputIsANamedPipe",
         RECORD_ARGS,
         andThen(files({{"a.out", "old\n"}}),
                 [](const fs::path& d) { ASSERT_EQ(mkfifo((d / "in.txt").c_str(), 0600), 0); }),
         failedOpen("in.txt"),
         {kept("a.out", "old\n")},
         {"movra: in.txt: a pipe can be read only once, and movra reads its input twice; save it "
          "to a file first\n"}},
        {"InputIsAPipeOnStandardInput",
         {"/dev/stdin", "0", "0.01"},
         files({{"in.txt", RECORD}, {"a.out", "old\n"}}),
         failedOpen("/dev/stdin"),
         {kept("a.out", "old\n")},
         {"movra: /dev/stdin: a pipe can be read only once"},
         {.stdinFrom = Stdin::inputPipe, .nativeOnly = "Windows has no /dev/stdin"}},
        {"InputIsAFileOnStandardInput",
         {"/dev/stdin", "0", "0.01"},
         input(RECORD),
         fullRun("/dev/stdin", "6", "3", "      1.5"),
         {written(RECORD_OUT)},
         {},
         {.stdinFrom = Stdin::inputFile, .nativeOnly = "Windows has no /dev/stdin"}},
        {"OutputIsADirectory",
         RECORD_ARGS,
         andThen(input(RECORD), [](const fs::path& d) { fs::create_directory(d / "a.out"); }),
         opened("in.txt") + report("6", "3", "      1.5") + opened("in.txt") + failedOpen("a.out"),
         {},
         {"movra: a.out: Is a directory"}},

        // ------------------------------------------------ limits
        // Limits that are not numbers are 0: only the time 0 is in the window.
        {"LimitsNotNumbers",
         {"in.txt", "abc", "xyz"},
         input("-1 5\n0 2\n0 4\n1 9\n"),
         fullRun("in.txt", "4", "2", "        3"),
         {written("-1.00000000e+000    2.00000 \n0.00000000e+000   -1.00000 \n"
                  "0.00000000e+000    1.00000 \n1.00000000e+000    6.00000 \n")},
         {"movra: warning: the lower limit \"abc\" is not a number; 0 is used",
          "movra: warning: the upper limit \"xyz\" is not a number; 0 is used"}},
        {"TextAfterALimitIsIgnored",
         {"in.txt", "12.5xyz", "13"},
         input("12 1\n12.5 2\n13 4\n"),
         fullRun("in.txt", "3", "2", "        3"),
         {written("1.20000000e+001   -2.00000 \n1.25000000e+001   -1.00000 \n"
                  "1.30000000e+001    1.00000 \n")},
         {"movra: warning: the lower limit \"12.5xyz\" is read as 12.5; the text after the "
          "number is ignored\n"}},
        // A decimal comma ends the number: the window is not the one meant.
        {"DecimalCommaInALimit",
         {"in.txt", "0", "2,5"},
         input("0 1\n2 3\n2.5 5\n"),
         fullRun("in.txt", "3", "2", "        2"),
         {written("0.00000000e+000   -1.00000 \n2.00000000e+000    1.00000 \n"
                  "2.50000000e+000    3.00000 \n")},
         {"movra: warning: the upper limit \"2,5\" is read as 2; the text after the number is "
          "ignored\n"}},
        // White space around a limit is no text after it.
        {"WhiteSpaceAroundALimit",
         {"in.txt", " -3e2 ", "0.01"},
         input(RECORD),
         fullRun("in.txt", "6", "4", "      1.5"),
         {written(RECORD_OUT)},
         {}},
        // An older "a.out" is not this run's: standard error says so.
        {"LowerAboveUpper",
         {"in.txt", "0.01", "0"},
         files({{"in.txt", RECORD}, {"a.out", "older\n"}}),
         opened("in.txt") + NO_SAMPLES,
         {kept("a.out", "older\n"), kept("in.txt", RECORD)},
         {"movra: in.txt: no record has its time in the window [0.01, 0] (records read: 6); "
          "a.out is not written\n"}},

        // ------------------------------------------------ input texts
        {"EmptyFile",
         RECORD_ARGS,
         input(""),
         opened("in.txt") + NO_SAMPLES,
         {absent("a.out")},
         {"movra: in.txt: no record has its time in the window [0, 0.01] (records read: 0); a.out "
          "is not written\n"}},
        {"WhiteSpaceOnly",
         RECORD_ARGS,
         input(" \t\r\n\v\f\n  "),
         opened("in.txt") + NO_SAMPLES,
         {absent("a.out")},
         {"movra: in.txt: no record has its time in the window [0, 0.01] (records read: 0)"}},
        {"HeadingLine",
         RECORD_ARGS,
         input("time amplitude\n" + RECORD),
         opened("in.txt") + NO_SAMPLES,
         {absent("a.out")},
         {"movra: warning: in.txt, line 1: reading stopped at \"time amplitude\"; the rest of "
          "the file is ignored\n",
          "movra: in.txt: no record has its time in the window [0, 0.01] (records read: 0)"}},
        {"WordInTheMiddle",
         {"in.txt", "0", "5"},
         input("0 1\n1 3\n\n  end of data\n2 5\n3 7\n"),
         fullRun("in.txt", "2", "2", "        2"),
         {written("0.00000000e+000   -1.00000 \n1.00000000e+000    1.00000 \n")},
         {"movra: warning: in.txt, line 4: reading stopped at \"end of data\"; the rest of the "
          "file is ignored\n"}},
        {"StopTextIsEscapedAndCut",
         {"in.txt", "0", "5"},
         input("0 1\n\x1a\"quoted\" and a long tail\n"),
         fullRun("in.txt", "1", "1", "        1"),
         {written("0.00000000e+000    0.00000 \n")},
         {"line 2: reading stopped at \"\\x1a\\\"quoted\\\" and a long...\""}},
        // Three warnings with their lines in one file: each place is found
        // by moving on from the one before.
        {"WarningsOnSeveralLines",
         {"in.txt", "0", "10"},
         input("1 10\n2 20\n3 -\n4 40\n5 -\n6 60\nend\n"),
         fullRun("in.txt", "6", "6", "    31.67"),
         {written("1.00000000e+000  -21.66667 \n2.00000000e+000  -11.66667 \n"
                  "3.00000000e+000  -31.66667 \n4.00000000e+000    8.33333 \n"
                  "5.00000000e+000  -31.66667 \n6.00000000e+000   28.33333 \n")},
         {"movra: warning: in.txt, line 3: a time without an amplitude; the record is still "
          "counted and written\n",
          "movra: warning: in.txt, line 5: a time without an amplitude; the record is still "
          "counted and written\n",
          "movra: warning: in.txt, line 7: reading stopped at \"end\"; the rest of the file is "
          "ignored\n"}},
        // The mean takes the amplitude before a lone time; "a.out" gets 0
        // minus the mean for it.
        {"TimeWithoutAmplitude",
         {"in.txt", "0", "5"},
         input("1 10\n2 20\n3\n"),
         fullRun("in.txt", "3", "3", "    16.67"),
         {written("1.00000000e+000   -6.66667 \n2.00000000e+000    3.33333 \n"
                  "3.00000000e+000  -16.66667 \n")},
         {"movra: warning: in.txt, line 3: a time without an amplitude; the record is still "
          "counted and written\n"}},
        // The same amid enough records that they are read many at a time, a
        // window taking the first 50: the amplitude taken over is the one of
        // the record just before (a "-" alone is no amplitude, and the
        // reading goes on behind it).
        {"TimeWithoutAmplitudeAmidManyRecords",
         {"in.txt", "0", "50"},
         input([] {
             std::string text;
             for (int i = 1; i <= 60; ++i)
                 text +=
                     std::to_string(i) + (i == 41 ? " -" : "  " + std::to_string(10 * i)) + "\n";
             return text;
         }()),
         fullRun("in.txt", "60", "50", "    254.8"),
         {},
         {"movra: warning: in.txt, line 41: a time without an amplitude; the record is still "
          "counted and written\n"}},
        // A number is cut after 349 characters and its rest read as the next
        // number, which shifts every pair after it: said once, at the first.
        {"NumbersLongerThanTheCap",
         {"in.txt", "0", "1"},
         input("0 1\n1 0." + std::string(347, '0') + "25 3\n3 0." + std::string(347, '0') +
               "75 4\n"),
         fullRun("in.txt", "5", "2", "      0.5"),
         {written("0.00000000e+000    0.50000 \n1.00000000e+000   -0.50000 \n"
                  "2.50000000e+001    2.50000 \n3.00000000e+000   -0.50000 \n"
                  "7.50000000e+001    3.50000 \n")},
         {"movra: warning: in.txt, line 2: a number longer than 349 characters; its first 349 "
          "are read as one number, the rest as the next\n"}},
        {"LimitLongerThanTheCap",
         {"in.txt", "0", "0.01" + std::string(345, '0') + "9"},
         input(RECORD),
         RECORD_CONSOLE,
         {written(RECORD_OUT)},
         {"movra: warning: the upper limit is a number longer than 349 characters; its first "
          "349 are read, the rest is ignored\n"}},
        // Skipped by both readings; lines are counted as before.
        {"ByteOrderMark",
         RECORD_ARGS,
         input("\xEF\xBB\xBF" + RECORD + "end\n"),
         RECORD_CONSOLE,
         {written(RECORD_OUT)},
         {"movra: warning: in.txt, line 7: reading stopped at \"end\"; the rest of the file is "
          "ignored\n"}},
        {"CrLfInput",
         RECORD_ARGS,
         input("0.000 1.00\r\n0.005 1.50\r\n0.010 2.00\r\n"),
         fullRun("in.txt", "3", "3", "      1.5"),
         {written("0.00000000e+000   -0.50000 \n5.00000000e-003    0.00000 \n"
                  "1.00000000e-002    0.50000 \n")},
         {}},
        {"SamplesOutsideTheWindow",
         {"in.txt", "1", "2"},
         input("0 100\n1 4\n2 6\n3 -100\n"),
         fullRun("in.txt", "4", "2", "        5"),
         {written("0.00000000e+000   95.00000 \n1.00000000e+000   -1.00000 \n"
                  "2.00000000e+000    1.00000 \n3.00000000e+000 -105.00000 \n")},
         {}},
        {"LongLine",
         {"in.txt", "0", "0"},
         // A line far longer than 80 characters: 1e300 shows its 17
         // significant digits, then zeros.
         input("0 0\n1 1e300\n"),
         fullRun("in.txt", "2", "1", "        0"),
         {written("0.00000000e+000    0.00000 \n1.00000000e+000 10000000000000001" +
                  std::string(284, '0') + ".00000 \n")},
         {}},

        // ------------------------------------------------ infinities and NaNs
        // Every NaN that movra makes is the one x86 makes, on every machine.
        // Infinities are read one record at a time wherever they stand (a
        // batch leaves every number that may be beyond the range of a
        // double): the first two records have bytes behind them, the last
        // two end the file.
        {"InfinitiesCancelInTheWindowSumAmidTheFile",
         {"in.txt", "0", "1"},
         input(INFINITIES),
         fullRun("in.txt", "4", "2", "   -1.#IO"),
         {written(NAN_LINES)},
         {INFINITY_READ, NAN_MEAN}},
        {"InfinitiesCancelInTheWindowSumAtTheEnd",
         {"in.txt", "2", "3"},
         input(INFINITIES),
         fullRun("in.txt", "4", "2", "   -1.#IO"),
         {written(NAN_LINES)},
         {INFINITY_READ, NAN_MEAN}},
        // An infinite mean: the corrections of infinite samples make NaNs.
        {"InfiniteMeanCorrectsInfiniteSamples",
         {"in.txt", "2", "2"},
         input(INFINITIES),
         fullRun("in.txt", "4", "1", "    1.#IO"),
         {written("0.00000000e+000   -1.#IND0 \n1.00000000e+000   -1.#INF0 \n"
                  "2.00000000e+000   -1.#IND0 \n3.00000000e+000   -1.#INF0 \n")},
         {INFINITY_READ,
          "movra: warning: the mean is infinite: the window sum is beyond the range of a double; "
          "every amplitude in a.out is then -1.#INF0, or -1.#IND0 where the amplitude read is "
          "+infinity\n"}},
        // Finite amplitudes whose sum is beyond the range of a double.
        {"WindowSumBeyondTheRange",
         {"in.txt", "0", "1"},
         input("0 -1e308\n1 -1e308\n2 5\n"),
         fullRun("in.txt", "3", "2", "   -1.#IO"),
         {written("0.00000000e+000    1.#INF0 \n1.00000000e+000    1.#INF0 \n"
                  "2.00000000e+000    1.#INF0 \n")},
         {"movra: warning: the mean is infinite: the window sum is beyond the range of a double; "
          "every amplitude in a.out is then 1.#INF0, or -1.#IND0 where the amplitude read is "
          "-infinity\n"}},
        // Said at the first number out of range only, with its line, even
        // where records around it are read in batches and an amplitude
        // outside the window is never needed for the mean.
        {"NumberBeyondTheRangeOfADouble",
         {"in.txt", "0", "10"},
         input([] {
             std::string text;
             for (int i = 0; i < 60; ++i)
                 text += std::to_string(i) + (i == 30   ? "  1e999\n"
                                              : i == 50 ? "e400 2\n"
                                                        : " 2\n");
             return text;
         }()),
         fullRun("in.txt", "60", "11", "        2"),
         {},
         {"movra: warning: in.txt, line 31: the number \"1e999\" is beyond the range of a double "
          "and is read as infinity\n"}},
        // Its rest was found first, for the warning of the cut: the place of
        // the number itself lies behind it.
        {"NumberCutAndBeyondTheRange",
         {"in.txt", "0", "1"},
         input("0 1\n1 2\n2 " + std::string(400, '9') + " 5\n3 4\n"),
         fullRun("in.txt", "5", "2", "      1.5"),
         {},
         {"movra: warning: in.txt, line 3: a number longer than 349 characters; its first 349 "
          "are read as one number, the rest as the next\n",
          "movra: warning: in.txt, line 3: the number \"99999999999999999999...\" is beyond the "
          "range of a double and is read as infinity\n"}},
        // A sparse input of 5 GiB: 32-bit systems open it only with 64-bit
        // file offsets. Its hole reads as NUL bytes, which end the reading.
        {"InputOfFiveGiB",
         {"in.txt", "0", "5"},
         andThen(input("0 1\n1 3\n"),
                 [](const fs::path& d) { fs::resize_file(d / "in.txt", std::uintmax_t{5} << 30); }),
         fullRun("in.txt", "2", "2", "        2"),
         {written("0.00000000e+000   -1.00000 \n1.00000000e+000    1.00000 \n")},
         {"movra: warning: in.txt, line 3: reading stopped at \"\\x00\\x00\\x00\\x00"}},

        // ------------------------------------------------ blocks
        {"ExactlyOneBlock",
         {"in.txt", "1", "4"},
         countingInputFile(3'000'000),
         fullRun("in.txt", "3000000", "4", "      1.5"),
         {written([] { return countingOutput(3'000'000); })},
         {}},
        {"OneBlockAndOneSample",
         {"in.txt", "1", "4"},
         countingInputFile(3'000'001),
         fullRun("in.txt", "3000001", "4", "      1.5"),
         {written([] { return countingOutput(3'000'001); })},
         {}},

        // ------------------------------------------------ output is the input
        {"OutputIsTheInputByName",
         {"a.out", "0", "0.01"},
         files({{"a.out", RECORD}}),
         opened("a.out") + report("6", "3", "      1.5") + opened("a.out") + failedOpen("a.out"),
         {kept("a.out", RECORD)},
         {"movra: a.out is the input file a.out; it is left as it was"}},
        {"OutputIsTheInputByDotSlash",
         {"./a.out", "0", "0.01"},
         files({{"a.out", RECORD}}),
         opened("./a.out") + report("6", "3", "      1.5") + opened("./a.out") +
             failedOpen("a.out"),
         {kept("a.out", RECORD)},
         {"movra: a.out is the input file ./a.out"}},
        {"OutputIsAHardLinkToTheInput",
         RECORD_ARGS,
         andThen(input(RECORD),
                 [](const fs::path& d) { fs::create_hard_link(d / "in.txt", d / "a.out"); }),
         opened("in.txt") + report("6", "3", "      1.5") + opened("in.txt") + failedOpen("a.out"),
         {kept("in.txt", RECORD), kept("a.out", RECORD)},
         {"movra: a.out is the input file in.txt"}},
        // Dated after January 2038: a 32-bit time in the file's status would
        // make it unreadable, and the link unseen.
        {"OutputIsAHardLinkToAnInputDated2040",
         RECORD_ARGS,
         andThen(input(RECORD),
                 [](const fs::path& d) {
                     using namespace std::chrono;
                     fs::last_write_time(d / "in.txt", file_clock::from_sys(sys_seconds{
                                                           sys_days{year{2040} / 1 / 1}}));
                     fs::create_hard_link(d / "in.txt", d / "a.out");
                 }),
         opened("in.txt") + report("6", "3", "      1.5") + opened("in.txt") + failedOpen("a.out"),
         {kept("in.txt", RECORD), kept("a.out", RECORD)},
         {"movra: a.out is the input file in.txt"}},
        {"OutputIsALinkToTheInput",
         RECORD_ARGS,
         andThen(input(RECORD),
                 [](const fs::path& d) { fs::create_symlink("in.txt", d / "a.out"); }),
         opened("in.txt") + report("6", "3", "      1.5") + opened("in.txt") + failedOpen("a.out"),
         {kept("in.txt", RECORD)},
         {"movra: a.out is the input file in.txt"}},
        {"InputIsALinkToTheOutput",
         {"link.txt", "0", "0.01"},
         andThen(files({{"a.out", RECORD}}),
                 [](const fs::path& d) { fs::create_symlink("a.out", d / "link.txt"); }),
         opened("link.txt") + report("6", "3", "      1.5") + opened("link.txt") +
             failedOpen("a.out"),
         {kept("a.out", RECORD)},
         {"movra: a.out is the input file link.txt"}},

        // ------------------------------------------------ input changed between the readings
        // The second reading finds another file in the place of the input:
        // "a.out" holds its records with the mean of the first.
        {"InputChangedBetweenTheReadings",
         {"in.txt", "0", "1"},
         files({{"in.txt", "0 1\n1 3\n"}, {"new.txt", "0 1\n"}}),
         fullRun("in.txt", "2", "2", "        2"),
         {written("0.00000000e+000   -1.00000 \n")},
         {"movra: warning: in.txt changed between the two readings: 2 records at first, 1 the "
          "second time; \"a.out\" holds the second with the mean of the first\n"},
         {.replacedBy = "new.txt", .nativeOnly = "the input is replaced by a preloaded library"}},
        {"InputReplacedByAsManyRecords",
         {"in.txt", "0", "1"},
         files({{"in.txt", "0 1\n1 3\n"}, {"new.txt", "0 5\n1 7\n"}}),
         fullRun("in.txt", "2", "2", "        2"),
         {written("0.00000000e+000    3.00000 \n1.00000000e+000    5.00000 \n")},
         {"movra: warning: in.txt changed between the two readings: 2 records at first, 2 the "
          "second time; \"a.out\" holds the second with the mean of the first\n"},
         {.replacedBy = "new.txt", .nativeOnly = "the input is replaced by a preloaded library"}},

        // ------------------------------------------------ failed writes
        {"OutputOnAFullDevice",
         RECORD_ARGS,
         andThen(input(RECORD),
                 [](const fs::path& d) { fs::create_symlink("/dev/full", d / "a.out"); }),
         fullRun("in.txt", "6", "3", "      1.5", "\n Failed to write file: a.out "),
         {},
         {"movra: a.out: No space left on device"}},
        // A file-size limit fails the write like a full disk, instead of
        // ending the run on SIGXFSZ without a word.
        {"OutputOverTheFileSizeLimit",
         RECORD_ARGS,
         input(RECORD),
         fullRun("in.txt", "6", "3", "      1.5", "\n Failed to write file: a.out "),
         {kept("a.out", RECORD_OUT.substr(0, 100))},
         {"movra: a.out: File too large\n"},
         {.fileSizeLimit = 100, .nativeOnly = "resource limits do not cross the launcher"}},
        // Enough lines to fill the buffer: the line whose write meets the
        // full device is reported, then both files are closed.
        {"OutputOnAFullDeviceMidway",
         {"in.txt", "1", "4"},
         andThen(countingInputFile(100'000),
                 [](const fs::path& d) { fs::create_symlink("/dev/full", d / "a.out"); }),
         opened("in.txt") + report("100000", "4", "      1.5") + opened("in.txt") +
             opened("a.out") + "\n string length error\n numBytes=<*>  strlen(string)=28 \n <*>" +
             closing("in.txt"),
         {},
         {"movra: a.out: No space left on device"}},

        // ------------------------------------------------ names and consoles
        {"LongInputPath",
         {LONG_PATH, "0", "0.01"},
         files({{LONG_PATH, RECORD}}),
         fullRun(LONG_PATH, "6", "3", "      1.5"),
         {written(RECORD_OUT)},
         {}},
        // A name beyond the system's path limit (4096 bytes on Linux) fails
        // to open with the system's reason, though the file it names exists.
        {"InputNameBeyondThePathLimit",
         {TOO_LONG_PATH, "0", "0.01"},
         input(RECORD),
         failedOpen(TOO_LONG_PATH),
         {absent("a.out")},
         {"movra: " + TOO_LONG_PATH + ": File name too long\n"},
         {.nativeOnly = "the path limit is the system's: wine opens this name"}},
        // Standard error shows control bytes in names and limits escaped, so
        // that each of its lines still begins with "movra: "; the console
        // escapes them the same way, so that no name adds a line to it.
        {"ControlBytesInAName",
         {"no\nsuch\tname\x01.txt", "0", "1"},
         input(RECORD),
         failedOpen("no\\nsuch\\tname\\x01.txt"),
         {absent("a.out")},
         {"movra: no\\nsuch\\tname\\x01.txt: "}},
        {"ControlBytesInANameInAWarning",
         {"in\nput.txt", "0", "0.01"},
         files({{"in\nput.txt", "time\n" + RECORD}}),
         opened("in\\nput.txt") + NO_SAMPLES,
         {absent("a.out")},
         {"movra: warning: in\\nput.txt, line 1: reading stopped at \"time\"; the rest of the "
          "file is ignored\n",
          "movra: in\\nput.txt: no record"},
         {.nativeOnly = "Windows names hold no line feed"}},
        {"ControlBytesInALimit",
         {"in.txt", "\r\n", "0.01"},
         input(RECORD),
         RECORD_CONSOLE,
         {written(RECORD_OUT)},
         {"movra: warning: the lower limit \"\\x0d\\n\" is not a number; 0 is used\n"}},
        // Between quotes, a quote or a backslash of the text is escaped, so
        // that the quoted text ends where it seems to.
        {"QuotesAndBackslashesInALimit",
         {"in.txt", "a\"b\\", "0.01"},
         input(RECORD),
         RECORD_CONSOLE,
         {written(RECORD_OUT)},
         {"movra: warning: the lower limit \"a\\\"b\\\\\" is not a number; 0 is used\n"},
         {.nativeOnly = "Windows command lines give quotes and backslashes meanings of their own"}},
        // A name that holds the closing line cannot forge it: the run is
        // judged by the console's lines, and this one shows the line once.
        {"ClosingLineForgedInAName",
         {FORGED_NAME, "0", "0.01"},
         files({{FORGED_NAME, RECORD}}),
         fullRun(shown(FORGED_NAME), "6", "3", "      1.5"),
         {written(RECORD_OUT)},
         {},
         {.nativeOnly = "Windows names hold no line feed"}},
        // Bytes above 0x7F and backslashes are no control bytes: the name
        // is shown byte for byte, as before names were escaped.
        {"NameWithoutControlBytesAsGiven",
         {PLAIN_NAME, "0", "0.01"},
         files({{PLAIN_NAME, RECORD}}),
         fullRun(PLAIN_NAME, "6", "3", "      1.5"),
         {written(RECORD_OUT)},
         {},
         {.nativeOnly = "Windows names are UTF-16"}},
        // Standard output sent to "a.out": the console text is all the file
        // holds, and no sample is written over it.
        {"StdoutIsTheOutput",
         RECORD_ARGS,
         input(RECORD),
         opened("in.txt") + report("6", "3", "      1.5") + opened("in.txt") + failedOpen("a.out"),
         {},
         {"movra: standard output is a.out itself; the samples are not written over the console "
          "text (send it to another file)\n"},
         {.stdoutTo = Stdout::aOut, .nativeOnly = WINE_STANDARD_HANDLES}},
        {"StderrIsTheOutput",
         RECORD_ARGS,
         files({{"in.txt", RECORD}, {"a.out", "earlier messages\n"}}),
         opened("in.txt") + report("6", "3", "      1.5") + opened("in.txt") + failedOpen("a.out"),
         {kept("a.out", "earlier messages\n" +
                            platformText("movra: standard error is a.out itself; the samples are "
                                         "not written over these messages (send them to another "
                                         "file)\n"))},
         {},
         {.stderrToAOut = true, .nativeOnly = WINE_STANDARD_HANDLES}},
        {"StdoutClosed",
         RECORD_ARGS,
         input(RECORD),
         std::nullopt,
         {written(RECORD_OUT)},
         {},
         {.stdoutTo = Stdout::closed}},
        {"StdoutFull",
         RECORD_ARGS,
         input(RECORD),
         std::nullopt,
         {written(RECORD_OUT)},
         {},
         {.stdoutTo = Stdout::devFull}},
        {"StdoutToAClosedPipe",
         RECORD_ARGS,
         input(RECORD),
         std::nullopt,
         {written(RECORD_OUT)},
         {},
         {.stdoutTo = Stdout::closedPipe}},
    };
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class EndToEnd : public testing::TestWithParam<Case> {};

TEST_P(EndToEnd, Behaves) {
    const Case& c = GetParam();
    if (c.options.nativeOnly != nullptr && !launcher().empty())
        GTEST_SKIP() << c.options.nativeOnly;
    TempDir dir;
    c.setup(dir.path);
    const RunOptions options = c.options;
    const ChildSetup inChild = [options] {
        if (options.replacedBy != nullptr) {
            setenv("LD_PRELOAD", MOVRA_PRELOAD_HOOKS, 1);
            setenv("MOVRA_REPLACE_PATH", "in.txt", 1);
            setenv("MOVRA_REPLACE_WITH", options.replacedBy, 1);
        }
        if (options.fileSizeLimit != 0) {
            // The signal as a shell leaves it: movra itself must turn it off.
            signal(SIGXFSZ, SIG_DFL);
            const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
        }
        if (options.stderrToAOut) {
            const int file = open("a.out", O_WRONLY | O_CREAT | O_APPEND, 0666);
            if (file < 0 || dup2(file, 2) != 2) _exit(125);
            close(file);
        }
    };
    const MovraRun run =
        runMovra(dir.path, c.args, c.options.stdoutTo, inChild, c.options.stdinFrom);

    EXPECT_FALSE(run.timedOut) << "movra did not end within " << runTimeout().count()
                               << " s and was killed";
    EXPECT_EQ(run.status, 1);
    if (c.options.stdoutTo == Stdout::captured || c.options.stdoutTo == Stdout::aOut) {
        const std::string console = c.options.stdoutTo == Stdout::aOut
                                        ? readFile(dir.path / "a.out").value_or("")
                                        : run.out;
        std::string expected = USAGE;
        if (c.console) {
            expected = echo(echoedArgv0(console), c.args) + BANNER + *c.console;
        }
        expected = platformText(expected);
        if (expected.find("<*>") != std::string::npos) {
            EXPECT_TRUE(matchesPattern(console, expected)) << "console:\n"
                                                           << console << "\nexpected:\n"
                                                           << expected;
        } else {
            expectSameText(console, expected, "console");
        }
    }
    for (const auto& file : c.after) {
        const auto expected = file.content();
        const auto actual = readFile(dir.path / file.name);
        if (!expected) {
            EXPECT_FALSE(actual) << file.name << " exists";
        } else if (!actual) {
            ADD_FAILURE() << file.name << " is missing";
        } else {
            expectSameText(*actual, *expected, file.name.c_str());
        }
    }
    for (const auto& text : c.errHas)
        EXPECT_NE(run.err.find(platformText(text)), std::string::npos)
            << "standard error lacks: " << text << "\nit holds:\n"
            << run.err;
    // One line for each text, and each line movra's own, whatever the names
    // and arguments hold.
    std::istringstream errLines(run.err);
    std::size_t lineCount = 0;
    for (std::string line; std::getline(errLines, line); ++lineCount)
        EXPECT_EQ(line.rfind("movra: ", 0), 0u) << "a line of standard error: " << line;
    EXPECT_EQ(lineCount, c.errHas.size()) << "standard error:\n" << run.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEnd, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& param) {
                             return param.param.name;
                         });

// ------------------------------------------------------------ names in every script
//
// Records of a station in Japan, a user folder such as C:\Users\Жук: movra
// opens every name. Windows movra shows a name whose characters all fit its
// ANSI code page in that code page, byte for byte as a program with a narrow
// main shows it, and any other name in UTF-8; the code page's look-alikes
// ('"' for a fullwidth quote, '\' for a yen sign in code page 932) would
// name another file. Elsewhere names are bytes, shown as given.

struct ScriptName {
    const char* what;
    std::string name; // UTF-8
    // The name in code pages 1252 and 932; nullopt where a character does
    // not fit.
    std::optional<std::string> cp1252;
    std::optional<std::string> cp932;
};

// The bytes a name is shown in by the movra under test.
std::string shownName(const ScriptName& n) {
    if (!crlf()) return n.name;
    const std::string codePage = envOr("MOVRA_ANSI_CODE_PAGE", "1252");
    std::optional<std::string> inCodePage;
    if (codePage == "1252") {
        inCodePage = n.cp1252;
    } else if (codePage == "932") {
        inCodePage = n.cp932;
    } else {
        ADD_FAILURE() << "no names in code page " << codePage;
    }
    return inCodePage.value_or(n.name);
}

const ScriptName ACCENT = {"accent", "caf\u00e9.txt", "caf\xe9.txt", std::nullopt};

TEST(EndToEndNames, EveryNameOpensAndShowsInTheCodePageOrInUtf8) {
    const ScriptName names[] = {
        {"Cyrillic", "\u0416\u0443\u043a.txt", std::nullopt, "\x84\x47\x84\x85\x84\x7b.txt"},
        {"CJK", "\u5730\u9707.txt", std::nullopt, "\x92\x6e\x90\x6b.txt"},
        {"emoji", "emoji \U0001F600.txt", std::nullopt, std::nullopt},
        {"a folder and a file in two scripts", "\u0416\u0443\u043a/\u5730\u9707.txt", std::nullopt,
         "\x84\x47\x84\x85\x84\x7b/\x92\x6e\x90\x6b.txt"},
        ACCENT,
        {"yen sign", "\u00a5100.txt",
         "\xa5"
         "100.txt",
         std::nullopt},
        {"fullwidth quotes", "say \uff02hi\uff02.txt", std::nullopt, "say \xfa\x57hi\xfa\x57.txt"},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n.what);
        const std::string shownAs = shownName(n);
        TempDir dir;
        files({{n.name, RECORD}})(dir.path);

        const MovraRun run = runMovra(dir.path, {n.name, "0", "0.01"});
        EXPECT_EQ(run.status, 1);
        expectSameText(run.out,
                       platformText(echo(echoedArgv0(run.out), {shownAs, "0", "0.01"}) + BANNER +
                                    fullRun(shownAs, "6", "3", "      1.5")),
                       "console");
        expectSameText(readFile(dir.path / "a.out").value_or(""), platformText(RECORD_OUT),
                       "a.out");
        EXPECT_EQ(run.err, "");

        // The same name in the messages of a file that is not there.
        const std::string missing = "no " + n.name;
        const MovraRun failed = runMovra(dir.path, {missing, "0", "0.01"});
        EXPECT_EQ(failed.status, 1);
        EXPECT_NE(failed.out.find(platformText(failedOpen("no " + shownAs))), std::string::npos)
            << failed.out;
        EXPECT_EQ(failed.err,
                  platformText("movra: no " + shownAs + ": No such file or directory\n"));
    }
}

// A limit is echoed as a name is, and between quotes each byte of that echo
// outside ASCII shows as \xNN: a limit that fits the code page shows as it
// always has.
TEST(EndToEndNames, LimitBetweenQuotesShowsTheBytesOfItsEcho) {
    TempDir dir;
    writeFile(dir.path / "in.txt", RECORD);
    const MovraRun run = runMovra(dir.path, {"in.txt", ACCENT.name, "0.01"});
    EXPECT_EQ(run.status, 1);
    const std::string echoed = shownName(ACCENT);
    expectSameText(run.out,
                   platformText(echo(echoedArgv0(run.out), {"in.txt", echoed, "0.01"}) + BANNER +
                                RECORD_CONSOLE),
                   "console");
    std::string quoted;
    for (const char c : echoed) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
        quoted += static_cast<unsigned char>(c) < 0x80 ? std::string(1, c) : std::string(hex);
    }
    EXPECT_EQ(run.err, platformText("movra: warning: the lower limit \"" + quoted +
                                    "\" is not a number; 0 is used\n"));
}

} // namespace

// ------------------------------------------------------------ real faults
//
// Faults made for real, not mocked: a file-size limit, a file that cannot be
// opened for writing, inputs that are nothing like a record.

namespace {

bool underLauncher() { return !launcher().empty(); }

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

// The write that passes the output buffer's first 256 KiB to the file meets a
// file-size limit: the system takes the bytes up to the limit, then refuses
// the rest. The report must name the line whose write met the failure.
TEST(EndToEndFaults, WriteFailsInTheMiddleOfTheFile) {
    if (underLauncher()) GTEST_SKIP() << "resource limits do not cross the launcher";
    constexpr rlim_t LIMIT = 100'000;
    constexpr std::size_t BUFFER = std::size_t{1} << 18; // the output buffer
    TempDir dir;
    writeFile(dir.path / "in.txt", countingInput(100'000));
    const MovraRun run = runMovra(dir.path, {"in.txt", "1", "4"}, Stdout::captured, [] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{LIMIT, LIMIT};
        setrlimit(RLIMIT_FSIZE, &limit);
    });

    const std::string lines = countingOutput(100'000);
    const std::size_t lineStart = lines.rfind('\n', BUFFER - 1) + 1;
    const std::string failing = lines.substr(lineStart, lines.find('\n', lineStart) - lineStart);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(
        run.out.find("\n string length error\n numBytes=" + std::to_string(BUFFER - lineStart) +
                     "  strlen(string)=28 \n " + failing + "\n"),
        std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\n File: a.out closed.\n"), std::string::npos);
    EXPECT_NE(run.err.find("movra: a.out: File too large"), std::string::npos) << run.err;
    // What reached the file is the text up to the limit, unchanged.
    EXPECT_EQ(readFile(dir.path / "a.out").value_or(""), lines.substr(0, LIMIT));
}

// A run killed as it passes the last part of "a.out" on to the file: the
// console must not say "a.out" closed, or a script would take the cut file
// for a finished one.
TEST(EndToEndFaults, KilledAtTheLastWriteNeverShowsTheOutputClosed) {
    if (underLauncher()) GTEST_SKIP() << "the kill is a preloaded library of native processes";
    TempDir dir;
    writeFile(dir.path / "in.txt", RECORD);
    const MovraRun run = runMovra(dir.path, RECORD_ARGS, Stdout::captured, [] {
        setenv("LD_PRELOAD", MOVRA_PRELOAD_HOOKS, 1);
        setenv("MOVRA_KILL_AT_WRITE", "1", 1);
    });

    EXPECT_EQ(run.signal, SIGKILL);
    expectSameText(run.out,
                   echo(movraExe(), RECORD_ARGS) + BANNER + opened("in.txt") +
                       report("6", "3", "      1.5") + opened("in.txt") + opened("a.out") +
                       "\n number of files = 2 \n\n File: in.txt closed.",
                   "console");
    EXPECT_EQ(readFile(dir.path / "a.out").value_or("missing"), "");
}

// An "a.out" that may not be written is refused at the open; the first
// pass's report stands and nothing is cut. Root may write anything, so the
// run drops to an unprivileged user there, who may not be able to enter the
// directories of the build: it runs a copy of movra in the run directory.
TEST(EndToEndFaults, OutputCannotBeOpenedForWriting) {
    if (underLauncher()) GTEST_SKIP() << "permissions do not cross the launcher";
    TempDir dir;
    const std::string old = "old contents\n";
    writeFile(dir.path / "in.txt", RECORD);
    writeFile(dir.path / "a.out", old);
    const fs::path exe = dir.path / "movra";
    fs::copy_file(movraExe(), exe);
    const auto readable = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const auto runnable = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    fs::permissions(exe, readable | runnable);
    fs::permissions(dir.path / "a.out", readable);
    fs::permissions(dir.path, fs::perms::all);
    fs::permissions(dir.path / "in.txt", readable);
    const bool root = geteuid() == 0;
    const MovraRun run = runMovra(
        dir.path, RECORD_ARGS, Stdout::captured,
        [root] {
            if (root && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(125);
        },
        Stdin::inherited, exe.string());

    EXPECT_EQ(run.status, 1);
    expectSameText(run.out,
                   echo(exe.string(), RECORD_ARGS) + BANNER + opened("in.txt") +
                       report("6", "3", "      1.5") + opened("in.txt") + failedOpen("a.out"),
                   "console");
    EXPECT_NE(run.err.find("movra: a.out: Permission denied"), std::string::npos) << run.err;
    EXPECT_EQ(readFile(dir.path / "a.out").value_or(""), old);
}

// 20 MB of digits without white space: numbers of 349 characters each, all
// infinite. The run must go through in bounded memory.
TEST(EndToEndFaults, TwentyMegabytesOfDigits) {
    TempDir dir;
    writeFile(dir.path / "in.txt", std::string(20'000'000, '7'));
    const MovraRun run = runMovra(dir.path, {"in.txt", "0", "1e999"});

    // 57,307 numbers: 57,306 of 349 digits and one of 206.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("total samples= 28654 "), std::string::npos) << run.out;
    const std::string out = readFile(dir.path / "a.out").value_or("");
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 28654);
    EXPECT_EQ(out.substr(0, platformText("1.#INF0000e+000   -1.#IND0 \n").size()),
              platformText("1.#INF0000e+000   -1.#IND0 \n"));
    if (!SANITIZED && !underLauncher()) {
        EXPECT_LT(run.maxRssKiB, 64 * 1024);
    }
}

// ------------------------------------------------------------ two runs, one "a.out"

// The lock that a run holds on "a.out" while it writes it.
int lockAsARunDoes(const fs::path& file) {
    const int fd = open(file.c_str(), O_WRONLY);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fd < 0 || fcntl(fd, F_SETLK, &whole) != 0) std::abort();
    return fd;
}

std::string lockedOutConsole(const std::string& out) {
    return platformText(echo(echoedArgv0(out), RECORD_ARGS) + BANNER + opened("in.txt") +
                        report("6", "3", "      1.5") + opened("in.txt") + failedOpen("a.out"));
}

// What a run locked out of "a.out" says: the holder's id where the system
// tells it, which Windows does not (its build is the one tested with "\r\n"
// line ends; Linux builds under qemu tell it as native ones do).
std::string lockedOut(pid_t holder) {
    const std::string who = crlf() ? "" : " (pid " + std::to_string(holder) + ")";
    return platformText("movra: another process" + who +
                        " holds a lock on a.out, perhaps another movra run in this directory; it "
                        "is left to that process\n");
}

// A run that finds "a.out" locked fails its open and leaves the file whole.
// The test holds the lock here, so the moment is certain; and the test is
// no movra, so the message names the holder by its id alone.
TEST(EndToEndTwoRuns, LockedOutputIsLeftToTheRunWritingIt) {
    TempDir dir;
    const std::string other = "the lines of another run\n";
    writeFile(dir.path / "in.txt", RECORD);
    writeFile(dir.path / "a.out", other);
    const int held = lockAsARunDoes(dir.path / "a.out");
    const MovraRun run = runMovra(dir.path, RECORD_ARGS);
    close(held);

    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1);
    expectSameText(run.out, lockedOutConsole(run.out), "console");
    EXPECT_EQ(run.err, lockedOut(getpid()));
    EXPECT_EQ(readFile(dir.path / "a.out").value_or(""), other);
}

// Waits until the run has stopped itself; false when it ended instead or
// its deadline passed.
bool waitUntilStopped(MovraRun& run) {
    for (;;) {
        int status = 0;
        const pid_t changed = waitpid(run.pid, &status, WNOHANG | WUNTRACED);
        if (changed == run.pid) return WIFSTOPPED(status);
        if (changed < 0 && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= run.deadline) {
            killOverdue(run);
            return false;
        }
        usleep(10'000);
    }
}

// Two real runs in one directory: the first stops itself right after it has
// opened and cut "a.out"; the second runs from start to end meanwhile; then
// the first goes on. "a.out" is the first run's alone, and the second says
// why it wrote nothing.
TEST(EndToEndTwoRuns, SecondRunLeavesTheFirstRunsOutputWhole) {
    if (underLauncher()) GTEST_SKIP() << "the stop is a preloaded library of native processes";
    TempDir dir;
    writeFile(dir.path / "first.txt", countingInput(100'000));
    writeFile(dir.path / "in.txt", RECORD);
    MovraRun first = startMovra(dir.path, {"first.txt", "1", "4"}, Stdout::captured, [] {
        setenv("LD_PRELOAD", MOVRA_PRELOAD_HOOKS, 1);
        setenv("MOVRA_STOP_AT_CUT", "1", 1);
    });
    ASSERT_TRUE(waitUntilStopped(first)) << "the first run did not stop at its cut";
    const MovraRun second = runMovra(dir.path, RECORD_ARGS);
    kill(first.pid, SIGCONT);
    finish(first);

    EXPECT_FALSE(second.timedOut);
    EXPECT_EQ(second.status, 1);
    expectSameText(second.out, lockedOutConsole(second.out), "console of the second run");
    EXPECT_EQ(second.err, lockedOut(first.pid));
    EXPECT_FALSE(first.timedOut);
    EXPECT_EQ(first.status, 1);
    EXPECT_NE(first.out.find(closing("first.txt")), std::string::npos) << first.out;
    EXPECT_EQ(first.err, "");
    expectSameText(readFile(dir.path / "a.out").value_or(""), countingOutput(100'000), "a.out");
}

// Bytes that are nothing like a record, NUL bytes among them: the run ends
// with status 1, never on a signal, and writes one line per counted record.
TEST(EndToEndFaults, ByteSoups) {
    std::mt19937_64 random(20261212);
    const std::string alphabet = std::string("0123456789-+.eE \t\r\n\v\f,x") + '\0' + "\x1a\xff";
    std::vector<std::string> soups = {std::string(1000, '\0'), "1 2\n" + std::string(10, '\0'),
                                      std::string("\0 1 2", 5), "-.-.-e-e+E+1.1.1-1"};
    for (int k = 0; k < 12; ++k) {
        std::string soup(static_cast<std::size_t>(random() % 5000), ' ');
        const bool anyByte = k % 3 == 0;
        for (char& c : soup)
            c = anyByte ? static_cast<char>(random()) : alphabet[random() % alphabet.size()];
        soups.push_back(soup);
    }
    for (std::size_t k = 0; k < soups.size(); ++k) {
        SCOPED_TRACE("soup " + std::to_string(k));
        TempDir dir;
        writeFile(dir.path / "in.txt", soups[k]);
        const MovraRun run = runMovra(dir.path, {"in.txt", "-1e308", "1e308"});
        ASSERT_FALSE(run.timedOut) << "no run is left to its deadline after one has been";
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.status, 1);
        const std::size_t at = run.out.find("total samples= ");
        if (at == std::string::npos) {
            EXPECT_NE(run.out.find(platformText(NO_SAMPLES)), std::string::npos) << run.out;
            continue;
        }
        const long total = std::atol(run.out.c_str() + at + 15);
        const std::string out = readFile(dir.path / "a.out").value_or("");
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), total);
    }
}

// ------------------------------------------------------------ many records at once
//
// movra-many over records that finish, warn and fail in each way a run can,
// and over batches it must refuse before anything runs: its verdicts are the
// rule the README gives scripts, and only the batch's own files are judged.

// The movra the runner starts: the built one, meeting a fault that the
// record's name chooses (a file-size limit, a kill at its first write to
// "a.out", a stop once "a.out" is cut, which the test ends), and telling its
// process id in "pid" of its run folder.
void writeFaultyMovra(const fs::path& file, const std::string& movra = movraExe()) {
    writeFile(file, "#!/usr/bin/env bash\n"
                    "echo $$ >pid\n"
                    "case $1 in\n"
                    "*/too-large.txt) ulimit -f 64 ;;\n"
                    "*/killed-*|*/forged*) export LD_PRELOAD='" MOVRA_PRELOAD_HOOKS
                    "' MOVRA_KILL_AT_WRITE=1 ;;\n"
                    "*/stopped.txt) export LD_PRELOAD='" MOVRA_PRELOAD_HOOKS
                    "' MOVRA_STOP_AT_CUT=1 ;;\n"
                    "*/hangs.txt) exec sleep 600 ;;\n"
                    "esac\n"
                    // A static movra takes no preloaded library: its
                    // dynamic twin runs under its name.
                    "[ -n \"$LD_PRELOAD\" ] && [ -z \"$MOVRA_EXE\" ] && exec -a '" +
                        movra +
                        "' '" MOVRA_PRELOADABLE "' \"$@\"\n"
                        "exec '" +
                        movra + "' \"$@\"\n");
    fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

// The process id that the faulty movra of a run folder wrote, once that
// process has stopped itself; -1 when it did not by the deadline.
pid_t stoppedRun(const fs::path& pidFile, std::chrono::steady_clock::time_point deadline) {
    while (std::chrono::steady_clock::now() < deadline) {
        const long pid = std::atol(readFile(pidFile).value_or("").c_str());
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string field;
        // pid (name) state: the name holds no blank here.
        if (pid > 0 && stat >> field >> field >> field && field == "T") return pid;
        usleep(10'000);
    }
    return -1;
}

MovraRun startMany(const fs::path& dir, const std::vector<std::string>& args,
                   Stdin stdinFrom = Stdin::inherited, const ChildSetup& more = nullptr,
                   const std::string& many = MOVRA_MANY) {
    const std::string movra = (dir / "movra").string();
    return startMovra(
        dir, args, Stdout::captured,
        [movra, more] {
            setenv("MOVRA", movra.c_str(), 1);
            if (more) more();
        },
        stdinFrom, many);
}

MovraRun runMany(const fs::path& dir, const std::vector<std::string>& args,
                 Stdin stdinFrom = Stdin::inherited, const ChildSetup& more = nullptr,
                 const std::string& many = MOVRA_MANY) {
    MovraRun run = startMany(dir, args, stdinFrom, more, many);
    finish(run);
    return run;
}

// A long record: "a.out" is first written midway, with the mean of RECORD.
std::string longRecord() {
    std::string text;
    for (int i = 0; i < 20'000; ++i)
        text += RECORD;
    return text;
}

const char SUMMARY_HEADING[] =
    "record\tstatus\trecords_read\tsamples_in_window\tmean\treason\tmean_printed\trun_folder";

// The lines of the summary after its heading, whole.
std::vector<std::string> summaryLines(const fs::path& file) {
    std::istringstream in(readFile(file).value_or(""));
    std::vector<std::string> rows;
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, SUMMARY_HEADING);
    while (std::getline(in, line))
        rows.push_back(line);
    return rows;
}

// The lines of the summary after its heading, up to the reason: the mean as
// printed and the run folder are left out.
std::vector<std::string> summaryRows(const fs::path& file) {
    std::vector<std::string> rows = summaryLines(file);
    for (std::string& row : rows)
        row.erase(row.rfind('\t', row.rfind('\t') - 1));
    return rows;
}

TEST(EndToEndMany, ListsTheRecordsThatDidNotFinishCleanAndOnlyThose) {
    if (underLauncher()) GTEST_SKIP() << "the faults are a file-size limit and a preloaded library";
    TempDir dir;
    files({{"records/finished.txt", RECORD},
           {"records/warned.txt", "0 1\n0.005 2\n0.01\n"},
           {"records/too-large.txt", longRecord()},
           {"records/outside.txt", "5 1\n6 2\n"},
           {"records/killed-midway.txt", longRecord()},
           {"records/killed-at-close.txt", RECORD},
           // A failed run's files of an earlier batch, which looked finished.
           {"runs/outside/a.out", "an earlier run's\n"},
           {"runs/outside/console.txt", " File: a.out closed.\n"}})(dir.path);
    writeFaultyMovra(dir.path / "movra");
    const MovraRun run =
        runMany(dir.path, {"-j", "2", "0", "0.01", "records/finished.txt", "records/warned.txt",
                           "records/too-large.txt", "records/outside.txt", "records/missing.txt",
                           "records/killed-midway.txt", "records/killed-at-close.txt"});

    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1);
    const std::string listed =
        "failed: records/killed-at-close.txt: ended by signal 9\n"
        "failed: records/killed-midway.txt: ended by signal 9\n"
        "failed: records/missing.txt: movra: <*>/records/missing.txt: No such file or directory\n"
        "failed: records/outside.txt: movra: <*>/records/outside.txt: no record has its time in "
        "the window [0, 0.01] (records read: 2); a.out is not written\n"
        "failed: records/too-large.txt: movra: a.out: File too large\n"
        "warned: records/warned.txt: <*>/records/warned.txt, line 3: a time without an "
        "amplitude; the record is still counted and written\n";
    EXPECT_TRUE(matchesPattern(run.out, listed)) << run.out;
    EXPECT_EQ(run.err, "movra-many: 5 of 7 records failed, 1 warned\n");
    EXPECT_EQ(readFile(dir.path / "runs/finished/a.out").value_or(""), RECORD_OUT);
    // The earlier batch's files are gone, not judged.
    EXPECT_FALSE(readFile(dir.path / "runs/outside/a.out"));
    EXPECT_EQ(readFile(dir.path / "runs/outside/console.txt").value_or("").find("File: a.out"),
              std::string::npos);

    const std::vector<std::string> rows = summaryRows(dir.path / "runs/summary.tsv");
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0], "records/finished.txt\tfinished\t6\t3\t1.5\t");
    EXPECT_TRUE(matchesPattern(rows[1], "records/warned.txt\twarned\t3\t3\t1.667\t<*>, line 3: a "
                                        "time without an amplitude; <*>"))
        << rows[1];
    EXPECT_EQ(rows[5], "records/killed-midway.txt\tfailed\t120000\t60000\t1.5\tended by signal 9");
}

// Each way a batch's status is decided; the names from standard input, as
// find -print0 writes them, and from the command line.
TEST(EndToEndMany, StatusSaysWhetherAnyRunFailedOrWarned) {
    if (underLauncher()) GTEST_SKIP() << "movra-many runs a native movra";
    struct Batch {
        const char* name;
        std::vector<std::string> records; // given on standard input when empty
        int status;
        std::string out;
        std::string err;
    };
    const std::vector<Batch> batches = {
        {"AllFinished", {}, 0, "", ""},
        {"OneWarned",
         {"records/a.txt", "records/warned.txt"},
         3,
         "warned: records/warned.txt: <*>, line 3: a time without an amplitude; <*>\n",
         "movra-many: 1 of 2 records warned\n"},
        {"OneFailed",
         {"records/a.txt", "records/warned.txt", "records/none.txt"},
         1,
         "failed: records/none.txt: movra: <*>/records/none.txt: No such file or directory\n"
         "warned: records/warned.txt: <*>\n",
         "movra-many: 1 of 3 records failed, 1 warned\n"},
    };
    for (const Batch& batch : batches) {
        SCOPED_TRACE(batch.name);
        TempDir dir;
        files({{"records/a.txt", RECORD},
               {"records/b c.txt", RECORD},
               {"records/warned.txt", "0 1\n0.005 2\n0.01\n"},
               {"in.txt", std::string("records/a.txt\0records/b c.txt\0", 30)}})(dir.path);
        writeFaultyMovra(dir.path / "movra");
        std::vector<std::string> args = {"0", "0.01"};
        args.insert(args.end(), batch.records.begin(), batch.records.end());
        const MovraRun run =
            runMany(dir.path, args, batch.records.empty() ? Stdin::inputFile : Stdin::inherited);
        EXPECT_EQ(run.status, batch.status);
        EXPECT_TRUE(matchesPattern(run.out, batch.out)) << run.out;
        EXPECT_EQ(run.err, batch.err);
        EXPECT_EQ(readFile(dir.path / "runs/a/a.out").value_or(""), RECORD_OUT);
        if (batch.records.empty()) {
            EXPECT_EQ(readFile(dir.path / "runs/b c/a.out").value_or(""), RECORD_OUT);
        }
    }
}

// Batches that cannot give what was meant are refused whole before anything
// runs: no run folder is made.
TEST(EndToEndMany, RefusesABatchBeforeAnythingRuns) {
    if (underLauncher()) GTEST_SKIP() << "movra-many runs a native movra";
    struct Refusal {
        const char* name;
        std::vector<std::string> args;
        std::string err; // a part of standard error
        // A limit here is one that movra itself warns about.
        const char* limitMovraWarnsAbout = nullptr;
        const char* movra = nullptr; // MOVRA, when not the built one
    };
    const std::string longNumber = "1" + std::string(400, '0');
    const std::vector<Refusal> refusals = {
        // Forgotten limits: the first two records would be the window.
        {"LimitsForgotten",
         {"records/a.txt", "records/b.txt", "records/c.txt"},
         "the lower limit \"records/a.txt\" is not a number",
         "records/a.txt"},
        {"LimitNotANumber",
         {"0", "x", "records/a.txt"},
         "the upper limit \"x\" is not a number",
         "x"},
        {"DecimalComma",
         {"0", "2,5", "records/a.txt"},
         "the upper limit \"2,5\" has text after its number; movra would read it as 2",
         "2,5"},
        {"LimitTooLong",
         {longNumber, "1", "records/a.txt"},
         "the lower limit is a number longer than 349 characters",
         longNumber.c_str()},
        {"JobsZero", {"-j", "0", "0", "1", "records/a.txt"}, "-j \"0\" is not a positive whole"},
        {"JobsNotANumber", {"-j", "2x", "0", "1", "records/a.txt"}, "-j \"2x\" is not a positive"},
        {"JobsNegative", {"-j", "-1", "0", "1", "records/a.txt"}, "-j \"-1\" is not a positive"},
        {"EmptyOutputFolder", {"-o", "", "0", "1", "records/a.txt"}, "-o names no folder"},
        {"NameOfTwoDots", {"0", "1", "records/...txt"}, "would run in \"..\", which is no folder"},
        {"NameOfOneDot", {"0", "1", "records/..txt"}, "would run in \".\", which is no folder"},
        {"NameEndsInASlash", {"0", "1", "records/"}, "would run in \"\", which is no folder"},
        {"NameOfTheSummary",
         {"0", "1", "records/summary.tsv.txt"},
         "would run in runs/summary.tsv, the name of a file movra-many keeps there"},
        {"NameOfTheLock",
         {"0", "1", "movra-many.lock.txt"},
         "would run in runs/movra-many.lock, the name of a file"},
        {"TwoRecordsOfOneFolder",
         {"0", "1", "records/a.txt", "records/a.csv"},
         "the records \"records/a.txt\" and \"records/a.csv\" would both run in runs/a; rename "
         "one"},
        {"OneRecordTwice",
         {"0", "1", "records/a.txt", "records/b.txt", "records/a.txt"},
         "the record \"records/a.txt\" is given twice"},
        {"NoMovra",
         {"0", "1", "records/a.txt"},
         "no such program (MOVRA names the movra to run)",
         nullptr,
         "/nonexistent/movra"},
        {"UnknownOption", {"-x", "0", "1", "records/a.txt"}, "unknown option -x"},
        {"NegativeLimitWithoutDashes",
         {"-5", "5", "records/a.txt"},
         "a negative LOWER needs \"--\" before it"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        TempDir dir;
        files({{"records/a.txt", RECORD}, {"records/b.txt", RECORD}})(dir.path);
        writeFaultyMovra(dir.path / "movra");
        const char* movra = refusal.movra;
        const MovraRun run = runMany(dir.path, refusal.args, Stdin::inherited, [movra] {
            if (movra != nullptr) setenv("MOVRA", movra, 1);
        });
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("movra-many: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(refusal.err), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(dir.path / "runs")) << "a run folder was made";
        if (refusal.limitMovraWarnsAbout != nullptr) {
            const MovraRun direct =
                runMovra(dir.path, {"records/a.txt", refusal.limitMovraWarnsAbout, "1"});
            EXPECT_NE(direct.err.find("movra: warning: the lower limit"), std::string::npos)
                << "movra reads this limit without a warning: " << direct.err;
        }
    }
    // A negative limit after "--" is a limit.
    TempDir dir;
    files({{"records/a.txt", RECORD}})(dir.path);
    writeFaultyMovra(dir.path / "movra");
    const MovraRun run = runMany(dir.path, {"--", "-1", "0.01", "records/a.txt"});
    EXPECT_EQ(run.status, 0) << run.err;
}

// While one runner uses a folder, a second one into it is refused and names
// the first one's process; the first goes on undisturbed.
TEST(EndToEndMany, SecondRunnerIntoOneFolderIsRefused) {
    if (underLauncher()) GTEST_SKIP() << "movra-many runs a native movra";
    TempDir dir;
    files({{"records/a.txt", RECORD}, {"records/stopped.txt", RECORD}})(dir.path);
    writeFaultyMovra(dir.path / "movra");
    MovraRun first = startMany(dir.path, {"-j", "1", "0", "0.01", "records/stopped.txt"});
    // The first runner's run stops once its a.out is cut.
    const pid_t stoppedPid = stoppedRun(dir.path / "runs/stopped/pid", first.deadline);

    const MovraRun second = runMany(dir.path, {"0", "0.01", "records/a.txt"});
    EXPECT_EQ(second.status, 2);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, "movra-many: runs is in use by another movra-many (process " +
                              std::to_string(first.pid) + ")\n");
    EXPECT_FALSE(fs::exists(dir.path / "runs/a"));

    ASSERT_GT(stoppedPid, 0);
    kill(stoppedPid, SIGCONT);
    finish(first);
    EXPECT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_EQ(readFile(dir.path / "runs/stopped/a.out").value_or(""), RECORD_OUT);
}

// Where a run folder's files of an earlier batch cannot be removed (the
// folder is another user's), the record fails with the reason, and the
// earlier files, which look finished, are not judged.
TEST(EndToEndMany, EarlierResultsThatStayAreNotJudged) {
    if (underLauncher()) GTEST_SKIP() << "movra-many runs a native movra";
    TempDir dir;
    files({{"records/old.txt", RECORD},
           {"records/new.txt", RECORD},
           {"runs/old/a.out", RECORD_OUT},
           {"runs/old/console.txt", " File: a.out closed.\n"},
           {"runs/old/stderr.txt", ""}})(dir.path);
    // Root may write anywhere: then the runner runs as another user, for
    // whom the earlier folder is not writable, and who may not reach the
    // build folder (a home folder): the programs run from copies here.
    const bool asRoot = geteuid() == 0;
    fs::copy_file(MOVRA_MANY, dir.path / "movra-many");
    fs::copy_file(movraExe(), dir.path / "movra-real");
    writeFaultyMovra(dir.path / "movra", (dir.path / "movra-real").string());
    fs::permissions(dir.path, fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
    fs::permissions(dir.path / "records",
                    fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
    fs::permissions(dir.path / "runs", fs::perms::all);
    fs::permissions(dir.path / "runs/old", fs::perms::owner_read | fs::perms::owner_exec |
                                               fs::perms::group_read | fs::perms::group_exec |
                                               fs::perms::others_read | fs::perms::others_exec);
    for (const char* name : {"records/old.txt", "records/new.txt"})
        fs::permissions(dir.path / name, fs::perms::all & ~fs::perms::owner_exec);
    const MovraRun run = runMany(
        dir.path, {"0", "0.01", "records/new.txt", "records/old.txt"}, Stdin::inherited,
        [asRoot] {
            if (asRoot && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
        },
        (dir.path / "movra-many").string());
    fs::permissions(dir.path / "runs/old", fs::perms::all);

    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "failed: records/old.txt: cannot remove the earlier runs/old/a.out: "
                       "Permission denied\n");
    EXPECT_EQ(readFile(dir.path / "runs/new/a.out").value_or(""), RECORD_OUT);
    const std::vector<std::string> rows = summaryRows(dir.path / "runs/summary.tsv");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], "records/old.txt\tfailed\t\t\t\tcannot remove the earlier runs/old/a.out: "
                       "Permission denied");
}

// Links planted in a run folder are removed, never written through, and a
// run folder that is itself a link is refused; names of dots beside others
// run in folders of their own.
TEST(EndToEndMany, PlantedLinksAreNeverFollowed) {
    if (underLauncher()) GTEST_SKIP() << "movra-many runs a native movra";
    TempDir dir;
    files({{"records/planted.txt", RECORD},
           {"records/folder.txt", RECORD},
           {"records/.hidden", RECORD},
           {"records/.a.b.txt", RECORD},
           {"victim/a.out", "the victim's a.out\n"},
           {"victim/console.txt", "the victim's console\n"},
           {"victim/stderr.txt", "the victim's standard error\n"}})(dir.path);
    writeFaultyMovra(dir.path / "movra");
    fs::create_directories(dir.path / "runs/planted");
    for (const char* name : {"a.out", "console.txt", "stderr.txt"})
        fs::create_symlink(dir.path / "victim" / name, dir.path / "runs/planted" / name);
    fs::create_directory_symlink(dir.path / "victim", dir.path / "runs/folder");

    const MovraRun run =
        runMany(dir.path, {"0", "0.01", "records/planted.txt", "records/folder.txt",
                           "records/.hidden", "records/.a.b.txt"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "failed: records/folder.txt: its run folder runs/folder is a link or a "
                       "file, not a folder\n");
    EXPECT_EQ(readFile(dir.path / "victim/a.out").value_or(""), "the victim's a.out\n");
    EXPECT_EQ(readFile(dir.path / "victim/console.txt").value_or(""), "the victim's console\n");
    EXPECT_EQ(readFile(dir.path / "victim/stderr.txt").value_or(""),
              "the victim's standard error\n");
    EXPECT_FALSE(fs::is_symlink(dir.path / "runs/planted/a.out"));
    EXPECT_EQ(readFile(dir.path / "runs/planted/a.out").value_or(""), RECORD_OUT);
    EXPECT_EQ(readFile(dir.path / "runs/.hidden/a.out").value_or(""), RECORD_OUT);
    EXPECT_EQ(readFile(dir.path / "runs/.a.b/a.out").value_or(""), RECORD_OUT);
}

// Names with line feeds: each entry of the list stays one line, and a name
// that holds the closing line cannot make a killed run look finished.
TEST(EndToEndMany, NamesWithLineFeedsStayOnTheirLines) {
    if (underLauncher()) GTEST_SKIP() << "the fault is a preloaded library";
    TempDir dir;
    const std::string forged = "records/forged\n File: a.out closed.\n.txt";
    files({{"records/line\nfeed.txt", RECORD}, {forged, RECORD}})(dir.path);
    writeFaultyMovra(dir.path / "movra");
    const MovraRun run =
        runMany(dir.path, {"0", "0.01", "records/line\nfeed.txt", "records/no\nsuch.txt", forged});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(matchesPattern(run.out,
                               "failed: records/forged\\n File: a.out closed.\\n.txt: ended by "
                               "signal 9\n"
                               // movra's own escape of the line feed, its
                               // backslash escaped in turn.
                               "failed: records/no\\nsuch.txt: movra: <*>/records/no\\\\nsuch.txt: "
                               "No such file or directory\n"))
        << run.out;
    EXPECT_EQ(run.err, "movra-many: 2 of 3 records failed\n");
    EXPECT_EQ(readFile(dir.path / "runs/line\nfeed/a.out").value_or(""), RECORD_OUT);
    const std::vector<std::string> rows = summaryRows(dir.path / "runs/summary.tsv");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "records/line\\nfeed.txt\tfinished\t6\t3\t1.5\t");
}

// A stop signal ends the running runs, starts no other, and still writes
// the list and the summary; nothing goes on running.
TEST(EndToEndMany, StopSignalEndsTheBatchWithItsSummary) {
    if (underLauncher()) GTEST_SKIP() << "the stop is a preloaded library's";
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        TempDir dir;
        files({{"records/a.txt", RECORD},
               {"records/stopped.txt", RECORD},
               {"records/c.txt", RECORD},
               {"records/d.txt", RECORD}})(dir.path);
        writeFaultyMovra(dir.path / "movra");
        // A runner started from a terminal; one started in the background
        // by a shell without job control ignores SIGINT, and keeps it so.
        MovraRun run = startMany(dir.path,
                                 {"-j", "1", "0", "0.01", "records/a.txt", "records/stopped.txt",
                                  "records/c.txt", "records/d.txt"},
                                 Stdin::inherited, [signal] { ::signal(signal, SIG_DFL); });
        const pid_t stoppedPid = stoppedRun(dir.path / "runs/stopped/pid", run.deadline);
        kill(run.pid, signal);
        finish(run);

        EXPECT_EQ(run.status, 128 + signal);
        EXPECT_EQ(run.out, "failed: records/stopped.txt: stopped\n");
        EXPECT_EQ(run.err, "movra-many: stopped by signal " + std::to_string(signal) +
                               ": 1 of 4 records failed, 2 of 4 not run\n");
        const std::vector<std::string> rows = summaryRows(dir.path / "runs/summary.tsv");
        ASSERT_EQ(rows.size(), 4u);
        EXPECT_EQ(rows[0], "records/a.txt\tfinished\t6\t3\t1.5\t");
        EXPECT_TRUE(matchesPattern(rows[1], "records/stopped.txt\tfailed\t<*>\tstopped"))
            << rows[1];
        EXPECT_EQ(rows[2], "records/c.txt\tnot run\t\t\t\t");
        EXPECT_EQ(rows[3], "records/d.txt\tnot run\t\t\t\t");
        EXPECT_FALSE(fs::exists(dir.path / "runs/c"));
        ASSERT_GT(stoppedPid, 0);
        EXPECT_NE(kill(stoppedPid, 0), 0) << "the stopped run goes on";
    }
}

// ------------------------------------------------------------ a batch that survives the night

// The state letter of a process (R, S, T, Z...); '\0' once it is gone.
char processState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return '\0';
    // pid (name) state ...: the name may hold blanks, not a ") ".
    const std::size_t close = line.rfind(") ");
    return close == std::string::npos ? '\0' : line[close + 2];
}

bool waitForState(pid_t pid, const std::string& states, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
        if (states.find(processState(pid)) != std::string::npos) return true;
        usleep(2'000);
    }
    return false;
}

// The processes whose parent is `parent`.
std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const std::size_t close = line.rfind(") ");
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        long ppid = 0;
        if (rest >> state >> ppid && ppid == parent) children.push_back(std::stoi(name));
    }
    return children;
}

// `count` records of RECORD in records/, their names in order.
std::vector<std::string> manyRecords(const fs::path& dir, int count) {
    std::vector<std::string> names;
    fs::create_directories(dir / "records");
    for (int i = 0; i < count; ++i) {
        names.push_back("records/r" + std::to_string(1000 + i) + ".txt");
        writeFile(dir / names.back(), RECORD);
    }
    return names;
}

std::vector<std::string> batchArgs(std::vector<std::string> head,
                                   const std::vector<std::string>& names) {
    head.insert(head.end(), names.begin(), names.end());
    return head;
}

void expectAllFinished(const fs::path& summary, std::size_t count) {
    const std::vector<std::string> rows = summaryRows(summary);
    EXPECT_EQ(rows.size(), count);
    for (const std::string& row : rows)
        EXPECT_TRUE(matchesPattern(row, "<*>\tfinished\t6\t3\t1.5\t")) << row;
}

// Ctrl-Z stops the runner and every run, however the runs are being started,
// and a continue goes on with nothing misjudged.
TEST(EndToEndMany, JobStopStopsTheRunnerAndItsRunsUntilContinued) {
    if (underLauncher()) GTEST_SKIP() << "movra-many runs a native movra";
    TempDir dir;
    const std::vector<std::string> names = manyRecords(dir.path, 400);
    fs::create_symlink(movraExe(), dir.path / "movra");
    MovraRun run = startMany(dir.path, batchArgs({"-j", "2", "0", "0.01"}, names));
    for (int round = 0; round < 12 && processState(run.pid) != '\0'; ++round) {
        usleep(static_cast<useconds_t>(20'000 + round * 3'000));
        // To the runner's whole group, as the terminal sends it.
        kill(-run.pid, round % 3 == 2 ? SIGTTIN : SIGTSTP);
        if (!waitForState(run.pid, "TZ", std::chrono::seconds(5))) {
            kill(-run.pid, SIGKILL);
            ADD_FAILURE() << "round " << round << ": the runner did not stop";
            break;
        }
        for (const pid_t child : childrenOf(run.pid))
            EXPECT_TRUE(waitForState(child, "TZ", std::chrono::seconds(2)))
                << "round " << round << ": run " << child << " goes on";
        kill(-run.pid, SIGCONT);
    }
    finish(run);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    expectAllFinished(dir.path / "runs/summary.tsv", names.size());
}

// The runs end with the runner, even when it is killed outright; the batch
// then goes on with --resume where it stopped, and leaves what finished as
// it is.
TEST(EndToEndMany, RunsEndWithAKilledRunnerAndResumeGoesOn) {
    if (underLauncher()) GTEST_SKIP() << "the stop is a preloaded library's";
    TempDir dir;
    files({{"records/a.txt", RECORD}, {"records/stopped.txt", RECORD}, {"records/c.txt", RECORD}})(
        dir.path);
    writeFaultyMovra(dir.path / "movra");
    MovraRun run = startMany(dir.path, {"-j", "1", "0", "0.01", "records/a.txt",
                                        "records/stopped.txt", "records/c.txt"});
    const pid_t stoppedPid = stoppedRun(dir.path / "runs/stopped/pid", run.deadline);
    ASSERT_GT(stoppedPid, 0);
    kill(run.pid, SIGKILL);
    finish(run);
    EXPECT_EQ(run.signal, SIGKILL);
    EXPECT_TRUE(waitForState(stoppedPid, std::string("Z") + '\0', std::chrono::seconds(5)))
        << "the run outlived the runner";

    writeFile(dir.path / "runs/a/a.out", "finished before the kill\n");
    const std::string movra = movraExe();
    const MovraRun resumed = runMany(dir.path, {"--resume"}, Stdin::inherited,
                                     [movra] { setenv("MOVRA", movra.c_str(), 1); });
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(resumed.out, "");
    EXPECT_EQ(resumed.err, "");
    EXPECT_EQ(readFile(dir.path / "runs/a/a.out").value_or(""), "finished before the kill\n");
    EXPECT_EQ(readFile(dir.path / "runs/stopped/a.out").value_or(""), RECORD_OUT);
    expectAllFinished(dir.path / "runs/summary.tsv", 3);
}

// --resume runs the records that failed, keeps those that finished or
// warned, and writes the summary of the whole batch; with nothing left it
// says so.
TEST(EndToEndMany, ResumeRunsOnlyWhatDidNotFinish) {
    if (underLauncher()) GTEST_SKIP() << "movra-many runs a native movra";
    TempDir dir;
    files({{"records/a.txt", RECORD}, {"records/warned.txt", "0 1\n0.005 2\n0.01\n"}})(dir.path);
    fs::create_symlink(movraExe(), dir.path / "movra");
    const MovraRun first = runMany(dir.path, {"-o", "night", "0", "0.01", "records/a.txt",
                                              "records/missing.txt", "records/warned.txt"});
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(summaryRows(dir.path / "night/summary.tsv").size(), 3u);

    writeFile(dir.path / "records/missing.txt", RECORD);
    writeFile(dir.path / "night/a/a.out", "kept\n");
    const MovraRun resumed = runMany(dir.path, {"--resume", "-o", "night", "-j", "3"});
    EXPECT_EQ(resumed.status, 3) << resumed.err;
    EXPECT_TRUE(matchesPattern(resumed.out, "warned: records/warned.txt: <*>\n")) << resumed.out;
    EXPECT_EQ(resumed.err, "movra-many: 1 of 3 records warned\n");
    EXPECT_EQ(readFile(dir.path / "night/a/a.out").value_or(""), "kept\n");
    EXPECT_EQ(readFile(dir.path / "night/missing/a.out").value_or(""), RECORD_OUT);
    const std::vector<std::string> rows = summaryRows(dir.path / "night/summary.tsv");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "records/a.txt\tfinished\t6\t3\t1.5\t");
    EXPECT_EQ(rows[1], "records/missing.txt\tfinished\t6\t3\t1.5\t");
    EXPECT_TRUE(matchesPattern(rows[2], "records/warned.txt\twarned\t3\t3\t1.667\t<*>")) << rows[2];

    const MovraRun again = runMany(dir.path, {"--resume", "-o", "night"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.err, "movra-many: nothing left to run: the 3 records of night have all "
                         "finished\nmovra-many: 1 of 3 records warned\n");
    const MovraRun none = runMany(dir.path, {"--resume", "-o", "empty"});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("there is no batch to resume in empty"), std::string::npos) << none.err;
    EXPECT_FALSE(fs::exists(dir.path / "empty"));
}

// A record that is one of the files the runner removes or writes is refused
// before anything runs, and stays as it was.
TEST(EndToEndMany, RecordsTheRunnerWouldRemoveAreRefused) {
    if (underLauncher()) GTEST_SKIP() << "movra-many runs a native movra";
    struct InTheWay {
        const char* name;
        std::vector<std::string> records;
        const char* record; // the one refused, which must stay
        std::string err;
    };
    const std::vector<InTheWay> cases = {
        {"InItsOwnRunFolder", {"runs/a/a.out"}, "runs/a/a.out", "is runs/a/a.out, a file"},
        {"TheConsoleOfAnother",
         {"x.txt", "runs/x/console.txt"},
         "runs/x/console.txt",
         "is runs/x/console.txt, a file"},
        {"TheSummary", {"runs/summary.tsv"}, "runs/summary.tsv", "is runs/summary.tsv, a file"},
        {"TheJournal",
         {"runs/movra-many.journal"},
         "runs/movra-many.journal",
         "is runs/movra-many.journal, a file"},
        {"LinkedToARunFile", {"x.txt", "link.txt"}, "runs/x/a.out", "is runs/x/a.out, a file"},
    };
    for (const InTheWay& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        files({{"x.txt", RECORD}, {c.record, RECORD}})(dir.path);
        fs::create_symlink(dir.path / "runs/x/a.out", dir.path / "link.txt");
        fs::create_symlink(movraExe(), dir.path / "movra");
        const MovraRun run = runMany(dir.path, batchArgs({"0", "0.01"}, c.records));
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        EXPECT_EQ(readFile(dir.path / c.record).value_or(""), RECORD);
    }
}

// Limits of the process lower -j, or make a start wait for a run to end:
// no record fails for them.
TEST(EndToEndMany, LimitsMakeTheRunnerWaitNeverFail) {
    if (underLauncher()) GTEST_SKIP() << "resource limits do not cross the launcher";
    TempDir dir;
    const std::vector<std::string> names = manyRecords(dir.path, 30);
    fs::create_symlink(movraExe(), dir.path / "movra");
    const MovraRun run =
        runMany(dir.path, batchArgs({"-j", "50", "0", "0.01"}, names), Stdin::inherited, [] {
            const rlimit files{20, 20};
            setrlimit(RLIMIT_NOFILE, &files);
        });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "movra-many: -j 50 lowered to 8, the most runs at once that the limit "
                       "of 20 open files allows\n");
    expectAllFinished(dir.path / "runs/summary.tsv", names.size());
}

// Processes of the user beyond the runner's own make the second start of
// each pair fail for a while: the record waits for the first to end.
TEST(EndToEndMany, ProcessLimitMakesTheRunnerWait) {
    if (underLauncher()) GTEST_SKIP() << "resource limits do not cross the launcher";
    if (geteuid() != 0) GTEST_SKIP() << "the limit is set for another user, which needs root";
    if (SANITIZED) GTEST_SKIP() << "a sanitized movra's leak check at exit needs a process more";
    TempDir dir;
    fs::permissions(dir.path, fs::perms::all);
    const std::vector<std::string> names = manyRecords(dir.path, 12);
    fs::copy_file(MOVRA_MANY, dir.path / "movra-many");
    fs::copy_file(movraExe(), dir.path / "movra");
    // Every process of that user counts; one more is kept alive.
    const pid_t other = fork();
    if (other == 0) {
        if (setgid(65534) == 0 && setuid(65534) == 0) pause();
        _exit(0);
    }
    usleep(50'000);
    long already = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        struct stat status;
        if (stat(entry.path().c_str(), &status) == 0 && status.st_uid == 65534 &&
            entry.path().filename().string().find_first_not_of("0123456789") == std::string::npos)
            ++already;
    }
    const rlim_t allowed = static_cast<rlim_t>(already) + 2; // the runner and one run
    const MovraRun run = runMany(
        dir.path, batchArgs({"-j", "2", "-o", "out", "0", "0.01"}, names), Stdin::inherited,
        [allowed] {
            const rlimit processes{allowed, allowed};
            if (setrlimit(RLIMIT_NPROC, &processes) != 0 || setgid(65534) != 0 ||
                setuid(65534) != 0)
                _exit(126);
        },
        (dir.path / "movra-many").string());
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    expectAllFinished(dir.path / "out/summary.tsv", names.size());
}

// A run that takes longer than --timeout (as one reading a hung network
// mount would) is ended and listed failed; the others go on.
TEST(EndToEndMany, TimeLimitEndsARunThatHangs) {
    if (underLauncher()) GTEST_SKIP() << "movra-many runs a native movra";
    TempDir dir;
    files({{"records/hangs.txt", RECORD}, {"records/a.txt", RECORD}})(dir.path);
    writeFaultyMovra(dir.path / "movra");
    const MovraRun run =
        runMany(dir.path, {"--timeout", "0.5", "0", "0.01", "records/hangs.txt", "records/a.txt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "failed: records/hangs.txt: ran longer than the time limit of 0.5 s\n");
    const std::vector<std::string> rows = summaryRows(dir.path / "runs/summary.tsv");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], "records/a.txt\tfinished\t6\t3\t1.5\t");
}

// The summary is read whole by Python's csv module with its default
// options, and the rule of the manual page gives every name back.
TEST(EndToEndMany, SummaryReadsWholeAndGivesTheNamesBack) {
    if (underLauncher()) GTEST_SKIP() << "movra-many runs a native movra";
    if (std::system("python3 -c '' 2>/dev/null") != 0) GTEST_SKIP() << "no python3";
    TempDir dir;
    const std::vector<std::string> names = {"r/\"quoted.txt",
                                            "r/back\\tslash.txt",
                                            "r/real\ttab.txt",
                                            "r/l\xFF"
                                            "at.txt",
                                            "r/\xD0\x96\xD1\x83\xD0\xBA.txt",
                                            "r/line\nfeed.txt",
                                            "r/missing.txt",
                                            "r/infinite.txt"};
    for (const std::string& name : names)
        if (name != "r/missing.txt")
            files({{name, name == "r/infinite.txt" ? INFINITIES : RECORD}})(dir.path);
    fs::create_symlink(movraExe(), dir.path / "movra");
    const MovraRun run = runMany(dir.path, batchArgs({"0", "0.01"}, names));
    EXPECT_EQ(run.status, 1) << run.err;
    writeFile(dir.path / "read.py",
              "import csv, re, sys\n"
              "def unshown(f):\n"
              "    b = f.encode('utf-8')\n"
              "    return re.sub(rb'\\\\(\\\\|n|t|x[0-9a-f]{2})', lambda m: {b'\\\\': b'\\\\', "
              "b'n': b'\\n', b't': b'\\t'}.get(m.group(1)) or bytes([int(m.group(1)[1:], 16)]), "
              "b)\n"
              "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
              "    rows = list(csv.reader(f, delimiter='\\t'))\n"
              "assert all(len(r) == 8 for r in rows), rows\n"
              "for r in rows[1:]:\n"
              "    for v in r[2:5]:\n"
              "        v == '' or float(v)\n"
              "    sys.stdout.write(unshown(r[0]).hex() + ' ' + r[4] + '\\n')\n");
    FILE* out = popen(("python3 " + (dir.path / "read.py").string() + " " +
                       (dir.path / "runs/summary.tsv").string())
                          .c_str(),
                      "r");
    ASSERT_NE(out, nullptr);
    std::string read;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, out)) > 0;)
        read.append(buffer, n);
    EXPECT_EQ(pclose(out), 0) << read;
    std::string expected;
    for (const std::string& name : names) {
        static const char* const HEX = "0123456789abcdef";
        for (const unsigned char c : name)
            expected += {HEX[c >> 4], HEX[c & 15]};
        expected += name == "r/missing.txt"    ? " \n"
                    : name == "r/infinite.txt" ? " inf\n"
                                               : " 1.5\n";
    }
    EXPECT_EQ(read, expected);
}

// What a user types by mistake, or to learn the tool, is answered or
// refused at once; a list that cannot be written is said.
TEST(EndToEndMany, AnswersAndRefusalsOfTheCommandLine) {
    if (underLauncher()) GTEST_SKIP() << "movra-many runs a native movra";
    struct Typed {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string out; // a pattern
        std::string err; // a pattern
        std::string input = "";
    };
    const std::vector<Typed> cases = {
        {"Help", {"--help"}, 0, "usage: movra-many [-j JOBS]<*>--resume<*>--timeout<*>", ""},
        {"Version", {"--version"}, 0, "movra-many 2.0\n", ""},
        {"LowerAboveUpper",
         {"2", "1", "records/a.txt"},
         2,
         "",
         "movra-many: the lower limit 2 is above the upper limit 1: no time lies in the "
         "window\n"},
        {"NamesByLineFeeds",
         {"0", "0.01"},
         2,
         "",
         "movra-many: the record names on standard input are separated by line feeds<*>-print0<*>",
         "records/a.txt\nrecords/b.txt\n"},
        {"ResumeWithRecords", {"--resume", "0", "1"}, 2, "", "movra-many: --resume takes<*>"},
        {"TimeoutNotSeconds",
         {"--timeout", "soon", "0", "1", "records/a.txt"},
         2,
         "",
         "movra-many: --timeout \"soon\" is not a positive number of seconds\n"},
    };
    for (const Typed& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        files({{"records/a.txt", RECORD}, {"in.txt", c.input}})(dir.path);
        fs::create_symlink(movraExe(), dir.path / "movra");
        const MovraRun run =
            runMany(dir.path, c.args, c.input.empty() ? Stdin::inherited : Stdin::inputFile);
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(matchesPattern(run.out, c.out)) << run.out;
        EXPECT_TRUE(matchesPattern(run.err, c.err)) << run.err;
        if (c.status == 2) {
            EXPECT_FALSE(fs::exists(dir.path / "runs"));
        }
    }
    // The list of a failed record to a full disk.
    TempDir dir;
    fs::create_symlink(movraExe(), dir.path / "movra");
    const std::string movra = (dir.path / "movra").string();
    MovraRun run = startMovra(
        dir.path, {"0", "1", "missing.txt"}, Stdout::devFull,
        [movra] { setenv("MOVRA", movra.c_str(), 1); }, Stdin::inherited, MOVRA_MANY);
    finish(run);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(matchesPattern(run.err, "movra-many: cannot write the list of records to standard "
                                        "output: No space left on device\n<*>"))
        << run.err;
}

} // namespace

// ------------------------------------------------------------ kept records
//
// The first reading keeps the first block of records, and an unchanged input
// is not read a second time: "a.out" must hold exactly what reading the input
// again from its start gives, which a run whose input is replaced by a copy
// of itself between the readings does.

namespace {

struct BlockEdge {
    const char* name;
    std::string text;           // the records after 2,999,998 counting records
    bool byteOrderMark = false; // the file begins with one
};

std::vector<BlockEdge> blockEdges() {
    const std::string cut = "0." + std::string(347, '0') + "25";
    return {
        // The last record kept is a time without an amplitude: its slot
        // keeps 0, and the reading goes on behind the "-" it consumed.
        {"LoneTimeAsTheLastKept", "2999999 1\n3000000 -\n3000001 2\n3000002 3\n"},
        // The amplitude of the last record kept is cut at the length cap:
        // its rest is the time of the first record after the block.
        {"CutAmplitudeAsTheLastKept", "2999999 1\n3000000 " + cut + " 3\n3000002 3\n"},
        // Many records after the block, read on in batches.
        {"BlockAndMore",
         [] {
             std::string text;
             for (int i = 2'999'999; i <= 3'000'500; ++i)
                 text += std::to_string(i) + " " + std::to_string(i % 3) + "\n";
             return text;
         }()},
        // A byte-order mark is skipped at the start of the file only, not
        // where the reading goes on.
        {"ByteOrderMarkAndMore", "2999999 1\n3000000 2\n3000001 4\n", true},
        // The reading stops right behind the block: nothing is read on.
        {"StopRightBehindTheBlock", "2999999 1\n3000000 2\nend\n3000001 4\n"},
    };
}

TEST(EndToEndKeptRecords, SameOutputAsReadingAgain) {
    if (underLauncher()) GTEST_SKIP() << "the input is replaced by a preloaded library";
    for (const BlockEdge& edge : blockEdges()) {
        SCOPED_TRACE(edge.name);
        const std::string text =
            (edge.byteOrderMark ? "\xEF\xBB\xBF" : "") + countingInput(2'999'998) + edge.text;
        TempDir kept;
        TempDir again;
        writeFile(kept.path / "in.txt", text);
        writeFile(again.path / "in.txt", text);
        writeFile(again.path / "copy.txt", text);
        const std::vector<std::string> args = {"in.txt", "1", "4"};
        const MovraRun first = runMovra(kept.path, args);
        const MovraRun second = runMovra(again.path, args, Stdout::captured, [] {
            setenv("LD_PRELOAD", MOVRA_PRELOAD_HOOKS, 1);
            setenv("MOVRA_REPLACE_PATH", "in.txt", 1);
            setenv("MOVRA_REPLACE_WITH", "copy.txt", 1);
        });
        EXPECT_EQ(first.out, second.out);
        EXPECT_NE(second.err.find("changed between the two readings"), std::string::npos)
            << "the second run did not read its input again: " << second.err;
        const std::optional<std::string> keptOut = readFile(kept.path / "a.out");
        const std::optional<std::string> againOut = readFile(again.path / "a.out");
        ASSERT_TRUE(keptOut && againOut);
        ASSERT_EQ(keptOut->size(), againOut->size());
        EXPECT_TRUE(*keptOut == *againOut) << "a.out differs from reading the input again";
    }
}

} // namespace

// A read error ends a reading as the end of the file would, with a warning;
// the records before it are still counted or written. The input is read in
// blocks of 128 KiB, one read each.

namespace {

const char* const READ_ERROR = "movra: warning: in.txt: Input/output error; the rest of the file "
                               "is ignored";

// How many lines of `text` the warnings name: those that begin with `line`.
int linesStartingWith(const std::string& text, const std::string& line) {
    int count = 0;
    for (std::size_t at = 0; (at = text.find(line, at)) != std::string::npos; at += line.size())
        if (at == 0 || text[at - 1] == '\n') ++count;
    return count;
}

ChildSetup failingRead(const char* openAndRead) {
    return [openAndRead] {
        setenv("LD_PRELOAD", MOVRA_PRELOAD_HOOKS, 1);
        setenv("MOVRA_FAIL_READ_PATH", "in.txt", 1);
        setenv("MOVRA_FAIL_READ_AT", openAndRead, 1);
    };
}

TEST(EndToEndReadErrors, InTheFirstReadingTheMeanHasTheRecordsBeforeItAndAllAreWritten) {
    if (underLauncher()) GTEST_SKIP() << "the read error is a preloaded library";
    TempDir dir;
    const int records = 30'000; // three blocks
    writeFile(dir.path / "in.txt", countingInput(records));
    const MovraRun run =
        runMovra(dir.path, {"in.txt", "1", "4"}, Stdout::captured, failingRead("1 2"));
    EXPECT_EQ(linesStartingWith(run.err, READ_ERROR), 1) << run.err;
    // The first block alone was counted, so the records read the second time
    // are more; none of the first reading's may stand in for them.
    EXPECT_EQ(run.out.find("total samples= 30000 "), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("changed between the two readings"), std::string::npos) << run.err;
    const std::optional<std::string> out = readFile(dir.path / "a.out");
    ASSERT_TRUE(out);
    EXPECT_TRUE(*out == countingOutput(records)) << "a.out is not every record read again";
}

TEST(EndToEndReadErrors, InTheSecondReadingTheRecordsBeforeItAreWritten) {
    if (underLauncher()) GTEST_SKIP() << "the read error is a preloaded library";
    TempDir dir;
    const int records = 30'000;
    const std::string text = countingInput(records);
    writeFile(dir.path / "in.txt", text);
    writeFile(dir.path / "copy.txt", text);
    // The input replaced by a copy of itself is read again from its start.
    const MovraRun run = runMovra(dir.path, {"in.txt", "1", "4"}, Stdout::captured, [] {
        failingRead("2 2")();
        setenv("MOVRA_REPLACE_PATH", "in.txt", 1);
        setenv("MOVRA_REPLACE_WITH", "copy.txt", 1);
    });
    EXPECT_NE(run.out.find("total samples= 30000 "), std::string::npos) << run.out;
    EXPECT_EQ(linesStartingWith(run.err, READ_ERROR), 1) << run.err;
    const std::optional<std::string> out = readFile(dir.path / "a.out");
    ASSERT_TRUE(out);
    // The first block's whole records, and no more than one line for the
    // number it cuts.
    const std::string all = countingOutput(records);
    const std::size_t wholeRecords =
        static_cast<std::size_t>(std::count(text.begin(), text.begin() + 131072, '\n'));
    const std::size_t lineLength = all.find('\n') + 1;
    ASSERT_GE(out->size(), wholeRecords * lineLength);
    EXPECT_LE(out->size(), (wholeRecords + 1) * lineLength);
    EXPECT_EQ(out->substr(0, wholeRecords * lineLength), all.substr(0, wholeRecords * lineLength));
    EXPECT_NE(run.err.find("changed between the two readings"), std::string::npos) << run.err;
}

TEST(EndToEndReadErrors, AfterTheKeptRecordsTheyAreNotReused) {
    if (underLauncher()) GTEST_SKIP() << "the read error is a preloaded library";
    // The input is changed in place before the second open, keeping its
    // identity: kept records, if used, still show the old first record.
    const int records = 3'200'000;
    const std::string text = countingInput(records);
    std::string changed = text;
    ASSERT_EQ(changed.compare(0, 4, "1 1\n"), 0);
    changed[2] = '5'; // the first amplitude, 1, becomes 5
    const std::size_t reads = (text.size() + 131071) / 131072;
    for (bool readError : {false, true}) {
        SCOPED_TRACE(readError ? "a read error after the kept records" : "no read error");
        TempDir dir;
        writeFile(dir.path / "in.txt", text);
        writeFile(dir.path / "changed.txt", changed);
        const std::string failAt = "1 " + std::to_string(reads - 2);
        const MovraRun run = runMovra(dir.path, {"in.txt", "1", "4"}, Stdout::captured, [&] {
            setenv("LD_PRELOAD", MOVRA_PRELOAD_HOOKS, 1);
            setenv("MOVRA_REWRITE_PATH", "in.txt", 1);
            setenv("MOVRA_REWRITE_WITH", "changed.txt", 1);
            if (readError) failingRead(failAt.c_str())();
        });
        EXPECT_EQ(linesStartingWith(run.err, READ_ERROR), readError ? 1 : 0) << run.err;
        const std::optional<std::string> out = readFile(dir.path / "a.out");
        ASSERT_TRUE(out);
        const std::string firstLine = out->substr(0, out->find('\n') + 1);
        EXPECT_EQ(firstLine,
                  readError ? "1.00000000e+000    3.50000 \n" : "1.00000000e+000   -0.50000 \n");
        EXPECT_EQ(out->size(), countingOutput(records).size());
    }
}

} // namespace
