// Angles between two directions in the sky.
#include "base/sky_angle.h"

#include <math.h>

// Two independent ways of measuring an angle: one builds unit vectors with PI_PASS_GEOMETRY and
// compares them by dot product, the other applies the spherical cosine rule directly to the
// degrees with M_PI.
static const double RADIANS_PER_DEGREE = M_PI / 180.0;

sky_direction sky_direction_of(double azimuth_deg, double elevation_deg)
{
    double a = azimuth_deg / 180.0 * PI_PASS_GEOMETRY;
    double e = elevation_deg / 180.0 * PI_PASS_GEOMETRY;
    sky_direction d = {cos(e) * cos(a), cos(e) * sin(a), sin(e)};
    return d;
}

double sky_folded_angle_deg(sky_direction p, sky_direction q)
{
    double c = fabs(p.x * q.x + p.y * q.y + p.z * q.z);
    // Rounding can lift the product of two equal directions just above 1, where acos gives NaN.
    double r = c < 1.0 ? acos(c) : 0.0;
    return r / PI_PASS_GEOMETRY * 180.0;
}

double sky_angle_cos(double az1_deg, double el1_deg, double az2_deg, double el2_deg)
{
    const double k = RADIANS_PER_DEGREE;
    return sin(el1_deg * k) * sin(el2_deg * k) + cos(el1_deg * k) * cos(el2_deg * k) * cos((az1_deg - az2_deg) * k);
}

double sky_angle_deg(double az1_deg, double el1_deg, double az2_deg, double el2_deg)
{
    double c = sky_angle_cos(az1_deg, el1_deg, az2_deg, el2_deg);
    // Clamped at both ends because this cosine keeps its sign.
    return acos(c > 1.0 ? 1.0 : c < -1.0 ? -1.0 : c) / RADIANS_PER_DEGREE;
}
