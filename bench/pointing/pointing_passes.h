// The passes the pointing simulation flies: for each, the satellite's look
// angles from the station at any moment and the time it is above the horizon.
// They come from the element sets of a TLE file, propagated by the orbit
// module, seen from one station; every pass answers through one record, so
// the simulation does not care where a pass comes from.
#pragma once

#include <stddef.h>

#include <vector>

struct pointing_look {
    double azimuth;    // degrees, 0 to 360
    double elevation;  // degrees
    double range;      // km
};

struct pointing_pass;
// Answers 1 with the look angles at `t` seconds, 0 when the source cannot tell.
typedef int (*pointing_look_fn)(const pointing_pass *p, double t, pointing_look *out);

struct pointing_pass {
    char satellite[64];
    char when[24];        // AOS, "YYYY-MM-DD HH:MM" UTC
    const char *group;    // the set the pass belongs to ("standard", "overhead", ...)
    double aos, los;      // seconds since 1970-01-01 UTC
    double max_elevation;
    pointing_look_fn look;
    const void *source;   // what `look` reads; owned by the source
};

// Reads the element sets of `tle_path` for a station at `lat`, `lon` (degrees
// north and east) and `alt_m`, keeping the near-Earth ones (periods under
// 225 minutes: deep-space orbits make no passes a rotator has to chase).
// Answers how many were kept, 0 when the file cannot be read, has a bad set
// or holds none, or the station is not on the Earth. Replaces what an earlier
// call read; the passes it gave are no longer valid.
int pointing_sky_load(const char *tle_path, double lat, double lon, double alt_m);
// The epoch of the first set kept, seconds since 1970-01-01 UTC; 0 with none.
double pointing_sky_epoch(void);

// Every pass of the kept satellites that rises in [from, to) and culminates
// at `min_max_elev` or higher, in time order of rise, appended to `out`.
void pointing_sky_passes(double from, double to, double min_max_elev, std::vector<pointing_pass> *out);

// The hard cases a pass is: overhead (culminating at 80 degrees or more),
// crossing north while above the horizon, or low (culminating below 20).
enum {
    POINTING_OVERHEAD = 1,
    POINTING_NORTH = 2,
    POINTING_LOW = 4,
};
int pointing_pass_kinds(const pointing_pass *p);
