// Sums up the runs of a set of passes and lays them out as Markdown.
#include "bench/pointing/pointing_table.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

static void summarise(std::vector<float> &errors, const pointing_beams *beams, pointing_summary *s)
{
    s->samples = errors.size();
    if (errors.empty())
        return;
    double sum = 0;
    for (float e : errors)
        sum += e;
    s->mean = sum / errors.size();
    std::sort(errors.begin(), errors.end());
    s->p95 = errors[(size_t)(0.95 * (errors.size() - 1))];
    s->max = errors.back();
    for (int b = 0; b < beams->count; b++) {
        size_t inside = std::upper_bound(errors.begin(), errors.end(), (float)beams->half_width[b]) -
                        errors.begin();
        s->in_beam[b] = (double)inside / errors.size();
    }
}

int pointing_fly_set(const pointing_pass *passes, int count, const pointing_setup *s,
                     const pointing_beams *beams, pointing_summary out[STRATEGIES])
{
    for (int st = 0; st < STRATEGIES; st++) {
        pointing_summary *sum = &out[st];
        memset(sum, 0, sizeof *sum);
        std::vector<float> errors;
        double starts = 0, travel = 0, unworkable = 0;
        for (int i = 0; i < count; i++) {
            pointing_run run;
            if (!pointing_fly(&passes[i], st, s, &run))
                return 0;
            errors.insert(errors.end(), run.errors.begin(), run.errors.end());
            starts += run.starts;
            unworkable += run.starts_unworkable;
            travel += run.travelled;
        }
        sum->passes = count;
        sum->starts_per_pass = count ? starts / count : 0;
        sum->travel_per_pass = count ? travel / count : 0;
        sum->unworkable_starts_per_pass = count ? unworkable / count : 0;
        summarise(errors, beams, sum);
    }
    return 1;
}

std::string pointing_table(const pointing_summary s[STRATEGIES], const pointing_beams *beams, int beam)
{
    char line[256];
    std::string t;
    snprintf(line, sizeof line,
             "| strategy | mean error | 95th percentile | max | within %.0f deg | motor starts per pass "
             "| of them below the limit | degrees travelled per pass |\n",
             beams->half_width[beam]);
    t += line;
    t += "|---|---|---|---|---|---|---|---|\n";
    for (int st = 0; st < STRATEGIES; st++) {
        const pointing_summary *r = &s[st];
        snprintf(line, sizeof line, "| %s | %.2f deg | %.2f deg | %.1f deg | %.1f %% | %.1f | %.1f | %.0f |\n",
                 pointing_strategy_name(st), r->mean, r->p95, r->max, 100.0 * r->in_beam[beam],
                 r->starts_per_pass, r->unworkable_starts_per_pass, r->travel_per_pass);
        t += line;
    }
    return t;
}
