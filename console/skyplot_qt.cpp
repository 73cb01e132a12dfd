// The sky plot widget: paints what console/skyplot.h decides into an
// off-screen image, copies it to the screen in one draw, and turns the mouse
// into the core's press, drag and release.
#include "console/skyplot_qt.h"

#include <QCursor>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>

#include "app/clock.h"
#include "app/qtext_qt.h"
#include "app/station.h"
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

void paint_satellite(QPainter &p)
{
    if (!station.SATNAME[0]) return;
    p.setPen(QPen(colour(skyplot_colorref(station.TRACK_COLOR)), SKYPLOT_TRACK_PEN_WIDTH));
    p.setBrush(colour(skyplot_blink_next()));
    paint_track(p, station.PAST_TRACK);
    paint_track(p, station.FUTURE_TRACK);
    const track_point &past = station.PAST_TRACK[0], &future = station.FUTURE_TRACK[0];
    skyplot_point a = skyplot_to_pixel(past.azimuth / 1000, past.elevation > 0 ? past.elevation / 1000 : 0);
    skyplot_point b =
        skyplot_to_pixel(future.azimuth / 1000, future.elevation > 0 ? future.elevation / 1000 : 0);
    p.drawLine(a.x, a.y, b.x, b.y);
    p.drawEllipse(circle_box(skyplot_to_pixel(station.SAT_AZIM, station.SAT_ELEV), SKYPLOT_SAT_RADIUS));
}

// No wanted marker while the RCU2 holds no wanted position: the formula would
// put it far outside the plot anyway.
void paint_antenna(QPainter &p)
{
    p.setPen(QPen(Qt::black, 1));
    if (station.ZAD_AZIM != NO_WANTED_POSITION && station.ZAD_ELEV != NO_WANTED_POSITION) {
        p.setBrush(colour(SKYPLOT_WANTED));
        skyplot_point w = skyplot_to_pixel(station.ZAD_AZIM / 10.0, station.ZAD_ELEV / 10.0);
        p.drawEllipse(circle_box(w, SKYPLOT_WANTED_RADIUS));
    }
    p.setBrush(colour(SKYPLOT_ACTUAL));
    double elev = station.ELEV > 0 ? station.ELEV / 10.0 : 0;
    p.drawEllipse(circle_box(skyplot_to_pixel(station.AZIM / 10.0, elev), SKYPLOT_ACTUAL_RADIUS));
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
    paint_position_column(p, SKYPLOT_TEXT_LEFT, SKYPLOT_ACTUAL, SKYPLOT_ACTUAL_TITLE, station.AZIM,
                          station.ELEV, 0);
    paint_position_column(p, g->W - SKYPLOT_TEXT_RIGHT_INSET, SKYPLOT_WANTED, SKYPLOT_WANTED_TITLE,
                          station.ZAD_AZIM, station.ZAD_ELEV, 1);
    if (station.SAFE_ACTIVE) {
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
    const int top = H + SKYPLOT_STRIP_COLUMN_TOP, bottom = H + SKYPLOT_STRIP_BOTTOM - 1;
    for (int k = 0; k < SKYPLOT_STRIP_SECONDS; k++) {
        p.setPen(QPen(colour(skyplot_strip_colour(pens[k])), 1));
        int x = SKYPLOT_STRIP_NEWEST_X - 2 * k;
        p.drawLine(x - 1, top, x - 1, bottom);
        p.drawLine(x, top, x, bottom);
    }
}

class SkyplotWidget final : public QWidget {
public:
    explicit SkyplotWidget(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    void apply(skyplot_mouse m);
    void follow_size(void);
    void paint_surface(QPainter &p);

    QImage surface_;
    QImage rose_;
    QCursor target_;
    QFont label_font_, position_font_, readout_font_;
};

SkyplotWidget::SkyplotWidget(QWidget *parent)
    : QWidget(parent),
      label_font_(arial(SKYPLOT_LABEL_FONT_PX, QFont::Normal)),
      position_font_(arial(SKYPLOT_POSITION_FONT_PX, QFont::Normal)),
      readout_font_(QFontDatabase::systemFont(QFontDatabase::GeneralFont))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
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

void SkyplotWidget::paint_surface(QPainter &p)
{
    const skyplot_geometry *g = skyplot_geom();
    p.fillRect(QRect(0, 0, g->W, g->H + SKYPLOT_STRIP_HEIGHT), colour(SKYPLOT_BACKGROUND));
    paint_grid(p);
    paint_limit_region(p);
    paint_labels(p, label_font_);
    paint_satellite(p);
    paint_antenna(p);
    paint_positions(p, position_font_);
    paint_readout(p, readout_font_, mapFromGlobal(QCursor::pos()));
    if (!rose_.isNull())
        p.drawImage(g->W - SKYPLOT_ROSE_RIGHT, g->H - SKYPLOT_ROSE_UP, rose_);
    paint_strip(p);
}

void SkyplotWidget::paintEvent(QPaintEvent *)
{
    follow_size();
    const skyplot_geometry *g = skyplot_geom();
    {
        QPainter p(&surface_);
        paint_surface(p);
    }
    QPainter screen(this);
    screen.drawImage(QPoint(0, 0), surface_, QRect(0, 0, g->W, g->H + SKYPLOT_STRIP_HEIGHT));
}

void SkyplotWidget::apply(skyplot_mouse m)
{
    switch (m.cursor) {
    case SKYPLOT_CURSOR_KEEP: break;
    case SKYPLOT_CURSOR_TARGET: setCursor(target_); break;
    case SKYPLOT_CURSOR_FORBIDDEN: setCursor(Qt::ForbiddenCursor); break;
    case SKYPLOT_CURSOR_ARROW: setCursor(Qt::ArrowCursor); break;
    }
    if (m.repaint) update();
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

void SkyplotWidget::mouseMoveEvent(QMouseEvent *e)
{
    follow_size();
    QPoint at = e->position().toPoint();
    apply(skyplot_move((uint16_t)at.x(), (uint16_t)at.y(), clock_tick()));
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
