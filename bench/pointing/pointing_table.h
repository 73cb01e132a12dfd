// The pointing figures of a set of passes, strategy by strategy, and the
// Markdown tables that the benchmark prints and the README carries.
#pragma once

#include <stddef.h>

#include <string>

#include "bench/pointing/pointing_fly.h"

enum { POINTING_BEAMS_MAX = 4 };

struct pointing_summary {
    int passes;
    size_t samples;                       // 100 ms samples while the satellite was workable
    double mean, p95, max;                // degrees of arc
    double in_beam[POINTING_BEAMS_MAX];   // share of the samples within each beam half width
    double starts_per_pass, travel_per_pass;
    double unworkable_starts_per_pass;    // of the starts, those while the satellite was below the limit
    uint32_t guard_trips;                 // the rotator guard's trips in all the passes
    uint64_t logbook_starts, report_starts;  // the console's logbook and pass reports, all the passes
    double logbook_travel, report_travel;
};

struct pointing_beams {
    int count;
    double half_width[POINTING_BEAMS_MAX];  // degrees
};

// Flies every pass with every strategy and sums each strategy up; with
// s->in_sequence the passes are one day of the station in order, each
// strategy's pass starting where its last one left the antenna. Answers 0
// when a pass could not be flown (its source failed).
int pointing_fly_set(const pointing_pass *passes, int count, const pointing_setup *s,
                     const pointing_beams *beams, pointing_summary out[STRATEGIES]);

// One Markdown table: a row for each strategy, with a column for the share
// within each of `count` beams of `beams` from `first` on.
std::string pointing_table(const pointing_summary s[STRATEGIES], const pointing_beams *beams, int first,
                           int count);
