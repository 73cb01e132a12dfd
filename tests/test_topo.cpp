// Look angles against python3-skyfield (builtin timescale, its UT1 - UTC
// handed to ours), the station's parsing and the sidereal angle.
#include <gtest/gtest.h>
#include <math.h>

#include <map>
#include <string>

#include "orbit/tle.h"
#include "orbit/topo.h"
#include "orbit_reference.h"

// Carries satellites from a Unix time to a station's azimuth, elevation and range, and compares
// them with outside values. Each look propagates the orbit to the moment, turns the same moment
// into a Julian date and a sidereal angle, and hands both to topo_look_at with an initialised
// station. The reference checks the angles and range, while the range rate is checked against the
// range itself. The remaining tests take the sidereal angle and the station setup alone.
static const double EPOCH_UNIX = 1797854400.0;  // 2026-12-21 12:00:00 UTC, the example sets' epoch

TEST(Topo, LookAnglesMatchTheReference)
{
    std::map<long, sgp4_state> sats;
    ASSERT_TRUE(load_test_sets(&sats));
    const struct {
        double lat, lon, alt;
    } stations[] = {{50.0755, 14.4378, 300}, {-33.87, 151.21, 40}, {64.84, -147.72, 150}};
    for (const auto &s : stations) {
        topo_station st;
        ASSERT_EQ(1, topo_station_init(&st, s.lat, s.lon, s.alt));
        std::string args = "look " + orbit_test_sets();
        char buf[64];
        snprintf(buf, sizeof buf, " %.4f %.4f %.1f", s.lat, s.lon, s.alt);
        args += buf;
        for (int k = -36; k <= 36; k++) {  // every 2 h 7 min over three days either side
            snprintf(buf, sizeof buf, " %.3f", EPOCH_UNIX + k * 7620.25);
            args += buf;
        }
        reference_rows rows = orbit_reference(args);
        // One row for each satellite and time: k from -36 to 36 gives 73 times.
        ASSERT_EQ(sats.size() * 73, rows.size());
        for (const auto &row : rows) {
            ASSERT_EQ(6u, row.size());
            const sgp4_state *sat = &sats.at((long)row[0]);
            double r[3], v[3];
            int error;
            ASSERT_EQ(1, sgp4_propagate(sat, sgp4_minutes_at(sat, row[1]), r, v, &error));
            topo_look look;
            // The orbit runs on UTC, row[1], but the Earth's rotation needs UT1, so the
            // reference's offset in row[2] is added only here. A second of error would turn the
            // station by about 0.004 degrees.
            topo_look_at(&st, r, v, topo_gmst(topo_julian_date(row[1] + row[2])), &look);
            // Azimuths wrap at north: 359.999 against 0.001 differs by 359.998 here, and the fmin
            // below makes that 0.002.
            double daz = fmod(fabs(look.azimuth_deg - row[3]), 360.0);
            if (row[4] < 89.9) {  // the azimuth of the zenith is any
                EXPECT_LT(fmin(daz, 360.0 - daz), 0.01) << row[0] << " at " << row[1];
            }
            EXPECT_NEAR(row[4], look.elevation_deg, 0.01) << row[0] << " at " << row[1];
            EXPECT_NEAR(row[5], look.range_km, 0.1) << row[0] << " at " << row[1];
        }
    }
}

TEST(Topo, RangeRateIsTheRangesDerivative)
{
    std::map<long, sgp4_state> sats;
    ASSERT_TRUE(load_test_sets(&sats));
    topo_station st;
    topo_station_init(&st, 50.0755, 14.4378, 300);
    for (auto &kv : sats) {
        sgp4_state &sat = kv.second;
        topo_look at[3];
        for (int k = 0; k < 3; k++) {
            double t = EPOCH_UNIX + 3000.0 + (k - 1) * 0.5, r[3], v[3];
            int error;
            sgp4_propagate(&sat, sgp4_minutes_at(&sat, t), r, v, &error);
            topo_look_at(&st, r, v, topo_gmst(topo_julian_date(t)), &at[k]);
        }
        // The outer looks are half a second either side of the middle one, so their difference in
        // km over exactly one second is already a rate in km/s.
        EXPECT_NEAR(at[2].range_km - at[0].range_km, at[1].range_rate_kms, 1e-3) << kv.first;
    }
}

TEST(Topo, SiderealAngleAtKnownInstants)
{
    // GMST at 2000-01-01 12:00 UT1 is 280.46061837 degrees; a sidereal day
    // later (86164.0905 s) it is the same again.
    const double deg = 180.0 / M_PI;
    EXPECT_NEAR(280.46061837, topo_gmst(2451545.0) * deg, 1e-6);
    EXPECT_NEAR(280.46061837, topo_gmst(2451545.0 + 86164.0905 / 86400.0) * deg, 1e-3);
    EXPECT_NEAR(2440587.5, topo_julian_date(0.0), 0.0);
    // Dates before 2451545.0 count negative days from that epoch, where a plain fmod could leave a
    // negative angle.
    for (double jd : {2415020.5, 2451545.0, 2488070.0, 2400000.0}) {
        double g = topo_gmst(jd);
        EXPECT_TRUE(g >= 0.0 && g < 2.0 * M_PI) << jd;
    }
}

TEST(Topo, StationFromText)
{
    const struct {
        const char *text;
        int ok;
        double lat, lon, alt;
    } cases[] = {
        {"50.0755,14.4378", 1, 50.0755, 14.4378, 0},
        {"50.0755,14.4378,312", 1, 50.0755, 14.4378, 312},
        {"-33.87,-151.21,-20.5", 1, -33.87, -151.21, -20.5},
        {"90,360,0", 1, 90, 360, 0},
        {"90.01,0", 0, 0, 0, 0},
        {"0,-180.5", 0, 0, 0, 0},
        {"0,0,20001", 0, 0, 0, 0},
        {"50", 0, 0, 0, 0},
        {"50,", 0, 0, 0, 0},
        {"50,14,", 0, 0, 0, 0},
        {"50,14,1,2", 0, 0, 0, 0},
        {"50;14", 0, 0, 0, 0},
        {"nan,14", 0, 0, 0, 0},
        {"50,inf", 0, 0, 0, 0},
        {"", 0, 0, 0, 0},
        {"north,east", 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        topo_station st = {};
        EXPECT_EQ(c.ok, topo_station_parse(c.text, &st)) << c.text;
        // The zeros in refused rows are fillers, so only accepted text has its values compared.
        if (c.ok) {
            EXPECT_EQ(c.lat, st.lat_deg) << c.text;
            // A longitude of 360 is kept as given, not folded to 0.
            EXPECT_EQ(c.lon, st.lon_deg) << c.text;
            EXPECT_EQ(c.alt, st.alt_m) << c.text;
        }
    }
    // A station at the pole sits on the axis, at the polar radius.
    topo_station pole;
    topo_station_init(&pole, 90, 0, 0);
    // The cosine of 90 degrees is not exactly zero in doubles, hence a tolerance.
    EXPECT_NEAR(0.0, hypot(pole.ecef_km[0], pole.ecef_km[1]), 1e-9);
    EXPECT_NEAR(6356.752314, pole.ecef_km[2], 1e-6);
}
