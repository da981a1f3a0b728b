// A stand-in for movra in the tests of movra-many.exe under wine, chosen by
// MOVRA_STAND_IN: "echo" writes the words it was given, as the C runtime
// split its command line, to args.txt in its folder, one a line in UTF-8,
// and ends as a finished movra does; "sleep" first writes its process id to
// "pid" and sleeps for a minute, so that a run is under way for as long as
// a test needs it; "hold" starts a process of its own that holds the
// summary of the run's DIR open, as a spreadsheet would, and outlives the
// run.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? static_cast<std::size_t>(size) : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.pop_back();
    return out;
}

bool writeFile(const char* name, const std::string& text) {
    FILE* file = std::fopen(name, "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const char* mode = std::getenv("MOVRA_STAND_IN");
    const std::string how = mode != nullptr ? mode : "echo";
    if (how == "holder") {
        // Readers may share it, but not its deletion or replacement.
        const HANDLE summary = CreateFileW(L"..\\summary.tsv", GENERIC_READ, FILE_SHARE_READ,
                                           nullptr, OPEN_EXISTING, 0, nullptr);
        if (summary == INVALID_HANDLE_VALUE) return 2;
        writeFile("holding", "1\n");
        Sleep(60'000);
        return 0;
    }
    if (how == "hold") {
        SetEnvironmentVariableW(L"MOVRA_STAND_IN", L"holder");
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        wchar_t self[MAX_PATH];
        wchar_t line[] = L"holder";
        if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0 ||
            !CreateProcessW(self, line, nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                            &startup, &started))
            return 2;
        for (int tries = 0;
             tries < 300 && GetFileAttributesW(L"holding") == INVALID_FILE_ATTRIBUTES; ++tries)
            Sleep(100);
    }
    if (how == "sleep") {
        writeFile("pid", std::to_string(GetCurrentProcessId()) + "\n");
        Sleep(60'000);
    }
    std::string words;
    for (int i = 1; i < argc; ++i)
        words += utf8(argv[i]) + "\n";
    if (!writeFile("args.txt", words)) return 2;
    std::fputs(" File: a.out closed.\n", stdout); // "\r\n" in text mode
    return 1;
}
