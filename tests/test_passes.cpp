// Pass prediction against python3-skyfield's rise, culmination and set times,
// and the cases a search must survive: a satellite that never sets, one that
// has decayed, a pass under way at the start, windows that make no sense.
#include <gtest/gtest.h>
#include <math.h>

#include <map>
#include <string>
#include <vector>

#include "orbit/passes.h"
#include "orbit/tle.h"
#include "orbit_reference.h"

// Runs the pass search over real element sets and checks its times against reference rows, then
// against itself and against inputs with no sensible answer. The fixture gives each test two views
// of the sets: the parsed file, searched by name, and a map of propagator states keyed by
// catalogue number. The comparison with the reference walks the map, since the reference rows
// carry that number; the other tests mostly start from a name. Each test sets up its own station
// before it searches.
static const double EPOCH_UNIX = 1797854400.0;  // 2026-12-21 12:00:00 UTC, the example sets' epoch

static std::string examples() { return ZENDRO_SOURCE_DIR "/examples/satellites.tle"; }

struct examples_fixture : ::testing::Test {
    tle_file file;
    std::map<long, sgp4_state> sats;
    void SetUp() override
    {
        ASSERT_EQ(1, tle_load_file(examples().c_str(), &file));
        ASSERT_TRUE(load_test_sets(&sats));
    }
    void TearDown() override { tle_file_free(&file); }
    // Joins the two views: the name gives the entry, its catalogue number the state. An unknown
    // name gives null, but an entry whose number is not in the map makes `at` throw. The pointer
    // is into `sats`, so it holds only while the fixture lives.
    const sgp4_state *sat(const char *key)
    {
        const tle_entry *e = tle_find(&file, key);
        return e ? &sats.at(e->catalog) : nullptr;
    }
};

typedef examples_fixture Passes;

TEST_F(Passes, TimesMatchTheReference)
{
    // The window runs from 3 hours before the epoch to 21 hours after it, so propagation is
    // checked in both directions.
    const double lat = 50.0755, lon = 14.4378, alt = 300, start = EPOCH_UNIX - 3 * 3600.0, hours = 24;
    for (double min_el : {5.0}) {
        char place[96], args[96];
        snprintf(place, sizeof place, " %.4f %.4f %.1f %.3f", lat, lon, alt, start);
        snprintf(args, sizeof args, " %.1f %.1f", hours, min_el);
        reference_rows events = orbit_reference("passes " + orbit_test_sets() + place + args);
        reference_rows dut1 = orbit_reference("look " + orbit_test_sets() + place);
        ASSERT_FALSE(events.empty());
        ASSERT_FALSE(dut1.empty());
        topo_station st;
        topo_station_init(&st, lat, lon, alt);
        // Takes the UT1-UTC offset from the reference's own output, so a difference in Earth
        // rotation angle does not show up as a timing error.
        st.ut1_utc_s = dut1[0][2];
        int rises = 0, matched = 0;
        for (auto &kv : sats) {
            pass_info p[64];
            size_t n = passes_find(&kv.second, &st, min_el, start, start + hours * 3600.0, p, 64);
            // Indexed by the reference's event kind: 0 rise, 1 culmination, 2 set.
            std::vector<double> mine[3];
            // A satellite that never sets (the geostationary one) has a
            // culmination too flat to time; it must have no rise or set.
            bool always_up = n == 1 && p[0].up_at_start && p[0].up_at_end;
            for (size_t i = 0; i < n; i++) {
                EXPECT_LE(p[i].aos, p[i].tca);
                EXPECT_LE(p[i].tca, p[i].los);
                EXPECT_GE(p[i].max_elev, min_el);
                mine[0].push_back(p[i].aos);
                mine[1].push_back(p[i].tca);
                mine[2].push_back(p[i].los);
            }
            for (const auto &ev : events) {
                if ((long)ev[0] != kv.first)
                    continue;
                int kind = (int)ev[1];
                EXPECT_FALSE(always_up && kind != 1) << kv.first;
                if (always_up)
                    continue;
                rises += kind == 0;
                // Stays at 1e9 when the search found no event of this kind, so a missing event
                // fails the check below.
                double nearest = 1e9;
                for (double t : mine[kind])
                    nearest = fmin(nearest, fabs(t - ev[2]));
                EXPECT_LT(nearest, 1.0) << kv.first << " event " << kind << " at " << ev[2] << " min_el " << min_el;
                matched += nearest < 1.0;
            }
        }
        // Guards against a run that compared next to nothing. A full pass gives three events; the
        // 6 allows for passes cut by the window's end. With 21 rises, at least 58 events must
        // match.
        EXPECT_GT(rises, 20);
        EXPECT_GT(matched, 3 * rises - 6);
    }
}

TEST_F(Passes, APassUnderWayHasItsRealRise)
{
    topo_station st;
    topo_station_init(&st, 50.0755, 14.4378, 300);
    const sgp4_state *iss = sat("ISS (ZARYA)");
    ASSERT_TRUE(iss);
    pass_info first;
    ASSERT_EQ(1u, passes_find(iss, &st, 0.0, EPOCH_UNIX, EPOCH_UNIX + 86400.0, &first, 1));
    pass_info again;
    double middle = 0.5 * (first.aos + first.los);
    // The search now starts with the satellite already up, so the rise lies before the window and
    // must still be found. `up_at_start` is then 0, because the pass has a real rise.
    ASSERT_EQ(1u, passes_find(iss, &st, 0.0, middle, middle + 600.0, &again, 1));
    EXPECT_NEAR(first.aos, again.aos, 2e-3);
    EXPECT_NEAR(first.los, again.los, 2e-3);
    EXPECT_NEAR(first.max_elev, again.max_elev, 1e-6);
    EXPECT_EQ(0, again.up_at_start);
    topo_look look;
    ASSERT_EQ(1, passes_look(iss, &st, first.tca, &look));
    EXPECT_NEAR(first.max_elev, look.elevation_deg, 1e-9);
    EXPECT_NEAR(first.tca_az, look.azimuth_deg, 1e-9);
}

TEST_F(Passes, SatellitesThatNeverPassOrNeverSet)
{
    topo_station st;
    topo_station_init(&st, 0.0, -75.2, 0);  // under the geostationary satellite
    pass_info p[4];
    ASSERT_EQ(1u, passes_find(sat("GOES 16"), &st, 0.0, EPOCH_UNIX, EPOCH_UNIX + 86400.0, p, 4));
    EXPECT_EQ(1, p[0].up_at_start);
    EXPECT_EQ(1, p[0].up_at_end);
    EXPECT_GT(p[0].max_elev, 80.0);
    // From the far side of the Earth it never rises.
    topo_station_init(&st, 0.0, 104.8, 0);
    // 104.8 is -75.2 + 180, the opposite point on the equator.
    EXPECT_EQ(0u, passes_find(sat("GOES 16"), &st, 0.0, EPOCH_UNIX, EPOCH_UNIX + 86400.0, p, 4));

    // A satellite that decays within the hour has no passes afterwards, and
    // the search ends.
    tle_entry e;
    tle_problem problem;
    ASSERT_EQ(1, tle_parse_lines("1 28872U 05037B   05333.02012661  .25992681  00000-0  24476-3 0  1534",
                                 "2 28872  96.4736 157.9986 0303955 244.0492 110.6523 16.46015938 10708",
                                 &e, &problem));
    sgp4_state decayed;
    sgp4_init(&e.elements, &decayed);
    // 2440587.5 is the Julian date of 1970-01-01 00:00 UTC. Here the sum is 13116.02012661 days,
    // about 1133224139 s.
    double epoch = (e.elements.epoch_jd - 2440587.5 + e.elements.epoch_fraction) * 86400.0;
    topo_look look;
    // A failed propagation returns 0 and still fills in an elevation, -90, which reads as below
    // the horizon.
    EXPECT_EQ(0, passes_look(&decayed, &st, epoch + 3 * 86400.0, &look));
    EXPECT_EQ(-90.0, look.elevation_deg);
    EXPECT_EQ(0u, passes_find(&decayed, &st, 0.0, epoch + 7200.0, epoch + 86400.0, p, 4));
}

TEST_F(Passes, WindowsThatMakeNoSense)
{
    topo_station st;
    topo_station_init(&st, 50.0755, 14.4378, 300);
    const sgp4_state *iss = sat("ISS (ZARYA)");
    pass_info p[4];
    // In order: an end before the start, a NaN start, an endless window, a NaN elevation, no room
    // for results, and an elevation past the zenith. NaN makes ordered comparisons false, so a
    // bare `to < from` test would not catch it.
    const struct {
        double from, to, min_el;
        size_t cap;
    } cases[] = {
        {EPOCH_UNIX, EPOCH_UNIX - 1.0, 0, 4}, {NAN, EPOCH_UNIX, 0, 4}, {EPOCH_UNIX, INFINITY, 0, 4},
        {EPOCH_UNIX, EPOCH_UNIX + 86400.0, NAN, 4}, {EPOCH_UNIX, EPOCH_UNIX + 86400.0, 0, 0},
        {EPOCH_UNIX, EPOCH_UNIX + 86400.0, 90.5, 4},
    };
    for (const auto &c : cases)
        EXPECT_EQ(0u, passes_find(iss, &st, c.min_el, c.from, c.to, p, c.cap));
    // A window of years is cut to a month; the first passes are the same.
    pass_info year[4], day[4];
    ASSERT_EQ(4u, passes_find(iss, &st, 0, EPOCH_UNIX, EPOCH_UNIX + 1e9, year, 4));
    ASSERT_EQ(4u, passes_find(iss, &st, 0, EPOCH_UNIX, EPOCH_UNIX + 86400.0, day, 4));
    // Compared exactly: the end of the window must not influence how the search steps to or
    // refines an early pass.
    EXPECT_EQ(day[3].aos, year[3].aos);
}
