// The tracking report of each pass: records through the real receiver and
// its hook, status blocks as the control cycle hands them on, the tick count
// and the wall clock set by hand. The figures, the ends of a pass, the faults
// (a silent RCU2, a clock step, a full disk), the log line and what is kept
// across a restart.
#include "control/pass_report.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/log.h"
#include "base/station.h"
#include "config/elevation_limit.h"
#include "tests/elevation_limit_file.h"
#include "tests/file_size_limit.h"
#include "tests/file_text.h"
#include "tests/local_time.h"
#include "tracking/record.h"
#include "tracking/tracking.h"
#include "tracking/tracking_socket.h"

namespace {

const uint32_t T0 = 0xFFFFF000u;  // the tick count wraps during every pass

struct tm day_time(int hour, int min, int sec)
{
    return test_december_time(25, hour, min, sec);
}

class PassReport : public testing::Test {
public:
    char dir[64] = "/tmp/zendro-passrep-XXXXXX";
    uint32_t now = T0;
    std::string log;

    void SetUp() override
    {
        ASSERT_NE(mkdtemp(dir), nullptr);
        station_reset();
        tracking_socket_reset();
        elevation_limit_reset();
        passrep_reset();
        snprintf(settings.journal_folder, sizeof settings.journal_folder, "%s", dir);
        log = std::string(dir) + "/Zendro.log";
        log_set_path(log.c_str());
        log_init();
        tracking_set_record_hook(passrep_record);
        struct tm t = day_time(10, 15, 3);
        clock_set_local(&t);
        clock_set_tick(now);
        station.tracking.last_record_tick_ms = now - 1000;
    }
    void TearDown() override
    {
        log_flush();
        log_set_path("Zendro.log");
        tracking_set_record_hook(nullptr);
        passrep_reset();
        clock_release();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    void at(uint32_t t)
    {
        now = t;
        clock_set_tick(now);
    }
    // One record as the tracking program sends it; "" is a record without a satellite.
    void record(const char *name, double az, double el)
    {
        tracking_record rec = {};
        snprintf(rec.name, sizeof rec.name, "%s", name);
        rec.azimuth = az;
        rec.elevation = name[0] ? el : -90.0;
        uint8_t bytes[RECORD_SIZE];
        record_encode(&rec, bytes);
        tracking_receive(TRACKING_SENDER_CLASS, TRACKING_KIND_TAG, RECORD_SIZE, bytes);
    }
    // One status block with the antenna at az/el (tenths).
    void block(int az, int el)
    {
        station.antenna.azimuth_tenths = (int16_t)az;
        station.antenna.elevation_tenths = (int16_t)el;
        station.antenna.starts_unset = 0;
        passrep_status(now);
    }
    pass_figures last()
    {
        pass_figures f = {};
        EXPECT_EQ(passrep_last(&f), 1);
        return f;
    }
    // `n` records 500 ms apart, each followed 250 ms later by a block with the
    // antenna `off` tenths of a degree above the satellite at azimuth 100, elevation 30.
    void fly(const char *name, int n, int off = 0)
    {
        for (int i = 0; i < n; i++) {
            at(now + 250);
            record(name, 100.0, 30.0);
            at(now + 250);
            block(1000, 300 + off);
        }
    }
    std::string month_file() { return file_text(std::string(dir) + "/2026/2026_12_passes.csv"); }
    std::string samples_file(int id)
    {
        char name[32];
        snprintf(name, sizeof name, "/passes/pass_%06d.csv", id);
        return file_text(dir + std::string(name));
    }
};

TEST_F(PassReport, ErrorFiguresComeFromTheBlocksAboveTheHorizonAndTheLimit)
{
    ASSERT_EQ(elevation_limit_load_text(dir, "LIMIT = 0, 10\nLIMIT = 359, 10\n"), 1);
    // The satellite at azimuth 100: errors of 0, 2, 5 and 20 degrees while it is at
    // 30 degrees, then two blocks while it is under the limit and one under the horizon.
    const int offsets[] = {0, 20, 50, 200};
    for (int off : offsets) {
        at(now + 250);
        record("NOAA 19", 100.0, 30.0);
        at(now + 250);
        block(1000, 300 + off);
    }
    const double low[] = {9.0, 5.0, -2.0};
    for (double el : low) {
        at(now + 250);
        record("NOAA 19", 100.0, el);
        at(now + 250);
        block(1000, 900);
    }
    passrep_aged(now + 2000);

    pass_figures f = last();
    EXPECT_STREQ(f.satellite, "NOAA 19");
    EXPECT_EQ(f.records, 7u);
    EXPECT_EQ(f.records_missed, 0u);
    EXPECT_EQ(f.status_blocks, 7u);
    EXPECT_EQ(f.error_samples, 4u);
    EXPECT_NEAR(f.mean_error, (0 + 2 + 5 + 20) / 4.0, 1e-6);
    EXPECT_NEAR(f.max_error, 20.0, 1e-6);
    EXPECT_DOUBLE_EQ(f.within_3, 0.5);
    EXPECT_DOUBLE_EQ(f.within_10, 0.75);
    // From the rise to the set, the last record above the horizon, across the tick count's wrap.
    EXPECT_DOUBLE_EQ(f.duration_s, 2.5);
    EXPECT_DOUBLE_EQ(f.lead_in_s, 0.0);

    pass_track t;
    ASSERT_EQ(passrep_pass(f.id, &t), 1);
    ASSERT_EQ(t.samples, 7u);
    EXPECT_EQ(t.sample[0].t_ms, 250u);
    EXPECT_EQ(t.sample[1].error, 200);
    EXPECT_EQ(t.sample[3].sat_azim, 10000);
    EXPECT_EQ(t.sample[3].sat_elev, 3000);
    EXPECT_EQ(t.sample[3].ant_elev, 500);
    for (int i = 4; i < 7; i++)
        EXPECT_EQ(t.sample[i].error, PASS_NO_ERROR) << i;
}

// A lead-in: the satellite is sent below the horizon (the receiver holds it at
// 0) for 4 s before it rises. The pass is timed from the rise to the set, its
// samples and motion begin at the rise, and the lead-in and where the antenna
// was at the rise (waiting under the AOS azimuth at the limit, or elsewhere)
// are reported on their own.
TEST_F(PassReport, APassIsTimedFromTheRiseAndItsLeadInIsReportedApart)
{
    ASSERT_EQ(elevation_limit_load_text(dir, "LIMIT = 0, 5\nLIMIT = 359, 5\n"), 1);
    struct {
        const char *what;
        int antenna_az, antenna_el;
        double offset;
        const char *told;
    } cases[] = {
        {"waiting at the AOS point", 1000, 50, 0.0, "na miste AOS"},
        {"still turning", 1900, 50, 89.56, "mimo misto AOS"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        passrep_reset();
        log_init();
        struct tm start = day_time(10, 15, 3);
        clock_set_local(&start);
        for (int i = 0; i < 8; i++) {
            at(now + 250);
            record("NOAA 19", 100.0, -3.0);
            at(now + 250);
            block(c.antenna_az + 300 * (i % 2 == 0), c.antenna_el);  // the antenna moves during the lead-in
        }
        struct tm rise = day_time(10, 15, 7);
        clock_set_local(&rise);
        at(now + 250);
        record("NOAA 19", 100.0, 0.5);
        at(now + 250);
        block(1000, 50);
        fly("NOAA 19", 3);
        struct tm set = day_time(10, 15, 9);
        clock_set_local(&set);
        at(now + 250);
        record("NOAA 19", 100.0, 0.2);
        at(now + 250);
        record("NOAA 19", 100.0, -1.0);  // below the horizon again: after the set
        passrep_aged(now + 2000);

        pass_figures f = last();
        EXPECT_STREQ(f.aos, "2026-12-25 10:15:07");
        EXPECT_STREQ(f.los, "2026-12-25 10:15:09");
        EXPECT_DOUBLE_EQ(f.lead_in_s, 4.0);
        EXPECT_DOUBLE_EQ(f.duration_s, 2.0);
        EXPECT_NEAR(f.aos_offset_deg, c.offset, 0.01);
        EXPECT_EQ(f.records, 14u);
        EXPECT_EQ(f.status_blocks, 4u);
        EXPECT_EQ(f.starts_azim, 0);
        EXPECT_DOUBLE_EQ(f.travelled, 0.0);
        pass_track t;
        ASSERT_EQ(passrep_pass(f.id, &t), 1);
        ASSERT_EQ(t.samples, 4u);
        EXPECT_EQ(t.sample[0].t_ms, 250u);
        EXPECT_EQ(t.sample[0].sat_elev, 50);
        log_flush();
        EXPECT_NE(file_text(log).find("ujeto 0.0 st; nabeh 4 s, antena " + std::string(c.told) + ".\r\n"),
                  std::string::npos)
            << file_text(log);
    }
}

TEST_F(PassReport, APassEndsAtEachKindOfEndingRecord)
{
    struct {
        const char *what;
        void (*end)(PassReport *);
        int passes_after;  // a new pass may begin with the record that ends the old one
    } cases[] = {
        {"no satellite", [](PassReport *p) { p->record("", 0, 0); }, 1},
        {"another name", [](PassReport *p) { p->record("METEOR M2", 10.0, 20.0); }, 1},
        {"aged out", [](PassReport *) { passrep_aged(0); }, 1},
        {"shutdown", [](PassReport *) { passrep_finish(0); }, 1},
        {"a network client's position", [](PassReport *) {
             station.operation.automatic = 1;
             tracking_steer(10.0, 20.0, "127.0.0.1:5000");
         }, 1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        passrep_reset();
        fly("NOAA 19", 3);
        pass_track cur;
        ASSERT_EQ(passrep_current(&cur), 1);
        EXPECT_EQ(cur.f.records, 3u);
        at(now + 500);
        c.end(this);
        pass_figures list[4];
        ASSERT_EQ(passrep_passes(list, 4), c.passes_after);
        EXPECT_STREQ(list[0].satellite, "NOAA 19");
        EXPECT_EQ(list[0].records, 3u);
        int other = passrep_current(&cur);
        EXPECT_EQ(other, strcmp(c.what, "another name") == 0);
        if (other) {
            EXPECT_STREQ(cur.f.satellite, "METEOR M2");
        }
    }
}

TEST_F(PassReport, MotorStartsComeFromTheSwitchCountsOrTheOutputsAndTravelOnlyWhileAMotorRuns)
{
    fly("NOAA 19", 1);
    // Azimuth plus: the count rises by 3 while the output is on: three starts.
    station.antenna.output_az_plus = 1;
    station.antenna.starts_az_plus += 3;
    at(now + 500);
    block(1100, 300);
    // Elevation minus: seen switching on, but the count stays: one start.
    station.antenna.output_az_plus = 0;
    station.antenna.output_el_minus = 1;
    at(now + 500);
    block(1100, 250);
    // The counts jump as after an RCU2 reset: more than a relay can make; the
    // outputs tell, and elevation minus was on already.
    station.antenna.output_az_minus = 1;
    station.antenna.starts_az_minus += 200;
    station.antenna.starts_el_plus += 180;
    at(now + 500);
    block(1050, 250);
    // Everything off: the motors ran on into this block, then stand while the
    // reading moves by noise only.
    station.antenna.output_az_minus = station.antenna.output_el_minus = 0;
    at(now + 500);
    block(1053, 248);
    at(now + 500);
    block(1050, 251);
    passrep_aged(now);

    pass_figures f = last();
    EXPECT_EQ(f.starts_azim, 3 + 1);
    EXPECT_EQ(f.starts_elev, 1);
    // Azimuth 10 + 5 + 0.3 degrees, elevation 5 + 0.2 while a motor of the axis ran.
    EXPECT_NEAR(f.travelled, 10.0 + 5.0 + 0.3 + 5.0 + 0.2, 1e-9);
}

// Summed as degrees, a hundred moves of 0.1 make 9.99999999999998: the
// figure is the nearest double to the tenths travelled, as printed anywhere.
TEST_F(PassReport, TravelOfManySmallMovesIsItsExactSumOfTenths)
{
    fly("NOAA 19", 1);
    station.antenna.output_az_plus = 1;
    for (int i = 1; i <= 100; i++) {
        at(now + 250);
        record("NOAA 19", 100.0, 30.0);
        at(now + 250);
        block(1000 + i, 300);
    }
    passrep_aged(now);
    EXPECT_EQ(last().travelled, 10.0);
}

TEST_F(PassReport, RecordsMissedAreCountedFromTheRecordRate)
{
    struct {
        const char *what;
        int period;
        std::vector<int> gaps;  // the intervals between records, ms
        uint32_t missed;
    } cases[] = {
        {"none", 500, {500, 510, 490, 500, 505, 495}, 0},
        {"one and two", 500, {500, 500, 1000, 500, 1500, 500, 500}, 1 + 2},
        {"jitter is no loss", 500, {480, 520, 740, 500, 260, 500}, 0},
        {"a faster stream", 250, {250, 250, 250, 1000, 250, 250}, 3},
        // The rate is measured, not rounded to the width of the bins counting it.
        {"a long gap in a 130 ms stream", 130, {130, 130, 130, 1950, 130, 130}, 14},
        {"a long gap in a 110 ms stream", 110, {110, 110, 1980, 110, 110}, 17},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        passrep_reset();
        at(now + 5000);
        record("NOAA 19", 100.0, 30.0);
        for (int gap : c.gaps) {
            at(now + (uint32_t)gap);
            record("NOAA 19", 100.0, 30.0);
        }
        passrep_aged(now);
        EXPECT_EQ(last().records, c.gaps.size() + 1);
        EXPECT_EQ(last().records_missed, c.missed);
    }
}

// The RCU2 silent for the whole pass: nothing about the antenna is known, and
// nothing says it was perfect.
TEST_F(PassReport, APassWithoutAStatusBlockHasItsErrorsUnknown)
{
    passrep_start();
    for (int i = 0; i < 4; i++) {
        at(now + 500);
        record("NOAA 19", 100.0, 30.0);
    }
    passrep_aged(now + 2000);
    pass_figures f = last();
    EXPECT_EQ(f.status_blocks, 0u);
    EXPECT_EQ(f.error_samples, 0u);
    EXPECT_TRUE(isnan(f.mean_error) && isnan(f.max_error) && isnan(f.within_3) && isnan(f.within_10));
    EXPECT_EQ(f.starts_azim, PASS_UNKNOWN);
    EXPECT_EQ(f.starts_elev, PASS_UNKNOWN);
    EXPECT_TRUE(isnan(f.travelled));
    log_flush();
    EXPECT_EQ(file_text(log), "PASS: NOAA 19 2026-12-25 10:15:03 - 10:15:03 (2 s), zaznamu 4, chybi 0; "
                              "chyba neni znama; rozjezdy motoru nejsou znamy; ujeto neni znamo.\r\n");
    EXPECT_EQ(month_file(), std::string(passfile_header) + "\r\n" +
                                "1,NOAA 19,2026-12-25 10:15:03,2026-12-25 10:15:03,1.5,4,0,0,0,,,,,,,,,0.0,\r\n");
}

TEST_F(PassReport, TheLogLineGivesTheFigures)
{
    fly("NOAA 19", 2, 20);
    station.antenna.output_az_plus = 1;
    station.antenna.starts_az_plus += 2;
    struct tm later = day_time(10, 27, 41);
    clock_set_local(&later);
    at(now + 250);
    record("NOAA 19", 100.0, 30.0);
    at(now + 250);
    block(1010, 350);
    passrep_aged(now + 2000);
    log_flush();
    EXPECT_EQ(file_text(log), "PASS: NOAA 19 2026-12-25 10:15:03 - 10:27:41 (1 s), zaznamu 3, chybi 0; "
                              "chyba prumer 3.02 st, max 5.07 st, do 3 st 66.7 %, do 10 st 100.0 %; "
                              "rozjezdy motoru az 2, el 0; ujeto 1.0 st.\r\n");
}

// NTP steps the wall clock back an hour in the middle of a pass: still one
// pass, timed on the tick count; the labels are the wall clock's.
TEST_F(PassReport, AClockStepDuringAPassKeepsOnePass)
{
    fly("NOAA 19", 10);
    struct tm back = day_time(9, 15, 8);
    clock_set_local(&back);
    fly("NOAA 19", 10);
    passrep_aged(now + 2000);
    pass_figures list[2];
    ASSERT_EQ(passrep_passes(list, 2), 1);
    EXPECT_EQ(list[0].records, 20u);
    EXPECT_DOUBLE_EQ(list[0].duration_s, 9.5);
    EXPECT_STREQ(list[0].aos, "2026-12-25 10:15:03");
    EXPECT_STREQ(list[0].los, "2026-12-25 09:15:08");
}

TEST_F(PassReport, ALongPassIsThinnedToTheSampleBoundAndKeepsItsWholeLength)
{
    const int n = PASS_SAMPLES_MAX * 2 + 100;
    fly("GEO", n, 20);
    passrep_aged(now + 2000);
    pass_track t;
    ASSERT_EQ(passrep_pass(last().id, &t), 1);
    EXPECT_LE(t.samples, (uint32_t)PASS_SAMPLES_MAX);
    EXPECT_GT(t.samples, (uint32_t)PASS_SAMPLES_MAX / 2);
    EXPECT_EQ(t.sample[0].t_ms, 250u);
    EXPECT_GT(t.sample[t.samples - 1].t_ms, (uint32_t)(n - 4) * 500u);  // to the end of the pass
    for (uint32_t i = 1; i < t.samples; i++)
        ASSERT_EQ(t.sample[i].t_ms - t.sample[i - 1].t_ms, 2000u) << i;
    EXPECT_EQ(last().status_blocks, (uint32_t)n);
    EXPECT_EQ(last().error_samples, (uint32_t)n);
}

TEST_F(PassReport, KeptPassesAreLoadedAgainAfterARestart)
{
    passrep_start();
    fly("NOAA 19", 4, 20);
    passrep_aged(now + 2000);
    fly("SAT \"A\", B", 3);
    passrep_finish(now);
    pass_figures before[2];
    ASSERT_EQ(passrep_passes(before, 2), 2);
    pass_track second;
    ASSERT_EQ(passrep_pass(2, &second), 1);

    passrep_reset();  // the console restarts
    passrep_start();
    pass_figures after[3];
    ASSERT_EQ(passrep_passes(after, 3), 2);
    for (int i = 0; i < 2; i++) {
        char a[512], b[512];
        passfile_line(&before[i], a, sizeof a);
        passfile_line(&after[i], b, sizeof b);
        EXPECT_STREQ(a, b);
    }
    EXPECT_STREQ(after[0].satellite, "SAT \"A\", B");
    pass_track loaded;
    ASSERT_EQ(passrep_pass(2, &loaded), 1);
    ASSERT_EQ(loaded.samples, second.samples);
    for (uint32_t i = 0; i < loaded.samples; i++) {
        const pass_sample &a = loaded.sample[i], &b = second.sample[i];
        EXPECT_TRUE(a.t_ms == b.t_ms && a.sat_azim == b.sat_azim && a.sat_elev == b.sat_elev &&
                    a.ant_azim == b.ant_azim && a.ant_elev == b.ant_elev && a.error == b.error)
            << i;
    }

    fly("NOAA 19", 2);
    passrep_aged(now + 2000);
    EXPECT_EQ(last().id, 3u);  // the numbers go on
    std::string month = month_file();
    EXPECT_NE(month.find("\r\n2,\"SAT \"\"A\"\", B\",2026-12-25"), std::string::npos) << month;
    EXPECT_NE(month.find("\r\n3,NOAA 19,"), std::string::npos);
}

TEST_F(PassReport, OnlyTheLastPassesAreHeldAndTheirSamplesKept)
{
    passrep_start();
    for (int i = 0; i < PASS_KEPT + 5; i++) {
        fly("NOAA 19", 2);
        passrep_aged(now + 2000);
    }
    pass_figures list[PASS_KEPT + 5];
    ASSERT_EQ(passrep_passes(list, PASS_KEPT + 5), PASS_KEPT);
    EXPECT_EQ(list[0].id, (uint32_t)PASS_KEPT + 5);
    EXPECT_EQ(list[PASS_KEPT - 1].id, 6u);
    int files = 0;
    for (auto &e : std::filesystem::directory_iterator(std::string(dir) + "/passes"))
        files += e.path().extension() == ".csv";
    EXPECT_EQ(files, PASS_KEPT);
    EXPECT_EQ(samples_file(5), "<missing>");
    EXPECT_NE(samples_file(6), "<missing>");
    pass_track t;
    EXPECT_EQ(passrep_pass(5, &t), 0);
}

// A pass whose line was filed but whose samples were not (their folder could
// not be written) keeps its number after a restart: the next pass never
// files a second line under it.
TEST_F(PassReport, ANumberFiledWithoutItsSamplesIsNotGivenAgainAfterARestart)
{
    std::string folder = std::string(dir) + "/passes", aside = folder + ".aside";
    passrep_start();
    fly("NOAA 19", 2);
    passrep_aged(now + 2000);
    std::filesystem::rename(folder, aside);
    ASSERT_TRUE(write_text(folder, "a file where the folder was"));
    fly("NOAA 19", 2);
    passrep_aged(now + 2000);
    EXPECT_NE(month_file().find("\r\n2,NOAA 19,"), std::string::npos);
    std::filesystem::remove(folder);
    std::filesystem::rename(aside, folder);

    passrep_reset();  // the console restarts
    passrep_start();
    fly("NOAA 19", 2);
    passrep_aged(now + 2000);
    EXPECT_EQ(last().id, 3u);
    std::string month = month_file();
    EXPECT_EQ(month.find("\r\n2,"), month.rfind("\r\n2,")) << month;
}

// A full disk loses that pass's line, never part of one, and is logged once;
// the next pass tries again.
TEST_F(PassReport, AFullDiskLosesThePassAndIsLoggedOnce)
{
    passrep_start();
    fly("NOAA 19", 2);
    passrep_aged(now + 2000);
    std::string one = month_file();
    {
        file_size_limit full(one.size() + 20);
        for (int i = 0; i < 2; i++) {
            fly("NOAA 19", 2);
            passrep_aged(now + 2000);
        }
    }
    EXPECT_EQ(month_file(), one);
    EXPECT_EQ(samples_file(2), "<missing>");
    fly("NOAA 19", 2);
    passrep_aged(now + 2000);
    EXPECT_NE(month_file().find("\r\n4,NOAA 19,"), std::string::npos);
    EXPECT_EQ(month_file().find("\r\n2,"), std::string::npos);
    log_flush();
    std::string text = file_text(log);
    std::string path = std::string(dir) + "/2026/2026_12_passes.csv";
    EXPECT_NE(text.find("PASS: prelet nelze zapsat do \"" + path + "\" (File too large), zkusi se pri dalsim "
                        "preletu.\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("PASS: zapis preletu obnoven, nezapsano 2 preletu.\r\n"), std::string::npos);
    EXPECT_EQ(text.find("nelze"), text.rfind("nelze"));
    pass_figures list[4];
    EXPECT_EQ(passrep_passes(list, 4), 4);  // the lost passes stay on the page until a restart
}

}  // namespace
