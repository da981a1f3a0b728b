// The judging rule of a run, on the texts of its console and its standard
// error and on how it ended; it reads no files and no signal state.
#include <cstring>

#include "many/batch.h"
#include "texts/texts.h"

namespace {

// Calls `take` for each line of `text`, without its line end ("\n", or
// "\r\n" from a movra built for Windows); a last line without a line end
// counts too.
template <typename Take> void eachLine(const std::string& text, Take take) {
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        const std::size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos) end = text.size();
        if (end > at && text[end - 1] == '\r') --end;
        take(text.substr(at, end - at));
        at = next;
    }
}

bool startsWith(const std::string& text, const char* head) {
    return text.compare(0, std::strlen(head), head) == 0;
}

// The value after `head` on a report line, without the spaces around it.
void takeReportValue(const std::string& line, const char* head, std::string& into) {
    if (!startsWith(line, head)) return;
    const std::size_t first = line.find_first_not_of(' ', std::strlen(head));
    const std::size_t last = line.find_last_not_of(' ');
    into = first == std::string::npos ? "" : line.substr(first, last - first + 1);
}

std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

std::string endedBySignal(const RunEnd& end) {
    switch (end.how) {
    case RunEnd::How::stopped:
        return "stopped";
    case RunEnd::How::overTime:
        return "ran longer than the time limit of " + secondsText(end.timeLimit) + " s";
    case RunEnd::How::bySignal:
    case RunEnd::How::exited:
        break;
    }
    return "ended by signal " + std::to_string(end.code);
}

} // namespace

Verdict judgeRun(const std::string& console, const std::string& errors, const RunEnd& end) {
    Verdict verdict;
    std::string lastLine;
    bool failedWrite = false;
    eachLine(console, [&](const std::string& line) {
        lastLine = line;
        if (startsWith(line, FAILED_WRITE_HEAD) || startsWith(line, STRING_LENGTH_ERROR))
            failedWrite = true;
        takeReportValue(line, TOTAL_SAMPLES_HEAD, verdict.report.recordsRead);
        takeReportValue(line, DOMAIN_SAMPLES_HEAD, verdict.report.samplesInWindow);
        takeReportValue(line, MEAN_HEAD, verdict.report.mean);
    });
    verdict.outcome = Outcome::failed;
    if (end.how != RunEnd::How::exited) {
        verdict.reason = endedBySignal(end);
        return verdict;
    }
    std::string warning;
    bool warned = false;
    eachLine(errors, [&](const std::string& line) {
        if (startsWith(line, WARNING_PREFIX)) {
            if (!warned) warning = line.substr(std::strlen(WARNING_PREFIX));
            warned = true;
        } else if (verdict.reason.empty()) {
            verdict.reason = line.empty() ? "an empty line on standard error" : line;
        }
    });
    if (!verdict.reason.empty()) return verdict;
    if (failedWrite) {
        verdict.reason = "the console reports a failed write of a.out";
    } else if (lastLine != OUTPUT_CLOSED_LINE) {
        verdict.reason = "the console does not show a.out closed";
        if (end.code != 1) verdict.reason += " (exit status " + std::to_string(end.code) + ")";
    } else if (warned) {
        verdict.outcome = Outcome::warned;
        verdict.reason = warning;
    } else {
        verdict.outcome = Outcome::finished;
    }
    return verdict;
}
