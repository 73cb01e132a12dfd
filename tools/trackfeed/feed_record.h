// What every record of the tracking program has in common, whatever moves its
// satellite: the defaults of the record period, the track step and the colour,
// the elevation of "no satellite", and the tracks ahead and behind.
#pragma once

#include <stdint.h>

#include "tracking/record.h"

static const long FEED_RATE_MS = 500;          // between records
static const double FEED_STEP_S = 10.0;        // between track points
static const uint32_t FEED_COLOR = 0x0080FF;   // 0xBBGGRR
// Elevation of a "no satellite" record; anything at or below -5 means none.
static const double FEED_NO_SATELLITE = -90.0;
// The lowest elevation at which a record still tells a satellite.
static const double FEED_LOWEST_TOLD = -4.9;

// Where the satellite stands `points` track steps from the record's moment
// (negative: before it), in degrees.
typedef void (*feed_look_fn)(const void *context, int points, double *az_deg, double *el_deg);

// Fills the record's tracks: future point j at j + 1 steps ahead, past point j
// at j + 1 steps behind.
void feed_fill_tracks(tracking_record *rec, feed_look_fn look, const void *context);
