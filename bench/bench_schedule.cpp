// Scheduling quality: a week of the example satellites, with the priorities
// of bench/schedule_priorities.txt, flown day by day in simulated time
// through the console's record receiver and control cycle with planned
// pointing (/L) into the small rotator, for three choosers of the passes: the
// day plan (trackfeed's), today's rule (the next pass to rise; where passes
// overlap, the one that culminates highest) and a greedy scheduler (by
// priority, a pass taken when it keeps 30 s from those taken, by time alone).
// Prints a Markdown table per day: priority-weighted workable minutes with
// the antenna within 3 deg of the satellite, and the passes lost to moves the
// rotator could not make (not within 3 deg 10 s into the part's workable time).
//
//   bench_schedule [DAYS]
//
// Deterministic: the same tables on any machine.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "base/station.h"
#include "bench/pointing/pointing_fly.h"
#include "bench/pointing/pointing_station.h"
#include "config/elevation_limit.h"
#include "orbit/passes.h"
#include "tools/trackfeed/day_plan.h"
#include "tracking/record.h"

static const double STATION_LAT = 50.08, STATION_LON = 14.42, STATION_ALT_M = 300.0;
static const double DAY_S = 86400.0;
static const double SAMPLE_S = 0.1, TICK_S = 0.01, RECORD_S = 0.5, TRACK_STEP_S = 10.0;
static const double LEAD_IN_S = 70.0;      // trackfeed --lead-in: the small rotator's slowest full slew
static const double GREEDY_GAP_S = 30.0;
static const double BEAM_DEG = 3.0;
static const double REACHED_WITHIN_S = 10.0;
static const double MARGIN_S = 10.0;       // flown after a part before the next is told
static const double LEAD_IN_LOWEST = -4.9; // trackfeed's deepest lead-in elevation
enum { CHOOSERS = 3, TICKS_PER_SAMPLE = 10, SAMPLES_PER_RECORD = 5 };
static const char *const CHOOSER_NAMES[CHOOSERS] = {"day plan", "next to rise, highest culmination",
                                                     "greedy by priority, 30 s gap"};

struct bench_part {
    size_t sat;
    double start, end;  // the part told as under way; its workable time is within it
    int priority;
    double told_from;   // the satellite is told from here (the lead-in)
    day_plan_row row;   // the plan's: where it has the antenna wait (zero for the other choosers)
};

struct bench_sky {
    tle_file file;
    std::vector<sgp4_state> sats;
    topo_station station;
    schedule plan;
};

static bench_sky sky;

static int priority_of(size_t sat)
{
    const schedule_entry *e = schedule_find(&sky.plan, &sky.file.entries[sat]);
    return e ? e->priority : 0;
}

static void look(size_t sat, double t, double *az, double *el)
{
    topo_look l;
    passes_look(&sky.sats[sat], &sky.station, t, &l);
    *az = l.azimuth_deg;
    *el = l.elevation_deg;
}

static int workable(double az, double el) { return el >= 0.0 && el >= elevation_limit_at((int)lround(az)); }

static day_plan_options plan_options(void)
{
    day_plan_options o;
    memset(&o, 0, sizeof o);
    o.station = sky.station;
    o.plan = &sky.plan;
    o.rotator = {6.0, 3.0, 1.0};  // the small rotator, as trackfeed's defaults have it
    o.step_s = 5.0;
    return o;
}

// Where the antenna stands for part `p` at `t`, as trackfeed reckons it.
static void antenna_at(const bench_part *p, double t, double *az, double *el)
{
    look(p->sat, t, az, el);
    *az = day_plan_antenna_az(&p->row, t, *az);
}

// ---- The choosers ----

// The day plan from `from`, its first part reachable from where the last day left the antenna.
static int choose_plan(double from, const std::vector<bench_part> &before, std::vector<bench_part> *out,
                       day_plan *p)
{
    plan_start start = {0, 0, 0, 0};
    if (!before.empty()) {
        start.known = 1;
        start.t = before.back().end;
        antenna_at(&before.back(), start.t, &start.az_deg, &start.el_deg);
    }
    day_plan_options o = plan_options();
    if (!day_plan_make(&sky.file, sky.sats.data(), &o, from, from + DAY_S, &start, p))
        return 0;
    for (size_t i = 0; i < p->count; i++)
        if (p->rows[i].chosen)
            out->push_back({p->rows[i].sat, p->rows[i].start, p->rows[i].end, p->rows[i].priority, 0, p->rows[i]});
    std::sort(out->begin(), out->end(), [](const bench_part &a, const bench_part &b) { return a.start < b.start; });
    return 1;
}

// Today's rule, as trackfeed flies without a plan: from the end of a pass,
// each satellite's next pass; the earliest to rise and those rising before it
// sets compete, the highest culmination wins, flown whole.
static void choose_rule(double from, std::vector<bench_part> *out)
{
    double now = from;
    while (now < from + DAY_S) {
        pass_info best = {};
        size_t best_sat = 0;
        double earliest_aos = INFINITY, earliest_los = INFINITY;
        std::vector<pass_info> next(sky.file.count);
        for (size_t i = 0; i < sky.file.count; i++) {
            next[i].aos = INFINITY;
            if (!priority_of(i) || !passes_find(&sky.sats[i], &sky.station, 0.0, now, now + DAY_S, &next[i], 1) ||
                (next[i].up_at_start && next[i].up_at_end))
                next[i].aos = INFINITY;
            else if (next[i].aos < earliest_aos) {
                earliest_aos = next[i].aos;
                earliest_los = next[i].los;
            }
        }
        for (size_t i = 0; i < sky.file.count; i++)
            if (next[i].aos < earliest_los && (best.los == 0 || next[i].max_elev > best.max_elev)) {
                best = next[i];
                best_sat = i;
            }
        if (!(best.aos < from + DAY_S))
            break;
        out->push_back({best_sat, fmax(best.aos, now), best.los, priority_of(best_sat), 0, {}});
        now = best.los + 1.0;
    }
}

// The greedy scheduler: the passes above the mask by priority (the earlier
// first among equals), each taken when it keeps the gap from every one taken.
static void choose_greedy(const day_plan *p, std::vector<bench_part> *out)
{
    std::vector<const day_plan_row *> rows;
    for (size_t i = 0; i < p->count; i++)
        if (p->rows[i].los > p->rows[i].aos && !strstr(p->rows[i].reason, "minimum") &&
            (i == 0 || p->rows[i].sat != p->rows[i - 1].sat || p->rows[i].aos != p->rows[i - 1].aos))
            rows.push_back(&p->rows[i]);
    std::stable_sort(rows.begin(), rows.end(),
                     [](const day_plan_row *a, const day_plan_row *b) { return a->priority > b->priority; });
    for (const day_plan_row *r : rows) {
        bool clear = true;
        for (const bench_part &t : *out)
            clear = clear && (r->aos >= t.end + GREEDY_GAP_S || r->los + GREEDY_GAP_S <= t.start);
        if (clear)
            out->push_back({r->sat, fmax(r->aos, p->from), fmin(r->los, p->to), r->priority, 0, {}});
    }
    std::sort(out->begin(), out->end(), [](const bench_part &a, const bench_part &b) { return a.start < b.start; });
}

// Each part is told from its lead-in, at least LEAD_IN_S long (for the plan
// as long as the move to it), never before the part before ended.
static void set_lead_ins(std::vector<bench_part> *parts, int planned)
{
    plan_rotator rotator = plan_options().rotator;
    for (size_t i = 0; i < parts->size(); i++) {
        bench_part *p = &(*parts)[i];
        double lead = LEAD_IN_S;
        if (planned && i > 0) {
            double az1, el1, az2, el2;
            antenna_at(&(*parts)[i - 1], (*parts)[i - 1].end, &az1, &el1);
            antenna_at(p, p->start, &az2, &el2);
            lead = fmax(lead, plan_move_s(&rotator, az1, el1, az2, el2));
        }
        p->told_from = i > 0 ? fmax((*parts)[i - 1].end, p->start - lead) : p->start - lead;
    }
}

// ---- The flight ----

struct day_score {
    size_t parts, lost;
    double weighted_min, planned_min;  // within the beam; workable in the parts chosen
};

// The record at `t` of part `p` (null: none under way), as trackfeed sends it.
static void send_record(const bench_part *p, double t, uint32_t now_ms)
{
    tracking_record rec;
    memset(&rec, 0, sizeof rec);
    rec.elevation = -90.0;
    if (p) {
        snprintf(rec.name, sizeof rec.name, "%.40s #%ld", sky.file.entries[p->sat].name,
                 sky.file.entries[p->sat].catalog);
        look(p->sat, t, &rec.azimuth, &rec.elevation);
        rec.elevation = t < p->start && !(rec.elevation > LEAD_IN_LOWEST) ? LEAD_IN_LOWEST : rec.elevation;
        rec.distance = 1000.0;
        for (int j = 0; j < TRACK_POINTS; j++) {
            double az, el;
            look(p->sat, t + (j + 1) * TRACK_STEP_S, &az, &el);
            rec.future_track[j] = {az * 1000.0, el * 1000.0};
            look(p->sat, t - (j + 1) * TRACK_STEP_S, &az, &el);
            rec.past_track[j] = {az * 1000.0, el * 1000.0};
        }
    }
    uint8_t data[RECORD_SIZE], msg[MESSAGE_HEADER_SIZE + RECORD_SIZE];
    record_encode(&rec, data);
    size_t len = record_message_encode(TRACKING_SENDER_CLASS, TRACKING_KIND_TAG, data, RECORD_SIZE, msg, sizeof msg);
    pointing_station_datagram(msg, len, now_ms);
}

struct flight {
    pointing_rig rig;
    uint32_t tick_ms;
    double t;  // simulated UTC, on the sample grid
};

// Flies part `p` from its lead-in to `until` (MARGIN_S after its end, or the
// next part's lead-in when that comes sooner); samples its workable time.
static void fly_part(flight *f, const bench_part *p, double until, day_score *score)
{
    f->t = fmax(f->t, floor(p->told_from / SAMPLE_S) * SAMPLE_S);
    pointing_station_start(&f->rig, 20, f->tick_ms);
    settings.planned = 1;
    double first_workable = -1, reached = -1;
    for (long k = 0; f->t < until - SAMPLE_S / 2; k++, f->t += SAMPLE_S) {
        if (k % SAMPLES_PER_RECORD == 0)
            send_record(f->t <= p->end ? p : nullptr, f->t, f->tick_ms);
        for (int i = 0; i < TICKS_PER_SAMPLE; i++, f->tick_ms += (uint32_t)(TICK_S * 1000)) {
            pointing_station_tick(f->tick_ms);
            pointing_rig_step(&f->rig, TICK_S);
        }
        double az, el;
        look(p->sat, f->t, &az, &el);
        if (f->t < p->start || f->t > p->end || !workable(az, el))
            continue;
        const rotator_axis *ax = f->rig.axes.motor;
        int in_beam = pointing_arc(ax[ROTATOR_AZ].position, ax[ROTATOR_EL].position, az, el) <= BEAM_DEG;
        first_workable = first_workable < 0 ? f->t : first_workable;
        reached = reached < 0 && in_beam ? f->t : reached;
        score->planned_min += p->priority * SAMPLE_S / 60.0;
        score->weighted_min += in_beam ? p->priority * SAMPLE_S / 60.0 : 0;
    }
    pointing_station_stop();
    score->parts++;
    score->lost += first_workable >= 0 && (reached < 0 || reached - first_workable > REACHED_WITHIN_S);
}

static int load(void)
{
    snprintf(settings.program_folder, sizeof settings.program_folder, "%s/examples", ZENDRO_SOURCE_DIR);
    char error[SCHEDULE_ERROR_SIZE + 64];
    if (!elevation_limit_load() || !tle_load_file(ZENDRO_SOURCE_DIR "/examples/satellites.tle", &sky.file) ||
        !schedule_read(ZENDRO_SOURCE_DIR "/bench/schedule_priorities.txt", &sky.plan, error, sizeof error) ||
        !topo_station_init(&sky.station, STATION_LAT, STATION_LON, STATION_ALT_M)) {
        fprintf(stderr, "bench_schedule: the example files do not read\n");
        return 0;
    }
    sky.sats.resize(sky.file.count);
    for (size_t i = 0; i < sky.file.count; i++)
        sgp4_init(&sky.file.entries[i].elements, &sky.sats[i]);
    return 1;
}

static void print_day(int day, const day_score s[CHOOSERS])
{
    printf("#### Day %d\n\n| chooser | parts flown | priority x minutes within %.0f deg | of the parts' workable "
           "| lost to moves |\n|---|---|---|---|---|\n", day + 1, BEAM_DEG);
    for (int c = 0; c < CHOOSERS; c++)
        printf("| %s | %zu | %.0f | %.0f | %zu |\n", CHOOSER_NAMES[c], s[c].parts, s[c].weighted_min,
               s[c].planned_min, s[c].lost);
    printf("\n");
}

int main(int argc, char **argv)
{
    int days = argc > 1 ? atoi(argv[1]) : 7;
    if (days < 1 || days > 31 || !load())
        return 2;
    double epoch = 1797854400.0;  // 2026-12-21 12:00:00 UTC, the example sets' epoch
    std::vector<bench_part> chosen[CHOOSERS];
    flight flights[CHOOSERS];
    for (int c = 0; c < CHOOSERS; c++) {
        pointing_setup setup;
        pointing_default_setup(&setup);
        pointing_rig_init(&flights[c].rig, setup.rotator, 180.0, 90.0);
        flights[c].tick_ms = 1000;
        flights[c].t = epoch;
    }
    int wins = 0, lost = 0;
    for (int d = 0; d < days; d++) {
        double from = epoch + d * DAY_S;
        std::vector<bench_part> today[CHOOSERS];
        day_plan plan;
        if (!choose_plan(from, chosen[0], &today[0], &plan))
            return 1;
        choose_rule(from, &today[1]);
        choose_greedy(&plan, &today[2]);
        day_plan_free(&plan);
        day_score score[CHOOSERS] = {};
        for (int c = 0; c < CHOOSERS; c++) {
            size_t first = chosen[c].size();
            chosen[c].insert(chosen[c].end(), today[c].begin(), today[c].end());
            set_lead_ins(&chosen[c], c == 0);
            for (size_t i = first; i < chosen[c].size(); i++) {
                double next = i + 1 < chosen[c].size() ? chosen[c][i + 1].told_from : INFINITY;
                fly_part(&flights[c], &chosen[c][i], fmin(chosen[c][i].end + MARGIN_S, next), &score[c]);
            }
        }
        print_day(d, score);
        wins += score[0].weighted_min > score[1].weighted_min && score[0].weighted_min > score[2].weighted_min;
        lost += (int)score[0].lost;
    }
    printf("schedule %d days: the plan ahead of both on %d days; moves lost by the plan %d\n", days, wins, lost);
    return 0;
}
