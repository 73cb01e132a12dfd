// Pass prediction by sampling the elevation and refining: a rise or set is
// bracketed between two samples on either side of the minimum elevation and
// bisected; a culmination is bracketed by a sample higher than both of its
// neighbours and refined by golden-section search. A pass that peaks above
// the minimum between two samples below it is caught by the same bracket.
#include "orbit/passes.h"

#include <math.h>

static const double SAMPLE_MAX_S = 60.0;
static const double TOLERANCE_S = 1e-3;
static const double NOT_VISIBLE = -90.0;
static const double LOOK_AHEAD_S = 86400.0;  // how far past the window a set is looked for

// passes_look, with the propagator's error.
static int look(const sgp4_state *sat, const topo_station *st, double unix_s, topo_look *out, int *error)
{
    double r[3], v[3];
    if (!sgp4_propagate(sat, sgp4_minutes_at(sat, unix_s), r, v, error)) {
        out->azimuth_deg = 0.0;
        out->elevation_deg = NOT_VISIBLE;
        out->range_km = out->range_rate_kms = 0.0;
        return 0;
    }
    topo_look_at(st, r, v, topo_gmst(topo_julian_date(unix_s + st->ut1_utc_s)), out);
    return 1;
}

int passes_look(const sgp4_state *sat, const topo_station *st, double unix_s, topo_look *out)
{
    int error;
    return look(sat, st, unix_s, out, &error);
}

struct search {
    const sgp4_state *sat;
    const topo_station *st;
    double min_elev;
    double decayed_at;  // the first time the search met the satellite decayed
};

// Elevation above the minimum at `t`. The model can bring a decayed orbit
// back out of the ground later; a satellite that has decayed stays down.
static double height(search *s, double t)
{
    topo_look out;
    int error;
    if (t >= s->decayed_at)
        return NOT_VISIBLE - s->min_elev;
    if (!look(s->sat, s->st, t, &out, &error) && error == SGP4_ERR_DECAYED)
        s->decayed_at = t;
    return out.elevation_deg - s->min_elev;
}

static double azimuth(search *s, double t)
{
    topo_look look;
    passes_look(s->sat, s->st, t, &look);
    return look.azimuth_deg;
}

// The crossing of the minimum between `below` (under it) and `above` (at or over it).
static double crossing(search *s, double below, double above)
{
    while (fabs(above - below) > TOLERANCE_S) {
        double mid = 0.5 * (below + above);
        if (height(s, mid) >= 0.0)
            above = mid;
        else
            below = mid;
    }
    return above;
}

// The highest point in [a, b], where the elevation has a single maximum.
static double culmination(search *s, double a, double b)
{
    const double g = 0.5 * (sqrt(5.0) - 1.0);
    double c = b - g * (b - a), d = a + g * (b - a);
    double fc = height(s, c), fd = height(s, d);
    while (b - a > TOLERANCE_S) {
        if (fc > fd) {
            b = d, d = c, fd = fc;
            c = b - g * (b - a), fc = height(s, c);
        } else {
            a = c, c = d, fc = fd;
            d = a + g * (b - a), fd = height(s, d);
        }
    }
    return 0.5 * (a + b);
}

// The orbit's period in seconds; 0 for elements the propagator refused.
static double period_of(const sgp4_state *sat)
{
    return sat->no > 0 ? 2.0 * M_PI / sat->no * 60.0 : 0.0;
}

static double sample_step(const sgp4_state *sat)
{
    double period_s = period_of(sat);
    return period_s > 0 && period_s / 40.0 < SAMPLE_MAX_S ? period_s / 40.0 : SAMPLE_MAX_S;
}

static void finish_pass(search *s, pass_info *p, double peak_lo, double peak_hi)
{
    if (peak_lo < p->aos)
        peak_lo = p->aos;
    if (peak_hi > p->los)
        peak_hi = p->los;
    p->tca = culmination(s, peak_lo, peak_hi);
    p->max_elev = height(s, p->tca) + s->min_elev;
    p->aos_az = azimuth(s, p->aos);
    p->los_az = azimuth(s, p->los);
    p->tca_az = azimuth(s, p->tca);
}

// The rise of a pass under way at `from`: searched back up to one orbit.
static double rise_before(search *s, double from, double step, int *up_at_start)
{
    double period_s = period_of(s->sat);
    double limit = from - (period_s < LOOK_AHEAD_S ? period_s : LOOK_AHEAD_S);
    for (double t = from; t > limit; t -= step) {
        if (height(s, t - step) < 0.0)
            return crossing(s, t - step, t);
    }
    *up_at_start = 1;
    return from;
}

static const double WINDOW_MAX_S = 31.0 * 86400.0;

// One search from `from`: the samples `t` and `t2` a step apart, with the
// sample before `t` kept for the maxima between samples.
struct walker {
    double prev_t, prev_f, t, f;
    int have_prev, in_pass;
    double best_t, best_f;  // highest sample of the pass under way
    pass_info p;
};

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
static int hidden_pass(search *s, double a, double b, pass_info *p)
{
    double peak = culmination(s, a, b);
    if (height(s, peak) < 0.0)
        return 0;
    pass_info empty = {};
    *p = empty;
    p->aos = crossing(s, a, peak);
    p->los = crossing(s, b, peak);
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
    search s = {sat, st, min_elev_deg, INFINITY};
    double step = sample_step(sat), end = to + LOOK_AHEAD_S;
    walker w = {};
    w.t = from;
    w.f = height(&s, from);
    if (w.f >= 0.0) {
        start_pass(&w, from, from, w.f);
        w.p.aos = rise_before(&s, from, step, &w.p.up_at_start);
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
            double aos = crossing(&s, w.t, t2);
            if (aos > to)
                break;
            start_pass(&w, aos, t2, f2);
        } else if (w.in_pass && f2 < 0.0) {
            w.p.los = crossing(&s, t2, w.t);
            finish_pass(&s, &w.p, w.best_t - step, w.best_t + step);
            out[n++] = w.p;
            w.in_pass = 0;
        } else if (w.in_pass && f2 > w.best_f) {
            w.best_t = t2;
            w.best_f = f2;
        } else if (!w.in_pass && w.have_prev && w.f >= w.prev_f && w.f > f2 &&
                   hidden_pass(&s, w.prev_t, t2, &out[n])) {
            if (out[n].aos > to)
                break;
            n++;
        }
        w.prev_t = w.t, w.prev_f = w.f, w.have_prev = 1;
        w.t = t2, w.f = f2;
    }
    return n;
}
