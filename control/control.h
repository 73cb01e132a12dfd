// The control cycle: the console's main loop, run by the control dialog's
// 10 ms timer on the user-interface thread.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <time.h>

// The values the control dialog's initialisation sets, with now = the tick count.
// Cannot fail; when the local time cannot be read, the journal minute is taken
// from the first tick that can read it, without writing a record for it.
void control_init(uint32_t now);

// One tick of the cycle; reads the tick count once. Cannot fail: a busy link
// leaves pending requests for a later tick.
void control_tick(void);

enum { CONTROL_LONGEST_SLEEP_MS = 1000 };  // the second of local time comes sooner anyway

// The earliest tick count from `now` on, the tick count of the tick just run
// (or of the moment an event changed the station), at which a tick can change
// anything: a response to collect or give up, a request to send, a time rule
// (status, ageing, safe mode, watchdog, web reports, the second and minute of
// local time, the log to flush, the work after the tick, the service
// manager's watchdog ping and state line). Every tick before
// it would leave the station, the wire and the windows as they are, so a
// driver may sleep until the first tick of its grid at or after it that it
// has not run yet. `now` itself when the next tick may act; at most
// CONTROL_LONGEST_SLEEP_MS after now.
// Work finished on another thread meanwhile asks for a tick (base/wake.h).
uint32_t control_next_due(uint32_t now);

// The cycle's own record, to compare two runs; for tests.
const void *control_state_bytes(size_t *size);

// 1 while a request has been sent and its response is awaited.
int control_awaiting_response(void);

// Everything back to program start, including the values that survive a new
// initialisation (request counters, command tick) and the rotator guard; for tests.
void control_reset(void);

// Replaces the writer of the minute's journal record (null: the journal's own);
// for tests.
void control_set_journal_writer(void (*write_minute)(const struct tm *local));
// Installs the work that follows every tick, with the tick count the tick read
// (the station page's snapshot); null removes it. A reset keeps it.
void control_set_after_tick(void (*after)(uint32_t now));
// How long after `now` the work after the tick stays as it is, in ms (0: it
// may act on the next tick); null: it may act on every tick.
void control_set_after_tick_quiet(uint32_t (*quiet)(uint32_t now));
