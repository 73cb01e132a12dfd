// The rotator's guard: an axis whose motor is driven but does not move
// (stalled), or that drives against the end of its range (blocked), is no
// longer driven: the console commands that axis's present position, so the
// RCU2 switches its output off. It tries again after GUARD_RETRY_MS, at most
// GUARD_RETRIES times; then the axis stays held until the operator asks for
// automatic operation again. The other axis goes on working.
//
// Threads: user-interface thread only.
#pragma once

#include <stdint.h>

enum {
    GUARD_AXES = 2,                // azimuth, elevation
    GUARD_STALL_WINDOW_MS = 3000,  // an output on this long ...
    GUARD_STALL_TENTHS = 5,        // ... with the axis moved less than this is a stall
    GUARD_BLOCK_WINDOW_MS = 1500,  // driving against an end this long is a block
    GUARD_END_TENTHS = 10,         // "at the end": this close to it
    GUARD_BEYOND_TENTHS = 5,       // "wanted beyond": farther than this past the present position
    GUARD_RETRY_MS = 60000,
    GUARD_RETRIES = 3,             // tries after the first trip; then held for good
};

// As station.antenna.held_azimuth and held_elevation carry it.
enum guard_reason {
    GUARD_FREE = 0,
    GUARD_STALLED = 1,
    GUARD_BLOCKED = 2,
};

// The range of each axis as the RCU2 measures it, tenths of a degree.
extern const int16_t GUARD_RANGE_MIN_TENTHS[GUARD_AXES], GUARD_RANGE_MAX_TENTHS[GUARD_AXES];

// What the guard knows of one axis.
struct guard_view {
    uint8_t held;        // the axis is not driven now
    uint8_t reason;      // enum guard_reason of the last trip (also between trips)
    uint8_t trips;       // trips since the operator last released it (1 to GUARD_RETRIES + 1)
    uint8_t for_good;    // held until the operator releases it
    int16_t hold_tenths; // the position commanded while held
    uint32_t held_since; // tick of the trip
};

// A status block decoded at `now`: watches both axes, trips or retries.
void guard_status(uint32_t now);

// A position request about to go: the held axes' wanted positions become
// their hold positions.
void guard_apply(int16_t *azimuth_tenths, int16_t *elevation_tenths);

// 1 while `axis` (0 azimuth, 1 elevation) is held; any axis for -1.
int guard_held(int axis);
const guard_view *guard_axis(int axis);

// The operator asks for automatic operation (the dialog's Automatic, the
// page's automatic command): every axis is released and driven again, its
// trips forgotten.
void guard_release(void);

// The trips since the last reset, every axis; for the benchmarks.
uint32_t guard_trips_total(void);

// Forgets everything; for tests.
void guard_reset(void);
