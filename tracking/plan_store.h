// The day plan that the tracking program sent last, kept for the station page
// and the metrics: the receiver puts every good plan message here, and
// readers on any thread take a copy.
//
// Threads: one mutex guards the plan; plan_store_take runs on the
// user-interface thread (the socket's reader), the others on any.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "tracking/record.h"

// A plan message's `size` data bytes: a good one replaces the plan kept;
// anything else is counted and changes nothing. Answers 1 when taken.
int plan_store_take(const uint8_t *data, size_t size);

// Copies the plan kept into `out`; answers 0, `out` an empty plan, when none
// has come.
int plan_store_copy(plan_message *out);

// Seconds since 1970 at which the first chosen part that begins after
// `now_unix` begins; NaN without a plan or without such a part.
double plan_store_next_start(double now_unix);

// Plan messages refused since start.
uint64_t plan_store_refused(void);

// Forgets the plan; for tests.
void plan_store_reset(void);
