// The elevation limit mask: L(a) on known masks, the reader's messages with
// their line numbers, and the points kept before a bad line.
#include "config/elevation_limit.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/station.h"
#include "config/cfg.h"
#include "file_text.h"
#include "tests/scratch_folder.h"

// Runs the mask reader and its interpolation on real files in a scratch folder.
// elevation_limit_load() takes no path, so SetUp points settings.program_folder at that folder,
// and a test writes ElevationLimit.cfg there before it loads. The loaded points sit in the global
// list limit_points, which the resets before and after each test clear.
class LimitTest : public testing::Test {
protected:
    char dir[64] = "/tmp/zendro-limit-XXXXXX";
    std::string cfg_path, log_path;

    void SetUp() override
    {
        // This comes first because it makes the folder and completes the name in dir, which the
        // program folder and cfg_path below are built from.
        log_path = scratch_open(dir);
        ASSERT_FALSE(log_path.empty());
        station_reset();
        cfg_reset();
        elevation_limit_reset();
        snprintf(settings.program_folder, sizeof settings.program_folder, "%s", dir);
        // The spelling must match the path the loader builds itself, since the missing file's log
        // message is compared with it character by character.
        cfg_path = std::string(dir) + "/ElevationLimit.cfg";
    }
    void TearDown() override
    {
        elevation_limit_reset();
        scratch_close(dir);
    }
    void write(const std::string &text) { ASSERT_TRUE(write_text(cfg_path, text)); }
    // What was logged since the last call.
    std::string logged()
    {
        return scratch_log_taken(log_path);
    }
    // Copies the linked list into a vector in list order, so that one comparison checks count,
    // order and values.
    static std::vector<std::pair<int, int>> points()
    {
        std::vector<std::pair<int, int>> out;
        for (const limit_point *p = limit_points; p; p = p->next)
            out.push_back({p->azimuth, p->elevation});
        return out;
    }
    // Goes through the real reader instead of building the list by hand, then checks that the list
    // holds the same points in the same order, a repeated azimuth included.
    void load_points(const std::vector<std::pair<int, int>> &pts)
    {
        std::string text;
        for (const auto &p : pts)
            text += "LIMIT = " + std::to_string(p.first) + ", " + std::to_string(p.second) + "\n";
        write(text);
        ASSERT_EQ(elevation_limit_load(), 1);
        ASSERT_EQ(points(), pts);
    }
};

TEST_F(LimitTest, InterpolatesBetweenNeighboursAndAcrossTheWrap)
{
    using pts = std::vector<std::pair<int, int>>;
    // The interpolated part is cut toward zero before it is added to the left point's elevation,
    // so falling edges round up: from 270 at 10 to 360 at 5, azimuth 300 gives 10 - 1.67, cut to
    // 10 - 1 = 9. Across the wrap the first point counts a turn later: with points at 90 and 270,
    // azimuth 0 lies 90 of 180 degrees along, 10 + 10 = 20. The azimuths 36045 and -35955 also
    // catch a cut to 16 bits, which would not leave them at 45.
    struct {
        const char *name;
        pts mask;
        std::vector<std::pair<int, int>> at;  // azimuth, L(azimuth)
    } cases[] = {
        {"four points",
         {{0, 5}, {90, 15}, {180, 5}, {270, 10}},
         {{0, 5}, {45, 10}, {90, 15}, {135, 10}, {269, 9}, {270, 10}, {300, 9}, {359, 6}}},
        {"two points",
         {{0, 10}, {180, 20}},
         {{0, 10}, {90, 15}, {180, 20}, {270, 15}, {359, 11}}},
        {"a step at a repeated azimuth",
         {{0, 0}, {100, 10}, {100, 40}, {200, 40}},
         {{99, 9}, {100, 40}, {150, 40}}},
        {"truncation toward zero on a falling edge",
         {{0, 10}, {3, 9}},
         {{1, 10}, {2, 10}, {3, 9}}},
        {"a file that does not start at 0 wraps from its last point",
         {{90, 30}, {270, 10}},
         {{0, 20}, {45, 25}, {89, 29}, {90, 30}, {180, 20}, {300, 13}, {359, 19}}},
        {"the whole circle at 90",
         {{0, 90}, {359, 90}},
         {{0, 90}, {180, 90}, {359, 90}}},
        {"out-of-range azimuths are taken modulo a turn",
         {{0, 5}, {90, 15}, {180, 5}, {270, 10}},
         {{360, 5}, {405, 10}, {-60, 9}, {36045, 10}, {-35955, 10}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        load_points(c.mask);
        for (const auto &a : c.at) {
            EXPECT_EQ(elevation_limit_at(a.first), a.second) << "azimuth " << a.first;
            // In tenths the azimuth's tenths are cut toward zero.
            int tenths = a.first * 10 + (a.first < 0 ? -9 : 9);
            // Azimuth 45 is asked as 459 tenths and must give 100, the limit at 45, not one
            // interpolated at 45.9. For -35955 the query is -359559; rounding down would judge it
            // at 44 degrees and give 90 instead of 100.
            EXPECT_EQ(elevation_limit_tenths(tenths), a.second * 10) << "azimuth " << tenths << " tenths";
        }
    }
}

// A satellite's direction is judged at its nearest whole degree, the wrap
// taken first, so that a half degree west of north rounds to north.
TEST_F(LimitTest, TheNearestWholeDegreeOfADirection)
{
    // Neighbouring degrees around north differ by 10, so rounding to the wrong degree shows in the
    // result.
    load_points({{0, 0}, {1, 10}, {2, 20}, {358, 20}, {359, 10}});
    struct {
        double azimuth_deg;
        int limit;
    } cases[] = {
        {0.0, 0}, {0.49, 0}, {0.5, 10}, {1.4, 10}, {358.6, 10}, {359.5, 0}, {359.99, 0},
        {-0.5, 0}, {-0.51, 10}, {-1.0, 10}, {720.6, 10}, {-719.4, 10},
        {NAN, 0}, {INFINITY, 0}, {-INFINITY, 0},
    };
    // -0.5 becomes 359.5 and then rounds to 360, which is north, limit 0; rounding first would
    // give -1, which is 359, limit 10. -0.51 becomes 359.49 and stays at 359.
    for (const auto &c : cases)
        EXPECT_EQ(elevation_limit_nearest(c.azimuth_deg), c.limit) << "azimuth " << c.azimuth_deg;
}

TEST_F(LimitTest, FewerThanTwoPointsSetNoLimit)
{
    for (int az = 0; az < 360; az += 30)
        EXPECT_EQ(elevation_limit_at((int16_t)az), 0);  // nothing loaded
    // A single point loads without error and stays in the list, but there is no second one to
    // interpolate to.
    load_points({{100, 50}});
    for (int az = 0; az < 360; az += 30)
        EXPECT_EQ(elevation_limit_at((int16_t)az), 0);
}

TEST_F(LimitTest, TheResultStaysWithin0And90ForEveryAzimuth)
{
    // The limit never leaves the range a point can have; check it on a mask
    // with steep edges in both directions, for every azimuth.
    load_points({{5, 90}, {6, 0}, {7, 90}, {200, 0}, {359, 90}});
    // The edges fall from 90 to 0 and climb back within one degree each, and the arc from 359 to 5
    // runs over the wrap, where a wrong span would overshoot.
    for (int az = 0; az < 360; az++) {
        int16_t l = elevation_limit_at((int16_t)az);
        EXPECT_GE(l, 0) << az;
        EXPECT_LE(l, 90) << az;
    }
}

TEST_F(LimitTest, AMissingFileLogsItsPathAndSetsNoLimit)
{
    EXPECT_EQ(elevation_limit_load(), 0);
    // The missing file costs one log line and a return of 0; the mask is then empty and the limit
    // 0.
    EXPECT_EQ(logged(), "MAIN: nemohu otevřít LIMIT konfigurační soubor, nebude omezení \"" + cfg_path +
                            "\".\r\n");
    EXPECT_EQ(limit_points, nullptr);
    EXPECT_EQ(elevation_limit_at(45), 0);
}

TEST_F(LimitTest, ABadLineLogsItsMessageAndKeepsThePointsBeforeIt)
{
    // Two good lines, comments and blanks (still counted), then the bad line 5
    // and a good line that is never read.
    const char *head = "LIMIT = 0, 10\n; comment\n\nlimit=180,20\n";
    // A number too long to hold counts as a bad value, not as out of range. In "- 1" the sign
    // stands apart from its digit and makes no number, while "-1" is read and then fails the
    // range. "12.5" is read as 12, and the point stands where the comma is due.
    struct {
        const char *bad;
        const char *message;
    } cases[] = {
        {"LIMITS = 1, 2", "LIMIT: neznámé slovo na řídku 5\r\n"},
        {"URL = 1, 2", "LIMIT: neznámé slovo na řídku 5\r\n"},
        {"LIMIT 1, 2", "LIMIT: '=' očekáváno na řádku 5\r\n"},
        {"LIMIT = x, 2", "LIMIT: chybná hodnota AZIMUT na řádku 5\r\n"},
        {"LIMIT = - 1, 2", "LIMIT: chybná hodnota AZIMUT na řádku 5\r\n"},
        {"LIMIT = 360, 5", "LIMIT: hodnota AZIMUT je mimo rozsah 0-359 na řádku 5\r\n"},
        {"LIMIT = -1, 5", "LIMIT: hodnota AZIMUT je mimo rozsah 0-359 na řádku 5\r\n"},
        {"LIMIT = 99999999999999999999, 5", "LIMIT: chybná hodnota AZIMUT na řádku 5\r\n"},
        {"LIMIT = 12.5, 5", "LIMIT: očekává se čárka na řádku 5\r\n"},
        {"LIMIT = 10 5", "LIMIT: očekává se čárka na řádku 5\r\n"},
        {"LIMIT = 10,", "LIMIT: chybná hodnota ELEVACE na řádku 5\r\n"},
        {"LIMIT = 10, 91", "LIMIT: hodnota ELEVACE je mimo rozsah na řádku 5\r\n"},
        {"LIMIT = 10, -1", "LIMIT: hodnota ELEVACE je mimo rozsah na řádku 5\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bad);
        write(std::string(head) + c.bad + "\nLIMIT = 270, 30\n");
        EXPECT_EQ(elevation_limit_load(), 0);
        EXPECT_EQ(logged(), c.message);
        EXPECT_EQ(points(), (std::vector<std::pair<int, int>>{{0, 10}, {180, 20}}));
        // The two kept points remain in force although the load returned 0: 90 lies halfway from
        // 10 to 20. At 270 the way back to north gives 20 - 5 = 15, where the unread last line
        // would have given 30.
        EXPECT_EQ(elevation_limit_at(90), 15);
        EXPECT_EQ(elevation_limit_at(270), 15);
    }
}

TEST_F(LimitTest, AnErrorOnLineSevenOfTenKeepsTheFirstSix)
{
    std::string text;
    for (int i = 0; i < 10; i++)
        text += i == 6 ? "LIMIT = 70\r\n" : "LIMIT = " + std::to_string(i * 10) + ", " + std::to_string(i) + "\r\n";
    write(text);
    EXPECT_EQ(elevation_limit_load(), 0);
    EXPECT_EQ(logged(), "LIMIT: očekává se čárka na řádku 7\r\n");
    EXPECT_EQ(points().size(), 6u);
    // Halfway between 2 at 20 degrees and 3 at 30, 2.5 is cut to 2.
    EXPECT_EQ(elevation_limit_at(25), 2);
}

TEST_F(LimitTest, TextBehindTheElevationIsIgnoredAndALoadReplacesTheOldPoints)
{
    // The keyword is taken in any case and after blanks, and the blanks around '=' and the comma
    // are optional.
    write("  Limit=0 ,5 trailing words\n//x\nLIMIT = 90, 15; remark\n");
    EXPECT_EQ(elevation_limit_load(), 1);
    EXPECT_EQ(logged(), "");
    EXPECT_EQ(points(), (std::vector<std::pair<int, int>>{{0, 5}, {90, 15}}));

    write("LIMIT = 10, 1\nLIMIT = 20, 2\nLIMIT = 30, 3\n");
    EXPECT_EQ(elevation_limit_load(), 1);
    EXPECT_EQ(points(), (std::vector<std::pair<int, int>>{{10, 1}, {20, 2}, {30, 3}}));
}

TEST_F(LimitTest, AnEmptyFileIsReadWithoutErrorAndSetsNoLimit)
{
    write("; nothing here\n\n");
    // Unlike a missing file this returns 1 and logs nothing, though both leave the limit at 0.
    EXPECT_EQ(elevation_limit_load(), 1);
    EXPECT_EQ(logged(), "");
    EXPECT_EQ(elevation_limit_at(10), 0);
}
