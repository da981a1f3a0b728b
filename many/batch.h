// The batch of movra-many, above the system: its records and limits, the
// refusals, the judging rule, the journal, the summary, the list and the
// progress line. Nothing here calls the system but through platform.h.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "compiler/compiler.h"

// ------------------------------------------------------------------ records

enum class Outcome { notRun, finished, warned, failed };

// The report of a run as its console showed it; empty where it showed none.
struct Report {
    std::string recordsRead;
    std::string samplesInWindow;
    std::string mean;
};

struct Record {
    std::string name;   // as given
    std::string path;   // what movra is given: absolute, as the name spells it
    std::string folder; // the run folder under DIR, its parts joined by '/'
    Outcome outcome = Outcome::notRun;
    std::string reason; // why it failed, or its first warning
    Report report;
    bool kept = false; // finished in an earlier run of the batch
};

// The batch: its limits as given, the folder relative names start in, its
// records in their order, and DIR.
extern std::string lowerText;
extern std::string upperText;
extern std::string workFolder;
extern std::vector<Record> records;
extern std::string outDir;

// Files the runner keeps in DIR: no run folder may take their names.
inline constexpr char SUMMARY[] = "summary.tsv";
inline constexpr char SUMMARY_NEW[] = "summary.tsv.new";
inline constexpr char LOCK[] = "movra-many.lock";
inline constexpr char JOURNAL[] = "movra-many.journal";
inline constexpr char JOURNAL_NEW[] = "movra-many.journal.new";
inline constexpr const char* KEPT_FILES[] = {SUMMARY, SUMMARY_NEW, LOCK, JOURNAL, JOURNAL_NEW};

// ------------------------------------------------------------------ messages

// A line on standard error, "movra-many: " before it.
void say(const char* format, ...) MOVRA_PRINTF(1, 2);

// The batch refused: the reason on standard error, status 2.
[[noreturn]] void refuse(const char* format, ...) MOVRA_PRINTF(1, 2);

// Refuses the batch when `refusals` holds any, showing the first ten.
void refuseAll(const std::vector<std::string>& refusals);

// The usage line on standard error after `why` (when given), status 2.
[[noreturn]] void usage(const char* why);

// A name or text as every message, the list and the summary show it.
std::string shown(const std::string& text);

// ------------------------------------------------------------------ arguments

struct Options {
    long jobs = 0; // 0: one run a processor
    double timeLimit = 0.0;
    bool resume = false;
    std::vector<std::string> words; // the limits, then the records
};

// The options before the limits; "--help" and "--version" answer and end.
Options readOptions(const std::vector<std::string>& words);

// The limits taken from `options`, refused where movra would read them
// otherwise than meant or the window holds no time.
void takeLimits(const Options& options);

// The records of the command line, or else of standard input.
void takeRecords(const Options& options);

// The records of names separated by NULs (the last one may lack it).
void takeNames(const std::string& names);

// ------------------------------------------------------------------ run folders

// Each record's run folder: its file name without the extension, below the
// folders that tell it from the batch's other records (those of its path
// after the part all records share). Refuses folders that are no folder of
// their own under DIR or are shared.
void assignRunFolders();

// Refuses records that are, or would be written as, a file the runner
// removes or writes in DIR. DIR must exist.
void refuseRecordsInTheWay();

// ------------------------------------------------------------------ judging

// How a run ended, as the runner knows it.
struct RunEnd {
    enum class How { exited, bySignal, stopped, overTime } how = How::exited;
    int code = 0;         // the exit status or the signal
    double timeLimit = 0; // of overTime
};

struct Verdict {
    Outcome outcome = Outcome::notRun;
    std::string reason;
    Report report;
};

// The rule: the console's last line says "a.out" closed, no line says a
// write failed, and standard error holds warnings only. The report is taken
// however the run ended.
Verdict judgeRun(const std::string& console, const std::string& errors, const RunEnd& end);

// ------------------------------------------------------------------ journal and summary

// The journal's heading: the limits, the work folder and every record with
// its run folder, written before the first run.
std::string journalHeading(double timeLimit);

// One line of the journal for the record `index`, once judged.
std::string journalLine(std::size_t index);

// Reads the batch of a journal's text: limits, folder, records, and the
// results it holds; false with the reason when it is not one.
bool readJournal(const std::string& text, double& timeLimit, std::string& why);

const char* outcomeWord(Outcome outcome);

// The summary table of every record.
std::string summaryText();

// The list of the records that did not finish clean, in the byte order of
// their names.
std::string listText();

// ------------------------------------------------------------------ progress

struct Counts {
    std::size_t done = 0;
    std::size_t failed = 0;
    std::size_t warned = 0;
};
extern Counts counts;

void countOutcome(const Record& record);

// The progress line, cut to `width` columns when known.
std::string progressText(double seconds, int width);

// The closing line on standard error, or "" for a batch where every run
// finished clean; `stop` is the stop signal or 0.
std::string countsText(int stop);
