// Pointing quality: flies passes in simulated time through the console's own
// record receiver, control cycle and lead target into the small rotator, and
// the same passes through the peers' strategies on the same rotator, and
// prints one Markdown table per beam half width for each set of passes.
//
//   bench_pointing [--detail]
//
// --detail adds one line per pass and strategy. Deterministic: the same passes
// give the same tables on any machine.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/station.h"
#include "bench/pointing/pointing_passes.h"
#include "bench/pointing/pointing_table.h"
#include "config/elevation_limit.h"

static void print_detail(const std::vector<pointing_pass> &passes, const pointing_setup *s)
{
    for (const pointing_pass &p : passes) {
        for (int st = 0; st < STRATEGIES; st++) {
            pointing_run run;
            if (!pointing_fly(&p, st, s, &run))
                continue;
            double mean = 0, max = 0;
            for (float e : run.errors) {
                mean += e;
                max = e > max ? e : max;
            }
            mean = run.errors.empty() ? 0 : mean / run.errors.size();
            printf("pass %-12s %-22s %-9s max elev %5.1f  %-32s mean %6.2f max %6.1f starts %4u "
                   "(%4u unworkable) travel %6.0f\n",
                   p.satellite, p.when, p.group, p.max_elevation, pointing_strategy_name(st), mean, max,
                   run.starts, run.starts_unworkable, run.travelled);
        }
    }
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
        printf("#### %s, beam half width %.0f deg (%d passes, %.0f min workable)\n\n", title,
               beams->half_width[b], sum[0].passes, sum[0].samples / 600.0);
        printf("%s\n", pointing_table(sum, beams, b).c_str());
    }
    return 1;
}

// TEMPORARY: made-up passes until the orbit module lands.
static void geometric_sets(std::vector<pointing_pass> *standard, std::vector<pointing_pass> *hard)
{
    struct {
        const char *name;
        double alt, max_elev, az;
        int cw;
        int hard;
    } const rows[] = {
        {"GEO-A", 800, 25, 120, 1, 0}, {"GEO-B", 800, 55, 250, 0, 0}, {"GEO-C", 500, 12, 200, 1, 0},
        {"GEO-D", 500, 40, 60, 0, 0},  {"GEO-E", 800, 70, 300, 1, 0}, {"GEO-OVER", 500, 89, 90, 1, 1},
        {"GEO-NORTH", 800, 30, 0, 1, 1}, {"GEO-LOW", 800, 9, 180, 0, 1},
    };
    for (const auto &r : rows) {
        pointing_pass p;
        if (pointing_geometric_pass(r.name, r.alt, r.max_elev, r.az, r.cw, &p))
            (r.hard ? hard : standard)->push_back(p);
    }
}

int main(int argc, char **argv)
{
    int detail = argc > 1 && !strcmp(argv[1], "--detail");
    snprintf(settings.program_folder, sizeof settings.program_folder, "%s/examples", ZENDRO_SOURCE_DIR);
    if (!elevation_limit_load())
        fprintf(stderr, "bench_pointing: examples/ElevationLimit.cfg not read whole\n");
    pointing_setup setup;
    pointing_default_setup(&setup);
    pointing_beams beams = {2, {10.0, 3.0}};
    std::vector<pointing_pass> standard, hard;
    geometric_sets(&standard, &hard);
    if (detail) {
        print_detail(standard, &setup);
        print_detail(hard, &setup);
    }
    int ok = print_set("Standard passes", standard, &setup, &beams);
    ok &= print_set("Hard cases", hard, &setup, &beams);
    return ok ? 0 : 1;
}
