// Pointing quality: flies the passes of the example TLE file over a chosen
// station in simulated time through the console's own record receiver,
// control cycle and lead target into the small rotator, and the same passes
// through the peers' strategies on the same rotator, and prints one Markdown
// table per beam half width for the standard passes and one for each kind of
// hard case.
//
//   bench_pointing [--detail] [--rotator ideal|small] [--heard-from DEG]
//
// --detail adds one line per pass and strategy; --rotator flies another
// rotator; --heard-from lets the tracking program tell the satellite from
// another elevation than AOS (down to -4.9). Deterministic: the same passes
// give the same tables on any machine.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/station.h"
#include "bench/pointing/pointing_passes.h"
#include "bench/pointing/pointing_table.h"
#include "config/elevation_limit.h"

// The rotator guard never trips on a working rotator: its trips in the console's flights of a set.
static void print_guard(const pointing_summary sum[STRATEGIES])
{
    uint32_t trips = 0;
    for (int st = 0; st < STRATEGIES; st++)
        trips += sum[st].guard_trips;
    printf("Rotator guard trips in the console's flights: %u\n\n", (unsigned)trips);
}

// One truth: over the day, the console's rotator logbook against the sum of its pass reports.
static void print_logbook(const pointing_summary sum[STRATEGIES])
{
    printf("| console strategy | logbook starts | pass reports' starts | logbook travel | pass reports' travel |\n"
           "|---|---|---|---|---|\n");
    for (int st = 0; st < STRATEGIES; st++)
        if (sum[st].logbook_starts || sum[st].report_starts)
            printf("| %s | %llu | %llu | %.1f | %.1f |\n", pointing_strategy_name(st),
                   (unsigned long long)sum[st].logbook_starts, (unsigned long long)sum[st].report_starts,
                   sum[st].logbook_travel, sum[st].report_travel);
    printf("\n");
}

static void print_detail(const std::vector<pointing_pass> &passes, const pointing_setup *s)
{
    for (const pointing_pass &p : passes) {
        for (int st = 0; st < STRATEGIES; st++) {
            pointing_run run;
            if (!pointing_fly(&p, st, s, &run))
                continue;
            double mean = 0, max = 0, first = 0;
            size_t n = run.errors.size(), first_n = n < 600 ? n : 600;
            for (size_t i = 0; i < n; i++) {
                mean += run.errors[i];
                max = run.errors[i] > max ? run.errors[i] : max;
                if (i < first_n)
                    first += run.errors[i];
            }
            mean = n ? mean / n : 0;
            first = first_n ? first / first_n : 0;
            printf("pass %-12s %-22s %-9s max elev %5.1f  %-32s mean %6.2f (first minute %6.2f) max %6.1f "
                   "starts %4u (%4u unworkable) travel %6.0f\n",
                   p.satellite, p.when, p.group, p.max_elevation, pointing_strategy_name(st), mean, first, max,
                   run.starts, run.starts_unworkable, run.travelled);
        }
    }
}

// One table for each kind of hard case, with both beam widths.
static int print_hard(const std::vector<pointing_pass> &hard, const pointing_setup *s, const pointing_beams *beams)
{
    const char *order = s->in_sequence ? ", in sequence" : "";
    for (const char *group : {"overhead", "north", "low"}) {
        std::vector<pointing_pass> set;
        for (const pointing_pass &p : hard)
            if (!strcmp(p.group, group))
                set.push_back(p);
        pointing_summary sum[STRATEGIES];
        if (!pointing_fly_set(set.data(), (int)set.size(), s, beams, sum)) {
            fprintf(stderr, "bench_pointing: a pass of the %s cases could not be flown\n", group);
            return 0;
        }
        printf("#### Hard cases: %s%s (%d passes, %.0f min workable)\n\n", group, order, sum[0].passes,
               sum[0].samples / 600.0);
        printf("%s\n", pointing_table(sum, beams, 0, beams->count).c_str());
        print_guard(sum);
    }
    return 1;
}

static int print_set(const char *title, const std::vector<pointing_pass> &passes, const pointing_setup *s,
                     const pointing_beams *beams)
{
    pointing_summary sum[STRATEGIES];
    if (!pointing_fly_set(passes.data(), (int)passes.size(), s, beams, sum)) {
        fprintf(stderr, "bench_pointing: a pass of %s could not be flown\n", title);
        return 0;
    }
    for (int b = 0; b < beams->count; b++) {
        printf("#### %s%s, beam half width %.0f deg (%d passes, %.0f min workable)\n\n", title,
               s->in_sequence ? ", in sequence" : "", beams->half_width[b], sum[0].passes, sum[0].samples / 600.0);
        printf("%s\n", pointing_table(sum, beams, b, 1).c_str());
    }
    print_guard(sum);
    if (s->in_sequence)
        print_logbook(sum);
    return 1;
}

// The station: a chosen place in central Europe, with the example elevation limit.
static const double STATION_LAT = 50.08, STATION_LON = 14.42, STATION_ALT_M = 300.0;
static const double DAY_S = 86400.0;
enum { HARD_PER_KIND = 4, HARD_DAYS = 7 };
static const double WORKED_FROM_DEG = 5.0;  // lower passes never clear the limit

// The standard passes: every pass of the file's near-Earth satellites in the
// day after the epoch that culminates at 5 degrees or more.
static void standard_set(double epoch, std::vector<pointing_pass> *out)
{
    pointing_sky_passes(epoch, epoch + DAY_S, WORKED_FROM_DEG, out);
}

// The hard cases, from the week after that day: the first passes of each kind
// (overhead, across north, low along the limit), each pass in one group only.
static void hard_set(double epoch, std::vector<pointing_pass> *out)
{
    std::vector<pointing_pass> week;
    pointing_sky_passes(epoch + DAY_S, epoch + (1 + HARD_DAYS) * DAY_S, WORKED_FROM_DEG, &week);
    static const struct {
        int kind;
        const char *group;
    } kinds[] = {{POINTING_OVERHEAD, "overhead"}, {POINTING_NORTH, "north"}, {POINTING_LOW, "low"}};
    std::vector<int> used(week.size(), 0);
    for (const auto &k : kinds) {
        int taken = 0;
        for (size_t i = 0; i < week.size() && taken < HARD_PER_KIND; i++) {
            if (used[i] || !(pointing_pass_kinds(&week[i]) & k.kind))
                continue;
            used[i] = 1;
            week[i].group = k.group;
            out->push_back(week[i]);
            taken++;
        }
    }
}

static int parse_args(int argc, char **argv, int *detail, pointing_setup *setup)
{
    for (int i = 1; i < argc; i++) {
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!strcmp(argv[i], "--detail")) {
            *detail = 1;
        } else if (!strcmp(argv[i], "--rotator") && value) {
            if (!rotator_preset_params(rotator_preset_find(value), setup->rotator))
                return 0;
            i++;
        } else if (!strcmp(argv[i], "--heard-from") && value) {
            char *end;
            setup->heard_from = strtod(value, &end);
            if (*end || !(setup->heard_from > -5.0 && setup->heard_from <= 90.0))
                return 0;
            i++;
        } else {
            return 0;
        }
    }
    return 1;
}

int main(int argc, char **argv)
{
    int detail = 0;
    pointing_setup setup;
    pointing_default_setup(&setup);
    if (!parse_args(argc, argv, &detail, &setup)) {
        fprintf(stderr, "usage: bench_pointing [--detail] [--rotator ideal|small] [--heard-from DEG]\n");
        return 2;
    }
    snprintf(settings.program_folder, sizeof settings.program_folder, "%s/examples", ZENDRO_SOURCE_DIR);
    if (!elevation_limit_load())
        fprintf(stderr, "bench_pointing: examples/ElevationLimit.cfg not read whole\n");
    const char *tle = ZENDRO_SOURCE_DIR "/examples/satellites.tle";
    if (!pointing_sky_load(tle, STATION_LAT, STATION_LON, STATION_ALT_M)) {
        fprintf(stderr, "bench_pointing: no near-Earth satellite in %s\n", tle);
        return 1;
    }
    double epoch = pointing_sky_epoch();
    std::vector<pointing_pass> standard, hard;
    standard_set(epoch, &standard);
    hard_set(epoch, &hard);
    pointing_beams beams = {2, {10.0, 3.0}};
    if (detail) {
        print_detail(standard, &setup);
        print_detail(hard, &setup);
    }
    int ok = print_set("Standard passes", standard, &setup, &beams);
    ok &= print_hard(hard, &setup, &beams);
    // The same passes as the station meets them: one after another, each
    // starting where the last left the antenna, the console running on.
    setup.in_sequence = 1;
    ok &= print_set("Standard passes", standard, &setup, &beams);
    ok &= print_hard(hard, &setup, &beams);
    return ok ? 0 : 1;
}
