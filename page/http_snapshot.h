// The station page's copy of the station: taken on the user-interface thread
// every refresh period and read by the HTTP server's threads, which never
// touch the live state.
//
// Threads: http_snapshot_take and http_snapshot_tick run on the UI thread; it
// builds the documents without the lock and swaps them in under it. Readers
// copy them under the lock and may wait for the next one on a condition.
#pragma once

#include <stdint.h>

#include <string>

enum {
    HTTP_SNAPSHOT_PERIOD_MS = 500,  // the control dialog's refresh rate
    HTTP_SNAPSHOT_SOONEST_MS = 100, // a moved antenna is shown this soon, not sooner
};

// Builds the documents (the status, the metrics text and, once, the scene)
// from the station state now and publishes them as the next snapshot number.
// UI thread.
void http_snapshot_take(void);
// Takes one when more than HTTP_SNAPSHOT_PERIOD_MS have passed since the last
// (or none was taken yet), or sooner (after HTTP_SNAPSHOT_SOONEST_MS) when the
// antenna's position, its target or the mode changed, so that the page
// follows a new position within the status period; the control cycle calls
// it every tick.
void http_snapshot_tick(uint32_t now);
// How long after `now` http_snapshot_tick would take none, in ms (0: it may
// take one on the next tick); the control cycle sleeps no longer.
uint32_t http_snapshot_quiet_ms(uint32_t now);

// Copies the latest snapshot: the /api/status document, the sky plot's static
// layers, and its number (0: none taken yet, both empty). Any thread.
uint64_t http_snapshot_copy(std::string *status, std::string *scene);

// Copies the /metrics text of the latest snapshot; answers its number, 0
// while there is none. Any thread.
uint64_t http_snapshot_copy_metrics(std::string *metrics);

// Waits up to `timeout_ms` for a snapshot newer than `seen`; answers 1 when
// there is one, 0 on timeout, -1 once the snapshots are closed. Any thread.
int http_snapshot_wait(uint64_t seen, int timeout_ms);

// Wakes every waiter for good (the server is stopping); http_snapshot_reset
// opens them again.
void http_snapshot_close(void);
// Forgets every snapshot and reopens; for tests and for a new server.
void http_snapshot_reset(void);
