// SGP4/SDP4: the orbit propagator of the two-line element sets, near-Earth
// and deep space, with the WGS-72 constants the element sets are fitted with.
#ifndef ORBIT_SGP4_H
#define ORBIT_SGP4_H

// How a propagation fails; the numbers are those the published algorithm gives
// its error conditions (5, an epoch below the surface, is no longer raised:
// the decay check covers it). SGP4_ERR_INPUT is ours: an element or a time
// that is not a finite number, or a time more than SGP4_MAX_MINUTES away.
enum sgp4_error {
    SGP4_OK = 0,
    SGP4_ERR_ECCENTRICITY = 1,  // mean eccentricity outside [-0.001, 1)
    SGP4_ERR_MEAN_MOTION = 2,   // mean motion not above 0
    SGP4_ERR_PERTURBED = 3,     // eccentricity after the lunar-solar terms outside [0, 1]
    SGP4_ERR_SEMI_LATUS = 4,    // semi-latus rectum below 0
    SGP4_ERR_DECAYED = 6,       // the orbit is below the Earth's surface
    SGP4_ERR_INPUT = 7,
    SGP4_ERR_NOT_FINITE = 8,    // ours: the elements give a position or velocity that is no finite number
};

static const double SGP4_MAX_MINUTES = 1.0e7;  // about 19 years either side of the epoch

// Mean elements at the epoch, as an element set gives them, in radians and
// radians per minute.
struct sgp4_elements {
    double epoch_jd;        // Julian date (UTC) of the epoch: whole part ending in .5 ...
    double epoch_fraction;  // ... and the fraction of the day, so the sum keeps its precision
    double bstar;           // drag term, 1/Earth radii
    double eccentricity;
    double inclination, raan, arg_perigee, mean_anomaly;
    double mean_motion;     // Kozai mean motion, rad/min
};

// The geopotential resonance a deep-space orbit is in.
enum sgp4_resonance {
    SGP4_RESONANCE_NONE = 0,
    SGP4_RESONANCE_SYNCHRONOUS = 1,  // a 24 h orbit
    SGP4_RESONANCE_HALF_DAY = 2,     // an eccentric 12 h orbit
};

// Lunar-solar periodics and resonance terms of a deep-space orbit.
struct sgp4_deep {
    double e3, ee2, se2, se3, sgh2, sgh3, sgh4, sh2, sh3, si2, si3, sl2, sl3, sl4;
    double xgh2, xgh3, xgh4, xh2, xh3, xi2, xi3, xl2, xl3, xl4, zmol, zmos;
    double dedt, didt, dmdt, dnodt, domdt;
    int irez;  // enum sgp4_resonance
    double d2201, d2211, d3210, d3222, d4410, d4422, d5220, d5232, d5421, d5433;
    double del1, del2, del3, xfact, xlamo;
};

// Everything sgp4_init derives once; sgp4_propagate only reads it.
struct sgp4_state {
    sgp4_elements el;
    int error;      // enum sgp4_error of the propagation at the epoch
    int deep;       // 1: SDP4 (period of 225 minutes or more)
    int simple;     // 1: perigee below 220 km (or deep space): the shorter drag terms
    double no;      // un-Kozai'd (Brouwer) mean motion, rad/min
    double a, alta, altp;  // semi-major axis, apogee and perigee heights, Earth radii
    double gsto;    // sidereal angle at the epoch, rad
    double con41, x1mth2, x7thm1, cosio, sinio, eta;
    double cc1, cc4, cc5, d2, d3, d4, delmo, sinmao;
    double mdot, argpdot, nodedot, nodecf, omgcof, xmcof, t2cof, t3cof, t4cof, t5cof;
    double xlcof, aycof;
    sgp4_deep ds;
};

// Initialises `st` from the elements and propagates once to the epoch.
// Answers 1, or 0 with st->error set when the epoch itself fails (the state
// is still filled; later times may propagate).
int sgp4_init(const sgp4_elements *el, sgp4_state *st);

// Position (km) and velocity (km/s) in TEME at `minutes` after the epoch.
// Answers 1, or 0 with *error set. On SGP4_ERR_DECAYED the position and
// velocity are still given; on every other error they are NaN.
int sgp4_propagate(const sgp4_state *st, double minutes, double r[3], double v[3], int *error);

// The epoch of the elements in days since 1970-01-01 0 h UTC.
double sgp4_epoch_days(const sgp4_elements *el);

// Answers 1 when the elements propagate at their epoch and one revolution
// later (or have decayed by then), 0 with *error set when they do not: such
// elements cannot be tracked.
int sgp4_usable(const sgp4_elements *el, int *error);

// Minutes from the epoch to `unix_s`, seconds since 1970-01-01 UTC.
double sgp4_minutes_at(const sgp4_state *st, double unix_s);

// A short English text for an error code.
const char *sgp4_error_text(int error);

#endif
