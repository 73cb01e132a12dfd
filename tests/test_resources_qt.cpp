// The committed pictures of resources/, as the generators in resources/gen
// must have drawn them: their sizes, the indicators' plain colours and the
// keypad faces' complete key caps.
#include <QColor>
#include <QImage>
#include <QString>
#include <gtest/gtest.h>

namespace {

QImage picture(int number)
{
    return QImage(QString("%1/resources/%2.png").arg(ZENDRO_SOURCE_DIR).arg(number));
}

struct picture_size {
    int number, width, height;
};

const picture_size SIZES[] = {
    {131, 32, 32},                                                  // target cursor
    {132, 85, 86},                                                  // compass rose
    {134, 21, 21}, {135, 21, 21},                                   // indicators
    {136, 24, 24}, {143, 24, 24}, {144, 24, 24}, {145, 24, 24},     // single keys
    {146, 24, 24}, {147, 24, 24}, {148, 24, 24}, {149, 24, 24},
    {153, 24, 24}, {154, 24, 24},
    {151, 90, 24}, {152, 90, 24},                                   // wide keys
};

TEST(Resources, PicturesHaveTheirSizes)
{
    for (const picture_size &s : SIZES) {
        QImage img = picture(s.number);
        ASSERT_FALSE(img.isNull()) << s.number;
        EXPECT_EQ(img.width(), s.width) << s.number;
        EXPECT_EQ(img.height(), s.height) << s.number;
    }
}

TEST(Resources, IndicatorsArePlainYellowAndGreySquares)
{
    const struct {
        int number;
        QColor colour;
    } cases[] = {{134, QColor(255, 255, 0)}, {135, QColor(192, 192, 192)}};
    for (const auto &c : cases) {
        QImage img = picture(c.number).convertToFormat(QImage::Format_RGB32);
        int stray = 0;
        for (int y = 0; y < img.height(); y++)
            for (int x = 0; x < img.width(); x++)
                stray += img.pixelColor(x, y) != c.colour;
        EXPECT_EQ(stray, 0) << c.number;
    }
}

// A key cap is lit along its top and left edges and shaded along its bottom
// and right edges, out to the picture's last pixel: a face whose cap stops
// short shows whatever the generator's buffer held there.
TEST(Resources, KeyFacesAreCompleteCaps)
{
    const QColor light(255, 255, 255), dark(110, 110, 110);
    for (int number : {136, 143, 144, 145, 146, 147, 148, 149, 151, 152, 153, 154}) {
        QImage img = picture(number).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(img.isNull()) << number;
        const int w = img.width(), h = img.height();
        int wrong = 0;
        for (int x = 0; x < w; x++) {
            wrong += img.pixelColor(x, h - 1) != dark;
            if (x < w - 1)
                wrong += img.pixelColor(x, 0) != light;
        }
        for (int y = 0; y < h; y++) {
            wrong += img.pixelColor(w - 1, y) != dark;
            if (y < h - 1)
                wrong += img.pixelColor(0, y) != light;
        }
        EXPECT_EQ(wrong, 0) << "face " << number;
    }
}

}  // namespace
