// Web reports: the template expansion as a table of cases, its bounds, the
// secrets kept out of the log, and the schedule with frozen clocks against a
// real HTTP server on 127.0.0.1.
#include "report/report.h"
#include "tests/scratch_folder.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "base/clock.h"
#include "base/log.h"
#include "base/station.h"
#include "config/web_config.h"
#include "report/web.h"
#include "tests/web_test_server.h"

static web_config_entry *add_entry(uint32_t p1, uint32_t p2, const std::string &templ)
{
    web_config_entry *e = (web_config_entry *)calloc(1, sizeof *e);
    e->PERIODA_1 = p1;
    e->PERIODA_2 = p2;
    e->templ = strdup(templ.c_str());
    web_config_entry **tail = &web_config_list;
    while (*tail)
        tail = &(*tail)->next;
    *tail = e;
    return e;
}

static std::string expand(const char *templ)
{
    char url[REPORT_URL_SIZE];
    memset(url, 'Z', sizeof url);
    report_expand(templ, url);
    EXPECT_LT(strnlen(url, sizeof url), sizeof url);
    return url;
}

class ReportExpandTest : public testing::Test {
protected:
    void SetUp() override { station_reset(); }
};

static void weather(void)
{
    station.link.status_valid = 1;
    station.sensors.temperature_tenths_c = 235;
    station.sensors.wind_tenths_mps = 57;
    station.sensors.indoor_temperature_tenths_c = 212;
    station.sensors.humidity_percent = 45;
    station.antenna.azimuth_tenths = 1800;
    station.antenna.elevation_tenths = 450;
}

static void tracking(void)
{
    weather();
    strcpy(station.tracking.satellite_name, "ISS");
    station.tracking.distance = 1234.9;
    station.target.azimuth_tenths = 3599;
    station.target.elevation_tenths = 5;
}

struct expand_case {
    const char *name;
    void (*setup)(void);
    const char *templ;
    const char *url;
};

TEST_F(ReportExpandTest, Placeholders)
{
    const expand_case cases[] = {
        {"empty template", weather, "", ""},
        {"text without placeholders", weather, "http://h/p?a=1&b=2", "http://h/p?a=1&b=2"},
        {"any letter case", weather, "#teplota#,#Teplota#,#TEPLOTA#", "23.5,23.5,23.5"},
        {"tenths and whole", weather, "#TEPLOTA# #TEPLOTAI#", "23.5 24"},
        {"every status value", weather,
         "#VITR#,#VITRI#,#TINT#,#TINTI#,#VLHKOST#,#AZIMUTM#,#AZIMUTMI#,#ELEVACEM#,#ELEVACEMI#",
         "5.7,6,21.2,21,45,180.0,180,45.0,45"},
        {"every tracking value", tracking, "#SATNAME#,#SATDIST#,#AZIMUT#,#AZIMUTI#,#ELEVACE#,#ELEVACEI#",
         "ISS,1234,359.9,360,0.5,1"},
        {"no recent status", [] { tracking(); station.link.status_valid = 0; }, "t=#TEPLOTA#&w=#VITR#&s=#SATNAME#",
         "t=&w=&s=ISS"},
        {"no satellite", weather, "#SATNAME#|#SATDIST#|#AZIMUT#|#ELEVACE#|#AZIMUTM#", "||||180.0"},
        {"a network client steers", [] { tracking(); station.tracking.from_client = 1; }, "#SATNAME#|#SATDIST#|#AZIMUT#",
         "||359.9"},
        {"two spaces in the name", [] { strcpy(station.tracking.satellite_name, "NOAA 19 A"); }, "n=#SATNAME#",
         "n=NOAA%2019%20A"},
        {"URL characters in the name are encoded", [] { strcpy(station.tracking.satellite_name, "A/B&c=d?e#f%g+h~i._-"); },
         "#SATNAME#", "A%2FB%26c%3Dd%3Fe%23f%25g%2Bh~i._-"},
        {"Windows-1250 letters in the name are encoded", [] { strcpy(station.tracking.satellite_name, "\xE8\x9A"); },
         "#SATNAME#", "%E8%9A"},
        {"negative tenths", [] { station.link.status_valid = 1; station.sensors.temperature_tenths_c = -23; station.sensors.wind_tenths_mps = -3; },
         "#TEPLOTA# #TEPLOTAI# #VITR# #VITRI#", "-2.3 -2 -0.3 0"},
        {"negative halves round away from zero", [] { station.link.status_valid = 1; station.sensors.temperature_tenths_c = -25; },
         "#TEPLOTAI#", "-3"},
        {"positive halves round up", [] { station.link.status_valid = 1; station.sensors.temperature_tenths_c = 25; station.sensors.wind_tenths_mps = 24; },
         "#TEPLOTAI# #VITRI#", "3 2"},
        {"extreme values", [] { station.link.status_valid = 1; station.sensors.temperature_tenths_c = INT32_MIN; station.sensors.wind_tenths_mps = INT32_MAX; },
         "#TEPLOTA# #TEPLOTAI# #VITR# #VITRI#", "-214748364.8 -214748365 214748364.7 214748365"},
        {"negative distance truncates toward zero", [] { tracking(); station.tracking.distance = -12.7; }, "#SATDIST#",
         "-12"},
        {"unknown distance gives nothing", [] { tracking(); station.tracking.distance = NAN; }, "d=#SATDIST#", "d="},
        {"distance beyond 32 bits gives nothing", [] { tracking(); station.tracking.distance = 1e12; }, "d=#SATDIST#",
         "d="},
        {"a lone #", weather, "a#b#", "a#b#"},
        {"## before a placeholder", weather, "##TEPLOTA#", "#23.5"},
        {"unterminated placeholder", weather, "x=#TEPLOTA", "x=#TEPLOTA"},
        {"unknown word", weather, "#NOPE#TEPLOTA#", "#NOPE23.5"},
        {"the longer name is not taken for the shorter", weather, "#TEPLOTAI#", "24"},
    };
    for (const expand_case &c : cases) {
        SCOPED_TRACE(c.name);
        station_reset();
        c.setup();
        EXPECT_EQ(expand(c.templ), c.url);
    }
}

TEST_F(ReportExpandTest, LengthBounds)
{
    station.link.status_valid = 1;
    station.sensors.temperature_tenths_c = INT32_MIN;  // "-214748364.8", 12 characters
    strcpy(station.tracking.satellite_name, "A B");
    const struct {
        const char *name;
        std::string templ;
        std::string url;
    } cases[] = {
        {"plain text is cut at 1998", std::string(3000, 'a'), std::string(1998, 'a')},
        {"a value started before 1998 is written whole", std::string(1990, 'a') + "#TEPLOTA#bbb",
         std::string(1990, 'a') + "-214748364.8"},
        {"a value that would pass the buffer's end is left out", std::string(1997, 'a') + "#TEPLOTA#bbb",
         std::string(1997, 'a') + "b"},
        {"the name stops at 1998", std::string(1996, 'a') + "#SATNAME#", std::string(1996, 'a') + "A%20"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(expand(c.templ.c_str()), c.url);
    }
    char url[REPORT_URL_SIZE] = "Z";
    report_expand(nullptr, url);
    EXPECT_STREQ(url, "");
}

TEST(ReportHideSecrets, PasswordsNeverReachTheLog)
{
    const struct {
        const char *url;
        const char *shown;
    } cases[] = {
        {"http://user:secret@host/p?x=1", "http://user:***@host/p?x=1"},
        {"http://host/p?station=A&password=abc&t=1", "http://host/p?station=A&password=***&t=1"},
        {"http://host/p?PWD=abc&API_KEY=k", "http://host/p?PWD=***&API_KEY=***"},
        {"http://u:p@h?key=k#frag", "http://u:***@h?key=***#frag"},
        {"http://host/p?passport=1&pass", "http://host/p?passport=1&pass"},
        {"https://user@host/x", "https://user@host/x"},
        {"http://host/a@b:c", "http://host/a@b:c"},
        {"http://host:8080/x", "http://host:8080/x"},
        {"u:p@host/x", "u:***@host/x"},
        {"", ""},
    };
    for (const auto &c : cases) {
        char out[256];
        report_hide_secrets(c.url, out, sizeof out);
        EXPECT_STREQ(out, c.shown) << c.url;
    }
    char small[8];
    report_hide_secrets("http://u:p@host", small, sizeof small);
    EXPECT_STREQ(small, "http://");
}

// ---- the schedule ----

class ReportScheduleTest : public testing::Test {
protected:
    TestHttpServer server;
    char dir[64] = "/tmp/zendro-report-XXXXXX";
    std::string log_path;
    size_t log_seen = 0;
    uint32_t now = 1000;

    void SetUp() override
    {
        for (const char *v : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(v);
        station_reset();
        web_config_reset();
        report_schedule_reset_counts();
        log_path = scratch_open(dir);
        ASSERT_FALSE(log_path.empty());
        log_truncate();
        ASSERT_TRUE(server.start());
        web_stop();
        ASSERT_EQ(web_start(), 1);
    }
    void TearDown() override
    {
        web_config_reset();
        web_stop();
        server.stop();
        clock_release();
        scratch_close(dir);
    }

    // Starts the worker again with a short bound on every transfer.
    void restart_with_total_ms(long ms)
    {
        web_stop();
        web_limits lim = web_get_limits();
        lim.total_ms = ms;
        web_set_limits(&lim);
        ASSERT_EQ(web_start(), 1);
    }

    void at(int h, int m, int s)
    {
        struct tm t = {};
        t.tm_hour = h;
        t.tm_min = m;
        t.tm_sec = s;
        clock_set_local(&t);
    }
    void tick()
    {
        now += 10;
        report_schedule_tick(now);
    }
    // The log written since the last call.
    std::string logged()
    {
        log_flush();
        std::string s = test_file_text(log_path);
        std::string fresh = s.substr(log_seen);
        log_seen = s.size();
        return fresh;
    }
    // Ticks until the entry is idle again; false after a few seconds.
    bool tick_until_idle(report_job *e)
    {
        for (int i = 0; i < 2000 && e->state != REPORT_IDLE; i++) {
            tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return e->state == REPORT_IDLE;
    }
};

TEST_F(ReportScheduleTest, FirstReportLeavesOnTheSecondTickThenAtTheNextSlot)
{
    add_entry(60, 30, server.url("/body/1?t=#TEPLOTA#"));
    report_schedule_init();
    report_job *e = report_schedule_job(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(report_schedule_job(1), nullptr);
    EXPECT_EQ(e->slot, 0xFFFFFFFFu);
    at(10, 0, 5);
    tick();
    EXPECT_EQ(e->state, REPORT_DUE);
    EXPECT_EQ(e->slot, 600u);
    EXPECT_EQ(logged(), "");
    tick();
    EXPECT_EQ(e->state, REPORT_WAITING);
    EXPECT_EQ(e->sent_at, now);
    EXPECT_EQ(logged(), "WEB 10:00:05: \"" + server.url("/body/1?t=") + "\"\r\n");
    ASSERT_TRUE(tick_until_idle(e));
    EXPECT_EQ(web_live_requests(), 0);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].rfind("GET /body/1?t= HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(report_sent_total(), 1u);
    EXPECT_EQ(report_failed_total(), 0u);

    at(10, 0, 59);
    tick();
    EXPECT_EQ(e->state, REPORT_IDLE);
    at(10, 1, 0);
    tick();
    EXPECT_EQ(e->state, REPORT_DUE);
    EXPECT_EQ(e->slot, 601u);
}

TEST_F(ReportScheduleTest, SlotsFollowTheSecondOfTheDay)
{
    web_config_entry *report = add_entry(7000, 60, server.url("/body/1"));
    report_schedule_init();
    report_job *e = report_schedule_job(0);
    ASSERT_NE(e, nullptr);
    const struct {
        const char *name;
        int h, m, s;
        uint32_t period, slot;
    } cases[] = {
        {"just after midnight", 0, 0, 3, 7000, 0},
        {"the end of a slot", 23, 19, 59, 7000, 11},
        {"the short last slot of the day", 23, 20, 0, 7000, 12},
        {"the last second of the day", 23, 59, 59, 7000, 12},
        {"midnight starts again", 0, 0, 0, 7000, 0},
        {"a minute period before midnight", 23, 59, 30, 60, 1439},
        {"a minute period at midnight", 0, 0, 0, 60, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        report->PERIODA_1 = c.period;
        e->state = REPORT_IDLE;
        e->slot = c.slot + 1;  // anything else than the slot expected
        at(c.h, c.m, c.s);
        tick();
        EXPECT_EQ(e->state, REPORT_DUE);
        EXPECT_EQ(e->slot, c.slot);
        e->state = REPORT_IDLE;
        tick();
        EXPECT_EQ(e->state, REPORT_IDLE) << "the same slot is reported once";
    }
}

TEST_F(ReportScheduleTest, ASatelliteComingOrGoingSwitchesThePeriodAtOnce)
{
    add_entry(600, 60, server.url("/body/1?s=#SATNAME#"));
    report_schedule_init();
    report_job *e = report_schedule_job(0);
    ASSERT_NE(e, nullptr);
    at(10, 0, 5);
    tick();
    EXPECT_EQ(e->slot, 60u);
    e->state = REPORT_IDLE;
    strcpy(station.tracking.satellite_name, "ISS");
    tick();
    EXPECT_EQ(e->state, REPORT_DUE);
    EXPECT_EQ(e->slot, 600u);
    tick();
    EXPECT_EQ(logged(), "WEB 10:00:05: \"" + server.url("/body/1?s=ISS") + "\"\r\n");
    ASSERT_TRUE(tick_until_idle(e));
    station.tracking.satellite_name[0] = '\0';
    tick();
    EXPECT_EQ(e->state, REPORT_DUE);
    EXPECT_EQ(e->slot, 60u);
}

TEST_F(ReportScheduleTest, EntriesWithTheSamePeriodsReportInTheSameTickInFileOrder)
{
    add_entry(60, 60, server.url("/body/1?n=1"));
    add_entry(60, 60, server.url("/body/1?n=2"));
    report_schedule_init();
    report_job *a = report_schedule_job(0), *b = report_schedule_job(1);
    ASSERT_TRUE(a && b);
    at(12, 34, 56);
    tick();
    EXPECT_EQ(a->state, REPORT_DUE);
    EXPECT_EQ(b->state, REPORT_DUE);
    tick();
    EXPECT_EQ(logged(), "WEB 12:34:56: \"" + server.url("/body/1?n=1") + "\"\r\nWEB 12:34:56: \"" +
                            server.url("/body/1?n=2") + "\"\r\n");
    ASSERT_TRUE(tick_until_idle(a));
    ASSERT_TRUE(tick_until_idle(b));
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_NE(server.requests()[0].find("?n=1 "), std::string::npos);
}

TEST_F(ReportScheduleTest, ARefusedSubmissionCountsAsMadeForItsSlot)
{
    web_stop();
    add_entry(60, 60, server.url("/body/1"));
    report_schedule_init();
    report_job *e = report_schedule_job(0);
    ASSERT_NE(e, nullptr);
    at(8, 0, 0);
    tick();
    tick();
    EXPECT_EQ(e->state, REPORT_IDLE);
    EXPECT_EQ(logged(), "WEB 08:00:00: \"" + server.url("/body/1") +
                            "\"\r\nWEB: hlaseni neproslo (No init), dalsi neuspechy se nezapisuji.\r\n");
    EXPECT_EQ(report_sent_total(), 0u);
    EXPECT_EQ(report_failed_total(), 1u);
    at(8, 0, 59);
    tick();
    EXPECT_EQ(e->state, REPORT_IDLE);
    at(8, 1, 0);
    tick();
    EXPECT_EQ(e->state, REPORT_DUE);
}

TEST_F(ReportScheduleTest, ARequestNotDoneIn30SecondsIsGivenUpAndLaterReleased)
{
    restart_with_total_ms(400);
    add_entry(60, 60, server.url("/hang"));
    report_schedule_init();
    report_job *e = report_schedule_job(0);
    ASSERT_NE(e, nullptr);
    at(9, 0, 0);
    now = 0xFFFFF000u;  // the tick count wraps while the request waits
    tick();
    tick();
    ASSERT_EQ(e->state, REPORT_WAITING);
    uint32_t sent = e->sent_at;
    now = sent + 30000 - 10;
    tick();
    EXPECT_EQ(e->state, REPORT_WAITING);
    now = sent + 30001 - 10;
    tick();
    EXPECT_EQ(e->state, REPORT_IDLE);
    EXPECT_EQ(e->request, WEB_INVALID_HANDLE);
    EXPECT_TRUE(test_wait_until([] { return web_live_requests() == 0; }));
    EXPECT_EQ(report_sent_total(), 1u);
    EXPECT_EQ(report_failed_total(), 1u);
}

// A report whose transfer fails (nobody listens) was sent and did not arrive;
// one that the server answers with an error status arrived.
TEST_F(ReportScheduleTest, AFailedTransferCountsAsFailedAndAnErrorStatusDoesNot)
{
    TestHttpServer gone;
    ASSERT_TRUE(gone.start());
    std::string nobody = gone.url("/body/1");
    gone.stop();
    add_entry(60, 60, nobody);
    add_entry(60, 60, server.url("/status/500"));
    report_schedule_init();
    at(9, 0, 0);
    tick();
    ASSERT_TRUE(tick_until_idle(report_schedule_job(0)));
    ASSERT_TRUE(tick_until_idle(report_schedule_job(1)));
    EXPECT_EQ(report_sent_total(), 2u);
    EXPECT_EQ(report_failed_total(), 1u);
}

// A run of reports that do not arrive is logged at its first and when one
// arrives again; the lines of each report's URL go on as before.
TEST_F(ReportScheduleTest, ARunOfFailuresIsLoggedAtItsStartAndItsEnd)
{
    web_config_entry *entry = add_entry(60, 60, server.url("/cut"));
    report_schedule_init();
    report_job *e = report_schedule_job(0);
    ASSERT_NE(e, nullptr);
    auto slot = [&](int minute, const std::string &path) {
        free(entry->templ);
        entry->templ = strdup(server.url(path).c_str());
        at(9, minute, 0);
        tick();
        tick();
        EXPECT_TRUE(tick_until_idle(e));
        std::string said;
        std::string text = logged();
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            std::string line = text.substr(at, end - at + 1);
            if (line.rfind("WEB: ", 0) == 0)
                said += line;
            at = end + 1;
        }
        return said;
    };
    EXPECT_EQ(slot(0, "/cut"), "WEB: hlaseni neproslo (URL read error), dalsi neuspechy se nezapisuji.\r\n");
    EXPECT_EQ(slot(1, "/cut"), "");
    EXPECT_EQ(slot(2, "/cut"), "");
    EXPECT_EQ(slot(3, "/body/1"), "WEB: hlaseni opet prochazi, neproslo jich 3.\r\n");
    EXPECT_EQ(slot(4, "/status/500"), "") << "an error status is an answer";
    EXPECT_NE(slot(5, "/cut"), "") << "a new run";
    EXPECT_EQ(report_failed_total(), 4u);
}

TEST_F(ReportScheduleTest, InitialisationLetsGoOfARequestInFlight)
{
    restart_with_total_ms(300);
    add_entry(60, 60, server.url("/hang"));
    report_schedule_init();
    report_job *e = report_schedule_job(0);
    ASSERT_NE(e, nullptr);
    at(9, 0, 0);
    tick();
    tick();
    ASSERT_EQ(e->state, REPORT_WAITING);
    ASSERT_TRUE(test_wait_until([this] { return !server.requests().empty(); }));
    report_schedule_init();
    ASSERT_EQ(report_schedule_job(0), e) << "the same list keeps its jobs";
    EXPECT_EQ(e->state, REPORT_IDLE);
    EXPECT_EQ(e->slot, 0xFFFFFFFFu);
    EXPECT_EQ(e->request, WEB_INVALID_HANDLE);
    EXPECT_EQ(web_live_requests(), 1);  // being fetched: the worker frees it at the end
    EXPECT_EQ(report_failed_total(), 1u);
    EXPECT_TRUE(test_wait_until([] { return web_live_requests() == 0; }));
}

TEST_F(ReportScheduleTest, TheLogLineHidesThePassword)
{
    std::string url = server.url("/body/1");
    url.insert(7, "op:letmein@");
    add_entry(60, 60, url + "?password=letmein");
    report_schedule_init();
    at(7, 8, 9);
    tick();
    tick();
    std::string line = logged();
    EXPECT_EQ(line.find("letmein"), std::string::npos) << line;
    EXPECT_NE(line.find("op:***@127.0.0.1"), std::string::npos) << line;
}

TEST_F(ReportScheduleTest, AnEmptyListDoesNothing)
{
    at(10, 0, 0);
    tick();
    report_schedule_init();
    EXPECT_EQ(logged(), "");
}
