// The two clocks of the console: the 32-bit millisecond tick count (from the
// monotonic clock, wrapping at 2^32) that every time rule compares, and the
// local wall-clock time used only by the journal, the reception history and the
// web report slots. Tests can set either one.
#pragma once

#include <stdint.h>
#include <time.h>

// The millisecond tick count; wraps at 2^32.
uint32_t clock_tick(void);

// Local time broken down; answers 1, or 0 when the system cannot tell it.
int clock_local(struct tm *out);

// Milliseconds within the current second of local time (0 to 999).
int clock_local_ms(void);

// Freezes the tick count at `tick` until the next call (or clock_release).
void clock_set_tick(uint32_t tick);
// Freezes local time at the given broken-down time.
void clock_set_local(const struct tm *local);
// The milliseconds clock_local_ms answers while local time is frozen (0 until
// set); the set local time is their second.
void clock_set_local_ms(int ms);
// Returns both clocks to the system's.
void clock_release(void);
