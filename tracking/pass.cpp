// Pass geometry: keeps the antenna still while the satellite is in its beam and
// then sends it ahead along the predicted track, and the pass state that holds
// that lead target until the rotator has started and stopped.
#include "tracking/pass.h"

#include <math.h>

#include "base/station.h"
#include "base/sky_angle.h"
#include "config/elevation_limit.h"
#include "tracking/plan.h"

enum {
    WALK_STEPS = 500,        // ten sub-steps for each of the 50 track points
    SUB_STEPS = 10,
    WAIT_START_MS = 2000,    // the rotator must start within this
    OUTPUTS_OFF_MS = 500,    // outputs off this long: the move is over
    MOVING_MAX_MS = 5000,    // a move is never held longer than this
};
// Planned pointing under the limit: the hysteresis this much wider. No beam
// time is lost there, and with half as much again (3 degrees at /H20) the
// satellite coming above the limit is still within 3 degrees of the antenna
// on every low pass of the pointing benchmark; twice as much loses samples.
static const double BELOW_LIMIT_WIDER = 1.5;

static struct {
    uint32_t entered;      // tick at which the pass state was last entered
    uint32_t last_output;  // tick at which a rotator output was last seen on
} ps;

// x + 0.5 truncated, held inside int16 so that no value, however wild, makes
// the conversion undefined.
static int16_t round_int16(double x)
{
    double r = x + 0.5;
    if (!(r > -32768.0))
        return r != r ? 0 : -32768;
    if (r >= 32768.0)
        return 32767;
    return (int16_t)r;
}


// A candidate outside the sky (only a broken track gives one) ends the walk
// like an angle that is no number.
static int in_sky(double azimuth_deg, double elevation_deg)
{
    return azimuth_deg >= 0.0 && azimuth_deg <= 360.0 && elevation_deg <= 90.0;
}

static track_point walk_point(int k)
{
    track_point p;
    if (k == 0) {
        p.azimuth = station.tracking.azimuth_deg;
        p.elevation = station.tracking.elevation_deg;
    } else {
        p.azimuth = station.tracking.future_track[k - 1].azimuth / 1000.0;
        p.elevation = station.tracking.future_track[k - 1].elevation / 1000.0;
    }
    return p;
}

// Walks the predicted track until it leaves the hysteresis cone around the
// satellite; answers 1 with the last candidate inside the cone, 0 for none.
static int walk_track(sky_direction sat, double hysteresis, int16_t *lead_azim, int16_t *lead_elev)
{
    int found = 0;
    for (int i = 0; i < WALK_STEPS; i++) {
        int k = i / SUB_STEPS, r = i % SUB_STEPS;
        track_point p0 = walk_point(k);
        double p1_az = station.tracking.future_track[k].azimuth / 1000.0;
        double p1_el = station.tracking.future_track[k].elevation / 1000.0;
        double a = ((SUB_STEPS - r) * p0.azimuth + r * p1_az) / SUB_STEPS;
        double e = ((SUB_STEPS - r) * p0.elevation + r * p1_el) / SUB_STEPS;
        if (!in_sky(a, e))
            break;
        int limit = elevation_limit_nearest(a);
        if (limit > e)
            e = limit;
        if (!(sky_folded_angle_deg(sky_direction_of(a, e), sat) < hysteresis))
            break;
        *lead_azim = round_int16(a * 10.0);
        *lead_elev = round_int16(e * 10.0);
        found = 1;
    }
    return found;
}

// The antenna keeps its place while the satellite is within the hysteresis of
// where it points. Under a seam plan the place to keep is the plan's, which may
// be the end of the range while the satellite is across 0/360, and an antenna
// on the far side of the seam from it must move however near the directions are.
static int holds(sky_direction antenna, double sat_az, double sat_elev, double hysteresis)
{
    double aim_az = sat_az;
    if (!settings.planned || !plan_map(sat_az, &aim_az))
        return !(sky_folded_angle_deg(antenna, sky_direction_of(sat_az, sat_elev)) > hysteresis);
    if (fabs(station.antenna.azimuth_tenths / 10.0 - aim_az) > 180.0)
        return 0;
    return !(sky_folded_angle_deg(antenna, sky_direction_of(aim_az, sat_elev)) > hysteresis);
}

// Planned pointing while the satellite is still to rise: the antenna waits at
// the limit under the azimuth where it will, rather than following it under
// the horizon, and moves only when that point leaves its beam.
static int wait_for_rise(sky_direction antenna, double hysteresis, int16_t *lead_azim, int16_t *lead_elev, int *moved)
{
    double rise_az;
    if (!settings.planned || !plan_rise(&rise_az))
        return 0;
    double rise_el = elevation_limit_nearest(rise_az);
    if (holds(antenna, rise_az, rise_el, hysteresis))
        return 1;
    *lead_azim = plan_place(round_int16(rise_az * 10.0));
    *lead_elev = (int16_t)elevation_limit_tenths(*lead_azim);
    *moved = 1;
    return 1;
}

// Planned pointing: the RCU2 brings an axis to rest short of its wanted
// position (its band less the coasting: on the small rotator's elevation most
// of a degree); a target that far beyond on each axis that moves by more than
// that leaves the antenna where the walk meant it, inside the rotator's range.
// A network client's positions get the hysteresis rule only.
static int16_t beyond_stop(int16_t lead, int16_t now, int axis, int lo, int hi)
{
    double shortfall = plan_stop_short(axis), d = lead - now;
    if (!(fabs(d) > fabs(shortfall)))
        return lead;
    double aimed = lead + (d > 0 ? shortfall : -shortfall);
    return round_int16(aimed < lo ? lo : aimed > hi ? hi : aimed);
}

void pass_lead_target(int16_t *lead_azim, int16_t *lead_elev, int *moved)
{
    *moved = 0;
    sky_direction antenna = sky_direction_of(station.antenna.azimuth_tenths / 10.0, station.antenna.elevation_tenths / 10.0);
    double hysteresis = settings.hysteresis / 10.0;

    int sat_limit = elevation_limit_nearest(station.tracking.azimuth_deg);
    double sat_elev = station.tracking.elevation_deg;
    if (sat_limit > station.tracking.elevation_deg) {
        if (!settings.planned) {
            *lead_azim = round_int16(station.tracking.azimuth_deg * 10.0);
            *lead_elev = (int16_t)(sat_limit * 10);
            return;
        }
        // Planned pointing: where the antenna can point, the satellite raised
        // to the limit, is what the beam keeps; a satellite moving along under
        // the limit then restarts the motors no more often than one above it,
        // and with the wider hysteresis less often.
        sat_elev = sat_limit;
    }
    if (wait_for_rise(antenna, hysteresis, lead_azim, lead_elev, moved))
        return;
    if (sat_elev > station.tracking.elevation_deg)
        hysteresis *= BELOW_LIMIT_WIDER;
    sky_direction sat = sky_direction_of(station.tracking.azimuth_deg, sat_elev);
    if (holds(antenna, station.tracking.azimuth_deg, sat_elev, hysteresis))
        return;

    if (!walk_track(sat, hysteresis, lead_azim, lead_elev)) {
        *lead_azim = station.antenna.azimuth_tenths;
        *lead_elev = station.antenna.elevation_tenths;
        return;
    }
    *moved = 1;
    if (settings.planned)
        *lead_azim = plan_place(*lead_azim);
    if (settings.planned && !station.tracking.from_client) {
        *lead_azim = beyond_stop(*lead_azim, station.antenna.azimuth_tenths, PLAN_AZ, 0, 3600);
        *lead_elev = beyond_stop(*lead_elev, station.antenna.elevation_tenths, PLAN_EL, 0, 900);
    }
    int m = elevation_limit_tenths(*lead_azim);
    if (*lead_elev < m)
        *lead_elev = (int16_t)m;
}

static int rotator_running(void)
{
    return station.antenna.output_az_plus || station.antenna.output_az_minus || station.antenna.output_el_plus || station.antenna.output_el_minus;
}

static void enter(uint8_t state, uint32_t now)
{
    station.target.pass_state = state;
    ps.entered = now;
}

void pass_step(uint32_t now)
{
    switch (station.target.pass_state) {
    case PASS_IDLE:
        if (station.tracking.satellite_name[0]) {
            int moved;
            if (settings.planned)
                plan_update(now);
            pass_lead_target(&station.target.sent_azimuth_tenths, &station.target.sent_elevation_tenths, &moved);
            if (moved)
                enter(PASS_WAIT_START, now);
        } else {
            station.target.sent_azimuth_tenths = station.target.azimuth_tenths;
            station.target.sent_elevation_tenths = station.target.elevation_tenths;
        }
        break;
    case PASS_WAIT_START:
        if (rotator_running()) {
            enter(PASS_MOVING, now);
            ps.last_output = now;
        } else if (now - ps.entered > WAIT_START_MS) {
            enter(PASS_IDLE, now);
        }
        break;
    case PASS_MOVING:
        if (rotator_running())
            ps.last_output = now;
        else if (now - ps.last_output > OUTPUTS_OFF_MS)
            enter(PASS_IDLE, now);
        if (station.target.pass_state == PASS_MOVING && now - ps.entered > MOVING_MAX_MS)
            enter(PASS_IDLE, now);
        break;
    default:
        enter(PASS_IDLE, now);
        break;
    }
}

void pass_reset(void)
{
    station.target.pass_state = PASS_IDLE;
    ps.entered = 0;
    ps.last_output = 0;
}
