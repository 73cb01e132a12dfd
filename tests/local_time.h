// A local time of December 2026 for the tests that set the console's clock.
#pragma once

#include <time.h>

inline struct tm test_december_time(int mday, int hour, int min, int sec)
{
    struct tm t = {};
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = mday;
    t.tm_hour = hour;
    t.tm_min = min;
    t.tm_sec = sec;
    return t;
}
