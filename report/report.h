// Web reports: the URL template expansion and the schedule that submits each
// report of WebReport.cfg at its period.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "report/web.h"

enum {
    REPORT_URL_SIZE = 2004,
    REPORT_SOFT_LIMIT = 1998,        // expansion stops once this many characters are written
    REPORT_GIVE_UP_MS = 30000,       // a request not done by then is let go
};

enum report_state {
    REPORT_IDLE = 0,
    REPORT_DUE = 1,
    REPORT_WAITING = 2,
};

// The schedule's state of one report.
struct report_job {
    char url[REPORT_URL_SIZE];  // the latest expanded URL
    uint32_t slot;              // period slot last reported
    uint8_t state;              // enum report_state
    uint32_t sent_at;           // tick when the request was handed over
    web_handle request;
    uint32_t failures;          // failed in a row since the last that arrived
};

// Fills `url` (REPORT_URL_SIZE bytes) from `templ` and the station state. Never
// writes past it; a null template gives an empty URL.
void report_expand(const char *templ, char *url);

// Copies `url` into `out` (`size` bytes, always terminated, cut at the end) with
// the password of a user:password@host part and the values of password-like
// query parameters replaced by "***", for the log.
void report_hide_secrets(const char *url, char *out, size_t size);

// Runs the schedule over the report list; called on every control-cycle tick
// with the tick count the cycle read at its start.
void report_schedule_tick(uint32_t now);

enum { REPORT_QUIET_MAX_MS = 0xFFFFFFFFu };
// How long after the tick at `now` the schedule stays as it is, in ms: 0 when
// the next tick acts (a report due, a request done, a slot not yet reported),
// the time to the give-up of a request in flight, else REPORT_QUIET_MAX_MS.
// A slot changes only with the second of local time or the satellite name,
// which the caller watches. A request that the worker finishes meanwhile
// asks for a tick itself (base/wake.h).
uint32_t report_quiet_ms(uint32_t now);

// What the control dialog's initialisation sets: one job for each report of the
// list, every slot all ones and every job idle (a request still in flight is let
// go). Reports read after it are scheduled from the next initialisation on; the
// jobs stay where they are while the list keeps its length.
void report_schedule_init(void);

// Reports since program start: handed to the web worker, and those that did
// not arrive (refused by the worker, ended with a result other than OK, or let
// go unfinished, after 30 s or by a new initialisation). An HTTP error status
// counts as arrived. Read them on the control cycle's thread.
uint64_t report_sent_total(void);
uint64_t report_failed_total(void);
// Both counts back to 0; for tests.
void report_schedule_reset_counts(void);

// The job of the report at `index` of the list; null beyond the jobs made by
// the latest initialisation.
report_job *report_schedule_job(size_t index);
