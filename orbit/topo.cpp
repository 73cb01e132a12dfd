// Topocentric look angles: TEME is turned into the Earth-fixed frame by the
// mean sidereal angle (polar motion is left out: it moves a station by metres),
// and the satellite's offset from the station is read in the station's
// south-east-zenith frame.
#include "orbit/topo.h"

#include <errno.h>
#include <math.h>
#include <stdlib.h>

// Turns a satellite's position and velocity into azimuth, elevation, range and range rate for one
// ground station. A station is set up once, from numbers or from text, and keeps its sines,
// cosines and Earth-fixed position, so a look only rotates and subtracts. The caller passes in the
// sidereal angle, which topo_gmst gives; topo_look_at then feeds the east-north-up vectors of
// topo_enu_at to topo_az_el.
static const double DEG = M_PI / 180.0;
static const double TWOPI = 2.0 * M_PI;
static const double WGS84_A_KM = 6378.137;
static const double WGS84_F = 1.0 / 298.257223563;
static const double EARTH_RATE = 7.292115146706979e-5;  // rad/s
static const double JD_J2000 = 2451545.0;

int topo_station_init(topo_station *st, double lat_deg, double lon_deg, double alt_m)
{
    // The negated comparisons also turn away NaN, and a refused station leaves st untouched.
    if (!(lat_deg >= -90.0 && lat_deg <= 90.0) || !(lon_deg >= -180.0 && lon_deg <= 360.0) ||
        !(alt_m >= -500.0 && alt_m <= 20000.0))
        return 0;
    st->lat_deg = lat_deg;
    st->lon_deg = lon_deg;
    st->alt_m = alt_m;
    st->ut1_utc_s = 0.0;
    st->sin_lat = sin(lat_deg * DEG);
    st->cos_lat = cos(lat_deg * DEG);
    st->sin_lon = sin(lon_deg * DEG);
    st->cos_lon = cos(lon_deg * DEG);
    double e2 = WGS84_F * (2.0 - WGS84_F);
    // Radius of curvature across the meridian: 6378.137 km at the equator, where the height simply
    // adds to it.
    double n = WGS84_A_KM / sqrt(1.0 - e2 * st->sin_lat * st->sin_lat);
    double h = alt_m / 1000.0;
    st->ecef_km[0] = (n + h) * st->cos_lat * st->cos_lon;
    st->ecef_km[1] = (n + h) * st->cos_lat * st->sin_lon;
    st->ecef_km[2] = (n * (1.0 - e2) + h) * st->sin_lat;
    return 1;
}

// One number of a comma-separated list; answers the text after it.
static const char *parse_number(const char *s, double *out)
{
    char *end;
    errno = 0;
    *out = strtod(s, &end);
    // strtod accepts "inf" and "nan", so isfinite has to refuse them.
    if (end == s || errno || !isfinite(*out))
        return nullptr;
    return end;
}

int topo_station_parse(const char *text, topo_station *st)
{
    double v[3] = {0, 0, 0};
    const char *s = text;
    int n = 0;
    // Altitude is optional: "48.1,11.6" stops with n = 2 and v[2] still 0, while "48.1" fails the
    // n < 2 test.
    while (n < 3) {
        s = parse_number(s, &v[n++]);
        if (!s || *s == 0)
            break;
        if (*s++ != ',')
            return 0;
    }
    if (!s || *s || n < 2)
        return 0;
    return topo_station_init(st, v[0], v[1], v[2]);
}

double topo_gmst(double jd_ut1)
{
    double t = (jd_ut1 - JD_J2000) / 36525.0;
    double seconds = -6.2e-6 * t * t * t + 0.093104 * t * t + (876600.0 * 3600.0 + 8640184.812866) * t +
                     67310.54841;
    // fmod keeps the sign of its dividend, so dates before J2000 can give a negative angle that
    // needs one turn added.
    double g = fmod(seconds * DEG / 240.0, TWOPI);  // 240 s of time per degree
    return g < 0 ? g + TWOPI : g;
}

double topo_julian_date(double unix_s) { return TOPO_JD_1970 + unix_s / 86400.0; }

void topo_enu_at(const topo_station *st, const double r[3], const double v[3], double gmst, double enu_km[3],
                 double enu_kms[3])
{
    double c = cos(gmst), s = sin(gmst);
    // TEME to Earth-fixed; the velocity loses the frame's own rotation.
    double p[3] = {c * r[0] + s * r[1], -s * r[0] + c * r[1], r[2]};
    // Uses p, already rotated: a geostationary satellite at p = (42164, 0, 0) moves at 3.075 km/s
    // in y, and the subtraction leaves about 0.
    double w[3] = {c * v[0] + s * v[1] + EARTH_RATE * p[1], -s * v[0] + c * v[1] - EARTH_RATE * p[0], v[2]};
    double d[3] = {p[0] - st->ecef_km[0], p[1] - st->ecef_km[1], p[2] - st->ecef_km[2]};
    const double *in[2] = {d, w};
    double *out[2] = {enu_km, enu_kms};
    // The station is at rest in this frame, so the velocity takes the same rotation without an
    // offset.
    for (int k = 0; k < 2; k++) {
        const double *x = in[k];
        out[k][0] = -st->sin_lon * x[0] + st->cos_lon * x[1];
        out[k][1] = -st->sin_lat * st->cos_lon * x[0] - st->sin_lat * st->sin_lon * x[1] + st->cos_lat * x[2];
        out[k][2] = st->cos_lat * st->cos_lon * x[0] + st->cos_lat * st->sin_lon * x[1] + st->sin_lat * x[2];
    }
}

void topo_az_el(const double enu[3], double *az_deg, double *el_deg)
{
    double range = sqrt(enu[0] * enu[0] + enu[1] * enu[1] + enu[2] * enu[2]);
    // East comes first, so the angle runs clockwise from north: due west gives -90, then 270.
    double az = atan2(enu[0], enu[1]) / DEG;
    *az_deg = az < 0 ? az + 360.0 : az >= 360.0 ? az - 360.0 : az;
    *el_deg = range > 0 ? asin(fmax(-1.0, fmin(1.0, enu[2] / range))) / DEG : 90.0;
}

void topo_look_at(const topo_station *st, const double r[3], const double v[3], double gmst, topo_look *out)
{
    double enu[3], rate[3];
    topo_enu_at(st, r, v, gmst, enu, rate);
    topo_az_el(enu, &out->azimuth_deg, &out->elevation_deg);
    double range = sqrt(enu[0] * enu[0] + enu[1] * enu[1] + enu[2] * enu[2]);
    out->range_km = range;
    // Velocity projected on the line of sight, positive when receding.
    out->range_rate_kms = range > 0 ? (rate[0] * enu[0] + rate[1] * enu[1] + rate[2] * enu[2]) / range : 0.0;
}
