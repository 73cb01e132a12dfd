// The control cycle against rcu2sim answering at once: the real link thread on
// the simulator's pseudo-terminal and a 10 ms tick loop (as the dialog's timer
// would run it) for a given number of seconds (60 unless told). Prints the tick
// period and the cost of one tick (median, p99, max) and the transactions per
// second next to the ideal that the cycle's own timing allows.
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

#include <algorithm>
#include <string>
#include <vector>

#include "app/clock.h"
#include "app/log.h"
#include "app/station.h"
#include "console/control.h"
#include "link/kom8b.h"

extern char **environ;

enum {
    TICK_MS = 10,
    SEND_DELAY_MS = 20,
    SHORT_FRAME = 13,
    LONG_FRAME = 133,
    BAUD = 57600,
    BITS_PER_BYTE = 10,  // 8N1
    STATUS_PERIOD_MS = 500,
};

static double bench_now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// The time a frame takes on the line; a pseudo-terminal (baud 0) takes none.
static double frame_ms(int bytes, int baud)
{
    return baud ? bytes * BITS_PER_BYTE * 1000.0 / baud : 0;
}

// The best the cycle can do with ideal ticks and an RCU2 that answers in no
// time: a request goes out on a tick, its bytes leave after the send delay,
// the answer is collected on the first tick after it is complete, and the next
// request goes out on the tick after that. A status request falls due on the
// first tick more than 500 ms after the last one was wanted.
static double bench_ideal_rate(double seconds, int baud)
{
    double t = 0, status_wanted = -1e9;
    long transactions = 0;
    int status_due = 1;
    while (t < seconds * 1000) {
        if (t - status_wanted > STATUS_PERIOD_MS)
            status_due = 1;
        int status = status_due;
        if (status) {
            status_wanted = t;
            status_due = 0;
        }
        double done = t + SEND_DELAY_MS + frame_ms(SHORT_FRAME, baud) +
                      frame_ms(status ? LONG_FRAME : SHORT_FRAME, baud);
        double collect = (double)((long)(done / TICK_MS) + 1) * TICK_MS;
        for (double k = t + TICK_MS; k <= collect; k += TICK_MS)
            if (k - status_wanted > STATUS_PERIOD_MS)
                status_due = 1;
        t = collect + TICK_MS;
        transactions++;
    }
    return transactions / seconds;
}

static pid_t bench_start_sim(std::string *path, int *out_fd)
{
    const char *program = ZENDRO_BUILD_DIR "/rcu2sim";
    int out[2];
    if (pipe(out) != 0)
        return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    char *argv[] = {const_cast<char *>(program), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program, &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    *out_fd = out[0];
    if (rc != 0)
        return -1;
    char c;
    double start = bench_now_ms();
    while (bench_now_ms() - start < 5000) {
        struct pollfd p = {out[0], POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        if (read(out[0], &c, 1) != 1 || c == '\n')
            break;
        *path += c;
    }
    return pid;
}

static double bench_percentile(std::vector<double> &v, double q)
{
    std::sort(v.begin(), v.end());
    return v[(size_t)(q * (v.size() - 1))];
}

static void bench_print(const char *what, std::vector<double> &v)
{
    double median = bench_percentile(v, 0.5);
    double p99 = bench_percentile(v, 0.99);
    printf("%-22s median %7.3f ms   p99 %7.3f ms   max %7.3f ms   (%zu ticks)\n", what, median, p99, v.back(),
           v.size());
}

static void bench_run(double seconds)
{
    std::vector<double> periods, costs;
    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    control_init(clock_tick());
    double start = bench_now_ms(), last = start;
    while (bench_now_ms() - start < seconds * 1000) {
        next.tv_nsec += TICK_MS * 1000000L;
        if (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            next.tv_sec++;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        double t = bench_now_ms();
        control_tick();
        costs.push_back(bench_now_ms() - t);
        periods.push_back(t - last);
        last = t;
    }
    periods.erase(periods.begin());
    double elapsed = (bench_now_ms() - start) / 1000.0;
    bench_print("tick period", periods);
    bench_print("cost of one tick", costs);
    printf("transactions           %.2f per second collected (%u sent, %u collected, %u given up, %u restarts)\n",
           station.K8PC_RX / elapsed, station.K8PC_TX, station.K8PC_RX, station.K8PC_TO, station.K8PC_RES);
    printf("ideal                  %.2f per second (10 ms ticks, 20 ms send delay, frames at %d baud)\n",
           bench_ideal_rate(elapsed, BAUD), BAUD);
    printf("ideal on a pty         %.2f per second (the same without frame times: a pty has no baud rate)\n",
           bench_ideal_rate(elapsed, 0));
}

int main(int argc, char **argv)
{
    double seconds = argc > 1 ? atof(argv[1]) : 60;
    if (seconds <= 0 || seconds > 3600) {
        fprintf(stderr, "usage: bench_control_cycle [seconds, 1 to 3600]\n");
        return 2;
    }
    char dir[] = "/tmp/bench_control_cycle.XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    std::string log = std::string(dir) + "/Zendro.log";
    log_set_path(log.c_str());
    snprintf(settings.journal_folder, sizeof settings.journal_folder, "%s", dir);
    settings.safe_timeout = 30;
    std::string path;
    int out = -1;
    pid_t sim = bench_start_sim(&path, &out);
    int ok = sim > 0 && !path.empty();
    if (ok) {
        kom8b_set_address(KOM8B_CONSOLE_ADDRESS);
        kom8b_set_device(path.c_str());
        ok = kom8b_start();
    }
    if (ok)
        bench_run(seconds);
    else
        fprintf(stderr, "bench_control_cycle: rcu2sim did not start on a line (%s)\n", path.c_str());
    kom8b_stop();
    if (sim > 0) {
        kill(sim, SIGTERM);
        waitpid(sim, nullptr, 0);
    }
    close(out);
    std::string cmd = std::string("rm -rf ") + dir;
    (void)system(cmd.c_str());
    return ok ? 0 : 1;
}
