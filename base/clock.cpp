// Tick count and local time behind one seam that tests can set.
#include "base/clock.h"

#include <string.h>

static struct {
    int tick_fixed;
    uint32_t tick;
    int local_fixed;
    struct tm local;
    int local_ms;
} clk;

uint32_t clock_tick(void)
{
    if (clk.tick_fixed)
        return clk.tick;
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
    return (uint32_t)ms;
}

int clock_local(struct tm *out)
{
    if (clk.local_fixed) {
        *out = clk.local;
        return 1;
    }
    // The control cycle asks on every 10 ms tick; the broken-down time of a
    // second is worked out once (time zone rules included) and kept.
    static thread_local time_t known_second = (time_t)-1;
    static thread_local struct tm known;
    // The seconds of the same clock as clock_local_ms, so that the cycle that
    // sleeps to the next second finds it begun (time() may lag a few ms).
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    time_t t = ts.tv_sec;
    if (t != known_second) {
        if (!localtime_r(&t, &known))
            return 0;
        known_second = t;
    }
    *out = known;
    return 1;
}

int clock_local_ms(void)
{
    if (clk.local_fixed)
        return clk.local_ms;
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (int)(ts.tv_nsec / 1000000);
}

void clock_set_tick(uint32_t tick)
{
    clk.tick_fixed = 1;
    clk.tick = tick;
}

void clock_set_local(const struct tm *local)
{
    clk.local_fixed = 1;
    clk.local = *local;
}

void clock_set_local_ms(int ms)
{
    clk.local_ms = ms;
}

void clock_release(void)
{
    memset(&clk, 0, sizeof clk);
}
