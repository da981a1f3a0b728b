// What movra-many needs of the system, one file for each system below it:
// starting a run in its folder and learning how it ended, the lock on DIR,
// the files the runner keeps there, the signals of a terminal and the
// clock. Names are bytes; the runner's own texts and rules stay above.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// ------------------------------------------------------------------ the process

// Standard input, output and error stay the streams they are even when one
// was closed at the start.
void guardStandardStreams();

// The words of the command line after the program's name, as bytes (UTF-8
// where the system keeps names in UTF-16).
std::vector<std::string> commandWords(int argc, char** argv);

// The current folder, or "" with the reason in `why`.
std::string currentFolder(std::string& why);

// Whether `name` needs no folder before it to be found.
bool isAbsoluteName(const std::string& name);

// The characters that separate the folders of a name ("/", or "\\/").
const char* nameSeparators();

// The processors this machine runs on, at least 1.
long processorCount();

// The value of an environment variable; "" when it is not set.
std::string environmentValue(const char* name);

// ------------------------------------------------------------------ programs

// The file name of the program `stem` ("movra", or "movra.exe").
std::string programFile(const char* stem);

// The folder of the running program, with its last separator; "" when it
// cannot be told.
std::string ownFolder(const char* argv0);

// Whether `path` names a program that can be started.
bool isProgram(const std::string& path);

// The first program `file` in the folders of PATH; "" when there is none.
// `base` goes before relative folders.
std::string searchPath(const std::string& file, const std::string& base);

// ------------------------------------------------------------------ streams

bool inputIsTerminal();
bool errorIsTerminal();

// The columns of the terminal on standard error; 0 when unknown.
int terminalWidth();

// All of standard input; false with the reason in `why`.
bool readAllInput(std::string& into, std::string& why);

// `text` written whole to standard output, or standard error; false with
// the reason in `why`.
bool writeOutput(const std::string& text, std::string& why);
void writeError(const std::string& text);

// ------------------------------------------------------------------ DIR

enum class Lock { taken, held, failed };

// Makes `dir` with its parents (when `make`), opens it and locks its lock file for as long
// as this process lives. `held`: another process holds it, `holder` its
// process id or 0; `failed`: `why` holds the step and the reason.
Lock lockOutFolder(const std::string& dir, const char* lockFile, bool make, long& holder,
                   std::string& why);

// The name of what `path` is, every link followed, absolute; "" when it
// does not exist or cannot be told.
std::string canonicalName(const std::string& path);

// `name` in the form in which two names of one file are equal as far as
// the case of their letters goes: itself where names tell case apart, in
// upper case where they do not (Windows).
std::string foldedName(const std::string& name);

// Whether `path` is a link itself.
bool isLink(const std::string& path);

// A file of DIR read whole; false, with the reason, when it cannot be.
bool readKeptFile(const char* name, std::string& text, std::string& why);

// A file of DIR written anew: to `newName` first, flushed to the disk, then
// renamed over `name`, so that a reader sees the old or the new one whole.
bool replaceKeptFile(const char* name, const char* newName, const std::string& text,
                     std::string& why);

// The journal of DIR opened for appending; appended to with one write a
// call, so that a runner that dies loses no line but the one it was
// writing; synced now and then.
bool openJournal(const char* name, std::string& why);
bool appendJournal(const std::string& text, std::string& why);
void syncJournal();

// ------------------------------------------------------------------ runs

// A step of preparing and starting a run that failed.
enum class StartStep {
    makeFolder,   // the run folder or one above it could not be made
    notAFolder,   // the run folder is a link or a file
    removeFile,   // an earlier run's file could not be removed
    createFile,   // a console file could not be created
    startProgram, // the program did not start
};

struct StartFailure {
    StartStep step;
    const char* file = nullptr; // the file of removeFile and createFile
    std::string reason;         // the system's text
    bool resources = false;     // out of descriptors, processes or memory
};

// How a run ended, as the system tells it.
struct RunExit {
    bool bySignal = false;
    int code = 0; // the exit status, or the signal
};

// The files a run folder holds, removed before its run.
inline constexpr const char* RUN_FILES[] = {"a.out", "console.txt", "stderr.txt"};

// Prepares the run folder `folder` under DIR (made with its parents, links
// never followed; the earlier run's files removed; the console files created
// anew) and starts `program` there with `args`, standard input empty and its
// console and standard error in the two files. The run ends with this
// process however it ends, where the system allows. `run` names it in what
// follows.
bool startRun(std::size_t run, const std::string& folder, const std::string& program,
              const std::vector<std::string>& args, StartFailure& failure);

// The next run that has ended, without waiting; false when none has.
bool takeEndedRun(std::size_t& run, RunExit& exit);

// A file of an ended run's folder read whole; "" when it cannot be read.
std::string runFileText(std::size_t run, const char* file);

// Lets go of an ended run's folder.
void releaseRun(std::size_t run);

// Ends a run at once.
void killRun(std::size_t run);

// The runs under way.
std::size_t runsUnderWay();

// How many runs at once the limits of this process allow (open files,
// processes); `limit` names the one that sets it and `value` its value.
// Returns 0 when no limit is near.
long runsAllowed(std::string& limit, long& value);

// ------------------------------------------------------------------ signals and time

// The stop signals (interrupt, terminate, hang-up, quit) are caught, the
// job-control stops taken on behalf of the runs.
void catchSignals();

// The stop signal that came, or 0.
int stopSignal();

// When a stop from the keyboard came (Ctrl-Z), stops every run and then
// this process; returns once continued, with the runs continued too.
void suspendIfAsked();

// Waits until a run ends, a signal comes, or `seconds` pass.
void waitForEvent(double seconds);

// Seconds of a clock that leaves out the time the batch was suspended.
double batchClock();
