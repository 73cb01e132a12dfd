// The JSON writer and every document the station page serves: /api/status in
// the states that change its shape, /api/scene, the day plan, and the event stream's
// payloads, each read by a strict parser of the JSON grammar (no missing or
// extra comma, no NaN, no raw control character, nothing after the value).
#include "page/json.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/clock.h"
#include "base/log.h"
#include "base/station.h"
#include "config/elevation_limit.h"
#include "config/web_config.h"
#include "console/skyplot.h"
#include "control/pass_report.h"
#include "page/http_passes.h"
#include "page/http_scene.h"
#include "page/http_schedule.h"
#include "page/http_snapshot.h"
#include "page/http_status.h"
#include "report/report.h"
#include "plan_sample.h"
#include "tracking/plan_store.h"

namespace {

// A strict reader of RFC 8259 JSON text; answers whether `text` is exactly one value.
struct json_reader {
    const char *p, *end;
    int depth;

    void space()
    {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            p++;
    }
    bool eat(char c)
    {
        space();
        if (p < end && *p == c) {
            p++;
            return true;
        }
        return false;
    }
    bool word(const char *w)
    {
        size_t n = strlen(w);
        if ((size_t)(end - p) < n || memcmp(p, w, n) != 0)
            return false;
        p += n;
        return true;
    }
    bool digits()
    {
        const char *start = p;
        while (p < end && *p >= '0' && *p <= '9')
            p++;
        return p > start;
    }
    bool number()
    {
        if (p < end && *p == '-')
            p++;
        if (p < end && *p == '0')
            p++;
        else if (!digits())
            return false;
        if (p < end && *p == '.' && (++p, !digits()))
            return false;
        if (p < end && (*p == 'e' || *p == 'E')) {
            p++;
            if (p < end && (*p == '+' || *p == '-'))
                p++;
            return digits();
        }
        return true;
    }
    bool string()
    {
        if (!eat('"'))
            return false;
        while (p < end && *p != '"') {
            unsigned char c = (unsigned char)*p++;
            if (c < 0x20)
                return false;
            if (c != '\\')
                continue;
            if (p >= end)
                return false;
            char e = *p++;
            if (e == 'u') {
                for (int i = 0; i < 4; i++, p++)
                    if (p >= end || !isxdigit((unsigned char)*p))
                        return false;
            } else if (!strchr("\"\\/bfnrt", e)) {
                return false;
            }
        }
        return eat('"');
    }
    // Members or elements up to `close`, a comma between each two and none after the last.
    bool sequence(char close, bool members)
    {
        if (++depth > 64)
            return false;
        if (eat(close))
            return --depth, true;
        do {
            if (members && !(string() && eat(':')))
                return false;
            if (!value())
                return false;
        } while (eat(','));
        depth--;
        return eat(close);
    }
    bool value()
    {
        space();
        if (p >= end)
            return false;
        switch (*p) {
        case '{':
            return p++, sequence('}', true);
        case '[':
            return p++, sequence(']', false);
        case '"':
            return string();
        case 't':
            return word("true");
        case 'f':
            return word("false");
        case 'n':
            return word("null");
        default:
            return number();
        }
    }
};

bool json_parses(const std::string &text)
{
    json_reader r = {text.data(), text.data() + text.size(), 0};
    if (!r.value())
        return false;
    r.space();
    return r.p == r.end;
}

std::string text_of(void (*write)(json_buf *))
{
    json_buf b;
    json_init(&b);
    write(&b);
    std::string s = b.failed || !b.data ? std::string("(failed)") : std::string(b.data, b.length);
    json_free(&b);
    return s;
}

void status_document(json_buf *b)
{
    http_status_json(b, 42);
}

class JsonDocuments : public testing::Test {
protected:
    limit_point points[2] = {};
    web_config_entry reports[2] = {};
    char templ[80] = "http://meteo:tajne@example.org/up?t=#TEPLOTA#&password=hunter2";

    void SetUp() override
    {
        log_init();
        station_reset();
        skyplot_reset();
        elevation_limit_reset();
        web_config_reset();
        report_schedule_init();
        http_snapshot_reset();
        struct tm t = {};
        t.tm_year = 126;
        t.tm_mday = 1;
        clock_set_local(&t);
    }
    void TearDown() override
    {
        limit_points = nullptr;
        web_config_list = nullptr;
        report_schedule_init();
        http_snapshot_reset();
        clock_release();
    }
    // A satellite in the sky with texts that need escaping, a value JSON
    // cannot hold, safe mode, the limit region, two reports, log lines.
    void pass_state()
    {
        points[0] = {90, 15, &points[1]};
        points[1] = {200, 10, nullptr};
        limit_points = points;
        snprintf(station.tracking.satellite_name, sizeof station.tracking.satellite_name, "D\xe1l \"SAT\"\\\t");
        station.tracking.track_color = 0x0000FF;
        for (int i = 0; i < TRACK_POINTS; i++) {
            station.tracking.future_track[i] = {1000.0 * i, 10000.0 + 100 * i};
            station.tracking.past_track[i] = {-1000.0 * i, i < 5 ? 10000.0 : -1000.0};
        }
        station.tracking.azimuth_deg = 123.5;
        station.tracking.elevation_deg = NAN;
        station.tracking.distance = INFINITY;
        station.antenna.wanted_azimuth_tenths = 100;
        station.antenna.wanted_elevation_tenths = 200;
        station.operation.automatic = 1;
        station.operation.safe_mode = 1;
        station.history.reception[RECEPTION_SECONDS - 1] = 2;
        log_printf("WEB 10:00:00: \"http://u:***@h/\"\n");
        log_printf("MAIN: \xe8\xed\x01\n");
        reports[0] = {600, 60, templ, &reports[1]};
        reports[1] = {1, 2, templ, nullptr};
        web_config_list = reports;
        report_schedule_init();
        snprintf(report_schedule_job(0)->url, REPORT_URL_SIZE, "http://meteo:tajne@example.org/?p=hunter2");
    }
    void expect_documents_parse(const char *state)
    {
        SCOPED_TRACE(state);
        const struct {
            const char *name;
            void (*write)(json_buf *);
        } documents[] = {
            {"status", status_document},
            {"scene", http_scene_static_json},
            {"live layers", http_scene_live_json},
        };
        for (const auto &d : documents)
            EXPECT_TRUE(json_parses(text_of(d.write))) << d.name << ": " << text_of(d.write);
        // The event stream sends the snapshot's two documents, each as one "data:" line.
        http_snapshot_take();
        std::string status, scene;
        ASSERT_NE(http_snapshot_copy(&status, &scene), 0u);
        for (const std::string *payload : {&status, &scene}) {
            EXPECT_TRUE(json_parses(*payload)) << *payload;
            EXPECT_EQ(payload->find_first_of("\r\n"), std::string::npos);
        }
    }
};

}  // namespace

TEST(JsonReader, RejectsWhatIsNotJson)
{
    const char *good[] = {"{}", "[]", "{\"a\":[1,-2.5,3e2,true,false,null,\"x\\u00e9\"]}", " 0 "};
    const char *bad[] = {
        "{\"a\":1\"b\":2}", "[1,]", "[,1]", "{\"a\":1,}", "[1 2]", "{\"a\"1}", "[NaN]", "[inf]", "[01]",
        "[1.]", "\"a\tb\"", "\"\\x\"", "[1]]", "{", "", "[\"a\"\"b\"]",
    };
    for (const char *t : good)
        EXPECT_TRUE(json_parses(t)) << t;
    for (const char *t : bad)
        EXPECT_FALSE(json_parses(t)) << t;
}

TEST(JsonWriter, PutsTheCommaBetweenMembersAndElementsOnly)
{
    json_buf b;
    json_init(&b);
    json_object(&b);
    json_key(&b, "a");
    json_array(&b);
    json_int(&b, -1);
    json_int(&b, LLONG_MIN);
    json_int(&b, 0);
    json_uint(&b, 18446744073709551615ull);
    json_fixed(&b, 2.25, 1);
    json_fixed(&b, NAN, 3);
    json_array(&b);
    json_end(&b);
    json_object(&b);
    json_end(&b);
    json_end(&b);
    json_key(&b, "b\"");
    json_bool(&b, 0);
    json_key(&b, "c");
    json_textf(&b, "%d:%s", 7, "\xe8");
    json_key(&b, "d");
    json_colour(&b, 1, 0xab, 255);
    json_end(&b);
    EXPECT_EQ(b.failed, 0);
    EXPECT_EQ(b.depth, 0);
    EXPECT_STREQ(b.data, "{\"a\":[-1,-9223372036854775808,0,18446744073709551615,2.2,null,[],{}],"
                         "\"b\\\"\":false,\"c\":\"7:\xc4\x8d\",\"d\":\"#01abff\"}");
    // Closing more than was opened, or nesting too deep, marks the buffer failed.
    json_end(&b);
    EXPECT_EQ(b.failed, 1);
    json_clear(&b);
    for (int i = 0; i <= JSON_DEPTH_MAX; i++)
        json_array(&b);
    EXPECT_EQ(b.failed, 1);
    json_free(&b);
}

TEST_F(JsonDocuments, EveryDocumentOfTheServerParses)
{
    expect_documents_parse("idle");
    pass_state();
    expect_documents_parse("pass");
    station.operation.safe_mode = 0;
    station.operation.automatic = 0;
    station.antenna.wanted_azimuth_tenths = NO_WANTED_POSITION;
    station.antenna.wanted_elevation_tenths = NO_WANTED_POSITION;
    struct tm t = {};
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 31;
    t.tm_hour = 23;
    t.tm_min = 59;
    t.tm_sec = 59;
    clock_set_local(&t);
    expect_documents_parse("manual, no wanted position");
}

// The passes' documents: the list, one pass, the pass under way and the event
// stream's payloads, with a name that needs escaping and figures not known.
TEST_F(JsonDocuments, ThePassesDocumentsParse)
{
    passrep_reset();
    snprintf(station.tracking.satellite_name, sizeof station.tracking.satellite_name, "D\xe1l \"SAT\"\\\t");
    station.tracking.elevation_deg = 30.0;
    passrep_record(1000);  // the RCU2 silent: nothing is known
    passrep_aged(3000);
    for (uint32_t t = 4000; t < 6000; t += 500) {
        passrep_record(t);
        passrep_status(t + 100);
    }
    std::vector<std::string> docs;
    auto one = [&docs](const char *which) {
        json_buf b;
        json_init(&b);
        http_passes_one_json(&b, which);
        docs.push_back(std::string(b.data, b.length));
        json_free(&b);
    };
    one("1");
    one("current");
    passrep_aged(7000);
    one("current");
    docs.push_back(text_of(http_passes_list_json));
    EXPECT_EQ(docs[2], "null");
    http_pass_stream stream = {};
    std::string events;
    http_passes_event(&stream, &events);  // no pass
    passrep_record(8000);
    passrep_status(8100);
    http_passes_event(&stream, &events);
    for (size_t at = 0; (at = events.find("data: ", at)) != std::string::npos; at += 6)
        docs.push_back(events.substr(at + 6, events.find('\n', at) - at - 6));
    ASSERT_EQ(docs.size(), 6u);
    for (const std::string &d : docs)
        EXPECT_TRUE(json_parses(d)) << d;
    passrep_reset();
}

// The reader is strict enough to see one separator lost: the status document
// with any one of its commas taken out no longer parses, but for those
// between two numbers, which would join into one.
TEST_F(JsonDocuments, OneCommaLessDoesNotParse)
{
    pass_state();
    std::string s = text_of(status_document);
    ASSERT_TRUE(json_parses(s));
    int tried = 0;
    bool in_string = false;
    for (size_t at = 0; at + 1 < s.size(); at++) {
        if (in_string && s[at] == '\\') {
            at++;
            continue;
        }
        if (s[at] == '"')
            in_string = !in_string;
        if (in_string || s[at] != ',' || isdigit((unsigned char)s[at + 1]) || s[at + 1] == '-')
            continue;
        EXPECT_FALSE(json_parses(s.substr(0, at) + s.substr(at + 1))) << "the comma at " << at << " of " << s;
        tried++;
    }
    EXPECT_GT(tried, 300);
}

// The day plan as trackfeed --plan --json prints it: nothing before a plan
// has come, then each pass with its UTC times, the chosen part or null, the
// reason of a dropped one, and names that need escaping.
TEST_F(JsonDocuments, TheScheduleDocumentIsThePlanKept)
{
    plan_store_reset();
    EXPECT_EQ(text_of(http_schedule_json), "{\"passes\":[]}");
    std::vector<uint8_t> d = plan_bytes(plan_sample());
    ASSERT_EQ(plan_store_take(d.data(), d.size()), 1);
    std::string doc = text_of(http_schedule_json);
    EXPECT_TRUE(json_parses(doc)) << doc;
    EXPECT_EQ(doc, "{\"passes\":["
                   "{\"satellite\":\"NOAA \\\"19\\\"\",\"norad\":33591,\"aos\":\"2026-12-25T23:58:20Z\","
                   "\"los\":\"2026-12-26T00:08:20Z\",\"max_elevation\":12.2,\"priority\":11,\"chosen\":true,"
                   "\"start\":\"2026-12-25T23:58:25Z\",\"end\":\"2026-12-26T00:08:20Z\",\"reason\":\"\"},"
                   "{\"satellite\":\"METEOR-M2 3\",\"norad\":57166,\"aos\":\"2026-12-26T01:00:00Z\","
                   "\"los\":\"2026-12-26T01:10:00Z\",\"max_elevation\":24.5,\"priority\":21,\"chosen\":true,"
                   "\"start\":\"2026-12-26T01:00:05Z\",\"end\":\"2026-12-26T01:10:00Z\",\"reason\":\"\"},"
                   "{\"satellite\":\"D\xc3\xa1l\\\\SAT\",\"norad\":7,\"aos\":\"2026-12-26T01:01:40Z\","
                   "\"los\":\"2026-12-26T01:06:40Z\",\"max_elevation\":36.8,\"priority\":31,\"chosen\":false,"
                   "\"start\":null,\"end\":null,\"reason\":\"overlaps METEOR-M2 3 #57166\"}]}");
    // Names and reasons that fill their fields, unterminated, of any byte.
    plan_message odd = plan_sample();
    for (plan_entry &e : odd.entries) {
        memset(e.name, '\x01', sizeof e.name);
        memset(e.reason, '\x8A', sizeof e.reason);
    }
    d = plan_bytes(odd);
    ASSERT_EQ(plan_store_take(d.data(), d.size()), 1);
    doc = text_of(http_schedule_json);
    EXPECT_TRUE(json_parses(doc)) << doc;
    plan_store_reset();
}
