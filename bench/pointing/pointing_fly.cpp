// One pass, one strategy, in simulated time. Every 10 ms: the tracking
// program's record when one is due (to the console's receiver, or to the
// follower), the chaser's check when its cycle comes round, the console's
// control tick, then 10 ms of the RCU2 stand-in's controller and motors; every
// 100 ms a sample of the angle between the antenna and the satellite.
#include "bench/pointing/pointing_fly.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "bench/pointing/pointing_station.h"
#include "config/elevation_limit.h"
#include "tracking/record.h"
#include "tracking/tracking.h"

enum {
    TICK_MS = 10,
    SAMPLE_TICKS = 10,
    CHASE_CYCLE_MS = 1000,
    FIRST_TICK = 1000,  // the console's tick count when the pass starts
};

static const double DEG = M_PI / 180.0;
static const double NO_SATELLITE = -90.0;
// The record's own rule: at or below this the tracking program follows no satellite.
static const double HEARD_ABOVE = -5.0;

enum strategy_kind { KIND_STATION, KIND_CHASE, KIND_FOLLOW };

struct strategy_row {
    const char *name;
    int kind;          // enum strategy_kind
    double parameter;  // the chaser's threshold in degrees; the console's /H (0: the setup's)
};

static const strategy_row strategies[STRATEGIES] = {
    {"lead target (the console, /H20)", KIND_STATION, 0},
    {"lead target, /H40", KIND_STATION, 40},
    {"lead target, /H50", KIND_STATION, 50},
    {"chase, 5 deg every 1 s", KIND_CHASE, 5.0},
    {"chase, 4 deg every 1 s", KIND_CHASE, 4.0},
    {"follow every record", KIND_FOLLOW, 0},
};

const char *pointing_strategy_name(int strategy)
{
    return strategy >= 0 && strategy < STRATEGIES ? strategies[strategy].name : nullptr;
}

void pointing_default_setup(pointing_setup *s)
{
    memset(s, 0, sizeof *s);
    rotator_preset_params(ROTATOR_SMALL, s->rotator);
    s->hysteresis = 20;
    s->record_ms = 500;
    s->track_step = 10.0;
    s->lead_in = 300.0;
    s->lead_out = 60.0;
    s->rest_az = 180.0;
    s->rest_el = 90.0;
}

double pointing_arc(double az1, double el1, double az2, double el2)
{
    double c = sin(el1 * DEG) * sin(el2 * DEG) + cos(el1 * DEG) * cos(el2 * DEG) * cos((az1 - az2) * DEG);
    return acos(c > 1.0 ? 1.0 : c < -1.0 ? -1.0 : c) / DEG;
}

static int limit_at(double az)
{
    int a = (int)lround(az) % 360;
    return elevation_limit_at((int16_t)(a < 0 ? a + 360 : a));
}

// The record the tracking program sends at `t`: the satellite with its track,
// or "no satellite" while it is below the horizon.
static int build_record(const pointing_pass *p, double t, const pointing_setup *s, tracking_record *rec)
{
    memset(rec, 0, sizeof *rec);
    pointing_look now;
    if (!p->look(p, t, &now))
        return 0;
    snprintf(rec->name, sizeof rec->name, "%s", p->satellite);
    rec->elevation = now.elevation > HEARD_ABOVE ? now.elevation : NO_SATELLITE;
    rec->azimuth = now.azimuth;
    rec->distance = now.range;
    rec->color = 0x0080FF;
    for (int k = 0; k < TRACK_POINTS; k++) {
        pointing_look ahead, behind;
        if (!p->look(p, t + (k + 1) * s->track_step, &ahead) ||
            !p->look(p, t - (k + 1) * s->track_step, &behind))
            return 0;
        rec->future_track[k] = {ahead.azimuth * 1000.0, ahead.elevation * 1000.0};
        rec->past_track[k] = {behind.azimuth * 1000.0, behind.elevation * 1000.0};
    }
    return 1;
}

static int send_record(const tracking_record *rec, uint32_t now)
{
    uint8_t data[RECORD_SIZE];
    uint8_t msg[MESSAGE_HEADER_SIZE + RECORD_SIZE];
    record_encode(rec, data);
    size_t len = record_message_encode(TRACKING_SENDER_CLASS, TRACKING_KIND_TAG, data, RECORD_SIZE, msg,
                                       sizeof msg);
    if (!len)
        return 0;
    console_datagram(msg, len, now);
    return 1;
}

struct flight {
    const pointing_pass *pass;
    const pointing_setup *setup;
    int strategy;
    pointing_rig rig;
    pointing_run *out;
};

// The record due at `t`, to whoever listens to records.
static int record_due(flight *f, double t, uint32_t now)
{
    int kind = strategies[f->strategy].kind;
    if (kind == KIND_CHASE)
        return 1;
    tracking_record rec;
    if (!build_record(f->pass, t, f->setup, &rec))
        return 0;
    if (kind == KIND_STATION)
        return send_record(&rec, now);
    if (rec.elevation > HEARD_ABOVE)
        rig_want(&f->rig, rec.azimuth, rec.elevation < 0.0 ? 0.0 : rec.elevation);
    return 1;
}

// The chaser reads the rotator's position and sends the satellite's own when
// the antenna is farther than its threshold from it.
static void chase(flight *f, const pointing_look *sat)
{
    if (!(sat->elevation > HEARD_ABOVE))
        return;
    double el = sat->elevation < 0.0 ? 0.0 : sat->elevation;
    double ant_az = rig_measured(&f->rig, ROTATOR_AZ) / 10.0;
    double ant_el = rig_measured(&f->rig, ROTATOR_EL) / 10.0;
    if (pointing_arc(ant_az, ant_el, sat->azimuth, el) > strategies[f->strategy].parameter)
        rig_want(&f->rig, sat->azimuth, el);
}

static uint32_t starts_of(const pointing_rig *r)
{
    return r->ax[ROTATOR_AZ].starts + r->ax[ROTATOR_EL].starts;
}

static void sample(flight *f, const pointing_look *sat, uint32_t *starts_seen)
{
    uint32_t starts = starts_of(&f->rig);
    int workable = sat->elevation >= 0.0 && sat->elevation >= limit_at(sat->azimuth);
    if (!workable)
        f->out->starts_unworkable += starts - *starts_seen;
    *starts_seen = starts;
    if (!workable)
        return;
    const rotator_axis *ax = f->rig.ax;
    double e = pointing_arc(ax[ROTATOR_AZ].position, ax[ROTATOR_EL].position, sat->azimuth, sat->elevation);
    f->out->errors.push_back((float)e);
}

static int fly_ticks(flight *f, double t0, long ticks)
{
    const int record_ticks = f->setup->record_ms / TICK_MS;
    const int chase_ticks = CHASE_CYCLE_MS / TICK_MS;
    const int kind = strategies[f->strategy].kind;
    uint32_t starts_seen = 0;
    for (long k = 0; k < ticks; k++) {
        double t = t0 + k * (TICK_MS / 1000.0);
        uint32_t now = (uint32_t)(FIRST_TICK + k * TICK_MS);
        pointing_look sat;
        if (!f->pass->look(f->pass, t, &sat))
            return 0;
        if (k % record_ticks == 0 && !record_due(f, t, now))
            return 0;
        if (kind == KIND_CHASE && k % chase_ticks == 0)
            chase(f, &sat);
        if (kind == KIND_STATION)
            console_tick(now);
        rig_step(&f->rig, TICK_MS / 1000.0);
        if (k % SAMPLE_TICKS == 0)
            sample(f, &sat, &starts_seen);
    }
    return 1;
}

int pointing_fly(const pointing_pass *pass, int strategy, const pointing_setup *s, pointing_run *out)
{
    if (strategy < 0 || strategy >= STRATEGIES || s->record_ms < TICK_MS)
        return 0;
    flight f = {pass, s, strategy, {}, out};
    out->errors.clear();
    out->starts_unworkable = 0;
    rig_init(&f.rig, s->rotator, s->rest_az, s->rest_el);
    const strategy_row *row = &strategies[strategy];
    if (row->kind == KIND_STATION)
        console_start(&f.rig, row->parameter > 0 ? (int)row->parameter : s->hysteresis, FIRST_TICK);
    double t0 = pass->aos - s->lead_in;
    long ticks = (long)((pass->los + s->lead_out - t0) * 1000.0 / TICK_MS);
    int ok = fly_ticks(&f, t0, ticks);
    if (row->kind == KIND_STATION)
        console_stop();
    out->starts = starts_of(&f.rig);
    out->travelled = f.rig.ax[ROTATOR_AZ].travelled + f.rig.ax[ROTATOR_EL].travelled;
    return ok;
}
