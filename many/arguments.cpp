// The command line of movra-many: its options, the limits as movra reads
// them, and the record names, from the command line or standard input.
#include <cstdlib>
#include <cstring>

#include "many/batch.h"
#include "many/platform.h"
#include "numtext/numtext.h"

// The batch state that batch.h declares extern: the limits as the user spelled them, set by
// takeLimits; the records in their order; and DIR, which -o replaces.
std::string lowerText;
std::string upperText;
std::string workFolder;
std::vector<Record> records;
std::string outDir = "runs";

namespace {

// The cap on -j. jobsValue tests it before each multiply, so the largest value ever formed is
// 100000 * 10 + 9 and a long digit string cannot overflow.
constexpr long MOST_JOBS = 100'000;
// About 31 years: any longer limit is none.
constexpr double LONGEST_TIME_LIMIT = 1e9;

const char HELP[] =
    "usage: movra-many [-j JOBS] [-o DIR] [--timeout SECONDS] LOWER UPPER [RECORD...]\n"
    "       movra-many --resume [-j JOBS] [-o DIR] [--timeout SECONDS]\n"
    "\n"
    "Runs movra over each RECORD with the window [LOWER, UPPER], each run in a\n"
    "folder of its own under DIR, and judges every run. Without RECORD arguments\n"
    "the names are read from standard input, each ended by a NUL (find -print0).\n"
    "\n"
    "  -j JOBS            runs at once (default: one a processor)\n"
    "  -o DIR             the folder of the run folders (default: runs)\n"
    "  --timeout SECONDS  end and fail a run that takes longer (default: none)\n"
    "  --resume           go on with the batch last run in DIR: run the records\n"
    "                     that did not finish, keep those that did\n"
    "  --help, --version  this text, the version\n"
    "  --                 ends the options, before a negative LOWER\n"
    "\n"
    "Lists the records that failed or warned on standard output, writes\n"
    "DIR/summary.tsv, and exits 0 (all finished clean), 1 (a run failed),\n"
    "2 (refused), 3 (some warned) or 128 + a signal (stopped). See movra-many(1).\n";

// Writes `text` to standard output and exits 0. If the write fails, it reports why and exits 1, so
// --help or --version into a closed pipe does not report success.
[[noreturn]] void answer(const std::string& text) {
    std::string why;
    if (!writeOutput(text, why)) {
        say("cannot write to standard output: %s", why.c_str());
        std::exit(1);
    }
    std::exit(0);
}

// Any non-digit sets -1 and stops the loop. Traces: "12" gives 1, then 12; "1x" gives -1 and is
// refused; "0" and "" are refused by the check after the loop.
long jobsValue(const std::string& text) {
    long value = 0;
    for (const char* p = text.c_str(); *p != '\0'; ++p) {
        if (!isDigit(*p) || value > MOST_JOBS) value = -1;
        if (value < 0) break;
        value = value * 10 + (*p - '0');
    }
    if (text.empty() || value <= 0 || value > MOST_JOBS)
        refuse("-j \"%s\" is not a positive whole number of runs (at most 100000)",
               shown(text).c_str());
    return value;
}

// Seconds as digits with an optional fraction: "30", "2.5".
double secondsValue(const std::string& text) {
    // While scale is 0 the digits build the whole part. The first '.' sets scale to 1, and each
    // later digit divides it by 10 first. For "2.5": value 2, then scale 0.1, then value 2.5.
    double value = 0.0;
    double scale = 0.0;
    bool digits = false;
    for (const char* p = text.c_str(); *p != '\0'; ++p) {
        if (*p == '.' && scale == 0.0) {
            scale = 1.0;
            continue;
        }
        // A second '.' is not a digit, so "1.2.3" clears `digits` and is refused. "." alone is
        // refused too, but "5." passes as 5.
        if (!isDigit(*p) || value > LONGEST_TIME_LIMIT) {
            digits = false;
            break;
        }
        digits = true;
        if (scale == 0.0) {
            value = value * 10 + (*p - '0');
        } else {
            scale /= 10;
            value += (*p - '0') * scale;
        }
    }
    if (!digits || value <= 0.0 || value > LONGEST_TIME_LIMIT)
        refuse("--timeout \"%s\" is not a positive number of seconds", shown(text).c_str());
    return value;
}

// The value of an option: the rest of its word ("-j4", "--timeout=30") or
// the next word.
std::string optionValue(const std::vector<std::string>& words, std::size_t& i, std::size_t length,
                        const char* missing) {
    // `length` is the option name's length. Traces: "--timeout=30" gives "30"; "-j4" gives "4"; a
    // bare "-j" takes the next word and advances `i`, so readOptions skips that word. "-j=4" gives
    // "=4", which jobsValue refuses.
    const std::string& word = words[i];
    if (word.size() > length && word[length] == '=' && word[1] == '-')
        return word.substr(length + 1);
    if (word.size() > length) return word.substr(length);
    if (i + 1 >= words.size()) usage(missing);
    return words[++i];
}

// A limit is read as movra reads it; one that movra would warn about (not a
// number, a number too long, or text after it such as the decimal comma of
// "2,5") would run every record over another window than the one meant.
double checkedLimit(const std::string& text, const char* which) {
    // refuse never returns, so no case falls through. The final return is reached only when the
    // reading matches none of the four cases.
    double value = 0.0;
    const char* start = nullptr;
    const char* end = nullptr;
    switch (readLimitText(text.c_str(), value, start, end)) {
    case LimitReading::plain:
        return value;
    case LimitReading::notANumber:
        refuse("the %s limit \"%s\" is not a number", which, shown(text).c_str());
    case LimitReading::tooLong:
        refuse("the %s limit is a number longer than %d characters; movra would read only its "
               "first %d",
               which, NUMBER_TEXT_CAP, NUMBER_TEXT_CAP);
    case LimitReading::textAfter:
        refuse("the %s limit \"%s\" has text after its number; movra would read it as %s", which,
               shown(text).c_str(),
               shown(std::string(start, static_cast<std::size_t>(end - start))).c_str());
    }
    return value;
}

// A word matches on its prefix when it is the name exactly, a long name followed by '=', or a
// two-character short name with anything attached. "--timeout=30" matches "--timeout" but
// "--timeouts" does not; "-jx" matches "-j" and is then refused by jobsValue.
bool isOption(const std::string& word, const char* name) {
    const std::size_t length = std::strlen(name);
    return word.compare(0, length, name) == 0 &&
           (word.size() == length || (name[1] == '-' && word[length] == '=') ||
            (name[1] != '-' && name[2] == '\0'));
}

} // namespace

Options readOptions(const std::vector<std::string>& words) {
    Options options;
    std::size_t i = 0;
    for (; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--") {
            ++i;
            break;
        }
        // Options end at the first word that is not a '-' followed by at least one character. A
        // lone "-" therefore starts the limits.
        if (word.size() < 2 || word[0] != '-') break;
        if (word == "--help") answer(HELP);
        if (word == "--version") answer("movra-many " MOVRA_VERSION "\n");
        if (word == "--resume") {
            options.resume = true;
        } else if (isOption(word, "--timeout")) {
            options.timeLimit = secondsValue(optionValue(words, i, 9, "--timeout needs seconds"));
        } else if (isOption(word, "-j")) {
            options.jobs = jobsValue(optionValue(words, i, 2, "-j needs a number"));
        } else if (isOption(word, "-o")) {
            outDir = optionValue(words, i, 2, "-o needs a folder");
        } else if (isDigit(word[1]) || word[1] == '.') {
            usage("a negative LOWER needs \"--\" before it: movra-many -- -5 5 RECORD...");
        } else {
            usage(("unknown option " + shown(word)).c_str());
        }
    }
    options.words.assign(words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
    if (outDir.empty()) refuse("-o names no folder: give one, or leave -o out for \"runs\"");
    if (options.resume && !options.words.empty())
        usage("--resume takes the limits and records of the batch in DIR; give none");
    // Without --resume at least LOWER and UPPER must remain. usage(nullptr) shows only the usage
    // line.
    if (!options.resume && options.words.size() < 2) usage(nullptr);
    return options;
}

// Relies on readOptions having left at least two words, which holds whenever --resume is not
// given. Equal limits pass this check.
void takeLimits(const Options& options) {
    lowerText = options.words[0];
    upperText = options.words[1];
    const double lower = checkedLimit(lowerText, "lower");
    const double upper = checkedLimit(upperText, "upper");
    if (!(lower <= upper))
        refuse("the lower limit %s is above the upper limit %s: no time lies in the window",
               shown(lowerText).c_str(), shown(upperText).c_str());
}

// Input that holds line feeds but no NUL is taken as a line-per-name list and refused. Text with
// neither is one name.
void takeNames(const std::string& names) {
    if (names.find('\0') == std::string::npos && names.find('\n') != std::string::npos)
        refuse("the record names on standard input are separated by line feeds; end each with "
               "a NUL, as find ... -print0 does (or pass them through tr '\\n' '\\0')");
    // A trailing NUL starts no empty record, because `at` then equals the size and the loop ends.
    // "a\0b" and "a\0b\0" both give "a" and "b".
    for (std::size_t at = 0; at < names.size();) {
        std::size_t end = names.find('\0', at);
        if (end == std::string::npos) end = names.size();
        Record record;
        record.name = names.substr(at, end - at);
        records.push_back(std::move(record));
        at = end + 1;
    }
}

void takeRecords(const Options& options) {
    // Index 2 onward, after the two limits. Standard input is read only when none are given here.
    for (std::size_t i = 2; i < options.words.size(); ++i) {
        Record record;
        record.name = options.words[i];
        records.push_back(std::move(record));
    }
    if (!records.empty()) return;
    // A terminal is refused so the batch does not sit waiting for typed names.
    if (inputIsTerminal()) usage("no records given, and standard input is a terminal");
    std::string names;
    std::string why;
    if (!readAllInput(names, why))
        refuse("cannot read the record names on standard input: %s", why.c_str());
    takeNames(names);
    if (records.empty()) refuse("no records given");
}
