// Draws the main window's icons, 107 (32 x 32) and 108 (16 x 16): a parabolic
// dish on its mount looking up at a satellite, into PNG files in the folder
// given on the command line; and the same picture at the sizes of the desktop's
// icon theme, icons/zendro-<size>.png there, which are installed for the menu.
#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <stdio.h>

struct icon {
    int number;
    int size;
};

static const icon icons[] = {
    {107, 32},
    {108, 16},
};

static const int theme_sizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// All shapes are laid out on a 32 x 32 grid and scaled to the icon's size.
static const QColor SKY(30, 60, 120), DISH(235, 235, 240), MOUNT(150, 150, 160), SATELLITE(250, 200, 40);

static void draw_mount(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(MOUNT);
    p.drawPolygon(QPolygonF({QPointF(9, 30), QPointF(23, 30), QPointF(17, 19), QPointF(15, 19)}));
}

static void draw_dish(QPainter &p)
{
    // A bowl tilted toward the upper right, with its feed arm and feed.
    p.save();
    p.translate(16, 19);
    p.rotate(-40);
    QPainterPath bowl;
    bowl.moveTo(-11, 0);
    bowl.quadTo(0, 10, 11, 0);
    bowl.closeSubpath();
    p.setPen(QPen(QColor(90, 90, 100), 1.2));
    p.setBrush(DISH);
    p.drawPath(bowl);
    p.setPen(QPen(DISH, 1.6));
    p.drawLine(QPointF(0, 4), QPointF(0, -7));
    p.setBrush(MOUNT);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(0, -7), 1.8, 1.8);
    p.restore();
}

static void draw_satellite(QPainter &p)
{
    p.save();
    p.translate(26, 6);
    p.rotate(30);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(70, 130, 220));
    p.drawRect(QRectF(-5.5, -1.2, 3.5, 2.4));
    p.drawRect(QRectF(2, -1.2, 3.5, 2.4));
    p.setBrush(SATELLITE);
    p.drawRect(QRectF(-2, -2, 4, 4));
    p.restore();
}

static QImage draw_icon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    p.setPen(Qt::NoPen);
    p.setBrush(SKY);
    p.drawRoundedRect(QRectF(0.5, 0.5, 31, 31), 5, 5);
    draw_mount(p);
    draw_dish(p);
    draw_satellite(p);
    return image;
}

static bool save_icon(int size, const QString &path)
{
    if (draw_icon(size).save(path, "PNG"))
        return true;
    fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    int failures = 0;
    for (const icon &i : icons)
        failures += !save_icon(i.size, QDir(folder).filePath(QStringLiteral("%1.png").arg(i.number)));
    QDir(folder).mkpath(QStringLiteral("icons"));
    for (int size : theme_sizes)
        failures += !save_icon(size, QDir(folder).filePath(QStringLiteral("icons/zendro-%1.png").arg(size)));
    return failures ? 1 : 0;
}
