/* Runs one program from spawn to exit and reports its wall time and its own
 * peak memory:
 *   runone REPORT STDIN STDOUT PROGRAM ARGS...
 * writes "SECONDS PEAK_KIB EXIT" to REPORT. This launcher is tiny and free of
 * Qt on purpose: Linux carries the resident peak of the process that execs
 * into the new image, so a large parent would inflate the figure. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double Now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

int main(int argc, char **argv)
{
    if (argc < 5) {
        fputs("usage: runone REPORT STDIN STDOUT PROGRAM ARGS...\n", stderr);
        return 2;
    }
    const double start = Now();
    const pid_t pid = fork();
    if (pid < 0)
        return 2;
    if (pid == 0) {
        const int in = open(argv[2], O_RDONLY);
        const int out = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0)
            _exit(127);
        execvp(argv[4], argv + 4);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) < 0)
        return 2;
    const double seconds = Now() - start;
    FILE *report = fopen(argv[1], "w");
    if (!report)
        return 2;
    fprintf(report, "%.6f %ld %d\n", seconds, usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return fclose(report) == 0 ? 0 : 2;
}
