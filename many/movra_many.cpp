// movra-many: runs movra over many records at once, each in a run folder of
// its own, and judges every run by its console and standard error.
//
//   movra-many [-j JOBS] [-o DIR] [--timeout SECONDS] LOWER UPPER [RECORD...]
//   movra-many --resume [-j JOBS] [-o DIR] [--timeout SECONDS]
//
// A batch is refused whole (status 2) before anything runs when its
// arguments cannot give what was meant. Each run is judged by one rule
// (judge.cpp) on its own files only: the runner removes a run folder's old
// files and creates the console files itself before each run. Each result
// goes to the journal as the run ends, so that a batch stopped or crashed
// goes on where it stopped with --resume.
#include <algorithm>
#include <cstdlib>

#include "many/batch.h"
#include "many/platform.h"

namespace {

// How often the progress line is drawn again, and the journal synced.
constexpr double PROGRESS_EVERY = 0.2;
constexpr double SYNC_EVERY = 5.0;

std::string movraPath;
long jobs = 0;
double timeLimit = 0.0;
bool showProgress = false;
double startTime = 0.0;
double shownTime = -1.0;
double syncedTime = 0.0;
std::vector<double> deadlines; // of the runs under way, by record
std::vector<char> overTime;    // the runs ended for their time limit

std::string absoluteName(const std::string& name) {
    return isAbsoluteName(name) ? name : workFolder + nameSeparators()[0] + name;
}

// MOVRA when it is set, else the movra beside this program, else movra on
// the PATH; always an absolute name, since each run starts in its own folder.
std::string findMovra(const char* argv0) {
    const std::string given = environmentValue("MOVRA");
    if (!given.empty()) {
        const bool hasFolder = given.find_first_of(nameSeparators()) != std::string::npos;
        const std::string path = hasFolder ? absoluteName(given) : searchPath(given, workFolder);
        if (path.empty() || !isProgram(path))
            refuse("%s: no such program (MOVRA names the movra to run)", shown(given).c_str());
        return path;
    }
    const std::string beside = ownFolder(argv0);
    if (!beside.empty() && isProgram(beside + programFile("movra")))
        return beside + programFile("movra");
    const std::string onPath = searchPath(programFile("movra"), workFolder);
    if (onPath.empty())
        refuse("movra: no such program beside movra-many or on the PATH (MOVRA names the movra "
               "to run)");
    return onPath;
}

// Two runners into one DIR would share run folders and judge each other's
// files: the lock is held for the whole batch.
void lockDir(bool make) {
    long holder = 0;
    std::string why;
    switch (lockOutFolder(outDir, LOCK, make, holder, why)) {
    case Lock::taken:
        return;
    case Lock::held:
        if (holder != 0)
            refuse("%s is in use by another movra-many (process %ld)", shown(outDir).c_str(),
                   holder);
        refuse("%s is in use by another movra-many", shown(outDir).c_str());
    case Lock::failed:
        if (!make)
            refuse("there is no batch to resume in %s (%s)", shown(outDir).c_str(), why.c_str());
        refuse("%s: %s", shown(outDir).c_str(), why.c_str());
    }
}

void startNewBatch(const Options& options) {
    takeLimits(options);
    std::string why;
    workFolder = currentFolder(why);
    if (workFolder.empty()) refuse("cannot tell the current folder: %s", why.c_str());
    takeRecords(options);
    assignRunFolders();
}

// The batch of the journal in DIR: its records that finished are kept, the
// others run again.
void resumeBatch(const Options& options) {
    std::string text;
    std::string why;
    if (!readKeptFile(JOURNAL, text, why))
        refuse("there is no batch to resume in %s (%s/%s: %s)", shown(outDir).c_str(),
               shown(outDir).c_str(), JOURNAL, why.c_str());
    double journalLimit = 0.0;
    if (!readJournal(text, journalLimit, why))
        refuse("cannot resume the batch of %s/%s: %s", shown(outDir).c_str(), JOURNAL, why.c_str());
    if (options.timeLimit <= 0.0) timeLimit = journalLimit;
    for (Record& record : records) {
        record.path = absoluteName(record.name);
        record.kept = record.outcome == Outcome::finished || record.outcome == Outcome::warned;
        if (!record.kept) {
            record.outcome = Outcome::notRun;
            record.reason.clear();
            record.report = Report{};
        }
    }
}

void writeJournal(const std::string& text) {
    std::string why;
    if (!appendJournal(text, why)) {
        say("cannot write %s/%s: %s", shown(outDir).c_str(), JOURNAL, why.c_str());
        std::exit(1);
    }
}

void openBatchJournal(bool resume) {
    std::string why;
    if (!resume && !replaceKeptFile(JOURNAL, JOURNAL_NEW, journalHeading(timeLimit), why))
        refuse("cannot write %s/%s: %s", shown(outDir).c_str(), JOURNAL, why.c_str());
    if (!openJournal(JOURNAL, why))
        refuse("cannot open %s/%s: %s", shown(outDir).c_str(), JOURNAL, why.c_str());
}

// One line on the terminal, drawn again at most five times a second.
void progress(bool last) {
    if (!showProgress) return;
    const double t = batchClock();
    if (!last && t - shownTime < PROGRESS_EVERY) return;
    shownTime = t;
    std::string line = "\r";
    if (!last) line += progressText(t - startTime, terminalWidth());
    writeError(line + "\033[K");
}

// A record's result: in the journal at once, then counted.
void conclude(std::size_t index) {
    writeJournal(journalLine(index));
    countOutcome(records[index]);
    progress(false);
}

// A record's reason, shown once where it is written: in its bytes here.
std::string failureText(const Record& record, const StartFailure& failure) {
    const std::string folder = outDir + "/" + record.folder;
    switch (failure.step) {
    case StartStep::makeFolder:
        return "cannot make its run folder " + folder + ": " + failure.reason;
    case StartStep::notAFolder:
        return "its run folder " + folder + " is a link or a file, not a folder";
    case StartStep::removeFile:
        return "cannot remove the earlier " + folder + "/" + failure.file + ": " + failure.reason;
    case StartStep::createFile:
        return "cannot create " + folder + "/" + failure.file + ": " + failure.reason;
    case StartStep::startProgram:
        break;
    }
    return "cannot start " + movraPath + ": " + failure.reason;
}

enum class Started { yes, no, later };

Started startRecord(std::size_t index) {
    Record& record = records[index];
    StartFailure failure{};
    if (startRun(index, record.folder, movraPath, {record.path, lowerText, upperText}, failure)) {
        deadlines[index] = timeLimit > 0.0 ? batchClock() + timeLimit : 0.0;
        return Started::yes;
    }
    // Out of descriptors, processes or memory: the record waits for a run
    // to end, and fails only where nothing else runs.
    if (failure.resources && runsUnderWay() > 0) return Started::later;
    record.outcome = Outcome::failed;
    record.reason = failureText(record, failure);
    conclude(index);
    return Started::no;
}

void judgeEnded(std::size_t index, const RunExit& exit) {
    RunEnd end;
    end.code = exit.code;
    end.timeLimit = timeLimit;
    if (overTime[index] != 0) {
        end.how = RunEnd::How::overTime;
    } else if (exit.bySignal) {
        end.how = stopSignal() != 0 ? RunEnd::How::stopped : RunEnd::How::bySignal;
    }
    const Verdict verdict =
        judgeRun(runFileText(index, "console.txt"), runFileText(index, "stderr.txt"), end);
    releaseRun(index);
    Record& record = records[index];
    record.outcome = verdict.outcome;
    record.reason = verdict.reason;
    record.report = verdict.report;
    conclude(index);
}

void judgeEndedRuns() {
    std::size_t index = 0;
    RunExit exit;
    while (takeEndedRun(index, exit))
        judgeEnded(index, exit);
}

// Ends the runs over their time; returns the seconds until the next one is.
double endRunsOverTime(const std::vector<std::size_t>& underWay) {
    double next = 3600.0;
    if (timeLimit <= 0.0) return next;
    const double now = batchClock();
    for (std::size_t index : underWay) {
        if (overTime[index] != 0) continue;
        if (now >= deadlines[index]) {
            overTime[index] = 1;
            killRun(index);
        } else {
            next = std::min(next, deadlines[index] - now);
        }
    }
    return next;
}

// Starts runs while there is room and no stop signal, until every record
// has had its run. Returns whether any run was started.
bool runAll() {
    bool anyStarted = false;
    std::size_t next = 0;
    std::vector<std::size_t> underWay; // records started, some perhaps ended
    for (;;) {
        suspendIfAsked();
        judgeEndedRuns();
        bool waiting = false;
        while (!waiting && stopSignal() == 0 && runsUnderWay() < static_cast<std::size_t>(jobs) &&
               next < records.size()) {
            if (records[next].kept) {
                ++next;
                continue;
            }
            switch (startRecord(next)) {
            case Started::yes:
                anyStarted = true;
                underWay.push_back(next++);
                break;
            case Started::no:
                ++next;
                break;
            case Started::later:
                waiting = true;
                break;
            }
            // Runs that ended are judged while others start.
            judgeEndedRuns();
            suspendIfAsked();
        }
        if (stopSignal() != 0 || (runsUnderWay() == 0 && next == records.size())) break;
        std::erase_if(underWay,
                      [](std::size_t index) { return records[index].outcome != Outcome::notRun; });
        double wait = endRunsOverTime(underWay);
        if (showProgress) wait = std::min(wait, PROGRESS_EVERY);
        if (batchClock() - syncedTime > SYNC_EVERY) {
            syncJournal();
            syncedTime = batchClock();
        }
        waitForEvent(std::min(wait, SYNC_EVERY));
    }
    // A stop: nothing goes on running.
    for (std::size_t index : underWay)
        if (records[index].outcome == Outcome::notRun) killRun(index);
    while (runsUnderWay() > 0) {
        judgeEndedRuns();
        if (runsUnderWay() > 0) waitForEvent(0.1);
    }
    return anyStarted;
}

// Lowers -j to what the limits of this process allow.
void fitJobs() {
    std::string limit;
    long value = 0;
    const long allowed = runsAllowed(limit, value);
    if (allowed <= 0 || jobs <= allowed) return;
    say("-j %ld lowered to %ld, the most runs at once that the limit of %ld %s allows", jobs,
        allowed, value, limit.c_str());
    jobs = allowed;
}

int finishBatch(bool anyStarted) {
    progress(true);
    syncJournal();
    int status = 0;
    std::string why;
    if (!replaceKeptFile(SUMMARY, SUMMARY_NEW, summaryText(), why)) {
        say("cannot write %s/%s: %s", shown(outDir).c_str(), SUMMARY, why.c_str());
        status = 1;
    }
    if (!writeOutput(listText(), why)) {
        say("cannot write the list of records to standard output: %s", why.c_str());
        status = 1;
    }
    const int stop = stopSignal();
    const std::string line = countsText(stop);
    if (!line.empty()) say("%s", line.c_str());
    if (stop != 0) return 128 + stop;
    if (!anyStarted) return 2;
    if (counts.failed > 0 || status != 0) return 1;
    return counts.warned > 0 ? 3 : 0;
}

} // namespace

int main(int argc, char** argv) {
    guardStandardStreams();
    const Options options = readOptions(commandWords(argc, argv));
    jobs = options.jobs > 0 ? options.jobs : processorCount();
    timeLimit = options.timeLimit;
    if (!options.resume) startNewBatch(options);
    std::string why;
    if (options.resume) workFolder = currentFolder(why);
    movraPath = findMovra(argc > 0 ? argv[0] : "");
    lockDir(!options.resume);
    if (options.resume) resumeBatch(options);
    refuseRecordsInTheWay();
    openBatchJournal(options.resume);

    std::size_t left = 0;
    for (const Record& record : records) {
        if (record.kept) countOutcome(record);
        if (!record.kept) ++left;
    }
    if (left == 0) {
        say("nothing left to run: the %zu records of %s have all finished", records.size(),
            shown(outDir).c_str());
        return finishBatch(true) == 1 ? 1 : 0;
    }
    deadlines.assign(records.size(), 0.0);
    overTime.assign(records.size(), 0);
    catchSignals();
    fitJobs();
    showProgress = errorIsTerminal();
    startTime = batchClock();
    syncedTime = startTime;
    const bool anyStarted = runAll();
    return finishBatch(anyStarted);
}
