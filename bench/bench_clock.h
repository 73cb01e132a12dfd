// The one clock reader of the benchmarks: a clock's time as a double.
#pragma once

#include <time.h>

// Seconds on `clock`: the monotonic clock unless told (CLOCK_PROCESS_CPUTIME_ID
// and CLOCK_THREAD_CPUTIME_ID give CPU time).
static inline double bench_seconds(clockid_t clock = CLOCK_MONOTONIC)
{
    struct timespec t;
    clock_gettime(clock, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

// Milliseconds on the monotonic clock.
static inline double bench_ms(void)
{
    return bench_seconds() * 1000.0;
}
