// Web reports: the URL template expansion and the schedule that submits each
// report at its period.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct report_entry;

enum {
    REPORT_SOFT_LIMIT = 1998,        // expansion stops once this many characters are written
    REPORT_GIVE_UP_MS = 30000,       // a request not done by then is let go
};

// Fills entry->url from entry->templ and the station state. Never writes past
// the url buffer; a null template gives an empty URL.
void report_expand(report_entry *entry);

// Copies `url` into `out` (`size` bytes, always terminated, cut at the end) with
// the password of a user:password@host part and the values of password-like
// query parameters replaced by "***", for the log.
void report_hide_secrets(const char *url, char *out, size_t size);

// Runs the schedule over the report list; called on every control-cycle tick
// with the tick count the cycle read at its start.
void report_schedule_tick(uint32_t now);

// What the control dialog's initialisation sets: every slot to all ones and
// every entry idle (a request still in flight is let go).
void report_schedule_init(void);
