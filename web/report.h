// Web reports: the URL template expansion and the schedule that submits each
// report at its period.
#pragma once

#include <stdint.h>

struct report_entry;

// Fills entry->url from entry->templ and the station state.
void report_expand(report_entry *entry);

// Runs the schedule over the report list; called on every control-cycle tick.
void report_schedule_tick(uint32_t now);

// What the control dialog's initialisation sets: every slot to all ones and
// every entry idle.
void report_schedule_init(void);
