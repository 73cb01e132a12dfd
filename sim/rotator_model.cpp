// One rotator axis and its controller: a dead-band controller on relays, a
// motor with a dead time, bounded acceleration and a top speed, and hard end
// stops. Integrates exactly for piecewise constant acceleration, so the answer
// does not depend on the step length beyond where the relay switches.
#include "sim/rotator_model.h"

#include <math.h>
#include <string.h>

struct preset_row {
    const char *name;
    rotator_params axis[ROTATOR_AXES];
};

// ideal: what the simulator always did. small: a small az/el rotator with AC
// motors on relays: a full turn in a minute, elevation at half that speed, up to
// speed in a third of a second, the brake released 0.4 s after the relay closes,
// and a controller that calls one degree on target.
static const preset_row presets[ROTATOR_PRESETS] = {
    {"ideal", {{3.0, 0.0, 0.0, 0.0, 0.0, 360.0}, {3.0, 0.0, 0.0, 0.0, 0.0, 90.0}}},
    {"small", {{6.0, 20.0, 0.4, 1.0, 0.0, 360.0}, {3.0, 20.0, 0.4, 1.0, 0.0, 90.0}}},
};

const char *rotator_preset_name(int preset)
{
    return preset >= 0 && preset < ROTATOR_PRESETS ? presets[preset].name : nullptr;
}

int rotator_preset_params(int preset, rotator_params out[ROTATOR_AXES])
{
    if (preset < 0 || preset >= ROTATOR_PRESETS)
        return 0;
    memcpy(out, presets[preset].axis, sizeof presets[preset].axis);
    return 1;
}

int rotator_preset_find(const char *name)
{
    for (int i = 0; name && i < ROTATOR_PRESETS; i++)
        if (!strcmp(name, presets[i].name))
            return i;
    return -1;
}

static double clamp(double v, double lo, double hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

void rotator_init(const rotator_params *p, rotator_axis *a, double position)
{
    memset(a, 0, sizeof *a);
    a->position = clamp(position, p->min, p->max);
}

int rotator_control(const rotator_params *p, double measured, double wanted)
{
    double err = wanted - measured;
    if (!(fabs(err) > p->band))
        return 0;
    return err > 0 ? 1 : -1;
}

// Speeds toward `target` for `t` seconds at the axis's acceleration and moves
// the position by the distance covered.
static void integrate(const rotator_params *p, rotator_axis *a, double target, double t)
{
    if (t <= 0.0)
        return;
    if (p->accel <= 0.0) {
        a->speed = target;
        a->position += target * t;
        return;
    }
    double dv = target - a->speed;
    double t_reach = fabs(dv) / p->accel;
    if (t_reach >= t) {
        double v1 = a->speed + (dv > 0 ? 1 : -1) * p->accel * t;
        a->position += (a->speed + v1) / 2.0 * t;
        a->speed = v1;
    } else {
        a->position += (a->speed + target) / 2.0 * t_reach + target * (t - t_reach);
        a->speed = target;
    }
}

// The relay: a new direction (a start or a reversal) counts a start and begins
// the dead time again; off clears it.
static void switch_relay(rotator_axis *a, int output)
{
    if (output != a->output) {
        if (output)
            a->starts++;
        a->on_time = 0.0;
    }
    a->output = (int8_t)output;
}

void rotator_move(const rotator_params *p, rotator_axis *a, int output, double dt,
                  int stop_exactly, double wanted)
{
    if (!(dt > 0.0))
        return;
    output = output > 0 ? 1 : output < 0 ? -1 : 0;
    switch_relay(a, output);
    double before = a->position;
    // While the brake holds, the motor does not pull: a coasting axis slows.
    double dead_left = output ? p->dead_time - a->on_time : 0.0;
    double in_dead = clamp(dead_left, 0.0, dt);
    integrate(p, a, 0.0, in_dead);
    integrate(p, a, output * p->max_speed, dt - in_dead);
    if (output)
        a->on_time += dt;

    if (stop_exactly && p->accel <= 0.0 && output) {
        double stop = wanted - output * p->band;
        if ((output > 0 && before < stop && a->position >= stop) ||
            (output < 0 && before > stop && a->position <= stop)) {
            a->position = stop;
            a->speed = 0.0;
        }
    }
    double held = clamp(a->position, p->min, p->max);
    if (held != a->position)
        a->speed = 0.0;
    a->position = held;
    a->travelled += fabs(a->position - before);
}
