// The RCU2's axes: wanted positions in the unit's tenths, the controller and
// the motors of the shared rotator model.
#include "sim/sim_axes.h"

#include <math.h>
#include <string.h>

#include "base/station.h"

// Joins requests in tenths of a degree to motors that work in degrees. A request stores a clamped
// target for each axis, a measured position is weighed against it to choose a relay output, and
// the caller passes that output on to move the motor. Initialisation comes first, since clamping,
// steering and moving use the parameters it copies.
void simaxes_init(sim_axes *x, const rotator_params params[ROTATOR_AXES], double az, double el)
{
    memset(x, 0, sizeof *x);
    memcpy(x->params, params, sizeof x->params);
    rotator_init(&x->params[ROTATOR_AZ], &x->motor[ROTATOR_AZ], az);
    rotator_init(&x->params[ROTATOR_EL], &x->motor[ROTATOR_EL], el);
    simaxes_forget_wanted(x);
}

void simaxes_forget_wanted(sim_axes *x)
{
    for (int a = 0; a < ROTATOR_AXES; a++)
        x->wanted[a] = NO_WANTED_POSITION;
}

static int16_t held(int16_t tenths, const rotator_params *p)
{
    // End stops become tenths before comparing: 0 to 360 degrees gives 0 to 3600, so a request for
    // 3700 is stored as 3600.
    long lo = lround(p->min * 10.0), hi = lround(p->max * 10.0);
    return (int16_t)(tenths < lo ? lo : tenths > hi ? hi : tenths);
}

void simaxes_want(sim_axes *x, int16_t az, int16_t el)
{
    x->wanted[ROTATOR_AZ] = held(az, &x->params[ROTATOR_AZ]);
    x->wanted[ROTATOR_EL] = held(el, &x->params[ROTATOR_EL]);
}

int simaxes_direction(const sim_axes *x, int a, int16_t measured)
{
    if (x->wanted[a] == NO_WANTED_POSITION)
        return 0;
    // With a band of 1.0 and 100 wanted, a measured 89 gives +1 (1.1 degrees off) and 90 gives 0.
    return rotator_control(&x->params[a], measured / 10.0, x->wanted[a] / 10.0);
}

void simaxes_move(sim_axes *x, int a, int output, double dt, int stop_exactly)
{
    rotator_axis *m = &x->motor[a];
    double position = m->position, travelled = m->travelled;
    rotator_move(&x->params[a], m, output, dt, stop_exactly, x->wanted[a] / 10.0);
    // Restored only after the move, so the relay's starts and on-time still count.
    if (x->jammed[a]) {
        m->position = position;
        m->travelled = travelled;
        m->speed = 0.0;
    }
}

int16_t simaxes_position(const sim_axes *x, int a)
{
    return (int16_t)lround(x->motor[a].position * 10.0);
}
