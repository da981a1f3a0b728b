#include "sysio/sysio.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/mman.h>
#endif

// ------------------------------------------------------------- thin wrappers

namespace {

#ifdef _WIN32

using StatBuffer = struct _stat64;
int statFd(int fd, StatBuffer& st) { return _fstat64(fd, &st); }
bool isDirectory(const StatBuffer& st) { return (st.st_mode & _S_IFMT) == _S_IFDIR; }
bool isRegular(const StatBuffer& st) { return (st.st_mode & _S_IFMT) == _S_IFREG; }
// The files are opened by their UTF-16 names: the narrow calls would pass
// the name through the ANSI code page, which turns what it cannot say into
// '?' or a look-alike.
std::wstring wideName(const char* name) {
    const std::u16string units = utf8ToUtf16(name, std::strlen(name));
    return std::wstring(units.begin(), units.end());
}
// Windows refuses to open a directory with "Permission denied"; naming the
// real reason keeps the message the same as on other systems.
int reasonForDirectory(int fd, const std::wstring& name) {
    if (fd < 0 && errno == EACCES) {
        DWORD attributes = GetFileAttributesW(name.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            errno = EISDIR;
    }
    return fd;
}
int openRead(const char* name) {
    const std::wstring wide = wideName(name);
    return reasonForDirectory(_wopen(wide.c_str(), _O_RDONLY | _O_BINARY), wide);
}
bool isPipe(int fd, const StatBuffer&) {
    return GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) == FILE_TYPE_PIPE;
}
bool readBlocking(int) { return true; }
int openWrite(const char* name) {
    const std::wstring wide = wideName(name);
    return reasonForDirectory(
        _wopen(wide.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE), wide);
}
// The CRT counts bytes in an unsigned int and returns them as an int; a
// larger request is cut to what the result can hold (the callers loop).
unsigned ioCount(std::size_t size) {
    return static_cast<unsigned>(size < INT_MAX ? size : std::size_t{INT_MAX});
}
long long readSome(int fd, unsigned char* into, std::size_t max) {
    return _read(fd, into, ioCount(max));
}
long long writeSome(int fd, const char* from, std::size_t size) {
    return _write(fd, from, ioCount(size));
}
int closeFd(int fd) { return _close(fd); }
int cutToZero(int fd) { return _chsize_s(fd, 0) == 0 ? 0 : -1; }

// LockFileEx locks are mandatory: other processes can neither read nor
// write the range, while this handle writes and cuts as before. Windows does
// not tell who holds a lock.
bool lockedByAnother(int fd, long long& holder) {
    holder = 0;
    OVERLAPPED whole{};
    if (LockFileEx(reinterpret_cast<HANDLE>(_get_osfhandle(fd)),
                   LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                   &whole))
        return false;
    return GetLastError() == ERROR_LOCK_VIOLATION;
}
// Closing the handle frees the lock too, but not necessarily at once.
void unlock(int fd) {
    OVERLAPPED whole{};
    UnlockFileEx(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), 0, MAXDWORD, MAXDWORD, &whole);
}

// Windows has no device and inode numbers in its stat; the volume serial
// number and the file index name a file whatever path reached it.
bool sameFile(int fdA, int fdB) {
    BY_HANDLE_FILE_INFORMATION a, b;
    auto handleA = reinterpret_cast<HANDLE>(_get_osfhandle(fdA));
    auto handleB = reinterpret_cast<HANDLE>(_get_osfhandle(fdB));
    if (!GetFileInformationByHandle(handleA, &a) || !GetFileInformationByHandle(handleB, &b))
        return false;
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

static_assert(sizeof(_telli64(0)) == 8 && sizeof(_lseeki64(0, 0, SEEK_SET)) == 8,
              "file offsets must be 64 bits");

long long readAt(int fd, std::uint64_t offset, unsigned char* into, std::size_t max) {
    long long saved = _telli64(fd);
    if (saved < 0 || _lseeki64(fd, static_cast<long long>(offset), SEEK_SET) < 0) return -1;
    long long n = readSome(fd, into, max);
    if (_lseeki64(fd, saved, SEEK_SET) < 0) return -1;
    return n;
}

#else

using StatBuffer = struct stat;
int statFd(int fd, StatBuffer& st) { return fstat(fd, &st); }
bool isDirectory(const StatBuffer& st) { return S_ISDIR(st.st_mode); }
bool isRegular(const StatBuffer& st) { return S_ISREG(st.st_mode); }
// Without O_NONBLOCK the open of a named pipe would wait for a writer, and
// the pipe could not be refused.
int openRead(const char* name) { return open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK); }
bool isPipe(int, const StatBuffer& st) { return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode); }
// Reads wait for their bytes again, as on a terminal.
bool readBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != -1;
}
// No O_TRUNC: the file may turn out to be the input, which must stay whole.
int openWrite(const char* name) { return open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666); }
long long readSome(int fd, unsigned char* into, std::size_t max) { return read(fd, into, max); }
long long writeSome(int fd, const char* from, std::size_t size) { return write(fd, from, size); }
int closeFd(int fd) { return close(fd); }
int cutToZero(int fd) { return ftruncate(fd, 0); }

// A record lock over the whole file (l_len 0), which other systems' and
// wine's locks respect too; closing the descriptor frees it.
bool lockedByAnother(int fd, long long& holder) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    while (fcntl(fd, F_SETLK, &whole) != 0) {
        if (errno == EINTR) continue;
        if (errno != EACCES && errno != EAGAIN) return false;
        // The holder's id, unless the lock is gone meanwhile or belongs to
        // no one process (an open file description lock reports -1).
        struct flock probe = whole;
        const bool told = fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
        holder = told && probe.l_pid > 0 ? probe.l_pid : 0;
        return true;
    }
    return false;
}
void unlock(int) {}

bool sameFile(int fdA, int fdB) {
    StatBuffer a, b;
    if (statFd(fdA, a) != 0 || statFd(fdB, b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Files of 2 GiB and more: on 32-bit systems only a 64-bit off_t opens,
// reads and positions them; and only a 64-bit time_t gives the status of a
// file dated after January 2038, which sameFile needs. The build defines
// _FILE_OFFSET_BITS=64 and _TIME_BITS=64 (glibc 2.34 or later).
static_assert(sizeof(off_t) == 8, "file offsets must be 64 bits: build with _FILE_OFFSET_BITS=64");
static_assert(sizeof(time_t) == 8, "file times must be 64 bits: build with _TIME_BITS=64");

long long readAt(int fd, std::uint64_t offset, unsigned char* into, std::size_t max) {
    return pread(fd, into, max, static_cast<off_t>(offset));
}

#endif

} // namespace

// ------------------------------------------------------------------- process

void guardStandardStreams() {
#ifdef _WIN32
    for (int fd = 0; fd < 3; ++fd) {
        if (_get_osfhandle(fd) >= 0) continue;
        int nul = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
        if (nul >= 0 && nul != fd) {
            _dup2(nul, fd);
            _close(nul);
        }
    }
#else
    for (int fd = 0; fd < 3; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

void guardFileSizeLimit() {
#ifndef _WIN32
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

void endProcess(int status) {
    std::fflush(stdout);
    std::exit(status);
}

// --------------------------------------------------------------------- names

namespace {

constexpr char16_t REPLACEMENT_CHARACTER = u'\uFFFD';

bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void appendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
}

// The character of the UTF-8 sequence at `text[at]`, its length in `length`;
// 0 in `length` when no sequence starts there. Overlong forms and numbers
// beyond U+10FFFF are none; surrogates are taken (see utf16ToUtf8).
char32_t decodeUtf8(const unsigned char* text, std::size_t size, std::size_t at,
                    std::size_t& length) {
    const unsigned char lead = text[at];
    length = 0;
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    std::size_t more = 0;
    char32_t least = 0;
    if (lead >= 0xC2 && lead < 0xE0) {
        more = 1;
        least = 0x80;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        more = 2;
        least = 0x800;
    } else if (lead >= 0xF0 && lead < 0xF5) {
        more = 3;
        least = 0x10000;
    } else {
        return 0;
    }
    if (size - at <= more) return 0;
    char32_t c = lead & (0x3Fu >> more);
    for (std::size_t k = 1; k <= more; ++k) {
        if ((text[at + k] & 0xC0) != 0x80) return 0;
        c = c << 6 | (text[at + k] & 0x3Fu);
    }
    if (c < least || c > 0x10FFFF) return 0;
    length = more + 1;
    return c;
}

} // namespace

std::string utf16ToUtf8(const char16_t* text, std::size_t length) {
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        char32_t c = text[i];
        if (isHighSurrogate(c) && i + 1 < length && isLowSurrogate(text[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::u16string utf8ToUtf16(const char* text, std::size_t length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::u16string out;
    out.reserve(length);
    std::size_t i = 0;
    while (i < length) {
        std::size_t taken;
        const char32_t c = decodeUtf8(bytes, length, i, taken);
        if (taken == 0) {
            out += REPLACEMENT_CHARACTER;
            ++i;
        } else {
            appendUtf16(out, c);
            i += taken;
        }
    }
    return out;
}

#ifdef _WIN32
char** utf8Arguments(int argc, wchar_t** argv) {
    static std::vector<std::string> texts;
    static std::vector<char*> pointers;
    for (int i = 0; i < argc; ++i) {
        const std::u16string units(argv[i], argv[i] + std::wcslen(argv[i]));
        texts.push_back(utf16ToUtf8(units.data(), units.size()));
    }
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers.data();
}
#endif

// ------------------------------------------------------------------- console

#ifdef _WIN32

namespace {

std::string formatted(const char* format, std::va_list args) {
    std::va_list measuring;
    va_copy(measuring, args);
    const int size = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (size <= 0) return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

bool isAscii(const std::string& text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

} // namespace

// Programs with a narrow main show their arguments in the ANSI code page,
// and so did movra: text that the code page can say keeps those bytes, and
// scripts that read the console see no change. Text it cannot say (which
// narrow programs showed as '?' or a look-alike) stays in UTF-8.
std::string consoleBytes(std::string text) {
    if (isAscii(text) || GetACP() == CP_UTF8 || text.size() > INT_MAX / 4) return text;
    const std::u16string units = utf8ToUtf16(text.data(), text.size());
    if (utf16ToUtf8(units.data(), units.size()) != text) return text; // no UTF-8
    const std::wstring wide(units.begin(), units.end());
    const int wideSize = static_cast<int>(wide.size());
    const int ansiSize =
        WideCharToMultiByte(CP_ACP, 0, wide.data(), wideSize, nullptr, 0, nullptr, nullptr);
    if (ansiSize <= 0) return text;
    std::string ansi(static_cast<std::size_t>(ansiSize), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), wideSize, ansi.data(), ansiSize, nullptr, nullptr);
    // A character the code page lacks came out as a default character or
    // a look-alike, and does not come back.
    const int backSize = MultiByteToWideChar(CP_ACP, 0, ansi.data(), ansiSize, nullptr, 0);
    std::wstring back(static_cast<std::size_t>(backSize > 0 ? backSize : 0), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), ansiSize, back.data(), backSize);
    return back == wide ? ansi : text;
}

void consolePrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = consoleBytes(formatted(format, args));
    va_end(args);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    std::clearerr(stdout);
}

void errorLine(const char* prefix, const char* format, std::va_list args) {
    const std::string line = consoleBytes(prefix + formatted(format, args) + '\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

#else

std::string consoleBytes(std::string text) { return text; }

void consolePrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fflush(stdout);
    std::clearerr(stdout);
}

void errorLine(const char* prefix, const char* format, std::va_list args) {
    std::fputs(prefix, stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

#endif

const char* errorText(int error) { return std::strerror(error); }

// --------------------------------------------------------------- input files

int openReadFile(const char* name, int& error) {
    int fd = openRead(name);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    StatBuffer st;
    if (statFd(fd, st) != 0) st = {};
    if (isDirectory(st)) {
        error = EISDIR;
    } else if (isPipe(fd, st)) {
        error = ESPIPE;
    } else if (!readBlocking(fd)) {
        error = errno;
    } else {
        return fd;
    }
    closeFd(fd);
    return -1;
}

void closeFile(int fd) {
    if (fd >= 0) closeFd(fd);
}

std::size_t readFileBytes(void* handle, unsigned char* into, std::size_t max) {
    auto& reader = *static_cast<FileReader*>(handle);
    for (;;) {
        long long n = readSome(reader.fd, into, max);
        if (n >= 0) {
            reader.bytesRead += static_cast<std::uint64_t>(n);
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) {
            reader.error = errno;
            return 0;
        }
    }
}

FileIdentity fileIdentity(int fd) {
#ifdef _WIN32
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &info)) return {};
    auto join = [](DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; };
    // The last write in ticks of 100 ns.
    const std::uint64_t ticks =
        join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
    constexpr std::uint64_t TICKS_PER_SECOND = 10'000'000;
    return {info.dwVolumeSerialNumber, join(info.nFileIndexHigh, info.nFileIndexLow),
            join(info.nFileSizeHigh, info.nFileSizeLow),
            static_cast<std::int64_t>(ticks / TICKS_PER_SECOND),
            static_cast<std::int64_t>(ticks % TICKS_PER_SECOND * 100)};
#else
    StatBuffer st;
    if (statFd(fd, st) != 0) return {};
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
            static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
#endif
}

long long readFileAt(int fd, std::uint64_t offset, unsigned char* into, std::size_t max) {
    for (;;) {
        long long n = readAt(fd, offset, into, max);
        if (n >= 0 || errno != EINTR) return n;
    }
}

bool seekFile(int fd, std::uint64_t offset) {
#ifdef _WIN32
    return _lseeki64(fd, static_cast<long long>(offset), SEEK_SET) >= 0;
#else
    return lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
#endif
}

// -------------------------------------------------------------- output file

int openWriteFile(const char* name, int inputFd, OutputRefusal& refusal, long long& lockHolder,
                  int& error) {
    refusal = OutputRefusal::none;
    lockHolder = 0;
    int fd = openWrite(name);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    if (sameFile(fd, inputFd)) {
        closeFd(fd);
        refusal = OutputRefusal::sameAsInput;
        return -1;
    }
    // Devices and pipes have no length to cut, and writers may share them.
    StatBuffer st;
    if (statFd(fd, st) != 0 || !isRegular(st)) return fd;
    // Cut, the file would lose what the console has written to it so far;
    // written, the samples and the console text would write over each other.
    const bool standardOutput = sameFile(fd, 1);
    if (standardOutput || sameFile(fd, 2)) {
        refusal = standardOutput ? OutputRefusal::sameAsStandardOutput
                                 : OutputRefusal::sameAsStandardError;
        closeFd(fd);
        return -1;
    }
    // The lock comes before the cut, so that a run writing the file keeps
    // it whole. A file system without locks gives no lock and no refusal.
    if (lockedByAnother(fd, lockHolder)) {
        closeFd(fd);
        refusal = OutputRefusal::lockedByAnother;
        return -1;
    }
    if (cutToZero(fd) != 0) {
        error = errno;
        closeFd(fd);
        return -1;
    }
    return fd;
}

bool writeFileBytes(int fd, const char* data, std::size_t size, int& error) {
    while (size > 0) {
        long long n = writeSome(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        if (n == 0) {
            error = EIO;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool closeWrittenFile(int fd, int& error) {
    unlock(fd);
    if (closeFd(fd) == 0) return true;
    error = errno;
    return false;
}

void adviseHugePages(void* start, std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only whole 2 MiB pages inside the array can be huge ones.
    constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{1} << 21;
    const auto first = reinterpret_cast<std::uintptr_t>(start);
    const std::uintptr_t from = (first + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const std::uintptr_t to = (first + size) & ~(HUGE_PAGE - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)start;
    (void)size;
#endif
}
