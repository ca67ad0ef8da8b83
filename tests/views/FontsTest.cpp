#include "platform/fonts/Fonts.hpp"

#include "tests/support/QtApp.hpp"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace talvane;

TEST(Fonts, QuicksandLoadsFromItsFilesWithTheMappedWeights) {
    test::qtApp();
    ASSERT_TRUE(Fonts::load());
    struct Case {
        Fonts::Weight weight;
        QString family, style;
    };
    const Case cases[] = {
        {Fonts::Weight::regular, "Quicksand", "Regular"},
        {Fonts::Weight::medium, "Quicksand Medium", "Regular"},
        {Fonts::Weight::semibold, "Quicksand", "Bold"},
        {Fonts::Weight::bold, "Quicksand", "Bold"},
    };
    for (const Case& c : cases) {
        const QFontInfo info(Fonts::rounded(15, c.weight));
        EXPECT_EQ(info.family(), c.family);
        EXPECT_EQ(info.styleName(), c.style);
        EXPECT_EQ(info.pixelSize(), 15);
    }
}

TEST(Fonts, MonospacedDigitsTakeEqualCells) {
    test::qtApp();
    const QFont font = Fonts::rounded(13);
    const QFontMetricsF metrics(font);
    // Quicksand's own digits differ in width, which is why the cells exist.
    ASSERT_NE(metrics.horizontalAdvance("1111"), metrics.horizontalAdvance("0000"));
    EXPECT_DOUBLE_EQ(Fonts::monospacedWidth(font, "1111"), Fonts::monospacedWidth(font, "0000"));
    EXPECT_DOUBLE_EQ(Fonts::monospacedWidth(font, "−12 dB"), Fonts::monospacedWidth(font, "−88 dB"));
    EXPECT_DOUBLE_EQ(Fonts::monospacedWidth(font, "42"), 2 * Fonts::digitCell(font));

    QImage image(200, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    const double drawn = Fonts::drawMonospaced(painter, QPointF(4, 28), "0:17 dB");
    painter.end();
    EXPECT_DOUBLE_EQ(drawn, Fonts::monospacedWidth(font, "0:17 dB"));
    // Something was drawn, and nothing to the right of the measured width.
    bool inked = false, beyond = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == qRgb(255, 255, 255)) continue;
            inked = true;
            if (x > 4 + drawn + 2) beyond = true;
        }
    EXPECT_TRUE(inked);
    EXPECT_FALSE(beyond);
}
