// The tracking record receiver: the rules that turn each record of the
// tracking program, or a network client's position, into the station state.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "tracking/record.h"

enum {
    TRACKING_RATE_LIMIT_MS = 100,  // a record this close to the last one is dropped
};

// The plot colour of a position that a network client commands (0x00BBGGRR).
enum { TRACKING_CLIENT_COLOR = 0x0000A5FF };

// The receiver: one record message from a sender whose class name is
// `sender_class` (null when it cannot be read). `data` holds `size` bytes and
// is only valid during the call. A message it does not accept changes only what
// the steps before the rejection change; it never fails otherwise. A plan
// message (PLAN_KIND_TAG) of the sender goes to the plan store (plan_store.h)
// and changes nothing else: no rate check, no safe-mode clear.
void tracking_receive(const char *sender_class, uint32_t kind, uint32_t size, const void *data);

// Installs the work that follows every record the receiver takes (past the
// sender, rate and kind checks) and every network client's position, with
// the tick it was taken at: the pass report. Null removes it; a reset keeps it.
void tracking_set_record_hook(void (*hook)(uint32_t now));

// What a network client's command came to.
enum tracking_steer_result {
    TRACKING_STEER_OK = 0,
    TRACKING_STEER_MANUAL,     // manual operation: the operator holds the antenna; nothing changed
    TRACKING_STEER_RANGE,      // outside 0-360 / 0-90 degrees or no number; nothing changed
    TRACKING_STEER_NO_STATUS,  // the antenna's position is not known (no valid status)
};

// A position commanded by a network client named `who` (its address): in
// automatic operation it is a tracking record without a track, taken at once
// (no rate limit: the last command wins) with the receiver's rules: the clamps,
// the elevation limit, the safe-mode clear, target.changed, a usable record for
// the reception strip and `who` in tracking.satellite_name (with tracking.from_client set). 360 is
// azimuth 0. The pass state starts again from idle, so the lead target is the
// position, or stays where it is while the antenna is within the hysteresis.
int tracking_steer(double azimuth, double elevation, const char *who);
// Holds the antenna where the last status block put it: a command to that
// position whose lead target is the position itself.
int tracking_steer_stop(const char *who);
// Parks as safe mode does (the zenith at the automatic azimuth) until the next
// position or tracking record.
int tracking_steer_park(void);
// A command of a client that steers: it is alive, so neither the record's
// ageing nor safe mode counts from before it.
void tracking_steer_alive(void);
