// Times whole runs of several programs on the same inputs, side by side.
//
//   run_compare time --runs N --scratch DIR [--disk-scratch DIR] [--cap-mib M]
//                    [--floor NAME]... --input NAME=PATH... --program NAME=COMMAND...
//   run_compare check OUTPUT_A OUTPUT_B
//
// "time": for every input, N rounds; each round runs every program once,
// starting with a different program each round so that no program always
// follows the same neighbour. Each run gets a fresh directory (the output
// file name is fixed) and its own process, so wait4() yields that run's
// peak resident memory. COMMAND is split at spaces; "{in}" stands for the
// input path. The first program is the one the ratios are taken against,
// and the one whose peak memory is held to --cap-mib. --floor names a
// program that only moves the bytes: the first program's time over its time
// is printed beside the ratios to the others. With --disk-scratch the first
// program also runs once a round with its output in that directory (on a
// disk, where --scratch is on tmpfs), and its time there is reported beside,
// as the disk's share.
//
// "check": both files must hold the same number of lines, each two numbers,
// equal within the precision printed ("%15.8e %10.5f"), whatever the
// exponent digits. Exits 0 when they agree.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Program {
    std::string name;
    std::vector<std::string> words;
};

struct Input {
    std::string name;
    std::string path;
    long records;
    double megabytes;
};

struct Run {
    double seconds;
    double cpuSeconds;
    long peakKiB;
};

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "run_compare: %s %s\n", what, detail.c_str());
    std::exit(2);
}

double nowSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// Lines of a file, counted outside any timed span.
long countLines(const std::string& path, double* megabytes) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    static char chunk[1 << 20];
    long lines = 0;
    double bytes = 0;
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        bytes += static_cast<double>(got);
        lines += std::count(chunk, chunk + got, '\n');
    }
    std::fclose(f);
    if (megabytes) *megabytes = bytes / 1e6;
    return lines;
}

std::vector<std::string> splitWords(const std::string& text) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t space = text.find(' ', at);
        const std::size_t stop = space == std::string::npos ? text.size() : space;
        if (stop > at) words.push_back(text.substr(at, stop - at));
        at = stop + 1;
    }
    return words;
}

// Runs happen in their own directories, so relative paths are made absolute.
std::string absolute(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) fail("no such file:", path);
    std::string result = resolved;
    std::free(resolved);
    return result;
}

std::pair<std::string, std::string> splitNamed(const char* arg) {
    const char* eq = std::strchr(arg, '=');
    if (!eq) fail("expected NAME=VALUE, got", arg);
    return {std::string(arg, eq), std::string(eq + 1)};
}

Run runOnce(const Program& program, const Input& input, const std::string& scratch) {
    std::string dir = scratch + "/run.XXXXXX";
    if (!mkdtemp(dir.data())) fail("cannot make a directory in", scratch);
    std::vector<std::string> words = program.words;
    for (std::string& w : words)
        if (w == "{in}") w = input.path;
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    const double start = nowSeconds();
    const pid_t child = fork();
    if (child < 0) fail("fork failed for", program.name);
    if (child == 0) {
        const int sink = open("/dev/null", O_WRONLY);
        if (sink < 0 || chdir(dir.c_str()) != 0) _exit(127);
        dup2(sink, STDOUT_FILENO);
        dup2(sink, STDERR_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0)
        if (errno != EINTR) fail("wait4 failed for", program.name);
    const double elapsed = nowSeconds() - start;

    // Every program here exits with its own status (movra always with 1), so
    // the output file's line count is what tells a run that did the job.
    const std::string output = dir + "/a.out";
    const long lines =
        WIFEXITED(status) && WEXITSTATUS(status) == 127 ? -1 : countLines(output, nullptr);
    if (lines != input.records)
        fail("wrong output line count from",
             program.name + " on " + input.name + ": " + std::to_string(lines) + " lines");
    unlink(output.c_str());
    rmdir(dir.c_str());
    const auto cpu = [](const timeval& tv) {
        return static_cast<double>(tv.tv_sec) + 1e-6 * static_cast<double>(tv.tv_usec);
    };
    return {elapsed, cpu(usage.ru_utime) + cpu(usage.ru_stime), usage.ru_maxrss};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

void report(const Input& input, const std::vector<Program>& programs,
            const std::vector<std::vector<Run>>& runs, double capMiB,
            const std::vector<std::string>& floors, const std::vector<Run>& diskRuns) {
    std::printf("\n%s: %ld records, %.1f MB, %zu runs each\n", input.name.c_str(), input.records,
                input.megabytes, runs[0].size());
    std::printf("  %-10s %9s %9s %9s %10s %11s %8s %8s %8s %9s %9s\n", "program", "median s",
                "min s", "cpu s", "ns/record", "records/s", "MB/s", "peak MiB", "ratio",
                "min ratio", "cpu ratio");
    std::vector<double> wall;
    std::vector<double> cpu;
    std::vector<double> fastest;
    for (const std::vector<Run>& r : runs) {
        std::vector<double> w, c;
        for (const Run& one : r) {
            w.push_back(one.seconds);
            c.push_back(one.cpuSeconds);
        }
        wall.push_back(median(w));
        cpu.push_back(median(c));
        fastest.push_back(*std::min_element(w.begin(), w.end()));
    }
    for (std::size_t p = 0; p < programs.size(); ++p) {
        long peak = 0;
        for (const Run& one : runs[p])
            peak = std::max(peak, one.peakKiB);
        const double m = wall[p];
        std::printf("  %-10s %9.3f %9.3f %9.3f %10.1f %11.3g %8.1f %8.1f %7.2fx %8.2fx %8.2fx\n",
                    programs[p].name.c_str(), m, fastest[p], cpu[p],
                    1e9 * m / static_cast<double>(input.records),
                    static_cast<double>(input.records) / m, input.megabytes / m,
                    static_cast<double>(peak) / 1024.0, m / wall[0], fastest[p] / fastest[0],
                    cpu[p] / cpu[0]);
    }
    std::printf("  (ratio: median wall time over %s's, above 1 meaning %s is that many times\n"
                "  faster; min ratio: the same for the fastest runs; cpu ratio: for the median\n"
                "  user + system time. Other loads on a shared machine only ever add time, so\n"
                "  the last two drift less.)\n",
                programs[0].name.c_str(), programs[0].name.c_str());
    for (std::size_t f = 1; f < programs.size(); ++f) {
        if (std::find(floors.begin(), floors.end(), programs[f].name) == floors.end()) continue;
        std::printf("  %s over the I/O floor %s: %.2fx the time (median), %.2fx (fastest "
                    "runs), %.2fx (cpu)\n",
                    programs[0].name.c_str(), programs[f].name.c_str(), wall[0] / wall[f],
                    fastest[0] / fastest[f], cpu[0] / cpu[f]);
    }
    if (!diskRuns.empty()) {
        std::vector<double> w;
        for (const Run& one : diskRuns)
            w.push_back(one.seconds);
        const double disk = median(w);
        std::printf("  %s with its output on disk: %.3f s (median), %.3f s (fastest); the "
                    "disk's share %.0f%% of that time\n",
                    programs[0].name.c_str(), disk, *std::min_element(w.begin(), w.end()),
                    100.0 * (disk - wall[0]) / disk);
    }
    if (capMiB > 0) {
        long peak = 0;
        for (const Run& one : runs[0])
            peak = std::max(peak, one.peakKiB);
        const double mib = static_cast<double>(peak) / 1024.0;
        std::printf("  %s peak resident memory %.1f MiB: %s the %.0f MiB cap\n",
                    programs[0].name.c_str(), mib, mib <= capMiB ? "within" : "OVER", capMiB);
    }
    std::fflush(stdout);
}

int timeCommand(int argc, char** argv) {
    int rounds = 3;
    double capMiB = 0.0;
    std::string scratch = "/tmp";
    std::string diskScratch;
    std::vector<std::string> floors;
    std::vector<Input> inputs;
    std::vector<Program> programs;
    for (int i = 2; i < argc; ++i) {
        const std::string opt = argv[i];
        if (i + 1 >= argc) fail("missing value after", opt);
        const char* value = argv[++i];
        if (opt == "--runs") {
            rounds = std::atoi(value);
        } else if (opt == "--cap-mib") {
            capMiB = std::atof(value);
        } else if (opt == "--floor") {
            floors.push_back(value);
        } else if (opt == "--scratch") {
            scratch = value;
        } else if (opt == "--disk-scratch") {
            diskScratch = value;
        } else if (opt == "--input") {
            auto [name, path] = splitNamed(value);
            inputs.push_back({name, absolute(path), 0, 0.0});
        } else if (opt == "--program") {
            auto [name, command] = splitNamed(value);
            Program program{name, splitWords(command)};
            if (program.words.empty()) fail("empty command for", name);
            if (program.words[0].find('/') != std::string::npos)
                program.words[0] = absolute(program.words[0]);
            programs.push_back(program);
        } else {
            fail("unknown option", opt);
        }
    }
    if (rounds < 1 || inputs.empty() || programs.empty()) fail("nothing to run", "");
    mkdir(scratch.c_str(), 0755);
    if (!diskScratch.empty()) mkdir(diskScratch.c_str(), 0755);
    for (Input& input : inputs) {
        input.records = countLines(input.path, &input.megabytes);
        if (input.records <= 0) fail("no records in", input.path);
        std::vector<std::vector<Run>> runs(programs.size());
        std::vector<Run> diskRuns;
        for (int round = 0; round < rounds; ++round) {
            for (std::size_t k = 0; k < programs.size(); ++k) {
                const std::size_t p = (k + static_cast<std::size_t>(round)) % programs.size();
                const Run one = runOnce(programs[p], input, scratch);
                runs[p].push_back(one);
                std::fprintf(stderr, "  %s round %d/%d: %-10s %8.3f s %8.1f MiB\n",
                             input.name.c_str(), round + 1, rounds, programs[p].name.c_str(),
                             one.seconds, static_cast<double>(one.peakKiB) / 1024.0);
            }
            if (!diskScratch.empty()) {
                diskRuns.push_back(runOnce(programs[0], input, diskScratch));
                std::fprintf(stderr, "  %s round %d/%d: %-10s %8.3f s on disk\n",
                             input.name.c_str(), round + 1, rounds, programs[0].name.c_str(),
                             diskRuns.back().seconds);
            }
        }
        report(input, programs, runs, capMiB, floors, diskRuns);
    }
    return 0;
}

bool readPair(std::FILE* f, double& a, double& b) { return std::fscanf(f, "%lf %lf", &a, &b) == 2; }

// Agreement within half a unit of the last printed place on either side,
// with a little slack for the second rounding.
bool closeEnough(double x, double y, double unit) { return std::fabs(x - y) <= 1.01 * unit; }

int checkCommand(const char* pathA, const char* pathB) {
    std::FILE* a = std::fopen(pathA, "rb");
    std::FILE* b = std::fopen(pathB, "rb");
    if (!a || !b) fail("cannot open", std::string(pathA) + " or " + pathB);
    long line = 0;
    long mismatches = 0;
    double ta, aa, tb, ab;
    for (;;) {
        const bool gotA = readPair(a, ta, aa);
        const bool gotB = readPair(b, tb, ab);
        if (gotA != gotB) {
            std::printf("check: line counts differ after %ld lines\n", line);
            return 1;
        }
        if (!gotA) break;
        ++line;
        const double timeUnit =
            ta == 0 ? 0 : std::pow(10.0, std::floor(std::log10(std::fabs(ta))) - 8);
        if (!closeEnough(ta, tb, timeUnit) || !closeEnough(aa, ab, 1e-5)) {
            if (++mismatches <= 5)
                std::printf("check: line %ld: %.17g %.17g vs %.17g %.17g\n", line, ta, aa, tb, ab);
        }
    }
    std::printf("check: %ld lines, %ld disagree\n", line, mismatches);
    return mismatches == 0 && line > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "time") == 0) return timeCommand(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "check") == 0) return checkCommand(argv[2], argv[3]);
    std::fprintf(
        stderr, "usage: run_compare time --runs N --scratch DIR [--disk-scratch DIR] [--cap-mib M] "
                "[--floor NAME]... "
                "--input NAME=PATH... --program NAME=COMMAND...\n"
                "       run_compare check OUTPUT_A OUTPUT_B\n");
    return 2;
}
