// Pass sources of the pointing simulation.
#include "bench/pointing/pointing_passes.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

static const double EARTH_KM = 6371.0;
static const double MU_KM3_S2 = 398600.4418;
static const double DEG = M_PI / 180.0;

// ---- TEMPORARY geometric source (replaced by the orbit module) ----

enum { GEOMETRIC_MAX = 64 };

struct geometric_orbit {
    double r;           // orbit radius, km
    double omega;       // radians per second
    double c[3], t[3];  // closest approach and direction of motion (east, north, up)
};

static geometric_orbit geo[GEOMETRIC_MAX];
static int geo_used;

// Elevation at closest approach for a central angle d between station and track.
static double culmination(double r, double d)
{
    return atan2(r * cos(d) - EARTH_KM, r * sin(d));
}

static int geometric_look(const pointing_pass *p, double t, pointing_look *out)
{
    const geometric_orbit *g = (const geometric_orbit *)p->source;
    double tmax = (p->aos + p->los) / 2.0;
    double u = g->omega * (t - tmax);
    double v[3];
    for (int i = 0; i < 3; i++)
        v[i] = g->r * (cos(u) * g->c[i] + sin(u) * g->t[i]);
    v[2] -= EARTH_KM;
    double horizontal = hypot(v[0], v[1]);
    out->elevation = atan2(v[2], horizontal) / DEG;
    double az = atan2(v[0], v[1]) / DEG;
    out->azimuth = az < 0 ? az + 360.0 : az;
    out->range = sqrt(horizontal * horizontal + v[2] * v[2]);
    return 1;
}

int pointing_geometric_pass(const char *name, double altitude_km, double max_elev,
                            double culmination_az, int clockwise, pointing_pass *out)
{
    if (!(max_elev > 0.0 && max_elev <= 90.0) || !(altitude_km > 0.0) || geo_used >= GEOMETRIC_MAX)
        return 0;
    geometric_orbit *g = &geo[geo_used++];
    g->r = EARTH_KM + altitude_km;
    g->omega = sqrt(MU_KM3_S2 / (g->r * g->r * g->r));
    // The central angle that gives this culmination, by bisection (the
    // elevation falls as the angle grows).
    double lo = 0.0, hi = acos(EARTH_KM / g->r);
    for (int i = 0; i < 60; i++) {
        double mid = (lo + hi) / 2.0;
        (culmination(g->r, mid) > max_elev * DEG ? lo : hi) = mid;
    }
    double d = lo, a = culmination_az * DEG, s = clockwise ? 1.0 : -1.0;
    double n[3] = {sin(a), cos(a), 0.0};
    g->c[0] = sin(d) * n[0];
    g->c[1] = sin(d) * n[1];
    g->c[2] = cos(d);
    g->t[0] = s * n[1];
    g->t[1] = -s * n[0];
    g->t[2] = 0.0;
    // Above the horizon while the central angle from the station stays below
    // the horizon's: cos(angle) = cos(d) cos(u).
    double u_max = acos(cos(acos(EARTH_KM / g->r)) / cos(d));
    memset(out, 0, sizeof *out);
    snprintf(out->satellite, sizeof out->satellite, "%s", name);
    snprintf(out->when, sizeof out->when, "max %.0f at %.0f", max_elev, culmination_az);
    out->group = "geometric";
    out->aos = 0.0;
    out->los = 2.0 * u_max / g->omega;
    out->max_elevation = max_elev;
    out->look = geometric_look;
    out->source = g;
    return 1;
}
