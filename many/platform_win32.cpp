// movra-many's system calls on Windows: wide calls throughout, with the
// names as UTF-8 above them; runs started with CreateProcessW, each given
// only its own three handles, held in one job that ends them when the runner
// ends, and waited for through the job's completion port; the console's
// Ctrl+C, Ctrl+Break and close as the stops; the lock, the kept files and
// the journal of DIR by their full names.
#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// After the C++ headers: the SDK's annotation macros (__out) would clash
// with their names.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <shellapi.h>

#include "many/platform.h"

namespace {

// ------------------------------------------------------------------ names

// UTF-16 to UTF-8. A lone surrogate, which names may hold, is written in
// the three bytes UTF-8 would give it, so that every name comes back whole.
std::string narrow(const wchar_t* text, std::size_t length) {
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        unsigned long c = static_cast<unsigned short>(text[i]);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length) {
            const unsigned long low = static_cast<unsigned short>(text[i + 1]);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string narrow(const std::wstring& text) { return narrow(text.data(), text.size()); }

// UTF-8 to UTF-16, the lone surrogates of `narrow` included; a byte that
// begins no sequence becomes U+FFFD, which no file is named by mistake.
std::wstring wide(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = byte(i);
        const int more = lead < 0x80    ? 0
                         : lead >= 0xF0 ? 3
                         : lead >= 0xE0 ? 2
                         : lead >= 0xC0 ? 1
                                        : -1;
        unsigned long c = more == 0   ? lead
                          : more == 1 ? lead & 0x1F
                          : more == 2 ? lead & 0x0F
                                      : lead & 0x07;
        bool whole = more >= 0 && lead < 0xF8 && i + static_cast<std::size_t>(more) < text.size();
        for (int k = 1; whole && k <= more; ++k) {
            whole = (byte(i + static_cast<std::size_t>(k)) & 0xC0) == 0x80;
            c = (c << 6) | (byte(i + static_cast<std::size_t>(k)) & 0x3F);
        }
        if (!whole || c > 0x10FFFF) {
            out += static_cast<wchar_t>(0xFFFD);
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<wchar_t>(c);
        }
        i += static_cast<std::size_t>(more) + 1;
    }
    return out;
}

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The system's text of an error, without its closing period and line end,
// so that it reads as the end of a line of ours.
std::string errorText(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out = length > 0 ? narrow(text, length) : "";
    if (text != nullptr) LocalFree(text);
    while (!out.empty() &&
           (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    return out.empty() ? "error " + std::to_string(error) : out;
}

// A start refused for these waits for another run to end. wine refuses a
// start now and then under load as an internal error, which a later try
// passes.
bool isResourceError(DWORD error) {
    return error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY ||
           error == ERROR_NO_SYSTEM_RESOURCES || error == ERROR_COMMITMENT_LIMIT ||
           error == ERROR_TOO_MANY_OPEN_FILES || error == ERROR_INTERNAL_ERROR;
}

// A name of the system as a string, from a call that says how long it is.
template <typename Call> std::wstring systemName(Call call) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = call(buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return L"";
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(static_cast<std::size_t>(length) + 1);
    }
}

std::wstring fullName(const std::wstring& name) {
    return systemName([&](wchar_t* into, DWORD size) {
        return GetFullPathNameW(name.c_str(), size, into, nullptr);
    });
}

bool writeWhole(HANDLE file, const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const DWORD part = static_cast<DWORD>(std::min<std::size_t>(text.size() - at, 1u << 30));
        DWORD put = 0;
        if (!WriteFile(file, text.data() + at, part, &put, nullptr) || put == 0) return false;
        at += put;
    }
    return true;
}

bool readWhole(HANDLE file, std::string& text) {
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr))
            return GetLastError() == ERROR_BROKEN_PIPE; // the end of a pipe
        if (got == 0) return true;
        text.append(buffer, got);
    }
}

bool isConsole(DWORD which) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

// Text for a console, or bytes for a file or pipe: a console shows UTF-8
// names rightly whatever its code page.
bool writeStream(DWORD which, const std::string& text) {
    const HANDLE stream = GetStdHandle(which);
    if (!isConsole(which)) return writeWhole(stream, text);
    const std::wstring shown = wide(text);
    std::size_t at = 0;
    while (at < shown.size()) {
        DWORD put = 0;
        const DWORD part = static_cast<DWORD>(std::min<std::size_t>(shown.size() - at, 8192));
        if (!WriteConsoleW(stream, shown.data() + at, part, &put, nullptr) || put == 0)
            return false;
        at += put;
    }
    return true;
}

// ------------------------------------------------------------------ the command line

// A word with * or ? in a part of it names the files that match, as
// Windows programs expand their own words: the last part matches files, the
// parts before it folders. The matches of one part come in the byte order
// of their names; a word that matches nothing stays as given.
void expandPart(const std::wstring& done, const std::vector<std::wstring>& parts, std::size_t part,
                std::vector<std::wstring>& out) {
    const bool last = part + 1 == parts.size();
    const std::wstring& pattern = parts[part];
    if (pattern.find_first_of(L"*?") == std::wstring::npos) {
        const std::wstring name = done + pattern;
        if (last) {
            if (GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES) out.push_back(name);
        } else {
            expandPart(name + L"\\", parts, part + 1, out);
        }
        return;
    }
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileExW((done + pattern).c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return;
    std::vector<std::wstring> names;
    do {
        const std::wstring name = found.cFileName;
        const bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (name != L"." && name != L".." && folder != last) names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end(),
              [](const std::wstring& a, const std::wstring& b) { return narrow(a) < narrow(b); });
    for (const std::wstring& name : names) {
        if (last) {
            out.push_back(done + name);
        } else {
            expandPart(done + name + L"\\", parts, part + 1, out);
        }
    }
}

void expandWord(const std::wstring& word, std::vector<std::string>& words) {
    if (word.find_first_of(L"*?") == std::wstring::npos) {
        words.push_back(narrow(word));
        return;
    }
    // The part of the word before its first wildcard's folder stays as
    // typed, "C:", "\\server\share" and all.
    const std::size_t wildcard = word.find_first_of(L"*?");
    std::size_t start = wildcard;
    while (start > 0 && !isSeparator(word[start - 1]))
        --start;
    std::vector<std::wstring> parts;
    for (std::size_t at = start; at <= word.size();) {
        std::size_t end = at;
        while (end < word.size() && !isSeparator(word[end]))
            ++end;
        parts.push_back(word.substr(at, end - at));
        at = end + 1;
    }
    std::vector<std::wstring> matches;
    if (!parts.back().empty()) expandPart(word.substr(0, start), parts, 0, matches);
    if (matches.empty()) words.push_back(narrow(word));
    for (const std::wstring& match : matches)
        words.push_back(narrow(match));
}

// ------------------------------------------------------------------ stops

constexpr int STOP_CTRL_C = 2;      // as SIGINT
constexpr int STOP_CLOSE = 1;       // as SIGHUP: the console closed
constexpr int STOP_CTRL_BREAK = 21; // as SIGBREAK
constexpr int STOP_SHUTDOWN = 15;   // as SIGTERM: a log-off or shut-down

// Set by the handler's thread, read by the main one.
volatile LONG stopValue = 0;
HANDLE port = nullptr; // the job's completion port, which a stop wakes too
HANDLE job = nullptr;
constexpr ULONG_PTR JOB_KEY = 1;
constexpr ULONG_PTR STOP_KEY = 2;

BOOL WINAPI onConsoleEvent(DWORD event) {
    int signal = STOP_SHUTDOWN;
    if (event == CTRL_C_EVENT) signal = STOP_CTRL_C;
    if (event == CTRL_BREAK_EVENT) signal = STOP_CTRL_BREAK;
    if (event == CTRL_CLOSE_EVENT) signal = STOP_CLOSE;
    InterlockedCompareExchange(&stopValue, signal, 0);
    if (port != nullptr) PostQueuedCompletionStatus(port, 0, STOP_KEY, nullptr);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    // The system ends the process once this returns: it holds until the
    // runner has written its list and summary and ends itself.
    Sleep(INFINITE);
    return TRUE;
}

// ------------------------------------------------------------------ runs

struct Run {
    HANDLE process = nullptr;
    DWORD id = 0;
    HANDLE folder = nullptr; // held, so that the folder is not replaced
    std::wstring folderName;
    bool killed = false;
};
std::unordered_map<std::size_t, Run> runs;
std::unordered_map<DWORD, std::size_t> runOfProcess; // the runs under way
std::unordered_set<DWORD> endedProcesses;            // as the port told them
HANDLE nullInput = nullptr;
std::wstring dirName; // DIR, full, without a closing separator
HANDLE dirHandle = INVALID_HANDLE_VALUE;
HANDLE lockHandle = INVALID_HANDLE_VALUE;
HANDLE journalHandle = INVALID_HANDLE_VALUE;
double lastPoll = 0.0;
// The port's messages may be lost: the runs' handles are looked at this often.
constexpr double POLL_EVERY = 0.5;
// A wait is cut to this, so that a lost message costs no more.
constexpr double LONGEST_WAIT = 1.0;

std::wstring inDir(const char* name) { return dirName + L"\\" + wide(name); }

bool failWith(StartFailure& failure, StartStep step, DWORD error, const char* file = nullptr) {
    failure.step = step;
    failure.file = file;
    failure.reason = errorText(error);
    failure.resources = isResourceError(error);
    return false;
}

// The job that holds every run, ended with the runner, and its port.
bool makeJob(DWORD& error) {
    if (job != nullptr) return true;
    if (port == nullptr) port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    job = CreateJobObjectW(nullptr, nullptr);
    if (port == nullptr || job == nullptr) {
        error = GetLastError();
        return false;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{};
    association.CompletionKey = reinterpret_cast<void*>(JOB_KEY);
    association.CompletionPort = port;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
        !SetInformationJobObject(job, JobObjectAssociateCompletionPortInformation, &association,
                                 sizeof association)) {
        error = GetLastError();
        CloseHandle(job);
        job = nullptr;
        return false;
    }
    return true;
}

// The run folder made part by part below DIR; each part is held open, so
// that it cannot be replaced, and must be a folder and no reparse point (a
// junction or a symbolic link). The handle of the last part, or nullptr
// with the failure.
HANDLE openRunFolder(const std::string& folder, std::wstring& name, StartFailure& failure) {
    std::vector<HANDLE> held;
    const auto fail = [&](StartStep step, DWORD error) {
        for (HANDLE h : held)
            CloseHandle(h);
        failWith(failure, step, error);
        return nullptr;
    };
    name = dirName;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = folder.find('/', start);
        name += L"\\" + wide(folder.substr(start, slash - start));
        if (!CreateDirectoryW(name.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return fail(StartStep::makeFolder, GetLastError());
        const HANDLE part =
            CreateFileW(name.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (part == INVALID_HANDLE_VALUE) return fail(StartStep::makeFolder, GetLastError());
        held.push_back(part);
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(part, &info))
            return fail(StartStep::makeFolder, GetLastError());
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
            (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            return fail(StartStep::notAFolder, ERROR_DIRECTORY);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    for (std::size_t i = 0; i + 1 < held.size(); ++i)
        CloseHandle(held[i]);
    return held.back();
}

// The earlier run's files removed (a link itself, never what it points
// to) and the console files created new, inheritable; false with the
// failure.
bool prepareRunFiles(const std::wstring& folder, HANDLE& console, HANDLE& errors,
                     StartFailure& failure) {
    for (const char* file : RUN_FILES) {
        const std::wstring name = folder + L"\\" + wide(file);
        if (!DeleteFileW(name.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
            return failWith(failure, StartStep::removeFile, GetLastError(), file);
    }
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const auto create = [&](const char* file) {
        return CreateFileW((folder + L"\\" + wide(file)).c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherited,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr);
    };
    console = create("console.txt");
    if (console == INVALID_HANDLE_VALUE)
        return failWith(failure, StartStep::createFile, GetLastError(), "console.txt");
    errors = create("stderr.txt");
    if (errors == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        CloseHandle(console);
        return failWith(failure, StartStep::createFile, error, "stderr.txt");
    }
    return true;
}

// A word of a command line, quoted so that the runtime's splitting of the
// line gives it back exactly: inside quotes, backslashes are doubled where
// a quote follows them, and that quote is escaped.
void appendQuoted(std::wstring& line, const std::wstring& word) {
    if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += word;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// Starts the program with exactly the three handles given and none other,
// suspended; false with the error.
bool createRun(const std::wstring& program, std::wstring& line, const std::wstring& folder,
               HANDLE console, HANDLE errors, PROCESS_INFORMATION& started, DWORD& error) {
    HANDLE handles[] = {nullInput, console, errors};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
        error = GetLastError();
        return false;
    }
    bool done = UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                          sizeof handles, nullptr, nullptr) != 0;
    if (done) {
        STARTUPINFOEXW info{};
        info.StartupInfo.cb = sizeof info;
        info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        info.StartupInfo.hStdInput = nullInput;
        info.StartupInfo.hStdOutput = console;
        info.StartupInfo.hStdError = errors;
        info.lpAttributeList = attributes;
        // No console at all: the console's Ctrl+C, Ctrl+Break and close
        // reach the runner alone, which ends the runs itself, so that no
        // run's exit is taken for its own end; and none is made for it.
        done = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                              EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED | DETACHED_PROCESS,
                              nullptr, folder.c_str(), &info.StartupInfo, &started) != 0;
    }
    if (!done) error = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    return done;
}

double clockSeconds() {
    static LARGE_INTEGER frequency{};
    if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The exits the port told of, without waiting.
void takePortMessages(DWORD milliseconds) {
    if (port == nullptr) {
        if (milliseconds > 0) Sleep(milliseconds);
        return;
    }
    for (;;) {
        DWORD message = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* detail = nullptr;
        if (!GetQueuedCompletionStatus(port, &message, &key, &detail, milliseconds)) return;
        milliseconds = 0;
        if (key == JOB_KEY && (message == JOB_OBJECT_MSG_EXIT_PROCESS ||
                               message == JOB_OBJECT_MSG_ABNORMAL_EXIT_PROCESS))
            endedProcesses.insert(static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(detail)));
    }
}

// Whether the run of process `id` has ended; then `run` and `exit` tell it.
bool hasEnded(DWORD id, std::size_t& run, RunExit& exit) {
    const auto found = runOfProcess.find(id);
    if (found == runOfProcess.end()) return false;
    Run& state = runs[found->second];
    if (WaitForSingleObject(state.process, 0) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    GetExitCodeProcess(state.process, &code);
    // A run the runner ended shows as one ended by a signal; what ended it
    // (a stop, its time limit) is the runner's to tell.
    exit.bySignal = state.killed;
    exit.code = state.killed ? 9 : static_cast<int>(code);
    CloseHandle(state.process);
    state.process = nullptr;
    run = found->second;
    runOfProcess.erase(found);
    return true;
}

} // namespace

// ------------------------------------------------------------------ the process

void guardStandardStreams() {
    const DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (DWORD which : streams) {
        const HANDLE stream = GetStdHandle(which);
        if (stream != nullptr && stream != INVALID_HANDLE_VALUE) continue;
        const HANDLE null =
            CreateFileW(L"NUL", which == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (null != INVALID_HANDLE_VALUE) SetStdHandle(which, null);
    }
}

std::vector<std::string> commandWords(int, char**) {
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> out;
    if (words == nullptr) return out;
    for (int i = 1; i < count; ++i)
        expandWord(words[i], out);
    LocalFree(words);
    return out;
}

std::string currentFolder(std::string& why) {
    const std::wstring name =
        systemName([](wchar_t* into, DWORD size) { return GetCurrentDirectoryW(size, into); });
    if (name.empty()) why = errorText(GetLastError());
    return narrow(name);
}

bool isAbsoluteName(const std::string& name) {
    const auto separator = [&](std::size_t i) {
        return i < name.size() && (name[i] == '\\' || name[i] == '/');
    };
    // "\\server\share\...", "\dir\..." on the current drive, "C:\...".
    if (separator(0)) return true;
    const bool letter =
        !name.empty() && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
    return letter && name.size() > 1 && name[1] == ':' && separator(2);
}

const char* nameSeparators() { return "\\/"; }

long processorCount() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<long>(info.dwNumberOfProcessors) : 1;
}

std::string environmentValue(const char* name) {
    const std::wstring key = wide(name);
    return narrow(systemName([&](wchar_t* into, DWORD size) {
        return GetEnvironmentVariableW(key.c_str(), into, size);
    }));
}

// ------------------------------------------------------------------ programs

std::string programFile(const char* stem) { return std::string(stem) + ".exe"; }

std::string ownFolder(const char*) {
    std::wstring self(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
        if (length == 0) return "";
        if (length < self.size()) {
            self.resize(length);
            break;
        }
        self.resize(self.size() * 2);
    }
    const std::size_t separator = self.find_last_of(L"\\/");
    return separator == std::wstring::npos ? "" : narrow(self.substr(0, separator + 1));
}

bool isProgram(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string searchPath(const std::string& file, const std::string& base) {
    // "movra" is found as "movra.exe" too.
    std::vector<std::string> files = {file};
    const std::size_t dot = file.rfind('.');
    if (dot == std::string::npos || file.find_first_of("\\/", dot) != std::string::npos)
        files.push_back(file + ".exe");
    const std::string path = environmentValue("PATH");
    for (std::size_t at = 0; at <= path.size();) {
        std::size_t end = path.find(';', at);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(at, end - at);
        at = end + 1;
        dir.erase(std::remove(dir.begin(), dir.end(), '"'), dir.end());
        if (dir.empty()) continue;
        if (!isAbsoluteName(dir)) dir = base + "\\" + dir;
        for (const std::string& name : files) {
            const std::string candidate = dir + "\\" + name;
            if (isProgram(candidate)) return candidate;
        }
    }
    return "";
}

// ------------------------------------------------------------------ streams

bool inputIsTerminal() { return isConsole(STD_INPUT_HANDLE); }

bool errorIsTerminal() {
    // The progress line needs the console to read its escapes; a console
    // that cannot gets none.
    const HANDLE stream = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(stream, &mode)) return false;
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           SetConsoleMode(stream, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int terminalWidth() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

bool readAllInput(std::string& into, std::string& why) {
    if (readWhole(GetStdHandle(STD_INPUT_HANDLE), into)) return true;
    why = errorText(GetLastError());
    return false;
}

bool writeOutput(const std::string& text, std::string& why) {
    if (writeStream(STD_OUTPUT_HANDLE, text)) return true;
    why = errorText(GetLastError());
    return false;
}

void writeError(const std::string& text) { writeStream(STD_ERROR_HANDLE, text); }

// ------------------------------------------------------------------ DIR

namespace {

// DIR and its parents, as "mkdir" makes them.
bool makeFolders(const std::wstring& path) {
    if (CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
        return true;
    if (GetLastError() != ERROR_PATH_NOT_FOUND) return false;
    std::size_t end = path.find_last_of(L"\\/");
    while (end != std::wstring::npos && end > 0 && isSeparator(path[end - 1]))
        --end;
    if (end == std::wstring::npos || end == 0 || !makeFolders(path.substr(0, end))) return false;
    return CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

// The lock is one byte far past the end of the lock file: a lock on
// Windows keeps others from reading what it covers, and the holder's
// process id at the start is to be read.
constexpr DWORD LOCK_OFFSET_HIGH = 0x40000000;

} // namespace

Lock lockOutFolder(const std::string& dir, const char* lockFile, bool make, long& holder,
                   std::string& why) {
    holder = 0;
    dirName = fullName(wide(dir));
    while (dirName.size() > 3 && isSeparator(dirName.back()))
        dirName.pop_back();
    if (dirName.empty() || (make && !makeFolders(dirName))) {
        why = "cannot make the folder: " + errorText(GetLastError());
        return Lock::failed;
    }
    if (isSeparator(dirName.back())) dirName.pop_back(); // "C:\"
    // Held, so that DIR is not moved or replaced under the batch.
    dirHandle =
        CreateFileW(dirName.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (dirHandle == INVALID_HANDLE_VALUE) {
        why = errorText(GetLastError());
        return Lock::failed;
    }
    lockHandle = CreateFileW(inDir(lockFile).c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (lockHandle == INVALID_HANDLE_VALUE) {
        why = std::string("cannot open its ") + lockFile + ": " + errorText(GetLastError());
        return Lock::failed;
    }
    // Released by the system when this process ends, however it ends.
    OVERLAPPED at{};
    at.OffsetHigh = LOCK_OFFSET_HIGH;
    if (LockFileEx(lockHandle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const std::string id = std::to_string(GetCurrentProcessId()) + "\n";
        SetFilePointer(lockHandle, 0, nullptr, FILE_BEGIN);
        if (writeWhole(lockHandle, id)) SetEndOfFile(lockHandle);
        return Lock::taken;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
        why = std::string("cannot lock its ") + lockFile + ": " + errorText(error);
        return Lock::failed;
    }
    char text[32] = {};
    DWORD got = 0;
    SetFilePointer(lockHandle, 0, nullptr, FILE_BEGIN);
    if (ReadFile(lockHandle, text, sizeof text - 1, &got, nullptr)) holder = std::atol(text);
    return Lock::held;
}

std::string canonicalName(const std::string& path) {
    const HANDLE file = CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "";
    std::wstring name = systemName([&](wchar_t* into, DWORD size) {
        return GetFinalPathNameByHandleW(file, into, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    });
    CloseHandle(file);
    if (name.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
        name = L"\\\\" + name.substr(8);
    } else if (name.compare(0, 4, L"\\\\?\\") == 0) {
        name = name.substr(4);
    }
    // One separator, as the runner joins names with.
    std::replace(name.begin(), name.end(), L'\\', L'/');
    while (name.size() > 1 && name.back() == L'/')
        name.pop_back();
    return narrow(name);
}

// As the file systems of Windows compare names: letter by letter in upper
// case, whatever the language.
std::string foldedName(const std::string& name) {
    std::wstring text = wide(name);
    if (text.empty()) return name;
    std::wstring upper(text.size(), L'\0');
    const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.data(),
                                     static_cast<int>(text.size()), upper.data(),
                                     static_cast<int>(upper.size()), nullptr, nullptr, 0);
    if (length <= 0) return name;
    upper.resize(static_cast<std::size_t>(length));
    return narrow(upper);
}

bool isLink(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool readKeptFile(const char* name, std::string& text, std::string& why) {
    const HANDLE file = CreateFileW(inDir(name).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    const bool read = file != INVALID_HANDLE_VALUE && readWhole(file, text);
    if (!read) why = errorText(GetLastError());
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return read;
}

bool replaceKeptFile(const char* name, const char* newName, const std::string& text,
                     std::string& why) {
    const std::wstring target = inDir(name);
    const std::wstring fresh = inDir(newName);
    DWORD error = 0;
    if (!DeleteFileW(fresh.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
        error = GetLastError();
    const HANDLE file =
        error != 0 ? INVALID_HANDLE_VALUE
                   : CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (error == 0 && file == INVALID_HANDLE_VALUE) error = GetLastError();
    if (file != INVALID_HANDLE_VALUE) {
        if (!writeWhole(file, text) || !FlushFileBuffers(file)) error = GetLastError();
        CloseHandle(file);
    }
    // A reader that holds the old file open (an editor, a spreadsheet)
    // keeps it from being replaced; it is given a moment to let go.
    constexpr int TRIES = 40;
    for (int tried = 0; error == 0; ++tried) {
        if (MoveFileExW(fresh.c_str(), target.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || tried == TRIES)
            break;
        error = 0;
        Sleep(50);
    }
    why = errorText(error);
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)
        why += " (another program may hold it open; the new text is in " +
               narrow(fresh.substr(dirName.size() + 1)) + ")";
    return false;
}

bool openJournal(const char* name, std::string& why) {
    journalHandle = CreateFileW(inDir(name).c_str(), FILE_APPEND_DATA,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (journalHandle == INVALID_HANDLE_VALUE) why = errorText(GetLastError());
    return journalHandle != INVALID_HANDLE_VALUE;
}

bool appendJournal(const std::string& text, std::string& why) {
    if (writeWhole(journalHandle, text)) return true;
    why = errorText(GetLastError());
    return false;
}

void syncJournal() {
    if (journalHandle != INVALID_HANDLE_VALUE) FlushFileBuffers(journalHandle);
}

// ------------------------------------------------------------------ runs

bool startRun(std::size_t run, const std::string& folder, const std::string& program,
              const std::vector<std::string>& args, StartFailure& failure) {
    DWORD error = 0;
    if (!makeJob(error)) return failWith(failure, StartStep::startProgram, error);
    if (nullInput == nullptr) {
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        nullInput = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inherited, OPEN_EXISTING, 0, nullptr);
        if (nullInput == INVALID_HANDLE_VALUE) {
            nullInput = nullptr;
            return failWith(failure, StartStep::startProgram, GetLastError());
        }
    }
    std::wstring folderName;
    const HANDLE folderHandle = openRunFolder(folder, folderName, failure);
    if (folderHandle == nullptr) return false;
    HANDLE console = INVALID_HANDLE_VALUE;
    HANDLE errors = INVALID_HANDLE_VALUE;
    if (!prepareRunFiles(folderName, console, errors, failure)) {
        CloseHandle(folderHandle);
        return false;
    }
    const std::wstring programName = wide(program);
    std::wstring line;
    appendQuoted(line, programName);
    for (const std::string& arg : args) {
        line += L' ';
        appendQuoted(line, wide(arg));
    }
    PROCESS_INFORMATION started{};
    const bool created = createRun(programName, line, folderName, console, errors, started, error);
    CloseHandle(console);
    CloseHandle(errors);
    if (!created) {
        CloseHandle(folderHandle);
        return failWith(failure, StartStep::startProgram, error);
    }
    // Put in the job before it runs a single instruction. Where the system
    // refuses (a job that allows no other), it runs unbound.
    AssignProcessToJobObject(job, started.hProcess);
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    runs[run] = Run{started.hProcess, started.dwProcessId, folderHandle, folderName, false};
    runOfProcess[started.dwProcessId] = run;
    return true;
}

bool takeEndedRun(std::size_t& run, RunExit& exit) {
    takePortMessages(0);
    while (!endedProcesses.empty()) {
        const DWORD id = *endedProcesses.begin();
        endedProcesses.erase(endedProcesses.begin());
        if (hasEnded(id, run, exit)) return true;
    }
    const double now = clockSeconds();
    if (now - lastPoll < POLL_EVERY) return false;
    lastPoll = now;
    for (const auto& [id, index] : runOfProcess)
        if (WaitForSingleObject(runs[index].process, 0) == WAIT_OBJECT_0) endedProcesses.insert(id);
    if (endedProcesses.empty()) return false;
    lastPoll = 0.0; // the others found are taken at the next call
    return takeEndedRun(run, exit);
}

std::string runFileText(std::size_t run, const char* file) {
    std::string text;
    const HANDLE handle =
        CreateFileW((runs[run].folderName + L"\\" + wide(file)).c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return text;
    readWhole(handle, text);
    CloseHandle(handle);
    return text;
}

void releaseRun(std::size_t run) {
    const auto found = runs.find(run);
    if (found == runs.end()) return;
    CloseHandle(found->second.folder);
    if (found->second.process != nullptr) CloseHandle(found->second.process);
    runs.erase(found);
}

void killRun(std::size_t run) {
    const auto found = runs.find(run);
    if (found == runs.end() || found->second.process == nullptr) return;
    found->second.killed = true;
    TerminateProcess(found->second.process, ERROR_PROCESS_ABORTED);
}

std::size_t runsUnderWay() { return runOfProcess.size(); }

// Handles are no limit that -j meets first on Windows.
long runsAllowed(std::string&, long&) { return 0; }

// ------------------------------------------------------------------ signals and time

void catchSignals() {
    DWORD error = 0;
    makeJob(error); // so that a stop wakes the wait from the start
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

int stopSignal() { return static_cast<int>(InterlockedCompareExchange(&stopValue, 0, 0)); }

// Windows has no job-control stop of a console program.
void suspendIfAsked() {}

void waitForEvent(double seconds) {
    // A stop posts to the port, which ends the wait that it came during or
    // the next one.
    seconds = std::clamp(seconds, 0.0, LONGEST_WAIT);
    takePortMessages(static_cast<DWORD>(seconds * 1000.0 + 0.5));
}

double batchClock() { return clockSeconds(); }
