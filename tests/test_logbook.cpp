// The rotator's logbook: its counts against the pass report's over the same
// status blocks, its state file (kept, missing, damaged, a new file left by a
// crash), the days, and the service interval with its reset and its metric.
#include "control/logbook.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/startup.h"
#include "base/clock.h"
#include "base/station.h"
#include "control/pass_report.h"
#include "tests/scratch_station.h"
#include "tracking/record.h"
#include "tracking/tracking.h"

namespace {

const int32_t DAY = 20822;  // 2027-01-04

class Logbook : public ScratchStation {
public:
    void SetUp() override
    {
        ScratchStation::SetUp();
        passrep_reset();
        logbook_reset();
        snprintf(settings.journal_folder, sizeof settings.journal_folder, "%s", dir);
    }
    void TearDown() override
    {
        tracking_set_record_hook(nullptr);
        passrep_reset();
        logbook_reset();
        clock_release();
        ScratchStation::TearDown();
    }
    std::string path(const char *suffix = "") { return std::string(dir) + "/" + LOGBOOK_FILE + suffix; }

    // A block `ms` after the last with the az and el outputs ("+", "-", "0"), both axes' positions and
    // the four switch-on counts (az+, az-, el+, el-); counts < 0 are not set yet.
    void block(uint32_t ms, char az, char el, int az_tenths, int el_tenths, const int counts[4])
    {
        now += ms;
        station_antenna *a = &station.antenna;
        a->output_az_plus = az == '+';
        a->output_az_minus = az == '-';
        a->output_el_plus = el == '+';
        a->output_el_minus = el == '-';
        a->azimuth_tenths = (int16_t)az_tenths;
        a->elevation_tenths = (int16_t)el_tenths;
        a->starts_unset = counts[0] < 0;
        a->starts_az_plus = (uint32_t)counts[0];
        a->starts_az_minus = (uint32_t)counts[1];
        a->starts_el_plus = (uint32_t)counts[2];
        a->starts_el_minus = (uint32_t)counts[3];
        passrep_status(now);
        logbook_status(now);
    }
    void record(const char *name)
    {
        tracking_record rec = {};
        snprintf(rec.name, sizeof rec.name, "%s", name);
        rec.azimuth = 100.0;
        rec.elevation = name[0] ? 30.0 : -90.0;
        uint8_t bytes[RECORD_SIZE];
        record_encode(&rec, bytes);
        clock_set_tick(now);
        tracking_receive(TRACKING_SENDER_CLASS, TRACKING_KIND_TAG, RECORD_SIZE, bytes);
    }
};

// Blocks 500 ms apart: counts unset, then trusted, a relay that closes and opens between two blocks, a
// reversal, an RCU2 reset (a jump of the counts no relay can make), standing noise. The pass report and
// the logbook count the same starts and travel; the logbook also counts reversals and time under power.
TEST_F(Logbook, CountsTheSameStartsAndTravelAsThePassReport)
{
    tracking_set_record_hook(passrep_record);
    station.tracking.last_record_tick_ms = now - 1000;
    struct {
        char az, el;
        int az_tenths, el_tenths;
        int counts[4];
    } blocks[] = {
        {'0', '0', 1000, 300, {-1, 0, 0, 0}},
        {'+', '0', 1010, 300, {-1, 0, 0, 0}},   // seen on: 1 az start
        {'+', '0', 1030, 300, {5, 0, 2, 0}},    // the counts are set now: nothing new
        {'0', '+', 1040, 305, {6, 0, 3, 0}},    // az counts one more (a new start), el one
        {'0', '0', 1040, 320, {6, 0, 4, 0}},    // el on and off between: one more
        {'-', '0', 1030, 320, {6, 1, 4, 0}},    // az the other way: a reversal
        {'0', '0', 1020, 321, {6, 1, 4, 0}},    // el noise while it stands: no travel
        {'+', '0', 1030, 321, {0, 0, 0, 0}},    // the RCU2 was reset: seen on, 1 start, a reversal
    };
    record("NOAA 19");
    for (const auto &b : blocks) {
        block(500, b.az, b.el, b.az_tenths, b.el_tenths, b.counts);
        record("NOAA 19");
    }
    now += 500;
    record("");

    pass_figures f = {};
    ASSERT_EQ(passrep_last(&f), 1);
    const logbook_totals *t = logbook_now();
    EXPECT_EQ(f.starts_azim, 4);
    EXPECT_EQ(f.starts_elev, 2);
    EXPECT_EQ(t->axis[0].starts, 4u);
    EXPECT_EQ(t->axis[1].starts, 2u);
    EXPECT_NEAR(t->axis[0].travel_deg + t->axis[1].travel_deg, f.travelled, 1e-9);
    EXPECT_NEAR(t->axis[0].travel_deg, 1.0 + 2.0 + 1.0 + 1.0 + 1.0 + 1.0, 1e-9);
    EXPECT_NEAR(t->axis[1].travel_deg, 0.5 + 1.5, 1e-9);
    EXPECT_EQ(t->axis[0].reversals, 2u);
    EXPECT_EQ(t->axis[1].reversals, 0u);
    // Half an interval at each end of a run, whole ones inside: az 0.25 + 0.5 + 0.25, 0.25 + 0.25, 0.25.
    EXPECT_NEAR(t->axis[0].run_s, 1.75, 1e-9);
    EXPECT_NEAR(t->axis[1].run_s, 0.5, 1e-9);
    EXPECT_EQ(t->axis[0].interval_starts, 4u);
}

// The counts outlive the program: written at shutdown, read at the next start,
// the days with them; a file a crash left half-made does not stop the next write.
TEST_F(Logbook, StateFileKeepsTheCountsAcrossARestart)
{
    const int counts[4] = {-1, 0, 0, 0};
    logbook_start(DAY);
    block(500, '0', '0', 0, 0, counts);
    block(500, '+', '-', 10, 0, counts);
    logbook_minute(DAY + 1);
    block(500, '0', '0', 20, 0, counts);
    block(500, '-', '0', 10, 0, counts);
    FILE *stale = fopen(path(".new").c_str(), "w");
    ASSERT_NE(stale, nullptr);
    fclose(stale);
    logbook_finish();
    logbook_totals before = *logbook_now();

    logbook_reset();
    logbook_start(DAY + 1);
    const logbook_totals *t = logbook_now();
    EXPECT_EQ(t->axis[0].starts, 2u);
    EXPECT_EQ(t->axis[1].starts, 1u);
    EXPECT_EQ(t->axis[0].reversals, 1u);
    EXPECT_DOUBLE_EQ(t->axis[0].run_s, before.axis[0].run_s);
    EXPECT_DOUBLE_EQ(t->axis[0].travel_deg, 3.0);
    ASSERT_EQ(t->days_held, 2);
    EXPECT_EQ(t->days[0].day, DAY);
    EXPECT_EQ(t->days[0].starts[0], 1u);
    EXPECT_EQ(t->days[1].starts[0], 1u);
    EXPECT_EQ(access(path(".new").c_str(), F_OK), -1);
    EXPECT_EQ(access(path(".damaged").c_str(), F_OK), -1);
    EXPECT_EQ(scratch_log_text(log), "");
}

// A minute without new motion leaves the file as it is (each write flushes the
// file and its folder on the control thread); one with motion writes it.
TEST_F(Logbook, MinuteWritesOnlyWhatChanged)
{
    const int counts[4] = {-1, 0, 0, 0};
    auto inode = [&] {
        struct stat st = {};
        EXPECT_EQ(stat(path().c_str(), &st), 0);
        return st.st_ino;
    };
    logbook_start(DAY);
    ino_t first = inode();
    logbook_minute(DAY);
    EXPECT_EQ(inode(), first) << "nothing new: not written";
    block(500, '0', '0', 0, 0, counts);
    block(500, '+', '0', 10, 0, counts);
    logbook_minute(DAY);
    ino_t second = inode();
    EXPECT_NE(second, first) << "a start: written";
    EXPECT_NE(file_text(path()).find("starts 1 "), std::string::npos);
    logbook_minute(DAY);
    EXPECT_EQ(inode(), second);
}

// A missing file is a new station; a damaged one of any kind is kept aside,
// logged once, and the counts start from zero and are written again.
TEST_F(Logbook, DamagedFileIsSetAsideAndCountingStartsFromZero)
{
    logbook_start(DAY);
    EXPECT_EQ(logbook_now()->axis[0].starts, 0u);
    EXPECT_EQ(scratch_log_taken(log), "");
    const int counts[4] = {-1, 0, 0, 0};
    block(500, '0', '0', 0, 0, counts);
    block(500, '+', '0', 10, 0, counts);
    ASSERT_EQ(logbook_save(), 1);
    std::string whole = file_text(path());
    std::string altered = whole;
    altered[altered.find("starts 1") + 7] = '9';
    const std::string damaged[] = {
        whole.substr(0, whole.size() / 2),  // cut short
        altered,                            // a digit changed, the check kept
        whole.substr(0, whole.find("check")),
        "",
        std::string(20000, 'x'),
        "zendro rotator logbook 1\ncheck 0000000000000000\n",
    };
    for (const std::string &text : damaged) {
        SCOPED_TRACE(text.substr(0, 40));
        FILE *f = fopen(path().c_str(), "w");
        ASSERT_NE(f, nullptr);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        logbook_reset();
        logbook_start(DAY);
        EXPECT_EQ(logbook_now()->axis[0].starts, 0u);
        EXPECT_EQ(file_text(path(".damaged")), text);
        std::string logged = scratch_log_taken(log);
        EXPECT_NE(logged.find("ROT: kniha rotatoru"), std::string::npos) << logged;
        EXPECT_EQ(logged.find("ROT:"), logged.rfind("ROT:")) << "logged once";
        EXPECT_EQ(file_text(path()).compare(0, 25, "zendro rotator logbook 1\n"), 0) << "written again from zero";
    }
}

// A folder that cannot be written: the first failure is logged, the next not,
// and the counts go on in memory.
TEST_F(Logbook, FailedSaveIsLoggedOnce)
{
    snprintf(settings.journal_folder, sizeof settings.journal_folder, "%s/gone", dir);
    logbook_start(DAY);
    EXPECT_EQ(logbook_save(), 0);
    std::string logged = scratch_log_text(log);
    EXPECT_NE(logged.find("ROT: knihu rotatoru nelze zapsat"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("ROT:"), logged.rfind("ROT:"));
}

// Thirty days are kept: a new one drops the oldest; the page's days end today.
TEST_F(Logbook, ThirtyDaysOfStarts)
{
    const int counts[4] = {-1, 0, 0, 0};
    block(500, '0', '0', 0, 0, counts);
    for (int d = 0; d < 35; d++) {
        logbook_minute(DAY + d);
        block(500, '+', '0', 0, 0, counts);
        block(500, '0', '0', 0, 0, counts);
    }
    const logbook_totals *t = logbook_now();
    ASSERT_EQ(t->days_held, LOGBOOK_DAYS);
    EXPECT_EQ(t->days[0].day, DAY + 5);
    EXPECT_EQ(t->days[LOGBOOK_DAYS - 1].day, DAY + 34);
    logbook_minute(DAY + 36);  // a day without starts
    logbook_day days[LOGBOOK_DAYS];
    logbook_recent_days(days);
    EXPECT_EQ(days[LOGBOOK_DAYS - 1].day, DAY + 36);
    EXPECT_EQ(days[LOGBOOK_DAYS - 1].starts[0], 0u);
    EXPECT_EQ(days[LOGBOOK_DAYS - 3].starts[0], 1u);
    char date[16];
    logbook_date_text(DAY, date);
    EXPECT_STREQ(date, "2027-01-04");
    EXPECT_EQ(logbook_day_of(2027, 1, 4), DAY);
    EXPECT_EQ(logbook_day_of(2024, 3, 1) - logbook_day_of(2024, 2, 28), 2);
}

// Past the interval: due on /metrics and in the log once a day, until the
// reset, which keeps the lifetime totals and starts a new interval.
TEST_F(Logbook, ServiceIntervalIsDueUntilTheReset)
{
    settings.service_starts = 2;
    logbook_start(DAY);
    const int counts[4] = {-1, 0, 0, 0};
    block(500, '0', '0', 0, 0, counts);
    for (int i = 0; i < 3; i++) {
        block(500, '+', '0', 0, 0, counts);
        block(500, '0', '0', 0, 0, counts);
        EXPECT_EQ(logbook_maintenance_due(0), i == 2) << i;
    }
    std::string text = metrics();
    EXPECT_NE(text.find("zendro_maintenance_due{axis=\"azimuth\"} 1\n"), std::string::npos);
    EXPECT_NE(text.find("zendro_maintenance_due{axis=\"elevation\"} 0\n"), std::string::npos);
    EXPECT_NE(text.find("zendro_motor_starts_total{axis=\"azimuth\"} 3\n"), std::string::npos);
    logbook_minute(DAY);
    logbook_minute(DAY);
    logbook_minute(DAY + 1);
    std::string logged = scratch_log_taken(log);
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 2) << logged;
    EXPECT_NE(logged.find("ROT: osa az: 3 rozjezdu od udrzby"), std::string::npos) << logged;

    EXPECT_EQ(logbook_request_reset(dir, "azimuth"), 0);
    ASSERT_EQ(logbook_request_reset(dir, "az"), 1);
    logbook_minute(DAY + 1);
    EXPECT_EQ(logbook_maintenance_due(0), 0);
    EXPECT_EQ(logbook_now()->axis[0].interval_starts, 0u);
    EXPECT_EQ(logbook_now()->axis[0].starts, 3u);
    EXPECT_NE(file_text(path()).find("starts 3 "), std::string::npos);
    EXPECT_NE(scratch_log_taken(log).find("ROT: osa az: novy servisni interval"), std::string::npos);
    logbook_minute(DAY + 1);
    EXPECT_EQ(scratch_log_taken(log), "") << "a request is taken once";
}

// `zendro [/P<folder>] --reset-logbook az|el` asks for the reset in the folder
// and exits; anything else of it is refused with status 2, and a command line
// without it is left to the console.
TEST_F(Logbook, ResetLogbookCommandLine)
{
    std::string folder = std::string("/P") + dir;
    struct {
        std::vector<std::string> args;
        int code;
        int asked;  // the request file of az is there
    } cases[] = {
        {{folder, "--reset-logbook", "az"}, 0, 1},
        {{"--reset-logbook", "az", folder}, 0, 1},
        {{folder, "--reset-logbook"}, 2, 0},
        {{folder, "--reset-logbook", "up"}, 2, 0},
        {{"/C0", "--reset-logbook", "az"}, 2, 0},
        {{folder, "/N"}, -1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.back());
        std::string reset = path(".reset-az");
        unlink(reset.c_str());
        std::vector<char *> argv = {(char *)"zendro"};
        for (const std::string &a : c.args)
            argv.push_back((char *)a.c_str());
        char out[512] = "";
        FILE *f = fmemopen(out, sizeof out, "w");
        EXPECT_EQ(startup_reset_logbook((int)argv.size(), argv.data(), f), c.code);
        fclose(f);
        EXPECT_EQ(access(reset.c_str(), F_OK) == 0, c.asked == 1);
        EXPECT_EQ(out[0] != 0, c.code >= 0) << out;
    }
}

}  // namespace
