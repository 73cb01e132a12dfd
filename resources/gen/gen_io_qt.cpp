// Draws the I/O dialog's pictures into PNG files in the folder given on the
// command line: the indicator squares 134 and 135 and the keypad faces 136,
// 143 to 149 and 151 to 154. (The character generator 150 is rendered by the
// core at run time.)
#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QString>

#include <stdio.h>
#include <string.h>

enum {
    INDICATOR_PIXELS = 21,
    KEY_PIXELS = 24,
    WIDE_KEY_WIDTH = 90,
    LETTER_PIXELS = 14,
    SMALL_LETTER_PIXELS = 9,
};

enum symbol {
    SYM_TEXT,          // the key's letters
    SYM_UP,
    SYM_DOWN,
    SYM_LEFT,
    SYM_RIGHT,
    SYM_DOUBLE_LEFT,
    SYM_DOUBLE_RIGHT,
    SYM_ENTER,         // the bent arrow of an Enter key
};

struct key_face {
    int number;
    int width;
    symbol sym;
    const char *text;
    QColor colour;
};

static const QColor RED(200, 30, 30), GREEN(20, 150, 40), ORANGE(235, 130, 0), BLUE(30, 70, 200);

static const key_face keys[] = {
    {136, KEY_PIXELS, SYM_TEXT, "A", RED},
    {143, KEY_PIXELS, SYM_TEXT, "B", RED},
    {144, KEY_PIXELS, SYM_TEXT, "ESC", ORANGE},
    {145, KEY_PIXELS, SYM_ENTER, "", ORANGE},
    {146, KEY_PIXELS, SYM_UP, "", GREEN},
    {147, KEY_PIXELS, SYM_DOWN, "", GREEN},
    {148, KEY_PIXELS, SYM_LEFT, "", GREEN},
    {149, KEY_PIXELS, SYM_RIGHT, "", GREEN},
    {151, WIDE_KEY_WIDTH, SYM_TEXT, "A+B", BLUE},
    {152, WIDE_KEY_WIDTH, SYM_TEXT, "A+ESC", BLUE},
    {153, KEY_PIXELS, SYM_DOUBLE_LEFT, "", GREEN},
    {154, KEY_PIXELS, SYM_DOUBLE_RIGHT, "", GREEN},
};

static QImage draw_square(QColor colour)
{
    QImage image(INDICATOR_PIXELS, INDICATOR_PIXELS, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A raised key cap: light top and left edges, dark bottom and right.
static void draw_cap(QPainter &p, const QRect &r)
{
    p.fillRect(r, QColor(225, 225, 225));
    p.setPen(QColor(255, 255, 255));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(QColor(110, 110, 110));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

// A filled triangle pointing `dx`, `dy` (one of them 0) around the centre (cx, cy).
static void draw_arrow(QPainter &p, double cx, double cy, int dx, int dy)
{
    const double tip = 6, base = 5;
    QPolygonF tri;
    if (dx) {
        tri << QPointF(cx + dx * tip, cy) << QPointF(cx - dx * base, cy - base - 1)
            << QPointF(cx - dx * base, cy + base + 1);
    } else {
        tri << QPointF(cx, cy + dy * tip) << QPointF(cx - base - 1, cy - dy * base)
            << QPointF(cx + base + 1, cy - dy * base);
    }
    p.drawPolygon(tri);
}

static void draw_enter(QPainter &p, const key_face &k)
{
    QPen pen(k.colour, 2.5);
    p.setPen(pen);
    p.drawLine(QPointF(17, 6), QPointF(17, 14));
    p.drawLine(QPointF(17, 14), QPointF(10, 14));
    p.setPen(Qt::NoPen);
    QPolygonF head;
    head << QPointF(5, 14) << QPointF(11, 9.5) << QPointF(11, 18.5);
    p.drawPolygon(head);
}

static void draw_symbol(QPainter &p, const key_face &k)
{
    double cx = k.width / 2.0, cy = KEY_PIXELS / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(k.colour);
    switch (k.sym) {
    case SYM_UP: draw_arrow(p, cx, cy, 0, -1); break;
    case SYM_DOWN: draw_arrow(p, cx, cy, 0, 1); break;
    case SYM_LEFT: draw_arrow(p, cx, cy, -1, 0); break;
    case SYM_RIGHT: draw_arrow(p, cx, cy, 1, 0); break;
    case SYM_DOUBLE_LEFT:
        draw_arrow(p, cx - 3, cy, -1, 0);
        draw_arrow(p, cx + 4, cy, -1, 0);
        break;
    case SYM_DOUBLE_RIGHT:
        draw_arrow(p, cx - 4, cy, 1, 0);
        draw_arrow(p, cx + 3, cy, 1, 0);
        break;
    case SYM_ENTER: draw_enter(p, k); break;
    case SYM_TEXT: {
        QFont font("Arial");
        font.setBold(true);
        int len = (int)strlen(k.text);
        font.setPixelSize(len > 1 && k.width == KEY_PIXELS ? SMALL_LETTER_PIXELS : LETTER_PIXELS);
        p.setFont(font);
        p.setPen(k.colour);
        p.drawText(QRect(0, 0, k.width, KEY_PIXELS), Qt::AlignCenter, QString::fromUtf8(k.text));
        break;
    }
    }
}

static QImage draw_key(const key_face &k)
{
    QImage image(k.width, KEY_PIXELS, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    // The cap covers the whole picture: a new image holds whatever its buffer
    // held, so a pixel the cap leaves out would come out as noise.
    draw_cap(p, image.rect());
    p.setRenderHint(QPainter::Antialiasing, true);
    draw_symbol(p, k);
    return image;
}

static int save(const QImage &image, const QDir &folder, int number)
{
    QString path = folder.filePath(QString("%1.png").arg(number));
    if (image.save(path, "PNG"))
        return 1;
    fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
    return 0;
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        fprintf(stderr, "usage: gen_io_qt <resources folder>\n");
        return 2;
    }
    QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!save(draw_square(QColor(255, 255, 0)), folder, 134) || !save(draw_square(QColor(192, 192, 192)), folder, 135))
        return 1;
    for (const key_face &k : keys)
        if (!save(draw_key(k), folder, k.number))
            return 1;
    return 0;
}
