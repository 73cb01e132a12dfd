// The elevation limit mask: for every azimuth the lowest elevation to which the
// antenna may be commanded, from the points of ElevationLimit.cfg.
#pragma once

#include <stdint.h>

struct limit_point {
    uint16_t azimuth;    // whole degrees 0 to 359
    uint16_t elevation;  // whole degrees 0 to 90
    limit_point *next;
};

// The points in file order (read by the sky plot); null when there are none.
extern limit_point *limit_points;

// Reads ElevationLimit.cfg from the program folder; 1 when the whole file was
// read, 0 otherwise (the points before the first bad line stay in force).
int elevation_limit_load(void);
// The same from the file at `path` (the tracking program's --limit).
int elevation_limit_load_path(const char *path);

// L(a): the lowest allowed elevation in whole degrees (0 to 90) at azimuth a
// in whole degrees, any value (a full turn is azimuth 0 again).
int16_t elevation_limit_at(int azimuth);

// The same in tenths of a degree: L at the whole degrees of `azimuth_tenths`
// (cut toward zero), times ten. The rotator's targets are limited so.
int16_t elevation_limit_tenths(int azimuth_tenths);

// L at the whole degree nearest to `azimuth_deg`, taken into [0, 360) first
// (a half rounds up); azimuth 0 for a value that is no number or infinite.
// A satellite's or a track's direction is judged so.
int16_t elevation_limit_nearest(double azimuth_deg);

// Forgets every point; for tests.
void elevation_limit_reset(void);
