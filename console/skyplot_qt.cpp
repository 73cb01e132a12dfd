// The sky plot widget: paints what console/skyplot.h decides into an
// off-screen image, copies it to the screen in one draw, and turns the mouse
// into the core's press, drag and release.
//
// Painting in steps: the static layers (background, grid and rings, limit
// region, labels) are drawn once into a cached image for each size and limit
// set; a paint copies that image and draws the moving layers (satellite,
// markers, texts, readout), the compass rose and the strip over it, clipped to
// the region being painted. A refresh of the dialog's values invalidates only
// the layers whose values changed, each where it stood and where it now stands,
// so the picture is the one a whole paint would give at a fraction of its cost.
#include "console/skyplot_qt.h"

#include <QCursor>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>
#include <QPixmap>
#include <QRegion>
#include <QWidget>

#include <algorithm>

#include "base/clock.h"
#include "base/hash.h"
#include "base/qtext_qt.h"
#include "base/station.h"
#include "config/elevation_limit.h"
#include "console/skyplot.h"

static void skyplot_init_resources(void)
{
    Q_INIT_RESOURCE(skyplot);
}

namespace {

const char *const ARIAL = "Arial";
const char *const TARGET_CURSOR_FILE = ":/131.png";
const char *const COMPASS_ROSE_FILE = ":/132.png";

QColor colour(skyplot_rgb c)
{
    return QColor(c.r, c.g, c.b);
}

QFont arial(int pixels, QFont::Weight weight)
{
    QFont f(QString::fromLatin1(ARIAL));
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

QRect circle_box(skyplot_point c, int radius)
{
    return QRect(c.x - radius, c.y - radius, 2 * radius, 2 * radius);
}

// Text with its top-left at (x, y), as the plot places every text; an opaque
// background fills the text's cell first.
void draw_text(QPainter &p, int x, int y, const char *cp1250, const QColor *background)
{
    QString text = qt_text(cp1250);
    QFontMetrics fm(p.font());
    if (background)
        p.fillRect(QRect(x, y, fm.horizontalAdvance(text), fm.height()), *background);
    p.drawText(x, y + fm.ascent(), text);
}

void paint_grid(QPainter &p)
{
    p.setPen(QPen(colour(SKYPLOT_GRID), 1));
    skyplot_point a, b, c, d;
    skyplot_axes(&a, &b, &c, &d);
    p.drawLine(a.x, a.y, b.x, b.y);
    p.drawLine(c.x, c.y, d.x, d.y);
    p.setBrush(Qt::NoBrush);
    for (int e = 0; e <= SKYPLOT_RING_LAST; e += SKYPLOT_RING_STEP) {
        skyplot_point tl, br;
        skyplot_ring_box(e, &tl, &br);
        p.drawEllipse(QRect(tl.x, tl.y, br.x - tl.x, br.y - tl.y));
    }
}

// The region merges into what is below it, so the grid shows through.
void paint_limit_region(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour(SKYPLOT_LIMIT));
    p.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
    for (const limit_point *lp = limit_points; lp; lp = lp->next) {
        skyplot_point pts[SKYPLOT_LIMIT_MAX_POINTS];
        int n = skyplot_limit_outline(lp, pts);
        QPainterPath path;
        path.moveTo(pts[0].x, pts[0].y);
        for (int i = 1; i < n; i++) path.lineTo(pts[i].x, pts[i].y);
        p.drawPath(path);
    }
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void paint_labels(QPainter &p, const QFont &font)
{
    p.setFont(font);
    p.setPen(colour(SKYPLOT_GRID));
    skyplot_label labels[SKYPLOT_LABELS_MAX];
    int n = skyplot_elevation_labels(labels);
    for (int i = 0; i < n; i++) draw_text(p, labels[i].at.x, labels[i].at.y, labels[i].text, nullptr);
}

void paint_track(QPainter &p, const track_point *track)
{
    skyplot_point pts[TRACK_POINTS];
    int n = skyplot_track_line(track, pts);
    for (int i = 1; i < n; i++) p.drawLine(pts[i - 1].x, pts[i - 1].y, pts[i].x, pts[i].y);
}

// Where the markers and the connecting line stand; the painting and the
// regions of the moving layers both place them here.
skyplot_point actual_pixel(void)
{
    return skyplot_to_pixel(station.antenna.azimuth_tenths / 10.0, station.antenna.elevation_tenths > 0 ? station.antenna.elevation_tenths / 10.0 : 0);
}

int wanted_pixel(skyplot_point *w)
{
    if (station.antenna.wanted_azimuth_tenths == NO_WANTED_POSITION || station.antenna.wanted_elevation_tenths == NO_WANTED_POSITION) return 0;
    *w = skyplot_to_pixel(station.antenna.wanted_azimuth_tenths / 10.0, station.antenna.wanted_elevation_tenths / 10.0);
    return 1;
}

// From the newest past point to the first future one, raised to the horizon.
void connecting_line(skyplot_point *a, skyplot_point *b)
{
    const track_point &past = station.tracking.past_track[0], &future = station.tracking.future_track[0];
    *a = skyplot_to_pixel(past.azimuth / 1000, past.elevation > 0 ? past.elevation / 1000 : 0);
    *b = skyplot_to_pixel(future.azimuth / 1000, future.elevation > 0 ? future.elevation / 1000 : 0);
}

void paint_satellite(QPainter &p, skyplot_rgb brush)
{
    if (!station.tracking.satellite_name[0]) return;
    p.setPen(QPen(colour(skyplot_colorref(station.tracking.track_color)), SKYPLOT_TRACK_PEN_WIDTH));
    p.setBrush(colour(brush));
    paint_track(p, station.tracking.past_track);
    paint_track(p, station.tracking.future_track);
    skyplot_point a, b;
    connecting_line(&a, &b);
    p.drawLine(a.x, a.y, b.x, b.y);
    p.drawEllipse(circle_box(skyplot_to_pixel(station.tracking.azimuth_deg, station.tracking.elevation_deg), SKYPLOT_SAT_RADIUS));
}

// No wanted marker while the RCU2 holds no wanted position: the formula would
// put it far outside the plot anyway.
void paint_antenna(QPainter &p)
{
    p.setPen(QPen(Qt::black, 1));
    skyplot_point w;
    if (wanted_pixel(&w)) {
        p.setBrush(colour(SKYPLOT_WANTED));
        p.drawEllipse(circle_box(w, SKYPLOT_WANTED_RADIUS));
    }
    p.setBrush(colour(SKYPLOT_ACTUAL));
    p.drawEllipse(circle_box(actual_pixel(), SKYPLOT_ACTUAL_RADIUS));
}

void paint_position_column(QPainter &p, int x, skyplot_rgb c, const char *title, int16_t azim,
                           int16_t elev, int wanted)
{
    const QColor bg = colour(SKYPLOT_BACKGROUND);
    char text[SKYPLOT_TEXT_SIZE];
    p.setPen(colour(c));
    draw_text(p, x, SKYPLOT_TEXT_TITLE_Y, title, &bg);
    skyplot_position_text(text, sizeof text, 'A', azim, wanted);
    draw_text(p, x, SKYPLOT_TEXT_AZIM_Y, text, &bg);
    skyplot_position_text(text, sizeof text, 'E', elev, wanted);
    draw_text(p, x, SKYPLOT_TEXT_ELEV_Y, text, &bg);
}

void paint_positions(QPainter &p, const QFont &font)
{
    const skyplot_geometry *g = skyplot_geom();
    p.setFont(font);
    paint_position_column(p, SKYPLOT_TEXT_LEFT, SKYPLOT_ACTUAL, SKYPLOT_ACTUAL_TITLE, station.antenna.azimuth_tenths,
                          station.antenna.elevation_tenths, 0);
    paint_position_column(p, g->W - SKYPLOT_TEXT_RIGHT_INSET, SKYPLOT_WANTED, SKYPLOT_WANTED_TITLE,
                          station.antenna.wanted_azimuth_tenths, station.antenna.wanted_elevation_tenths, 1);
    if (station.operation.safe_mode) {
        const QColor badge = colour(SKYPLOT_BADGE);
        p.setPen(Qt::black);
        draw_text(p, SKYPLOT_BADGE_X, SKYPLOT_BADGE_Y, SKYPLOT_PARK_BADGE, &badge);
    }
}

void paint_readout(QPainter &p, const QFont &font, QPoint cursor)
{
    const skyplot_geometry *g = skyplot_geom();
    const QColor bg = colour(SKYPLOT_BACKGROUND);
    int az, el;
    char text[SKYPLOT_TEXT_SIZE];
    skyplot_readout(cursor.x(), cursor.y(), &az, &el);
    p.setFont(font);
    p.setPen(Qt::black);
    int ya = g->H - SKYPLOT_READOUT_AZIM_UP, ye = g->H - SKYPLOT_READOUT_ELEV_UP;
    draw_text(p, SKYPLOT_READOUT_LABEL_X, ya, SKYPLOT_READOUT_AZIM, &bg);
    skyplot_readout_text(text, sizeof text, az);
    draw_text(p, SKYPLOT_READOUT_VALUE_X, ya, text, &bg);
    draw_text(p, SKYPLOT_READOUT_LABEL_X, ye, SKYPLOT_READOUT_ELEV, &bg);
    skyplot_readout_text(text, sizeof text, el);
    draw_text(p, SKYPLOT_READOUT_VALUE_X, ye, text, &bg);
}

// The strip's columns end one pixel above the outline's bottom edge, as a
// line drawn to a point stops short of it.
void paint_strip(QPainter &p)
{
    const int H = skyplot_geom()->H;
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    const QPoint outline[] = {
        {SKYPLOT_STRIP_LEFT, H + SKYPLOT_STRIP_TOP},     {SKYPLOT_STRIP_LEFT, H + SKYPLOT_STRIP_BOTTOM},
        {SKYPLOT_STRIP_RIGHT, H + SKYPLOT_STRIP_BOTTOM}, {SKYPLOT_STRIP_RIGHT, H + SKYPLOT_STRIP_TOP},
        {SKYPLOT_STRIP_LEFT, H + SKYPLOT_STRIP_TOP},
    };
    p.drawPolyline(outline, 5);
    skyplot_strip_pen pens[SKYPLOT_STRIP_SECONDS];
    skyplot_strip_pens(pens);
    // Column k is two one-pixel lines at x - 1 and x from top to bottom, both
    // ends included: a run of columns in one pen is one filled rectangle.
    const int top = H + SKYPLOT_STRIP_COLUMN_TOP, bottom = H + SKYPLOT_STRIP_BOTTOM - 1;
    for (int k = 0, run; k < SKYPLOT_STRIP_SECONDS; k += run) {
        for (run = 1; k + run < SKYPLOT_STRIP_SECONDS && pens[k + run] == pens[k]; run++) {}
        int right = SKYPLOT_STRIP_NEWEST_X - 2 * k, left = SKYPLOT_STRIP_NEWEST_X - 2 * (k + run - 1) - 1;
        p.fillRect(QRect(QPoint(left, top), QPoint(right, bottom)), colour(skyplot_strip_colour(pens[k])));
    }
}

// Slack around a text cell, a marker's box and a line's box, so that glyph
// overhang, outline pens and line ends always fall inside the region that is
// repainted for them.
enum { TEXT_SLACK = 3, MARKER_SLACK = 2, LINE_SLACK = SKYPLOT_TRACK_PEN_WIDTH + 1 };

QRect text_cell(const QFont &font, int x, int y, const char *cp1250)
{
    QFontMetrics fm(font);
    return QRect(x, y, fm.horizontalAdvance(qt_text(cp1250)), fm.height())
        .adjusted(-TEXT_SLACK, -TEXT_SLACK, TEXT_SLACK, TEXT_SLACK);
}

QRect marker_rect(skyplot_point c, int radius)
{
    return circle_box(c, radius).adjusted(-MARKER_SLACK, -MARKER_SLACK, MARKER_SLACK, MARKER_SLACK);
}

QRect line_rect(skyplot_point a, skyplot_point b)
{
    return QRect(QPoint(std::min(a.x, b.x), std::min(a.y, b.y)), QPoint(std::max(a.x, b.x), std::max(a.y, b.y)))
        .adjusted(-LINE_SLACK, -LINE_SLACK, LINE_SLACK, LINE_SLACK);
}

// The boxes of the texts that change, worked out once for the fonts: a
// refresh places them without measuring any text.
struct text_boxes {
    QSize column;  // a position column: its title, azimuth and elevation rows at their widest
    QRect badge;
    QRect readout;  // both rows of the cursor readout, for H = 0
};

text_boxes measure_texts(const QFont &position_font, const QFont &readout_font)
{
    static const char *const widest[] = {SKYPLOT_ACTUAL_TITLE, SKYPLOT_WANTED_TITLE, "A:-3276.8°", "E:-3276.8°",
                                         "A:3276.7°", "E:3276.7°", "A: N/A", "E: N/A"};
    int w = 0;
    for (const char *t : widest) w = std::max(w, text_cell(position_font, 0, 0, t).width());
    QRect elev_row = text_cell(position_font, 0, SKYPLOT_TEXT_ELEV_Y, "E:");
    text_boxes b;
    b.column = QSize(w, elev_row.bottom() + 1 - (SKYPLOT_TEXT_TITLE_Y - TEXT_SLACK));
    b.badge = text_cell(position_font, SKYPLOT_BADGE_X, SKYPLOT_BADGE_Y, SKYPLOT_PARK_BADGE);
    b.readout = text_cell(readout_font, SKYPLOT_READOUT_LABEL_X, -SKYPLOT_READOUT_AZIM_UP, SKYPLOT_READOUT_AZIM) |
                text_cell(readout_font, SKYPLOT_READOUT_VALUE_X, -SKYPLOT_READOUT_ELEV_UP, "888°   ");
    b.readout.adjust(0, 0, QFontMetrics(readout_font).horizontalAdvance(QStringLiteral("8888")), 0);
    return b;
}

QRect column_rect(const text_boxes &b, int x)
{
    return QRect(QPoint(x - TEXT_SLACK, SKYPLOT_TEXT_TITLE_Y - TEXT_SLACK), b.column);
}

QRect satellite_marker(void)
{
    return marker_rect(skyplot_to_pixel(station.tracking.azimuth_deg, station.tracking.elevation_deg), SKYPLOT_SAT_RADIUS);
}

void add_track(QRegion &r, const track_point *track)
{
    skyplot_point pts[TRACK_POINTS];
    int n = skyplot_track_line(track, pts);
    for (int i = 1; i < n; i++) r += line_rect(pts[i - 1], pts[i]);
}

QRect strip_rect(void)
{
    const int H = skyplot_geom()->H;
    QPoint top_left(SKYPLOT_STRIP_LEFT, H + SKYPLOT_STRIP_TOP), bottom_right(SKYPLOT_STRIP_RIGHT, H + SKYPLOT_STRIP_BOTTOM);
    return QRect(top_left, bottom_right).adjusted(-1, -1, 1, 1);
}

// The moving layers, each with the region it covers in the present state; a
// layer is repainted where it stood and where it now stands.
struct moving_layer {
    unsigned changed;  // its skyplot_changed bit
    QRegion (*region)(const text_boxes &texts);
};

QRegion actual_region(const text_boxes &texts)
{
    return QRegion(column_rect(texts, SKYPLOT_TEXT_LEFT)) + marker_rect(actual_pixel(), SKYPLOT_ACTUAL_RADIUS);
}

QRegion wanted_region(const text_boxes &texts)
{
    QRegion r(column_rect(texts, skyplot_geom()->W - SKYPLOT_TEXT_RIGHT_INSET));
    skyplot_point w;
    if (wanted_pixel(&w)) r += marker_rect(w, SKYPLOT_WANTED_RADIUS);
    return r;
}

QRegion badge_region(const text_boxes &texts)
{
    return station.operation.safe_mode ? QRegion(texts.badge) : QRegion();
}

QRegion satellite_region(const text_boxes &)
{
    if (!station.tracking.satellite_name[0]) return QRegion();
    QRegion r(satellite_marker());
    add_track(r, station.tracking.past_track);
    add_track(r, station.tracking.future_track);
    skyplot_point a, b;
    connecting_line(&a, &b);
    return r + line_rect(a, b);
}

QRegion strip_region(const text_boxes &) { return strip_rect(); }

const moving_layer MOVING_LAYERS[] = {
    {SKYPLOT_CHANGED_ACTUAL, actual_region},   {SKYPLOT_CHANGED_WANTED, wanted_region},
    {SKYPLOT_CHANGED_BADGE, badge_region},     {SKYPLOT_CHANGED_SATELLITE, satellite_region},
    {SKYPLOT_CHANGED_STRIP, strip_region},
};
enum { MOVING_LAYER_COUNT = sizeof MOVING_LAYERS / sizeof MOVING_LAYERS[0] };

// The limit set the cached static image was drawn for.
uint64_t limit_key(void)
{
    uint64_t h = HASH_START;
    for (const limit_point *lp = limit_points; lp; lp = lp->next)
        h = hash_step(hash_step(h, lp->azimuth), lp->elevation);
    return h;
}

class SkyplotWidget final : public QWidget {
public:
    explicit SkyplotWidget(QWidget *parent);
    void refresh(void);
    QImage shown(void);
    QImage whole(void);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    void apply(skyplot_mouse m);
    void follow_size(void);
    void paint_static(QPainter &p);
    void paint_moving(QPainter &p, skyplot_rgb satellite_brush);
    int static_stale(void) const;
    void ensure_static(void);
    QRect readout_rect(void);
    QRect picture_rect(void) const;

    QImage surface_;
    QImage static_;   // background, grid, limit region and labels
    uint64_t static_limits_ = 0;
    QRegion shown_[MOVING_LAYER_COUNT];
    int readout_shown_[2] = {-1, -1};
    QImage rose_;
    QCursor target_;
    QFont label_font_, position_font_, readout_font_;
    text_boxes texts_;
};

SkyplotWidget::SkyplotWidget(QWidget *parent)
    : QWidget(parent),
      label_font_(arial(SKYPLOT_LABEL_FONT_PX, QFont::Normal)),
      position_font_(arial(SKYPLOT_POSITION_FONT_PX, QFont::Normal)),
      readout_font_(QFontDatabase::systemFont(QFontDatabase::GeneralFont)),
      texts_(measure_texts(position_font_, readout_font_))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    rose_.load(QString::fromLatin1(COMPASS_ROSE_FILE));
    QPixmap cross(QString::fromLatin1(TARGET_CURSOR_FILE));
    target_ = cross.isNull() ? QCursor(Qt::CrossCursor)
                             : QCursor(cross, SKYPLOT_TARGET_HOT_X, SKYPLOT_TARGET_HOT_Y);
}

// The geometry follows the size the dialog gives the control; it is checked
// before every use because a hidden widget learns its size late.
void SkyplotWidget::follow_size(void)
{
    const skyplot_geometry *g = skyplot_geom();
    QSize surface(g->W + SKYPLOT_SURFACE_EXTRA_W, g->H + SKYPLOT_SURFACE_EXTRA_H);
    if (!surface_.isNull() && g->W == width() && g->H + SKYPLOT_STRIP_HEIGHT == height() &&
        surface_.size() == surface)
        return;
    skyplot_set_size(width(), height());
    surface_ = QImage(g->W + SKYPLOT_SURFACE_EXTRA_W, g->H + SKYPLOT_SURFACE_EXTRA_H,
                      QImage::Format_RGB32);
}

QRect SkyplotWidget::picture_rect(void) const
{
    const skyplot_geometry *g = skyplot_geom();
    return QRect(0, 0, g->W, g->H + SKYPLOT_STRIP_HEIGHT);
}

QRect SkyplotWidget::readout_rect(void)
{
    return texts_.readout.translated(0, skyplot_geom()->H);
}

// The steps of a whole paint, in their order: the static ones...
void SkyplotWidget::paint_static(QPainter &p)
{
    p.fillRect(picture_rect(), colour(SKYPLOT_BACKGROUND));
    paint_grid(p);
    paint_limit_region(p);
    paint_labels(p, label_font_);
}

// ...and the moving ones, the rose and the strip over them.
void SkyplotWidget::paint_moving(QPainter &p, skyplot_rgb satellite_brush)
{
    const skyplot_geometry *g = skyplot_geom();
    paint_satellite(p, satellite_brush);
    paint_antenna(p);
    paint_positions(p, position_font_);
    paint_readout(p, readout_font_, mapFromGlobal(QCursor::pos()));
    if (!rose_.isNull())
        p.drawImage(g->W - SKYPLOT_ROSE_RIGHT, g->H - SKYPLOT_ROSE_UP, rose_);
    paint_strip(p);
}

// The cached static image was drawn for another size or limit set, or not yet.
int SkyplotWidget::static_stale(void) const
{
    return static_.isNull() || static_.size() != surface_.size() || static_limits_ != limit_key();
}

void SkyplotWidget::ensure_static(void)
{
    if (!static_stale())
        return;
    static_ = QImage(surface_.size(), QImage::Format_RGB32);
    static_.fill(Qt::black);
    QPainter p(&static_);
    paint_static(p);
    static_limits_ = limit_key();
}

// The marker blinks with each paint that draws it whole; a paint of a region
// that cuts through it keeps the colour it shows, so it never shows two.
void SkyplotWidget::paintEvent(QPaintEvent *e)
{
    follow_size();
    ensure_static();
    QRegion region = e->region() & picture_rect();
    // The images are copied rectangle by rectangle: through a clip of many
    // rectangles the toolkit would blend them span by span, on its pool of
    // threads.
    {
        QPainter p(&surface_);
        for (const QRect &r : region)
            p.drawImage(r.topLeft(), static_, r);
        p.setClipRegion(region);
        QRect marker = satellite_marker() & picture_rect();
        int whole = station.tracking.satellite_name[0] && !marker.isEmpty() && region.contains(marker);
        paint_moving(p, whole ? skyplot_blink_next() : skyplot_blink_colour());
    }
    QPainter screen(this);
    for (const QRect &r : region) {
        screen.setClipRect(r);
        screen.drawImage(r.topLeft(), surface_, r);
    }
}

// Each changed layer where it stood and where it stands now, and everything
// after a new size or limit set. The readout follows the mouse by itself.
void SkyplotWidget::refresh(void)
{
    follow_size();
    unsigned changed = skyplot_refresh_changes();
    QRegion dirty;
    for (int i = 0; i < MOVING_LAYER_COUNT; i++) {
        if (!(changed & MOVING_LAYERS[i].changed)) continue;
        QRegion now = MOVING_LAYERS[i].region(texts_) & picture_rect();
        dirty += shown_[i] + now;
        shown_[i] = now;
    }
    if (static_stale())
        dirty = picture_rect();
    if (!dirty.isEmpty()) update(dirty);
}

QImage SkyplotWidget::shown(void)
{
    return surface_.copy(picture_rect());
}

QImage SkyplotWidget::whole(void)
{
    follow_size();
    QImage img(surface_.size(), QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    paint_static(p);
    paint_moving(p, skyplot_blink_colour());
    p.end();
    return img.copy(picture_rect());
}

void SkyplotWidget::apply(skyplot_mouse m)
{
    switch (m.cursor) {
    case SKYPLOT_CURSOR_KEEP: break;
    case SKYPLOT_CURSOR_TARGET: setCursor(target_); break;
    case SKYPLOT_CURSOR_FORBIDDEN: setCursor(Qt::ForbiddenCursor); break;
    case SKYPLOT_CURSOR_ARROW: setCursor(Qt::ArrowCursor); break;
    }
    if (m.repaint) update(readout_rect());  // the readout follows the cursor
}

// Qt holds the mouse for the widget from a press to its release, which is the
// capture a drag needs; the plot accepts its mouse events so that a click in it
// never reaches the dialog beneath.
void SkyplotWidget::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton) return;
    follow_size();
    QPoint at = e->position().toPoint();
    apply(skyplot_press(at.x(), at.y(), clock_tick()));
}

// The plot tracks the mouse: over it, the readout is repainted when the
// angles under the cursor change, without asking the display server where the
// cursor is at every refresh.
void SkyplotWidget::mouseMoveEvent(QMouseEvent *e)
{
    follow_size();
    QPoint at = e->position().toPoint();
    if (skyplot_dragging()) {
        apply(skyplot_move((uint16_t)at.x(), (uint16_t)at.y(), clock_tick()));
        return;
    }
    int az, el;
    skyplot_readout(at.x(), at.y(), &az, &el);
    if (az != readout_shown_[0] || el != readout_shown_[1]) {
        readout_shown_[0] = az;
        readout_shown_[1] = el;
        update(readout_rect());
    }
}

void SkyplotWidget::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton) return;
    apply(skyplot_release());
}

}  // namespace

QWidget *skyplot_create(QWidget *parent)
{
    skyplot_init_resources();
    return new SkyplotWidget(parent);
}

void skyplot_refresh(QWidget *plot)
{
    if (auto *w = dynamic_cast<SkyplotWidget *>(plot)) w->refresh();
}

QImage skyplot_shown_picture(QWidget *plot)
{
    auto *w = dynamic_cast<SkyplotWidget *>(plot);
    return w ? w->shown() : QImage();
}

QImage skyplot_whole_picture(QWidget *plot)
{
    auto *w = dynamic_cast<SkyplotWidget *>(plot);
    return w ? w->whole() : QImage();
}
