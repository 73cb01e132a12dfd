// The /metrics text: every family with its HELP and TYPE, the values the
// station state gives (NaN where one is unknown), and Prometheus's own
// checker, promtool, finding no error and no warning in it.
#include "page/http_metrics.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>

#include "base/clock.h"
#include "base/station.h"
#include "config/elevation_limit.h"
#include "control/pass_report.h"
#include "journal/journal.h"
#include "report/report.h"
#include "tests/elevation_limit_file.h"
#include "tests/file_text.h"
#include "tests/local_time.h"
#include "tests/plan_sample.h"
#include "tracking/plan_store.h"

// Run through the shell by promtool_check(). If it is missing, the shell's own message and exit
// status make each comparison with "exit 0" fail.
static const char PROMTOOL[] = "/usr/bin/promtool";

// What `write` appends to an empty buffer.
static std::string written(const std::function<void(json_buf *)> &write)
{
    json_buf b;
    json_init(&b);
    write(&b);
    // A buffer that failed gives a marker text, which no sample check matches, instead of a cut
    // text that might pass some of them. The text is copied before json_free releases the buffer.
    std::string text = b.failed ? "<failed>" : std::string(b.data, b.length);
    json_free(&b);
    return text;
}

static std::string metrics_text(void)
{
    return written(http_metrics_text);
}

// Sample name with its labels -> the value as written.
static std::map<std::string, std::string> samples(const std::string &text)
{
    // The comment lines, HELP and TYPE among them, are dropped, and a sample that appears twice
    // keeps its later value.
    std::map<std::string, std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        // A last line without a newline is still taken: substr clamps the length to what is left,
        // and at moves to the end of the text to stop the loop.
        at = end == std::string::npos ? text.size() : end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        // The split is at the last space, since a label value such as a satellite's name may hold
        // spaces while the number after it does not.
        size_t space = line.rfind(' ');
        out[line.substr(0, space)] = line.substr(space + 1);
    }
    return out;
}

// What promtool says about `text` on standard output and error, with its exit status.
static std::string promtool_check(const std::string &text)
{
    // An array and not a pointer to a literal, because mkstemp writes the chosen name over the X
    // characters.
    char path[] = "/tmp/zendro-metrics-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return "<no scratch file>";
    close(fd);
    if (!write_text(path, text))
        return "<not written>";
    // Standard error joins the output, so a warning lands in front of the exit status. A result of
    // exactly "exit 0" therefore means that nothing was printed as well.
    std::string cmd = std::string(PROMTOOL) + " check metrics < " + path + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    std::string said;
    char buf[512];
    size_t n;
    // Reads until the end of the output before pclose, so the tool is not cut off while it still
    // has something to write. If popen failed, the loop is skipped and the result ends in "exit
    // -1".
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0)
        said.append(buf, n);
    int status = p ? pclose(p) : -1;
    unlink(path);
    return said + "exit " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

// Degrees between two directions by the spherical law of cosines.
static double cosine_law(double az1, double el1, double az2, double el2)
{
    // The difference in azimuth needs no wrapping, as the cosine of 350 degrees equals that of 10.
    // For equal directions rounding can push the argument just above 1 and acos then gives NaN, so
    // the on-target row of the table below has a plain 0 instead.
    const double d = M_PI / 180;
    return acos(sin(el1 * d) * sin(el2 * d) + cos(el1 * d) * cos(el2 * d) * cos((az1 - az2) * d)) / d;
}

// The metrics are gathered from state kept by several modules, so each test first puts them all
// back to their start and fixes the tick. A test then sets station fields directly and reads the
// resulting text through samples().
class HttpMetrics : public testing::Test {
protected:
    void SetUp() override
    {
        station_reset();
        elevation_limit_reset();
        journal_reset();
        report_schedule_reset_counts();
        passrep_reset();
        plan_store_reset();
        // The tick and the last tracking record are both at 100000 ms, so the record's age is 0
        // until a test moves the clock.
        clock_set_tick(100000);
        station.tracking.last_record_tick_ms = 100000;
        // Without a wanted position the target samples read NaN, so a test that needs a target has
        // to set both axes.
        station.antenna.wanted_azimuth_tenths = station.antenna.wanted_elevation_tenths = NO_WANTED_POSITION;
    }
    // The tick fixed in SetUp must not stay fixed for tests that run later in the same program.
    void TearDown() override { clock_release(); }

    // A satellite at (az, el) and the antenna at (antenna_az, antenna_el), the
    // RCU2's position current.
    void track(double az, double el, double antenna_az, double antenna_el)
    {
        // The name also marks that there is a satellite at all: tests clear its first character to
        // say there is none.
        snprintf(station.tracking.satellite_name, sizeof station.tracking.satellite_name, "NOAA 19 #33591");
        station.tracking.azimuth_deg = az;
        station.tracking.elevation_deg = el;
        // Rounded and not cut, because a product such as 89.9 * 10 may fall just under the whole
        // number, and a plain cast would then lose a tenth.
        station.antenna.azimuth_tenths = (int16_t)lround(antenna_az * 10);
        station.antenna.elevation_tenths = (int16_t)lround(antenna_el * 10);
        // A test that wants a stale position has to clear this after calling track().
        station.link.status_valid = 1;
    }
};

TEST_F(HttpMetrics, EveryFamilyHasHelpAndTypeAndItsSamples)
{
    std::string text = metrics_text();
    // A null sample means that the family must have its HELP and TYPE lines while no sample is
    // looked for. For a family with labels, one label set stands for the family.
    const struct {
        const char *family, *type;
        const char *sample;
    } families[] = {
        {"zendro_link_requests_total", "counter", "zendro_link_requests_total"},
        {"zendro_link_responses_total", "counter", "zendro_link_responses_total"},
        {"zendro_link_timeouts_total", "counter", "zendro_link_timeouts_total"},
        {"zendro_link_restarts_total", "counter", "zendro_link_restarts_total"},
        {"zendro_link_sent_bytes_total", "counter", "zendro_link_sent_bytes_total"},
        {"zendro_link_received_bytes_total", "counter", "zendro_link_received_bytes_total"},
        {"zendro_web_reports_sent_total", "counter", "zendro_web_reports_sent_total"},
        {"zendro_web_reports_failed_total", "counter", "zendro_web_reports_failed_total"},
        {"zendro_journal_records_lost_total", "counter", "zendro_journal_records_lost_total"},
        {"zendro_log_messages_lost_total", "counter", "zendro_log_messages_lost_total"},
        {"zendro_link_status_valid", "gauge", "zendro_link_status_valid"},
        {"zendro_pointing_error_degrees", "gauge", "zendro_pointing_error_degrees"},
        {"zendro_tracking_record_age_seconds", "gauge", "zendro_tracking_record_age_seconds"},
        {"zendro_safe_mode", "gauge", "zendro_safe_mode"},
        {"zendro_network_rotator_clients", "gauge", "zendro_network_rotator_clients"},
        {"zendro_antenna_position_degrees", "gauge", "zendro_antenna_position_degrees{axis=\"azimuth\"}"},
        {"zendro_antenna_target_degrees", "gauge", "zendro_antenna_target_degrees{axis=\"elevation\"}"},
        {"zendro_last_pass_info", "gauge", nullptr},  // no sample before the first pass
        {"zendro_last_pass_end_timestamp_seconds", "gauge", "zendro_last_pass_end_timestamp_seconds"},
        {"zendro_last_pass_duration_seconds", "gauge", "zendro_last_pass_duration_seconds"},
        {"zendro_last_pass_mean_error_degrees", "gauge", "zendro_last_pass_mean_error_degrees"},
        {"zendro_last_pass_max_error_degrees", "gauge", "zendro_last_pass_max_error_degrees"},
        {"zendro_last_pass_travel_degrees", "gauge", "zendro_last_pass_travel_degrees"},
        {"zendro_last_pass_records_missed", "gauge", "zendro_last_pass_records_missed"},
        {"zendro_last_pass_within_ratio", "gauge", "zendro_last_pass_within_ratio{half_width_degrees=\"3\"}"},
        {"zendro_last_pass_motor_starts", "gauge", "zendro_last_pass_motor_starts{axis=\"elevation\"}"},
        {"zendro_build_info", "gauge", "zendro_build_info{version=\"" ZENDRO_VERSION "\"}"},
    };
    std::map<std::string, std::string> got = samples(text);
    for (const auto &f : families) {
        // The newline put in front lets a HELP line at the very start of the text match too. The
        // space after the name keeps a family from matching a longer name that begins the same
        // way.
        EXPECT_NE(("\n" + text).find(std::string("\n# HELP ") + f.family + " "), std::string::npos) << f.family;
        EXPECT_NE(text.find(std::string("# TYPE ") + f.family + " " + f.type + "\n"), std::string::npos) << f.family;
        if (f.sample) {
            EXPECT_EQ(got.count(f.sample), 1u) << f.sample;
        }
    }
    EXPECT_EQ(got["zendro_build_info{version=\"" ZENDRO_VERSION "\"}"], "1");
    // The text format wants the last line to end with a newline as well.
    EXPECT_EQ(text.back(), '\n');
}

TEST_F(HttpMetrics, ValuesFollowTheStation)
{
    // Above 2147483647, so a counter printed as a signed 32-bit number would come out as
    // -294967296.
    station.link.requests_sent = 4000000000u;
    station.link.responses_received = 12;
    station.link.timeouts = 3;
    station.link.restarts = 1;
    station_count_tx_bytes(1300);
    station_count_rx_bytes(7);
    station.operation.safe_mode = 1;
    station.antenna.azimuth_tenths = 1805;
    // A value between 0 and -1 degree: whole-number division by ten would give 0 and lose the
    // sign, while -0.3 is expected.
    station.antenna.elevation_tenths = -3;
    station.antenna.wanted_azimuth_tenths = 3599;
    station.antenna.wanted_elevation_tenths = 900;
    // The last record stays at 100000 ms, so its age is 2500 ms and is written as 2.5 seconds.
    clock_set_tick(100000 + 2500);
    std::map<std::string, std::string> got = samples(metrics_text());
    const struct {
        const char *sample, *value;
    } cases[] = {
        {"zendro_link_requests_total", "4000000000"},
        {"zendro_link_responses_total", "12"},
        {"zendro_link_timeouts_total", "3"},
        {"zendro_link_restarts_total", "1"},
        {"zendro_link_sent_bytes_total", "1300"},
        {"zendro_link_received_bytes_total", "7"},
        {"zendro_web_reports_sent_total", "0"},
        {"zendro_journal_records_lost_total", "0"},
        {"zendro_link_status_valid", "0"},
        {"zendro_safe_mode", "1"},
        {"zendro_tracking_record_age_seconds", "2.5"},
        {"zendro_network_rotator_clients", "0"},
        {"zendro_antenna_position_degrees{axis=\"azimuth\"}", "180.5"},
        {"zendro_antenna_position_degrees{axis=\"elevation\"}", "-0.3"},
        {"zendro_antenna_target_degrees{axis=\"azimuth\"}", "359.9"},
        {"zendro_antenna_target_degrees{axis=\"elevation\"}", "90"},
        {"zendro_pointing_error_degrees", "NaN"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(got[c.sample], c.value) << c.sample;
    // Only the azimuth is taken away and the elevation is still 900, yet both samples must read
    // NaN: a target with one axis missing counts as no target.
    station.antenna.wanted_azimuth_tenths = NO_WANTED_POSITION;
    got = samples(metrics_text());
    EXPECT_EQ(got["zendro_antenna_target_degrees{axis=\"azimuth\"}"], "NaN");
    EXPECT_EQ(got["zendro_antenna_target_degrees{axis=\"elevation\"}"], "NaN");
}

// The angle on the sphere, against the spherical law of cosines; unknown where
// there is nothing to point at or the RCU2's position is stale.
TEST_F(HttpMetrics, PointingErrorIsTheAngleToASatelliteAboveTheLimit)
{
    // The rows where a plain difference of the angles would go wrong matter most. Across north,
    // 355 and 5 are 10 degrees of azimuth apart and not 350. At elevation 89.9, azimuths 0 and 180
    // lie 0.1 degree either side of the zenith, so the error is 0.2 and not 180.
    const struct {
        const char *name;
        double az, el, antenna_az, antenna_el;
        int valid, limit_el;
        double expected;  // NaN: unknown
    } cases[] = {
        {"on target", 100, 30, 100, 30, 1, 0, 0},
        {"ten degrees of azimuth low down", 100, 1, 110, 1, 1, 0, cosine_law(100, 1, 110, 1)},
        {"across north", 355, 20, 5, 20, 1, 0, cosine_law(355, 20, 5, 20)},
        {"azimuth means little at the zenith", 0, 89.9, 180, 89.9, 1, 0, 0.2},
        {"elevation only", 200, 60, 200, 20, 1, 0, 40},
        {"below the horizon", 100, -2, 100, 0, 1, 0, NAN},
        {"on the horizon", 100, 0, 100, 0, 1, 0, NAN},
        {"below the limit", 100, 8, 100, 10, 1, 10, NAN},
        {"a stale position", 100, 30, 100, 30, 0, 0, NAN},
    };
    char dir[] = "/tmp/zendro-metrics-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    for (const auto &c : cases) {
        // The limit is shared state, so one row's limit must be gone before the next row, most of
        // which expect none.
        elevation_limit_reset();
        if (c.limit_el) {
            char mask[80];
            // Both points have the same elevation, which puts the limit at 10 degrees at the
            // satellite's azimuth of 100. The satellite at 8 is then above the horizon but below
            // the limit.
            snprintf(mask, sizeof mask, "LIMIT = 0, %d\nLIMIT = 180, %d\n", c.limit_el, c.limit_el);
            ASSERT_EQ(elevation_limit_load_text(dir, mask), 1);
        }
        track(c.az, c.el, c.antenna_az, c.antenna_el);
        // Set after track(), which marks the position as valid.
        station.link.status_valid = (uint8_t)c.valid;
        std::string value = samples(metrics_text())["zendro_pointing_error_degrees"];
        // NaN equals nothing, itself included, so an unknown value is compared as text and just
        // the known ones as numbers, within 0.06 degree.
        if (isnan(c.expected))
            EXPECT_EQ(value, "NaN") << c.name;
        else
            EXPECT_NEAR(atof(value.c_str()), c.expected, 0.06) << c.name << ": " << value;
    }
    elevation_limit_reset();
    // rmdir removes an empty folder only, so the limit file has to go first.
    unlink(elevation_limit_file(dir).c_str());
    rmdir(dir);
    station.tracking.satellite_name[0] = 0;
    EXPECT_EQ(samples(metrics_text())["zendro_pointing_error_degrees"], "NaN") << "no satellite";
}

TEST_F(HttpMetrics, PromtoolFindsNoErrorOrWarning)
{
    // Stops the test at once with the reason, where the checks below would each fail with the
    // shell's message.
    ASSERT_EQ(access(PROMTOOL, X_OK), 0) << "promtool is missing: scripts/install-deps.sh installs it (prometheus)";
    EXPECT_EQ(promtool_check(metrics_text()), "exit 0") << "a fresh station";
    // The second state gives the pointing error and the target real numbers, which the fresh
    // station has as NaN, so both ways of writing them pass through the checker.
    track(123.4, 45.6, 120, 44);
    station.link.requests_sent = 99;
    station.antenna.wanted_azimuth_tenths = 1200;
    station.antenna.wanted_elevation_tenths = 440;
    EXPECT_EQ(promtool_check(metrics_text()), "exit 0") << "during a pass";
    // The checker itself is awake: a counter without _total is what it reports.
    EXPECT_NE(promtool_check("# HELP x_requests R.\n# TYPE x_requests counter\nx_requests 1\n"), "exit 0");
}

// Writes the last pass's families alone, from figures the test fills in by hand. A null pointer
// stands for a station that has had no pass yet.
static std::string pass_text(const pass_figures *f)
{
    return written([f](json_buf *b) { http_metrics_pass(b, f); });
}

// Every value is the shortest text that reads back as the same double: not
// cut to 15 digits (which reads back as another number), nor padded to 17.
TEST_F(HttpMetrics, ValuesAreTheShortestTextThatReadsBackTheSame)
{
    // 0.1 + 0.2 needs all 17 digits, since 15 would give 0.3, which is another double. 7156 / 10.0
    // needs four and must not grow a tail. Infinity has to be spelled +Inf or -Inf.
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {7156 / 10.0, "715.6"},
        {1.0 / 3, "0.3333333333333333"},
        {0.1 + 0.2, "0.30000000000000004"},
        {715.5999999999991, "715.5999999999991"},
        {1798233000, "1798233000"},
        {-0.25, "-0.25"},
        {1e-7, "1e-07"},
        {0, "0"},
        {HUGE_VAL, "+Inf"},
        {-HUGE_VAL, "-Inf"},
    };
    pass_figures f = {};
    for (const auto &c : cases) {
        // The mean error is merely the carrier: one figure of type double is enough to send each
        // value through the number writing.
        f.mean_error = c.value;
        std::string text = pass_text(&f);
        EXPECT_EQ(samples(text)["zendro_last_pass_mean_error_degrees"], c.text) << c.value;
        EXPECT_EQ(promtool_check(text), "exit 0") << c.text;
    }
}

// The last pass's families: its figures, an info sample naming the satellite
// in an escaped UTF-8 label, NaN where a figure is unknown, and before the
// first pass every figure NaN and no info sample; promtool accepts all three.
TEST_F(HttpMetrics, TheLastPassGivesItsFiguresAndItsSatelliteAsALabel)
{
    const char *tz = getenv("TZ");
    // The text is copied because setenv may overwrite what getenv returned. Afterwards tz itself
    // serves just to tell whether the variable was set.
    std::string saved_tz = tz ? tz : "";
    // The end of the pass is given as wall-clock text, so its Unix time depends on the zone:
    // 2026-12-25 21:10:00 read as UTC is 1798233000.
    setenv("TZ", "UTC", 1);
    tzset();
    pass_figures f = {};
    // The name holds what a label must not carry raw: quotes, a backslash and a newline, each
    // expected with a backslash in front. The single byte 8A must come out as the two UTF-8 bytes
    // C5 A0.
    snprintf(f.satellite, sizeof f.satellite, "SAT \"\x8A\" \\ 1\nX");
    snprintf(f.aos, sizeof f.aos, "2026-12-25 21:00:00");
    snprintf(f.los, sizeof f.los, "2026-12-25 21:10:00");
    f.duration_s = 600.5;
    f.within_3 = 0.25;
    f.within_10 = 1;
    f.mean_error = 2.5;
    f.max_error = 11.75;
    f.starts_azim = 40;
    f.starts_elev = 2;
    f.travelled = 512.5;
    f.records_missed = 3;
    std::string text = pass_text(&f);
    std::map<std::string, std::string> got = samples(text);
    const struct {
        const char *sample, *value;
    } cases[] = {
        {"zendro_last_pass_info{satellite=\"SAT \\\"\xC5\xA0\\\" \\\\ 1\\nX\"}", "1"},
        {"zendro_last_pass_end_timestamp_seconds", "1798233000"},
        {"zendro_last_pass_duration_seconds", "600.5"},
        {"zendro_last_pass_within_ratio{half_width_degrees=\"3\"}", "0.25"},
        {"zendro_last_pass_within_ratio{half_width_degrees=\"10\"}", "1"},
        {"zendro_last_pass_mean_error_degrees", "2.5"},
        {"zendro_last_pass_max_error_degrees", "11.75"},
        {"zendro_last_pass_motor_starts{axis=\"azimuth\"}", "40"},
        {"zendro_last_pass_motor_starts{axis=\"elevation\"}", "2"},
        {"zendro_last_pass_travel_degrees", "512.5"},
        {"zendro_last_pass_records_missed", "3"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(got[c.sample], c.value) << c.sample << "\n" << text;
    // The table lists all 11 samples, so an extra one, or one under another label, fails here.
    EXPECT_EQ(got.size(), sizeof cases / sizeof cases[0]);
    ASSERT_EQ(access(PROMTOOL, X_OK), 0);
    EXPECT_EQ(promtool_check(text), "exit 0");

    // The RCU2 was silent through the pass: nothing of the pointing is known.
    f.mean_error = f.max_error = f.within_3 = f.within_10 = f.travelled = NAN;
    // The motor starts are counts with their own marker for unknown, which must be written as NaN
    // like the other figures and not as a number.
    f.starts_azim = f.starts_elev = PASS_UNKNOWN;
    // An empty end time has no Unix time, so its sample is expected as NaN too.
    f.los[0] = '\0';
    got = samples(pass_text(&f));
    for (const char *unknown :
         {"zendro_last_pass_mean_error_degrees", "zendro_last_pass_within_ratio{half_width_degrees=\"10\"}",
          "zendro_last_pass_motor_starts{axis=\"azimuth\"}", "zendro_last_pass_travel_degrees",
          "zendro_last_pass_end_timestamp_seconds"})
        EXPECT_EQ(got[unknown], "NaN") << unknown;
    // The missed records are known even when the pointing is not, so the figure set earlier must
    // survive.
    EXPECT_EQ(got["zendro_last_pass_records_missed"], "3");
    EXPECT_EQ(promtool_check(pass_text(&f)), "exit 0");

    std::string none = pass_text(nullptr);
    got = samples(none);
    // One sample fewer than the table: the info sample is left out, as there is no satellite to
    // name, and the other 10 stay with NaN.
    EXPECT_EQ(got.size(), sizeof cases / sizeof cases[0] - 1) << none;
    for (const auto &s : got)
        EXPECT_EQ(s.second, "NaN") << s.first;
    EXPECT_NE(none.find("# TYPE zendro_last_pass_info gauge\n"), std::string::npos);
    EXPECT_EQ(promtool_check(none), "exit 0");
    // A zone that was not set before is removed again and not set to an empty text. The tzset
    // below makes the C library take the change over.
    if (tz)
        setenv("TZ", saved_tz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// A pass that ends in the hour the end of summer time repeats: both times
// read "2026-10-25 02:30:00" on the wall clock, an hour apart in real time.
TEST_F(HttpMetrics, TheLastPassEndIsTheRealTimeInTheRepeatedHour)
{
    const char *tz = getenv("TZ");
    std::string saved_tz = tz ? tz : "";
    // In this zone the clocks go back from 03:00 to 02:00 on 25 October 2026, so 02:30 comes first
    // as 00:30 UTC and again as 01:30 UTC.
    setenv("TZ", "Europe/Prague", 1);
    tzset();
    char dir[] = "/tmp/zendro-metrics-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // Files written at the end of a pass land in the scratch folder, which is removed with all its
    // contents below.
    snprintf(settings.journal_folder, sizeof settings.journal_folder, "%s", dir);
    const struct {
        int summer_time;
        const char *unix_time;
    } rows[] = {{1, "1792888200"}, {0, "1792891800"}};  // 00:30 and 01:30 UTC
    for (const auto &row : rows) {
        SCOPED_TRACE(row.summer_time);
        passrep_reset();
        // The helper gives a time in December, so the month is changed afterwards.
        struct tm t = test_december_time(25, 2, 30, 0);
        t.tm_mon = 9;  // October
        // This flag is the one difference between the two rounds, and the two expected times are
        // 3600 seconds apart.
        t.tm_isdst = row.summer_time;
        clock_set_local(&t);
        track(100, 30, 100, 30);
        // Records at 100000, 100500 and 101000 ms, with the satellite at elevation 30, make up the
        // pass. The record at 101500 ms, with the name cleared, ends it.
        for (uint32_t tick = 100000; tick <= 101000; tick += 500)
            passrep_record(tick);
        station.tracking.satellite_name[0] = 0;
        passrep_record(101500);
        EXPECT_EQ(samples(metrics_text())["zendro_last_pass_end_timestamp_seconds"], row.unix_time);
    }
    passrep_reset();
    std::string cmd = std::string("rm -rf ") + dir;
    EXPECT_EQ(system(cmd.c_str()), 0);
    if (tz)
        setenv("TZ", saved_tz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// The day plan's next start: NaN before a plan has come, the start of the
// first chosen part still to begin once one has (the one under way and the
// dropped one do not count), and the refused plans counted; promtool accepts
// both states.
TEST_F(HttpMetrics, TheNextPassStartComesFromThePlan)
{
    std::map<std::string, std::string> got = samples(metrics_text());
    EXPECT_EQ(got["zendro_next_pass_start_timestamp_seconds"], "NaN");
    EXPECT_EQ(got["zendro_plan_messages_refused_total"], "0");
    // Plan times are compared with the real time and not with the tick the fixture fixed, so the
    // sample plan is built around the present moment.
    double now = (double)time(nullptr);
    std::vector<uint8_t> d = plan_bytes(plan_sample(now + 50));  // the first pass under way, the next in an hour
    ASSERT_EQ(plan_store_take(d.data(), d.size()), 1);
    // Three bytes of a good plan are refused and counted. The next start checked below still comes
    // from the plan taken before, so a refusal must leave that one in place.
    ASSERT_EQ(plan_store_take(d.data(), 3), 0);
    std::string text = metrics_text();
    got = samples(text);
    // The next start lies 3605 seconds after the time handed to plan_sample, which is 3655 seconds
    // after now. Whole seconds of this size are exact in a double, so plain equality holds.
    EXPECT_EQ(atof(got["zendro_next_pass_start_timestamp_seconds"].c_str()), now + 50 + 3605);
    EXPECT_EQ(got["zendro_plan_messages_refused_total"], "1");
    EXPECT_EQ(promtool_check(text), "exit 0");
    plan_store_reset();
}
