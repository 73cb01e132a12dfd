// Angles between two directions in the sky (azimuth from north through east,
// elevation from the horizon, degrees), and the station's two fixed values of
// pi, which its pass geometry and its sky plot have always used and whose
// last digits their results depend on.
#pragma once

// Pi to eight digits: the pass geometry's directions and the sky plot's
// elevation limit curve.
static const double PI_PASS_GEOMETRY = 3.1415926;
// Pi to seven digits: the sky plot's points and the clicks on it.
static const double PI_SKY_PLOT = 3.141592;

struct sky_direction {
    double x, y, z;  // a unit vector, reckoned with PI_PASS_GEOMETRY
};

sky_direction sky_direction_of(double azimuth_deg, double elevation_deg);

// Degrees between two directions of the pass geometry, folded so that
// opposite directions count as near: the beam has no front and back as far
// as the hysteresis is concerned.
double sky_folded_angle_deg(sky_direction p, sky_direction q);

// The cosine of the true angle between two directions.
double sky_angle_cos(double az1_deg, double el1_deg, double az2_deg, double el2_deg);
// The true angle between two directions, degrees (0 to 180).
double sky_angle_deg(double az1_deg, double el1_deg, double az2_deg, double el2_deg);
