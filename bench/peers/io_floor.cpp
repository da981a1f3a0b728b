// The I/O floor of a whole run: what movra's reading and writing cost with no
// number work. Reads INPUT twice in blocks of the size movra uses and, on the
// second reading, writes one line of movra's width ("%15.8e %10.5f \n", 28
// bytes) to "a.out" for every line feed, through a buffer of the size
// movra's writer uses. With --once it reads INPUT only once, writing as it
// goes: the floor of a run whose second reading is served from memory.
//
//   io_floor [--once] INPUT
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t INPUT_BLOCK = std::size_t{1} << 17;
constexpr std::size_t OUTPUT_BUFFER = std::size_t{1} << 18;
constexpr char LINE[] = "0.00000000e+000    0.00000 \n";
constexpr std::size_t LINE_LENGTH = sizeof LINE - 1;

unsigned char block[INPUT_BLOCK];
char output[OUTPUT_BUFFER + LINE_LENGTH];

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// One reading of the file; with `out` >= 0 a line per line feed.
bool readOnce(const char* path, int out) {
    const int fd = open(path, O_RDONLY);
    if (fd < 0) return false;
    std::size_t fill = 0;
    ssize_t got;
    while ((got = read(fd, block, sizeof block)) > 0) {
        if (out < 0) continue;
        const auto lines = std::count(block, block + got, '\n');
        for (long i = 0; i < lines; ++i) {
            std::memcpy(output + fill, LINE, LINE_LENGTH);
            fill += LINE_LENGTH;
            if (fill >= OUTPUT_BUFFER) {
                if (!writeAll(out, output, OUTPUT_BUFFER)) return false;
                fill -= OUTPUT_BUFFER;
                std::memmove(output, output + OUTPUT_BUFFER, fill);
            }
        }
    }
    close(fd);
    return got == 0 && (out < 0 || writeAll(out, output, fill));
}

} // namespace

int main(int argc, char** argv) {
    const bool once = argc == 3 && std::strcmp(argv[1], "--once") == 0;
    if (argc != 2 && !once) {
        std::fprintf(stderr, "usage: io_floor [--once] INPUT\n");
        return 2;
    }
    const char* input = argv[argc - 1];
    const int out = open("a.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || (!once && !readOnce(input, -1)) || !readOnce(input, out) || close(out) != 0) {
        std::perror("io_floor");
        return 1;
    }
    return 0;
}
