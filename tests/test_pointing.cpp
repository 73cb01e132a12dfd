// The pointing simulation: the same passes give the same table, run after
// run, and a pass or strategy that cannot be flown is refused, not guessed.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "app/station.h"
#include "bench/pointing/pointing_fly.h"
#include "bench/pointing/pointing_passes.h"
#include "bench/pointing/pointing_table.h"
#include "config/elevation_limit.h"

namespace {

class Pointing : public ::testing::Test {
protected:
    std::vector<pointing_pass> passes;
    pointing_setup setup;
    pointing_beams beams = {2, {10.0, 3.0}};

    void SetUp() override
    {
        station_reset();
        elevation_limit_reset();
        snprintf(settings.program_folder, sizeof settings.program_folder, "%s/examples", ZENDRO_SOURCE_DIR);
        ASSERT_EQ(1, elevation_limit_load());
        pointing_default_setup(&setup);
        setup.lead_in = 120.0;  // the satellite is heard at -5 degrees inside this
        pointing_pass p;
        ASSERT_EQ(1, pointing_geometric_pass("LOW", 800, 9, 180, 0, &p));
        passes.push_back(p);
        ASSERT_EQ(1, pointing_geometric_pass("NORTH", 800, 40, 0, 1, &p));
        passes.push_back(p);
    }

    void TearDown() override { elevation_limit_reset(); }

    std::string tables()
    {
        pointing_summary sum[STRATEGIES];
        EXPECT_EQ(1, pointing_fly_set(passes.data(), (int)passes.size(), &setup, &beams, sum));
        for (int st = 0; st < STRATEGIES; st++) {
            EXPECT_GT(sum[st].samples, 3000u) << pointing_strategy_name(st);
            EXPECT_GT(sum[st].starts_per_pass, 0.0) << pointing_strategy_name(st);
        }
        return pointing_table(sum, &beams, 0) + pointing_table(sum, &beams, 1);
    }
};

TEST_F(Pointing, TheSamePassesGiveTheSameTables)
{
    std::string first = tables();
    std::string second = tables();
    EXPECT_EQ(first, second);
    EXPECT_NE(std::string::npos, first.find("| lead target (the console, /H20) |")) << first;
    EXPECT_NE(std::string::npos, first.find("within 10 deg")) << first;
    EXPECT_NE(std::string::npos, first.find("within 3 deg")) << first;
}

int failing_look(const pointing_pass *, double, pointing_look *) { return 0; }

TEST_F(Pointing, APassItCannotFlyOrAStrategyItDoesNotKnowIsRefused)
{
    pointing_run run;
    EXPECT_EQ(0, pointing_fly(&passes[0], STRATEGIES, &setup, &run));
    EXPECT_EQ(0, pointing_fly(&passes[0], -1, &setup, &run));
    EXPECT_EQ(nullptr, pointing_strategy_name(STRATEGIES));
    pointing_pass broken = passes[0];
    broken.look = failing_look;
    for (int st = 0; st < STRATEGIES; st++)
        EXPECT_EQ(0, pointing_fly(&broken, st, &setup, &run)) << pointing_strategy_name(st);
    pointing_summary sum[STRATEGIES];
    EXPECT_EQ(0, pointing_fly_set(&broken, 1, &setup, &beams, sum));
    EXPECT_EQ(0, pointing_geometric_pass("BAD", 800, 0, 0, 0, &broken));
    EXPECT_EQ(0, pointing_geometric_pass("BAD", -1, 45, 0, 0, &broken));
}

}  // namespace
