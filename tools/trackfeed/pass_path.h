// Where a satellite stands during a pass, from its place and motion at knots
// two minutes apart: the day plan's optimiser asks for millions of points,
// and a cubic through two knots is a thousand times cheaper than the
// propagator and off by a few metres.
#pragma once

#include <stddef.h>

#include "orbit/passes.h"

// One pass's path: what a look needs of it, together.
struct pass_path {
    double from, to;       // the time the path covers
    size_t first_knot;     // its first knot; the last one is at `to`
    unsigned knots;
    unsigned char asked;   // 1: the propagator failed at a knot, so it is asked at every point
    const sgp4_state *sat;
};

struct pass_paths {
    size_t count;
    pass_path *pass;
    float (*knot)[6];  // east, north, up (km) and their rates (km/s)
    const topo_station *station;
};

// The paths of `count` passes, pass k of satellite `sats[k]` from `from[k]`
// to `to[k]`. Answers 0 when memory runs out.
int pass_paths_make(pass_paths *p, size_t count, const sgp4_state *const *sats, const double *from,
                    const double *to, const topo_station *station);
void pass_paths_free(pass_paths *p);

// Azimuth and elevation (degrees) of pass `k` at `t`, within its time.
void pass_paths_look(const pass_paths *p, size_t k, double t, double *az_deg, double *el_deg);
// Its azimuth alone, cheaper.
double pass_paths_azimuth(const pass_paths *p, size_t k, double t);
// Until when from `t` on the satellite of pass `k` surely stays on one side
// of the north-south line, so that its azimuth cannot go across north or
// south; `t` itself when it may not.
double pass_paths_one_side_until(const pass_paths *p, size_t k, double t);
