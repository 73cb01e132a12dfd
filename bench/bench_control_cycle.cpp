// The control cycle against rcu2sim answering at once: the real link thread on
// the simulator's pseudo-terminal and a 10 ms tick loop (as the dialog's timer
// would run it) for a given number of seconds (60 unless told). Prints the tick
// period and the cost of one tick (median, p99, max) and the transactions per
// second next to the ideal that the cycle's own timing allows.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/log.h"
#include "base/station.h"
#include "bench/cycle_model.h"
#include "bench/rcu2sim_bench.h"
#include "control/control.h"
#include "link/kom8b.h"

static void bench_run(double seconds)
{
    std::vector<double> periods, costs;
    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    control_init(clock_tick());
    double start = rcu2sim_now_ms(), last = start;
    while (rcu2sim_now_ms() - start < seconds * 1000) {
        bench_sleep_after(&next, TICK_MS);
        double t = rcu2sim_now_ms();
        control_tick();
        costs.push_back(rcu2sim_now_ms() - t);
        periods.push_back(t - last);
        last = t;
    }
    periods.erase(periods.begin());
    double elapsed = (rcu2sim_now_ms() - start) / 1000.0;
    bench_print("tick period", periods);
    bench_print("cost of one tick", costs);
    printf("transactions           %.2f per second collected (%u sent, %u collected, %u given up, %u restarts)\n",
           station.link.responses_received / elapsed, station.link.requests_sent, station.link.responses_received, station.link.timeouts, station.link.restarts);
    printf("ideal                  %.2f per second (10 ms ticks, 20 ms send delay, frames at %d baud)\n",
           bench_ideal_rate(elapsed, BAUD), BAUD);
    printf("ideal on a pty         %.2f per second (the same without frame times: a pty has no baud rate)\n",
           bench_ideal_rate(elapsed, 0));
}

int main(int argc, char **argv)
{
    return rcu2sim_bench("bench_control_cycle", argc, argv, bench_run);
}
