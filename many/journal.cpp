// What the batch leaves in DIR and on standard output: the journal, which a
// resumed batch reads back, the summary table and the list. Every name and
// text in them is shown in the field style, so that its bytes come back by
// one rule and every line stays one line of valid UTF-8.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "many/batch.h"
#include "texts/texts.h"

namespace {

constexpr char JOURNAL_HEAD[] = "movra-many journal 1";

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', at);
        out.push_back(line.substr(at, tab - at));
        if (tab == std::string::npos) return out;
        at = tab + 1;
    }
}

// A line of `text` from `at`, moved past it; false when no whole line is
// left (a last line without its line feed was cut by a runner that died).
bool nextLine(const std::string& text, std::size_t& at, std::string& line) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    line = text.substr(at, end - at);
    at = end + 1;
    return true;
}

// A line of `count` fields, each unshown, the first one `head` when given.
bool readFields(const std::string& line, std::size_t count, const char* head,
                std::vector<std::string>& out) {
    out = fields(line);
    if (out.size() != count || (head != nullptr && out[0] != head)) return false;
    for (std::string& field : out)
        if (!unshownField(field, field)) return false;
    return true;
}

bool outcomeOfWord(const std::string& word, Outcome& outcome) {
    for (Outcome o : {Outcome::finished, Outcome::warned, Outcome::failed})
        if (word == outcomeWord(o)) {
            outcome = o;
            return true;
        }
    return false;
}

// The mean as a number every reader takes: movra's forms of an infinity
// and a NaN as "inf" and "nan"; "-1.#IO", which is minus infinity or the
// NaN of an invalid operation alike, left empty.
std::string numericMean(const std::string& printed) {
    if (printed == "1.#IO") return "inf";
    if (printed == "-1.#IO") return "";
    if (printed.find('#') != std::string::npos) return "nan";
    return printed;
}

std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", seconds);
    return text;
}

} // namespace

const char* outcomeWord(Outcome outcome) {
    switch (outcome) {
    case Outcome::finished:
        return "finished";
    case Outcome::warned:
        return "warned";
    case Outcome::failed:
        return "failed";
    case Outcome::notRun:
        break;
    }
    return "not run";
}

std::string journalHeading(double timeLimit) {
    std::string text = std::string(JOURNAL_HEAD) + "\n";
    text += "lower\t" + shown(lowerText) + "\n";
    text += "upper\t" + shown(upperText) + "\n";
    text += "folder\t" + shown(workFolder) + "\n";
    text += "timeout\t" + (timeLimit > 0 ? secondsText(timeLimit) : std::string()) + "\n";
    text += "records\t" + std::to_string(records.size()) + "\n";
    for (const Record& record : records)
        text += "record\t" + shown(record.name) + "\t" + shown(record.folder) + "\n";
    return text + "begin\n";
}

std::string journalLine(std::size_t index) {
    const Record& record = records[index];
    return std::to_string(index) + "\t" + outcomeWord(record.outcome) + "\t" +
           shown(record.report.recordsRead) + "\t" + shown(record.report.samplesInWindow) + "\t" +
           shown(record.report.mean) + "\t" + shown(record.reason) + "\n";
}

bool readJournal(const std::string& text, double& timeLimit, std::string& why) {
    why = "it is not a journal of movra-many, or it was cut";
    std::size_t at = 0;
    std::string line;
    std::vector<std::string> f;
    if (!nextLine(text, at, line) || line != JOURNAL_HEAD) return false;
    if (!nextLine(text, at, line) || !readFields(line, 2, "lower", f)) return false;
    lowerText = f[1];
    if (!nextLine(text, at, line) || !readFields(line, 2, "upper", f)) return false;
    upperText = f[1];
    if (!nextLine(text, at, line) || !readFields(line, 2, "folder", f)) return false;
    workFolder = f[1];
    if (!nextLine(text, at, line) || !readFields(line, 2, "timeout", f)) return false;
    timeLimit = f[1].empty() ? 0.0 : std::strtod(f[1].c_str(), nullptr);
    if (!nextLine(text, at, line) || !readFields(line, 2, "records", f)) return false;
    const std::size_t count = std::strtoul(f[1].c_str(), nullptr, 10);
    records.clear();
    for (std::size_t i = 0; i < count; ++i) {
        if (!nextLine(text, at, line) || !readFields(line, 3, "record", f)) return false;
        Record record;
        record.name = f[1];
        record.folder = f[2];
        records.push_back(std::move(record));
    }
    if (!nextLine(text, at, line) || line != "begin") return false;
    // The results, the last one of a record counting.
    while (nextLine(text, at, line)) {
        Outcome outcome = Outcome::notRun;
        if (!readFields(line, 6, nullptr, f) || !outcomeOfWord(f[1], outcome)) return false;
        const std::size_t index = std::strtoul(f[0].c_str(), nullptr, 10);
        if (index >= records.size() || std::to_string(index) != f[0]) return false;
        Record& record = records[index];
        record.outcome = outcome;
        record.report = Report{f[2], f[3], f[4]};
        record.reason = f[5];
    }
    return true;
}

std::string summaryText() {
    std::string table = "record\tstatus\trecords_read\tsamples_in_window\tmean\treason\tmean_"
                        "printed\trun_folder\n";
    for (const Record& record : records) {
        table += shown(record.name) + '\t' + outcomeWord(record.outcome) + '\t' +
                 shown(record.report.recordsRead) + '\t' + shown(record.report.samplesInWindow) +
                 '\t' + shown(numericMean(record.report.mean)) + '\t' + shown(record.reason) +
                 '\t' + shown(record.report.mean) + '\t' + shown(record.folder) + '\n';
    }
    return table;
}

std::string listText() {
    std::vector<const Record*> listed;
    for (const Record& record : records)
        if (record.outcome == Outcome::failed || record.outcome == Outcome::warned)
            listed.push_back(&record);
    std::sort(listed.begin(), listed.end(),
              [](const Record* a, const Record* b) { return a->name < b->name; });
    std::string list;
    for (const Record* record : listed) {
        list += record->outcome == Outcome::failed ? "failed: " : "warned: ";
        list += shown(record->name) + ": " + shown(record->reason) + '\n';
    }
    return list;
}
