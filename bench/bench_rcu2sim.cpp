// Measures the rcu2sim program: the CPU time it uses while idle, and how many
// status round trips (request out, 133-byte answer back) it serves per second.
// Run: build-x/bench_rcu2sim [seconds of idle, default 5]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "bench/bench_clock.h"

// Runs the simulator as a child process and takes the terminal path from the first line of its
// standard output. One descriptor on that terminal serves the whole run: it stays open and silent
// while CPU time is sampled around a sleep, then carries the round trips one at a time. The child
// must outlive both phases, since its /proc entry and its answers are needed, so it is stopped and
// reaped last.
extern char **environ;

// utime + stime of `pid` in seconds, from /proc.
static double cpu_s(pid_t pid)
{
    char path[64], buf[1024];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    FILE *f = fopen(path, "r");
    if (!f)
        return -1.0;
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = 0;
    // The command name in parentheses may itself hold spaces or parentheses, so fields are counted
    // from the last ')'.
    const char *p = strrchr(buf, ')');
    unsigned long ut = 0, st = 0;
    // p + 2 lands on the state letter; eleven fields are skipped to reach the two times, which are
    // in clock ticks: at 100 ticks per second, 250 ticks give 2.5 s.
    if (!p || sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &ut, &st) != 2)
        return -1.0;
    return (double)(ut + st) / (double)sysconf(_SC_CLK_TCK);
}

static int start(pid_t *pid, char *path, size_t size)
{
    int fds[2];
    if (pipe(fds) != 0)
        return 0;
    char prog[] = ZENDRO_BUILD_DIR "/rcu2sim";
    char *argv[] = {prog, nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    int rc = posix_spawn(pid, prog, &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    // With the parent's write end closed, fgets sees end of file if the child exits without
    // printing a path, instead of blocking.
    close(fds[1]);
    FILE *out = fdopen(fds[0], "r");
    int ok = rc == 0 && out && fgets(path, (int)size, out);
    if (ok)
        path[strcspn(path, "\n")] = 0;
    if (out)
        fclose(out);
    return ok;
}

// One status request and its whole answer; 0 after a second without it.
static int round_trip(int fd)
{
    // The byte before '>' is the sum of those after '<': 1 + 105 + eight zeros = 106.
    static const unsigned char req[13] = {'<', 1, 105, 0, 0, 0, 0, 0, 0, 0, 0, 106, '>'};
    if (write(fd, req, sizeof req) != (ssize_t)sizeof req)
        return 0;
    int got = 0;
    // The answer may come in pieces, so bytes are counted, not inspected; the one-second limit
    // restarts with each piece.
    while (got < 133) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0)
            return 0;
        unsigned char buf[256];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0)
            got += (int)n;
    }
    return 1;
}

int main(int argc, char **argv)
{
    double idle = argc > 1 ? atof(argv[1]) : 5.0;
    pid_t pid;
    char path[256];
    if (!start(&pid, path, sizeof path)) {
        fprintf(stderr, "cannot start %s/rcu2sim\n", ZENDRO_BUILD_DIR);
        return 1;
    }
    int fd = open(path, O_RDWR | O_NOCTTY);
    struct termios t;
    if (fd < 0 || tcgetattr(fd, &t) != 0)
        return 1;
    // Without raw mode the terminal could echo, translate or hold back bytes until a newline,
    // upsetting the count of 133.
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);

    double c0 = cpu_s(pid), t0 = bench_seconds();
    usleep((useconds_t)(idle * 1e6));
    double c1 = cpu_s(pid), t1 = bench_seconds();
    printf("idle: %.3f s CPU in %.1f s (%.2f %%)\n", c1 - c0, t1 - t0, 100.0 * (c1 - c0) / (t1 - t0));

    const int trips = 5000;
    int done = 0;
    t0 = bench_seconds();
    // The first failed trip ends the loop, leaving done below trips and the exit status 1.
    while (done < trips && round_trip(fd))
        done++;
    t1 = bench_seconds();
    printf("status round trips: %d in %.3f s (%.0f per second, %.1f us each)\n", done, t1 - t0,
           done / (t1 - t0), 1e6 * (t1 - t0) / done);
    close(fd);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return done == trips ? 0 : 1;
}
