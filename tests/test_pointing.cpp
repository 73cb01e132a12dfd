// The pointing simulation on the example TLE file's passes: the same passes
// give the same table, run after run, and a pass, strategy, file or station
// that cannot be used is refused, not guessed.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/station.h"
#include "bench/pointing/pointing_fly.h"
#include "bench/pointing/pointing_passes.h"
#include "bench/pointing/pointing_table.h"
#include "config/elevation_limit.h"

namespace {

// Each test starts from fresh station and limit state, with the sky loaded for one station. SetUp
// keeps only the first two passes of the day after the file's epoch, which tables() flies with
// every strategy. A failed ASSERT in SetUp keeps the test body from running on a half-built set.
class Pointing : public ::testing::Test {
protected:
    std::vector<pointing_pass> passes;
    pointing_setup setup;
    // Two beams; their index is the second argument after the summaries in pointing_table, so 0
    // picks 10 degrees and 1 picks 3.
    pointing_beams beams = {2, {10.0, 3.0}};

    void SetUp() override
    {
        station_reset();
        elevation_limit_reset();
        snprintf(settings.program_folder, sizeof settings.program_folder, "%s/examples", ZENDRO_SOURCE_DIR);
        ASSERT_EQ(1, elevation_limit_load());
        pointing_default_setup(&setup);
        setup.lead_in = 120.0;  // the satellite is heard at -5 degrees inside this
        ASSERT_GT(pointing_sky_load(tle_path().c_str(), 50.08, 14.42, 300.0), 0);
        double epoch = pointing_sky_epoch();
        std::vector<pointing_pass> day;
        pointing_sky_passes(epoch, epoch + 86400.0, 5.0, &day);
        ASSERT_GE(day.size(), 2u);
        // Taking begin() + 2 needs at least two passes, which the ASSERT above has made sure of.
        passes.assign(day.begin(), day.begin() + 2);
    }

    static std::string tle_path() { return std::string(ZENDRO_SOURCE_DIR) + "/examples/satellites.tle"; }

    void TearDown() override { elevation_limit_reset(); }

    std::string tables()
    {
        pointing_summary sum[STRATEGIES];
        // One call fills a summary for each strategy, indexed by strategy number. EXPECT is used
        // because gtest's ASSERT macros cannot return from a function that has a result.
        EXPECT_EQ(1, pointing_fly_set(passes.data(), (int)passes.size(), &setup, &beams, sum));
        for (int st = 0; st < STRATEGIES; st++) {
            // Without these floors, two runs that sampled nothing could still compare equal.
            EXPECT_GT(sum[st].samples, 3000u) << pointing_strategy_name(st);
            EXPECT_GT(sum[st].starts_per_pass, 0.0) << pointing_strategy_name(st);
        }
        return pointing_table(sum, &beams, 0, 1) + pointing_table(sum, &beams, 1, 1) +
               pointing_table(sum, &beams, 0, 2);
    }
};

TEST_F(Pointing, TheSamePassesGiveTheSameTables)
{
    std::string first = tables();
    // Flown in the same process on the same passes, so state left behind by the first run would
    // show as a difference.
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
    // Strategies run from 0 to STRATEGIES - 1; this call and the next try one past each end.
    EXPECT_EQ(0, pointing_fly(&passes[0], STRATEGIES, &setup, &run));
    EXPECT_EQ(0, pointing_fly(&passes[0], -1, &setup, &run));
    EXPECT_EQ(nullptr, pointing_strategy_name(STRATEGIES));
    pointing_pass broken = passes[0];
    // Only the copy gets the failing callback, so the fixture's own passes stay usable.
    broken.look = failing_look;
    for (int st = 0; st < STRATEGIES; st++)
        EXPECT_EQ(0, pointing_fly(&broken, st, &setup, &run)) << pointing_strategy_name(st);
    pointing_summary sum[STRATEGIES];
    EXPECT_EQ(0, pointing_fly_set(&broken, 1, &setup, &beams, sum));
}

TEST_F(Pointing, PassesComeInTimeOrderAndAFileOrStationItCannotUseGivesNone)
{
    double epoch = pointing_sky_epoch();
    std::vector<pointing_pass> day;
    pointing_sky_passes(epoch, epoch + 86400.0, 5.0, &day);
    for (size_t i = 0; i < day.size(); i++) {
        EXPECT_GE(day[i].max_elevation, 5.0);
        EXPECT_LT(day[i].aos, day[i].los);
        // The first pass has no predecessor. Equal start times are allowed, since two satellites
        // may rise together.
        if (i) {
            EXPECT_LE(day[i - 1].aos, day[i].aos);
        }
    }

    EXPECT_EQ(0, pointing_sky_load("/nonexistent/satellites.tle", 50.0, 14.0, 0.0));
    // A failed load leaves no epoch from the sky that SetUp had loaded, so this must come after
    // the failed call.
    EXPECT_EQ(0.0, pointing_sky_epoch());
    EXPECT_EQ(0, pointing_sky_load(tle_path().c_str(), 95.0, 14.0, 0.0)) << "no such latitude";
    // One set with a broken checksum spoils the file: the tables would no
    // longer be the file's passes.
    std::string text = "ISS\n1 25544U 98067A   26355.50000000  .00016717  00000-0  29735-3 0  9990\n"
                       "2 25544  51.6396 218.4710 0005872  41.3042  61.5427 15.49913357894239\n";
    // mkstemp writes the chosen name over the Xs, so this must be a writable array, and it then
    // names the file to load and unlink.
    char path[] = "/tmp/test_pointing.XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ((ssize_t)text.size(), write(fd, text.data(), text.size()));
    close(fd);
    EXPECT_EQ(0, pointing_sky_load(path, 50.0, 14.0, 0.0));
    unlink(path);
}

}  // namespace
