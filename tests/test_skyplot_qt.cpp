// The sky plot widget, checked on grabs of its painting on the offscreen platform.
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <string.h>

#include <memory>

#include "base/clock.h"
#include "base/station.h"
#include "base/ui.h"
#include "config/elevation_limit.h"
#include "console/control_dialog.h"
#include "console/skyplot.h"
#include "console/skyplot_qt.h"

namespace {

const int CLIENT_W = 563, CLIENT_H = 575;
// The plot's own height, as in the geometry: 565 of the client's 575 rows. Strip and rose are
// placed from it and not from the client height.
const int H = CLIENT_H - 10;

QColor rgb(skyplot_rgb c)
{
    return QColor(c.r, c.g, c.b);
}

// Runs a real widget against the global station and dialog values. Nothing is shown on a screen:
// each test changes the globals, takes a grab and compares pixels, with positions worked out by
// the core's own transform.
class SkyplotQt : public testing::Test {
protected:
    void SetUp() override
    {
        station_reset();
        dialog_values = {};
        skyplot_reset();
        elevation_limit_reset();
        ui_reset();
        plot.reset(skyplot_create(nullptr));
        plot->resize(CLIENT_W, CLIENT_H);
        // The tests call skyplot_to_pixel before their own first grab, so the geometry has to fit
        // this size already. No satellite is set here, so the blinking marker still starts in its
        // plain colour.
        shot();  // a hidden widget takes its size with its first paint
    }
    void TearDown() override
    {
        // The widget goes first, while the limit list it paints from is still valid. The list may
        // lead into this fixture's points, which die with it, so the global pointer must not keep
        // them for the next test.
        plot.reset();
        limit_points = nullptr;  // the fixture's own points, not the loader's
        clock_release();
    }
    // Every call is one complete paint and therefore also one step of the satellite's blinking.
    // The 32-bit format without alpha makes the pixels comparable with opaque colours.
    QImage shot() { return plot->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    static QColor at(const QImage &img, skyplot_point p) { return img.pixelColor(p.x, p.y); }

    std::unique_ptr<QWidget> plot;
    // Storage for the limit chain of a test. It is a member because limit_points refers to it at
    // each paint.
    limit_point points[2] = {};
};

TEST_F(SkyplotQt, BackgroundFillsTheClient)
{
    QImage img = shot();
    ASSERT_EQ(CLIENT_W, img.width());  // W x (H + 10) reaches the screen
    ASSERT_EQ(CLIENT_H, img.height());
    // Between the 40° and 50° rings on the diagonal, nothing but background.
    EXPECT_EQ(rgb(SKYPLOT_BACKGROUND), img.pixelColor(281 + 90, 282 - 90));
    EXPECT_EQ(rgb(SKYPLOT_BACKGROUND), img.pixelColor(281 - 90, 282 + 90));
}

TEST_F(SkyplotQt, ActualAndWantedMarkersAtTheirPixels)
{
    // Antenna values are in tenths of a degree: 450 is 45.0 and 1355 is 135.5.
    station.antenna.azimuth_tenths = 450;
    station.antenna.elevation_tenths = 300;
    station.antenna.wanted_azimuth_tenths = 1355;
    station.antenna.wanted_elevation_tenths = 205;
    QImage img = shot();
    EXPECT_EQ(rgb(SKYPLOT_ACTUAL), at(img, skyplot_to_pixel(45, 30)));
    EXPECT_EQ(rgb(SKYPLOT_WANTED), at(img, skyplot_to_pixel(135.5, 20.5)));
    skyplot_point w = skyplot_to_pixel(135.5, 20.5);
    EXPECT_EQ(QColor(Qt::black), img.pixelColor(w.x + 7, w.y));  // the black outline at radius 7
}

TEST_F(SkyplotQt, NoWantedMarkerWithoutAWantedPosition)
{
    // One missing axis is enough to leave the marker out, even when the other axis holds a valid
    // angle.
    const int16_t cases[][2] = {{NO_WANTED_POSITION, 300}, {900, NO_WANTED_POSITION}};
    for (const auto &c : cases) {
        station.antenna.wanted_azimuth_tenths = c[0];
        station.antenna.wanted_elevation_tenths = c[1];
        QImage img = shot();
        int wanted = 0;
        // Everywhere but the "Žádaná" texts at the top right.
        for (int y = 0; y < img.height(); y++)
            for (int x = 0; x < img.width(); x++)
                if (!(x >= CLIENT_W - 90 && y < 90) && img.pixelColor(x, y) == rgb(SKYPLOT_WANTED))
                    wanted++;
        EXPECT_EQ(0, wanted) << c[0] << "/" << c[1];
    }
}

// One row through the plot with and without a limit: the tint appears only
// below the limit, and the grid pixels there stay grid.
TEST_F(SkyplotQt, LimitRegionTintsAndLetsTheGridShowThrough)
{
    const int row = 282 - 40;  // crosses the rings well away from the axes
    QImage clear = shot();
    // The limit is 40 degrees between azimuths 0 and 180. The scan begins just right of the
    // vertical axis and stays in that half, so what counts as tinted depends on the elevation
    // alone.
    points[0] = {0, 40, &points[1]};
    points[1] = {180, 40, nullptr};
    limit_points = points;
    QImage tinted = shot();
    // The tint is the background value 200 with the bits of 100 added to red only: 200 | 100 =
    // 236.
    const QColor tint(200 | 100, 200, 200);
    int tinted_px = 0, grid_kept = 0;
    for (int x = 281 + 2; x < CLIENT_W; x++) {
        // The raw elevation sorts the pixels. Those within 2 degrees of the horizon or of the
        // limit are left out, because the region is a circle of slightly different centre and
        // radius than the grid, and its edge can fall on either side there.
        double az, el, raw;
        skyplot_from_pixel(x, row, &az, &el, &raw);
        QColor before = clear.pixelColor(x, row), after = tinted.pixelColor(x, row);
        if (before == rgb(SKYPLOT_GRID)) {
            EXPECT_EQ(rgb(SKYPLOT_GRID), after) << x;
            if (raw > 2 && raw < 38) grid_kept++;
        } else if (before == rgb(SKYPLOT_BACKGROUND) && raw > 2 && raw < 38) {
            EXPECT_EQ(tint, after) << x;
            tinted_px += after == tint;
        } else if (before == rgb(SKYPLOT_BACKGROUND) && raw > 42) {
            EXPECT_EQ(before, after) << x;
        }
    }
    // The loop compares nothing if no pixel falls into its classes, so these counts make sure that
    // both tinted and grid pixels were met.
    EXPECT_GT(tinted_px, 50);
    EXPECT_GE(grid_kept, 3);  // the rings at 10, 20 and 30 degrees
}

TEST_F(SkyplotQt, ParkBadgeOnlyInSafeMode)
{
    // The point lies inside the badge but left of its letters, so it shows the plain badge colour.
    const QPoint badge(SKYPLOT_BADGE_X + 2, SKYPLOT_BADGE_Y + 3);  // in the leading blank
    EXPECT_EQ(rgb(SKYPLOT_BACKGROUND), shot().pixelColor(badge));
    station.operation.safe_mode = 1;
    EXPECT_EQ(rgb(SKYPLOT_BADGE), shot().pixelColor(badge));
}

TEST_F(SkyplotQt, SatelliteMarkerAlternatesBetweenPaints)
{
    strcpy(station.tracking.satellite_name, "NOAA 19");
    station.tracking.track_color = 0x0000C000;
    station.tracking.azimuth_deg = 200;
    station.tracking.elevation_deg = 40;
    // Azimuth 180 with elevation 0 puts both antenna markers on the south horizon, far from the
    // satellite at azimuth 200, elevation 40.
    station.antenna.azimuth_tenths = station.antenna.wanted_azimuth_tenths = 1800;  // the antenna markers out of the way
    // Both tracks begin at elevation -1, and a track line stops at its first point below the
    // horizon, so neither has any points to draw.
    station.tracking.past_track[0] = {10000, -1000};  // neither track is drawn
    station.tracking.future_track[0] = {350000, -1000};
    skyplot_point m = skyplot_to_pixel(200, 40);
    // Three paints in order: plain, flipped, plain. The flip changes the top bit of each channel,
    // so (0, C0, 0) becomes (80, 40, 80).
    QColor a = at(shot(), m), b = at(shot(), m), c = at(shot(), m);
    EXPECT_EQ(QColor(0, 0xC0, 0), a);
    EXPECT_EQ(QColor(0x80, 0x40, 0x80), b);
    EXPECT_EQ(a, c);
    // The connecting line still runs, elevations raised to the horizon.
    skyplot_point p = skyplot_to_pixel(10, 0), f = skyplot_to_pixel(350, 0);
    // The chord between the first points of the two tracks, at azimuths 10 and 350, crosses the
    // north axis at its middle. This is the fourth paint, when the marker has its flipped colour,
    // yet the line keeps the plain one.
    EXPECT_EQ(QColor(0, 0xC0, 0), shot().pixelColor((p.x + f.x) / 2, (p.y + f.y) / 2));
}

TEST_F(SkyplotQt, TracksDrawnInTheTrackColour)
{
    strcpy(station.tracking.satellite_name, "NOAA 19");
    // The lowest byte is red, so this is (E0, 0, 0).
    station.tracking.track_color = 0x000000E0;
    for (int i = 0; i < TRACK_POINTS; i++) {
        station.tracking.past_track[i] = {300000.0 - i * 1000, 30000};
        station.tracking.future_track[i] = {300000.0 + i * 1000, 30000};
    }
    station.tracking.azimuth_deg = 300;
    station.tracking.elevation_deg = 30;
    QImage img = shot();
    // Point 40 of the past track is at azimuth 300 - 40 = 260, and point 40 of the future track at
    // 340. Both are far enough from the satellite at 300 not to be covered by its marker.
    EXPECT_EQ(QColor(0xE0, 0, 0), at(img, skyplot_to_pixel(260, 30)));  // past, well off the marker
    EXPECT_EQ(QColor(0xE0, 0, 0), at(img, skyplot_to_pixel(340, 30)));  // future
    station.tracking.satellite_name[0] = 0;
    EXPECT_NE(QColor(0xE0, 0, 0), at(shot(), skyplot_to_pixel(260, 30)));
}

TEST_F(SkyplotQt, NewestStripColumnAtTheRight)
{
    station.history.reception_index = 10;
    station.history.reception[9] = 2;
    station.history.reception[8] = 1;
    QImage img = shot();
    // Each second is two pixels wide, counted from the right: entry 9 fills columns 549 and 550,
    // entry 8 fills 547 and 548. The 270 seconds take 540 columns, 11 to 550, with the outline
    // just outside at 10 and 551. The lower outline at H + 3 lies in the extra rows below the plot
    // height.
    EXPECT_EQ(rgb(SKYPLOT_HISTORY_USABLE), img.pixelColor(550, H - 2));
    EXPECT_EQ(rgb(SKYPLOT_HISTORY_USABLE), img.pixelColor(549, H - 6));
    EXPECT_EQ(rgb(SKYPLOT_HISTORY_LOW), img.pixelColor(548, H - 2));
    EXPECT_EQ(rgb(SKYPLOT_HISTORY_LOW), img.pixelColor(547, H - 2));
    EXPECT_EQ(rgb(SKYPLOT_HISTORY_NONE), img.pixelColor(546, H - 2));
    EXPECT_EQ(rgb(SKYPLOT_HISTORY_NONE), img.pixelColor(11, H));
    EXPECT_EQ(QColor(Qt::black), img.pixelColor(551, H));  // the outline
    EXPECT_EQ(QColor(Qt::black), img.pixelColor(300, H + 3));
    EXPECT_EQ(QColor(Qt::black), img.pixelColor(10, H - 7));
}

TEST_F(SkyplotQt, NegativeElevationOnTheHorizonWithItsText)
{
    station.antenna.azimuth_tenths = 900;
    station.antenna.elevation_tenths = -12;
    QImage img = shot();
    // The marker is held at elevation 0 while the text keeps the true value of -1.2.
    EXPECT_EQ(rgb(SKYPLOT_ACTUAL), at(img, skyplot_to_pixel(90, 0)));

    // The same text drawn the plot's way, compared pixel by pixel.
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(SKYPLOT_POSITION_FONT_PX);
    QFontMetrics fm(f);
    const QString text = QStringLiteral("E:-1.2°");
    QRect cell(SKYPLOT_TEXT_LEFT, SKYPLOT_TEXT_ELEV_Y, fm.horizontalAdvance(text), fm.height());
    QImage ref(img.size(), QImage::Format_RGB32);
    ref.fill(rgb(SKYPLOT_BACKGROUND));
    {
        QPainter p(&ref);
        p.setFont(f);
        p.setPen(rgb(SKYPLOT_ACTUAL));
        // drawText takes the baseline, so the ascent is added to the top of the cell.
        p.drawText(cell.x(), cell.y() + fm.ascent(), text);
    }
    int differ = 0, inked = 0;
    for (int y = cell.top(); y <= cell.bottom(); y++)
        for (int x = cell.left(); x <= cell.right(); x++) {
            differ += img.pixel(x, y) != ref.pixel(x, y);
            inked += ref.pixelColor(x, y) != rgb(SKYPLOT_BACKGROUND);
        }
    // The comparison covers the text cell only. The ink count guards against a reference without
    // letters, which an empty cell of the plot would match.
    EXPECT_EQ(0, differ);
    EXPECT_GT(inked, 40);
}

TEST_F(SkyplotQt, CompassRoseAtTheBottomRight)
{
    QImage rose(QStringLiteral(":/132.png"));
    ASSERT_EQ(QSize(SKYPLOT_ROSE_W, SKYPLOT_ROSE_H), rose.size());
    QImage img = shot();
    const int x0 = CLIENT_W - SKYPLOT_ROSE_RIGHT, y0 = H - SKYPLOT_ROSE_UP;
    int differ = 0;
    for (int y = 0; y < rose.height(); y++)
        for (int x = 0; x < rose.width(); x++)
            differ += rose.pixelColor(x, y) != img.pixelColor(x0 + x, y0 + y);
    // No pixel may differ, so the picture has to be drawn unscaled and with nothing painted over
    // it.
    EXPECT_EQ(0, differ);
}

void send_mouse(QWidget *w, QEvent::Type type, QPoint at, Qt::MouseButtons held)
{
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::LeftButton, held,
                  Qt::NoModifier);
    // sendEvent returns only after the widget has handled the event, so the caller can check
    // cursor and station at once. Here held means the buttons still down after the event, which is
    // none for a release.
    QApplication::sendEvent(w, &e);
}

TEST_F(SkyplotQt, MouseSetsTheTargetWithItsCursors)
{
    // The hook is a plain function pointer, and a lambda converts to one only without captures, so
    // the strings have to be static. Every id other than 1006 lands in last_e.
    static std::string last_a, last_e;
    ui_hooks h = {};
    h.set_text = [](int id, const char *text) { (id == 1006 ? last_a : last_e) = text; };
    ui_install(&h);
    // A fixed tick of 99000 ms after the activation takes the real clock out of the 500 ms rule.
    clock_set_tick(100000);
    dialog_values.activated = 1;
    dialog_values.activate_tick_ms = 1000;

    send_mouse(plot.get(), QEvent::MouseButtonPress, QPoint(281, 100), Qt::LeftButton);
    EXPECT_EQ(Qt::BitmapCursor, plot->cursor().shape());
    EXPECT_EQ(QPoint(16, 15), plot->cursor().hotSpot());
    EXPECT_EQ(QSize(32, 32), plot->cursor().pixmap().size());
    EXPECT_EQ(0, station.manual.azimuth_deg);
    EXPECT_EQ("0", last_a);
    EXPECT_EQ(1, station.manual.changed);

    send_mouse(plot.get(), QEvent::MouseMove, QPoint(281, 282), Qt::LeftButton);
    EXPECT_EQ(90, station.manual.elevation_deg);
    EXPECT_EQ("90", last_e);
    // 284 pixels left of the centre is beyond the radius of 258, so the cursor changes while the
    // elevation set before stays.
    send_mouse(plot.get(), QEvent::MouseMove, QPoint(-3, 282), Qt::LeftButton);
    EXPECT_EQ(Qt::ForbiddenCursor, plot->cursor().shape());
    EXPECT_EQ(90, station.manual.elevation_deg);
    send_mouse(plot.get(), QEvent::MouseButtonRelease, QPoint(-3, 282), Qt::NoButton);
    EXPECT_EQ(Qt::ArrowCursor, plot->cursor().shape());

    station.operation.automatic = 1;
    station.manual.changed = 0;
    send_mouse(plot.get(), QEvent::MouseButtonPress, QPoint(300, 300), Qt::LeftButton);
    EXPECT_EQ(0, station.manual.changed);
    // The ignored press leaves the cursor alone, so the arrow from the release is still there.
    EXPECT_EQ(Qt::ArrowCursor, plot->cursor().shape());
    // TearDown does not remove the hooks, so the test does it itself.
    ui_reset();
}

TEST_F(SkyplotQt, TinyAndHugeSizesPaintWithoutFault)
{
    // Heights up to 10 leave the plot itself no rows at all. The huge elevation, the NaN track
    // point and the one-point limit are painted at every size, so the extreme values meet the
    // extreme geometry.
    const QSize sizes[] = {{0, 0}, {1, 1}, {5, 9}, {40, 12}, {2000, 1500}};
    strcpy(station.tracking.satellite_name, "X");
    points[0] = {200, 10, nullptr};
    limit_points = points;
    station.tracking.elevation_deg = 1e300;
    station.tracking.past_track[0] = {NAN, NAN};
    for (QSize s : sizes) {
        plot->resize(s);
        QImage img = plot->grab().toImage();
        EXPECT_EQ(s, img.size());
    }
}

}  // namespace

// The plot on the screen, refreshed as the dialog refreshes it, one state after
// another: after each refresh what it shows must be, pixel for pixel, what one
// whole paint of that state gives. Each row changes the state of the row
// before, so a layer that is not repainted where it stood shows as a stale
// pixel. The cursor stays where the platform puts it, the same for both.
TEST(SkyplotSteps, PaintingInStepsShowsWhatAWholePaintShows)
{
    station_reset();
    dialog_values = {};
    skyplot_reset();
    elevation_limit_reset();
    ui_reset();
    // Static, so that the lambdas in the table can reach them without captures and still convert
    // to function pointers.
    static limit_point four[4], mask[360];
    four[0] = {0, 5, &four[1]};
    four[1] = {90, 15, &four[2]};
    four[2] = {180, 5, &four[3]};
    four[3] = {270, 30, nullptr};
    // A jagged limit with one point per degree and elevations from 5 to 29: point 1 has 5 + 7 =
    // 12, point 4 has 5 + 28 % 25 = 8. The last point ends the chain.
    for (int i = 0; i < 360; i++) mask[i] = {(uint16_t)i, (uint16_t)(5 + (i * 7) % 25), i < 359 ? &mask[i + 1] : nullptr};
    // Puts a satellite at the given position with its past track 2 degrees of azimuth back per
    // point and its future track 2 degrees on. Both sink as they go, so both lines end at the
    // horizon: from 40 the past track is at -2 by point 21, the future one at -1 by point 41.
    auto pass = [](int az0, int culmination) {
        strcpy(station.tracking.satellite_name, "ZENDRO-SAT");
        station.tracking.track_color = 0x0080FF;
        for (int i = 0; i < TRACK_POINTS; i++) {
            station.tracking.past_track[i] = {(double)((az0 - 2 * i + 360) % 360) * 1000, (double)(culmination - 2 * i) * 1000};
            station.tracking.future_track[i] = {(double)((az0 + 2 * i) % 360) * 1000, (double)(culmination - i) * 1000};
        }
        station.tracking.azimuth_deg = az0;
        station.tracking.elevation_deg = culmination;
    };
    struct {
        const char *what;
        void (*apply)(void);
    } rows[] = {
        {"at start, no wanted position", [] {}},
        {"the antenna and a wanted position", [] { station.antenna.azimuth_tenths = 1234, station.antenna.elevation_tenths = 456, station.antenna.wanted_azimuth_tenths = 1300, station.antenna.wanted_elevation_tenths = 500; }},
        {"a four-point mask", [] { limit_points = four; }},
        {"safe mode", [] { station.operation.safe_mode = 1; }},
        {"safe mode over, the antenna on", [] { station.operation.safe_mode = 0, station.antenna.azimuth_tenths = 1300, station.antenna.elevation_tenths = 500; }},
        {"a satellite with its tracks", [] {}},
        {"the satellite blinks", [] {}},
        {"the satellite further on", [] {}},
        {"a track below the horizon at its start", [] { station.tracking.past_track[0].elevation = -1000; }},
        {"markers off the plot", [] { station.antenna.azimuth_tenths = -32000, station.antenna.elevation_tenths = -900, station.antenna.wanted_elevation_tenths = 32000, station.tracking.elevation_deg = -80, station.tracking.azimuth_deg = 1e6; }},
        {"the satellite gone", [] { station.tracking.satellite_name[0] = 0; }},
        {"the strip full", [] { for (int i = 0; i < RECEPTION_SECONDS; i++) station.history.reception[i] = (uint8_t)(i / 7 % 3); station.history.reception_index = 400; }},
        {"the strip a second on", [] { station.history.reception_index = 401; }},
        {"a 360-point mask, negative elevation", [] { limit_points = mask; station.antenna.azimuth_tenths = 900, station.antenna.elevation_tenths = -12; }},
        {"no wanted position again", [] { station.antenna.wanted_azimuth_tenths = station.antenna.wanted_elevation_tenths = NO_WANTED_POSITION; }},
    };
    std::unique_ptr<QWidget> plot(skyplot_create(nullptr));
    plot->resize(CLIENT_W, CLIENT_H);
    plot->show();
    // Only an exposed window gets paint events, and without them there would be no stepwise
    // picture to compare.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(plot.get()));
    int n = 0;
    for (const auto &row : rows) {
        // The satellite rows are found by their position in the table: 5 is "a satellite with its
        // tracks" and 7 is "the satellite further on". A row inserted before them has to move
        // these numbers too. Row 6 between them changes no value, so only the blinking differs.
        if (n == 5) pass(200, 40);
        if (n == 7) pass(210, 45);
        row.apply();
        n++;
        skyplot_refresh(plot.get());
        // The pending repaints have to be delivered before the pictures are taken, or the shown
        // one would still be that of the row before.
        QApplication::processEvents();
        QImage shown = skyplot_shown_picture(plot.get()), whole = skyplot_whole_picture(plot.get());
        ASSERT_EQ(whole.size(), shown.size()) << row.what;
        // Every differing pixel is counted, but only the first in reading order is kept for the
        // message, where it points to the layer left stale.
        int differ = 0;
        QPoint first;
        for (int y = 0; y < whole.height(); y++)
            for (int x = 0; x < whole.width(); x++)
                if (whole.pixel(x, y) != shown.pixel(x, y) && !differ++) first = QPoint(x, y);
        EXPECT_EQ(0, differ) << row.what << ": first at " << first.x() << "," << first.y();
    }
    plot.reset();
    // Later tests share this pointer, so it must not keep leading to the masks of this one.
    limit_points = nullptr;
}
