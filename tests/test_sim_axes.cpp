// The RCU2's axes as rcu2sim and the pointing benchmark share them: what a
// position request leaves as the wanted position, and how the controller
// steers toward it.
#include "sim/sim_axes.h"

#include <gtest/gtest.h>

#include "base/station.h"

class SimAxesTest : public testing::Test {
protected:
    sim_axes x;
    void SetUp() override
    {
        rotator_params p[ROTATOR_AXES];
        ASSERT_TRUE(rotator_preset_params(ROTATOR_IDEAL, p));
        simaxes_init(&x, p, 10.0, 20.0);
    }
};

TEST_F(SimAxesTest, WantedPositionsAreHeldAtTheEndStops)
{
    struct {
        int16_t az, el;
        int16_t held_az, held_el;
    } cases[] = {
        {1234, 456, 1234, 456},
        {-5, -1, 0, 0},
        {3601, 901, 3600, 900},
        {32767, -32768, 3600, 0},
    };
    for (const auto &c : cases) {
        simaxes_want(&x, c.az, c.el);
        EXPECT_EQ(x.wanted[ROTATOR_AZ], c.held_az) << c.az;
        EXPECT_EQ(x.wanted[ROTATOR_EL], c.held_el) << c.el;
    }
}

TEST_F(SimAxesTest, TheControllerSteersOnlyTowardAWantedPosition)
{
    EXPECT_EQ(simaxes_position(&x, ROTATOR_AZ), 100);
    EXPECT_EQ(simaxes_position(&x, ROTATOR_EL), 200);
    EXPECT_EQ(x.wanted[ROTATOR_AZ], NO_WANTED_POSITION);
    EXPECT_EQ(simaxes_direction(&x, ROTATOR_AZ, 100), 0);
    simaxes_want(&x, 50, 200);
    EXPECT_EQ(simaxes_direction(&x, ROTATOR_AZ, 100), -1);
    EXPECT_EQ(simaxes_direction(&x, ROTATOR_EL, 200), 0);
    // The ideal axis stops exactly on the wanted position, 3 degrees a second.
    for (int i = 0; i < 30; i++)
        simaxes_move(&x, ROTATOR_AZ, simaxes_direction(&x, ROTATOR_AZ, simaxes_position(&x, ROTATOR_AZ)), 0.1, 1);
    EXPECT_EQ(simaxes_position(&x, ROTATOR_AZ), 50);
    EXPECT_EQ(x.motor[ROTATOR_AZ].starts, 1u);
    simaxes_forget_wanted(&x);
    EXPECT_EQ(simaxes_direction(&x, ROTATOR_AZ, 0), 0);
    EXPECT_EQ(simaxes_position(&x, ROTATOR_AZ), 50);
}
