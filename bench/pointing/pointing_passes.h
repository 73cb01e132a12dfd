// The passes the pointing simulation flies: for each, the satellite's look
// angles from the station at any moment and the time it is above the horizon.
// Every source answers through one record, so the simulation does not care
// where a pass comes from.
#pragma once

#include <stddef.h>

struct pointing_look {
    double azimuth;    // degrees, 0 to 360
    double elevation;  // degrees
    double range;      // km
};

struct pointing_pass;
// Answers 1 with the look angles at `t` seconds, 0 when the source cannot tell.
typedef int (*pointing_look_fn)(const pointing_pass *p, double t, pointing_look *out);

struct pointing_pass {
    char satellite[32];
    char when[24];        // AOS as the source tells it, for the tables' readers
    const char *group;    // the set the pass belongs to ("standard", "overhead", ...)
    double aos, los;      // seconds on the source's time line
    double max_elevation;
    pointing_look_fn look;
    const void *source;   // what `look` reads; owned by the source
};

// TEMPORARY, until the orbit module lands: passes of a satellite on a
// circular orbit over a spherical Earth that does not turn, closest to the
// station at `culmination_az` with `max_elev`, moving `clockwise` or not, for
// the hard cases the real passes will replace. Answers 0 for a maximum
// elevation outside (0, 90] or an altitude that is not positive.
int pointing_geometric_pass(const char *name, double altitude_km, double max_elev,
                            double culmination_az, int clockwise, pointing_pass *out);
