// CPU time the link thread costs while the line is idle: the link runs on one
// side of a pseudo-terminal pair whose other side stays silent, and the
// process's CPU time over the run (less the sleeping main thread's own) is
// printed as a share of one core. Usage: bench_link_idle [seconds] (default 10).
#include <pty.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include "bench/bench_clock.h"
#include "link/kom8b.h"
#include "link/serial_link.h"

int main(int argc, char **argv)
{
    int seconds = argc > 1 ? atoi(argv[1]) : 10;
    if (seconds <= 0)
        seconds = 10;
    int master = -1, slave = -1;
    char name[128];
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        perror("openpty");
        return 1;
    }
    close(slave);
    link_set_device(name);
    kom8b_set_address(0);
    if (!link_start()) {
        fprintf(stderr, "bench_link_idle: cannot start the link on %s\n", name);
        return 1;
    }
    double wall0 = bench_seconds(CLOCK_MONOTONIC);
    double cpu0 = bench_seconds(CLOCK_PROCESS_CPUTIME_ID) - bench_seconds(CLOCK_THREAD_CPUTIME_ID);
    sleep((unsigned)seconds);
    double cpu1 = bench_seconds(CLOCK_PROCESS_CPUTIME_ID) - bench_seconds(CLOCK_THREAD_CPUTIME_ID);
    double wall1 = bench_seconds(CLOCK_MONOTONIC);
    link_stop();
    close(master);
    double cpu = cpu1 - cpu0, wall = wall1 - wall0;
    printf("link thread idle on a pty: %.3f s CPU in %.3f s wall = %.3f %% of one core\n", cpu, wall,
           100.0 * cpu / wall);
    return 0;
}
