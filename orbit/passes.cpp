// Pass prediction by sampling the elevation and refining: a rise or set is
// bracketed between two samples on either side of the minimum elevation and
// found by false position; a culmination is bracketed by a sample higher
// than both of its neighbours and found where the elevation's rate changes
// sign. A pass that peaks above the minimum between two samples below it is
// caught by the same bracket.
#include "orbit/passes.h"

#include <math.h>

static const double SAMPLE_MAX_S = 60.0;
static const double TOLERANCE_S = 1e-3;
static const double NOT_VISIBLE = -90.0;
static const double LOOK_AHEAD_S = 86400.0;  // how far past the window a set is looked for
static const double MU_KM3_S2 = 398600.8;    // the propagator's Earth
static const double EARTH_RATE_RAD_S = 7.292115146706979e-5;
static const double DEG = M_PI / 180.0;
// Margins of the bound on how long a satellite stays down: the cone is widened
// by this much elevation (the geodetic zenith against the geocentric one, 0.2
// deg), the orbit's reach by this share, and its angular rate by this share
// (what the model's perturbations and drag add to the ellipse within a skip).
static const double CONE_MARGIN_DEG = 1.0;
static const double REACH_MARGIN = 0.005, RATE_MARGIN = 0.05;
static const double SKIP_MAX_ORBITS = 0.25;  // a skip is bounded again after this much of the orbit
// The orbit's plane: its normal wobbles by less than this margin about its
// mean (the model's short-period terms) and turns slower than this rate (the
// Earth's flattening turns a low orbit's node by less than 10 deg a day).
// The bound holds for the model's near-Earth orbits (periods under 225 min),
// and a skip by it is bounded again after a few hours.
static const double PLANE_MARGIN_DEG = 0.5, PLANE_DRIFT_RAD_S = 3e-6;
static const double NEAR_EARTH_MAX_S = 225.0 * 60.0, PLANE_SKIP_MAX_S = 3 * 3600.0;
static const double CLIMB_STEP_S = 1.0;
static const double POLE_NEAREST_RAD = 20.0 * M_PI / 180.0;  // down_ahead's bound holds this far from the pole

// passes_look, with the propagator's error and the TEME position and
// velocity (km, km/s) in r and v.
static int look(const sgp4_state *sat, const topo_station *st, double unix_s, topo_look *out, int *error,
                double r[3], double v[3], double *gmst)
{
    if (!sgp4_propagate(sat, sgp4_minutes_at(sat, unix_s), r, v, error)) {
        out->azimuth_deg = 0.0;
        out->elevation_deg = NOT_VISIBLE;
        out->range_km = out->range_rate_kms = 0.0;
        return 0;
    }
    *gmst = topo_gmst(topo_julian_date(unix_s + st->ut1_utc_s));
    topo_look_at(st, r, v, *gmst, out);
    return 1;
}

int passes_look(const sgp4_state *sat, const topo_station *st, double unix_s, topo_look *out)
{
    int error;
    double r[3], v[3], gmst;
    return look(sat, st, unix_s, out, &error, r, v, &gmst);
}

int passes_enu(const sgp4_state *sat, const topo_station *st, double unix_s, double enu_km[3], double enu_kms[3])
{
    double r[3], v[3];
    int error;
    if (!sgp4_propagate(sat, sgp4_minutes_at(sat, unix_s), r, v, &error))
        return 0;
    topo_enu_at(st, r, v, topo_gmst(topo_julian_date(unix_s + st->ut1_utc_s)), enu_km, enu_kms);
    return 1;
}

enum { SEEN = 8 };

struct search {
    const sgp4_state *sat;
    const topo_station *st;
    double min_elev;
    double decayed_at;  // the first time the search met the satellite decayed
    double down_for_s;  // after the last height(): the satellite stays below the minimum this long at least
    double seen_t[SEEN], seen_az[SEEN];  // the azimuths of the last looks, which a pass's ends and top reuse
    unsigned seen_next;
};

static double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// How long a satellite in the orbit's plane (normal `h`) at `r`, running
// forward at most at `sat_rate`, needs to come round to the station's place
// (`station`) projected into that plane, to within the cone: once it has
// passed the station it is down for most of an orbit. Within `period_s` the
// plane tilts by the model's wobble and drift, which widen the cone, and the
// projected place moves with the Earth's turn, fastest when the station lies
// nearest the plane's pole; a station that may come near the pole within the
// orbit gets no bound.
static double down_ahead(const double r[3], const double h[3], const double station[3], double cone,
                         double sat_rate, double period_s)
{
    double hn = sqrt(dot(h, h)), rs = sqrt(dot(station, station)), along = dot(station, h) / hn;
    double tilt = PLANE_MARGIN_DEG * DEG + PLANE_DRIFT_RAD_S * period_s;
    double earth = EARTH_RATE_RAD_S * (1 + RATE_MARGIN);
    double from_pole = acos(fmin(1.0, fabs(along) / rs)) - (earth + PLANE_DRIFT_RAD_S) * period_s - tilt;
    if (!(from_pole > POLE_NEAREST_RAD))
        return 0;
    double p[3] = {station[0] - along * h[0] / hn, station[1] - along * h[1] / hn, station[2] - along * h[2] / hn};
    double rxp[3] = {r[1] * p[2] - r[2] * p[1], r[2] * p[0] - r[0] * p[2], r[0] * p[1] - r[1] * p[0]};
    double ahead = atan2(dot(rxp, h) / hn, dot(r, p));  // the angle forward from the satellite to the station's place
    if (ahead < 0)
        ahead += 2 * M_PI;
    double edge = cone + tilt / sin(from_pole);
    if (!(ahead > edge && ahead < 2 * M_PI - edge))
        return 0;
    return fmin((ahead - edge) / (sat_rate + earth / sin(from_pole)), period_s);
}

// How long the satellite at (r, v) stays below the minimum at least. It is
// above the minimum only within a cone about the station's place seen from
// the Earth's centre, whose half-angle the orbit's apogee bounds. The angle
// between satellite and station at the centre closes no faster than the
// orbit's fastest angular rate (at perigee) and the Earth's turn together;
// as the satellite keeps to its orbit's plane, it stays down while the
// station is farther from that plane than the cone, which the Earth's turn
// and the plane's slow drift close only slowly, and while it comes round in
// the plane to the station (down_ahead).
static double down_for(const search *s, const double r[3], const double v[3], double gmst)
{
    double lowest = (s->min_elev - CONE_MARGIN_DEG) * DEG;
    double rr = sqrt(dot(r, r)), energy = dot(v, v) / 2 - MU_KM3_S2 / rr;
    double h[3] = {r[1] * v[2] - r[2] * v[1], r[2] * v[0] - r[0] * v[2], r[0] * v[1] - r[1] * v[0]};
    if (!(energy < 0) || !(lowest > -M_PI / 2 + 0.1))
        return 0;
    double a = -MU_KM3_S2 / (2 * energy), hh = dot(h, h), e = sqrt(fmax(0, 1 - hh / (MU_KM3_S2 * a)));
    double c = cos(gmst), sn = sin(gmst), *x = (double *)s->st->ecef_km;
    double station[3] = {c * x[0] - sn * x[1], sn * x[0] + c * x[1], x[2]};
    double rs = sqrt(dot(station, station)), reach = a * (1 + e) * (1 + REACH_MARGIN);
    double cone = acos(fmin(1.0, rs * cos(lowest) / reach)) - lowest;
    double angle = acos(fmax(-1.0, fmin(1.0, dot(r, station) / (rr * rs))));
    double perigee = a * (1 - e), sat_rate = sqrt(hh) / (perigee * perigee) * (1 + RATE_MARGIN);
    double rate = sat_rate + EARTH_RATE_RAD_S;
    double period = 2 * M_PI * sqrt(a * a * a / MU_KM3_S2);
    double near = angle > cone ? fmin((angle - cone) / rate, SKIP_MAX_ORBITS * period) : 0;
    double off_plane = asin(fmin(1.0, fabs(dot(station, h)) / (rs * sqrt(hh)))) - cone - PLANE_MARGIN_DEG * DEG;
    if (period > NEAR_EARTH_MAX_S)
        return near;
    double bound = fmax(near, down_ahead(r, h, station, cone, sat_rate, period));
    if (!(off_plane > 0))
        return bound;
    return fmax(bound, fmin(off_plane / (EARTH_RATE_RAD_S * (1 + RATE_MARGIN) + PLANE_DRIFT_RAD_S), PLANE_SKIP_MAX_S));
}

static void seen(search *s, double t, double az)
{
    s->seen_t[s->seen_next] = t;
    s->seen_az[s->seen_next] = az;
    s->seen_next = (s->seen_next + 1) % SEEN;
}

// Elevation above the minimum at `t`. The model can bring a decayed orbit
// back out of the ground later; a satellite that has decayed stays down.
static double height(search *s, double t)
{
    topo_look out;
    int error;
    double r[3], v[3], gmst;
    s->down_for_s = 0;
    if (t >= s->decayed_at)
        return NOT_VISIBLE - s->min_elev;
    int looked = look(s->sat, s->st, t, &out, &error, r, v, &gmst);
    seen(s, t, out.azimuth_deg);
    if (!looked) {
        if (error == SGP4_ERR_DECAYED)
            s->decayed_at = t;
    } else if (out.elevation_deg < s->min_elev)
        s->down_for_s = down_for(s, r, v, gmst);
    return out.elevation_deg - s->min_elev;
}

static double azimuth(search *s, double t)
{
    for (unsigned k = 0; k < SEEN; k++)
        if (s->seen_t[k] == t)
            return s->seen_az[k];
    topo_look look;
    passes_look(s->sat, s->st, t, &look);
    return look.azimuth_deg;
}

// The crossing of the minimum between `below` (under it, height `f_below`)
// and `above` (at or over it): false position, the end kept twice in a row
// weighted down by half each time (the Illinois rule), so that both ends
// close in.
static double crossing(search *s, double below, double f_below, double above, double f_above)
{
    int moved = 0;  // 1: `above` moved last, -1: `below`
    while (fabs(above - below) > TOLERANCE_S) {
        double lo = fmin(below, above) + TOLERANCE_S / 4, hi = fmax(below, above) - TOLERANCE_S / 4;
        double x = fmin(hi, fmax(lo, (below * f_above - above * f_below) / (f_above - f_below)));
        double f = height(s, x);
        if (f >= 0.0) {
            above = x, f_above = f;
            f_below *= moved == 1 ? 0.5 : 1.0;
            moved = 1;
        } else {
            below = x, f_below = f;
            f_above *= moved == -1 ? 0.5 : 1.0;
            moved = -1;
        }
    }
    return above;
}

// The orbit's period in seconds; 0 for elements the propagator refused.
static double period_of(const sgp4_state *sat)
{
    return sat->no > 0 ? 2.0 * M_PI / sat->no * 60.0 : 0.0;
}

// How fast the elevation climbs at `t`, as cos(elevation) x its rate in
// radians a second (or, beyond the near-Earth orbits, as the rise of its
// height over a second), and its height above the minimum in *f; a
// satellite that does not propagate or has decayed is down and still. The
// model's velocity is not quite the rate of its place: near apogee of a long
// orbit, where the elevation is flattest, that would move the culmination by
// seconds.
static double climb(search *s, double t, double *f)
{
    double r[3], v[3], enu[3], rate[3], az, el;
    int error;
    *f = NOT_VISIBLE - s->min_elev;
    if (period_of(s->sat) >= NEAR_EARTH_MAX_S) {
        *f = height(s, t);
        return height(s, t + CLIMB_STEP_S / 2) - height(s, t - CLIMB_STEP_S / 2);
    }
    if (t >= s->decayed_at || !sgp4_propagate(s->sat, sgp4_minutes_at(s->sat, t), r, v, &error))
        return 0;
    topo_enu_at(s->st, r, v, topo_gmst(topo_julian_date(t + s->st->ut1_utc_s)), enu, rate);
    topo_az_el(enu, &az, &el);
    seen(s, t, az);
    *f = el - s->min_elev;
    double rr = dot(enu, enu);
    return rr > 0 ? (rate[2] * rr - enu[2] * dot(enu, rate)) / (rr * sqrt(rr)) : 0;
}

// The highest point in [a, b], where the elevation has a single maximum, and
// its height in *top: where the climb changes sign, by false position (the
// Illinois rule, as for the crossings); an end where it does not rise into
// the bracket is the highest itself.
static double culmination(search *s, double a, double b, double *top)
{
    double fa, fb, ga = climb(s, a, &fa), gb = climb(s, b, &fb);
    if (!(ga > 0) || !(gb < 0)) {
        *top = ga > 0 && fb > fa ? fb : fa;
        return ga > 0 && fb > fa ? b : a;
    }
    double x = a;
    *top = fa;
    int moved = 0;  // 1: `a` moved last, -1: `b`
    for (int i = 0; i < 200 && b - a > TOLERANCE_S; i++) {
        x = fmin(b - TOLERANCE_S / 4, fmax(a + TOLERANCE_S / 4, (a * gb - b * ga) / (gb - ga)));
        double g = climb(s, x, top);
        if (g > 0) {
            a = x, ga = g;
            gb *= moved == 1 ? 0.5 : 1.0;
            moved = 1;
        } else if (g < 0) {
            b = x, gb = g;
            ga *= moved == -1 ? 0.5 : 1.0;
            moved = -1;
        } else
            break;
    }
    return x;
}

static double sample_step(const sgp4_state *sat)
{
    double period_s = period_of(sat);
    return period_s > 0 && period_s / 40.0 < SAMPLE_MAX_S ? period_s / 40.0 : SAMPLE_MAX_S;
}

// The culmination of a pass whose rise (and its azimuth) and set are known.
static void finish_pass(search *s, pass_info *p, double peak_lo, double peak_hi)
{
    if (peak_lo < p->aos)
        peak_lo = p->aos;
    if (peak_hi > p->los)
        peak_hi = p->los;
    double top;
    p->tca = culmination(s, peak_lo, peak_hi, &top);
    p->max_elev = top + s->min_elev;
    p->tca_az = azimuth(s, p->tca);
    p->los_az = azimuth(s, p->los);
}

// The rise of a pass under way at `from`: searched back up to one orbit.
static double rise_before(search *s, double from, double step, int *up_at_start)
{
    double period_s = period_of(s->sat);
    double limit = from - (period_s < LOOK_AHEAD_S ? period_s : LOOK_AHEAD_S);
    double f_above = height(s, from);
    for (double t = from; t > limit; t -= step) {
        double f = height(s, t - step);
        if (f < 0.0)
            return crossing(s, t - step, f, t, f_above);
        f_above = f;
    }
    *up_at_start = 1;
    return from;
}

static const double WINDOW_MAX_S = 31.0 * 86400.0;

// One search from `from`: the samples `t` and `t2` a step apart, with the
// sample before `t` kept for the maxima between samples.
struct walker {
    double prev_t, prev_f, t, f;
    double down_s;  // the satellite stays down this long after `t` at least
    int have_prev, in_pass;
    double best_t, best_f;  // highest sample of the pass under way
    pass_info p;
};

// Far below the minimum the walk jumps to a step before the first moment the
// satellite could be up; the sample there has no sample before it (the gap is
// no bracket), and the step after it is still surely down.
static void skip_down(search *s, walker *w, double step)
{
    if (w->in_pass || w->down_s < 3 * step)
        return;
    w->t += w->down_s - step;
    w->f = height(s, w->t);
    w->down_s = s->down_for_s;
    w->have_prev = 0;
}

static void start_pass(walker *w, double aos, double t, double f)
{
    pass_info empty = {};
    w->p = empty;
    w->p.aos = aos;
    w->in_pass = 1;
    w->best_t = t;
    w->best_f = f;
}

// A maximum between samples that all lie below the minimum: answers 1 and
// fills `p` when the peak reaches the minimum after all.
static int hidden_pass(search *s, double a, double fa, double b, double fb, pass_info *p)
{
    double top, peak = culmination(s, a, b, &top);
    if (top < 0.0)
        return 0;
    pass_info empty = {};
    *p = empty;
    p->aos = crossing(s, a, fa, peak, top);
    p->aos_az = azimuth(s, p->aos);
    p->los = crossing(s, b, fb, peak, top);
    finish_pass(s, p, a, b);
    return 1;
}

size_t passes_find(const sgp4_state *sat, const topo_station *st, double min_elev_deg, double from, double to,
                   pass_info *out, size_t cap)
{
    if (!cap || !isfinite(from) || !isfinite(to) || !isfinite(min_elev_deg) || to < from)
        return 0;
    if (to - from > WINDOW_MAX_S)
        to = from + WINDOW_MAX_S;
    search s = {sat, st, min_elev_deg, INFINITY, 0, {}, {}, 0};
    for (unsigned k = 0; k < SEEN; k++)
        s.seen_t[k] = NAN;
    double step = sample_step(sat), end = to + LOOK_AHEAD_S;
    walker w = {};
    w.t = from;
    w.f = height(&s, from);
    w.down_s = s.down_for_s;
    if (w.f >= 0.0) {
        start_pass(&w, from, from, w.f);
        w.p.aos = rise_before(&s, from, step, &w.p.up_at_start);
        w.p.aos_az = azimuth(&s, w.p.aos);
    }
    size_t n = 0;
    while (n < cap && (w.in_pass || w.t < to) && w.t < s.decayed_at) {
        double t2 = w.t + step;
        if (w.in_pass && t2 > end) {
            w.p.los = w.t;
            w.p.up_at_end = 1;
            finish_pass(&s, &w.p, w.best_t - step, w.best_t + step);
            out[n++] = w.p;
            break;
        }
        double f2 = height(&s, t2);
        if (!w.in_pass && f2 >= 0.0) {
            double aos = crossing(&s, w.t, w.f, t2, f2);
            if (aos > to)
                break;
            start_pass(&w, aos, t2, f2);
            w.p.aos_az = azimuth(&s, aos);
        } else if (w.in_pass && f2 < 0.0) {
            w.p.los = crossing(&s, t2, f2, w.t, w.f);
            finish_pass(&s, &w.p, w.best_t - step, w.best_t + step);
            out[n++] = w.p;
            w.in_pass = 0;
        } else if (w.in_pass && f2 > w.best_f) {
            w.best_t = t2;
            w.best_f = f2;
        } else if (!w.in_pass && w.have_prev && w.f >= w.prev_f && w.f > f2 && w.down_s < step &&
                   hidden_pass(&s, w.prev_t, w.prev_f, t2, f2, &out[n])) {
            if (out[n].aos > to)
                break;
            n++;
        }
        w.prev_t = w.t, w.prev_f = w.f, w.have_prev = 1;
        w.t = t2, w.f = f2;
        w.down_s = s.down_for_s;
        skip_down(&s, &w, step);
    }
    return n;
}
