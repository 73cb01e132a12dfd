// Draws the sky plot's pictures: the target cursor 131 (a cross-hair in a
// circle, hot spot 16, 15) and the compass rose 132 (85 x 86, the letters S, V,
// J and Z at north, east, south and west on the plot's background grey).
// Usage: gen_skyplot_qt <resources folder>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "console/skyplot.h"

namespace {

const int CURSOR_SIZE = 32;
const int CURSOR_RADIUS = 9;
const int CURSOR_ARM = 14;   // how far the cross-hair reaches from the hot spot
const int CURSOR_GAP = 3;    // the cross-hair leaves the hot spot itself clear
const double ROSE_LONG = 27;  // the cardinal points of the star
const double ROSE_SHORT = 6;
const int ROSE_LETTER_PX = 12;

void cursor_strokes(QPainter &p, const QColor &c, int width)
{
    const int x = SKYPLOT_TARGET_HOT_X, y = SKYPLOT_TARGET_HOT_Y;
    p.setPen(QPen(c, width, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPoint(x, y), CURSOR_RADIUS, CURSOR_RADIUS);
    p.drawLine(x, y - CURSOR_ARM, x, y - CURSOR_GAP);
    p.drawLine(x, y + CURSOR_GAP, x, y + CURSOR_ARM);
    p.drawLine(x - CURSOR_ARM, y, x - CURSOR_GAP, y);
    p.drawLine(x + CURSOR_GAP, y, x + CURSOR_ARM, y);
}

// Black strokes on a white halo, so the cursor shows over the grey and the
// dark limit region alike.
QImage draw_cursor(void)
{
    QImage img(CURSOR_SIZE, CURSOR_SIZE, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    cursor_strokes(p, Qt::white, 3);
    cursor_strokes(p, Qt::black, 1);
    return img;
}

// One of the star's eight half-points, from the centre to its tip at angle
// `a` (radians, clockwise from north), flanked by the short side at `side`.
void rose_half(QPainter &p, QPointF c, double a, double side, double tip, const QColor &fill)
{
    QPainterPath path;
    path.moveTo(c);
    path.lineTo(c.x() + sin(a) * tip, c.y() - cos(a) * tip);
    path.lineTo(c.x() + sin(side) * ROSE_SHORT, c.y() - cos(side) * ROSE_SHORT);
    path.closeSubpath();
    p.fillPath(path, fill);
}

void rose_star(QPainter &p, QPointF c)
{
    const double q = M_PI / 2, e = M_PI / 4;
    for (int i = 0; i < 4; i++) {
        double a = i * q + e;  // the diagonal points, shorter and lighter
        rose_half(p, c, a, a - e, ROSE_LONG * 0.55, QColor(150, 150, 150));
        rose_half(p, c, a, a + e, ROSE_LONG * 0.55, QColor(230, 230, 230));
    }
    for (int i = 0; i < 4; i++) {
        double a = i * q;
        rose_half(p, c, a, a - e, ROSE_LONG, i == 0 ? QColor(170, 30, 30) : QColor(60, 60, 60));
        rose_half(p, c, a, a + e, ROSE_LONG, i == 0 ? QColor(233, 90, 90) : QColor(250, 250, 250));
    }
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, ROSE_LONG * 0.7, ROSE_LONG * 0.7);
}

QImage draw_rose(void)
{
    QImage img(SKYPLOT_ROSE_W, SKYPLOT_ROSE_H, QImage::Format_RGB888);
    img.fill(QColor(SKYPLOT_BACKGROUND.r, SKYPLOT_BACKGROUND.g, SKYPLOT_BACKGROUND.b));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(SKYPLOT_ROSE_W / 2.0, SKYPLOT_ROSE_H / 2.0);
    rose_star(p, c);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(ROSE_LETTER_PX);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::black);
    const int box = 14;
    const struct {
        const char *letter;
        double dx, dy;  // the letter's centre, from the rose's centre
    } letters[] = {{"S", 0, -35}, {"V", 35, 0}, {"J", 0, 35}, {"Z", -35, 0}};
    for (const auto &l : letters) {
        QRectF r(c.x() + l.dx - box / 2.0, c.y() + l.dy - box / 2.0, box, box);
        p.drawText(r, Qt::AlignCenter, QString::fromLatin1(l.letter));
    }
    return img;
}

int save(const QImage &img, const char *folder, int number)
{
    QString path = QString::fromLocal8Bit(folder) + QStringLiteral("/%1.png").arg(number);
    if (img.save(path, "PNG")) return 1;
    fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s <resources folder>\n", argv[0]);
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    int ok = save(draw_cursor(), argv[1], 131);
    ok &= save(draw_rose(), argv[1], 132);
    return ok ? 0 : 1;
}
