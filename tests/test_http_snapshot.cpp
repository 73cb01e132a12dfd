// The station page's snapshots: when the control cycle's tick takes one, and
// what a waiting reader of another thread is told.
#include "page/http_snapshot.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "base/log.h"
#include "base/station.h"
#include "console/skyplot.h"

class HttpSnapshotTest : public testing::Test {
protected:
    void SetUp() override
    {
        log_init();
        station_reset();
        skyplot_reset();
        http_snapshot_reset();
    }
    void TearDown() override
    {
        http_snapshot_reset();
    }
};

TEST_F(HttpSnapshotTest, TakenEveryPeriodAndSoonerWhenTheAntennaMoves)
{
    struct {
        uint32_t now;
        int16_t azim;
        uint64_t seq;  // after the tick
    } steps[] = {
        {1000, 0, 1},     // the first tick takes one
        {1400, 0, 1},     // nothing changed within the period
        {1501, 0, 2},     // the period is over
        {1550, 50, 2},    // moved, but too soon after the last
        {1602, 50, 3},    // moved, and soon is over
        {1650, 50, 3},
        {2103, 50, 4},
        {2103 + 0xFFFFFF00u, 50, 5},  // the tick count wrapped: a long time passed
    };
    for (const auto &s : steps) {
        station.antenna.azimuth_tenths = s.azim;
        http_snapshot_tick(s.now);
        std::string status, scene;
        EXPECT_EQ(http_snapshot_copy(&status, &scene), s.seq) << s.now;
        EXPECT_NE(status.find("{\"seq\":" + std::to_string(s.seq) + ","), std::string::npos);
        EXPECT_EQ(scene.compare(0, 5, "{\"w\":"), 0);
    }
}

TEST_F(HttpSnapshotTest, ReadersWaitForTheNextOneUntilClosed)
{
    EXPECT_EQ(http_snapshot_copy(nullptr, nullptr), 0u);
    EXPECT_EQ(http_snapshot_wait(0, 1), 0);
    std::thread taker([] { http_snapshot_take(); });
    EXPECT_EQ(http_snapshot_wait(0, 10000), 1);
    taker.join();
    EXPECT_EQ(http_snapshot_wait(1, 1), 0);
    std::thread closer([] { http_snapshot_close(); });
    EXPECT_EQ(http_snapshot_wait(1, 10000), -1);
    closer.join();
    http_snapshot_reset();
    EXPECT_EQ(http_snapshot_wait(0, 1), 0);
}
