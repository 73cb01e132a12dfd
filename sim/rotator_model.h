// A model of one rotator axis and the controller that drives it, shared by the
// RCU2 simulator and the pointing simulation: the controller switches the
// axis's relay on toward the wanted position and off inside its stopping band;
// the motor waits out a dead time (relay and brake) after each start, then
// speeds up and slows down at a bounded acceleration up to its top speed, and
// stops hard at the ends of its range. Azimuth runs 0 to 360 with no overlap,
// so a satellite crossing north costs the antenna a full turn.
//
// Plain values, no state of its own: each axis is a record the caller keeps.
// Angles are degrees, times seconds.
#pragma once

#include <stdint.h>

struct rotator_params {
    double max_speed;  // degrees per second, > 0
    double accel;      // degrees per second squared; 0: full speed and standstill at once
    double dead_time;  // seconds from the relay closing to the motor turning
    double band;       // the controller stops when the wanted position is this close
    double min, max;   // the end stops
};

struct rotator_axis {
    double position;   // degrees, within the end stops
    double speed;      // degrees per second, signed
    int8_t output;     // the relay in use: +1, -1 or 0
    double on_time;    // seconds the relay has been on in its direction
    uint32_t starts;   // times a relay came on (a reversal is a start)
    double travelled;  // degrees moved in all
};

// The presets that rcu2sim offers and the pointing simulation flies.
enum rotator_preset {
    ROTATOR_IDEAL = 0,  // the simulator's historical axis: 3 degrees/s, no inertia, exact stop
    ROTATOR_SMALL = 1,  // a small az/el rotator on relays
    ROTATOR_PRESETS = 2,
};
enum { ROTATOR_AZ = 0, ROTATOR_EL = 1, ROTATOR_AXES = 2 };

// The preset's name ("ideal", "small"), or null for a number out of range.
const char *rotator_preset_name(int preset);
// Fills both axes of `out` from a preset; answers 0 and leaves `out` alone for
// a preset that does not exist.
int rotator_preset_params(int preset, rotator_params out[ROTATOR_AXES]);
// The preset with this name, or -1.
int rotator_preset_find(const char *name);

// An axis at rest at `position` (held inside the end stops), nothing counted.
void rotator_init(const rotator_params *p, rotator_axis *a, double position);

// The controller's decision (+1, -1, 0) from the position it measures and the
// wanted position: toward the wanted position while that is farther than the
// band, nothing inside it, so it starts, stops and reverses on the band's
// edges (a wanted position passed by more than the band turns it back).
int rotator_control(const rotator_params *p, double measured, double wanted);

// Moves the axis through `dt` seconds with the relay `output` (+1, -1, 0; the
// controller's decision, or a forced output). When `stop_exactly` is set and
// the axis has no inertia (accel 0), a step that would carry it past the
// point where the controller switches off (`wanted` less the band, on the side
// it comes from) ends there, as a controller that watches continuously would
// stop it. A `dt` that is not positive changes nothing.
void rotator_move(const rotator_params *p, rotator_axis *a, int output, double dt,
                  int stop_exactly, double wanted);
