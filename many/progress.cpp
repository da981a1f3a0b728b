// The counts of the batch: the progress line on a terminal, and the closing
// line on standard error.
#include <cstdio>

#include "many/batch.h"

Counts counts;

void countOutcome(const Record& record) {
    ++counts.done;
    if (record.outcome == Outcome::failed) ++counts.failed;
    if (record.outcome == Outcome::warned) ++counts.warned;
}

std::string progressText(double seconds, int width) {
    const double rate = seconds > 0.0 ? static_cast<double>(counts.done) / seconds : 0.0;
    const double left = rate > 0.0 ? static_cast<double>(records.size() - counts.done) / rate : 0.0;
    char line[256];
    std::snprintf(line, sizeof line,
                  "movra-many: %zu of %zu done, %zu failed, %zu warned, %.0f records/s, "
                  "%.0f s left",
                  counts.done, records.size(), counts.failed, counts.warned, rate, left);
    std::string text = line;
    // A line as wide as the terminal would wrap at its last column on some
    // terminals, and every rewrite would then scroll.
    if (width > 1 && text.size() > static_cast<std::size_t>(width - 1))
        text.resize(static_cast<std::size_t>(width - 1));
    return text;
}

std::string countsText(int stop) {
    const std::string total = std::to_string(records.size());
    const std::size_t notRun = records.size() - counts.done;
    std::string line;
    if (counts.failed > 0)
        line = std::to_string(counts.failed) + " of " + total + " records failed";
    if (counts.warned > 0) {
        line += line.empty() ? std::to_string(counts.warned) + " of " + total + " records warned"
                             : ", " + std::to_string(counts.warned) + " warned";
    }
    if (notRun > 0)
        line += (line.empty() ? "" : ", ") + std::to_string(notRun) + " of " + total + " not run";
    if (stop != 0) line = "stopped by signal " + std::to_string(stop) + ": " + line;
    return line;
}
