// Draws the four faces of the control dialog's Automatic and Manual buttons
// (155 to 158) into PNG files in the folder given on the command line.
#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

#include <stdio.h>

// Renders each entry of a fixed table as a small bitmap and saves it as <number>.png in an
// existing folder. For each face, draw_face fills the background, lets draw_bevel draw the edges
// and puts the caption on top. The pressed flag swaps the bevel's light, makes the caption bold
// and shifts it.
enum {
    FACE_WIDTH = 75,  // 50 x 14 dialog units
    FACE_HEIGHT = 23,
    FACE_FONT_PIXELS = 11,
};

struct face {
    int number;
    const char *text;  // UTF-8
    QColor colour;
    bool pressed;      // the face of the mode in force looks pushed in
};

static const face faces[] = {
    {155, "Automaticky", QColor(192, 192, 192), false},
    {156, "Automaticky", QColor(220, 40, 40), true},
    {157, "Manuálně", QColor(192, 192, 192), false},
    {158, "Manuálně", QColor(40, 170, 60), true},
};

// A raised (or pushed-in) bevel around the button face.
static void draw_bevel(QPainter &p, const QRect &r, bool pressed)
{
    QColor light(255, 255, 255), shadow(128, 128, 128), dark(0, 0, 0);
    // Light falls from the upper left, so swapping the two colours makes the face look sunken.
    QColor top = pressed ? dark : light;
    QColor bottom = pressed ? light : dark;
    p.setPen(top);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(bottom);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    p.setPen(shadow);
    // A second line, one pixel further in, thickens the dark side only: top and left when pressed,
    // bottom and right when raised.
    QRect inner = r.adjusted(1, 1, -1, -1);
    if (pressed) {
        p.drawLine(inner.topLeft(), inner.topRight());
        p.drawLine(inner.topLeft(), inner.bottomLeft());
    } else {
        p.drawLine(inner.bottomLeft(), inner.bottomRight());
        p.drawLine(inner.topRight(), inner.bottomRight());
    }
}

static QImage draw_face(const face &f)
{
    QImage image(FACE_WIDTH, FACE_HEIGHT, QImage::Format_RGB32);
    QPainter p(&image);
    QRect r(0, 0, FACE_WIDTH, FACE_HEIGHT);
    // A new QImage holds undefined pixels, so the fill has to cover all of it.
    p.fillRect(r, f.colour);
    draw_bevel(p, r.adjusted(0, 0, -1, -1), f.pressed);
    QFont font("Arial");
    font.setPixelSize(FACE_FONT_PIXELS);
    font.setBold(f.pressed);
    p.setFont(font);
    // Lightness is the mean of the largest and smallest channel: red gives 130 and green 105, so
    // white text; grey gives 192, so black.
    bool dark_face = f.colour.lightness() < 140;
    p.setPen(dark_face ? Qt::white : Qt::black);
    QRect text = r.adjusted(2, 2, -2, -2);
    if (f.pressed)
        text.translate(1, 1);
    p.drawText(text, Qt::AlignCenter, QString::fromUtf8(f.text));
    return image;
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Checked after QApplication has removed the options it knows from argv, so only the folder
    // should remain.
    if (argc != 2) {
        fprintf(stderr, "usage: gen_control_qt <resources folder>\n");
        return 2;
    }
    QDir folder(QString::fromLocal8Bit(argv[1]));
    for (const face &f : faces) {
        QString path = folder.filePath(QString("%1.png").arg(f.number));
        // Stops at the first file that cannot be written; those saved before it stay.
        if (!draw_face(f).save(path, "PNG")) {
            fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
