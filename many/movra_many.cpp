// movra-many: runs movra over many records at once, each in a run folder of
// its own, and judges every run by its console and standard error.
//
//   movra-many [-j JOBS] [-o DIR] LOWER UPPER [RECORD...]
//
// The record NAME.txt runs in DIR/NAME/, which then holds its a.out,
// console.txt and stderr.txt. A batch is refused whole (status 2) before
// anything runs when its arguments cannot give what was meant: limits that
// movra would warn about, run folders that collide or leave DIR, a DIR that
// another movra-many is using. Each run is judged by the same rule: the
// console's last line is " File: a.out closed.", no line reports a failed
// write, and standard error holds only warnings. Only this batch's files are
// judged: the runner removes a run folder's old files and creates the console
// files itself before each run.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "numtext/numtext.h"

extern char** environ;

namespace {

// ------------------------------------------------------------------ records

enum class Outcome { notRun, finished, warned, failed };

struct Record {
    const char* name;   // as given
    std::string folder; // the run folder under DIR
    Outcome outcome = Outcome::notRun;
    std::string reason; // why it failed, or its first warning
    // The report as the console showed it; empty when it showed none.
    std::string recordsRead;
    std::string samplesInWindow;
    std::string mean;
};

std::vector<Record> records;

Record newRecord(const char* name) {
    Record record;
    record.name = name;
    return record;
}
// The names read from standard input, NUL-separated; records point into it.
std::string namesFromInput;

const char* lowerText = nullptr;
const char* upperText = nullptr;
const char* outDir = "runs";
long jobs = 0;
std::string movraPath;
std::string workDir; // where relative record names start

int outDirFd = -1;
int lockFd = -1;

// Files the runner keeps in DIR: no run folder may take their names.
constexpr const char* SUMMARY = "summary.tsv";
constexpr const char* SUMMARY_NEW = "summary.tsv.new";
constexpr const char* LOCK = "movra-many.lock";
// The files of a run, removed before it starts.
constexpr const char* RUN_FILES[] = {"a.out", "console.txt", "stderr.txt"};

// Lists of refusals are cut after this many lines, the rest counted.
constexpr int REFUSALS_SHOWN = 10;

// ------------------------------------------------------------------ texts

// `text` with its control bytes escaped (\n, \t, \xNN), so that a name or a
// message always stays on its line and in its field of the summary; other
// bytes stay as they are.
std::string escaped(const char* text, std::size_t length) {
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            const char* const HEX = "0123456789abcdef";
            out += {'\\', 'x', HEX[c >> 4], HEX[c & 15]};
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string escaped(const std::string& text) { return escaped(text.data(), text.size()); }
std::string escaped(const char* text) { return escaped(text, std::strlen(text)); }

void say(const char* format, ...) MOVRA_PRINTF(1, 2);
void say(const char* format, ...) {
    char line[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "movra-many: %s\n", line);
}

[[noreturn]] void usage(const char* why) {
    if (why != nullptr) say("%s", why);
    std::fputs("usage: movra-many [-j JOBS] [-o DIR] LOWER UPPER [RECORD...]\n", stderr);
    std::exit(2);
}

[[noreturn]] void refuse(const char* format, ...) MOVRA_PRINTF(1, 2);
[[noreturn]] void refuse(const char* format, ...) {
    char line[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    say("%s", line);
    std::exit(2);
}

// ------------------------------------------------------------------ arguments

// A limit is read as movra reads it; one that movra would warn about (not a
// number, a number too long, or text after it such as the decimal comma of
// "2,5") would run every record over another window than the one meant.
void checkLimit(const char* text, const char* which) {
    double value = 0.0;
    const char* start = nullptr;
    const char* end = nullptr;
    switch (readLimitText(text, value, start, end)) {
    case LimitReading::plain:
        return;
    case LimitReading::notANumber:
        refuse("the %s limit \"%s\" is not a number", which, escaped(text).c_str());
    case LimitReading::tooLong:
        refuse("the %s limit is a number longer than %d characters; movra would read only its "
               "first %d",
               which, NUMBER_TEXT_CAP, NUMBER_TEXT_CAP);
    case LimitReading::textAfter:
        refuse("the %s limit \"%s\" has text after its number; movra would read it as %s", which,
               escaped(text).c_str(),
               escaped(start, static_cast<std::size_t>(end - start)).c_str());
    }
}

long jobsValue(const char* text) {
    long value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (!isDigit(*p) || value > 100'000) value = -1;
        if (value < 0) break;
        value = value * 10 + (*p - '0');
    }
    if (*text == '\0' || value <= 0 || value > 100'000)
        refuse("-j \"%s\" is not a positive whole number of runs (at most 100000)",
               escaped(text).c_str());
    return value;
}

// Options come first; "--" ends them, so that a negative LOWER can follow.
int readOptions(int argc, char** argv) {
    int i = 1;
    for (; i < argc; ++i) {
        const char* word = argv[i];
        if (std::strcmp(word, "--") == 0) return i + 1;
        if (word[0] != '-' || word[1] == '\0') break;
        if (word[1] != 'j' && word[1] != 'o') {
            if (isDigit(word[1]) || word[1] == '.')
                usage("a negative LOWER needs \"--\" before it: movra-many -- -5 5 RECORD...");
            usage(("unknown option " + escaped(word)).c_str());
        }
        const char* value = word[2] != '\0' ? word + 2 : (i + 1 < argc ? argv[++i] : nullptr);
        if (value == nullptr) usage(word[1] == 'j' ? "-j needs a number" : "-o needs a folder");
        if (word[1] == 'j') {
            jobs = jobsValue(value);
        } else {
            outDir = value;
        }
    }
    return i;
}

void readNamesFromInput() {
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(0, buffer, sizeof buffer);
        if (got > 0) {
            namesFromInput.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            refuse("cannot read the record names on standard input: %s", std::strerror(errno));
        }
    }
    // A last name without its NUL counts too.
    if (!namesFromInput.empty() && namesFromInput.back() != '\0') namesFromInput += '\0';
    for (std::size_t at = 0; at < namesFromInput.size();) {
        records.push_back(newRecord(namesFromInput.c_str() + at));
        at = namesFromInput.find('\0', at) + 1;
    }
}

// The run folder of a record: its file name without the extension (the
// whole file name when that would leave nothing).
std::string runFolder(const char* name) {
    const char* slash = std::strrchr(name, '/');
    const char* base = slash != nullptr ? slash + 1 : name;
    const char* dot = std::strrchr(base, '.');
    if (dot == nullptr || dot == base) return base;
    return std::string(base, dot);
}

void refuseAll(const std::vector<std::string>& refusals) {
    if (refusals.empty()) return;
    for (std::size_t i = 0; i < refusals.size() && i < REFUSALS_SHOWN; ++i)
        say("%s", refusals[i].c_str());
    if (refusals.size() > REFUSALS_SHOWN)
        say("and %zu more such records", refusals.size() - REFUSALS_SHOWN);
    std::exit(2);
}

// Every run folder a plain name under DIR, none a file the runner keeps
// there, none shared by two records.
void checkRunFolders() {
    std::vector<std::string> refusals;
    const std::string dir = escaped(outDir);
    for (Record& record : records) {
        record.folder = runFolder(record.name);
        const std::string& f = record.folder;
        if (f.empty() || f == "." || f == "..") {
            refusals.push_back("the record \"" + escaped(record.name) + "\" would run in \"" +
                               escaped(f) + "\", which is no folder of its own under " + dir);
        } else if (f == SUMMARY || f == SUMMARY_NEW || f == LOCK) {
            refusals.push_back("the record \"" + escaped(record.name) + "\" would run in " + dir +
                               "/" + f + ", the name of a file movra-many keeps there");
        }
    }
    refuseAll(refusals);
    std::vector<std::size_t> order(records.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [](std::size_t a, std::size_t b) {
        return records[a].folder < records[b].folder;
    });
    for (std::size_t k = 1; k < order.size(); ++k) {
        const Record& first = records[order[k - 1]];
        const Record& second = records[order[k]];
        if (first.folder != second.folder) continue;
        if (std::strcmp(first.name, second.name) == 0) {
            refusals.push_back("the record \"" + escaped(first.name) + "\" is given twice");
        } else {
            refusals.push_back("the records \"" + escaped(first.name) + "\" and \"" +
                               escaped(second.name) + "\" would both run in " + dir + "/" +
                               escaped(first.folder) + "; rename one");
        }
    }
    refuseAll(refusals);
}

// ------------------------------------------------------------------ movra

bool isProgram(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

std::string absolute(const std::string& path) {
    return path.empty() || path[0] == '/' ? path : workDir + "/" + path;
}

std::string searchPath(const char* program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) path = "/usr/bin:/bin";
    for (;;) {
        const char* colon = std::strchr(path, ':');
        std::string dir(path, colon != nullptr ? colon : path + std::strlen(path));
        if (dir.empty()) dir = ".";
        const std::string candidate = absolute(dir + "/" + program);
        if (isProgram(candidate)) return candidate;
        if (colon == nullptr) return "";
        path = colon + 1;
    }
}

// MOVRA when it is set, else the movra beside this program, else movra on
// the PATH; always an absolute name, since each run starts in its own folder.
void findMovra(const char* argv0) {
    const char* given = std::getenv("MOVRA");
    if (given != nullptr && *given != '\0') {
        movraPath = std::strchr(given, '/') != nullptr ? absolute(given) : searchPath(given);
        if (movraPath.empty() || !isProgram(movraPath))
            refuse("%s: no such program (MOVRA names the movra to run)", escaped(given).c_str());
        return;
    }
    std::string self;
    char link[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", link, sizeof link - 1);
    if (length > 0) {
        self.assign(link, static_cast<std::size_t>(length));
    } else if (std::strchr(argv0, '/') != nullptr) {
        self = absolute(argv0);
    }
    if (!self.empty()) {
        const std::string beside = self.substr(0, self.rfind('/') + 1) + "movra";
        if (isProgram(beside)) {
            movraPath = beside;
            return;
        }
    }
    movraPath = searchPath("movra");
    if (movraPath.empty())
        refuse("movra: no such program beside movra-many or on the PATH (MOVRA names the movra "
               "to run)");
}

// ------------------------------------------------------------------ DIR

// DIR and its parents, as mkdir -p makes them.
bool makeFolders(const std::string& path) {
    if (mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return true;
    if (errno != ENOENT) return false;
    const std::size_t slash = path.find_last_not_of('/', path.rfind('/'));
    if (path.rfind('/') == std::string::npos || slash == std::string::npos) return false;
    if (!makeFolders(path.substr(0, slash + 1))) return false;
    return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

// Two runners into one DIR would share run folders and judge each other's
// files: the lock is held for the whole batch and released by the system
// when this process ends, however it ends.
void lockOutDir() {
    if (!makeFolders(outDir))
        refuse("cannot make the folder %s: %s", escaped(outDir).c_str(), std::strerror(errno));
    outDirFd = open(outDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (outDirFd < 0) refuse("%s: %s", escaped(outDir).c_str(), std::strerror(errno));
    lockFd = openat(outDirFd, LOCK, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (lockFd < 0) {
        refuse("cannot open %s/%s: %s", escaped(outDir).c_str(), LOCK, std::strerror(errno));
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(lockFd, F_SETLK, &lock) == 0) return;
    if (errno != EACCES && errno != EAGAIN) {
        refuse("cannot lock %s/%s: %s", escaped(outDir).c_str(), LOCK, std::strerror(errno));
    }
    struct flock holder {};
    holder.l_type = F_WRLCK;
    holder.l_whence = SEEK_SET;
    if (fcntl(lockFd, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK) {
        refuse("%s is in use by another movra-many (process %ld)", escaped(outDir).c_str(),
               static_cast<long>(holder.l_pid));
    }
    refuse("%s is in use by another movra-many", escaped(outDir).c_str());
}

// ------------------------------------------------------------------ signals

volatile sig_atomic_t stopSignal = 0;
sigset_t runnerMask; // the signals below, blocked but while waiting
sigset_t waitMask;   // the mask while waiting: everything else as it was
sigset_t childDefaults;

void onStop(int signal) {
    if (stopSignal == 0) stopSignal = signal;
}
void onChild(int) {}

// The stop signals are caught, but one ignored at the start (nohup, a
// background job of a shell without job control) stays ignored, for the
// runner and its runs alike.
void catchSignals() {
    sigemptyset(&runnerMask);
    sigemptyset(&childDefaults);
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        sigaction(signal, nullptr, &old);
        if (old.sa_handler == SIG_IGN) continue;
        action.sa_handler = onStop;
        sigaction(signal, &action, nullptr);
        sigaddset(&runnerMask, signal);
    }
    action.sa_handler = onChild;
    action.sa_flags = SA_NOCLDSTOP;
    sigaction(SIGCHLD, &action, nullptr);
    sigaddset(&runnerMask, SIGCHLD);
    // A closed standard output must not end the runner before the summary
    // is written; the runs get the disposition the runner was given.
    struct sigaction old {};
    sigaction(SIGPIPE, nullptr, &old);
    if (old.sa_handler != SIG_IGN) sigaddset(&childDefaults, SIGPIPE);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, nullptr);
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &runnerMask, &previous);
    waitMask = previous;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGCHLD})
        if (sigismember(&runnerMask, signal)) sigdelset(&waitMask, signal);
}

// Lets a stop signal that came in while blocked be taken now.
void takeSignals() {
    sigset_t pending;
    sigpending(&pending);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        if (sigismember(&pending, signal)) {
            sigprocmask(SIG_SETMASK, &waitMask, nullptr);
            sigprocmask(SIG_BLOCK, &runnerMask, nullptr);
            return;
        }
}

// ------------------------------------------------------------------ runs

struct Run {
    pid_t pid;
    std::size_t record;
    int folderFd;
};
std::vector<Run> running;

void fail(Record& record, std::string reason) {
    record.outcome = Outcome::failed;
    record.reason = std::move(reason);
}

std::string folderShown(const Record& record) {
    return escaped(outDir) + "/" + escaped(record.folder);
}

// The run folder with none of the files of an earlier run, and the two
// console files created anew: only this run's files are judged. Names are
// removed, never followed, and nothing is created through a link. Returns
// the folder's descriptor, or -1 with the record failed.
int prepareFolder(Record& record, int& consoleFd, int& errorFd) {
    if (mkdirat(outDirFd, record.folder.c_str(), 0777) != 0 && errno != EEXIST) {
        fail(record,
             "cannot make its run folder " + folderShown(record) + ": " + std::strerror(errno));
        return -1;
    }
    const int folderFd =
        openat(outDirFd, record.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0) {
        const bool notFolder = errno == ELOOP || errno == ENOTDIR;
        fail(record, "its run folder " + folderShown(record) +
                         (notFolder ? " is a link or a file, not a folder"
                                    : std::string(": ") + std::strerror(errno)));
        return -1;
    }
    for (const char* file : RUN_FILES) {
        if (unlinkat(folderFd, file, 0) != 0 && errno != ENOENT) {
            fail(record, "cannot remove the earlier " + folderShown(record) + "/" + file + ": " +
                             std::strerror(errno));
            close(folderFd);
            return -1;
        }
    }
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    consoleFd = openat(folderFd, "console.txt", flags, 0666);
    errorFd = consoleFd < 0 ? -1 : openat(folderFd, "stderr.txt", flags, 0666);
    if (errorFd < 0) {
        fail(record, "cannot create " + folderShown(record) +
                         (consoleFd < 0 ? "/console.txt: " : "/stderr.txt: ") +
                         std::strerror(errno));
        if (consoleFd >= 0) close(consoleFd);
        close(folderFd);
        return -1;
    }
    return folderFd;
}

int spawnMovra(pid_t& pid, int folderFd, int consoleFd, int errorFd, char** argv) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addfchdir_np(&actions, folderFd);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, consoleFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errorFd, 2);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &childDefaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int error = posix_spawn(&pid, movraPath.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error;
}

// Returns whether movra was started.
bool startRun(std::size_t index) {
    Record& record = records[index];
    int consoleFd = -1;
    int errorFd = -1;
    const int folderFd = prepareFolder(record, consoleFd, errorFd);
    if (folderFd < 0) return false;
    std::string path = absolute(record.name);
    char* argv[] = {movraPath.data(), path.data(), const_cast<char*>(lowerText),
                    const_cast<char*>(upperText), nullptr};
    pid_t pid = -1;
    const int error = spawnMovra(pid, folderFd, consoleFd, errorFd, argv);
    close(consoleFd);
    close(errorFd);
    if (error != 0) {
        fail(record, "cannot start " + escaped(movraPath) + ": " + std::strerror(error));
        close(folderFd);
        return false;
    }
    running.push_back(Run{pid, index, folderFd});
    return true;
}

std::string readRunFile(int folderFd, const char* name) {
    std::string text;
    const int fd = openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[16384];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(fd);
    return text;
}

// Calls `take` for each line of `text`, without its line end ("\n", or
// "\r\n" from a movra built for Windows); a last line without a line end
// counts too.
template <typename Take> void eachLine(const std::string& text, Take take) {
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        const std::size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos) end = text.size();
        if (end > at && text[end - 1] == '\r') --end;
        take(text.substr(at, end - at));
        at = next;
    }
}

bool startsWith(const std::string& text, const char* head) {
    return text.compare(0, std::strlen(head), head) == 0;
}

// The value after `head` on a report line, without the spaces around it.
void takeReportValue(const std::string& line, const char* head, std::string& into) {
    if (!startsWith(line, head)) return;
    const std::size_t first = line.find_first_not_of(' ', std::strlen(head));
    const std::size_t last = line.find_last_not_of(' ');
    into = first == std::string::npos ? "" : line.substr(first, last - first + 1);
}

// The rule: the console's last line says "a.out" closed, no line says a
// write failed, and standard error holds warnings only.
void judge(Record& record, int folderFd, int status) {
    const std::string console = readRunFile(folderFd, "console.txt");
    const std::string errors = readRunFile(folderFd, "stderr.txt");
    std::string lastLine;
    bool failedWrite = false;
    eachLine(console, [&](const std::string& line) {
        lastLine = line;
        if (startsWith(line, " Failed to write file") || startsWith(line, " string length error"))
            failedWrite = true;
        takeReportValue(line, "     total samples=", record.recordsRead);
        takeReportValue(line, " samples in domain=", record.samplesInWindow);
        takeReportValue(line, "  ave=", record.mean);
    });
    // The report goes in the summary however the run ended.
    if (WIFSIGNALED(status)) {
        fail(record,
             stopSignal != 0 ? "stopped" : "ended by signal " + std::to_string(WTERMSIG(status)));
        return;
    }
    std::string problem;
    std::string warning;
    bool warned = false;
    eachLine(errors, [&](const std::string& line) {
        if (startsWith(line, "movra: warning: ")) {
            if (!warned) warning = line.substr(std::strlen("movra: warning: "));
            warned = true;
        } else if (problem.empty()) {
            problem = line.empty() ? "an empty line on standard error" : line;
        }
    });
    if (!problem.empty()) {
        fail(record, problem);
    } else if (failedWrite) {
        fail(record, "the console reports a failed write of a.out");
    } else if (lastLine != " File: a.out closed.") {
        fail(record, WIFEXITED(status) && WEXITSTATUS(status) != 1
                         ? "the console does not show a.out closed (exit status " +
                               std::to_string(WEXITSTATUS(status)) + ")"
                         : "the console does not show a.out closed");
    } else if (warned) {
        record.outcome = Outcome::warned;
        record.reason = warning;
    } else {
        record.outcome = Outcome::finished;
    }
}

// ------------------------------------------------------------------ progress

bool showProgress = false;
std::size_t doneCount = 0;
std::size_t failedCount = 0;
std::size_t warnedCount = 0;
double startTime = 0.0;
double shownTime = 0.0;

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void count(const Record& record) {
    ++doneCount;
    if (record.outcome == Outcome::failed) ++failedCount;
    if (record.outcome == Outcome::warned) ++warnedCount;
}

// One line on the terminal, rewritten at most five times a second.
void progress(bool last) {
    if (!showProgress) return;
    const double t = now();
    if (!last && t - shownTime < 0.2) return;
    shownTime = t;
    if (last) {
        std::fputs("\r\033[K", stderr);
        return;
    }
    const double rate = t > startTime ? static_cast<double>(doneCount) / (t - startTime) : 0.0;
    const double left = rate > 0.0 ? static_cast<double>(records.size() - doneCount) / rate : 0.0;
    std::fprintf(stderr,
                 "\rmovra-many: %zu of %zu done, %zu failed, %zu warned, %.0f records/s, "
                 "%.0f s left\033[K",
                 doneCount, records.size(), failedCount, warnedCount, rate, left);
}

void finishRun(std::size_t slot, int status) {
    Run run = running[slot];
    running[slot] = running.back();
    running.pop_back();
    judge(records[run.record], run.folderFd, status);
    close(run.folderFd);
    count(records[run.record]);
    progress(false);
}

// Judges every run that has ended.
void reapEnded() {
    for (;;) {
        int status = 0;
        const pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid <= 0) return;
        for (std::size_t slot = 0; slot < running.size(); ++slot)
            if (running[slot].pid == pid) {
                finishRun(slot, status);
                break;
            }
    }
}

// Starts runs while there is room and no stop signal, until every record
// has had its run. Returns whether any run was started.
bool runAll() {
    bool anyStarted = false;
    std::size_t next = 0;
    for (;;) {
        reapEnded();
        while (stopSignal == 0 && running.size() < static_cast<std::size_t>(jobs) &&
               next < records.size()) {
            const std::size_t index = next++;
            if (startRun(index)) {
                anyStarted = true;
            } else {
                count(records[index]);
                progress(false);
            }
            takeSignals();
        }
        if (stopSignal != 0 || (running.empty() && next == records.size())) break;
        if (!running.empty()) sigsuspend(&waitMask);
    }
    // A stop: nothing goes on running.
    for (const Run& run : running)
        kill(run.pid, SIGKILL);
    while (!running.empty()) {
        int status = 0;
        const pid_t pid = waitpid(running.back().pid, &status, 0);
        if (pid < 0 && errno == EINTR) continue;
        finishRun(running.size() - 1, status);
    }
    return anyStarted;
}

// ------------------------------------------------------------------ results

const char* outcomeWord(Outcome outcome) {
    switch (outcome) {
    case Outcome::finished:
        return "finished";
    case Outcome::warned:
        return "warned";
    case Outcome::failed:
        return "failed";
    case Outcome::notRun:
        break;
    }
    return "not run";
}

bool writeAll(int fd, const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const ssize_t put = write(fd, text.data() + at, text.size() - at);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        at += static_cast<std::size_t>(put);
    }
    return true;
}

// The table of every record, tab-separated with a heading, written to a new
// file that then takes the place of the old one: a reader sees a whole
// summary, this batch's or the last one's.
bool writeSummary() {
    std::string table = "record\tstatus\trecords_read\tsamples_in_window\tmean\treason\n";
    for (const Record& record : records) {
        table += escaped(record.name) + '\t' + outcomeWord(record.outcome) + '\t' +
                 escaped(record.recordsRead) + '\t' + escaped(record.samplesInWindow) + '\t' +
                 escaped(record.mean) + '\t' + escaped(record.reason) + '\n';
    }
    if (unlinkat(outDirFd, SUMMARY_NEW, 0) != 0 && errno != ENOENT) return false;
    const int fd =
        openat(outDirFd, SUMMARY_NEW, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const bool written = writeAll(fd, table) && fsync(fd) == 0;
    const int error = errno;
    if (close(fd) != 0 || !written) {
        errno = written ? errno : error;
        return false;
    }
    return renameat(outDirFd, SUMMARY_NEW, outDirFd, SUMMARY) == 0;
}

// One line for each record that did not finish clean, in the byte order of
// the names, so that the list does not depend on the order runs ended.
void writeList() {
    std::vector<const Record*> listed;
    for (const Record& record : records)
        if (record.outcome == Outcome::failed || record.outcome == Outcome::warned)
            listed.push_back(&record);
    std::sort(listed.begin(), listed.end(),
              [](const Record* a, const Record* b) { return std::strcmp(a->name, b->name) < 0; });
    std::string list;
    for (const Record* record : listed) {
        list += record->outcome == Outcome::failed ? "failed: " : "warned: ";
        list += escaped(record->name) + ": " + escaped(record->reason) + '\n';
    }
    writeAll(1, list);
}

void sayCounts() {
    const std::size_t total = records.size();
    const std::size_t notRun = total - doneCount;
    std::string line;
    if (failedCount > 0)
        line = std::to_string(failedCount) + " of " + std::to_string(total) + " records failed";
    if (warnedCount > 0) {
        line += line.empty() ? std::to_string(warnedCount) + " of " + std::to_string(total) +
                                   " records warned"
                             : ", " + std::to_string(warnedCount) + " warned";
    }
    if (notRun > 0) {
        line += (line.empty() ? "" : ", ") + std::to_string(notRun) + " of " +
                std::to_string(total) + " not run";
    }
    if (stopSignal != 0) line = "stopped by signal " + std::to_string(stopSignal) + ": " + line;
    if (!line.empty()) say("%s", line.c_str());
}

// 0, 1 and 2 stay the streams they are: one closed at the start would be
// taken by the first file opened, and a run's console would go there.
void guardStandardStreams() {
    for (int fd = 0; fd < 3; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    guardStandardStreams();
    int first = readOptions(argc, argv);
    if (argc - first < 2) usage(nullptr);
    if (*outDir == '\0') refuse("-o names no folder: give one, or leave -o out for \"runs\"");
    lowerText = argv[first];
    upperText = argv[first + 1];
    checkLimit(lowerText, "lower");
    checkLimit(upperText, "upper");
    if (jobs == 0) {
        const long processors = sysconf(_SC_NPROCESSORS_ONLN);
        jobs = processors > 0 ? processors : 2;
    }
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr)
        refuse("cannot tell the current folder: %s", std::strerror(errno));
    workDir = cwd;

    for (int i = first + 2; i < argc; ++i)
        records.push_back(newRecord(argv[i]));
    if (records.empty()) {
        if (isatty(0)) usage("no records given, and standard input is a terminal");
        readNamesFromInput();
        if (records.empty()) refuse("no records given");
    }
    checkRunFolders();
    findMovra(argc > 0 ? argv[0] : "");
    lockOutDir();

    catchSignals();
    showProgress = isatty(2) != 0;
    startTime = now();
    const bool anyStarted = runAll();
    progress(true);

    int status = 0;
    if (!writeSummary()) {
        say("cannot write %s/%s: %s", escaped(outDir).c_str(), SUMMARY, std::strerror(errno));
        status = 1;
    }
    writeList();
    sayCounts();
    if (stopSignal != 0) return 128 + stopSignal;
    if (!anyStarted) return 2;
    if (failedCount > 0 || status != 0) return 1;
    return warnedCount > 0 ? 3 : 0;
}
