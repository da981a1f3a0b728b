// The one place for what differs between operating systems: files, the
// standard streams, the line end of text files and the end of the process.
// Nothing here knows about records or numbers.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

#include "compiler/compiler.h"

// ------------------------------------------------------------------ line end

// Every line of "a.out" ends with the platform's text line end. The output
// file is opened in binary mode, so this is the only place that decides it.
#ifdef _WIN32
inline constexpr char LINE_END[] = "\r\n";
#else
inline constexpr char LINE_END[] = "\n";
#endif
inline constexpr std::size_t LINE_END_LENGTH = sizeof(LINE_END) - 1;

// ------------------------------------------------------------------- process

// Makes the standard streams safe before any file is opened: a closed
// descriptor 0, 1 or 2 is reopened on the null device (so that "a.out" can
// never become standard output and receive console text), and a closed pipe
// on standard output raises no signal (the run goes on and writes "a.out").
void guardStandardStreams();

// A write beyond the file-size limit (ulimit -f) fails with EFBIG, "File
// too large", and is reported like any failed write, instead of raising
// SIGXFSZ, which would end the process without a word and leave the console
// looking like a finished run.
void guardFileSizeLimit();

// The one exit step: passes on what is buffered for standard output, then
// ends the process. Files are closed by the caller first.
[[noreturn]] void endProcess(int status);

// --------------------------------------------------------------------- names

// movra holds names and arguments in UTF-8, as POSIX systems hand them over;
// Windows names are UTF-16 and are converted on the way in and out. A lone
// surrogate, which a Windows name may hold, takes the three bytes UTF-8
// would give its number, so that every name comes back as it was given.
// Bytes that are no UTF-8 become U+FFFD.
std::string utf16ToUtf8(const char16_t* text, std::size_t length);
std::u16string utf8ToUtf16(const char* text, std::size_t length);

#ifdef _WIN32
// The arguments of wmain in UTF-8, kept until the process ends: Windows
// hands every program its arguments in UTF-16, of which main would see
// only what the ANSI code page can say.
char** utf8Arguments(int argc, wchar_t** argv);
#endif

// ------------------------------------------------------------------- console

// The bytes that the console shows a text of UTF-8 in: on Windows the ANSI
// code page's when all its characters fit that code page, as programs with a
// narrow main show their arguments; its own otherwise, and elsewhere.
std::string consoleBytes(std::string text);

// A message on standard output, visible when this returns, in consoleBytes.
// A failing standard output is ignored: the console is a report, "a.out" is
// the result.
void consolePrint(const char* format, ...) MOVRA_PRINTF(1, 2);

// A line on standard error: `prefix`, the text of `format` and a line end,
// visible when this returns, in consoleBytes.
void errorLine(const char* prefix, const char* format, std::va_list args);

// The system's text for an error number.
const char* errorText(int error);

// --------------------------------------------------------------- input files

// Opens an existing file for reading, binary (its name in UTF-8 on
// Windows). Returns a descriptor, or -1 with the reason in `error`. A
// directory is refused (it holds no records), and so are a pipe and a
// socket, with ESPIPE: what they deliver cannot be read a second time.
// Refusing a named pipe does not wait for a writer.
int openReadFile(const char* name, int& error);

void closeFile(int fd);

// The handle of a file source: counts the bytes delivered so that a place in
// the text can be found again, and keeps the error that ended the reading.
struct FileReader {
    int fd;
    std::uint64_t bytesRead;
    int error; // 0, or the reason a read failed
};

// A ReadBytesFn over a FileReader: 0 at the end of the file or on an error.
std::size_t readFileBytes(void* handle, unsigned char* into, std::size_t max);

// What tells one file's contents from another's: the file itself (device
// and inode; on Windows the volume serial number and the file index), its
// size and its last write. A file replaced, rewritten or grown gets another
// identity; all fields are 0 when the system cannot tell.
struct FileIdentity {
    std::uint64_t volume;
    std::uint64_t index;
    std::uint64_t size;
    std::int64_t modifiedSeconds; // since the system's epoch
    std::int64_t modifiedNanoseconds;
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity fileIdentity(int fd);

// Reads up to `max` bytes at `offset` without moving the file position that
// readFileBytes uses. Returns the bytes read; 0 at the end, -1 on an error
// (a terminal cannot be read again; pipes are refused at the open).
long long readFileAt(int fd, std::uint64_t offset, unsigned char* into, std::size_t max);

// Moves the position that readFileBytes reads from to `offset`. Returns
// false when the file cannot be positioned.
bool seekFile(int fd, std::uint64_t offset);

// -------------------------------------------------------------- output file

// Why an output file was refused when the system reported no error.
enum class OutputRefusal {
    none,
    sameAsInput,          // it is the open input file
    sameAsStandardOutput, // standard output goes to it
    sameAsStandardError,  // standard error goes to it
    lockedByAnother       // another process holds a lock on it
};

// Opens `name` for writing, binary, created when missing and cut to length 0
// otherwise. A regular file is locked against other processes until it is
// closed, so that two runs never write it at once. The file is left as it
// was, with -1 returned and the reason in `refusal`, when it is the same
// file as the open `inputFd` (by name, by a hard link or through a symbolic
// link either way), when it is a regular file that standard output or
// standard error goes to, or when another process holds a lock on it; then
// `lockHolder` is that process's id where the system tells it (record locks
// of POSIX systems), 0 elsewhere. Other failures return -1 with the reason in
// `error`. On Windows the name is UTF-8.
int openWriteFile(const char* name, int inputFd, OutputRefusal& refusal, long long& lockHolder,
                  int& error);

// Writes all `size` bytes, or returns false with the reason in `error`.
bool writeFileBytes(int fd, const char* data, std::size_t size, int& error);

// Closes a written file, freeing its lock. Returns false with the reason in `error` when the
// system reports that the last data could not be stored.
bool closeWrittenFile(int fd, int& error);

// ------------------------------------------------------------------- memory

// Asks the system to back the static array at [start, start + size) with
// huge pages where it offers them on request, so that its first touch takes
// one page fault per 2 MiB instead of one per 4 KiB. A hint only: it changes
// no byte, and where there is no such request it does nothing.
void adviseHugePages(void* start, std::size_t size);
