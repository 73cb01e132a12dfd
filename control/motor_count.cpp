// The counting rule of the rotator's motion between status blocks, shared by
// the pass report and the logbook so that both count the same starts.
//
// A start is an output switching on: the RCU2's switch-on count tells it
// (and sees a relay that closes and opens between two blocks), unless the
// count cannot be trusted (not yet set, or a jump larger than a relay can make,
// as after an RCU2 reset); then an output seen off and then on. The travel is
// the change of the axis while a motor of it ran, so the reading's noise while
// standing adds nothing.
#include "control/motor_count.h"

#include <stdlib.h>
#include <string.h>

#include "base/station.h"

void motorcount_block_now(motor_block *b, uint32_t now)
{
    const station_antenna *a = &station.antenna;
    b->tick = now;
    b->out[0] = a->output_az_plus != 0;
    b->out[1] = a->output_az_minus != 0;
    b->out[2] = a->output_el_plus != 0;
    b->out[3] = a->output_el_minus != 0;
    b->count[0] = a->starts_az_plus;
    b->count[1] = a->starts_az_minus;
    b->count[2] = a->starts_el_plus;
    b->count[3] = a->starts_el_minus;
    b->counts_known = !a->starts_unset;
    b->position_tenths[0] = a->azimuth_tenths;
    b->position_tenths[1] = a->elevation_tenths;
}

// The switch-ons of output `i` between the two blocks.
static uint32_t motorcount_switch_ons(const motor_block *last, const motor_block *now, int i)
{
    uint32_t seen = now->out[i] && !last->out[i];
    if (!last->counts_known || !now->counts_known)
        return seen;
    uint32_t counted = now->count[i] - last->count[i];
    uint32_t most = (now->tick - last->tick) / MOTOR_RELAY_CYCLE_MS + 1;
    return counted <= most && counted > seen ? counted : seen;
}

// The way an axis runs now (+1, -1), or ran during the interval; 0 when neither tells.
static int8_t motorcount_direction(const motor_block *now, int plus, uint32_t ons_plus, uint32_t ons_minus)
{
    if (now->out[plus] != now->out[plus + 1])
        return now->out[plus] ? 1 : -1;
    if ((ons_plus != 0) != (ons_minus != 0))
        return ons_plus ? 1 : -1;
    return 0;
}

static void motorcount_axis(motor_last *last, const motor_block *now, int axis, motor_motion *out)
{
    const motor_block *was = &last->block;
    int plus = 2 * axis, minus = plus + 1;
    uint32_t ons_plus = motorcount_switch_ons(was, now, plus), ons_minus = motorcount_switch_ons(was, now, minus);
    out->starts[axis] = ons_plus + ons_minus;
    int ran_before = was->out[plus] || was->out[minus], runs = now->out[plus] || now->out[minus];
    if (out->starts[axis] || ran_before || runs)
        out->travel_tenths[axis] = (uint32_t)abs((int16_t)(now->position_tenths[axis] - was->position_tenths[axis]));
    uint32_t gap_ms = now->tick - was->tick;
    if (gap_ms <= MOTOR_LONGEST_GAP_MS)
        out->run_s[axis] = (ran_before + runs) * gap_ms / 2000.0;  // on from one block to the next, or half of it
    int8_t direction = motorcount_direction(now, plus, ons_plus, ons_minus);
    if (direction && last->direction[axis] && direction != last->direction[axis] && out->starts[axis])
        out->reversals[axis] = 1;
    if (direction)
        last->direction[axis] = direction;
}

int motorcount_step(motor_last *last, const motor_block *now, motor_motion *out)
{
    memset(out, 0, sizeof *out);
    int had = last->known;
    if (had)
        for (int axis = 0; axis < MOTOR_AXES; axis++)
            motorcount_axis(last, now, axis, out);
    last->known = 1;
    last->block = *now;
    return had;
}
