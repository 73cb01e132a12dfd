// A pass's path on knots two minutes apart, and the cubic (Hermite) between
// two knots from their places and rates. Relative to the station the
// satellite's place is smooth in time (its fourth derivative is about the
// orbit's rate to the fourth times its radius), so over two minutes the cubic
// is off by a few metres: a few ten-thousandths of a degree from hundreds of
// kilometres, a ten-thousandth of a second of the rotator's move.
#include "tools/trackfeed/pass_path.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

static const double KNOT_S = 120.0;
// atan(a) on [0, 1] as a * (c0 + c1 a^2 + ... + c5 a^10), fitted to within
// 1.7e-6 rad (a ten-thousandth of a degree, a hundred-thousandth of a second
// of the rotator's move): the optimiser asks millions of looks, and the
// library's arctangent was most of their cost.
static const float ATAN_C[6] = {0.99997722f, -0.33262284f, 0.19354038f, -0.11642641f, 0.05264723f, -0.01171907f};
static const float DEG_PER_RAD = (float)(180.0 / M_PI);

static float atan2_deg(float y, float x)
{
    float ax = fabsf(x), ay = fabsf(y), hi = ax > ay ? ax : ay;
    if (hi == 0)
        return 0;
    float a = (ax > ay ? ay : ax) / hi, a2 = a * a;
    float r = a * (ATAN_C[0] + a2 * (ATAN_C[1] + a2 * (ATAN_C[2] + a2 * (ATAN_C[3] + a2 * (ATAN_C[4] + a2 * ATAN_C[5])))));
    if (ay > ax)
        r = (float)(M_PI / 2) - r;
    if (x < 0)
        r = (float)M_PI - r;
    return (y < 0 ? -r : r) * DEG_PER_RAD;
}

static double knot_time(const pass_path *p, size_t j) { return j + 1 == p->knots ? p->to : p->from + (double)j * KNOT_S; }

static void fill(pass_paths *paths, pass_path *p)
{
    for (size_t j = 0; j < p->knots && !p->asked; j++) {
        double place[3], rate[3];
        if (!passes_enu(p->sat, paths->station, knot_time(p, j), place, rate))
            p->asked = 1;
        float *x = paths->knot[p->first_knot + j];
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
    p->pass = (pass_path *)calloc(count + 1, sizeof *p->pass);
    if (!p->pass)
        return 0;
    size_t total = 0;
    for (size_t k = 0; k < count; k++) {
        pass_path *x = &p->pass[k];
        *x = {from[k], to[k], total, (unsigned)ceil((to[k] - from[k]) / KNOT_S) + 1, 0, sats[k]};
        total += x->knots;
    }
    p->knot = (float(*)[6])malloc((total + 1) * sizeof *p->knot);
    if (!p->knot)
        return 0;
    for (size_t k = 0; k < count; k++)
        fill(p, &p->pass[k]);
    return 1;
}

void pass_paths_free(pass_paths *p)
{
    free(p->pass);
    free(p->knot);
    memset(p, 0, sizeof *p);
}

// The satellite's place (east, north, up; km) on the cubic at `t`.
static void place_at(const pass_paths *paths, const pass_path *p, double t, float place[3])
{
    size_t j = t > p->from ? (size_t)((t - p->from) / KNOT_S) : 0;
    if (j + 2 > p->knots)
        j = p->knots - 2;
    double t0 = knot_time(p, j), h = knot_time(p, j + 1) - t0, u = h > 0 ? (t - t0) / h : 0;
    double u2 = u * u, u3 = u2 * u;
    double h00 = 2 * u3 - 3 * u2 + 1, h10 = (u3 - 2 * u2 + u) * h, h01 = 3 * u2 - 2 * u3, h11 = (u3 - u2) * h;
    const float *a = paths->knot[p->first_knot + j], *b = paths->knot[p->first_knot + j + 1];
    for (int c = 0; c < 3; c++)
        place[c] = (float)(h00 * a[c] + h10 * a[3 + c] + h01 * b[c] + h11 * b[3 + c]);
}

static double azimuth_of(const float place[3])
{
    double az = atan2_deg(place[0], place[1]);  // -180 to 180
    return az < 0 ? az + 360.0 : az;
}

void pass_paths_look(const pass_paths *paths, size_t k, double t, double *az_deg, double *el_deg)
{
    const pass_path *p = &paths->pass[k];
    if (p->asked) {
        topo_look look;
        passes_look(p->sat, paths->station, t, &look);
        *az_deg = look.azimuth_deg;
        *el_deg = look.elevation_deg;
        return;
    }
    float place[3];
    place_at(paths, p, t, place);
    *az_deg = azimuth_of(place);
    *el_deg = atan2_deg(place[2], sqrtf(place[0] * place[0] + place[1] * place[1]));
}

double pass_paths_azimuth(const pass_paths *paths, size_t k, double t)
{
    const pass_path *p = &paths->pass[k];
    if (p->asked) {
        double az, el;
        pass_paths_look(paths, k, t, &az, &el);
        return az;
    }
    float place[3];
    place_at(paths, p, t, place);
    return azimuth_of(place);
}

// On one knot's span the cubic is the knots' mean of places plus their rates
// times at most 4/27 of the span, so a place whose east keeps one sign at
// both knots by more than that keeps it between them.
static int east_keeps_sign(const pass_paths *paths, const pass_path *p, size_t j)
{
    const float *a = paths->knot[p->first_knot + j], *b = paths->knot[p->first_knot + j + 1];
    double reach = 4.0 / 27.0 * (knot_time(p, j + 1) - knot_time(p, j)) * (fabs(a[3]) + fabs(b[3]));
    return (a[0] > 0) == (b[0] > 0) && fmin(fabs(a[0]), fabs(b[0])) > reach;
}

double pass_paths_one_side_until(const pass_paths *paths, size_t k, double t)
{
    const pass_path *p = &paths->pass[k];
    if (p->asked)
        return t;
    size_t j = t > p->from ? (size_t)((t - p->from) / KNOT_S) : 0;
    if (j + 1 >= p->knots || !east_keeps_sign(paths, p, j))
        return t;
    while (j + 1 < p->knots && east_keeps_sign(paths, p, j))
        j++;
    return knot_time(p, j);
}
