// Planned pointing: the seam plan's choice for the shapes of pass that matter
// (a table: each names the turn or hold it must choose), the rotator speed
// learned from status blocks with its fall-back logged once, where each axis
// comes to rest short of its target after a move, the track step
// learned from two records, and the lead target holding at the end of the
// range while the satellite is across 0/360.
#include "tracking/plan.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "base/log.h"
#include "base/station.h"
#include "config/elevation_limit.h"
#include "file_text.h"
#include "tests/elevation_limit_file.h"
#include "tests/scratch_folder.h"
#include "tracking/pass.h"

namespace {

static const double DEG = M_PI / 180.0;

// A pass as a great circle: it rises at `rise` degrees of azimuth, culminates
// at `max_el` a quarter turn on and sets opposite its rise, `duration` s after
// AOS; before AOS and after LOS the circle goes on below the horizon.
struct shape {
    double rise, max_el, duration;
};

static void look(const shape &s, double t, double *az, double *el)
{
    double phi = t / s.duration * M_PI, r = s.rise * DEG, c = s.max_el * DEG;
    double north = cos(phi) * cos(r) - sin(phi) * cos(c) * sin(r);
    double east = cos(phi) * sin(r) + sin(phi) * cos(c) * cos(r);
    *el = asin(sin(phi) * sin(c)) / DEG;
    double a = atan2(east, north) / DEG;
    *az = a < 0.0 ? a + 360.0 : a;
}

// The plan's view at `t` s after AOS, the antenna under the satellite.
static plan_pass pass_at(const shape &s, double t, double speed)
{
    plan_pass p;
    memset(&p, 0, sizeof p);
    look(s, t, &p.sat_az, &p.sat_el);
    p.antenna_az = p.sat_az;
    for (int j = 0; j < TRACK_POINTS; j++) {
        double az, el;
        look(s, t + 10.0 * (j + 1), &az, &el);
        p.track[j] = {az * 1000.0, el * 1000.0};
    }
    p.step_s = 10.0;
    p.speed = speed;
    p.beam = 2.0;
    return p;
}

class PlanTest : public testing::Test {
protected:
    char dir[64] = "/tmp/zendro-plan-XXXXXX";

    void SetUp() override
    {
        station_reset();
        elevation_limit_reset();
        plan_reset();
        pass_reset();
        settings.hysteresis = 20;
        settings.planned = 1;
        ASSERT_FALSE(scratch_open(dir).empty());
    }
    void TearDown() override
    {
        scratch_close(dir);
        elevation_limit_reset();
    }
    void limits(const char *text) { ASSERT_EQ(elevation_limit_load_text(dir, text), 1); }
    std::string logged()
    {
        log_flush();
        return file_text(std::string(dir) + "/Zendro.log");
    }
};

// The rotator turns 360 degrees in a minute (6 deg/s) and the beam is 2 degrees.
TEST_F(PlanTest, EachShapeOfPassGetsItsTurnOrHold)
{
    limits("LIMIT = 0, 5\nLIMIT = 359, 5\n");
    struct {
        const char *what;
        shape s;
        double at;        // seconds after AOS
        double speed;
        int kind;
        double turn_from, turn_to;  // PLAN_TURN: where turn_in_s must lie
    } rows[] = {
        // Culminating at 60 degrees due north 300 s after AOS, the crossing is
        // 200 s away: wherever the turn goes it costs its minute, so it goes
        // at the crossing, not before AOS and not at the end.
        {"north crossing high", {270, 60, 600}, 100, 6.0, PLAN_TURN, 140, 210},
        // Rising at 350 degrees, it crosses north low soon after AOS: the turn
        // is made before AOS and the antenna waits past the seam.
        {"low near AOS", {350, 40, 600}, -90, 6.0, PLAN_TURN, 0, 30},
        // Setting at 10 degrees, it crosses low just before LOS: a turn would
        // cost more than the seconds left, so the antenna holds at the seam.
        {"low near LOS", {190, 40, 600}, 300, 6.0, PLAN_HOLD, 0, 0},
        {"overhead, no crossing", {100, 88, 600}, 100, 6.0, PLAN_NO_SEAM, 0, 0},
        {"wholly under the limit", {270, 4, 600}, 100, 6.0, PLAN_NO_SEAM, 0, 0},
        // It sets at 355 degrees; the track crosses north only below the horizon.
        {"a track that ends before north", {175, 30, 600}, 300, 6.0, PLAN_NO_SEAM, 0, 0},
        // Without a speed the turn is not weighed: the antenna holds at the
        // seam while the beam keeps the satellite and turns as it leaves.
        {"north crossing high, speed unknown", {270, 60, 600}, 100, 0.0, PLAN_TURN, 200, 220},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        plan_pass p = pass_at(row.s, row.at, row.speed);
        plan_choice c;
        plan_choose(&p, &c);
        EXPECT_EQ(c.kind, row.kind) << "turn in " << c.turn_in_s << " s, losing " << c.lost_s << " s";
        if (row.kind == PLAN_TURN) {
            EXPECT_GE(c.turn_in_s, row.turn_from);
            EXPECT_LE(c.turn_in_s, row.turn_to);
        }
        if (row.kind != PLAN_NO_SEAM) {
            EXPECT_NE(c.frame_before, c.frame_after) << "a turn or hold is across 0/360";
        }
    }
}

// An output on for long enough gives the speed; with an output on and no
// movement the speed is dropped, once logged, and a new move teaches it again.
TEST_F(PlanTest, TheSpeedIsLearnedWhileTheOutputIsOnAndAStuckRotatorFallsBack)
{
    uint32_t t = 1000;
    station.antenna.output_az_plus = 1;
    for (int i = 0; i < 8; i++, t += 500) {
        station.antenna.azimuth_tenths = (int16_t)(100 + 30 * i);  // 3 degrees in 500 ms
        plan_status(t);
    }
    EXPECT_NEAR(plan_speed(), 6.0, 0.01);
    for (int i = 0; i < 20; i++, t += 500)
        plan_status(t);  // the position no longer moves
    EXPECT_EQ(plan_speed(), 0.0);
    std::string log = logged();
    size_t first = log.find("PLAN: rotator se pri zapnutem vystupu azimutu netoci");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("PLAN:", first + 1), std::string::npos) << "logged once";

    // A jump of the reading is no speed; a real move is.
    station.antenna.output_az_plus = 0;
    plan_status(t += 500);
    station.antenna.output_az_minus = 1;
    for (int i = 0; i < 6; i++, t += 500) {
        station.antenna.azimuth_tenths = (int16_t)(station.antenna.azimuth_tenths - (i == 4 ? 900 : 15));
        plan_status(t);
    }
    EXPECT_NEAR(plan_speed(), 3.0, 0.01);
    settings.rotator_speed = 45;  // /V45 wins over what was learned
    EXPECT_EQ(plan_speed(), 4.5);
}

// Where an axis comes to rest after its output goes off, against the wanted
// position it went for, is its stop; only a rest that belongs to that move is
// one, and successive stops are smoothed.
struct axis_move {
    const char *what;
    int axis, dir;
    int16_t from, wanted, coast, rest, wanted_at_rest;
    double stop;  // tenths, expected
};

// The status blocks of one move: on at `from`, off while coasting, at rest twice.
static void move_and_rest(const axis_move &m, uint32_t *t)
{
    int az = m.axis == PLAN_AZ;
    double before = plan_stop_short(m.axis);
    uint8_t *up = az ? &station.antenna.output_az_plus : &station.antenna.output_el_plus, *down = az ? &station.antenna.output_az_minus : &station.antenna.output_el_minus;
    int16_t *pos = az ? &station.antenna.azimuth_tenths : &station.antenna.elevation_tenths, *wanted = az ? &station.antenna.wanted_azimuth_tenths : &station.antenna.wanted_elevation_tenths;
    *(m.dir > 0 ? up : down) = 1;
    *pos = m.from;
    *wanted = m.wanted;
    plan_status(*t += 500);
    *up = *down = 0;
    *pos = m.coast;
    plan_status(*t += 500);
    *pos = m.rest;
    *wanted = m.wanted_at_rest;
    plan_status(*t += 500);
    EXPECT_EQ(plan_stop_short(m.axis), before) << "still coasting";
    plan_status(*t += 500);
}

TEST_F(PlanTest, WhereAnAxisComesToRestAfterAMoveIsLearnedAsItsStop)
{
    const axis_move rows[] = {
        {"elevation up, resting 0.8 short", PLAN_EL, 1, 250, 300, 288, 292, 300, 8.0},
        {"azimuth down, resting 0.2 past", PLAN_AZ, -1, 1100, 1000, 1001, 998, 1000, -2.0},
        {"a new wanted position while it coasts", PLAN_EL, 1, 250, 300, 288, 292, 400, 0.0},
        {"stopped 10 degrees off: no coasting", PLAN_AZ, 1, 500, 1000, 890, 900, 1000, 0.0},
        {"no wanted position", PLAN_EL, 1, 250, NO_WANTED_POSITION, 288, 292, NO_WANTED_POSITION, 0.0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        plan_reset();
        uint32_t t = 1000;
        move_and_rest(row, &t);
        EXPECT_NEAR(plan_stop_short(row.axis), row.stop, 1e-9);
        EXPECT_EQ(plan_stop_short(1 - row.axis), 0.0) << "the other axis learns nothing";
    }
    // A second stop moves the learned one a quarter of the way.
    plan_reset();
    uint32_t t = 1000;
    move_and_rest(rows[0], &t);
    axis_move shorter = rows[0];
    shorter.coast = 275;
    shorter.rest = 280;
    move_and_rest(shorter, &t);
    EXPECT_NEAR(plan_stop_short(PLAN_EL), 8.0 + 0.25 * (20.0 - 8.0), 1e-9);
}

// Inside trackfeed's lead-in the satellite is below the horizon (the receiver
// holds it at 0): the antenna goes once to the limit under the azimuth where
// the track rises and waits there, where the specified rule follows the
// satellite's own azimuth record by record.
TEST_F(PlanTest, BeforeAosTheAntennaWaitsWhereTheSatelliteRises)
{
    limits("LIMIT = 0, 5\nLIMIT = 359, 5\n");
    shape s = {120, 40, 600};
    plan_pass p = pass_at(s, -60.0, 0.0);
    ASSERT_LT(p.sat_el, -1.0);
    station.tracking.azimuth_deg = p.sat_az;
    station.tracking.elevation_deg = 0.0;
    memcpy(station.tracking.future_track, p.track, sizeof p.track);
    snprintf(station.tracking.satellite_name, sizeof station.tracking.satellite_name, "SAT");
    station.antenna.azimuth_tenths = 3000;
    station.antenna.elevation_tenths = 450;
    int16_t az = 0, el = 0;
    int moved = 0;
    pass_lead_target(&az, &el, &moved);
    EXPECT_EQ(moved, 1);
    EXPECT_NEAR(az, 1200, 3);
    EXPECT_EQ(el, 50);
    station.antenna.azimuth_tenths = az;
    station.antenna.elevation_tenths = el;
    pass_lead_target(&az, &el, &moved);
    EXPECT_EQ(moved, 0) << "waits there";

    settings.planned = 0;
    pass_lead_target(&az, &el, &moved);
    EXPECT_EQ(az, (int16_t)lround(p.sat_az * 10.0)) << "the specified rule: under the satellite";
}

// Two records half a second apart along a track of 10 s points give the step;
// a satellite across the seam is then held at the end of the range, and the
// antenna turns when the plan's time comes.
TEST_F(PlanTest, TheLeadTargetHoldsAtTheSeamUntilThePlannedTurn)
{
    shape s = {190, 40, 600};  // crosses north low just before LOS
    settings.rotator_speed = 60;
    auto record = [&](double t, uint32_t tick) {
        plan_pass p = pass_at(s, t, 0.0);
        station.tracking.azimuth_deg = p.sat_az;
        station.tracking.elevation_deg = p.sat_el;
        memcpy(station.tracking.future_track, p.track, sizeof p.track);
        snprintf(station.tracking.satellite_name, sizeof station.tracking.satellite_name, "SAT");
        plan_record(tick);
        // A network client's line moves tracking.last_record_tick_ms too; the step does not follow it.
        station.tracking.last_record_tick_ms = tick + 400;
        plan_update(tick + 400);
    };
    station.antenna.azimuth_tenths = 3595;
    station.antenna.elevation_tenths = 50;
    record(560.0, 1000);
    record(560.5, 1500);
    EXPECT_NEAR(plan_step(), 10.0, 0.05);
    record(580.0, 21000);  // across north now, at about 3 degrees
    ASSERT_LT(station.tracking.azimuth_deg, 90.0);
    double aim;
    ASSERT_EQ(plan_map(station.tracking.azimuth_deg, &aim), 1);
    EXPECT_EQ(aim, 360.0) << "held at the end of the range";
    EXPECT_EQ(plan_place(30), 3600);
    int16_t az = 0, el = 0;
    int moved = 0;
    pass_lead_target(&az, &el, &moved);
    EXPECT_TRUE(moved == 0 || az == 3600) << az;
    uint32_t due;
    EXPECT_EQ(plan_next_due(21000, &due), 0) << "a hold has no turn to wait for";

    // A network client is never planned for.
    station.tracking.from_client = 1;
    plan_update(21010);
    EXPECT_EQ(plan_map(station.tracking.azimuth_deg, &aim), 0);
    EXPECT_EQ(plan_place(30), 30);
}

}  // namespace
