// movra-many's voice on standard error: every line begins with
// "movra-many: ", and a refused batch ends with status 2.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "many/batch.h"
#include "many/platform.h"
#include "texts/texts.h"

namespace {

// Lists of refusals are cut after this many lines, the rest counted.
constexpr std::size_t REFUSALS_SHOWN = 10;

std::string formatted(const char* format, std::va_list args) {
    char line[4096];
    std::vsnprintf(line, sizeof line, format, args);
    return line;
}

} // namespace

std::string shown(const std::string& text) { return shownField(text); }

void say(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const std::string line = formatted(format, args);
    va_end(args);
    writeError("movra-many: " + line + "\n");
}

void refuse(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const std::string line = formatted(format, args);
    va_end(args);
    writeError("movra-many: " + line + "\n");
    std::exit(2);
}

void refuseAll(const std::vector<std::string>& refusals) {
    if (refusals.empty()) return;
    for (std::size_t i = 0; i < refusals.size() && i < REFUSALS_SHOWN; ++i)
        say("%s", refusals[i].c_str());
    if (refusals.size() > REFUSALS_SHOWN)
        say("and %zu more such records", refusals.size() - REFUSALS_SHOWN);
    std::exit(2);
}

void usage(const char* why) {
    if (why != nullptr) say("%s", why);
    writeError("usage: movra-many [-j JOBS] [-o DIR] [--timeout SECONDS] LOWER UPPER [RECORD...]\n"
               "       movra-many --resume [-j JOBS] [-o DIR] [--timeout SECONDS]\n");
    std::exit(2);
}
