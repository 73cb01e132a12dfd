// The sky plot's core: transforms, click rule, limit region, tracks, strip, texts.
#include "console/control_dialog.h"
#include "console/skyplot.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <map>
#include <string>

#include "base/station.h"
#include "base/ui.h"
#include "config/elevation_limit.h"

namespace {

// The control as the dialog sizes it: 375 x 354 dialog units.
const int CLIENT_W = 563, CLIENT_H = 575;

// Holds the last text sent to each control, keyed by control id; 1006 receives the azimuth and
// 1007 the elevation. Reading a missing id with [] inserts an empty string, so a check that
// nothing was written has to use empty() before such a read.
std::map<int, std::string> edits;

void fake_set_text(int id, const char *text)
{
    edits[id] = text;
}

// Gives each test the same starting state, because the station, the dialog values, the plot and
// the edits map are globals that outlive a test. The dialog counts as activated at tick 1000, so a
// press at NOW comes 4000 ms later, well beyond the 500 ms during which clicks set nothing.
class Skyplot : public testing::Test {
protected:
    void SetUp() override
    {
        station_reset();
        dialog_values = {};
        skyplot_reset();
        ui_reset();
        edits.clear();
        ui_hooks h = {};
        h.set_text = fake_set_text;
        ui_install(&h);
        skyplot_set_size(CLIENT_W, CLIENT_H);
        dialog_values.activated = 1;
        dialog_values.activate_tick_ms = 1000;
    }
    void TearDown() override { ui_reset(); }
    static const uint32_t NOW = 5000;
};

TEST_F(Skyplot, GeometryFollowsTheClientSize)
{
    // The plot height is the client height less 10 (575 gives 565), and the halves are truncated:
    // 563 / 2 = 281 and 565 / 2 = 282. The pixel numbers in the other tests follow from this
    // centre and these radii.
    const skyplot_geometry *g = skyplot_geom();
    EXPECT_EQ(563, g->W);
    EXPECT_EQ(565, g->H);
    EXPECT_EQ(281, g->cx);
    EXPECT_EQ(282, g->cy);
    EXPECT_EQ(258, g->Rx);  // 563 x 92 / 200 = 258.98
    EXPECT_EQ(259, g->Ry);  // 565 x 92 / 200 = 259.9
}

// The shortened pi leaves the south and west horizon points a hair short of the
// whole pixel, so truncation puts them one pixel in.
TEST_F(Skyplot, PolarToPixelTable)
{
    // The distance from the centre grows linearly as the elevation falls: east at 45 lies 258 x 45
    // / 90 = 129 pixels out, at 281 + 129 = 410. Below the horizon it goes on past the radius: 258
    // x 100 / 90 = 286.7, so x is 567 after truncation. At the zenith the distance is 0 and the
    // azimuth makes no difference.
    const struct {
        const char *name;
        double az, el;
        int x, y;
    } cases[] = {
        {"north horizon", 0, 0, 281, 23},
        {"east horizon", 90, 0, 539, 282},
        {"south horizon", 180, 0, 280, 540},
        {"west horizon", 270, 0, 23, 281},
        {"zenith", 123, 90, 281, 282},
        {"east at 45", 90, 45, 410, 282},
        {"azimuth 450 is 90", 450, 0, 539, 282},
        {"east below the horizon", 90, -10, 567, 282},
        {"north below the horizon wraps to 16 bits", 0, -10, 281, 65531},  // 282 - 287.8
    };
    for (const auto &c : cases) {
        skyplot_point p = skyplot_to_pixel(c.az, c.el);
        EXPECT_EQ(c.x, p.x) << c.name;
        EXPECT_EQ(c.y, p.y) << c.name;
    }
}

TEST_F(Skyplot, NonFiniteAnglesLandSomewhere)
{
    // 1e300 is finite but far beyond any integer, and converting such a double straight to an
    // integer is undefined in C++. Only the 16-bit range of the result is fixed here, not where
    // the point lands.
    const double bad[] = {NAN, INFINITY, -INFINITY, 1e300, -1e300};
    for (double v : bad) {
        skyplot_point a = skyplot_to_pixel(v, 10);
        skyplot_point b = skyplot_to_pixel(10, v);
        EXPECT_TRUE(a.x >= 0 && a.x <= 0xFFFF && a.y >= 0 && a.y <= 0xFFFF);
        EXPECT_TRUE(b.x >= 0 && b.x <= 0xFFFF && b.y >= 0 && b.y <= 0xFFFF);
    }
}

TEST_F(Skyplot, PixelToPolarTable)
{
    // The expected raw value is the elevation before it is held at the horizon. For "west outside"
    // it is 90 - 90 x 281 / 258, about -8, while el stays 0, so raw is what tells a point outside
    // the circle from one on its edge. The centre has no direction of its own and reports azimuth
    // 90.
    const struct {
        const char *name;
        int x, y;
        double az, el, raw;
    } cases[] = {
        {"straight up, just below 360", 281, 100, 360, 90 - 90.0 * 182 / 259, 90 - 90.0 * 182 / 259},
        {"centre", 281, 282, 90, 90, 90},
        {"east horizon", 539, 282, 90, 0, 0},
        {"south half way", 281, 282 + 259 / 2, 180, 90 - 90.0 * 129 / 259, 90 - 90.0 * 129 / 259},
        {"west outside", 0, 282, 270, 0, 90 - 90.0 * 281 / 258},
    };
    for (const auto &c : cases) {
        double az, el, raw;
        skyplot_from_pixel(c.x, c.y, &az, &el, &raw);
        EXPECT_NEAR(c.az, az, 1e-3) << c.name;
        EXPECT_NEAR(c.el, el, 1e-9) << c.name;
        EXPECT_NEAR(c.raw, raw, 1e-9) << c.name;
        EXPECT_GE(az, 0) << c.name;
        EXPECT_LE(az, 360) << c.name;
    }
    double az;
    // The elevation outputs are optional; a caller that needs only the azimuth passes null for
    // them.
    skyplot_from_pixel(281, 100, &az, nullptr, nullptr);
    EXPECT_LT(az, 360.0);  // the library's atan2 against the shorter constant
}

TEST_F(Skyplot, RoundTripStaysWithinAPixel)
{
    // The rings stop at 60 degrees because one pixel covers more azimuth the nearer it is to the
    // centre. The slack is 1.5 / 258 radians, about 0.33 degrees, on the horizon and 1.5 / 86,
    // about 1 degree, at elevation 60.
    for (int el = 0; el <= 60; el += 20) {
        // A pixel and a half at this ring's radius, as an angle.
        const double slack = 1.5 / ((90.0 - el) / 90 * 258) * 180 / M_PI;
        for (int az = 0; az < 360; az += 15) {
            skyplot_point p = skyplot_to_pixel(az, el);
            double a, e, raw;
            skyplot_from_pixel(p.x, p.y, &a, &e, &raw);
            // The difference is taken the short way round north: an azimuth of 0 that comes back
            // as 359.9 is off by 0.1 degrees, not by 359.9.
            double da = fabs(a - az);
            if (da > 180) da = 360 - da;
            EXPECT_LT(da, slack) << az << "/" << el;
            EXPECT_NEAR(el, e, 0.5) << az << "/" << el;
            EXPECT_GE(raw, -0.5) << az << "/" << el;
        }
    }
}

TEST_F(Skyplot, DegenerateSizeNeitherFailsNorGivesNaN)
{
    // The negative width is held at 0, and so is the height, where 3 - 10 would be -7. A plot
    // without extent has no radius to divide by, which is what the conversions below have to
    // survive.
    skyplot_set_size(-5, 3);
    EXPECT_EQ(0, skyplot_geom()->W);
    EXPECT_EQ(0, skyplot_geom()->H);
    double az, el, raw;
    skyplot_from_pixel(10, 10, &az, &el, &raw);
    EXPECT_LT(raw, 0);
    EXPECT_EQ(0, el);
    // With both sizes 0 the pixel (0, 0) is the centre itself, where a plain division of distance
    // by radius would be 0 / 0 and give NaN.
    skyplot_from_pixel(0, 0, &az, &el, &raw);
    EXPECT_FALSE(isnan(raw));
    skyplot_mouse m = skyplot_press(3, 3, NOW);
    EXPECT_EQ(SKYPLOT_CURSOR_FORBIDDEN, m.cursor);
}

TEST_F(Skyplot, RoundingTruncatesHalfUp)
{
    // The table fits adding 0.5 and then truncating toward zero: -0.6 becomes -0.1 and so 0, and
    // -1.6 becomes -1.1 and so -1. Results are held in the signed 16-bit range, and NaN gives 0.
    const struct {
        double in;
        int out;
    } cases[] = {{359.5, 360}, {359.49, 359}, {0.5, 1}, {-0.4, 0}, {-0.6, 0}, {-1.6, -1},
                 {NAN, 0},     {1e300, 32767}, {-1e300, -32768}};
    for (const auto &c : cases) EXPECT_EQ(c.out, skyplot_round(c.in)) << c.in;
}

TEST_F(Skyplot, ClickStraightAboveTheCentreGivesAzimuthZero)
{
    // The azimuth of this pixel is a hair under 360, which rounds to 360. It has to be stored and
    // shown as 0, so the station value and the edit text are both checked.
    skyplot_mouse m = skyplot_press(281, 100, NOW);
    EXPECT_EQ(SKYPLOT_CURSOR_TARGET, m.cursor);
    EXPECT_EQ(0, station.manual.azimuth_deg);
    EXPECT_EQ(27, station.manual.elevation_deg);  // 90 - 90 x 182 / 259 = 26.8
    EXPECT_EQ(1, station.manual.changed);
    EXPECT_EQ("0", edits[1006]);
    EXPECT_EQ("27", edits[1007]);
    EXPECT_TRUE(skyplot_dragging());
}

TEST_F(Skyplot, ClickAtTheCentreGivesElevation90)
{
    skyplot_press(281, 282, NOW);
    EXPECT_EQ(90, station.manual.elevation_deg);
    EXPECT_EQ("90", edits[1007]);
}

TEST_F(Skyplot, ClickOutsideTheHorizonSetsNoTarget)
{
    // 77 is a marker value: if the press wrote any azimuth, even 0, it would no longer be there.
    station.manual.azimuth_deg = 77;
    skyplot_mouse m = skyplot_press(5, 5, NOW);
    EXPECT_EQ(SKYPLOT_CURSOR_FORBIDDEN, m.cursor);
    EXPECT_EQ(77, station.manual.azimuth_deg);
    EXPECT_EQ(0, station.manual.changed);
    EXPECT_TRUE(edits.empty());
    EXPECT_TRUE(skyplot_dragging());  // the drag still starts; it may come inside
}

TEST_F(Skyplot, AutomaticOperationIgnoresThePress)
{
    // Automatic operation is checked at the press. As no drag begins, the later move has nothing
    // to continue and also leaves the cursor as it is.
    station.operation.automatic = 1;
    skyplot_mouse m = skyplot_press(281, 282, NOW);
    EXPECT_EQ(SKYPLOT_CURSOR_KEEP, m.cursor);
    EXPECT_FALSE(skyplot_dragging());
    EXPECT_EQ(0, station.manual.changed);
    EXPECT_EQ(SKYPLOT_CURSOR_KEEP, skyplot_move(281, 282, NOW).cursor);
}

TEST_F(Skyplot, ClicksSoonAfterAnActivationChangeSetNothing)
{
    // A press sets a target only when more than 500 ms have passed since the activation, so
    // exactly 500 is still too soon. The unsigned tick difference survives the wrap: 0x200 -
    // 0xFFFFFF00 is 0x300, or 768 ms, and 0x10 - 0xFFFFFF00 is 0x110, or 272 ms. Without an
    // activation no elapsed time is enough.
    const struct {
        const char *name;
        uint8_t activated;
        uint32_t activate_tick, now;
        int sets;
    } cases[] = {
        {"never activated", 0, 0, 100000, 0},
        {"exactly 500 ms", 1, 1000, 1500, 0},
        {"501 ms", 1, 1000, 1501, 1},
        {"across the tick wrap", 1, 0xFFFFFF00u, 0x200, 1},
        {"just after, across the wrap", 1, 0xFFFFFF00u, 0x10, 0},
    };
    for (const auto &c : cases) {
        station.manual.changed = 0;
        dialog_values.activated = c.activated;
        dialog_values.activate_tick_ms = c.activate_tick;
        skyplot_mouse m = skyplot_press(300, 300, c.now);
        // A press inside the settling time starts a drag even though it sets nothing, so the
        // release is needed for each case to begin without one.
        skyplot_release();
        EXPECT_EQ(c.sets, station.manual.changed) << c.name;
        EXPECT_EQ(c.sets ? SKYPLOT_CURSOR_TARGET : SKYPLOT_CURSOR_KEEP, m.cursor) << c.name;
    }
}

TEST_F(Skyplot, DragFollowsTheMouseUntilRelease)
{
    skyplot_press(281, 282, NOW);
    station.operation.automatic = 1;  // a drag begun in manual operation goes on
    station.manual.changed = 0;
    // 539 is the east horizon and 129 is half the radius of 258, which makes the elevation 45.
    skyplot_mouse m = skyplot_move(539 - 129, 282, NOW);  // east, half way out
    EXPECT_EQ(SKYPLOT_CURSOR_TARGET, m.cursor);
    EXPECT_TRUE(m.repaint);
    EXPECT_EQ(90, station.manual.azimuth_deg);
    EXPECT_EQ(45, station.manual.elevation_deg);
    EXPECT_EQ("90", edits[1006]);
    EXPECT_EQ(1, station.manual.changed);

    station.manual.changed = 0;
    // Read as a signed 16-bit value 65535 is -1, which lies 282 pixels left of the centre and so
    // outside the radius of 258. The target set by the previous move stays, and no repaint is
    // asked for.
    m = skyplot_move(65535, 282, NOW);  // left of the control, as a 16-bit coordinate
    EXPECT_EQ(SKYPLOT_CURSOR_FORBIDDEN, m.cursor);
    EXPECT_FALSE(m.repaint);
    EXPECT_EQ(0, station.manual.changed);

    EXPECT_EQ(SKYPLOT_CURSOR_ARROW, skyplot_release().cursor);
    EXPECT_FALSE(skyplot_dragging());
    m = skyplot_move(281, 282, NOW);
    EXPECT_EQ(SKYPLOT_CURSOR_KEEP, m.cursor);
    EXPECT_EQ(0, station.manual.changed);
    // Only a release that ends a drag restores the arrow; one without a drag leaves the cursor
    // alone.
    EXPECT_EQ(SKYPLOT_CURSOR_KEEP, skyplot_release().cursor);
}

TEST_F(Skyplot, DragInsideBeforeTheDialogSettlesRepaintsOnly)
{
    // The press comes 100 ms after the activation, inside the settling time. It still begins a
    // drag, and the move then asks for a repaint without setting a target or changing the cursor.
    dialog_values.activate_tick_ms = NOW - 100;
    skyplot_press(281, 282, NOW);
    skyplot_mouse m = skyplot_move(300, 300, NOW);
    EXPECT_TRUE(m.repaint);
    EXPECT_EQ(SKYPLOT_CURSOR_KEEP, m.cursor);
    EXPECT_EQ(0, station.manual.changed);
}

// A small list of points with the links the list needs.
struct limit_list {
    limit_point pts[8];
    // Fills the array in order and links each point to the next, the last one ending in null. It
    // takes one to eight points. The returned pointer leads into this object, which therefore has
    // to outlive every use of the chain.
    limit_point *set(std::initializer_list<std::pair<int, int>> points)
    {
        int n = 0;
        for (auto &p : points) {
            pts[n].azimuth = (uint16_t)p.first;
            pts[n].elevation = (uint16_t)p.second;
            pts[n].next = nullptr;
            if (n) pts[n - 1].next = &pts[n];
            n++;
        }
        return &pts[0];
    }
};

TEST_F(Skyplot, LimitSubStepsFollowTheAzimuthSpan)
{
    // A span under 10 degrees gets 3 sub-steps, one from 10 to 49 gets 10, and one from 50 up gets
    // 20; the pairs sit on both sides of these bounds. The outline has steps + 1 points along the
    // limit, as many back along the horizon, and one more at each end: 2 x steps + 4.
    const struct {
        int az0, az1, count;
    } cases[] = {
        {0, 9, 2 * 3 + 4}, {0, 10, 2 * 10 + 4}, {100, 149, 2 * 10 + 4},
        {0, 50, 2 * 20 + 4}, {200, 191, 2 * 3 + 4}, {90, 90, 2 * 3 + 4},
    };
    for (const auto &c : cases) {
        limit_list l;
        skyplot_point out[SKYPLOT_LIMIT_MAX_POINTS];
        EXPECT_EQ(c.count, skyplot_limit_outline(l.set({{c.az0, 10}, {c.az1, 20}}), out))
            << c.az0 << "-" << c.az1;
    }
    skyplot_point out[SKYPLOT_LIMIT_MAX_POINTS];
    EXPECT_EQ(0, skyplot_limit_outline(nullptr, out));
}

// The region is a circle with the vertical radius, centred between the top and
// bottom horizon points: (281, 281), R = 258.
TEST_F(Skyplot, LimitOutlineFromSegmentEndToEnd)
{
    limit_list l;
    skyplot_point out[SKYPLOT_LIMIT_MAX_POINTS];
    int n = skyplot_limit_outline(l.set({{0, 0}, {90, 90}}), out);
    ASSERT_EQ(44, n);
    const double cx = 281, cy = 281, R = 258;
    // Starts and ends on the horizon at the smaller angle (azimuth 90).
    EXPECT_EQ(out[0].x, out[n - 1].x);
    EXPECT_EQ(out[0].y, out[n - 1].y);
    EXPECT_NEAR(cx + R, out[0].x, 1);
    EXPECT_NEAR(cy, out[0].y, 1);
    // The limit side: from the zenith at azimuth 90 out to the horizon at 0.
    EXPECT_NEAR(cx, out[1].x, 1);
    EXPECT_NEAR(cy, out[1].y, 1);
    // The middle of the 20 sub-steps has azimuth and elevation both interpolated to 45, so it lies
    // on the diagonal at half the radius.
    EXPECT_NEAR(cx + cos(M_PI / 4) * R / 2, out[11].x, 1);
    EXPECT_NEAR(cy - sin(M_PI / 4) * R / 2, out[11].y, 1);
    EXPECT_NEAR(cx, out[21].x, 1);
    EXPECT_NEAR(cy - R, out[21].y, 1);
    // The horizon side back, every point at the horizon radius.
    for (int i = 22; i < n; i++)
        EXPECT_NEAR(R, hypot(out[i].x - cx, out[i].y - cy), 1.5) << i;
}

TEST_F(Skyplot, SingleLimitPointFillsToAzimuth361)
{
    limit_list l;
    skyplot_point out[SKYPLOT_LIMIT_MAX_POINTS];
    int n = skyplot_limit_outline(l.set({{200, 10}}), out);
    ASSERT_EQ(44, n);  // 161 degrees: 20 sub-steps
    const double cx = 281, cy = 281, R = 258;
    // The elevation stays 10 all the way, so the limit side is an arc of radius 258 x 80 / 90,
    // about 229.
    for (int i = 1; i <= 21; i++) {
        EXPECT_NEAR(R * 80 / 90, hypot(out[i].x - cx, out[i].y - cy), 1.5) << i;
        // Clockwise from north, every point lies between 200 and 361 degrees.
        double az = atan2(out[i].x - cx, cy - out[i].y) * 180 / M_PI;
        // atan2 gives -180 to 180. Azimuths from 200 up come out negative and 361 comes out as 1,
        // so everything under 100 is raised by one turn.
        if (az < 100) az += 360;
        EXPECT_GE(az, 199.5) << i;
        EXPECT_LE(az, 361.5) << i;
    }
    // The limit side runs from the larger azimuth to the smaller, so its first point is the one at
    // 361.
    double first = atan2(out[1].x - cx, cy - out[1].y) * 180 / M_PI + 360;
    EXPECT_NEAR(361, first, 0.5);
}

TEST_F(Skyplot, TrackLineStopsAtTheHorizon)
{
    track_point track[TRACK_POINTS];
    // Track angles are in thousandths of a degree: point 7 is azimuth 7, elevation 30.
    for (int i = 0; i < TRACK_POINTS; i++) track[i] = {i * 1000.0, 30000.0};
    skyplot_point out[TRACK_POINTS];
    EXPECT_EQ(TRACK_POINTS, skyplot_track_line(track, out));
    skyplot_point p = skyplot_to_pixel(7, 30);
    EXPECT_EQ(p.x, out[7].x);
    EXPECT_EQ(p.y, out[7].y);

    // The edits build on each other. The line is cut before the first point that is below the
    // horizon or not a number, and the result is the count of points before it. An elevation of
    // exactly 0 still belongs to the line, as the last step shows.
    track[3].elevation = -1;
    EXPECT_EQ(3, skyplot_track_line(track, out));
    track[2].elevation = NAN;
    EXPECT_EQ(2, skyplot_track_line(track, out));
    track[0].elevation = -500;
    EXPECT_EQ(0, skyplot_track_line(track, out));
    track[0].elevation = 0;
    EXPECT_EQ(2, skyplot_track_line(track, out));
}

// A lead-in's future track: below the horizon first, then the pass, then
// below again.
TEST_F(Skyplot, ComingTrackLineSkipsThePointsBeforeTheRise)
{
    track_point track[TRACK_POINTS];
    for (int i = 0; i < TRACK_POINTS; i++) track[i] = {i * 1000.0, i < 20 ? -3000.0 : i < 40 ? 30000.0 : -1.0};
    // The NaN stands among the points before the rise and has to be skipped like them, not taken
    // as the end of the line.
    track[5].elevation = NAN;
    skyplot_point out[TRACK_POINTS];
    EXPECT_EQ(0, skyplot_track_line(track, out)) << "the dialog's rule";
    ASSERT_EQ(20, skyplot_coming_track_line(track, out));
    skyplot_point p = skyplot_to_pixel(20, 30);
    EXPECT_EQ(p.x, out[0].x);
    EXPECT_EQ(p.y, out[0].y);
    // Now point 0 is up and point 1 is below, so the line begins at once and ends after one point;
    // the later pass from point 20 on is not picked up.
    track[0].elevation = 45000;
    EXPECT_EQ(1, skyplot_coming_track_line(track, out)) << "up at once: as the dialog's";
    for (track_point &t : track) t.elevation = -3000;
    EXPECT_EQ(0, skyplot_coming_track_line(track, out));
}

TEST_F(Skyplot, StripWalksBackFromTheNewestSecond)
{
    const uint8_t newest_first[] = {2, 1, 0, 7, 2};
    // The index names the entry to be written next, so the newest second is the one before it, and
    // the walk wraps from entry 0 to entry 999.
    station.history.reception_index = 2;  // entries 1, 0, 999, 998, 997
    station.history.reception[1] = newest_first[0];
    station.history.reception[0] = newest_first[1];
    station.history.reception[999] = newest_first[2];
    station.history.reception[998] = newest_first[3];
    station.history.reception[997] = newest_first[4];
    skyplot_strip_pen pens[SKYPLOT_STRIP_SECONDS];
    skyplot_strip_pens(pens);
    const skyplot_strip_pen want[] = {SKYPLOT_PEN_USABLE, SKYPLOT_PEN_LOW, SKYPLOT_PEN_NONE,
                                      SKYPLOT_PEN_NONE /* 7 keeps the pen */, SKYPLOT_PEN_USABLE};
    for (int k = 0; k < 5; k++) EXPECT_EQ(want[k], pens[k]) << k;
}

TEST_F(Skyplot, StripCoversExactly270Seconds)
{
    station.history.reception_index = 0;  // starts at entry 999
    station.history.reception[999] = 2;
    station.history.reception[999 - 269] = 1;
    // pens[k] comes from entry 999 - k. The last of the 270 pens reads entry 730, so the value in
    // 729 must not show up anywhere.
    station.history.reception[999 - 270] = 2;  // one second too old
    skyplot_strip_pen pens[SKYPLOT_STRIP_SECONDS];
    skyplot_strip_pens(pens);
    EXPECT_EQ(SKYPLOT_PEN_USABLE, pens[0]);
    EXPECT_EQ(SKYPLOT_PEN_NONE, pens[1]);
    EXPECT_EQ(SKYPLOT_PEN_LOW, pens[269]);
}

TEST_F(Skyplot, StripWithBadValuesAndIndex)
{
    // 200 is no known reception value, and such a value keeps the pen in use. As no entry ever
    // selects a pen, the one the walk starts with, the outline pen, remains throughout.
    memset(station.history.reception, 200, sizeof station.history.reception);
    station.history.reception_index = 65535;  // out of range: taken modulo the length
    skyplot_strip_pen pens[SKYPLOT_STRIP_SECONDS];
    skyplot_strip_pens(pens);
    for (int k = 0; k < SKYPLOT_STRIP_SECONDS; k++) ASSERT_EQ(SKYPLOT_PEN_OUTLINE, pens[k]) << k;
    skyplot_rgb c = skyplot_strip_colour(SKYPLOT_PEN_USABLE);
    EXPECT_EQ(90, c.r);
    EXPECT_EQ(233, c.g);
    EXPECT_EQ(29, c.b);
}

TEST_F(Skyplot, PositionTexts)
{
    // -5 needs its sign although its whole part is 0, which a plain -5 / 10 would lose. -32768 has
    // no positive counterpart in 16 bits. -32000 turns into N/A only for a wanted position; for
    // the actual one it is printed as a number.
    const struct {
        char axis;
        int16_t tenths;
        int wanted;
        const char *text;
    } cases[] = {
        {'A', 1234, 0, "A:123.4°"},   {'A', 5, 0, "A:  0.5°"},
        {'E', -12, 0, "E:-1.2°"},     {'E', -5, 0, "E:-0.5°"},
        {'A', 3599, 1, "A:359.9°"},   {'A', -32000, 1, "A: N/A"},
        {'E', -32000, 1, "E: N/A"},   {'A', -32000, 0, "A:-3200.0°"},
        {'A', -32768, 0, "A:-3276.8°"}, {'E', 0, 1, "E:  0.0°"},
    };
    for (const auto &c : cases) {
        char out[SKYPLOT_TEXT_SIZE];
        skyplot_position_text(out, sizeof out, c.axis, c.tenths, c.wanted);
        EXPECT_STREQ(c.text, out) << c.tenths;
    }
    // This fails if the file is saved as UTF-8, where the sign starts with the byte C2.
    EXPECT_EQ('\xB0', "°"[0]);  // the texts are Windows-1250
}

TEST_F(Skyplot, CursorReadout)
{
    int az, el;
    skyplot_readout(281, 100, &az, &el);
    EXPECT_EQ(0, az);  // 359.99998 rounds to 360, shown as 0
    EXPECT_EQ(27, el);
    skyplot_readout(-1000, 282, &az, &el);
    EXPECT_EQ(270, az);
    EXPECT_EQ(0, el);  // outside the horizon
    char out[SKYPLOT_TEXT_SIZE];
    skyplot_readout_text(out, sizeof out, 5);
    EXPECT_STREQ("005°   ", out);
}

TEST_F(Skyplot, MarkerBlinksBetweenTrackColourAndItsXor)
{
    station.tracking.track_color = 0x00112233;  // blue 11, green 22, red 33
    // Every call flips the phase, and the declarators run in order, so a and c show the plain
    // colour. The other phase flips the top bit of each channel: 0x33 ^ 0x80 = 0xB3.
    skyplot_rgb a = skyplot_blink_next(), b = skyplot_blink_next(), c = skyplot_blink_next();
    EXPECT_EQ(0x33, a.r);
    EXPECT_EQ(0x22, a.g);
    EXPECT_EQ(0x11, a.b);
    EXPECT_EQ(0xB3, b.r);
    EXPECT_EQ(0xA2, b.g);
    EXPECT_EQ(0x91, b.b);
    EXPECT_EQ(a.r, c.r);
}

TEST_F(Skyplot, ElevationLabels)
{
    skyplot_label labels[SKYPLOT_LABELS_MAX];
    // The labels come axis by axis: entries 0 to 9 belong to the south axis, 10 starts the east
    // axis and 34 is the last one on the north axis. The indexes below depend on this order.
    ASSERT_EQ(10 + 8 + 8 + 9, skyplot_elevation_labels(labels));
    EXPECT_STREQ("0°", labels[0].text);  // south axis, "%d°"
    EXPECT_EQ(280 + 6, labels[0].at.x);
    EXPECT_EQ(540 - 15, labels[0].at.y);
    EXPECT_STREQ("90°", labels[9].text);
    EXPECT_STREQ(" 0°", labels[10].text);  // east axis, "%2d°"
    EXPECT_EQ(539 - 17, labels[10].at.x);
    EXPECT_STREQ("80°", labels[34].text);  // the north axis ends at 80
}

}  // namespace

TEST_F(Skyplot, RefreshNamesOnlyTheLayersWhoseValuesChanged)
{
    const unsigned all = SKYPLOT_CHANGED_ACTUAL | SKYPLOT_CHANGED_WANTED | SKYPLOT_CHANGED_BADGE |
                         SKYPLOT_CHANGED_SATELLITE | SKYPLOT_CHANGED_STRIP;
    // Each call compares the station with what the previous call saw and remembers the new values,
    // so asking twice gives 0 the second time.
    EXPECT_EQ(all, skyplot_refresh_changes()) << "the first refresh paints every layer";
    EXPECT_EQ(0u, skyplot_refresh_changes());
    struct {
        const char *what;
        void (*change)(void);
        unsigned layers;
    } changes[] = {
        {"antenna azimuth", [] { station.antenna.azimuth_tenths = 10; }, SKYPLOT_CHANGED_ACTUAL},
        {"antenna elevation", [] { station.antenna.elevation_tenths = 10; }, SKYPLOT_CHANGED_ACTUAL},
        {"wanted azimuth", [] { station.antenna.wanted_azimuth_tenths = NO_WANTED_POSITION; }, SKYPLOT_CHANGED_WANTED},
        {"wanted elevation", [] { station.antenna.wanted_elevation_tenths = 5; }, SKYPLOT_CHANGED_WANTED},
        {"safe mode", [] { station.operation.safe_mode = 1; }, SKYPLOT_CHANGED_BADGE},
        {"a new second of reception", [] { station.history.reception_index = 7; }, 0},  // every shown pen is still "none"
        {"a usable second", [] { station.history.reception[7] = 2, station.history.reception_index = 8; },
         SKYPLOT_CHANGED_STRIP},
        {"that second a step older", [] { station.history.reception_index = 9; }, SKYPLOT_CHANGED_STRIP},
        {"a value the plot does not show", [] { station.sensors.temperature_tenths_c = 123; }, 0},
    };
    // The rows build on one another. Entry 7 becomes the newest second when the index moves to 8,
    // and at index 9 the same entry stands one column older, which again changes the strip.
    for (const auto &c : changes) {
        c.change();
        EXPECT_EQ(c.layers, skyplot_refresh_changes()) << c.what;
        EXPECT_EQ(0u, skyplot_refresh_changes()) << c.what << ", unchanged since";
    }
    snprintf(station.tracking.satellite_name, sizeof station.tracking.satellite_name, "SAT");
    EXPECT_EQ((unsigned)SKYPLOT_CHANGED_SATELLITE, skyplot_refresh_changes());
    // While a satellite has a name its layer is reported at every refresh, even with no value
    // changed. After the name goes it is reported once more, so that the old marker gets painted
    // over.
    EXPECT_EQ((unsigned)SKYPLOT_CHANGED_SATELLITE, skyplot_refresh_changes()) << "its marker blinks";
    station.tracking.satellite_name[0] = 0;
    EXPECT_EQ((unsigned)SKYPLOT_CHANGED_SATELLITE, skyplot_refresh_changes()) << "gone: where it stood";
    EXPECT_EQ(0u, skyplot_refresh_changes());
}
