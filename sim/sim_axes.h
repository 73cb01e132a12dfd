// The RCU2's two rotator axes as one unit, shared by rcu2sim and the pointing
// benchmark: the wanted position a position request leaves (whole tenths,
// held at the end stops), the controller that steers each axis toward it from
// the position the unit measures, and the motors (sim/rotator_model.h).
//
// A plain record the caller keeps; nothing static. Positions the unit takes
// and tells are tenths of a degree, the motors' own degrees.
#pragma once

#include <stdint.h>

#include "sim/rotator_model.h"

struct sim_axes {
    rotator_params params[ROTATOR_AXES];  // azimuth, elevation
    rotator_axis motor[ROTATOR_AXES];
    int16_t wanted[ROTATOR_AXES];  // tenths; NO_WANTED_POSITION until the first position request
    uint8_t jammed[ROTATOR_AXES];  // the axis cannot turn: its relay switches, its motor stands
};

// Both axes at rest at azimuth `az`, elevation `el` (degrees), no wanted position.
void simaxes_init(sim_axes *x, const rotator_params params[ROTATOR_AXES], double az, double el);
// Forgets the wanted position (a reset of the unit); the antenna stays where it is.
void simaxes_forget_wanted(sim_axes *x);
// A position request: the wanted position in tenths, each held at its axis's end stops.
void simaxes_want(sim_axes *x, int16_t az, int16_t el);
// The controller's decision for axis `a` (+1, -1, 0) from the position the
// unit measures (tenths): toward the wanted position until within the axis's
// band, nothing while there is no wanted position.
int simaxes_direction(const sim_axes *x, int a, int16_t measured);
// Moves axis `a` through `dt` seconds with the relay `output` (a jammed axis
// only switches its relay and stands where it is); with
// `stop_exactly` an axis without inertia stops where the controller switches
// it off (rotator_move).
void simaxes_move(sim_axes *x, int a, int output, double dt, int stop_exactly);
// The motor's position in whole tenths, as a sensor without error reads it.
int16_t simaxes_position(const sim_axes *x, int a);
