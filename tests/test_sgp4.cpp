// SGP4/SDP4 against Debian's python3-sgp4 on the published verification sets
// (near-Earth, deep space with both resonances, low perigees, decaying and
// failing orbits), and the propagator's answers to input it cannot use.
#include <gtest/gtest.h>
#include <math.h>

#include <map>
#include <string>

#include "orbit/sgp4.h"
#include "orbit/tle.h"
#include "orbit_reference.h"

// Gives the times as text, each with a leading space so that the list can follow a file path
// directly. The loop yields 37 values (8640 / 240 + 1) and the tail four more that fall off the
// 240-minute steps, 41 in all; the row count checked in the test below depends on that.
static std::string minutes_grid()
{
    std::string s;
    for (int t = -4320; t <= 4320; t += 240)
        s += " " + std::to_string(t);
    return s + " 1 17.5 93.25 1000.125";
}

TEST(Sgp4, MatchesTheReferenceOverThreeDaysEitherSide)
{
    tle_file file;
    ASSERT_EQ(1, tle_load_file(orbit_data("verification.tle").c_str(), &file));
    std::map<long, sgp4_state> sats;
    // The result of sgp4_init is ignored on purpose: an orbit that fails here keeps its error in
    // its state, and the propagation below must report the same code as the reference.
    for (size_t i = 0; i < file.count; i++)
        sgp4_init(&file.entries[i].elements, &sats[file.entries[i].catalog]);
    reference_rows rows = orbit_reference("sgp4 " + orbit_data("verification.tle") + minutes_grid());
    ASSERT_EQ(file.count * 41, rows.size());
    int compared = 0, failures = 0;
    // A row holds catalog number, minutes from epoch, error code, then position and velocity,
    // three numbers each. One state serves all 41 rows of a satellite, so a result that depended
    // wrongly on earlier calls would show up as a difference.
    for (const auto &row : rows) {
        ASSERT_EQ(9u, row.size());
        long catalog = (long)row[0];
        double r[3], v[3];
        int error;
        sgp4_propagate(&sats.at(catalog), row[1], r, v, &error);
        EXPECT_EQ((int)row[2], error) << catalog << " at " << row[1] << " min";
        // A decayed orbit still yields a position and velocity, so it is compared like a good one;
        // with any other error only the code is checked.
        if (error != SGP4_OK && error != SGP4_ERR_DECAYED) {
            failures++;
            continue;
        }
        // Past its decay an orbit runs off to millions of km, where only the
        // relative error means anything.
        double size = sqrt(row[3] * row[3] + row[4] * row[4] + row[5] * row[5]);
        // The two branches meet at 1e5 km, where 1e-8 of the size is also 1e-3 km. At 2e6 km the
        // tolerance is 0.02 km.
        double tolerance_km = size < 1e5 ? 1e-3 : size * 1e-8;
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(row[3 + i], r[i], tolerance_km) << catalog << " at " << row[1] << " min";
            EXPECT_NEAR(row[6 + i], v[i], tolerance_km * 1e-3) << catalog << " at " << row[1] << " min";
        }
        compared++;
    }
    // Without these floors the test could pass with nearly every row skipped as an error, or with
    // no error case met at all.
    EXPECT_GT(compared, 1000);
    EXPECT_GT(failures, 20);  // the error cases are in the grid
    tle_file_free(&file);
}

TEST(Sgp4, ChoosesTheModelAndResonanceByPeriod)
{
    tle_file file;
    ASSERT_EQ(1, tle_load_file(orbit_data("verification.tle").c_str(), &file));
    // The deep-space cases cover irez 2 (half-day resonance), 1 (one-day) and 0 (none). Near-Earth
    // orbits must give 0 too, although st starts uninitialised.
    const struct {
        long catalog;
        int deep, irez;
    } cases[] = {{6251, 0, 0}, {28057, 0, 0}, {8195, 1, 2}, {21897, 1, 2}, {24208, 1, 1}, {28129, 1, 0}};
    for (const auto &c : cases) {
        char key[16];
        snprintf(key, sizeof key, "%ld", c.catalog);
        const tle_entry *e = tle_find(&file, key);
        ASSERT_TRUE(e) << key;
        sgp4_state st;
        sgp4_init(&e->elements, &st);
        EXPECT_EQ(c.deep, st.deep) << key;
        EXPECT_EQ(c.irez, st.ds.irez) << key;
    }
    tle_file_free(&file);
}

static bool space_station_2008(tle_entry *e)
{
    tle_problem p;
    return tle_parse_lines(ISS_2008_LINE1, ISS_2008_LINE2, e, &p);
}

TEST(Sgp4, RefusesWhatItCannotPropagate)
{
    tle_entry e;
    ASSERT_TRUE(space_station_2008(&e));
    sgp4_state st;
    ASSERT_EQ(1, sgp4_init(&e.elements, &st));
    double r[3], v[3];
    int error;
    // The last value is finite but out of range. All four must be refused with a NaN position, not
    // a stale one.
    for (double t : {(double)NAN, (double)INFINITY, -(double)INFINITY, SGP4_MAX_MINUTES * 2}) {
        EXPECT_EQ(0, sgp4_propagate(&st, t, r, v, &error));
        EXPECT_EQ(SGP4_ERR_INPUT, error);
        EXPECT_TRUE(isnan(r[0]));
    }
    const struct {
        const char *name;
        double sgp4_elements::*field;
        double value;
        int error;
    } bad[] = {
        {"no mean motion", &sgp4_elements::mean_motion, 0.0, SGP4_ERR_MEAN_MOTION},
        {"backwards", &sgp4_elements::mean_motion, -0.06, SGP4_ERR_MEAN_MOTION},
        {"hyperbolic", &sgp4_elements::eccentricity, 1.2, SGP4_ERR_ECCENTRICITY},
        {"not a number", &sgp4_elements::inclination, NAN, SGP4_ERR_INPUT},
        {"no epoch", &sgp4_elements::epoch_jd, INFINITY, SGP4_ERR_INPUT},
        {"drag beyond any number", &sgp4_elements::bstar, 1e308, SGP4_ERR_NOT_FINITE},
    };
    for (const auto &b : bad) {
        // A fresh copy each time, so that only one field is bad per case.
        sgp4_elements copy = e.elements;
        copy.*b.field = b.value;
        EXPECT_EQ(0, sgp4_init(&copy, &st)) << b.name;
        EXPECT_EQ(b.error, st.error) << b.name;
        // Propagating after a failed init must repeat the error stored in the state.
        EXPECT_EQ(0, sgp4_propagate(&st, 10.0, r, v, &error)) << b.name;
        EXPECT_EQ(b.error, error) << b.name;
        EXPECT_STRNE("unknown error", sgp4_error_text(error));
    }
}

// Elements are usable when they propagate at their epoch and one revolution
// later (an orbit that decays by then included).
TEST(Sgp4, ElementsAreUsableWhenTheyPropagateForARevolution)
{
    tle_entry e;
    ASSERT_TRUE(space_station_2008(&e));
    const struct {
        double bstar;
        int usable;
    } cases[] = {{-0.11606e-4, 1}, {0.5, 1}, {1e8, 0}, {1e308, 0}, {-1e308, 0}};
    for (const auto &c : cases) {
        sgp4_elements el = e.elements;
        el.bstar = c.bstar;
        int error = -1;
        EXPECT_EQ(c.usable, sgp4_usable(&el, &error)) << c.bstar;
        // The error must agree with the answer: SGP4_OK exactly when the elements are usable.
        EXPECT_EQ(c.usable, error == SGP4_OK) << c.bstar << " " << error;
    }
}

TEST(Sgp4, CountsMinutesFromTheEpoch)
{
    tle_entry e;
    ASSERT_TRUE(space_station_2008(&e));
    sgp4_state st;
    sgp4_init(&e.elements, &st);
    // 2008-09-20 12:25:40.104192 UTC is day 264.51782528 of 2008.
    EXPECT_NEAR(0.0, sgp4_minutes_at(&st, 1221913540.104192), 1e-7);
    // The argument is in Unix seconds and the result in minutes: 5400 / 60 = 90.
    EXPECT_NEAR(90.0, sgp4_minutes_at(&st, 1221913540.104192 + 5400.0), 1e-7);
}
