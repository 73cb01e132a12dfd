// Pass geometry: the lead target (the hysteresis cone, the folded angle, the
// elevation limit, the walk along the track and across north, broken tracks,
// planned pointing's hysteresis below the limit and aim beyond each axis's stop)
// and the pass state with its 2000, 500 and 5000 ms limits.
#include "tracking/pass.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "base/station.h"
#include "config/elevation_limit.h"
#include "tests/elevation_limit_file.h"
#include "tests/scratch_folder.h"
#include "tracking/plan.h"

namespace {

class PassTest : public testing::Test {
protected:
    char dir[64] = "/tmp/zendro-pass-XXXXXX";
    int16_t lead_az = 1234, lead_el = 567;
    int moved = -1;

    void SetUp() override
    {
        ASSERT_FALSE(scratch_open(dir).empty());
        station_reset();
        elevation_limit_reset();
        pass_reset();
        plan_reset();
        settings.hysteresis = 20;
    }
    void TearDown() override
    {
        scratch_close(dir);
        elevation_limit_reset();
    }
    void limits(const char *text) { ASSERT_EQ(elevation_limit_load_text(dir, text), 1); }
    void antenna(double az, double el)
    {
        station.antenna.azimuth_tenths = (int16_t)lround(az * 10);
        station.antenna.elevation_tenths = (int16_t)lround(el * 10);
    }
    void satellite(double az, double el)
    {
        station.tracking.azimuth_deg = az;
        station.tracking.elevation_deg = el;
        snprintf(station.tracking.satellite_name, sizeof station.tracking.satellite_name, "SAT");
    }
    // Track point k at the given degrees.
    void point(int k, double az, double el)
    {
        station.tracking.future_track[k].azimuth = az * 1000.0;
        station.tracking.future_track[k].elevation = el * 1000.0;
    }
    // A track along the azimuth at one elevation, `step` degrees a point.
    void along(double az, double el, double step)
    {
        for (int k = 0; k < TRACK_POINTS; k++)
            point(k, az + step * (k + 1), el);
    }
    void lead()
    {
        pass_lead_target(&lead_az, &lead_el, &moved);
    }
    // The lead target of a satellite moving along its elevation, 0.5 degrees a
    // track point, from an antenna at (ant_az, ant_el); the old target 1234/567.
    void lead_from(double ant_az, double ant_el, double sat_az, double sat_el)
    {
        antenna(ant_az, ant_el);
        satellite(sat_az, sat_el);
        along(sat_az, sat_el, 0.5);
        lead_az = 1234;
        lead_el = 567;
        moved = -1;
        lead();
    }
};

TEST_F(PassTest, TheTargetStaysWhileTheSatelliteIsInTheBeam)
{
    struct {
        const char *what;
        double ant_az, ant_el, sat_az, sat_el;
    } rows[] = {
        {"on the antenna", 100, 30, 100, 30},
        {"just inside 2 degrees", 100, 30, 101.9, 30},
        {"179 degrees away folds to 1", 0, 0, 180, 1},
        {"across north", 359.5, 20, 0.5, 20},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        lead_from(row.ant_az, row.ant_el, row.sat_az, row.sat_el);
        EXPECT_EQ(lead_az, 1234);
        EXPECT_EQ(lead_el, 567);
        EXPECT_EQ(moved, 0);
    }
}

TEST_F(PassTest, TheTargetJumpsToTheLastTrackPointInsideTheHysteresis)
{
    // Along elevation 10 at 0.05 degrees a sub-step the angle grows by about
    // 0.0492 degrees a sub-step, so H/10 degrees is left after sub-step 40 (H 20)
    // or 60 (H 30): exactly track points 3 and 5.
    struct {
        uint16_t hysteresis;
        int16_t az;
    } rows[] = {{20, 920}, {30, 930}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.hysteresis);
        settings.hysteresis = row.hysteresis;
        antenna(0, 45);
        satellite(90, 10);
        along(90, 10, 0.5);
        lead();
        EXPECT_EQ(lead_az, row.az);
        EXPECT_EQ(lead_el, 100);
        EXPECT_EQ(moved, 1);
    }
}

TEST_F(PassTest, ASatelliteBelowTheLimitIsAwaitedAtTheLimitUnderIt)
{
    limits("LIMIT = 0, 15\nLIMIT = 359, 15\n");
    antenna(0, 45);
    satellite(200.04, 10);
    along(200, 10, 0.5);
    lead();
    EXPECT_EQ(lead_az, 2000);
    EXPECT_EQ(lead_el, 150);
    EXPECT_EQ(moved, 0);

    satellite(201.0, 12);
    lead();
    EXPECT_EQ(lead_az, 2010);
    EXPECT_EQ(lead_el, 150);
    EXPECT_EQ(moved, 0);
}

// Planned pointing (/A): the satellite raised to the limit takes its place in
// the hysteresis test and the walk, so under the limit the target stays while
// the raised satellite is in the beam and then leads along the raised track.
TEST_F(PassTest, PlannedPointingKeepsTheHysteresisBelowTheLimit)
{
    limits("LIMIT = 0, 15\nLIMIT = 359, 15\n");
    settings.planned = 1;
    struct {
        const char *what;
        double ant_az, ant_el, sat_az, sat_el;
        int moved;
        int16_t lead_az, lead_el;  // expected; the old target when not moved
    } rows[] = {
        {"raised satellite on the antenna", 200, 15, 200.04, 10, 0, 1234, 567},
        {"1.9 degrees on at the limit", 200, 15, 201.9, 5, 0, 1234, 567},
        {"2.8 degrees on at the limit: the hysteresis is half as wide again", 200, 15, 202.8, 5, 0, 1234, 567},
        {"raised satellite out of the beam: the walk to 3 degrees", 190, 15, 200.0, 10, 1, 2031, 150},
        {"above the limit as before", 100, 30, 101.9, 30, 0, 1234, 567},
        {"2.8 degrees on above the limit: the walk to 2 degrees", 100, 30, 102.8, 30, 1, 1051, 300},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        lead_from(row.ant_az, row.ant_el, row.sat_az, row.sat_el);
        EXPECT_EQ(moved, row.moved);
        EXPECT_EQ(lead_az, row.lead_az);
        EXPECT_EQ(lead_el, row.lead_el);
    }
    // Without the option the specified rule stands: under the satellite at the limit.
    settings.planned = 0;
    antenna(200, 15);
    satellite(200.04, 10);
    lead();
    EXPECT_EQ(lead_az, 2000);
    EXPECT_EQ(lead_el, 150);
    EXPECT_EQ(moved, 0);
}

// Planned pointing aims each moving axis beyond the walk's point by where the
// rotator was seen to rest short of its targets (here elevation 0.8 short,
// azimuth 0.2 past), never for a move smaller than that and never out of range.
TEST_F(PassTest, PlannedPointingAimsEachAxisBeyondItsLearnedStop)
{
    station.antenna.output_el_plus = station.antenna.output_az_plus = 1;
    station.antenna.wanted_elevation_tenths = 300, station.antenna.elevation_tenths = 250;
    station.antenna.wanted_azimuth_tenths = 1000, station.antenna.azimuth_tenths = 900;
    plan_status(500);
    station.antenna.output_el_plus = station.antenna.output_az_plus = 0;
    station.antenna.elevation_tenths = 292, station.antenna.azimuth_tenths = 1002;
    plan_status(1000);
    plan_status(1500);
    ASSERT_EQ(plan_stop_short(PLAN_EL), 8.0);
    ASSERT_EQ(plan_stop_short(PLAN_AZ), -2.0);
    settings.planned = 1;
    struct {
        const char *what;
        double ant_az, ant_el, sat_az, sat_el, az_step, el_step;
        int16_t lead_az, lead_el;
    } rows[] = {
        {"up and east: both axes (walk 93.9, 11.4)", 90, 8, 92.5, 10, 0.5, 0.5, 937, 122},
        {"down and west: both axes (walk 96.1, 18.6)", 100, 22, 97.5, 20, -0.5, -0.5, 963, 178},
        {"elevation moving 0.5: left alone", 90, 10.5, 92.5, 10, 0.5, 0.0, 943, 100},
        {"azimuth still, elevation at the top of the range", 90, 85, 90, 88.2, 0.0, 0.5, 900, 900},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        antenna(row.ant_az, row.ant_el);
        satellite(row.sat_az, row.sat_el);
        for (int k = 0; k < TRACK_POINTS; k++)
            point(k, row.sat_az + row.az_step * (k + 1), row.sat_el + row.el_step * (k + 1));
        lead();
        EXPECT_EQ(moved, 1);
        EXPECT_EQ(lead_az, row.lead_az);
        EXPECT_EQ(lead_el, row.lead_el);
    }
    // A network client's position, and the specified rule: at the walk's point.
    for (int client : {1, 0}) {
        settings.planned = (uint8_t)client;
        station.tracking.from_client = (uint8_t)client;
        antenna(90, 8);
        satellite(92.5, 10);
        along(92.5, 10, 0.5);
        lead();
        EXPECT_EQ(lead_az, 945);
        EXPECT_EQ(lead_el, 100);
    }
}

TEST_F(PassTest, TheChosenTargetIsRaisedToTheLimitAtItsTruncatedAzimuth)
{
    // L(91) = 20 but L(92) = 0: the walk back from azimuth 93 accepts candidates
    // down to 91.5 (rounded 92, no limit), stops at 91.48 (rounded 91, raised far
    // out of the beam), and the target at 91.5 is then raised to L(915 / 10).
    limits("LIMIT = 0, 0\nLIMIT = 90, 0\nLIMIT = 91, 20\nLIMIT = 92, 0\nLIMIT = 359, 0\n");
    antenna(0, 45);
    satellite(93, 10);
    along(93, 10, -0.2);
    lead();
    EXPECT_EQ(lead_az, 915);
    EXPECT_EQ(lead_el, 200);
    EXPECT_EQ(moved, 1);
}

TEST_F(PassTest, TrackPointsBelowTheHorizonAreRaisedToTheLimit)
{
    antenna(0, 45);
    satellite(90, 1);
    for (int k = 0; k < TRACK_POINTS; k++)
        point(k, 90 + 0.5 * (k + 1), 1 - 0.5 * (k + 1));
    lead();
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(lead_el, 0);
    EXPECT_GT(lead_az, 910);
    EXPECT_LT(lead_az, 930);
}

TEST_F(PassTest, ATrackCrossingNorthStopsAtTheLastPointBeforeTheCrossing)
{
    // The sub-steps between the last point before north and the first after it
    // sweep through the south, so the walk ends at the former, which may round
    // up to 3600 (not 0).
    struct {
        const char *what;
        double sat_az, last_az;
        int16_t lead_az;
    } rows[] = {
        {"stops at 359.5", 359.0, 359.5, 3595},
        {"359.96 gives 3600", 359.90, 359.96, 3600},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        antenna(180, 20);
        satellite(row.sat_az, 20);
        along(1.0, 20, 0.5);
        point(0, row.last_az, 20);
        point(1, 0.5, 20);
        lead();
        EXPECT_EQ(lead_az, row.lead_az);
        EXPECT_EQ(lead_el, 200);
        EXPECT_EQ(moved, 1);
    }
}

TEST_F(PassTest, BrokenTracksEndTheWalkAndNeverLeaveTheSky)
{
    struct {
        const char *what;
        int k;
        double az, el;      // the broken point, degrees
        int moved;
        int16_t az_tenths;  // the lead azimuth expected; -1: the antenna's
    } rows[] = {
        {"NaN azimuth first", 0, NAN, 10, 0, -1},
        {"infinite elevation first", 0, 90.5, INFINITY, 0, -1},
        {"huge azimuth second", 1, 1e300, 10, 1, 905},
        {"huge negative elevation second", 1, 91, -1e300, 1, 905},
        {"huge elevation first", 0, 90, 1e300, 1, 900},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        antenna(0, 45);
        satellite(90, 10);
        along(90, 10, 0.5);
        point(row.k, row.az, row.el);
        lead_az = 1234;
        lead_el = 567;
        lead();
        EXPECT_EQ(moved, row.moved);
        EXPECT_EQ(lead_az, row.az_tenths < 0 ? station.antenna.azimuth_tenths : row.az_tenths);
        EXPECT_EQ(lead_el, row.az_tenths < 0 ? station.antenna.elevation_tenths : 100);
    }
}

TEST_F(PassTest, ASatellitePositionThatIsNoNumberLeavesTheTargetAlone)
{
    antenna(0, 45);
    double values[] = {NAN, INFINITY, -INFINITY};
    for (double v : values) {
        satellite(v, 10);
        along(90, 10, 0.5);
        lead_az = 1234;
        lead_el = 567;
        lead();
        EXPECT_GE(lead_az, 0);
        EXPECT_LE(lead_az, 3600);
        EXPECT_GE(lead_el, 0);
        EXPECT_LE(lead_el, 900);
        EXPECT_EQ(moved, 0);
    }
}

// ---- The pass state ----

class PassStateTest : public PassTest {
protected:
    void far_satellite()
    {
        antenna(0, 45);
        satellite(90, 10);
        along(90, 10, 0.5);
    }
    // All rotator outputs off, or only output `which` (0 AZP, 1 AZM, 2 ELP, 3 ELM) on.
    void outputs(int on, int which = 3)
    {
        uint8_t *out[] = {&station.antenna.output_az_plus, &station.antenna.output_az_minus, &station.antenna.output_el_plus, &station.antenna.output_el_minus};
        for (uint8_t *o : out)
            *o = 0;
        *out[which] = (uint8_t)on;
    }
    // A move planned at 1000 whose rotator starts at `at`.
    void start_moving(uint32_t at)
    {
        far_satellite();
        pass_step(1000);
        outputs(1);
        pass_step(at);
        ASSERT_EQ(station.target.pass_state, PASS_MOVING);
    }
};

TEST_F(PassStateTest, IdleWithoutASatelliteFollowsTheAutomaticTarget)
{
    station.target.azimuth_tenths = 1500;
    station.target.elevation_tenths = 300;
    pass_step(1000);
    EXPECT_EQ(station.target.sent_azimuth_tenths, 1500);
    EXPECT_EQ(station.target.sent_elevation_tenths, 300);
    EXPECT_EQ(station.target.pass_state, PASS_IDLE);
}

TEST_F(PassStateTest, ARotatorThatNeverStartsIsGivenUpAfter2000Ms)
{
    far_satellite();
    pass_step(1000);
    ASSERT_EQ(station.target.pass_state, PASS_WAIT_START);
    EXPECT_EQ(station.target.sent_azimuth_tenths, 920);
    pass_step(3000);
    EXPECT_EQ(station.target.pass_state, PASS_WAIT_START);
    pass_step(3001);
    EXPECT_EQ(station.target.pass_state, PASS_IDLE);
}

TEST_F(PassStateTest, TheLeadTargetIsFrozenWhileThePassStateWaitsOrMoves)
{
    far_satellite();
    pass_step(1000);
    satellite(95, 10);
    station.target.azimuth_tenths = 1;
    pass_step(1100);
    EXPECT_EQ(station.target.sent_azimuth_tenths, 920);
    outputs(1);
    pass_step(1200);
    ASSERT_EQ(station.target.pass_state, PASS_MOVING);
    pass_step(1300);
    EXPECT_EQ(station.target.sent_azimuth_tenths, 920);
}

TEST_F(PassStateTest, AnyOfTheFourRotatorOutputsStartsTheMove)
{
    for (int which = 0; which < 4; which++) {
        SCOPED_TRACE(which);
        pass_reset();
        far_satellite();
        pass_step(1000);
        ASSERT_EQ(station.target.pass_state, PASS_WAIT_START);
        outputs(1, which);
        pass_step(1100);
        EXPECT_EQ(station.target.pass_state, PASS_MOVING);
    }
}

TEST_F(PassStateTest, AMoveEndsWhenTheOutputsAreOffFor500Ms)
{
    start_moving(1200);
    pass_step(2000);  // last output activity
    outputs(0);
    pass_step(2500);
    EXPECT_EQ(station.target.pass_state, PASS_MOVING);
    pass_step(2501);
    EXPECT_EQ(station.target.pass_state, PASS_IDLE);
}

TEST_F(PassStateTest, AMoveIsHeldAtMost5000MsEvenWithTheOutputsOn)
{
    start_moving(1200);
    for (uint32_t t = 1300; t <= 6200; t += 100) {
        pass_step(t);
        ASSERT_EQ(station.target.pass_state, PASS_MOVING) << t;
    }
    pass_step(6201);
    EXPECT_EQ(station.target.pass_state, PASS_IDLE);
}

TEST_F(PassStateTest, TheLimitsSurviveTheTickWrapping)
{
    far_satellite();
    pass_step(0xFFFFFF00u);
    ASSERT_EQ(station.target.pass_state, PASS_WAIT_START);
    pass_step(0x000006D0u);  // 2000 ms after entering
    EXPECT_EQ(station.target.pass_state, PASS_WAIT_START);
    pass_step(0x000006D1u);
    EXPECT_EQ(station.target.pass_state, PASS_IDLE);
}

TEST_F(PassStateTest, AnUnknownStateAndAResetReturnToIdle)
{
    station.target.pass_state = 7;
    pass_step(100);
    EXPECT_EQ(station.target.pass_state, PASS_IDLE);
    far_satellite();
    pass_step(200);
    ASSERT_EQ(station.target.pass_state, PASS_WAIT_START);
    pass_reset();
    EXPECT_EQ(station.target.pass_state, PASS_IDLE);
    EXPECT_EQ(station.target.sent_azimuth_tenths, 920) << "the lead target lives as long as the program";
}

}  // namespace
