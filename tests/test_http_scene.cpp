// The sky plot's display list and the JSON text it is written with: the items
// carry the plot module's own pixels, follow the station state, and every
// text comes out as valid, escaped UTF-8.
#include "page/http_scene.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "base/station.h"
#include "config/elevation_limit.h"
#include "console/skyplot.h"
#include "page/json.h"

// Runs one writer on a buffer of its own and copies the text out before the buffer is freed. The
// null check matters because std::string may not be built from a null pointer.
static std::string text_of(void (*write)(json_buf *))
{
    json_buf b;
    json_init(&b);
    write(&b);
    std::string s(b.data ? b.data : "", b.length);
    json_free(&b);
    return s;
}

// The search resumes one character after each hit, so overlapping matches would count too. The
// patterns used here cannot overlap themselves.
static int count(const std::string &s, const std::string &what)
{
    int n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
        n++;
    return n;
}

// The limit points live in the fixture while the global limit_points merely refers to them.
// TearDown clears the pointer, or it would dangle once the fixture object is destroyed.
class HttpSceneTest : public testing::Test {
protected:
    limit_point points[2] = {};
    void SetUp() override
    {
        station_reset();
        skyplot_reset();
        elevation_limit_reset();
    }
    void TearDown() override
    {
        limit_points = nullptr;
    }
};

TEST_F(HttpSceneTest, StaticLayersUseThePlotGeometryOfTheDialogsControl)
{
    points[0].azimuth = 90;
    points[0].elevation = 15;
    points[0].next = &points[1];
    points[1].azimuth = 200;
    points[1].elevation = 10;
    limit_points = points;
    std::string s = text_of(http_scene_static_json);
    // The horizon as the dialog's click rule reads it (centre and radii), and the dialog's words
    // (in UTF-8).
    const skyplot_geometry *g = skyplot_geom();
    char head[96];
    snprintf(head, sizeof head, "{\"w\":563,\"h\":575,\"horizon\":[%d,%d,%d,%d],\"background\":\"#c8c8c8\",",
             g->cx, g->cy, g->Rx, g->Ry);
    EXPECT_EQ(s.compare(0, strlen(head), head), 0) << s.substr(0, 80);
    EXPECT_EQ(skyplot_geom()->W, 563);
    EXPECT_NE(s.find("\"reset_question\":\"Opravdu si p\xc5\x99" "ejete vyslat RESET povel ?\""), std::string::npos);
    EXPECT_NE(s.find("\"manual\":\"Manu\xc3\xa1ln\xc4\x9b\""), std::string::npos);
    EXPECT_EQ(count(s, "{\"k\":\"ellipse\""), 10);
    EXPECT_EQ(count(s, "{\"k\":\"region\""), 2);
    EXPECT_EQ(count(s, "{\"k\":\"text\""), 35);
    skyplot_point tl, br;
    skyplot_ring_box(0, &tl, &br);
    char ring[96];
    snprintf(ring, sizeof ring, "\"fill\":null,\"box\":[%d,%d,%d,%d]", tl.x, tl.y, br.x, br.y);
    EXPECT_NE(s.find(ring), std::string::npos);
    EXPECT_NE(s.find("\"t\":\"90\xc2\xb0\""), std::string::npos);  // the degree sign in UTF-8
}

TEST_F(HttpSceneTest, LiveLayersFollowTheStation)
{
    http_scene_ensure_geometry();
    station.antenna.wanted_azimuth_tenths = NO_WANTED_POSITION;
    station.antenna.wanted_elevation_tenths = NO_WANTED_POSITION;
    std::string idle = text_of(http_scene_live_json);
    EXPECT_EQ(count(idle, "\"k\":\"blink\""), 0);
    EXPECT_EQ(count(idle, "\"k\":\"ellipse\""), 1);  // the actual position only
    EXPECT_NE(idle.find("\"t\":\"A: N/A\""), std::string::npos);
    EXPECT_EQ(idle.find("PARK"), std::string::npos);
    EXPECT_EQ(count(idle, "\"k\":\"strip\""), 1);

    snprintf(station.tracking.satellite_name, sizeof station.tracking.satellite_name, "SAT");
    station.tracking.track_color = 0x0000FF;  // red
    for (int i = 0; i < TRACK_POINTS; i++) {
        station.tracking.future_track[i] = {1000.0 * i, 10000.0 + 100 * i};
        station.tracking.past_track[i] = {-1000.0 * i, i < 5 ? 10000.0 : -1000.0};
    }
    station.antenna.wanted_azimuth_tenths = 100;
    station.antenna.wanted_elevation_tenths = 200;
    station.operation.safe_mode = 1;
    station.history.reception[RECEPTION_SECONDS - 1] = 2;
    std::string pass = text_of(http_scene_live_json);
    EXPECT_NE(pass.find("\"k\":\"blink\",\"c\":[\"#ff0000\",\"#7f8080\"]"), std::string::npos);
    EXPECT_EQ(count(pass, "\"k\":\"line\""), 3);  // both tracks and the line that joins them
    EXPECT_EQ(count(pass, "\"k\":\"ellipse\""), 2);
    EXPECT_NE(pass.find("\"t\":\" PARK \""), std::string::npos);
    EXPECT_NE(pass.find("\"pens\":\"2"), std::string::npos);  // the newest second first
}

TEST(HttpJson, TextsBecomeEscapedUtf8)
{
    struct {
        const char *cp1250;
        const char *json;
    } cases[] = {
        {"", "\"\""},
        {"plain", "\"plain\""},
        {"q\"b\\s", "\"q\\\"b\\\\s\""},
        {"\t\n\x01\x7f", "\"\\u0009\\u000a\\u0001\\u007f\""},
        {"\xe8\xed\xb0", "\"\xc4\x8d\xc3\xad\xc2\xb0\""},  // c with caron, i acute, degree
        {"\x80\x98", "\"\xe2\x82\xac\xef\xbf\xbd\""},      // the euro sign, an unused byte
        {"</script>", "\"</script>\""},
    };
    for (const auto &c : cases) {
        json_buf b;
        json_init(&b);
        json_text(&b, c.cp1250);
        EXPECT_STREQ(b.data, c.json) << c.cp1250;
        json_free(&b);
    }
    json_buf b;
    json_init(&b);
    json_text(&b, "abcdef", 3);  // an unterminated field read up to its size
    // The long text makes the buffer grow well past a small formatting area. Its length must be 5
    // + 100000 = 100005, the 5 being abc with its two quotes, and the earlier text must survive
    // the growth.
    std::string big(100000, 'x');
    json_printf(&b, "%s", big.c_str());
    EXPECT_EQ(b.length, 5 + big.size());
    EXPECT_EQ(std::string(b.data, 5), "\"abc\"");
    json_free(&b);
}
