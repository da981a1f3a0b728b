/* The floor of one movra run, in C and linked statically: the same reads and
 * writes as a run with no number work and no C++ runtime to load. Prints a
 * console text of the length movra's has, reads INPUT twice in blocks of the
 * size movra uses, and on the second reading writes one line of movra's
 * width ("%15.8e %10.5f \n", 28 bytes) to "a.out" for every line feed.
 *
 *   run_floor INPUT LOWER UPPER
 *
 * With RUN_FLOOR_ONCE=1 in the environment it reads INPUT only once, writing
 * as it goes: the floor the batch benchmark holds a batch runner to.
 *
 * Ends with status 1, as movra does. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define INPUT_BLOCK (1u << 17)
#define OUTPUT_BUFFER (1u << 18)

static const char LINE[] = "0.00000000e+000    0.00000 \n";
#define LINE_LENGTH (sizeof LINE - 1)

static unsigned char block[INPUT_BLOCK];
static char output[OUTPUT_BUFFER + LINE_LENGTH];

static int writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n <= 0) return 0;
        data += n;
        size -= (size_t)n;
    }
    return 1;
}

/* One reading of the file; with out >= 0 a line per line feed. */
static long readOnce(const char* path, int out) {
    const int fd = open(path, O_RDONLY);
    if (fd < 0) return -1;
    size_t fill = 0;
    long lines = 0;
    for (;;) {
        const ssize_t got = read(fd, block, sizeof block);
        if (got <= 0) break;
        for (ssize_t i = 0; i < got; ++i) {
            if (block[i] != '\n') continue;
            ++lines;
            if (out < 0) continue;
            memcpy(output + fill, LINE, LINE_LENGTH);
            fill += LINE_LENGTH;
            if (fill >= OUTPUT_BUFFER) {
                writeAll(out, output, fill);
                fill = 0;
            }
        }
    }
    close(fd);
    if (out >= 0) writeAll(out, output, fill);
    return lines;
}

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    printf("\n\n  argc = %d \n argv[0] %s \n argv[1] %s \n argv[2] %s \n argv[3] %s \n", argc,
           argv[0], argv[1], argv[2], argv[3]);
    printf("\n\n  program:  movra, ver 2.0,  October 15, 2008 \n  \n  by the movra developers "
           "  \n     Email:  movra@example.org \n");
    printf(" File: %s opened. \n", argv[1]);
    fflush(stdout);
    const char* once = getenv("RUN_FLOOR_ONCE");
    const long lines = once != NULL && strcmp(once, "1") == 0 ? 0 : readOnce(argv[1], -1);
    printf("\n     total samples= %ld \n samples in domain= %ld \n  ave=    0.0000 \n\n", lines,
           lines);
    printf(" File: %s opened. \n File: a.out opened. \n", argv[1]);
    fflush(stdout);
    const int out = open("a.out", O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0) return 1;
    readOnce(argv[1], out);
    close(out);
    printf("\n number of files = 2 \n\n File: %s closed.\n File: a.out closed.\n", argv[1]);
    return 1;
}
