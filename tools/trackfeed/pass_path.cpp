// A pass's path on knots a minute apart, and the cubic (Hermite) between two
// knots from their places and rates. Relative to the station the satellite's
// place is smooth in time (its fourth derivative is about the orbit's rate to
// the fourth times its radius), so over a minute the cubic is off by well
// under a metre: a few millionths of a degree from hundreds of kilometres.
#include "tools/trackfeed/pass_path.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

static const double KNOT_S = 60.0;

static size_t knots_of(double from, double to) { return (size_t)ceil((to - from) / KNOT_S) + 1; }

static double knot_time(const pass_paths *p, size_t k, size_t j)
{
    return j + 1 == knots_of(p->from[k], p->to[k]) ? p->to[k] : p->from[k] + (double)j * KNOT_S;
}

static void fill(pass_paths *p, size_t k)
{
    size_t n = knots_of(p->from[k], p->to[k]);
    for (size_t j = 0; j < n && !p->asked[k]; j++) {
        double place[3], rate[3];
        if (!passes_enu(p->sat[k], p->station, knot_time(p, k, j), place, rate))
            p->asked[k] = 1;
        float *x = p->knot[p->first_knot[k] + j];
        for (int c = 0; c < 3; c++)
            x[c] = (float)place[c], x[3 + c] = (float)rate[c];
    }
}

int pass_paths_make(pass_paths *p, size_t count, const sgp4_state *const *sats, const double *from,
                    const double *to, const topo_station *station)
{
    memset(p, 0, sizeof *p);
    p->count = count;
    p->station = station;
    p->from = (double *)malloc((count + 1) * sizeof *p->from);
    p->to = (double *)malloc((count + 1) * sizeof *p->to);
    p->first_knot = (size_t *)malloc((count + 1) * sizeof *p->first_knot);
    p->asked = (unsigned char *)calloc(count + 1, 1);
    p->sat = (const sgp4_state **)malloc((count + 1) * sizeof *p->sat);
    if (!p->from || !p->to || !p->first_knot || !p->asked || !p->sat)
        return 0;
    size_t total = 0;
    for (size_t k = 0; k < count; k++) {
        p->from[k] = from[k];
        p->to[k] = to[k];
        p->sat[k] = sats[k];
        p->first_knot[k] = total;
        total += knots_of(from[k], to[k]);
    }
    p->knot = (float(*)[6])malloc((total + 1) * sizeof *p->knot);
    if (!p->knot)
        return 0;
    for (size_t k = 0; k < count; k++)
        fill(p, k);
    return 1;
}

void pass_paths_free(pass_paths *p)
{
    free(p->from);
    free(p->to);
    free(p->first_knot);
    free(p->knot);
    free(p->asked);
    free(p->sat);
    memset(p, 0, sizeof *p);
}

void pass_paths_look(const pass_paths *p, size_t k, double t, double *az_deg, double *el_deg)
{
    if (p->asked[k]) {
        topo_look look;
        passes_look(p->sat[k], p->station, t, &look);
        *az_deg = look.azimuth_deg;
        *el_deg = look.elevation_deg;
        return;
    }
    size_t n = knots_of(p->from[k], p->to[k]), j = t > p->from[k] ? (size_t)((t - p->from[k]) / KNOT_S) : 0;
    if (j + 2 > n)
        j = n - 2;
    double t0 = knot_time(p, k, j), h = knot_time(p, k, j + 1) - t0, u = h > 0 ? (t - t0) / h : 0;
    double u2 = u * u, u3 = u2 * u;
    double h00 = 2 * u3 - 3 * u2 + 1, h10 = (u3 - 2 * u2 + u) * h, h01 = 3 * u2 - 2 * u3, h11 = (u3 - u2) * h;
    const float *a = p->knot[p->first_knot[k] + j], *b = p->knot[p->first_knot[k] + j + 1];
    double place[3];
    for (int c = 0; c < 3; c++)
        place[c] = h00 * a[c] + h10 * a[3 + c] + h01 * b[c] + h11 * b[3 + c];
    topo_az_el(place, az_deg, el_deg);
}
