// The rotator's guard, fed by every status block. A stall is watched from an
// anchor: the position and time at which the output came on (or the axis last
// moved GUARD_STALL_TENTHS from it, or the RCU2 counted a new switch-on); an
// output that stays on GUARD_STALL_WINDOW_MS from its anchor has stalled. A
// block is an output on toward the end of the range the axis stands at, with
// its wanted position farther that way, for GUARD_BLOCK_WINDOW_MS.
//
// A trip is logged once for the whole run of tries; the hold is applied to
// every position request the control cycle makes (guard_apply), so the manual
// target, the lead target and the park all stop at the held axis.
#include "control/rotator_guard.h"

#include <stdlib.h>
#include <string.h>

#include "base/log.h"
#include "base/station.h"

const int16_t GUARD_RANGE_MIN_TENTHS[GUARD_AXES] = {0, 0};
const int16_t GUARD_RANGE_MAX_TENTHS[GUARD_AXES] = {3600, 900};

static const char *const GUARD_AXIS_NAMES[GUARD_AXES] = {"AZ", "EL"};

namespace {

struct guard_watch {
    int anchored;
    uint32_t anchor_tick;
    int16_t anchor_tenths;
    uint32_t anchor_count;  // the RCU2's switch-ons of the axis at the anchor
    int blocked;
    uint32_t blocked_since;
};

}  // namespace

static struct {
    guard_view axis[GUARD_AXES];
    guard_watch watch[GUARD_AXES];
    uint32_t trips_total;
} gd;

void guard_reset(void)
{
    memset(&gd, 0, sizeof gd);
}

uint32_t guard_trips_total(void)
{
    return gd.trips_total;
}

int guard_held(int axis)
{
    if (axis < 0)
        return gd.axis[0].held || gd.axis[1].held;
    return axis < GUARD_AXES && gd.axis[axis].held;
}

const guard_view *guard_axis(int axis)
{
    return &gd.axis[axis < 0 || axis >= GUARD_AXES ? 0 : axis];
}

// The station record says which axes are held, for the name label.
static void guard_show(void)
{
    station.antenna.held_azimuth = gd.axis[0].held ? gd.axis[0].reason : 0;
    station.antenna.held_elevation = gd.axis[1].held ? gd.axis[1].reason : 0;
}

void guard_apply(int16_t *azimuth_tenths, int16_t *elevation_tenths)
{
    if (gd.axis[0].held)
        *azimuth_tenths = gd.axis[0].hold_tenths;
    if (gd.axis[1].held)
        *elevation_tenths = gd.axis[1].hold_tenths;
}

// The targets go out again, with or without the hold.
static void guard_ask_for_targets(void)
{
    station.target.changed = 1;
    station.manual.changed = !station.operation.automatic;
}

static void guard_trip(int axis, int reason, int16_t position, uint32_t now)
{
    guard_view *v = &gd.axis[axis];
    v->held = 1;
    v->reason = (uint8_t)reason;
    v->hold_tenths = position;
    v->held_since = now;
    v->trips++;
    gd.trips_total++;
    v->for_good = v->trips > GUARD_RETRIES;
    if (v->trips == 1)
        log_printf("ROT: osa %s %s (vystup zapnut, %.1f st), uz se nerizi; zkusi se znovu %d x po %d s, pak az po "
                   "stisku Automaticky.\n",
                   GUARD_AXIS_NAMES[axis], reason == GUARD_STALLED ? "se nehybe" : "tlaci na doraz", position / 10.0,
                   GUARD_RETRIES, GUARD_RETRY_MS / 1000);
    memset(&gd.watch[axis], 0, sizeof gd.watch[axis]);
    guard_show();
    guard_ask_for_targets();
}

// A free axis with an output on whose position has stayed within the band since its anchor.
static int guard_stalled(int axis, int on, int16_t position, uint32_t count, uint32_t now)
{
    guard_watch *w = &gd.watch[axis];
    int moved = abs(position - w->anchor_tenths) >= GUARD_STALL_TENTHS;
    int counted = !station.antenna.starts_unset && count != w->anchor_count;
    if (!on || !w->anchored || moved || counted) {
        w->anchored = on;
        w->anchor_tick = now;
        w->anchor_tenths = position;
        w->anchor_count = count;
        return 0;
    }
    return now - w->anchor_tick >= GUARD_STALL_WINDOW_MS;
}

// At an end of the range with the output on toward it and the wanted position beyond.
static int guard_against_end(int axis, int plus, int minus, int16_t position, int16_t wanted)
{
    if (wanted == NO_WANTED_POSITION)
        return 0;
    int at_max = position >= GUARD_RANGE_MAX_TENTHS[axis] - GUARD_END_TENTHS;
    int at_min = position <= GUARD_RANGE_MIN_TENTHS[axis] + GUARD_END_TENTHS;
    return (plus && at_max && wanted - position > GUARD_BEYOND_TENTHS) ||
           (minus && at_min && position - wanted > GUARD_BEYOND_TENTHS);
}

static int guard_blocked(int axis, int plus, int minus, int16_t position, int16_t wanted, uint32_t now)
{
    guard_watch *w = &gd.watch[axis];
    if (!guard_against_end(axis, plus, minus, position, wanted)) {
        w->blocked = 0;
        return 0;
    }
    if (!w->blocked) {
        w->blocked = 1;
        w->blocked_since = now;
    }
    return now - w->blocked_since >= GUARD_BLOCK_WINDOW_MS;
}

// A held axis is tried again once its wait is over, unless it is held for good;
// a tried axis that has not tripped again for another wait is well again.
static void guard_retry(int axis, uint32_t now)
{
    guard_view *v = &gd.axis[axis];
    if (v->held && !v->for_good && now - v->held_since >= GUARD_RETRY_MS) {
        v->held = 0;
        v->held_since = now;
        guard_show();
        guard_ask_for_targets();
    } else if (!v->held && v->trips && now - v->held_since >= GUARD_RETRY_MS) {
        v->trips = 0;
        v->reason = GUARD_FREE;
    }
}

void guard_status(uint32_t now)
{
    const station_antenna *a = &station.antenna;
    const uint8_t plus[GUARD_AXES] = {a->output_az_plus, a->output_el_plus};
    const uint8_t minus[GUARD_AXES] = {a->output_az_minus, a->output_el_minus};
    const int16_t position[GUARD_AXES] = {a->azimuth_tenths, a->elevation_tenths};
    const int16_t wanted[GUARD_AXES] = {a->wanted_azimuth_tenths, a->wanted_elevation_tenths};
    const uint32_t count[GUARD_AXES] = {a->starts_az_plus + a->starts_az_minus, a->starts_el_plus + a->starts_el_minus};
    for (int axis = 0; axis < GUARD_AXES; axis++) {
        guard_retry(axis, now);
        if (gd.axis[axis].held)
            continue;
        int on = plus[axis] || minus[axis];
        if (guard_stalled(axis, on, position[axis], count[axis], now))
            guard_trip(axis, GUARD_STALLED, position[axis], now);
        else if (guard_blocked(axis, plus[axis], minus[axis], position[axis], wanted[axis], now))
            guard_trip(axis, GUARD_BLOCKED, position[axis], now);
    }
}

void guard_release(void)
{
    int any = guard_held(-1);
    memset(gd.axis, 0, sizeof gd.axis);
    memset(gd.watch, 0, sizeof gd.watch);
    guard_show();
    if (any) {
        log_printf("ROT: obsluha uvolnila osy rotatoru.\n");
        guard_ask_for_targets();
    }
}
