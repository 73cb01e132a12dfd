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
#include "control/logbook.h"
#include "control/pass_report.h"
#include "control/rotator_guard.h"
#include "base/station.h"
#include "tracking/plan.h"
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
// The record's own rule: at or below this elevation it tells no satellite.
static const double RECORD_NONE_AT = -5.0;
// trackfeed's lead-in sends a deeper satellite at this elevation.
static const double LEAD_IN_LOWEST = -4.9;

enum strategy_kind { KIND_STATION, KIND_CHASE, KIND_FOLLOW, KIND_AOS_CHASE };

struct strategy_row {
    const char *name;
    int kind;          // enum strategy_kind
    double parameter;  // the chaser's threshold in degrees; the console's /H in tenths
    int lead_in;       // the tracking program sends each pass from its lead-in on
    int planned;       // the console runs with /L
};

static const strategy_row strategies[STRATEGIES] = {
    {"lead target (the console, /H20)", KIND_STATION, 20, 0, 0},
    {"lead target, /H40", KIND_STATION, 40, 0, 0},
    {"lead target, /H50", KIND_STATION, 50, 0, 0},
    {"chase, 5 deg every 1 s", KIND_CHASE, 5.0, 0, 0},
    {"chase, 4 deg every 1 s", KIND_CHASE, 4.0, 0, 0},
    {"follow every record", KIND_FOLLOW, 0, 0, 0},
    {"lead target, /H20, trackfeed --lead-in", KIND_STATION, 20, 1, 0},
    {"planned (the console, /L, --lead-in)", KIND_STATION, 20, 1, 1},
    {"next AOS, then chase 5 deg every 1 s", KIND_AOS_CHASE, 5.0, 0, 0},
};

const char *pointing_strategy_name(int strategy)
{
    return strategy >= 0 && strategy < STRATEGIES ? strategies[strategy].name : nullptr;
}

void pointing_default_setup(pointing_setup *s)
{
    memset(s, 0, sizeof *s);
    rotator_preset_params(ROTATOR_SMALL, s->rotator);
    s->record_ms = 500;
    s->track_step = 10.0;
    s->heard_from = 0.0;
    s->lead_in = 300.0;
    s->lead_out = 60.0;
    s->rest_az = 180.0;
    s->rest_el = 90.0;
    s->feed_lead_in = 70.0;
    s->first_tick = FIRST_TICK;
}

double pointing_arc(double az1, double el1, double az2, double el2)
{
    double c = sin(el1 * DEG) * sin(el2 * DEG) + cos(el1 * DEG) * cos(el2 * DEG) * cos((az1 - az2) * DEG);
    return acos(c > 1.0 ? 1.0 : c < -1.0 ? -1.0 : c) / DEG;
}

static int limit_at(double az)
{
    return elevation_limit_at((int)lround(az));
}

// The satellite's look angles on the tick grid of one flight, from the last
// track point behind its first tick to the last one ahead of its last tick.
// Every strategy of a pass reads the same table, so the propagator runs once
// per tick of sky rather than once for every question asked of it.
static struct {
    pointing_look_fn look;  // the pass the table is of: its source, its look, its flight
    const void *source;
    double t0;
    long ticks, offset;
    std::vector<pointing_look> at;
} sky;

static int sky_fill(const pointing_pass *p, double t0, long ticks, long step_ticks)
{
    long offset = TRACK_POINTS * step_ticks;
    if (sky.look == p->look && sky.source == p->source && sky.t0 == t0 && sky.ticks == ticks &&
        sky.offset == offset)
        return 1;
    sky.look = nullptr;
    sky.at.resize((size_t)(ticks + 2 * offset));
    for (long i = 0; i < (long)sky.at.size(); i++)
        if (!p->look(p, t0 + (i - offset) * (TICK_MS / 1000.0), &sky.at[(size_t)i]))
            return 0;
    sky.look = p->look;
    sky.source = p->source;
    sky.t0 = t0;
    sky.ticks = ticks;
    sky.offset = offset;
    return 1;
}

// The look at tick `k` of the flight (negative, or past its end, for the tracks).
static const pointing_look *sky_at(long k)
{
    return &sky.at[(size_t)(k + sky.offset)];
}

// The record the tracking program sends at tick `k`: the satellite with its
// track, or "no satellite" while it is not told. With a lead-in of `lead_in`
// seconds it is told from that long before AOS as trackfeed tells it: where it
// is, but no deeper than -4.9 degrees.
static void build_record(const pointing_pass *p, long k, const pointing_setup *s, long step_ticks,
                         double lead_in, tracking_record *rec)
{
    memset(rec, 0, sizeof *rec);
    const pointing_look *now = sky_at(k);
    snprintf(rec->name, sizeof rec->name, "%.55s", p->satellite);
    double to_aos = s->lead_in - k * (TICK_MS / 1000.0);
    int early = to_aos > 0.0 && to_aos <= lead_in;
    int heard = (now->elevation >= s->heard_from && now->elevation > RECORD_NONE_AT) || early;
    rec->elevation = !heard ? NO_SATELLITE : early && !(now->elevation > LEAD_IN_LOWEST) ? LEAD_IN_LOWEST
                                                                                        : now->elevation;
    rec->azimuth = now->azimuth;
    rec->distance = now->range;
    rec->color = 0x0080FF;
    for (int j = 0; j < TRACK_POINTS; j++) {
        const pointing_look *ahead = sky_at(k + (j + 1) * step_ticks);
        const pointing_look *behind = sky_at(k - (j + 1) * step_ticks);
        rec->future_track[j] = {ahead->azimuth * 1000.0, ahead->elevation * 1000.0};
        rec->past_track[j] = {behind->azimuth * 1000.0, behind->elevation * 1000.0};
    }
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
    pointing_station_datagram(msg, len, now);
    return 1;
}

struct flight {
    const pointing_pass *pass;
    const pointing_setup *setup;
    int strategy;
    pointing_rig rig;
    pointing_run *out;
    long step_ticks;  // between track points
    double aos_az;    // where the pass rises
};

// The record due at tick `k`, to whoever listens to records.
static int record_due(flight *f, long k, uint32_t now)
{
    int kind = strategies[f->strategy].kind;
    if (kind == KIND_CHASE || kind == KIND_AOS_CHASE)
        return 1;
    tracking_record rec;
    double lead_in = strategies[f->strategy].lead_in ? f->setup->feed_lead_in : 0.0;
    build_record(f->pass, k, f->setup, f->step_ticks, lead_in, &rec);
    if (kind == KIND_STATION)
        return send_record(&rec, now);
    if (rec.elevation > RECORD_NONE_AT)
        pointing_rig_want(&f->rig, rec.azimuth, rec.elevation < 0.0 ? 0.0 : rec.elevation);
    return 1;
}

// The chaser reads the rotator's position and sends the satellite's own when
// the antenna is farther than its threshold from it. The AOS chaser sends the
// coming pass's AOS point while the satellite is down.
static void chase(flight *f, const pointing_look *sat)
{
    if (!(sat->elevation >= f->setup->heard_from && sat->elevation > RECORD_NONE_AT)) {
        if (strategies[f->strategy].kind == KIND_AOS_CHASE && sat->elevation < 0.0 &&
            f->rig.axes.wanted[ROTATOR_AZ] == NO_WANTED_POSITION)
            pointing_rig_want(&f->rig, f->aos_az, 0.0);
        return;
    }
    double el = sat->elevation < 0.0 ? 0.0 : sat->elevation;
    double ant_az = pointing_rig_measured(&f->rig, ROTATOR_AZ) / 10.0;
    double ant_el = pointing_rig_measured(&f->rig, ROTATOR_EL) / 10.0;
    if (pointing_arc(ant_az, ant_el, sat->azimuth, el) > strategies[f->strategy].parameter)
        pointing_rig_want(&f->rig, sat->azimuth, el);
}

static uint32_t starts_of(const pointing_rig *r)
{
    return r->axes.motor[ROTATOR_AZ].starts + r->axes.motor[ROTATOR_EL].starts;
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
    const rotator_axis *ax = f->rig.axes.motor;
    double e = pointing_arc(ax[ROTATOR_AZ].position, ax[ROTATOR_EL].position, sat->azimuth, sat->elevation);
    f->out->errors.push_back((float)e);
}

static int fly_ticks(flight *f, long ticks)
{
    const int record_ticks = f->setup->record_ms / TICK_MS;
    const int chase_ticks = CHASE_CYCLE_MS / TICK_MS;
    const int kind = strategies[f->strategy].kind;
    uint32_t starts_seen = 0;
    for (long k = 0; k < ticks; k++) {
        uint32_t now = (uint32_t)(f->setup->first_tick + k * TICK_MS);
        const pointing_look *sat = sky_at(k);
        if (k % record_ticks == 0 && !record_due(f, k, now))
            return 0;
        if ((kind == KIND_CHASE || kind == KIND_AOS_CHASE) && k % chase_ticks == 0)
            chase(f, sat);
        if (kind == KIND_STATION)
            pointing_station_tick(now);
        pointing_rig_step(&f->rig, TICK_MS / 1000.0);
        if (k % SAMPLE_TICKS == 0)
            sample(f, sat, &starts_seen);
    }
    return 1;
}

// The console's logbook and pass reports from the start of a flight on.
static void console_counts_start(void)
{
    passrep_reset();
    logbook_reset();
    tracking_set_record_hook(passrep_record);
}

// Their counts at the flight's end, the pass under way ended: both axes added.
static void console_counts_end(uint32_t now, pointing_run *out)
{
    passrep_finish(now);
    tracking_set_record_hook(nullptr);
    static pass_figures passes[PASS_KEPT];
    int n = passrep_passes(passes, PASS_KEPT);
    for (int i = 0; i < n; i++) {
        if (passes[i].starts_azim >= 0)
            out->report_starts += (uint64_t)(passes[i].starts_azim + passes[i].starts_elev);
        if (isfinite(passes[i].travelled))
            out->report_travel += passes[i].travelled;
    }
    const logbook_totals *t = logbook_now();
    for (int axis = 0; axis < LOGBOOK_AXES; axis++) {
        out->logbook_starts += t->axis[axis].starts;
        out->logbook_travel += t->axis[axis].travel_deg;
    }
}

int pointing_fly(const pointing_pass *pass, int strategy, const pointing_setup *s, pointing_run *out)
{
    long step_ticks = lround(s->track_step * 1000.0 / TICK_MS);
    if (strategy < 0 || strategy >= STRATEGIES || s->record_ms < TICK_MS || step_ticks < 1 ||
        step_ticks * TICK_MS != s->track_step * 1000.0)
        return 0;
    flight f = {pass, s, strategy, {}, out, step_ticks, 0.0};
    out->errors.clear();
    out->starts_unworkable = 0;
    out->logbook_starts = out->report_starts = 0;
    out->logbook_travel = out->report_travel = 0.0;
    double t0 = pass->aos - s->lead_in;
    long ticks = (long)((pass->los + s->lead_out - t0) * 1000.0 / TICK_MS);
    if (!sky_fill(pass, t0, ticks, step_ticks))
        return 0;
    pointing_look rise;
    if (!pass->look(pass, pass->aos, &rise))
        return 0;
    f.aos_az = rise.azimuth;
    pointing_rig_init(&f.rig, s->rotator, s->rest_az, s->rest_el);
    const strategy_row *row = &strategies[strategy];
    if (row->kind == KIND_STATION) {
        if (!s->in_sequence)
            plan_reset();
        pointing_station_start(&f.rig, (int)row->parameter, s->first_tick);
        settings.planned = (uint8_t)row->planned;
        console_counts_start();
    }
    int ok = fly_ticks(&f, ticks);
    out->guard_trips = row->kind == KIND_STATION ? guard_trips_total() : 0;  // the start reset them
    if (row->kind == KIND_STATION) {
        console_counts_end((uint32_t)(s->first_tick + ticks * TICK_MS), out);
        pointing_station_stop();
    }
    out->starts = starts_of(&f.rig);
    out->travelled = f.rig.axes.motor[ROTATOR_AZ].travelled + f.rig.axes.motor[ROTATOR_EL].travelled;
    out->end_az = f.rig.axes.motor[ROTATOR_AZ].position;
    out->end_el = f.rig.axes.motor[ROTATOR_EL].position;
    out->end_tick = (uint32_t)(s->first_tick + ticks * TICK_MS);
    return ok;
}
