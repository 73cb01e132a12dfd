// The day plan made beside the records: one worker thread plans while the
// main thread goes on sending records by the plan it already has.
//
// Threads: the main thread owns every input of a request (the element sets,
// their propagators, the schedule and the elevation mask) and neither changes
// nor frees them while plan_worker_busy answers 1; the worker only reads them
// and writes the plan it makes, which the main thread takes under the lock.
#pragma once

#include "tools/trackfeed/day_plan.h"

struct plan_request {
    const tle_file *file;
    const sgp4_state *sats;
    day_plan_options options;
    double from, to;
    plan_start start;
};

// Starts planning `r` on the worker; answers 0 when a plan is being made
// already or no thread can be started.
int plan_worker_start(const plan_request *r);

// 1 from plan_worker_start until the plan made has been taken.
int plan_worker_busy(void);

// Moves the plan made into `out` (`ok` 0 when memory ran out) and the request
// it answers into `made`; answers 0 while it is still being made or none is.
int plan_worker_take(day_plan *out, int *ok, plan_request *made);

// Ends the worker: a plan made is dropped. Answers 0 when a plan was still
// being made: the thread is let go and its inputs must then never be freed
// (the program is ending).
int plan_worker_stop(void);
