// movra-many's system calls on POSIX systems (Linux first): runs started
// with vfork and exec, each in a process group of its own and, on Linux,
// ended by the kernel when the runner ends; job control passed on to them;
// the lock, the kept files and the journal of DIR through its descriptor.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "many/platform.h"

extern char** environ;

namespace {

int outDirFd = -1;
int lockFd = -1;
int journalFd = -1;

bool writeWhole(int fd, const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const ssize_t put = write(fd, text.data() + at, text.size() - at);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        at += static_cast<std::size_t>(put);
    }
    return true;
}

bool readWhole(int fd, std::string& text) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0) {
            return true;
        } else if (errno != EINTR) {
            return false;
        }
    }
}

bool isResourceError(int error) {
    return error == EMFILE || error == ENFILE || error == EAGAIN || error == ENOMEM;
}

// ------------------------------------------------------------------ signals

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int JOB_SIGNALS[] = {SIGTSTP, SIGTTIN, SIGTTOU};

volatile sig_atomic_t stopValue = 0;
volatile sig_atomic_t jobStopValue = 0;
sigset_t caughtSignals; // the signals above that are caught, and SIGCHLD
sigset_t takenSignals;  // those of them a busy runner takes between runs
sigset_t waitMask;      // the mask while waiting
sigset_t childDefaults; // set back to their default in a run
double suspendedSeconds = 0.0;

void onStop(int signal) {
    if (stopValue == 0) stopValue = signal;
}
void onJobStop(int signal) { jobStopValue = signal; }
void onChild(int) {}

double monotonicSeconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Lets a stop signal that came while blocked be taken now. SIGCHLD stays
// pending for the next wait, which it then ends at once.
void takePendingSignals() {
    sigset_t pending;
    sigpending(&pending);
    bool any = false;
    for (int signal = 1; signal < NSIG; ++signal)
        any = any || (sigismember(&takenSignals, signal) && sigismember(&pending, signal));
    if (!any) return;
    sigprocmask(SIG_UNBLOCK, &takenSignals, nullptr);
    sigprocmask(SIG_BLOCK, &takenSignals, nullptr);
}

// ------------------------------------------------------------------ runs

struct Run {
    pid_t pid;
    int folderFd;
};
std::unordered_map<std::size_t, Run> runs;
std::unordered_map<pid_t, std::size_t> runOfProcess;

bool failWith(StartFailure& failure, StartStep step, int error, const char* file = nullptr) {
    failure.step = step;
    failure.file = file;
    failure.reason = std::strerror(error);
    failure.resources = isResourceError(error);
    return false;
}

// The run folder made and opened part by part below DIR, no part followed
// where it is a link; -1 with the failure.
int openRunFolder(const std::string& folder, StartFailure& failure) {
    int at = outDirFd;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = folder.find('/', start);
        const std::string part = folder.substr(start, slash - start);
        if (mkdirat(at, part.c_str(), 0777) != 0 && errno != EEXIST) {
            const int error = errno;
            if (at != outDirFd) close(at);
            failWith(failure, StartStep::makeFolder, error);
            return -1;
        }
        const int next = openat(at, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        if (at != outDirFd) close(at);
        if (next < 0) {
            failWith(failure,
                     error == ELOOP || error == ENOTDIR ? StartStep::notAFolder
                                                        : StartStep::makeFolder,
                     error);
            return -1;
        }
        if (slash == std::string::npos) return next;
        at = next;
        start = slash + 1;
    }
}

// The earlier run's files removed, never followed, and the console files
// created anew; false with the failure.
bool prepareRunFiles(int folderFd, int& consoleFd, int& errorFd, StartFailure& failure) {
    for (const char* file : RUN_FILES)
        if (unlinkat(folderFd, file, 0) != 0 && errno != ENOENT)
            return failWith(failure, StartStep::removeFile, errno, file);
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    consoleFd = openat(folderFd, "console.txt", flags, 0666);
    if (consoleFd < 0) return failWith(failure, StartStep::createFile, errno, "console.txt");
    errorFd = openat(folderFd, "stderr.txt", flags, 0666);
    if (errorFd < 0) {
        const int error = errno;
        close(consoleFd);
        return failWith(failure, StartStep::createFile, error, "stderr.txt");
    }
    return true;
}

// Starts `path` in the folder; the process id, or -1 with errno. The child
// shares the runner's memory until it execs: it touches nothing but its
// locals and `startError`, and makes only system calls, with every signal
// blocked until its own mask is set.
pid_t spawnRun(const char* path, char* const* argv, int folderFd, int consoleFd, int errorFd) {
    static volatile int startError;
    startError = 0;
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &previous);
    const pid_t runner = getpid();
    const pid_t pid = vfork();
    if (pid == 0) {
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        for (int signal = 1; signal < NSIG; ++signal)
            if (sigismember(&caughtSignals, signal) || sigismember(&childDefaults, signal))
                sigaction(signal, &byDefault, nullptr);
        // A group of its own: the terminal's Ctrl-C and Ctrl-Z reach the
        // runner alone, which passes them on. A job stop sent to the
        // runner's group before that is dropped, or the run would stop
        // before exec with the runner waiting for it.
        setpgid(0, 0);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        for (int signal : JOB_SIGNALS) {
            sigaction(signal, &ignore, nullptr);
            sigaction(signal, &byDefault, nullptr);
        }
#if defined(__linux__)
        // Ended with the runner, however the runner ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != runner) _exit(127);
#endif
        const int input = open("/dev/null", O_RDONLY);
        if (fchdir(folderFd) != 0 || input < 0 || dup2(input, 0) < 0 || dup2(consoleFd, 1) < 0 ||
            dup2(errorFd, 2) < 0) {
            startError = errno;
            _exit(127);
        }
        if (input > 2) close(input);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(path, argv, environ);
        startError = errno;
        _exit(127);
    }
    const int error = pid < 0 ? errno : startError;
    if (pid > 0 && error != 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return error != 0 ? -1 : pid;
}

} // namespace

// ------------------------------------------------------------------ the process

void guardStandardStreams() {
    // 0, 1 and 2 stay the streams they are: one closed at the start would
    // be taken by the first file opened, and a run's console would go there.
    for (int fd = 0; fd < 3; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

std::vector<std::string> commandWords(int argc, char** argv) {
    return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

std::string currentFolder(std::string& why) {
    std::string buffer(PATH_MAX, '\0');
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.c_str();
        if (errno != ERANGE) {
            why = std::strerror(errno);
            return "";
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool isAbsoluteName(const std::string& name) { return !name.empty() && name[0] == '/'; }

const char* nameSeparators() { return "/"; }

long processorCount() {
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    return processors > 0 ? processors : 1;
}

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// ------------------------------------------------------------------ programs

std::string programFile(const char* stem) { return stem; }

std::string ownFolder(const char* argv0) {
    std::string self;
    char link[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", link, sizeof link - 1);
    if (length > 0) {
        self.assign(link, static_cast<std::size_t>(length));
    } else if (std::strchr(argv0, '/') != nullptr) {
        std::string why;
        self = argv0[0] == '/' ? argv0 : currentFolder(why) + "/" + argv0;
    }
    const std::size_t slash = self.rfind('/');
    return slash == std::string::npos ? "" : self.substr(0, slash + 1);
}

bool isProgram(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

std::string searchPath(const std::string& file, const std::string& base) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) path = "/usr/bin:/bin";
    for (;;) {
        const char* colon = std::strchr(path, ':');
        const std::string dir(path, colon != nullptr ? colon : path + std::strlen(path));
        // An empty entry is the current folder.
        std::string candidate = dir.empty() || dir[0] != '/' ? base + "/" : std::string();
        candidate.append(dir.empty() ? "." : dir).append("/").append(file);
        if (isProgram(candidate)) return candidate;
        if (colon == nullptr) return "";
        path = colon + 1;
    }
}

// ------------------------------------------------------------------ streams

bool inputIsTerminal() { return isatty(0) != 0; }
bool errorIsTerminal() { return isatty(2) != 0; }

int terminalWidth() {
    winsize size{};
    return ioctl(2, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

bool readAllInput(std::string& into, std::string& why) {
    if (readWhole(0, into)) return true;
    why = std::strerror(errno);
    return false;
}

bool writeOutput(const std::string& text, std::string& why) {
    if (writeWhole(1, text)) return true;
    why = errno != 0 ? std::strerror(errno) : "nothing written";
    return false;
}

void writeError(const std::string& text) { writeWhole(2, text); }

// ------------------------------------------------------------------ DIR

namespace {

// DIR and its parents, as mkdir -p makes them.
bool makeFolders(const std::string& path) {
    if (mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return true;
    if (errno != ENOENT) return false;
    const std::size_t slash = path.find_last_not_of('/', path.rfind('/'));
    if (path.rfind('/') == std::string::npos || slash == std::string::npos) return false;
    if (!makeFolders(path.substr(0, slash + 1))) return false;
    return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

} // namespace

Lock lockOutFolder(const std::string& dir, const char* lockFile, bool make, long& holder,
                   std::string& why) {
    holder = 0;
    if (make && !makeFolders(dir)) {
        why = std::string("cannot make the folder: ") + std::strerror(errno);
        return Lock::failed;
    }
    outDirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (outDirFd < 0) {
        why = std::strerror(errno);
        return Lock::failed;
    }
    lockFd = openat(outDirFd, lockFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (lockFd < 0) {
        why = std::string("cannot open its ") + lockFile + ": " + std::strerror(errno);
        return Lock::failed;
    }
    // Released by the system when this process ends, however it ends.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(lockFd, F_SETLK, &lock) == 0) return Lock::taken;
    if (errno != EACCES && errno != EAGAIN) {
        why = std::string("cannot lock its ") + lockFile + ": " + std::strerror(errno);
        return Lock::failed;
    }
    struct flock found {};
    found.l_type = F_WRLCK;
    found.l_whence = SEEK_SET;
    if (fcntl(lockFd, F_GETLK, &found) == 0 && found.l_type != F_UNLCK) holder = found.l_pid;
    return Lock::held;
}

std::string canonicalName(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) return "";
    std::string name = real;
    std::free(real);
    return name;
}

std::string foldedName(const std::string& name) { return name; }

bool isLink(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

bool readKeptFile(const char* name, std::string& text, std::string& why) {
    const int fd = openat(outDirFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const bool read = fd >= 0 && readWhole(fd, text);
    if (!read) why = std::strerror(errno);
    if (fd >= 0) close(fd);
    return read;
}

bool replaceKeptFile(const char* name, const char* newName, const std::string& text,
                     std::string& why) {
    bool done = unlinkat(outDirFd, newName, 0) == 0 || errno == ENOENT;
    const int fd =
        done ? openat(outDirFd, newName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)
             : -1;
    done = fd >= 0 && writeWhole(fd, text) && fsync(fd) == 0;
    int error = errno;
    if (fd >= 0 && close(fd) != 0 && done) {
        done = false;
        error = errno;
    }
    if (done && renameat(outDirFd, newName, outDirFd, name) != 0) {
        done = false;
        error = errno;
    }
    if (!done) why = std::strerror(error);
    return done;
}

bool openJournal(const char* name, std::string& why) {
    journalFd = openat(outDirFd, name, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (journalFd < 0) why = std::strerror(errno);
    return journalFd >= 0;
}

bool appendJournal(const std::string& text, std::string& why) {
    if (writeWhole(journalFd, text)) return true;
    why = std::strerror(errno);
    return false;
}

void syncJournal() {
    if (journalFd >= 0) fsync(journalFd);
}

// ------------------------------------------------------------------ runs

bool startRun(std::size_t run, const std::string& folder, const std::string& program,
              const std::vector<std::string>& args, StartFailure& failure) {
    const int folderFd = openRunFolder(folder, failure);
    if (folderFd < 0) return false;
    int consoleFd = -1;
    int errorFd = -1;
    if (!prepareRunFiles(folderFd, consoleFd, errorFd, failure)) {
        close(folderFd);
        return false;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = spawnRun(program.c_str(), argv.data(), folderFd, consoleFd, errorFd);
    const int error = errno;
    close(consoleFd);
    close(errorFd);
    if (pid < 0) {
        close(folderFd);
        return failWith(failure, StartStep::startProgram, error);
    }
    // Also here, so that a stop passed on at once reaches the new group.
    setpgid(pid, pid);
    runs[run] = Run{pid, folderFd};
    runOfProcess[pid] = run;
    return true;
}

bool takeEndedRun(std::size_t& run, RunExit& exit) {
    for (;;) {
        int status = 0;
        const pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid < 0 && errno == EINTR) continue;
        if (pid <= 0) return false;
        const auto found = runOfProcess.find(pid);
        if (found == runOfProcess.end()) continue;
        run = found->second;
        runOfProcess.erase(found);
        exit.bySignal = WIFSIGNALED(status);
        exit.code = exit.bySignal ? WTERMSIG(status) : WEXITSTATUS(status);
        return true;
    }
}

std::string runFileText(std::size_t run, const char* file) {
    std::string text;
    const int fd = openat(runs[run].folderFd, file, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return text;
    readWhole(fd, text);
    close(fd);
    return text;
}

void releaseRun(std::size_t run) {
    const auto found = runs.find(run);
    if (found == runs.end()) return;
    close(found->second.folderFd);
    runs.erase(found);
}

void killRun(std::size_t run) {
    const auto found = runs.find(run);
    if (found != runs.end() && runOfProcess.count(found->second.pid) != 0)
        kill(found->second.pid, SIGKILL);
}

std::size_t runsUnderWay() { return runOfProcess.size(); }

long runsAllowed(std::string& limit, long& value) {
    // The descriptors of the runner itself: the three streams, DIR, its
    // lock and journal, and those of a run being started or judged.
    constexpr long RUNNER_FILES = 12;
    long allowed = 0;
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY &&
        files.rlim_cur < 1'000'000) {
        // Each run under way holds its folder open.
        value = static_cast<long>(files.rlim_cur);
        allowed = std::max(1L, value - RUNNER_FILES);
        limit = "open files";
    }
    rlimit processes{};
    if (geteuid() != 0 && getrlimit(RLIMIT_NPROC, &processes) == 0 &&
        processes.rlim_cur != RLIM_INFINITY && processes.rlim_cur < 1'000'000) {
        const long byProcesses = std::max(1L, static_cast<long>(processes.rlim_cur) - 1);
        if (allowed == 0 || byProcesses < allowed) {
            allowed = byProcesses;
            value = static_cast<long>(processes.rlim_cur);
            limit = "processes";
        }
    }
    return allowed;
}

// ------------------------------------------------------------------ signals and time

void catchSignals() {
    sigemptyset(&caughtSignals);
    sigemptyset(&takenSignals);
    sigemptyset(&childDefaults);
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    // A signal ignored at the start (nohup, a background job of a shell
    // without job control) stays ignored, for the runner and its runs alike.
    auto catchUnlessIgnored = [&](int signal, void (*handler)(int)) {
        struct sigaction old {};
        sigaction(signal, nullptr, &old);
        if (old.sa_handler == SIG_IGN) return;
        action.sa_handler = handler;
        sigaction(signal, &action, nullptr);
        sigaddset(&caughtSignals, signal);
        sigaddset(&takenSignals, signal);
    };
    for (int signal : STOP_SIGNALS)
        catchUnlessIgnored(signal, onStop);
    for (int signal : JOB_SIGNALS)
        catchUnlessIgnored(signal, onJobStop);
    action.sa_handler = onChild;
    action.sa_flags = SA_NOCLDSTOP;
    sigaction(SIGCHLD, &action, nullptr);
    sigaddset(&caughtSignals, SIGCHLD);
    // A closed standard output must not end the runner before the summary
    // is written; the runs get the disposition the runner was given.
    struct sigaction old {};
    sigaction(SIGPIPE, nullptr, &old);
    if (old.sa_handler != SIG_IGN) sigaddset(&childDefaults, SIGPIPE);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, nullptr);
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &caughtSignals, &previous);
    waitMask = previous;
    for (int signal = 1; signal < NSIG; ++signal)
        if (sigismember(&caughtSignals, signal)) sigdelset(&waitMask, signal);
}

int stopSignal() {
    takePendingSignals();
    return stopValue;
}

void suspendIfAsked() {
    takePendingSignals();
    const int signal = jobStopValue;
    if (signal == 0) return;
    jobStopValue = 0;
    for (const auto& [run, state] : runs)
        if (runOfProcess.count(state.pid) != 0) kill(state.pid, SIGSTOP);
    const double stoppedAt = monotonicSeconds();
    // Stopped the way the signal stops a process that does not catch it, so
    // that the shell sees the job stop; on a continue the runs go on too.
    struct sigaction byDefault {};
    struct sigaction old {};
    byDefault.sa_handler = SIG_DFL;
    sigaction(signal, &byDefault, &old);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    raise(signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    sigprocmask(SIG_BLOCK, &only, nullptr);
    sigaction(signal, &old, nullptr);
    suspendedSeconds += monotonicSeconds() - stoppedAt;
    for (const auto& [run, state] : runs)
        if (runOfProcess.count(state.pid) != 0) kill(state.pid, SIGCONT);
}

void waitForEvent(double seconds) {
    if (seconds < 0) seconds = 0;
    timespec wait{};
    wait.tv_sec = static_cast<time_t>(seconds);
    wait.tv_nsec = static_cast<long>((seconds - static_cast<double>(wait.tv_sec)) * 1e9);
    pselect(0, nullptr, nullptr, nullptr, &wait, &waitMask);
}

double batchClock() { return monotonicSeconds() - suspendedSeconds; }
