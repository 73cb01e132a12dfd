// The station's day plan: the passes of the coming hours above the station's
// mask, each with its priority, and the parts of them the optimiser chose,
// or why a pass was dropped; as a table or as one JSON document.
#pragma once

#include <stddef.h>
#include <stdio.h>

#include "orbit/passes.h"
#include "orbit/tle.h"
#include "tools/trackfeed/plan_choice.h"
#include "tools/trackfeed/schedule.h"

enum { DAY_PLAN_REASON_SIZE = 160 };

struct day_plan_options {
    topo_station station;
    double min_elev;          // degrees: a floor under the mask
    const schedule *plan;     // null: every satellite at priority 1
    plan_rotator rotator;
    double step_s;            // the grid a part is cut on
};

// One pass, or one chosen part of it (a pass flown in two parts around
// another stands twice).
struct day_plan_row {
    size_t sat;               // its entry in the element sets
    pass_info pass;
    double aos, los;          // its time above the mask (and the floor); aos == los: never above it
    // Across north the antenna waits at an end of its range from hold_from to
    // hold_to (equal: never), at azimuth hold_az (0 or 360); only the time it
    // has the satellite in its beam there can be flown: from fly_from to fly_to.
    double hold_from, hold_to, hold_az;
    double fly_from, fly_to;
    int priority;
    int chosen;
    double start, end;        // the part chosen
    char reason[DAY_PLAN_REASON_SIZE];  // why it was dropped; empty when chosen
};

struct day_plan {
    day_plan_row *rows;       // by AOS, then by the start of the part
    size_t count;
    double from, to;
    double value;             // sum of priority x seconds chosen
};

// Plans `from` to `to` for the satellites of `file` (propagators `sats`):
// the mask is the console's (config/elevation_limit). With `start` known the
// first part must be reachable from it. Answers 0 when memory runs out.
int day_plan_make(const tle_file *file, const sgp4_state *sats, const day_plan_options *o, double from,
                  double to, const plan_start *start, day_plan *out);
void day_plan_free(day_plan *p);

// The azimuth (degrees) at which the antenna stands for the row's satellite
// at `t`, where the satellite itself stands at `sat_az`: the end of the range
// it waits at within the row's hold, else the satellite's.
double day_plan_antenna_az(const day_plan_row *r, double t, double sat_az);

// The first chosen part that ends after `t`; null when none.
const day_plan_row *day_plan_next(const day_plan *p, double t);

void day_plan_print_text(const day_plan *p, const tle_file *file, FILE *out);
void day_plan_print_json(const day_plan *p, const tle_file *file, FILE *out);

// "YYYY-MM-DDTHH:MM:SSZ" of a time, to the nearest second.
void day_plan_iso_time(double unix_s, char *out, size_t size);
