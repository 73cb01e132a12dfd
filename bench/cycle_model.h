// What the control cycle's own timing allows, the statistics the control-cycle
// benchmarks print, and the pacing of their loops to deadlines.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <time.h>

#include <algorithm>
#include <vector>

enum {
    TICK_MS = 10,
    SEND_DELAY_MS = 20,
    SHORT_FRAME = 13,
    LONG_FRAME = 133,
    BAUD = 57600,
    BITS_PER_BYTE = 10,  // 8N1
    STATUS_PERIOD_MS = 500,
};

// The time a frame takes on the line; a pseudo-terminal (baud 0) takes none.
static inline double frame_ms(int bytes, int baud)
{
    return baud ? bytes * BITS_PER_BYTE * 1000.0 / baud : 0;
}

// The best the cycle can do with ideal ticks and an RCU2 that answers in no
// time: a request goes out on a tick, its bytes leave after the send delay,
// the answer is collected on the first tick after it is complete, and the next
// request goes out on the tick after that. A status request falls due on the
// first tick more than 500 ms after the last one was wanted.
static inline double bench_ideal_rate(double seconds, int baud)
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

// Moves the deadline `next` (of the monotonic clock) on by `ms` and sleeps to
// it: a loop paced this way keeps its period however long each pass takes.
static inline void bench_sleep_after(timespec *next, long ms)
{
    next->tv_nsec += ms * 1000000L;
    while (next->tv_nsec >= 1000000000L) {
        next->tv_nsec -= 1000000000L;
        next->tv_sec++;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, next, nullptr);
}

static inline double bench_percentile(std::vector<double> &v, double q)
{
    std::sort(v.begin(), v.end());
    return v[(size_t)(q * (v.size() - 1))];
}

static inline void bench_print(const char *what, std::vector<double> &v)
{
    double median = bench_percentile(v, 0.5);
    double p99 = bench_percentile(v, 0.99);
    printf("%-22s median %7.3f ms   p99 %7.3f ms   max %7.3f ms   (%zu ticks)\n", what, median, p99, v.back(),
           v.size());
}


// How late a tick ran, at `t_ms` of the monotonic clock, after its tick of
// the grid `grid` (the low 32 bits of the same clock's milliseconds).
static inline double cycle_lateness_ms(double t_ms, uint32_t grid)
{
    uint64_t whole = (uint64_t)t_ms;
    return (double)(int32_t)((uint32_t)whole - grid) + (t_ms - (double)whole);
}

// The lateness of the ticks run (median, p99, max) and how many ran a second.
static inline void cycle_print_lateness(std::vector<double> &late, long ticks, double seconds)
{
    if (late.empty()) {
        printf("tick lateness          none measured\n");
        return;
    }
    bench_print("tick lateness", late);
    printf("ticks run              %.1f per second (of 100 on the grid)\n", ticks / seconds);
}
