// The station's day plan: finds the passes of the coming hours, cuts each to
// its time above the console's elevation mask, hands the workable ones to the
// optimiser (plan_choice) and says of every pass left out why.
#include "tools/trackfeed/day_plan.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "base/sky_angle.h"
#include "config/elevation_limit.h"
#include "tools/trackfeed/pass_path.h"

static const size_t PASSES_PER_SAT_MAX = 256;
static const double MASK_SCAN_S = 5.0;   // the mask is looked for at this step, then bisected
static const int MASK_BISECTIONS = 12;
static const double SEAM_SCAN_S = 5.0;   // a crossing of north, or of the beam's edge, is looked for at this step
static const int SEAM_BISECTIONS = 16;
static const double UNSEEN = -2;  // an azimuth not looked at yet
// The beam the console's seam plan keeps the satellite in: its hysteresis at
// the default of 2 degrees.
static const double SEAM_BEAM_DEG = 2.0;

static double floor_at(const day_plan_options *o, double az)
{
    // The console judges a direction at its nearest whole degree; so does the plan.
    double mask = elevation_limit_nearest(az);
    return mask > o->min_elev ? mask : o->min_elev;
}

// Elevation above the mask (and the floor) at `t`, in degrees.
static double above_mask(const sgp4_state *sat, const day_plan_options *o, double t)
{
    topo_look look;
    if (!passes_look(sat, &o->station, t, &look))
        return -180;
    return look.elevation_deg - floor_at(o, look.azimuth_deg);
}

// The edge between `outside` and `inside` (above at `inside`, not at `outside`).
static double bisect(const sgp4_state *sat, const day_plan_options *o, double outside, double inside)
{
    for (int k = 0; k < MASK_BISECTIONS; k++) {
        double mid = (outside + inside) / 2;
        if (above_mask(sat, o, mid) >= 0)
            inside = mid;
        else
            outside = mid;
    }
    return inside;
}

// The pass's time above the mask: from the first moment above it to the last.
static void cut_to_mask(const sgp4_state *sat, const day_plan_options *o, day_plan_row *r)
{
    r->aos = r->pass.aos;
    r->los = r->pass.los;
    if (!limit_points)
        return;
    double t = r->pass.aos;
    while (t <= r->pass.los && above_mask(sat, o, t) < 0)
        t += MASK_SCAN_S;
    if (t > r->pass.los) {
        r->los = r->aos;
        return;
    }
    r->aos = t == r->pass.aos ? t : bisect(sat, o, t - MASK_SCAN_S, t);
    t = r->pass.los;
    while (above_mask(sat, o, t) < 0)
        t -= MASK_SCAN_S;
    r->los = t == r->pass.los ? t : bisect(sat, o, t + MASK_SCAN_S, t);
}

// A pass as the seam plan looks along it: on its path, or with the
// propagator where the path has none.
struct along {
    const pass_paths *paths;
    size_t path;
    const sgp4_state *sat;
    const day_plan_options *o;
};

// The satellite's direction at `t`, degrees; azimuth -1 when the propagator fails.
static topo_look look_sat(const along *a, double t)
{
    topo_look look = {};
    if (!a->paths->pass[a->path].asked)
        pass_paths_look(a->paths, a->path, t, &look.azimuth_deg, &look.elevation_deg);
    else if (!passes_look(a->sat, &a->o->station, t, &look))
        look.azimuth_deg = -1;
    return look;
}

// The satellite's azimuth at `t`; -1 when the propagator fails.
static double azimuth_sat(const along *a, double t)
{
    if (!a->paths->pass[a->path].asked)
        return pass_paths_azimuth(a->paths, a->path, t);
    return look_sat(a, t).azimuth_deg;
}

// The azimuth goes across north between two looks: the short way from one
// to the other leaves 0-360.
static int across_north(double az_a, double az_b) { return az_a >= 0 && az_b >= 0 && fabs(az_b - az_a) > 180; }

// Each crossing of north between `from` and `to`: the first one's last
// moment on the side it comes from in `*before` and first on the other in
// `*after`. Answers how many there are.
static int north_crossings(const along *on, double from, double to, double *before, double *after)
{
    int found = 0;
    double at = UNSEEN;
    for (double t = from; t < to;) {
        double next = fmin(t + SEAM_SCAN_S, to), one_side = pass_paths_one_side_until(on->paths, on->path, t);
        if (one_side >= next) {  // no crossing before: on to the last sample before it may come
            double last = from + floor((one_side - from) / SEAM_SCAN_S) * SEAM_SCAN_S;
            t = last > t ? last : next;
            at = UNSEEN;
            continue;
        }
        if (at == UNSEEN)
            at = azimuth_sat(on, t);
        double next_at = azimuth_sat(on, next);
        if (across_north(at, next_at) && !found++) {
            double a = t, b = next;
            for (int k = 0; k < SEAM_BISECTIONS; k++) {
                double mid = (a + b) / 2;
                (across_north(at, azimuth_sat(on, mid)) ? b : a) = mid;
            }
            *before = a;
            *after = b;
        }
        t = next;
        at = next_at;
    }
    return found;
}

static int in_beam_at(const along *on, double t, double end_az)
{
    topo_look l = look_sat(on, t);
    return sky_angle_deg(end_az, l.elevation_deg, l.azimuth_deg, l.elevation_deg) <= SEAM_BEAM_DEG;
}

// From the crossing at `near` away toward `far` (either way in time), the
// last moment the antenna waiting at `end_az` still has the satellite in
// its beam; `near` itself when it never leaves it.
static double beam_edge(const along *on, double near, double far, double end_az)
{
    double step = far > near ? SEAM_SCAN_S : -SEAM_SCAN_S, inside = near;
    while ((far - inside) * step > 0) {
        double next = fabs(far - inside) > SEAM_SCAN_S ? inside + step : far;
        if (!in_beam_at(on, next, end_az)) {
            for (int k = 0; k < SEAM_BISECTIONS; k++) {
                double mid = (inside + next) / 2;
                (in_beam_at(on, mid, end_az) ? inside : next) = mid;
            }
            return inside;
        }
        inside = next;
    }
    return far;
}

// A pass that crosses north once while workable makes the antenna (0-360,
// no overlap) turn a full turn there, or wait at an end of its range on one
// side of the crossing while the satellite is on the other; the console
// chooses what keeps the satellite longest in its beam, and so does the plan:
// waiting before the crossing at the end the satellite goes on from, waiting
// after it at the end it came from, or the turn, which costs the time of a
// full turn. Where it waits, the antenna stands at the end of the range and
// only the time with the satellite in its beam there can be flown.
static void plan_seam(const along *on, day_plan_row *r)
{
    double before = r->aos, after = r->aos;
    if (!(r->los > r->aos) || north_crossings(on, r->aos, r->los, &before, &after) != 1)
        return;
    double ahead_az = azimuth_sat(on, after) > 180 ? 360 : 0, behind_az = 360 - ahead_az;
    double beam_from = beam_edge(on, before, r->aos, ahead_az), beam_to = beam_edge(on, after, r->los, behind_az);
    double wait_before_s = beam_from - r->aos, wait_after_s = r->los - beam_to;
    double turn_s = 360.0 / on->o->rotator.az_speed + on->o->rotator.settle_s;
    if (wait_before_s <= wait_after_s && wait_before_s < turn_s) {
        r->hold_to = before;
        r->hold_az = ahead_az;
        r->fly_from = beam_from;
    } else if (wait_after_s < turn_s) {
        r->hold_from = after;
        r->hold_to = r->los;
        r->hold_az = behind_az;
        r->fly_to = beam_to;
    }
}

static double held_az(double hold_from, double hold_to, double hold_az, double t, double sat_az)
{
    return t >= hold_from && t <= hold_to && hold_to > hold_from ? hold_az : sat_az;
}

double day_plan_antenna_az(const day_plan_row *r, double t, double sat_az)
{
    return held_az(r->hold_from, r->hold_to, r->hold_az, t, sat_az);
}

static int add_row(day_plan *p, size_t *cap, const day_plan_row *r)
{
    if (p->count == *cap) {
        size_t grown_cap = *cap * 2 + 64;
        day_plan_row *grown = (day_plan_row *)realloc(p->rows, grown_cap * sizeof *grown);
        if (!grown)
            return 0;
        p->rows = grown;
        *cap = grown_cap;
    }
    p->rows[p->count++] = *r;
    return 1;
}

// Every pass of the satellites the plan flies, each cut to the mask.
static int find_passes(const tle_file *file, const sgp4_state *sats, const day_plan_options *o, day_plan *p)
{
    size_t cap = 0;
    pass_info *found = (pass_info *)malloc(PASSES_PER_SAT_MAX * sizeof *found);
    int ok = found != nullptr;
    for (size_t i = 0; ok && i < file->count; i++) {
        const schedule_entry *e = o->plan ? schedule_find(o->plan, &file->entries[i]) : nullptr;
        if (o->plan && !e)
            continue;
        size_t n = passes_find(&sats[i], &o->station, o->min_elev, p->from, p->to, found, PASSES_PER_SAT_MAX);
        for (size_t k = 0; ok && k < n; k++) {
            if (found[k].up_at_start && found[k].up_at_end)
                continue;  // never sets: left to --sat
            day_plan_row r;
            memset(&r, 0, sizeof r);
            r.sat = i;
            r.pass = found[k];
            r.priority = e ? e->priority : 1;
            cut_to_mask(&sats[i], o, &r);
            r.fly_from = r.aos;
            r.fly_to = r.los;
            r.hold_from = r.hold_to = r.aos;
            if (e && r.pass.max_elev < e->min_culmination_deg)
                snprintf(r.reason, sizeof r.reason, "below its minimum of %g deg", e->min_culmination_deg);
            else if (!(r.los > r.aos))
                snprintf(r.reason, sizeof r.reason, "never above the mask");
            ok = add_row(p, &cap, &r);
        }
    }
    free(found);
    return ok;
}

// What the optimiser's look asks of each pass, in one place: its path and
// where the antenna waits across north.
struct pass_look {
    double hold_from, hold_to, hold_az;
    size_t path;
};

struct look_context {
    const pass_paths *paths;
    const pass_look *pass;
};

static void plan_look(const void *context, size_t pass, double t, double *az, double *el)
{
    const look_context *c = (const look_context *)context;
    const pass_look *l = &c->pass[pass];
    pass_paths_look(c->paths, l->path, t, az, el);
    *az = held_az(l->hold_from, l->hold_to, l->hold_az, t, *az);
}

// The chosen parts into the rows: the first part of a pass on its row, a
// further part on a copy of it.
static int mark_chosen(day_plan *p, const size_t *row_of, const plan_part *parts, size_t count)
{
    size_t cap = p->count;
    for (size_t k = 0; k < count; k++) {
        day_plan_row r = p->rows[row_of[parts[k].pass]];
        r.chosen = 1;
        r.start = parts[k].start;
        r.end = parts[k].end;
        r.reason[0] = 0;
        day_plan_row *row = &p->rows[row_of[parts[k].pass]];
        if (!row->chosen)
            *row = r;
        else if (!add_row(p, &cap, &r))
            return 0;
    }
    return 1;
}

// The paths of the passes above the mask and not ruled out, over their
// whole time above it; the row of each in `row_of`.
static int make_paths(const day_plan *p, const sgp4_state *sats, const day_plan_options *o, size_t *row_of,
                      pass_paths *out)
{
    const sgp4_state **sat = (const sgp4_state **)malloc((p->count + 1) * sizeof *sat);
    double *from = (double *)malloc((p->count + 1) * sizeof *from), *to = (double *)malloc((p->count + 1) * sizeof *to);
    size_t n = 0;
    for (size_t i = 0; sat && from && to && i < p->count; i++) {
        const day_plan_row *r = &p->rows[i];
        if (r->reason[0] || !(r->los > r->aos))
            continue;
        sat[n] = &sats[r->sat];
        from[n] = r->aos;
        to[n] = r->los;
        row_of[n++] = i;
    }
    int ok = sat && from && to && pass_paths_make(out, n, sat, from, to, &o->station);
    if (!sat || !from || !to)
        memset(out, 0, sizeof *out);
    free(sat);
    free(from);
    free(to);
    return ok;
}

// The parts chosen among the paths' passes, each from its seam plan's
// flyable time within the plan's.
static int choose(day_plan *p, const day_plan_options *o, const plan_start *start, const pass_paths *paths,
                  const size_t *path_row)
{
    plan_pass *passes = (plan_pass *)malloc((paths->count + 1) * sizeof *passes);
    size_t *row_of = (size_t *)malloc((paths->count + 1) * sizeof *row_of);
    pass_look *looks = (pass_look *)malloc((paths->count + 1) * sizeof *looks);
    size_t n = 0;
    for (size_t k = 0; passes && row_of && looks && k < paths->count; k++) {
        const day_plan_row *r = &p->rows[path_row[k]];
        double from = fmax(r->fly_from, start->known ? fmax(p->from, start->t) : p->from), to = fmin(r->fly_to, p->to);
        if (!(to > from))
            continue;
        passes[n] = {from, to, (double)r->priority};
        looks[n] = {r->hold_from, r->hold_to, r->hold_az, k};
        row_of[n++] = path_row[k];
    }
    plan_part *parts = nullptr;
    size_t count = 0;
    look_context c = {paths, looks};
    int ok = passes && row_of && looks &&
             plan_choose(passes, n, plan_look, &c, &o->rotator, o->step_s, start, &parts, &count, &p->value);
    ok = ok && mark_chosen(p, row_of, parts, count);
    free(parts);
    free(passes);
    free(row_of);
    free(looks);
    return ok;
}

static int optimise(day_plan *p, const day_plan_options *o, const sgp4_state *sats, const plan_start *start)
{
    size_t *path_row = (size_t *)malloc((p->count + 1) * sizeof *path_row);
    pass_paths paths;
    memset(&paths, 0, sizeof paths);
    int ok = path_row && make_paths(p, sats, o, path_row, &paths);
    for (size_t k = 0; ok && k < paths.count; k++) {
        day_plan_row *r = &p->rows[path_row[k]];
        along on = {&paths, k, &sats[r->sat], o};
        plan_seam(&on, r);
    }
    ok = ok && choose(p, o, start, &paths, path_row);
    pass_paths_free(&paths);
    free(path_row);
    return ok;
}

static void sat_label(const tle_file *file, size_t sat, char *out, size_t size)
{
    const tle_entry *e = &file->entries[sat];
    snprintf(out, size, "%s #%ld", e->name[0] ? e->name : "NORAD", e->catalog);
}

static void look_at(const sgp4_state *sats, const day_plan_options *o, const day_plan_row *r, double t, double *az,
                    double *el)
{
    topo_look look;
    passes_look(&sats[r->sat], &o->station, t, &look);
    *az = look.azimuth_deg;
    *el = look.elevation_deg;
}

// The chosen parts of a plan, which the reasons look among.
struct chosen_parts {
    const day_plan_row **row;
    size_t count;
};

// The chosen part that overlaps the row's pass most; null when none does.
static const day_plan_row *most_overlapping(const chosen_parts *c, const day_plan_row *r)
{
    const day_plan_row *best = nullptr;
    double most = 0;
    for (size_t i = 0; i < c->count; i++) {
        double overlap = fmin(c->row[i]->end, r->los) - fmax(c->row[i]->start, r->aos);
        if (overlap > most) {
            most = overlap;
            best = c->row[i];
        }
    }
    return best;
}

// The chosen parts just before and just after the row's pass.
static void neighbours(const chosen_parts *c, const day_plan_row *r, const day_plan_row **before,
                       const day_plan_row **after)
{
    *before = *after = nullptr;
    for (size_t i = 0; i < c->count; i++) {
        const day_plan_row *x = c->row[i];
        if (x->end <= r->aos && (!*before || x->end > (*before)->end))
            *before = x;
        if (x->start >= r->los && (!*after || x->start < (*after)->start))
            *after = x;
    }
}

static void explain(const day_plan *p, const chosen_parts *c, const tle_file *file, const sgp4_state *sats,
                    const day_plan_options *o, const plan_start *start, day_plan_row *r)
{
    char name[TLE_NAME_SIZE + 32];
    const day_plan_row *over = most_overlapping(c, r), *before, *after;
    if (over) {
        sat_label(file, over->sat, name, sizeof name);
        snprintf(r->reason, sizeof r->reason, "overlaps %s", name);
        return;
    }
    neighbours(c, r, &before, &after);
    double az, el, from_az = start->az_deg, from_el = start->el_deg, from_t = start->t;
    look_at(sats, o, r, r->aos, &az, &el);
    if (before)
        look_at(sats, o, before, before->end, &from_az, &from_el);
    if ((before || start->known) && (before ? before->end : from_t) +
                                            plan_move_s(&o->rotator, from_az, from_el, az, el) > r->aos) {
        if (before)
            sat_label(file, before->sat, name, sizeof name);
        snprintf(r->reason, sizeof r->reason, "cannot be reached from %s", before ? name : "the pass under way");
        return;
    }
    look_at(sats, o, r, r->los, &from_az, &from_el);
    if (after) {
        look_at(sats, o, after, after->start, &az, &el);
        sat_label(file, after->sat, name, sizeof name);
        if (r->los + plan_move_s(&o->rotator, from_az, from_el, az, el) > after->start) {
            snprintf(r->reason, sizeof r->reason, "%s cannot be reached from it", name);
            return;
        }
    }
    snprintf(r->reason, sizeof r->reason, r->los <= p->from ? "over before the plan begins" : "gains nothing");
}

// Says of every pass dropped without a reason yet why it was.
static int explain_dropped(day_plan *p, const tle_file *file, const sgp4_state *sats, const day_plan_options *o,
                           const plan_start *start)
{
    chosen_parts c = {(const day_plan_row **)malloc((p->count + 1) * sizeof(day_plan_row *)), 0};
    if (!c.row)
        return 0;
    for (size_t i = 0; i < p->count; i++)
        if (p->rows[i].chosen)
            c.row[c.count++] = &p->rows[i];
    for (size_t i = 0; i < p->count; i++)
        if (!p->rows[i].chosen && !p->rows[i].reason[0])
            explain(p, &c, file, sats, o, start, &p->rows[i]);
    free(c.row);
    return 1;
}

static int by_time(const void *a, const void *b)
{
    const day_plan_row *x = (const day_plan_row *)a, *y = (const day_plan_row *)b;
    if (x->aos != y->aos)
        return x->aos < y->aos ? -1 : 1;
    if (x->sat != y->sat)
        return x->sat < y->sat ? -1 : 1;
    return x->start < y->start ? -1 : x->start > y->start;
}

int day_plan_make(const tle_file *file, const sgp4_state *sats, const day_plan_options *o, double from,
                  double to, const plan_start *start, day_plan *out)
{
    memset(out, 0, sizeof *out);
    out->from = from;
    out->to = to;
    if (!find_passes(file, sats, o, out) || !optimise(out, o, sats, start)) {
        day_plan_free(out);
        return 0;
    }
    if (!explain_dropped(out, file, sats, o, start)) {
        day_plan_free(out);
        return 0;
    }
    qsort(out->rows, out->count, sizeof *out->rows, by_time);
    return 1;
}

void day_plan_free(day_plan *p)
{
    free(p->rows);
    memset(p, 0, sizeof *p);
}

const day_plan_row *day_plan_next(const day_plan *p, double t)
{
    const day_plan_row *next = nullptr;
    for (size_t i = 0; i < p->count; i++) {
        const day_plan_row *r = &p->rows[i];
        if (r->chosen && r->end > t && (!next || r->start < next->start))
            next = r;
    }
    return next;
}

void day_plan_iso_time(double unix_s, char *out, size_t size)
{
    time_t t = (time_t)floor(unix_s + 0.5);
    struct tm tm;
    gmtime_r(&t, &tm);
    strftime(out, size, "%Y-%m-%dT%H:%M:%SZ", &tm);
}

void day_plan_print_text(const day_plan *p, const tle_file *file, FILE *out)
{
    char from[32], to[32];
    day_plan_iso_time(p->from, from, sizeof from);
    day_plan_iso_time(p->to, to, sizeof to);
    fprintf(out, "Plan from %s to %s: priority x minutes flown %.1f\n", from, to, p->value / 60.0);
    fprintf(out, "AOS                  LOS                  Max el Prio  Chosen part            Satellite\n");
    size_t chosen = 0;
    for (size_t i = 0; i < p->count; i++) {
        const day_plan_row *r = &p->rows[i];
        char aos[32], los[32], start[32], end[32], name[TLE_NAME_SIZE + 32];
        day_plan_iso_time(r->aos, aos, sizeof aos);
        day_plan_iso_time(r->los, los, sizeof los);
        day_plan_iso_time(r->start, start, sizeof start);
        day_plan_iso_time(r->end, end, sizeof end);
        sat_label(file, r->sat, name, sizeof name);
        chosen += r->chosen;
        if (r->chosen)
            fprintf(out, "%s %s %6.1f %4d  %.8s-%.8s     %s\n", aos, los, r->pass.max_elev, r->priority, start + 11,
                    end + 11, name);
        else
            fprintf(out, "%s %s %6.1f %4d  dropped                %s: %s\n", aos, los, r->pass.max_elev,
                    r->priority, name, r->reason);
    }
    fprintf(out, "%zu passes, %zu parts chosen\n", p->count, chosen);
}

// A JSON string: quotes, backslashes and control characters escaped, bytes
// that are not UTF-8 replaced by '?'.
static void print_json_string(const char *s, FILE *out)
{
    fputc('"', out);
    for (const unsigned char *p = (const unsigned char *)s; *p; p++) {
        int follow = *p >= 0xF0 && *p < 0xF5 ? 3 : *p >= 0xE0 ? 2 : *p >= 0xC2 && *p < 0xE0 ? 1 : 0;
        int ok = 1;
        for (int k = 1; k <= follow; k++)
            ok = ok && (p[k] & 0xC0) == 0x80;
        if (*p == '"' || *p == '\\')
            fprintf(out, "\\%c", *p);
        else if (*p < 0x20)
            fprintf(out, "\\u%04x", *p);
        else if (*p < 0x80)
            fputc(*p, out);
        else if (follow && ok) {
            fwrite(p, 1, (size_t)follow + 1, out);
            p += follow;
        } else
            fputc('?', out);
    }
    fputc('"', out);
}

void day_plan_print_json(const day_plan *p, const tle_file *file, FILE *out)
{
    fprintf(out, "{\"passes\": [");
    for (size_t i = 0; i < p->count; i++) {
        const day_plan_row *r = &p->rows[i];
        const tle_entry *e = &file->entries[r->sat];
        char aos[32], los[32], start[32], end[32];
        day_plan_iso_time(r->aos, aos, sizeof aos);
        day_plan_iso_time(r->los, los, sizeof los);
        day_plan_iso_time(r->start, start, sizeof start);
        day_plan_iso_time(r->end, end, sizeof end);
        fprintf(out, "%s\n  {\"satellite\": ", i ? "," : "");
        print_json_string(e->name[0] ? e->name : "NORAD", out);
        fprintf(out, ", \"norad\": %ld, \"aos\": \"%s\", \"los\": \"%s\", \"max_elevation\": %.1f, \"priority\": %d, "
                     "\"chosen\": %s, ", e->catalog, aos, los, r->pass.max_elev, r->priority, r->chosen ? "true" : "false");
        if (r->chosen)
            fprintf(out, "\"start\": \"%s\", \"end\": \"%s\", \"reason\": \"\"}", start, end);
        else {
            fprintf(out, "\"start\": null, \"end\": null, \"reason\": ");
            print_json_string(r->reason, out);
            fputc('}', out);
        }
    }
    fprintf(out, "%s]}\n", p->count ? "\n" : "");
}
