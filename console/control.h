// The control cycle: the console's main loop, run by the control dialog's
// 10 ms timer on the user-interface thread.
#pragma once

#include <stdint.h>
#include <time.h>

// The values the control dialog's initialisation sets, with now = the tick count.
// Cannot fail; when the local time cannot be read, the journal minute is taken
// from the first tick that can read it, without writing a record for it.
void control_init(uint32_t now);

// One tick of the cycle; reads the tick count once. Cannot fail: a busy link
// leaves pending requests for a later tick.
void control_tick(void);

// 1 while a request has been sent and its response is awaited.
int control_awaiting_response(void);

// Everything back to program start, including the values that survive a new
// initialisation (request counters, command tick); for tests.
void control_reset(void);

// Replaces the writer of the minute's journal record (null: the journal's own);
// for tests.
void control_set_journal_writer(void (*write_minute)(const struct tm *local));
// Installs the work that follows every tick, with the tick count the tick read
// (the station page's snapshot); null removes it. A reset keeps it.
void control_set_after_tick(void (*after)(uint32_t now));
