// Preloaded into movra by the end-to-end tests (LD_PRELOAD) to make things
// happen at a fixed point of a run, whatever the timing of the processes:
//
//   MOVRA_REPLACE_PATH, MOVRA_REPLACE_WITH: just before the file named
//     MOVRA_REPLACE_PATH is opened for the second time, the file named
//     MOVRA_REPLACE_WITH is renamed over it (the input changes between the
//     two readings);
//   MOVRA_STOP_AT_CUT: the process stops itself (SIGSTOP) right after it has
//     cut a file to length 0, i.e. once "a.out" is open for writing;
//   MOVRA_KILL_AT_WRITE: the process kills itself (SIGKILL) just before its
//     first write to the file it opened as "a.out": midway through a long
//     record, at the close of a short one;
//   MOVRA_REWRITE_PATH, MOVRA_REWRITE_WITH: just before the file named
//     MOVRA_REWRITE_PATH is opened for the second time, the bytes of the file
//     named MOVRA_REWRITE_WITH (of the same length) are written over it in
//     place and its times are set back: the input changes and keeps its
//     identity, the same file, size and time of the last write;
//   MOVRA_FAIL_READ_PATH, MOVRA_FAIL_READ_AT ("OPEN READ"): the READth read
//     of the file named MOVRA_FAIL_READ_PATH after its OPENth open fails
//     with EIO, once.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int opensOfPath = 0;
int outputFd = -1;

void replaceBeforeSecondOpen(const char* path) {
    const char* watched = std::getenv("MOVRA_REPLACE_PATH");
    const char* replacement = std::getenv("MOVRA_REPLACE_WITH");
    if (watched == nullptr || replacement == nullptr || std::strcmp(path, watched) != 0) return;
    if (++opensOfPath == 2 && std::rename(replacement, path) != 0) std::abort();
}

template <typename Fn> Fn real(const char* symbol) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, symbol));
}

using OpenFn = int (*)(const char*, int, ...);
using ReadFn = ssize_t (*)(int, void*, size_t);

std::string wholeFile(const char* path) {
    std::string bytes;
    const int fd = real<OpenFn>("open")(path, O_RDONLY);
    if (fd < 0) std::abort();
    char buffer[65536];
    ssize_t n;
    while ((n = real<ReadFn>("read")(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return bytes;
}

int opensToRewrite = 0;

void rewriteBeforeSecondOpen(const char* path) {
    const char* watched = std::getenv("MOVRA_REWRITE_PATH");
    const char* replacement = std::getenv("MOVRA_REWRITE_WITH");
    if (watched == nullptr || replacement == nullptr || std::strcmp(path, watched) != 0) return;
    if (++opensToRewrite != 2) return;
    struct stat before;
    if (stat(path, &before) != 0) std::abort();
    const std::string bytes = wholeFile(replacement);
    const int fd = real<OpenFn>("open")(path, O_WRONLY);
    if (fd < 0 || static_cast<off_t>(bytes.size()) != before.st_size ||
        pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        std::abort();
    close(fd);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    if (utimensat(AT_FDCWD, path, times, 0) != 0) std::abort();
}

int opensToFail = 0;
int failingFd = -1;
int readsOfFailingFd = 0;

// A descriptor closed and handed out again by a later open (the input's
// second open takes the number of its first) is another file.
void watchForReadFailure(const char* path, int fd) {
    if (fd == failingFd) failingFd = -1;
    const char* watched = std::getenv("MOVRA_FAIL_READ_PATH");
    const char* at = std::getenv("MOVRA_FAIL_READ_AT");
    if (watched == nullptr || at == nullptr || std::strcmp(path, watched) != 0) return;
    if (++opensToFail == std::atoi(at)) {
        failingFd = fd;
        readsOfFailingFd = 0;
    }
}

bool readFails(int fd) {
    if (fd < 0 || fd != failingFd) return false;
    const char* at = std::strchr(std::getenv("MOVRA_FAIL_READ_AT"), ' ');
    return at != nullptr && ++readsOfFailingFd == std::atoi(at + 1);
}

int openThrough(const char* symbol, const char* path, int flags, mode_t mode) {
    replaceBeforeSecondOpen(path);
    rewriteBeforeSecondOpen(path);
    const int fd = real<OpenFn>(symbol)(path, flags, mode);
    if (std::strcmp(path, "a.out") == 0 && (flags & O_ACCMODE) != O_RDONLY) outputFd = fd;
    if (fd >= 0) watchForReadFailure(path, fd);
    return fd;
}

// The mode argument exists only when the flags create a file.
mode_t modeArgument(int flags, va_list args) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

template <typename Length> int truncateThrough(const char* symbol, int fd, Length length) {
    const int result = real<int (*)(int, Length)>(symbol)(fd, length);
    if (result == 0 && length == 0 && std::getenv("MOVRA_STOP_AT_CUT") != nullptr) raise(SIGSTOP);
    return result;
}

} // namespace

extern "C" int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    return openThrough("open", path, flags, mode);
}

// What open() becomes where files have 64-bit offsets by request.
extern "C" int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    return openThrough("open64", path, flags, mode);
}

extern "C" ssize_t write(int fd, const void* data, size_t size) {
    if (fd >= 0 && fd == outputFd && std::getenv("MOVRA_KILL_AT_WRITE") != nullptr) raise(SIGKILL);
    return real<ssize_t (*)(int, const void*, size_t)>("write")(fd, data, size);
}

extern "C" ssize_t read(int fd, void* into, size_t size) {
    if (readFails(fd)) {
        errno = EIO;
        return -1;
    }
    return real<ReadFn>("read")(fd, into, size);
}

extern "C" int ftruncate(int fd, off_t length) { return truncateThrough("ftruncate", fd, length); }

extern "C" int ftruncate64(int fd, off64_t length) {
    return truncateThrough("ftruncate64", fd, length);
}
