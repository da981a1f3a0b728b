/* The floor of a batch runner: runs PROGRAM RECORD LOWER UPPER for every
 * record named on standard input (NUL-separated), JOBS at a time, each in
 * DIR/NAME/ (NAME the record's file name without its extension) with its
 * standard output and standard error in console.txt and stderr.txt. It
 * judges nothing and checks nothing: what any runner must at least do.
 *
 *   spawn_driver JOBS DIR PROGRAM LOWER UPPER < names
 *
 * With --repeat it runs one command N times in a row in the current folder,
 * its output to /dev/null, and prints the mean seconds a run: the start-up
 * measure, with no shell between the runs.
 *
 *   spawn_driver --repeat N PROGRAM ARG... */
#define _GNU_SOURCE
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static char* readAll(size_t* size) {
    size_t cap = 1 << 16, used = 0;
    char* text = malloc(cap + 1);
    for (;;) {
        if (used == cap) text = realloc(text, (cap *= 2) + 1);
        const ssize_t got = read(0, text + used, cap - used);
        if (got <= 0) break;
        used += (size_t)got;
    }
    text[used] = '\0';
    *size = used;
    return text;
}

static int startOne(const char* dir, const char* record, char** argv, pid_t* pid) {
    char cwd[PATH_MAX], path[PATH_MAX * 2], folder[PATH_MAX * 2];
    if (getcwd(cwd, sizeof cwd) == NULL) return -1;
    const char* slash = strrchr(record, '/');
    const char* base = slash ? slash + 1 : record;
    const char* dot = strrchr(base, '.');
    const int length = dot && dot != base ? (int)(dot - base) : (int)strlen(base);
    snprintf(folder, sizeof folder, "%s/%.*s", dir, length, base);
    snprintf(path, sizeof path, "%s%s%s", record[0] == '/' ? "" : cwd, record[0] == '/' ? "" : "/",
             record);
    mkdir(folder, 0777);
    char console[PATH_MAX * 2 + 16], errors[PATH_MAX * 2 + 16];
    snprintf(console, sizeof console, "%s/console.txt", folder);
    snprintf(errors, sizeof errors, "%s/stderr.txt", folder);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, console, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    posix_spawn_file_actions_addopen(&actions, 2, errors, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    posix_spawn_file_actions_addchdir_np(&actions, folder);
    argv[1] = path;
    const int error = posix_spawn(pid, argv[0], &actions, NULL, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static int repeat(int count, char** argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const double start = now();
    for (int i = 0; i < count; ++i) {
        pid_t pid;
        int status;
        if (posix_spawn(&pid, argv[0], &actions, NULL, argv, environ) != 0) return 2;
        waitpid(pid, &status, 0);
    }
    printf("%.9f\n", (now() - start) / count);
    posix_spawn_file_actions_destroy(&actions);
    return 0;
}

int main(int argc, char** argv) {
    if (argc >= 4 && strcmp(argv[1], "--repeat") == 0) return repeat(atoi(argv[2]), argv + 3);
    if (argc != 6) {
        fprintf(stderr, "usage: spawn_driver JOBS DIR PROGRAM LOWER UPPER < names\n");
        return 2;
    }
    const int jobs = atoi(argv[1]);
    const char* dir = argv[2];
    char dirPath[PATH_MAX];
    mkdir(dir, 0777);
    if (realpath(dir, dirPath) == NULL) return 2;
    char* runArgv[] = {argv[3], NULL, argv[4], argv[5], NULL};
    size_t size = 0;
    char* names = readAll(&size);
    int running = 0, failed = 0;
    for (size_t at = 0; at < size || running > 0;) {
        if (at < size && running < jobs) {
            pid_t pid;
            if (startOne(dirPath, names + at, runArgv, &pid) == 0) {
                ++running;
            } else {
                ++failed;
            }
            at += strlen(names + at) + 1;
            continue;
        }
        int status;
        if (waitpid(-1, &status, 0) > 0) --running;
    }
    free(names);
    return failed > 0;
}
