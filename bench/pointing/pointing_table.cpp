// Sums up the runs of a set of passes and lays them out as Markdown.
#include "bench/pointing/pointing_table.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "tracking/plan.h"

// Each pass is flown with every strategy, and the errors and counters gather in arrays indexed by
// strategy number. Once all passes are flown, each strategy's pooled errors are sorted and reduced
// to a summary, which the table function turns into one row. In sequence mode a strategy's next
// setup is built from its own last run, so the passes must come in time order.
enum { SEQUENCE_GAP_MS = 3600000 };

// Sorts `errors` in place, so the sample order is lost. `beams->count` must not exceed
// POINTING_BEAMS_MAX, the size of `in_beam`.
static void summarise(std::vector<float> &errors, const pointing_beams *beams, pointing_summary *s)
{
    s->samples = errors.size();
    // Leaves the remaining figures at the zeros the caller has set and avoids dividing by zero.
    if (errors.empty())
        return;
    double sum = 0;
    for (float e : errors)
        sum += e;
    s->mean = sum / errors.size();
    std::sort(errors.begin(), errors.end());
    // The index is cut to a whole number, with no interpolation: 10 samples give 8.55, so the
    // ninth smallest is taken.
    s->p95 = errors[(size_t)(0.95 * (errors.size() - 1))];
    s->max = errors.back();
    for (int b = 0; b < beams->count; b++) {
        // Relies on the sort above. An error equal to the half width counts as inside: errors 1,
        // 2, 2, 5 with half width 2 give 3 of 4, or 0.75.
        size_t inside = std::upper_bound(errors.begin(), errors.end(), (float)beams->half_width[b]) -
                        errors.begin();
        s->in_beam[b] = (double)inside / errors.size();
    }
}

int pointing_fly_set(const pointing_pass *passes, int count, const pointing_setup *s,
                     const pointing_beams *beams, pointing_summary out[STRATEGIES])
{
    // Pass by pass, every strategy in turn: a pass's sky is worked out once.
    // In sequence each strategy's pass starts where its last one left the
    // antenna, an hour of the console's clock later.
    std::vector<float> errors[STRATEGIES];
    double starts[STRATEGIES] = {}, travel[STRATEGIES] = {}, unworkable[STRATEGIES] = {};
    uint32_t trips[STRATEGIES] = {};
    pointing_run counts[STRATEGIES] = {};  // the console's own counts added up
    pointing_setup next[STRATEGIES];
    for (int st = 0; st < STRATEGIES; st++)
        next[st] = *s;
    if (s->in_sequence)
        plan_reset();
    for (int i = 0; i < count; i++) {
        for (int st = 0; st < STRATEGIES; st++) {
            pointing_run run;
            // One failed run abandons the whole set, with `out` not yet written.
            if (!pointing_fly(&passes[i], st, &next[st], &run))
                return 0;
            if (s->in_sequence) {
                next[st].rest_az = run.end_az;
                next[st].rest_el = run.end_el;
                next[st].first_tick = run.end_tick + SEQUENCE_GAP_MS;
            }
            // Samples are pooled, not averaged pass by pass, so a pass with more samples weighs
            // more.
            errors[st].insert(errors[st].end(), run.errors.begin(), run.errors.end());
            starts[st] += run.starts;
            unworkable[st] += run.starts_unworkable;
            travel[st] += run.travelled;
            trips[st] += run.guard_trips;
            counts[st].logbook_starts += run.logbook_starts;
            counts[st].report_starts += run.report_starts;
            counts[st].logbook_travel += run.logbook_travel;
            counts[st].report_travel += run.report_travel;
        }
    }
    for (int st = 0; st < STRATEGIES; st++) {
        pointing_summary *sum = &out[st];
        // Must come before summarise(), which returns early when there are no samples.
        memset(sum, 0, sizeof *sum);
        sum->passes = count;
        sum->starts_per_pass = count ? starts[st] / count : 0;
        sum->travel_per_pass = count ? travel[st] / count : 0;
        sum->unworkable_starts_per_pass = count ? unworkable[st] / count : 0;
        sum->guard_trips = trips[st];
        sum->logbook_starts = counts[st].logbook_starts;
        sum->report_starts = counts[st].report_starts;
        sum->logbook_travel = counts[st].logbook_travel;
        sum->report_travel = counts[st].report_travel;
        summarise(errors[st], beams, sum);
    }
    return 1;
}

// `first + count` must stay within `beams->count`, since `first` indexes both the half widths and
// the shares.
std::string pointing_table(const pointing_summary s[STRATEGIES], const pointing_beams *beams, int first,
                           int count)
{
    char cell[128];
    std::string t = "| strategy | mean error | 95th percentile | max |";
    for (int b = first; b < first + count; b++) {
        snprintf(cell, sizeof cell, " within %.0f deg |", beams->half_width[b]);
        t += cell;
    }
    t += " motor starts per pass | of them below the limit | degrees travelled per pass |\n|---|---|---|---|";
    // The rule needs as many cells as the header and the rows: four fixed, one for each beam
    // shown, three at the end, so nine for two beams.
    for (int b = 0; b < count; b++)
        t += "---|";
    t += "---|---|---|\n";
    for (int st = 0; st < STRATEGIES; st++) {
        const pointing_summary *r = &s[st];
        snprintf(cell, sizeof cell, "| %s | %.2f deg | %.2f deg | %.1f deg |", pointing_strategy_name(st),
                 r->mean, r->p95, r->max);
        t += cell;
        for (int b = first; b < first + count; b++) {
            snprintf(cell, sizeof cell, " %.1f %% |", 100.0 * r->in_beam[b]);
            t += cell;
        }
        snprintf(cell, sizeof cell, " %.1f | %.1f | %.0f |\n", r->starts_per_pass,
                 r->unworkable_starts_per_pass, r->travel_per_pass);
        t += cell;
    }
    return t;
}
