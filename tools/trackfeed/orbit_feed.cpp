// trackfeed's tracking from element sets. The clock runs from a start instant
// (now, or --at); at each record the feed follows the pass it chose, or, after
// that pass has set, chooses the next: the earliest pass to rise above the
// minimum elevation, or among the passes that overlap it the one with the
// highest culmination. Satellites that never set (geostationary) are left to
// --sat. Between passes it sends "no satellite" records.
//
// Without --sat the feed flies the day plan. The first records go out by a
// plan of the next minutes, made at once; the whole horizon is planned on the
// plan worker's thread and taken up when it is ready, never cutting the part
// under way: a plan that does not fly that part to its end is set aside and
// the horizon planned again from the part's end.
//
// Threads: everything here runs on the main thread. While the worker plans,
// the element sets, their propagators, the schedule and the mask it reads are
// left as they are: new sets and a schedule read again wait until its plan
// has been taken (plan_worker_busy).
#include "tools/trackfeed/orbit_feed.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "base/cp1250.h"
#include "base/paths.h"
#include "config/elevation_limit.h"
#include "orbit/passes.h"
#include "orbit/tle.h"
#include "tools/trackfeed/element_fetch.h"
#include "tools/trackfeed/element_sources.h"
#include "tools/trackfeed/day_plan.h"
#include "tools/trackfeed/feed_record.h"
#include "tools/trackfeed/plan_send.h"
#include "tools/trackfeed/plan_worker.h"

static const double SEARCH_AHEAD_S = 86400.0;  // how far ahead a next pass is looked for
static const double SEARCH_AGAIN_S = 3600.0;   // when none was found, the clock time of the next look
static const size_t TABLE_PASSES_MAX = 100000;
static const double STALE_WARNING_EVERY_S = 86400.0;
static const double PLAN_STEP_S = 5.0;          // a chosen part is cut on this grid
static const double ROTATOR_SETTLE_S = 1.0;     // dead time, speeding up and slowing down, per move
static const double PLAN_RESEND_S = 30.0;       // the plan is sent again this often, for a console started later
static const double SAME_END_S = 1.0;           // two ends of one pass this close are the same end

// When the feed last warned of a satellite's old elements.
struct stale_warning {
    long catalog;
    double at;  // clock time
};

struct orbit_feed_state {
    orbit_feed_options opt;
    tle_file file;
    sgp4_state *sats;   // one per entry of `file`
    size_t only;        // the --sat entry, or file.count for "any"
    int have_pass;      // `pass` of satellite `current` is the one followed
    size_t current;
    pass_info pass;
    day_plan_row followed;  // the plan's part followed, for where it has the antenna wait; zero without a plan
    double search_after;  // no pass known before this clock time
    double skipped_s;     // clock time skipped by --max-wait
    unsigned generation;  // the fetcher's, when the sets were read
    stale_warning *warned;
    size_t warned_count;
    // The day plan, without --sat.
    schedule plan_schedule;
    int have_schedule;
    schedule read_again;        // by SIGHUP, taken up once no plan is being made
    int have_read_again;
    day_plan plan;
    int have_plan, replan;
    double lead_s;          // the followed part's satellite is sent from this long before its start
    int left_known;         // where the antenna was left by the last part flown
    double left_t, left_az, left_el;
    int request_keeps;      // the plan being made keeps the part of `kept_sat` to `kept_los`
    size_t kept_sat;
    double kept_los;
    unsigned plan_serial, plan_serial_sent;  // made, and last sent to the console
    double plan_sent_at;                     // clock time
};

static orbit_feed_state feed;

static const char *name_of(const tle_entry *e) { return e->name[0] ? e->name : "NORAD"; }

// Warns of elements more than --max-age days from their epoch, once a day
// for each satellite; answers 1 when they are that old.
static int stale(const tle_entry *e, double at, int warn)
{
    double age = sources_age_days(e, at);
    if (!(fabs(age) > feed.opt.max_age_days))
        return 0;
    size_t k = 0;
    while (k < feed.warned_count && feed.warned[k].catalog != e->catalog)
        k++;
    if (!warn || (k < feed.warned_count && at - feed.warned[k].at < STALE_WARNING_EVERY_S))
        return 1;
    if (k == feed.warned_count) {
        stale_warning *grown = (stale_warning *)realloc(feed.warned, (k + 1) * sizeof *grown);
        if (!grown)
            return 1;
        feed.warned = grown;
        feed.warned[feed.warned_count++].catalog = e->catalog;
    }
    feed.warned[k].at = at;
    fprintf(stderr, "trackfeed: warning: %s #%ld: elements %.1f days from their epoch, past --max-age %g; "
                    "the pointing may be off\n", name_of(e), e->catalog, age, feed.opt.max_age_days);
    return 1;
}

static void say_age(const tle_entry *e, double at)
{
    fprintf(stderr, "trackfeed: %s #%ld: elements %.1f days old\n", name_of(e), e->catalog, sources_age_days(e, at));
    stale(e, at, 1);
}

// Reads the sources into new sets and propagators, which replace the
// feed's; answers 0, the feed unchanged, when nothing can be tracked.
static int load_sets(double now)
{
    const orbit_feed_options *o = &feed.opt;
    tle_file file;
    if (!sources_load(o->tle_path, o->url_count, now, &feed.file, &file))
        return 0;
    size_t only = file.count;
    const tle_entry *e = o->sat ? tle_find(&file, o->sat) : nullptr;
    if (o->sat && !e) {
        fprintf(stderr, "trackfeed: %s: no satellite \"%s\"\n", o->url_count ? "the element sets" : o->tle_path,
                o->sat);
        tle_file_free(&file);
        return 0;
    }
    if (e)
        only = (size_t)(e - file.entries);
    sgp4_state *sats = (sgp4_state *)calloc(file.count, sizeof *sats);
    if (!sats) {
        tle_file_free(&file);
        return 0;
    }
    for (size_t i = 0; i < file.count; i++)
        if (!sgp4_init(&file.entries[i].elements, &sats[i]))
            fprintf(stderr, "trackfeed: %s #%ld: %s at its epoch\n", file.entries[i].name, file.entries[i].catalog,
                    sgp4_error_text(sats[i].error));
    tle_file_free(&feed.file);
    free(feed.sats);
    feed.file = file;
    feed.sats = sats;
    feed.only = only;
    feed.have_pass = 0;
    feed.search_after = -INFINITY;
    feed.replan = 1;
    day_plan_free(&feed.plan);  // its rows name entries of the old sets
    feed.have_plan = 0;
    if (e)
        say_age(&file.entries[only], now);
    return 1;
}

// The schedule file and the elevation mask; answers 0, the reason on stderr,
// when either given file cannot be read.
static int load_plan_files(const orbit_feed_options *o)
{
    char error[SCHEDULE_ERROR_SIZE + 64];
    if (o->schedule_path && !schedule_read(o->schedule_path, &feed.plan_schedule, error, sizeof error)) {
        fprintf(stderr, "trackfeed: schedule %s\n", error);
        return 0;
    }
    feed.have_schedule = o->schedule_path != nullptr;
    if (o->limit_path && !elevation_limit_load_path(o->limit_path)) {
        fprintf(stderr, "trackfeed: %s: not an elevation limit file the console reads\n", o->limit_path);
        return 0;
    }
    if (!o->limit_path) {
        paths_init_program_folder();
        elevation_limit_load();  // none: no mask, as the console has none
    }
    return 1;
}

// Names once each satellite of the schedule that the element sets lack.
static void say_missing(void)
{
    for (size_t i = 0; feed.have_schedule && i < feed.plan_schedule.count; i++)
        if (!tle_find(&feed.file, feed.plan_schedule.entries[i].sat))
            fprintf(stderr, "trackfeed: schedule line %d: no satellite \"%s\" in the element sets\n",
                    feed.plan_schedule.entries[i].line, feed.plan_schedule.entries[i].sat);
}

int orbit_feed_open(const orbit_feed_options *o)
{
    orbit_feed_close();
    feed.opt = *o;
    if (!load_plan_files(o))
        return 0;
    if (o->url_count) {
        if (!fetch_open(o->urls, o->url_count, o->cache_dir))
            return 0;
        fetch_round(1);  // a URL with a cached copy is asked once the records run, not before
    }
    feed.generation = fetch_generation();
    int loaded = load_sets(o->start_unix);
    if (o->url_count) {
        fetch_round(1);  // a cached copy that did not read counts as none: asked now, its period permitting
        if (fetch_generation() != feed.generation) {
            feed.generation = fetch_generation();
            loaded = load_sets(o->start_unix) || loaded;
        }
    }
    if (!loaded)
        return 0;
    say_missing();
    return 1;
}

void orbit_feed_close(void)
{
    fetch_close();
    if (plan_worker_stop()) {  // else a plan still being made reads them until the program ends
        tle_file_free(&feed.file);
        free(feed.sats);
        schedule_free(&feed.plan_schedule);
        elevation_limit_reset();
    }
    free(feed.warned);
    schedule_free(&feed.read_again);
    day_plan_free(&feed.plan);
    memset(&feed, 0, sizeof feed);
}

static int never_sets(const pass_info *p) { return p->up_at_start && p->up_at_end; }

// The entries the feed chooses among: the --sat one, or all.
static void candidates(size_t *from, size_t *to)
{
    *from = feed.only < feed.file.count ? feed.only : 0;
    *to = feed.only < feed.file.count ? feed.only + 1 : feed.file.count;
}

static day_plan_options plan_options(void)
{
    day_plan_options o;
    memset(&o, 0, sizeof o);
    o.station = feed.opt.station;
    o.min_elev = feed.opt.min_elev;
    o.plan = feed.have_schedule ? &feed.plan_schedule : nullptr;
    o.rotator = {feed.opt.az_speed, feed.opt.el_speed, ROTATOR_SETTLE_S};
    o.step_s = PLAN_STEP_S;
    return o;
}

// Makes the plan from `from` to `to` at once; the first part must be
// reachable from where the antenna is then.
static void make_plan(double from, double to, const plan_start *start)
{
    day_plan_options o = plan_options();
    day_plan_free(&feed.plan);
    feed.have_plan = day_plan_make(&feed.file, feed.sats, &o, from, to, start, &feed.plan);
    feed.plan_serial++;
}

static void left_at(double t, plan_start *start)
{
    topo_look look;
    passes_look(&feed.sats[feed.current], &feed.opt.station, t, &look);
    *start = {1, t, day_plan_antenna_az(&feed.followed, t, look.azimuth_deg), look.elevation_deg};
}

static plan_start left_start(void) { return {feed.left_known, feed.left_t, feed.left_az, feed.left_el}; }

// The followed part is being flown, or its lead-in has begun.
static int under_way(double now) { return feed.have_pass && now >= feed.pass.aos - feed.lead_s; }

// Has the worker plan the whole horizon: from the end of the part under
// way, which is kept whole, else from now.
static void request_plan(double now)
{
    plan_request r;
    memset(&r, 0, sizeof r);
    r.file = &feed.file;
    r.sats = feed.sats;
    r.options = plan_options();
    feed.request_keeps = under_way(now);
    r.from = feed.request_keeps ? feed.pass.los : now;
    if (feed.request_keeps)
        left_at(feed.pass.los, &r.start);
    else
        r.start = left_start();
    r.to = r.from + feed.opt.horizon_h * 3600.0;
    feed.kept_sat = feed.current;
    feed.kept_los = feed.pass.los;
    if (plan_worker_start(&r))
        feed.replan = 0;
}

// Whether plan `p` lets the part under way go on to its end: the plan was
// made from that end, or it flies the same satellite from now to then.
static int keeps_followed(const day_plan *p, double now)
{
    if (feed.request_keeps && feed.kept_sat == feed.current && feed.kept_los == feed.pass.los)
        return 1;
    for (size_t i = 0; i < p->count; i++) {
        const day_plan_row *r = &p->rows[i];
        if (r->chosen && r->sat == feed.current && r->start <= fmax(now, feed.pass.aos) + SAME_END_S &&
            r->end >= feed.pass.los - SAME_END_S)
            return 1;
    }
    return 0;
}

// Takes up the plan the worker made: a part not yet begun gives way to it; a
// part under way that it would cut keeps going and the horizon is planned
// again from its end.
static void take_plan(double now)
{
    day_plan p;
    int ok;
    plan_request made;
    if (!plan_worker_take(&p, &ok, &made))
        return;
    if (!ok) {
        fprintf(stderr, "trackfeed: out of memory for the plan; the plan stays as it was\n");
        return;
    }
    if (under_way(now) && !keeps_followed(&p, now)) {
        day_plan_free(&p);
        feed.replan = 1;
        return;
    }
    if (!under_way(now)) {
        feed.have_pass = 0;
        feed.search_after = -INFINITY;
    }
    day_plan_free(&feed.plan);
    feed.plan = p;
    feed.have_plan = 1;
    feed.plan_serial++;
}

static void say_missing(void);

// At every record without --sat: takes up a plan made, then, once no plan is
// being made, a schedule read again and a plan of the whole horizon when
// one is due.
static void keep_plan(double now)
{
    take_plan(now);
    if (plan_worker_busy())
        return;
    if (feed.have_read_again) {
        schedule_free(&feed.plan_schedule);
        feed.plan_schedule = feed.read_again;
        memset(&feed.read_again, 0, sizeof feed.read_again);
        feed.have_read_again = 0;
        say_missing();
        feed.replan = 1;
    }
    if (feed.have_plan && (feed.replan || now > feed.plan.to - feed.opt.horizon_h * 1800.0))
        request_plan(now);
}

// The next part of the plan from `now`; without a plan, the next minutes are
// planned at once and the whole horizon on the worker. Answers 0 when there
// is no part.
static int choose_planned(double now)
{
    plan_start start = left_start();
    if (!feed.have_plan) {
        double horizon_s = feed.opt.horizon_h * 3600.0;
        make_plan(now, now + fmin(feed.opt.first_horizon_s, horizon_s), &start);
        feed.replan = 0;
        if (feed.have_plan && horizon_s > feed.opt.first_horizon_s)
            request_plan(now);
    }
    const day_plan_row *r = feed.have_plan ? day_plan_next(&feed.plan, now) : nullptr;
    if (!r)
        return 0;
    feed.current = r->sat;
    feed.followed = *r;
    feed.pass = r->pass;
    feed.pass.aos = r->start;
    feed.pass.los = r->end;
    // The move to the part's start is its lead-in, at least --lead-in long,
    // never before the last part ended.
    plan_start at;
    left_at(r->start, &at);
    plan_rotator rotator = {feed.opt.az_speed, feed.opt.el_speed, ROTATOR_SETTLE_S};
    double move = start.known ? plan_move_s(&rotator, start.az_deg, start.el_deg, at.az_deg, at.el_deg) : 0;
    feed.lead_s = fmax(feed.opt.lead_in_s, move);
    if (start.known && r->start - feed.lead_s < start.t)
        feed.lead_s = fmax(0, r->start - start.t);
    return 1;
}

// Chooses the pass to follow from `now`: each satellite's first pass under
// way or to come within a day; the earliest of them to rise decides which
// overlap it (those rising before it sets), and of those the highest wins.
// Answers 0 when there is none.
static int choose_pass(double now)
{
    if (feed.only == feed.file.count)
        return choose_planned(now);
    feed.lead_s = feed.opt.lead_in_s;
    memset(&feed.followed, 0, sizeof feed.followed);
    size_t from, to;
    candidates(&from, &to);
    pass_info *next = (pass_info *)calloc(to - from, sizeof *next);
    if (!next)
        return 0;
    double earliest_aos = INFINITY, earliest_los = INFINITY;
    for (size_t i = from; i < to; i++) {
        pass_info *p = &next[i - from];
        size_t n = passes_find(&feed.sats[i], &feed.opt.station, feed.opt.min_elev, now, now + SEARCH_AHEAD_S, p, 1);
        if (!n || (never_sets(p) && feed.only == feed.file.count)) {
            p->aos = INFINITY;
            continue;
        }
        if (p->aos < earliest_aos) {
            earliest_aos = p->aos;
            earliest_los = p->los;
        }
    }
    int found = 0;
    for (size_t i = from; i < to; i++) {
        const pass_info *p = &next[i - from];
        if (p->aos < earliest_los && (!found || p->max_elev > feed.pass.max_elev)) {
            feed.pass = *p;
            feed.current = i;
            found = 1;
        }
    }
    free(next);
    return found;
}

// The satellite's name as the record carries it: "NAME #NORAD", Windows-1250;
// a name too long for the record is cut, never its number.
static void record_name(const tle_entry *e, char *out)
{
    char number[32], text[4 * RECORD_NAME_SIZE];
    int digits = snprintf(number, sizeof number, " #%ld", e->catalog);
    size_t n = cp1250_from_utf8(e->name[0] ? e->name : "NORAD", text, sizeof text);
    if (n + (size_t)digits > TRACKING_NAME_MAX)
        n = TRACKING_NAME_MAX - (size_t)digits;
    memcpy(out, text, n);
    memcpy(out + n, number, (size_t)digits);
}

// The followed satellite `points` track steps from `*now`.
static void track_look(const void *now, int points, double *az, double *el)
{
    topo_look look;
    passes_look(&feed.sats[feed.current], &feed.opt.station, *(const double *)now + points * feed.opt.step_s,
                &look);
    *az = look.azimuth_deg;
    *el = look.elevation_deg;
}

static void format_time(double unix_s, const char *format, char *out, size_t size);

// The pass chosen, and how old its satellite's elements will be at its rise.
static void say_pass(double now)
{
    const tle_entry *e = &feed.file.entries[feed.current];
    double at = fmax(now, feed.pass.aos);
    char aos[32];
    format_time(feed.pass.aos, "%Y-%m-%d %H:%M:%S", aos, sizeof aos);
    fprintf(stderr, "trackfeed: next pass: %s #%ld from %s UTC, up to %.1f deg; elements %.1f days old\n",
            name_of(e), e->catalog, aos, feed.pass.max_elev, sources_age_days(e, at));
    stale(e, at, 1);
}

// Makes sure a pass is chosen for `now` when one is known; answers 1 when the
// chosen pass is under way at `now`, or within its lead-in.
static int follow(double *now)
{
    if (feed.have_pass && *now > feed.pass.los) {
        plan_start left;
        left_at(feed.pass.los, &left);
        feed.left_known = 1;
        feed.left_t = left.t;
        feed.left_az = left.az_deg;
        feed.left_el = left.el_deg;
        feed.have_pass = 0;
    }
    if (feed.only == feed.file.count)
        keep_plan(*now);
    if (!feed.have_pass && fetch_generation() != feed.generation && !plan_worker_busy()) {
        feed.generation = fetch_generation();
        load_sets(*now);  // new elements between passes; the old stay if the new cannot be read
    }
    if (!feed.have_pass && (*now >= feed.search_after || feed.replan)) {
        feed.have_pass = choose_pass(*now);
        if (!feed.have_pass)
            feed.search_after = *now + SEARCH_AGAIN_S;
        else
            say_pass(*now);
    }
    if (!feed.have_pass)
        return 0;
    // The lead-in belongs to the pass: --max-wait skips down to its start.
    double wait = feed.pass.aos - feed.lead_s - *now;
    if (feed.opt.max_wait_s > 0 && wait > feed.opt.max_wait_s) {
        feed.skipped_s += wait - feed.opt.max_wait_s;
        *now += wait - feed.opt.max_wait_s;
    }
    return *now >= feed.pass.aos - feed.lead_s;
}

// Before AOS the satellite is sent where it truly is, below the horizon, so
// the console waits under its azimuth when it rises; a record at -5 degrees or
// lower would say "no satellite", so a deeper one is sent at -4.9 (its tracks
// keep the true elevations).
static double lead_in_elevation(double now, double elevation)
{
    return now < feed.pass.aos && !(elevation > FEED_LOWEST_TOLD) ? FEED_LOWEST_TOLD : elevation;
}

void orbit_feed_record(double elapsed_s, tracking_record *rec)
{
    memset(rec, 0, sizeof *rec);
    rec->color = feed.opt.color;
    rec->elevation = FEED_NO_SATELLITE;
    double now = feed.opt.start_unix + elapsed_s + feed.skipped_s;
    fetch_start();  // once the records run, the URLs are asked again beside them
    if (!follow(&now))
        return;
    const sgp4_state *sat = &feed.sats[feed.current];
    topo_look look;
    if (!passes_look(sat, &feed.opt.station, now, &look)) {
        feed.have_pass = 0;  // decayed during the pass: it cannot be flown, so the plan is made again
        feed.replan = 1;
        return;
    }
    record_name(&feed.file.entries[feed.current], rec->name);
    rec->azimuth = look.azimuth_deg;
    rec->elevation = lead_in_elevation(now, look.elevation_deg);
    rec->distance = look.range_km;
    feed_fill_tracks(rec, track_look, &now);
}

int orbit_feed_plan_due(double elapsed_s, plan_message *out)
{
    double now = feed.opt.start_unix + elapsed_s + feed.skipped_s;
    if (!feed.have_plan || (feed.plan_serial == feed.plan_serial_sent && now - feed.plan_sent_at < PLAN_RESEND_S))
        return 0;
    feed.plan_serial_sent = feed.plan_serial;
    feed.plan_sent_at = now;
    plan_send_fill(&feed.plan, &feed.file, now, out);
    return 1;
}

// ---- The table of passes ----

struct table_row {
    pass_info pass;
    size_t sat;
};

static int by_rise(const void *a, const void *b)
{
    double x = ((const table_row *)a)->pass.aos, y = ((const table_row *)b)->pass.aos;
    return x < y ? -1 : x > y;
}

static void format_time(double unix_s, const char *format, char *out, size_t size)
{
    time_t t = (time_t)floor(unix_s + 0.5);
    struct tm tm;
    gmtime_r(&t, &tm);
    strftime(out, size, format, &tm);
}

// One pass, with the age of the elements at its rise; '!' marks them past --max-age.
// Answers 1 for such a row.
static int print_row(const table_row *r, FILE *out)
{
    const pass_info *p = &r->pass;
    const tle_entry *e = &feed.file.entries[r->sat];
    char aos[32], los[32];
    format_time(p->aos, "%Y-%m-%d %H:%M:%S", aos, sizeof aos);
    format_time(p->los, p->los - p->aos < 86400.0 ? "%H:%M:%S" : "%Y-%m-%d %H:%M:%S", los, sizeof los);
    long d = (long)floor(p->los - p->aos + 0.5);
    int old = stale(e, p->aos, 0);
    fprintf(out, "%s%c %s%c %3ld:%02ld:%02ld %6.1f %6.1f %6.1f %6.1f %6.1f%c %s #%ld\n", aos,
            p->up_at_start ? '*' : ' ', los, p->up_at_end ? '+' : ' ', d / 3600, d / 60 % 60, d % 60, p->aos_az,
            p->max_elev, p->tca_az, p->los_az, sources_age_days(e, p->aos), old ? '!' : ' ', name_of(e), e->catalog);
    return old;
}

void orbit_feed_print_passes(double hours, FILE *out)
{
    fetch_round(0);  // no worker runs for a table: the URLs that are due are asked now
    if (fetch_generation() != feed.generation) {
        feed.generation = fetch_generation();
        load_sets(feed.opt.start_unix);
    }
    double from = feed.opt.start_unix, to = from + hours * 3600.0;
    size_t first, last;
    candidates(&first, &last);
    size_t cap = 1024, n = 0;
    table_row *rows = (table_row *)malloc(cap * sizeof *rows);
    pass_info found[256];
    for (size_t i = first; rows && i < last; i++) {
        size_t k = passes_find(&feed.sats[i], &feed.opt.station, feed.opt.min_elev, from, to, found, 256);
        for (size_t j = 0; j < k && rows && n < TABLE_PASSES_MAX; j++) {
            if (n == cap) {
                cap *= 2;
                table_row *grown = (table_row *)realloc(rows, cap * sizeof *rows);
                if (!grown)
                    break;
                rows = grown;
            }
            rows[n].pass = found[j];
            rows[n++].sat = i;
        }
    }
    char start[32];
    format_time(from, "%Y-%m-%d %H:%M:%S", start, sizeof start);
    fprintf(out, "Passes above %.1f deg at %.4f, %.4f, %.0f m from %s UTC for %g h\n", feed.opt.min_elev,
            feed.opt.station.lat_deg, feed.opt.station.lon_deg, feed.opt.station.alt_m, start, hours);
    fprintf(out, "AOS (UTC)             LOS         Duration AOS az Max el  at az LOS az  Age d  Satellite\n");
    if (rows)
        qsort(rows, n, sizeof *rows, by_rise);
    size_t old = 0;
    for (size_t i = 0; rows && i < n; i++)
        old += print_row(&rows[i], out);
    fprintf(out, "%zu passes%s", n, n ? "; * already up before the search began, + still up after it" : "");
    if (old)
        fprintf(out, "; ! elements more than %g days from their epoch (--max-age)", feed.opt.max_age_days);
    fprintf(out, "\n");
    free(rows);
}

void orbit_feed_print_plan(double hours, int json, FILE *out)
{
    fetch_round(0);
    if (fetch_generation() != feed.generation) {
        feed.generation = fetch_generation();
        load_sets(feed.opt.start_unix);
    }
    feed.opt.horizon_h = hours;
    plan_start anywhere = {0, 0, 0, 0};
    make_plan(feed.opt.start_unix, feed.opt.start_unix + hours * 3600.0, &anywhere);
    if (!feed.have_plan) {
        fprintf(stderr, "trackfeed: out of memory for the plan\n");
        return;
    }
    if (json)
        day_plan_print_json(&feed.plan, &feed.file, out);
    else
        day_plan_print_text(&feed.plan, &feed.file, out);
}

void orbit_feed_reload_schedule(void)
{
    if (!feed.opt.schedule_path)
        return;
    schedule fresh;
    char error[SCHEDULE_ERROR_SIZE + 64];
    if (!schedule_read(feed.opt.schedule_path, &fresh, error, sizeof error)) {
        fprintf(stderr, "trackfeed: schedule %s; the plan stays as it was\n", error);
        return;
    }
    schedule_free(&feed.read_again);
    feed.read_again = fresh;
    feed.have_read_again = 1;
    fprintf(stderr, "trackfeed: schedule %s read again, %zu satellites\n", feed.opt.schedule_path, fresh.count);
}

int orbit_feed_parse_time(const char *text, double *unix_s)
{
    int y, mo, d, h, mi, s, used = 0;
    char sep;
    if (sscanf(text, "%4d-%2d-%2d%c%2d:%2d:%2d%n", &y, &mo, &d, &sep, &h, &mi, &s, &used) != 7 ||
        text[used] || (sep != ' ' && sep != 'T'))
        return 0;
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (y < 1970 || y > 2099 || mo < 1 || mo > 12 || d < 1 || d > days[mo - 1] || (mo == 2 && d == 29 && !leap) ||
        h > 23 || mi > 59 || s > 59 || h < 0 || mi < 0 || s < 0)
        return 0;
    struct tm tm = {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    *unix_s = (double)timegm(&tm);
    return 1;
}
