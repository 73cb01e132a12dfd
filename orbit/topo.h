// Where a satellite stands in a station's sky: sidereal time, the station on
// the WGS-84 ellipsoid, and a TEME position turned into azimuth, elevation
// and range.
#ifndef ORBIT_TOPO_H
#define ORBIT_TOPO_H

// A station on the ground, with what its look angles need precomputed.
struct topo_station {
    double lat_deg, lon_deg, alt_m;  // geodetic latitude, east longitude, height above the ellipsoid
    double ut1_utc_s;                // UT1 - UTC, seconds (0 unless known; |value| < 0.9)
    double ecef_km[3];               // the station in Earth-fixed coordinates
    double sin_lat, cos_lat, sin_lon, cos_lon;
};

struct topo_look {
    double azimuth_deg;    // from north through east, [0, 360)
    double elevation_deg;  // above the local horizontal plane, [-90, 90]
    double range_km;
    double range_rate_kms; // positive while the satellite moves away
};

// Answers 1, or 0 and leaves `st` unchanged when latitude is outside
// [-90, 90], longitude outside [-180, 360] or height outside [-500, 20000] m.
int topo_station_init(topo_station *st, double lat_deg, double lon_deg, double alt_m);

// Parses "LAT,LON[,ALT_M]" (degrees north and east, metres) into a station.
// Answers 0 for anything else, or values out of range.
int topo_station_parse(const char *text, topo_station *st);

// Greenwich mean sidereal angle (the 1982 model), radians in [0, 2 pi), at a
// Julian date in UT1.
double topo_gmst(double jd_ut1);

// Julian date of 1970-01-01 0 h, where the seconds of Unix time count from.
static const double TOPO_JD_1970 = 2440587.5;

// Julian date of a time given in seconds since 1970-01-01.
double topo_julian_date(double unix_s);

// Where a satellite at TEME position `r` (km) and velocity `v` (km/s) stands
// from the station, and how it moves there, in the station's frame: east,
// north, up (km, km/s), with `gmst` the sidereal angle of the moment.
void topo_enu_at(const topo_station *st, const double r[3], const double v[3], double gmst, double enu_km[3],
                 double enu_kms[3]);

// Azimuth (from north through east, [0, 360)) and elevation of a direction
// east, north, up, in degrees.
void topo_az_el(const double enu[3], double *az_deg, double *el_deg);

// Look angles of a satellite at TEME position `r` (km) and velocity `v`
// (km/s), with `gmst` the sidereal angle of the moment.
void topo_look_at(const topo_station *st, const double r[3], const double v[3], double gmst, topo_look *out);

#endif
