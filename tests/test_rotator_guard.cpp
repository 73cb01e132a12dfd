// The rotator guard on status blocks set by hand: the blocked rule at both
// ends of both axes, a stall held with its tries and the operator's release,
// and the hold in the position requests the control cycle sends.
#include "control/rotator_guard.h"

#include <gtest/gtest.h>

#include <string>

#include "base/station.h"
#include "tests/scratch_station.h"

namespace {

class RotatorGuard : public ScratchStation {
public:
    void SetUp() override
    {
        ScratchStation::SetUp();
        guard_reset();
        station.operation.automatic = 1;
        station.antenna.starts_unset = 1;
    }
    void TearDown() override
    {
        guard_reset();
        ScratchStation::TearDown();
    }
    // Blocks 500 ms apart for `ms`, the axis's output `dir` (+1, -1, 0) at `tenths`, wanted `wanted`.
    void blocks(int axis, int dir, int tenths, int wanted, uint32_t ms)
    {
        for (uint32_t t = 0; t < ms; t += 500) {
            now += 500;
            station_antenna *a = &station.antenna;
            (axis ? a->output_el_plus : a->output_az_plus) = dir > 0;
            (axis ? a->output_el_minus : a->output_az_minus) = dir < 0;
            (axis ? a->elevation_tenths : a->azimuth_tenths) = (int16_t)tenths;
            (axis ? a->wanted_elevation_tenths : a->wanted_azimuth_tenths) = (int16_t)wanted;
            guard_status(now);
        }
    }
};

// Driving against an end trips after GUARD_BLOCK_WINDOW_MS; standing near an
// end, driving away from it, or a wanted position short of the present one does not.
TEST_F(RotatorGuard, BlockedAtBothEndsOfBothAxes)
{
    struct {
        int axis, dir, tenths, wanted, held;
    } cases[] = {
        {0, +1, 3600, 3620, 1}, {0, +1, 3595, 3610, 1}, {0, -1, 0, -20, 1}, {0, -1, 8, -10, 1},
        {1, +1, 900, 920, 1},   {1, +1, 891, 910, 1},   {1, -1, 0, -15, 1}, {1, -1, 10, -5, 1},
        {0, +1, 3600, 3603, 0},  // the wanted position is within the band of the present one
        {0, -1, 3600, 3400, 0},  // driving away from the end
        {0, +1, 3580, 3620, 0},  // not at the end yet
        {1, -1, 0, 2, 0},        // at the end, wanted above it
        {1, +1, 0, -20, 0},      // driving up from the low end
        {1, 0, 900, 920, 0},     // the output is off
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "axis " << c.axis << " dir " << c.dir << " at " << c.tenths << " wanted " << c.wanted);
        guard_reset();
        station_reset();
        station.antenna.starts_unset = 1;
        // Moving toward the end first, so that only the end's rule can trip.
        blocks(c.axis, c.dir, c.tenths - 20 * c.dir, c.wanted, 500);
        blocks(c.axis, 0, c.tenths, c.wanted, 500);
        blocks(c.axis, c.dir, c.tenths, c.wanted, GUARD_BLOCK_WINDOW_MS - 500);
        EXPECT_EQ(guard_held(c.axis), 0) << "not before the window";
        blocks(c.axis, c.dir, c.tenths, c.wanted, 1000);
        EXPECT_EQ(guard_held(c.axis), c.held);
        EXPECT_EQ(guard_held(1 - c.axis), 0);
        if (c.held) {
            EXPECT_EQ(guard_axis(c.axis)->reason, GUARD_BLOCKED);
        }
    }
}

// An output on without the axis moving: held at the present position, logged
// once, tried again after a minute, at most four trips in all, then held until
// the operator releases it. The other axis is commanded as it was.
TEST_F(RotatorGuard, StalledAxisIsHeldTriedAgainThenHeldForGood)
{
    blocks(0, +1, 1200, 1800, 500);
    blocks(0, +1, 1204, 1800, GUARD_STALL_WINDOW_MS - 500);
    EXPECT_EQ(guard_held(0), 0);
    blocks(0, +1, 1204, 1800, 500);
    ASSERT_EQ(guard_held(0), 1);
    EXPECT_EQ(guard_axis(0)->reason, GUARD_STALLED);
    int16_t az = 1800, el = 450;
    guard_apply(&az, &el);
    EXPECT_EQ(az, 1204);
    EXPECT_EQ(el, 450);
    EXPECT_NE(metrics().find("zendro_axis_held{axis=\"azimuth\"} 1\n"), std::string::npos);
    EXPECT_NE(metrics().find("zendro_axis_held{axis=\"elevation\"} 0\n"), std::string::npos);

    int trips = 1;
    for (int minute = 0; minute < 6; minute++) {
        blocks(0, 0, 1204, 1204, GUARD_RETRY_MS - 500);
        EXPECT_EQ(guard_held(0), 1) << "held for the whole wait";
        blocks(0, 0, 1204, 1204, 500);
        if (!guard_held(0)) {
            blocks(0, +1, 1204, 1800, GUARD_STALL_WINDOW_MS + 500);  // tried again: still jammed
            trips++;
        }
        EXPECT_EQ(guard_held(0), 1);
    }
    EXPECT_EQ(trips, GUARD_RETRIES + 1);
    EXPECT_EQ(guard_axis(0)->for_good, 1);
    std::string logged = scratch_log_taken(log);
    EXPECT_NE(logged.find("ROT: osa AZ se nehybe"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("ROT:"), logged.rfind("ROT:")) << "logged once: " << logged;

    guard_release();
    EXPECT_EQ(guard_held(0), 0);
    EXPECT_EQ(station.target.changed, 1) << "the target goes out again";
    for (int i = 0; i < 10; i++)
        blocks(0, +1, 1210 + 30 * i, 1800, 500);
    EXPECT_EQ(guard_held(0), 0) << "moving again";
}

// A slow axis that keeps moving, a relay that the RCU2 counts switching on again
// and a run that ends within the window never trip.
TEST_F(RotatorGuard, MovingOrRestartedAxisIsNotStalled)
{
    for (int i = 0; i < 20; i++)
        blocks(1, +1, 100 + 3 * i, 900, 500);  // 0.6 deg a second: 0.5 deg within the window
    EXPECT_EQ(guard_held(1), 0);
    station.antenna.starts_unset = 0;
    for (int i = 0; i < 10; i++) {
        station.antenna.starts_el_plus++;
        blocks(1, +1, 200, 900, 500);  // short pulses the blocks all see on
    }
    EXPECT_EQ(guard_held(1), 0);
}

}  // namespace
