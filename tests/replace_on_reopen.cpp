// Preloaded into movra by the end-to-end tests (LD_PRELOAD): just before the
// file named MOVRA_REPLACE_PATH is opened for the second time, the file named
// MOVRA_REPLACE_WITH is renamed over it. The input then changes between the
// two readings at a fixed point of the run, whatever the timing of the two
// processes.
#include <dlfcn.h>
#include <fcntl.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int opensOfPath = 0;

void replaceBeforeSecondOpen(const char* path) {
    const char* watched = std::getenv("MOVRA_REPLACE_PATH");
    const char* replacement = std::getenv("MOVRA_REPLACE_WITH");
    if (watched == nullptr || replacement == nullptr || std::strcmp(path, watched) != 0) return;
    if (++opensOfPath == 2 && std::rename(replacement, path) != 0) std::abort();
}

using OpenFn = int (*)(const char*, int, ...);

int openThrough(const char* symbol, const char* path, int flags, mode_t mode) {
    replaceBeforeSecondOpen(path);
    auto real = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, symbol));
    return real(path, flags, mode);
}

// The mode argument exists only when the flags create a file.
mode_t modeArgument(int flags, va_list args) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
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
