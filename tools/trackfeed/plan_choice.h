// The day plan's optimiser: which parts of which passes the station flies so
// that the sum of priority x seconds flown is largest, given the time the
// rotator needs to get from one part's end to the next part's start.
#pragma once

#include <stddef.h>

// One pass as the optimiser sees it: its workable time and its worth.
struct plan_pass {
    double from_s, to_s;  // the workable part, seconds since 1970 (to_s > from_s)
    double weight;        // value of one second flown (the priority), > 0
};

// Where pass `pass` stands at `t` (within its workable part), in degrees:
// azimuth 0 to 360, elevation.
typedef void (*plan_look_fn)(const void *context, size_t pass, double t, double *az_deg, double *el_deg);

// The rotator: both axes move at once, each at its top speed, and every move
// costs `settle_s` more (dead time, speeding up and slowing down). The
// azimuth runs from 0 to 360 without overlap, so a move across north goes the
// long way round.
struct plan_rotator {
    double az_speed, el_speed;  // degrees a second, > 0
    double settle_s;            // >= 0
};

// Seconds the rotator needs from (az1, el1) to (az2, el2).
double plan_move_s(const plan_rotator *r, double az1, double el1, double az2, double el2);

// Where the antenna is when the plan begins; `known` 0: anywhere (the first
// part needs no move).
struct plan_start {
    int known;
    double t, az_deg, el_deg;
};

// One chosen part: pass `pass` flown from `start` to `end`.
struct plan_part {
    size_t pass;
    double start, end;
};

// Chooses the parts. A part begins and ends at its pass's workable ends or at
// whole multiples of `step_s` between them; parts do not overlap and each
// next one is reachable from the one before (and from `start`). Fills
// `*parts` (malloc'ed, in time order; free it) and `*count`, and the plan's
// value in `*value`. Answers 0 when memory runs out.
int plan_choose(const plan_pass *passes, size_t n, plan_look_fn look, const void *context,
                const plan_rotator *rotator, double step_s, const plan_start *start, plan_part **parts,
                size_t *count, double *value);
