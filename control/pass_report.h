// The tracking report of each pass: how well the antenna followed the
// satellite, measured from what the console already has. A pass is the run
// of tracking records with one satellite's name, from the first usable record
// to the record that ends it (no satellite, another name, a network client's
// command) or to the record's ageing. It is timed from the satellite's rise
// (the first record above the horizon) to its set (the last one); the records
// before the rise are its lead-in, the antenna's wait at the AOS point, which
// is reported on its own. The records give the satellite's position; every
// status block from the rise on gives the antenna's, the rotator outputs and
// the RCU2's switch-on counts, and one sample.
//
// Threads: the feeding functions run on the user-interface thread, once per
// record and per status block (never per tick); the readers copy under a lock
// and may run on any thread (the station page's).
#pragma once

#include <stdint.h>

#include "control/motor_count.h"
#include "journal/pass_file.h"

enum {
    PASSREP_GAP_BIN_MS = 10,  // the record intervals are counted in bins this wide
    PASSREP_GAP_BINS = 256,
    PASSREP_RELAY_CYCLE_MS = MOTOR_RELAY_CYCLE_MS,
    PASSREP_AT_AOS_DEG = 3,       // the antenna this near the AOS point at the rise was there
};

// Loads the passes kept beside the journal (settings.journal_folder) and,
// from now on, keeps every pass that ends: its line in the month file and its
// samples file. Without it passes are reported in memory and in the log only.
// UI thread, once at start-up.
void passrep_start(void);

// A tracking record (or a network client's command) was taken at `now`: the
// station state holds it. Begins, continues or ends a pass.
void passrep_record(uint32_t now);
// A status block was decoded at `now`: one sample of the pass under way.
void passrep_status(uint32_t now);
// The tracking record aged out at `now`: the pass under way ends.
void passrep_aged(uint32_t now);
// Shutdown: the pass under way ends and is kept.
void passrep_finish(uint32_t now);

// The finished passes, newest first, at most `max` (PASS_KEPT are held);
// answers how many were copied. Any thread.
int passrep_passes(pass_figures *out, int max);
// The finished pass `id` with its samples; 0 when it is not held. Any thread.
int passrep_pass(uint32_t id, pass_track *out);
// The pass under way, its figures so far (its serial tells a reader that keeps
// its samples when to start again); 0 when none is. Any thread.
int passrep_current(pass_track *out);
// The figures of the last finished pass; 0 before the first. Any thread.
int passrep_last(pass_figures *out);

// The pointing error now, as a status block's sample measures it: degrees
// between the antenna's measured direction and the satellite's in the station
// state; NAN while the satellite is under the horizon or the limit. UI thread.
double passrep_error_now(void);

// Forgets every pass, stops keeping them; for tests.
void passrep_reset(void);
