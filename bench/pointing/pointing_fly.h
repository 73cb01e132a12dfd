// One pass flown by one strategy in simulated time: the tracking program's
// records, the strategy that turns them into rotator targets (the console's
// lead target, or one of the peers' strategies), the RCU2 stand-in and its
// rotator, and the pointing error sampled against the satellite.
#pragma once

#include <stdint.h>

#include <vector>

#include "bench/pointing/pointing_passes.h"
#include "sim/rotator_model.h"

enum pointing_strategy {
    STRATEGY_STATION = 0,  // the console: receiver, control cycle, lead target with /H20 (its default)
    STRATEGY_STATION_H40,  // the same with /H40 (4 degrees)
    STRATEGY_STATION_H50,  // and /H50 (5 degrees)
    STRATEGY_CHASE_5,      // a new target when the antenna is more than 5 degrees off, checked every 1 s
    STRATEGY_CHASE_4,      // the same with 4 degrees
    STRATEGY_FOLLOW,       // every record is a new target
    STRATEGY_STATION_LEAD_IN,  // the console at /H20, the tracking program sending each pass from its lead-in on
    STRATEGY_PLANNED,      // the console with planned pointing (/L), with the lead-in too
    STRATEGY_AOS_CHASE,    // at the next AOS position while the satellite is down, then the 5 degree chaser
    STRATEGIES,
};

// The strategy's name for the tables.
const char *pointing_strategy_name(int strategy);

struct pointing_setup {
    rotator_params rotator[ROTATOR_AXES];
    int record_ms;       // the tracking program's record period
    double track_step;   // seconds between track points, 50 ahead and 50 behind; whole 10 ms
    double heard_from;   // the tracking program tells the satellite from this elevation (above -5)
    double lead_in;      // seconds flown before AOS
    double lead_out;     // and after LOS
    double rest_az, rest_el;  // where the antenna waits when the pass starts
    double feed_lead_in;      // the tracking program's --lead-in, for the strategies that use it
    uint32_t first_tick;      // the console's tick count when the pass starts
    int in_sequence;          // the console runs on from the pass before: what it learned stays
};

// The defaults: the small rotator, a record every 500 ms with points
// 10 s apart, the satellite told from AOS (0 degrees; "no satellite" below),
// flown from 300 s before AOS to 60 s after LOS, the antenna resting at
// azimuth 180, elevation 90; a lead-in of 70 s (the small rotator's slowest
// full slew, a whole turn at 6 deg/s, and its start) where a strategy uses one.
void pointing_default_setup(pointing_setup *s);

struct pointing_run {
    std::vector<float> errors;  // degrees of arc, one a sample while the satellite is workable
    uint32_t starts;            // motor starts, both axes
    uint32_t starts_unworkable; // those made while the satellite was below the horizon or the limit
    double travelled;           // degrees, both axes
    double end_az, end_el;      // where the antenna is when the flight ends
    uint32_t end_tick;          // the console's tick count then
    uint32_t guard_trips;       // the console's rotator guard tripped (none for a peer's strategy)
    // The console's own counts (0 for a peer's strategy): its rotator logbook over the flight, and
    // the sum of its pass reports of the flight.
    uint64_t logbook_starts, report_starts;
    double logbook_travel, report_travel;
};

// Flies `pass` with `strategy`. The tracking program tells every strategy
// where the satellite is while it is at or above the setup's elevation (and
// above -5 degrees, where its record says "no satellite"); none points below
// 0. The samples are taken every 100 ms while the satellite is above the
// horizon and the station's elevation limit. Answers 0 for a strategy that
// does not exist, a track step that is not whole ticks, or a pass whose
// source fails.
int pointing_fly(const pointing_pass *pass, int strategy, const pointing_setup *s, pointing_run *out);

// Degrees of arc between two directions (azimuth, elevation in degrees).
double pointing_arc(double az1, double el1, double az2, double el2);
