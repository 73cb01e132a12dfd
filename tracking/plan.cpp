// Planned pointing: the seam plan and what it learns. A pass's track is
// unwrapped (its azimuth runs on past 360 or below 0 where it crosses north);
// the rotator covers one window of 360 degrees of it, a frame, and the full
// turn moves it from one frame to the next. Each way of placing that turn is
// flown on the predicted track, the antenna moving at the rotator's speed, and
// the one that keeps the satellite in the beam longest wins.
#include "tracking/plan.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "base/log.h"
#include "base/sky_angle.h"
#include "config/elevation_limit.h"

static const double RADIANS_PER_DEGREE = M_PI / 180.0;
static const double AZ_MIN = 0.0, AZ_MAX = 360.0;  // the rotator's range: no overlap
static const double SPEED_MAX = 60.0;     // degrees a second; a faster reading is a jump in the position
static const double SPEED_STILL = 0.05;   // below this an axis with its output on is not moving
static const double SETTLE_S = 1.0;       // an output on this long has its motor past the dead time
static const double STUCK_S = 3.0;        // outputs on and no movement this long: the speed is unusable
static const double STATUS_GAP_S = 2.0;   // status blocks farther apart give no speed
static const double TIE_S = 0.05;         // beam time differences below this are no difference
static const double STOP_MAX = 30.0;      // tenths; an axis resting farther from its target was stopped, not coasting
enum {
    SUB_STEPS = 10,  // per track step, as the walk of the lead target
    SAMPLES = TRACK_POINTS * SUB_STEPS + 1,
    NEVER = SAMPLES,  // a turn after the end of the track: none
};

// One axis coming to rest after a move.
struct axis_stop {
    int8_t settling;  // the direction of the move just ended; 0: none
    int16_t pos;      // tenths, at the last status block
    int16_t wanted;   // the wanted position the move went for
    int have;
    double shortfall;  // tenths along the move
};

static struct {
    axis_stop stop[PLAN_AXES];
    // The speed, from the status blocks.
    int have_status;
    uint32_t status_tick;
    int16_t status_az;
    int8_t status_out;
    double on_s;       // the azimuth output has been on in one direction this long
    double still_s;    // of it, without movement
    double speed;      // learned, degrees a second; 0 none
    int speed_failed;  // the learned speed was dropped and the log said so
    // The track step, from the records.
    uint32_t record_tick;
    int have_track;
    char track_name[SATNAME_SIZE];  // whose track `track` is
    track_point track[TRACK_POINTS];
    double step_s;
    int replan_due;  // a record came since the last plan
    // The satellite across north, and the plan for its pass.
    char name[SATNAME_SIZE];
    int following;
    double last_az;
    double offset;  // unwrapped azimuth = tracking.azimuth_deg + offset
    int active;
    int frame_before, frame_after;
    uint32_t turn_tick;
    int turn_pending;  // the turn is still to come at turn_tick
    uint32_t now;
} pl;

void plan_reset(void)
{
    memset(&pl, 0, sizeof pl);
}

double plan_speed(void)
{
    if (settings.rotator_speed)
        return settings.rotator_speed / 10.0;
    return pl.speed;
}

double plan_step(void)
{
    return pl.step_s;
}

// ---- Learning the speed ----

static void speed_sample(double v, double dt)
{
    if (v > SPEED_MAX)
        return;
    if (v < SPEED_STILL) {
        pl.still_s += dt;
        if (pl.still_s >= STUCK_S && !pl.speed_failed) {
            pl.speed = 0.0;
            pl.speed_failed = 1;
            log_printf("PLAN: rotator se pri zapnutem vystupu azimutu netoci; otoceni pres sever se "
                       "planuje bez jeho rychlosti.\n");
        }
        return;
    }
    pl.still_s = 0.0;
    pl.speed_failed = 0;
    // Smoothed: one reading taken across a status block's jitter moves it a quarter.
    pl.speed = pl.speed > 0.0 ? pl.speed + 0.25 * (v - pl.speed) : v;
}

// ---- Learning where an axis stops ----

// While the output is on the move's direction and wanted position are kept;
// once off, the first block that finds the axis where the last one did has it
// at rest. A new wanted position in between makes the rest no sample.
static void stop_learn(axis_stop *s, int8_t out, int16_t pos, int16_t wanted)
{
    if (out) {
        s->settling = out;
        s->wanted = wanted;
    } else if (s->settling && pos == s->pos) {
        double sample = (double)(s->wanted - pos) * s->settling;
        if (wanted == s->wanted && wanted != NO_WANTED_POSITION && fabs(sample) <= STOP_MAX) {
            s->shortfall = s->have ? s->shortfall + 0.25 * (sample - s->shortfall) : sample;
            s->have = 1;
        }
        s->settling = 0;
    }
    s->pos = pos;
}

double plan_stop_short(int axis)
{
    return axis >= 0 && axis < PLAN_AXES ? pl.stop[axis].shortfall : 0.0;
}

void plan_status(uint32_t now)
{
    stop_learn(&pl.stop[PLAN_AZ], station.antenna.output_az_plus ? 1 : station.antenna.output_az_minus ? -1 : 0, station.antenna.azimuth_tenths, station.antenna.wanted_azimuth_tenths);
    stop_learn(&pl.stop[PLAN_EL], station.antenna.output_el_plus ? 1 : station.antenna.output_el_minus ? -1 : 0, station.antenna.elevation_tenths, station.antenna.wanted_elevation_tenths);
    int8_t out = station.antenna.output_az_plus ? 1 : station.antenna.output_az_minus ? -1 : 0;
    double dt = (now - pl.status_tick) / 1000.0;
    if (pl.have_status && out && out == pl.status_out && dt > 0.0 && dt <= STATUS_GAP_S) {
        pl.on_s += dt;
        if (pl.on_s > SETTLE_S)
            speed_sample(fabs(station.antenna.azimuth_tenths - pl.status_az) / 10.0 / dt, dt);
    } else {
        pl.on_s = 0.0;
        pl.still_s = 0.0;
    }
    pl.have_status = 1;
    pl.status_tick = now;
    pl.status_az = station.antenna.azimuth_tenths;
    pl.status_out = out;
}

// ---- The sky ----

struct look {
    double az, el;  // degrees; az unwrapped
};

static double wrapped(double az)
{
    double a = fmod(az, 360.0);
    return a < 0.0 ? a + 360.0 : a;
}

static int workable(double az, double el)
{
    return el >= 0.0 && el >= elevation_limit_nearest(az);
}

static double clamp_range(double az)
{
    return az < AZ_MIN ? AZ_MIN : az > AZ_MAX ? AZ_MAX : az;
}

// The azimuth `az` continued from `from` the short way round.
static double unwrap_near(double az, double from)
{
    double d = az - from;
    return from + d - 360.0 * floor((d + 180.0) / 360.0);
}

static int frame_of(double az)
{
    return (int)floor(az / 360.0);
}

// The pass on the sub-step grid: satellite, then the track, unwrapped from
// the satellite's azimuth. Answers 0 for a track that is no numbers.
static int sample_pass(const plan_pass *p, look *at)
{
    look prev = {p->sat_az, p->sat_el};
    at[0] = prev;
    for (int k = 0; k < TRACK_POINTS; k++) {
        look next = {unwrap_near(p->track[k].azimuth / 1000.0, prev.az), p->track[k].elevation / 1000.0};
        if (!isfinite(next.az) || !isfinite(next.el))
            return 0;
        for (int r = 1; r <= SUB_STEPS; r++) {
            look *s = &at[k * SUB_STEPS + r];
            s->az = prev.az + (next.az - prev.az) * r / SUB_STEPS;
            s->el = prev.el + (next.el - prev.el) * r / SUB_STEPS;
        }
        prev = next;
    }
    return isfinite(p->sat_az) && isfinite(p->sat_el);
}

struct flown {
    double lost_s, travel;
};

// Flies a turn at sample `turn` (NEVER: none) on the track: the antenna moves
// at the speed (unknown: at once) toward the satellite in its frame, held at
// the range's ends, and every workable sample it misses counts.
static flown fly(const plan_pass *p, const look *at, const int *can, int before, int after, int turn)
{
    double dt = p->step_s / SUB_STEPS, reach = p->speed * dt, cos_beam = cos(p->beam * RADIANS_PER_DEGREE);
    double y = p->antenna_az;
    flown f = {0.0, 0.0};
    for (int i = 0; i < SAMPLES; i++) {
        double x = clamp_range(at[i].az - 360.0 * (i < turn ? before : after));
        double step = x - y;
        if (p->speed > 0.0 && fabs(step) > reach)
            step = step > 0 ? reach : -reach;
        y += step;
        f.travel += fabs(step);
        if (!can[i])
            continue;
        double limit = elevation_limit_nearest(at[i].az);
        double e = at[i].el > limit ? at[i].el : limit;
        if (sky_angle_cos(y, e, at[i].az, at[i].el) < cos_beam)
            f.lost_s += dt;
    }
    return f;
}

static int better(flown a, flown b, int later_wins)
{
    if (a.lost_s < b.lost_s - TIE_S)
        return 1;
    if (a.lost_s > b.lost_s + TIE_S)
        return 0;
    if (a.travel < b.travel - 1.0)
        return 1;
    if (a.travel > b.travel + 1.0)
        return 0;
    return later_wins;
}

// The best turn from frame `before` to `after` (NEVER: none) and what it costs.
static int best_turn(const plan_pass *p, const look *at, const int *can, int before, int after, flown *cost)
{
    // Without a speed the turn is weighed as taking no time: the latest of
    // equal turns then holds at the seam as long as the beam keeps the satellite.
    int later_wins = !(p->speed > 0.0);
    int best = -1;
    for (int c = 0; c <= TRACK_POINTS + 1; c++) {
        int turn = c <= TRACK_POINTS ? c * SUB_STEPS : NEVER;
        if (before == after && turn != NEVER)
            continue;
        flown f = fly(p, at, can, before, after, turn);
        if (best < 0 || better(f, *cost, later_wins)) {
            best = turn;
            *cost = f;
        }
    }
    return best;
}

void plan_choose(const plan_pass *p, plan_choice *out)
{
    memset(out, 0, sizeof *out);
    static look at[SAMPLES];
    static int can[SAMPLES];
    if (!(p->step_s > 0.0) || !isfinite(p->antenna_az) || !sample_pass(p, at))
        return;
    int first = -1, last = -1, split = 0;
    for (int i = 0; i < SAMPLES; i++) {
        can[i] = workable(at[i].az, at[i].el);
        if (!can[i])
            continue;
        first = first < 0 ? i : first;
        split |= last >= 0 && frame_of(at[i].az) != frame_of(at[last].az);
        last = i;
    }
    if (first < 0)
        return;
    // The frame the antenna is in now, and the one the pass ends in.
    int antenna = (int)lround((at[0].az - p->antenna_az) / 360.0);
    int after = frame_of(at[last].az);
    if (!split && antenna == after && frame_of(at[0].az) == after)
        return;
    // The turn goes from the antenna's frame, or from the one the pass begins in.
    int starts[2] = {antenna, frame_of(at[first].az)};
    int best = -1, before = antenna;
    flown cost = {0.0, 0.0};
    for (int k = 0; k < (starts[1] == starts[0] ? 1 : 2); k++) {
        flown f = {0.0, 0.0};
        int turn = best_turn(p, at, can, starts[k], after, &f);
        if (best < 0 || better(f, cost, 0)) {
            best = turn;
            before = starts[k];
            cost = f;
        }
    }
    out->frame_before = before;
    out->frame_after = after;
    out->lost_s = cost.lost_s;
    // One frame for the whole pass, across the seam from the antenna or from
    // the satellite now: the antenna goes to it at once.
    out->kind = before == after || best != NEVER ? PLAN_TURN : PLAN_HOLD;
    out->turn_in_s = before == after || best == NEVER ? 0.0 : best * p->step_s / SUB_STEPS;
}

// ---- The plan for the tracked pass ----

static double arc_between(const track_point *a, const track_point *b)
{
    return sky_angle_deg(a->azimuth / 1000.0, a->elevation / 1000.0, b->azimuth / 1000.0, b->elevation / 1000.0);
}

// How far the track moved since the last record against how far apart its
// points are gives the seconds between points. The time is the receiver's:
// tracking.last_record_tick_ms also moves for a network client's every line.
void plan_record(uint32_t now)
{
    double dt = (now - pl.record_tick) / 1000.0;
    if (pl.have_track && strcmp(pl.track_name, station.tracking.satellite_name) == 0 && dt > 0.0 && dt < PLAN_STEP_MAX_S) {
        double along = 0.0, moved = 0.0;
        for (int j = 0; j + 1 < TRACK_POINTS; j++) {
            along += arc_between(&pl.track[j], &pl.track[j + 1]);
            moved += arc_between(&pl.track[j], &station.tracking.future_track[j]);
        }
        double step = moved > 1e-6 ? dt * along / moved : 0.0;
        if (isfinite(step) && step > 0.001 && step <= PLAN_STEP_MAX_S)
            pl.step_s = step;
    }
    memcpy(pl.track, station.tracking.future_track, sizeof pl.track);
    snprintf(pl.track_name, sizeof pl.track_name, "%s", station.tracking.satellite_name);
    pl.have_track = 1;
    pl.record_tick = now;
    pl.replan_due = 1;
}

static int current_frame(void)
{
    if (pl.turn_pending && (int32_t)(pl.now - pl.turn_tick) < 0)
        return pl.frame_before;
    pl.turn_pending = 0;
    return pl.frame_after;
}

static void replan(void)
{
    plan_pass p;
    p.sat_az = station.tracking.azimuth_deg + pl.offset;
    p.sat_el = station.tracking.elevation_deg;
    memcpy(p.track, station.tracking.future_track, sizeof p.track);
    p.step_s = pl.step_s;
    p.antenna_az = station.antenna.azimuth_tenths / 10.0;
    p.speed = plan_speed();
    p.beam = settings.hysteresis / 10.0;
    plan_choice c;
    plan_choose(&p, &c);
    if (c.kind == PLAN_NO_SEAM) {
        pl.active = 0;
        return;
    }
    // A turn already made for this crossing is not undone.
    if (pl.active && !pl.turn_pending && c.frame_before == pl.frame_before && c.frame_after == pl.frame_after)
        return;
    pl.active = 1;
    pl.frame_before = c.frame_before;
    pl.frame_after = c.kind == PLAN_HOLD ? c.frame_before : c.frame_after;
    pl.turn_pending = c.kind == PLAN_TURN && c.turn_in_s > 0.0;
    pl.turn_tick = pl.now + (uint32_t)lround(c.turn_in_s * 1000.0);
}

// The satellite's azimuth continued across north, pass after pass.
static void follow_satellite(void)
{
    if (!pl.following || strcmp(pl.name, station.tracking.satellite_name) != 0) {
        snprintf(pl.name, sizeof pl.name, "%s", station.tracking.satellite_name);
        pl.following = 1;
        pl.offset = 0.0;
        pl.active = 0;
    } else if (station.tracking.azimuth_deg - pl.last_az > 180.0) {
        pl.offset -= 360.0;
    } else if (station.tracking.azimuth_deg - pl.last_az < -180.0) {
        pl.offset += 360.0;
    }
    pl.last_az = station.tracking.azimuth_deg;
}

void plan_update(uint32_t now)
{
    pl.now = now;
    if (!station.tracking.satellite_name[0] || station.tracking.from_client || !isfinite(station.tracking.azimuth_deg)) {
        pl.following = 0;
        pl.active = 0;
        return;
    }
    follow_satellite();
    if (!pl.replan_due)
        return;
    pl.replan_due = 0;
    if (pl.step_s > 0.0)
        replan();
}

int plan_map(double azimuth, double *mapped)
{
    if (!pl.active)
        return 0;
    double u = unwrap_near(azimuth, station.tracking.azimuth_deg) + pl.offset;
    *mapped = clamp_range(u - 360.0 * current_frame());
    return 1;
}

int16_t plan_place(int16_t lead_azim)
{
    double mapped;
    if (!plan_map(lead_azim / 10.0, &mapped))
        return lead_azim;
    return (int16_t)lround(mapped * 10.0);
}

// The receiver holds a satellite below the horizon at elevation 0; its track
// tells whether it is still to rise.
int plan_rise(double *azimuth)
{
    if (!(station.tracking.elevation_deg <= 0.0) || station.tracking.from_client)
        return 0;
    track_point prev = {station.tracking.azimuth_deg * 1000.0, -1.0};
    for (int j = 0; j < TRACK_POINTS; j++) {
        const track_point *p = &station.tracking.future_track[j];
        if (!isfinite(p->azimuth) || !isfinite(p->elevation))
            return 0;
        if (j == 0 && p->elevation >= 0.0)
            return 0;  // at the horizon already, or setting
        if (p->elevation >= 0.0) {
            double f = -prev.elevation / (p->elevation - prev.elevation);
            double a0 = prev.azimuth / 1000.0, a1 = unwrap_near(p->azimuth / 1000.0, a0);
            *azimuth = wrapped(a0 + f * (a1 - a0));
            return 1;
        }
        prev = *p;
    }
    return 0;
}

int plan_next_due(uint32_t now, uint32_t *due)
{
    if (!pl.active || !pl.turn_pending || (int32_t)(pl.turn_tick - now) <= 0)
        return 0;
    *due = pl.turn_tick;
    return 1;
}
