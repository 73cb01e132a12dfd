// The rotator's logbook: per axis the motor starts, reversals, seconds under
// power and degrees travelled over the station's whole life, the starts of
// each of the last 30 days, and the starts since the last service. Counted
// from every status block by the rule the pass report counts by
// (control/motor_count), kept in a state file in the journal folder.
//
// Threads: everything runs on the user-interface thread; the station page and
// /metrics read it there when they build their snapshot.
#pragma once

#include <stdint.h>

enum {
    LOGBOOK_AXES = 2,  // azimuth, elevation
    LOGBOOK_DAYS = 30,
};

struct logbook_axis {
    uint64_t starts, reversals;
    double run_s, travel_deg;
    uint64_t interval_starts;  // since the last --reset-logbook
};

// The starts of one local day; day is days since 1970-01-01, -1 for an empty slot.
struct logbook_day {
    int32_t day;
    uint32_t starts[LOGBOOK_AXES];
};

struct logbook_totals {
    logbook_axis axis[LOGBOOK_AXES];
    logbook_day days[LOGBOOK_DAYS];  // oldest first; the newest is the last filled
    int days_held;
};

// The state file's name, in the journal folder.
extern const char LOGBOOK_FILE[];

// Loads the state file of settings.journal_folder and keeps it from now on.
// A missing file starts from zero; one that cannot be read as a whole logbook
// is renamed aside (LOGBOOK_FILE with ".damaged"), logged, and the counts start
// from zero. `local_day` is today (days since 1970-01-01).
void logbook_start(int32_t local_day);

// A status block decoded at `now`: its motion is added.
void logbook_status(uint32_t now);

// The minute of local time `local_day` began: reset requests are taken, a due
// service is logged (once a day), and the file is written when its text changed. UI thread.
void logbook_minute(int32_t local_day);

// Shutdown: the file is written one last time.
void logbook_finish(void);

// Writes the file now: a new file beside it (O_EXCL, O_NOFOLLOW), flushed to
// the disk, renamed over the old one, and the folder flushed. Answers 0 (the
// first failure of a run logged) when any step fails; the old file stays.
int logbook_save(void);

// The counts now.
const logbook_totals *logbook_now(void);
// 1 while `axis` has made more starts since its last service than /M allows.
int logbook_maintenance_due(int axis);

// `zendro --reset-logbook AXIS`: asks the console of the journal folder
// `folder` to start a new service interval of `axis_name` ("az" or "el"),
// keeping the lifetime totals; a running console takes it within a minute,
// otherwise the next one at start. Answers 0 for an unknown axis or a request
// file that cannot be made.
int logbook_request_reset(const char *folder, const char *axis_name);

// The last LOGBOOK_DAYS days ending today, oldest first, each with its starts
// (0 for a day without any).
void logbook_recent_days(logbook_day out[LOGBOOK_DAYS]);
// A day number as "YYYY-MM-DD".
void logbook_date_text(int32_t day, char out[16]);

// The day number (days since 1970-01-01) of a local date.
int32_t logbook_day_of(int year, int month, int mday);

// Forgets everything and stops keeping; for tests.
void logbook_reset(void);
