// The passes' JSON documents: a measured pass, a pass the RCU2 was silent
// through (null, never a perfect figure), the pass under way, and the ids a
// request may name.
#include "page/http_passes.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "base/clock.h"
#include "base/station.h"
#include "control/pass_report.h"

namespace {

// Station, pass report and clock are state shared by the whole process, so each test resets them
// on entry and clears the report and clock again on exit. `fly` feeds a pass in, `passrep_aged`
// ends it, and the tests compare the text that comes out.
class HttpPasses : public testing::Test {
protected:
    // Simulated milliseconds, moved only by `fly`, so a second flight in one test follows the
    // first.
    uint32_t now = 1000;
    json_buf b;

    void SetUp() override
    {
        station_reset();
        passrep_reset();
        json_init(&b);
        // `struct tm` counts years from 1900 and months from 0: this is 2026-12-25 10:00:00.
        struct tm t = {};
        t.tm_year = 126;
        t.tm_mon = 11;
        t.tm_mday = 25;
        t.tm_hour = 10;
        clock_set_local(&t);
    }
    void TearDown() override
    {
        json_free(&b);
        passrep_reset();
        clock_release();
    }
    // `n` records of "ČESKÝ \"1\"" at azimuth 100, elevation 30, each with a
    // status block of the antenna `off` tenths above the satellite, or none.
    void fly(int n, int blocks, int off)
    {
        // The name is in CP1250 and has quotes, to exercise both conversion and escaping. The
        // literal is split after \xC8 because the E that follows would be read as another hex
        // digit.
        snprintf(station.tracking.satellite_name, sizeof station.tracking.satellite_name, "\xC8" "ESK\xDD \"1\"");
        station.tracking.azimuth_deg = 100.0;
        station.tracking.elevation_deg = 30.0;
        for (int i = 0; i < n; i++) {
            now += 500;
            passrep_record(now);
            if (blocks) {
                station.antenna.azimuth_tenths = 1000;
                station.antenna.elevation_tenths = (int16_t)(300 + off);
                // The block comes 250 ms after its record, so samples fall at 0.250, 0.750, 1.250
                // s from the first record.
                passrep_status(now + 250);
            }
        }
    }
    std::string doc() { return std::string(b.data ? b.data : "", b.length); }
};

TEST_F(HttpPasses, TheListHoldsEachPassNewestFirstWithItsFigures)
{
    fly(3, 1, 20);
    // Ends the first pass; the flight after it then counts as pass 2.
    passrep_aged(now);
    // No blocks this time, but the antenna still stands at 32.0 from the first flight, hence the
    // 2.00 offset at the start of pass 2.
    fly(2, 0, 0);
    passrep_aged(now);
    http_passes_list_json(&b);
    // Start and end times are equal because the set clock stands still; the durations come from
    // `now`, for example 2500 - 1500 ms = 1.0 s.
    const char *pass = "\"satellite\":\"\xC4\x8C" "ESK\xC3\x9D \\\"1\\\"\",\"aos\":\"2026-12-25 10:00:00\",\"los\":\"2026-12-25 10:00:00\"";
    EXPECT_EQ(doc(), std::string("{\"passes\":[{\"id\":2,") + pass +
                         ",\"duration_s\":0.5,\"lead_in_s\":0.0,\"aos_offset_deg\":2.00,\"antenna_at_aos\":true,"
                         "\"records\":2,\"records_missed\":0,\"status_blocks\":0,"
                         "\"error_samples\":0,\"within_3_deg\":null,\"within_10_deg\":null,\"mean_error_deg\":null,"
                         "\"max_error_deg\":null,\"motor_starts\":null,\"motor_starts_azimuth\":null,"
                         "\"motor_starts_elevation\":null,\"degrees_travelled\":null,\"held_s\":0.0},"
                         "{\"id\":1," + pass +
                         ",\"duration_s\":1.0,\"lead_in_s\":0.0,\"aos_offset_deg\":null,\"antenna_at_aos\":null,"
                         "\"records\":3,\"records_missed\":0,\"status_blocks\":3,"
                         "\"error_samples\":3,\"within_3_deg\":1.0000,\"within_10_deg\":1.0000,"
                         "\"mean_error_deg\":2.00,\"max_error_deg\":2.00,\"motor_starts\":0,"
                         "\"motor_starts_azimuth\":0,\"motor_starts_elevation\":0,\"degrees_travelled\":0.0,\"held_s\":0.0}]}");
}

TEST_F(HttpPasses, OnePassAddsItsSamplesAndThePassUnderWayIsCurrent)
{
    // "current" is a valid name even with no pass under way: the call succeeds and writes null,
    // while an unknown id returns 0.
    EXPECT_EQ(http_passes_one_json(&b, "current"), 1);
    EXPECT_EQ(doc(), "null");
    fly(2, 1, 50);
    json_clear(&b);
    ASSERT_EQ(http_passes_one_json(&b, "current"), 1);
    std::string under_way = doc();
    EXPECT_NE(under_way.find("{\"id\":0,"), std::string::npos) << under_way;
    // The first sample: 0.250 s, satellite at 100.00 and 30.00, antenna at 100.0 and 35.0 (300 +
    // 50 tenths), error 5.00.
    EXPECT_NE(under_way.find(",\"under_way\":true,\"samples\":[[0.250,100.00,30.00,100.0,35.0,5.00],"
                             "[0.750,100.00,30.00,100.0,35.0,5.00]]}"),
              std::string::npos)
        << under_way;
    // Once ended, the same pass is asked for as 1 instead of "current".
    passrep_aged(now);
    json_clear(&b);
    ASSERT_EQ(http_passes_one_json(&b, "1"), 1);
    EXPECT_NE(doc().find(",\"under_way\":false,\"samples\":[[0.250,"), std::string::npos) << doc();
}

TEST_F(HttpPasses, AnIdThatNamesNoHeldPassIsNotFound)
{
    fly(2, 1, 0);
    passrep_aged(now);
    // Only pass 1 is held. "0" is the id shown for a pass under way, yet it cannot be requested;
    // 4294967297 is 2^32 + 1, which would wrap to 1 in 32 bits.
    const char *bad[] = {"", "0", "2", "01x", "-1", "1 ", "4294967297", "1234567890", "current/1", "CURRENT"};
    for (const char *which : bad) {
        json_clear(&b);
        EXPECT_EQ(http_passes_one_json(&b, which), 0) << which;
        EXPECT_EQ(b.length, 0u) << which;
    }
    json_clear(&b);
    // Leading zeros are accepted: nine digits that still read as 1.
    EXPECT_EQ(http_passes_one_json(&b, "000000001"), 1);
}

// The event stream tells each client only what it lacks of the pass under way.
TEST_F(HttpPasses, TheEventStreamSendsEachSampleOnceAndTheEndOnce)
{
    // A zeroed client has been told nothing yet, so even the absence of a pass is news to it,
    // once.
    http_pass_stream client = {};
    std::string out;
    http_passes_event(&client, &out);
    EXPECT_EQ(out, "event: pass\ndata: {\"pass\":null}\n\n");
    out.clear();
    http_passes_event(&client, &out);
    EXPECT_EQ(out, "") << "nothing changed";

    fly(2, 1, 0);
    http_passes_event(&client, &out);
    EXPECT_EQ(out.find("event: pass\ndata: {\"serial\":1,\"from\":0,\"pass\":{\"id\":0,"), 0u) << out;
    EXPECT_NE(out.find("\"samples\":[[0.250,100.00,30.00,100.0,30.0,0.00],[0.750,"), std::string::npos) << out;
    out.clear();
    http_passes_event(&client, &out);
    EXPECT_EQ(out, "");
    // The client already has samples 0 and 1, so the next event starts from 2.
    fly(1, 1, 0);
    http_passes_event(&client, &out);
    EXPECT_NE(out.find("{\"serial\":1,\"from\":2,"), std::string::npos) << out;
    EXPECT_NE(out.find("\"samples\":[[1.250,"), std::string::npos) << "the new sample alone: " << out;
    EXPECT_EQ(out.find("[0.750,"), std::string::npos);

    // Thinned: the client starts again.
    out.clear();
    // With the three already held, this exceeds the maximum. Thinning changes which samples stand
    // at which index, so the serial rises to 2 and sending restarts from 0.
    fly(PASS_SAMPLES_MAX, 1, 0);
    http_passes_event(&client, &out);
    EXPECT_NE(out.find("{\"serial\":2,\"from\":0,"), std::string::npos) << out.substr(0, 80);

    out.clear();
    passrep_aged(now);
    http_passes_event(&client, &out);
    EXPECT_EQ(out, "event: pass\ndata: {\"pass\":null}\n\n");
    out.clear();
    http_passes_event(&client, &out);
    EXPECT_EQ(out, "");
}

}  // namespace
