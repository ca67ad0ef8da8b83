/*
 * Checks that Fonts::load() makes rounded() resolve each weight to a real Quicksand face at the
 * asked pixel size. It also checks that monospacedWidth, digitCell and drawMonospaced give every
 * digit one equal cell, and that those cells barely widen the font's own spacing. The drawing
 * tests paint into white images and scan the pixels for ink, so they measure what is drawn, not
 * what is reported. Each test calls test::qtApp() first because fonts and painting need the
 * application.
 */
#include "platform/fonts/Fonts.hpp"

#include "tests/support/QtApp.hpp"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace talvane;

// Medium resolves to its own family, "Quicksand Medium" with a Regular style, while semibold and
// bold both land on "Quicksand" Bold; the table pins that mapping.
TEST(Fonts, QuicksandLoadsFromItsFilesWithTheMappedWeights) {
    test::qtApp();
    // rounded() can only match Quicksand once load() has registered it, so a failed load stops the
    // test here.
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
        // QFontInfo reports the face that was actually matched rather than the one requested, so
        // this checks real resolution, including the pixel size.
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
    // Two digits take exactly two cells, so monospacedWidth adds no spacing beyond the cells
    // themselves.
    EXPECT_DOUBLE_EQ(Fonts::monospacedWidth(font, "42"), 2 * Fonts::digitCell(font));

    QImage image(200, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    // The text starts at x = 4 with its baseline at y = 28, and the returned width must match what
    // monospacedWidth measures.
    const double drawn = Fonts::drawMonospaced(painter, QPointF(4, 28), "0:17 dB");
    painter.end();
    EXPECT_DOUBLE_EQ(drawn, Fonts::monospacedWidth(font, "0:17 dB"));
    // Something was drawn, and nothing to the right of the measured width.
    bool inked = false, beyond = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Any pixel that is not pure white counts as ink, including the faint antialiased
            // edges.
            if (image.pixel(x, y) == qRgb(255, 255, 255)) continue;
            inked = true;
            // Allows 2 px of edge overhang past the measured end. With drawn = 50, for example,
            // ink at x = 57 or beyond fails.
            if (x > 4 + drawn + 2) beyond = true;
        }
    EXPECT_TRUE(inked);
    EXPECT_FALSE(beyond);
}

namespace {

// The empty columns between the inks of the first two digits of `text`.
int inkGap(const QFont& font, const QString& text, bool monospaced) {
    QImage image(300, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    if (monospaced)
        Fonts::drawMonospaced(painter, QPointF(10, 45), text);
    else
        painter.drawText(QPointF(10, 45), text);
    painter.end();
    // A column counts as inked if any of its pixels has a red value below 200, so faint
    // antialiasing at the glyph edges does not close a gap.
    std::vector<bool> inked(static_cast<std::size_t>(image.width()), false);
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (qRed(image.pixel(x, y)) < 200) inked[static_cast<std::size_t>(x)] = true;
    // Skips the blank margin, then the first glyph's run of ink, then counts blank columns up to
    // the next ink. Touching digits give 0, and a missing second glyph counts blank columns to the
    // image's edge.
    std::size_t x = 0;
    while (x < inked.size() && !inked[x]) ++x;
    while (x < inked.size() && inked[x]) ++x;
    int gap = 0;
    while (x < inked.size() && !inked[x]) ++x, ++gap;
    return gap;
}

} // namespace

TEST(Fonts, MonospacedDigitsDoNotLookSpacedOut) {
    test::qtApp();
    // The badge's number, a chip's and a caption's: the cells add little to the
    // font's own spacing, and a one sits in the middle of its cell.
    const struct {
        QFont font;
        const char* text;
    } cases[] = {
        {Fonts::rounded(30, Fonts::Weight::semibold), "83"},
        {Fonts::rounded(30, Fonts::Weight::semibold), "40"},
        {Fonts::rounded(13, Fonts::Weight::semibold), "82"},
        {Fonts::rounded(12), "42"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The pixel size serves as the em, since rounded() sets the size in pixels, as the first
        // test shows.
        const double em = c.font.pixelSize();
        // The allowed widening is ceil(0.08 em): 2.4 gives 3 columns at 30 px, 1.04 gives 2 at 13
        // px, and 0.96 gives 1 at 12 px.
        EXPECT_LE(inkGap(c.font, c.text, true), inkGap(c.font, c.text, false) + std::ceil(0.08 * em));
        EXPECT_GE(inkGap(c.font, c.text, true), 1); // and no two digits touch
    }
    const QFont bold = Fonts::rounded(30, Fonts::Weight::semibold);
    // If the one is centred in its cell, the gap before it and the gap after it match to within a
    // column.
    const int before = inkGap(bold, "01", true), after = inkGap(bold, "10", true);
    EXPECT_NEAR(before, after, 1);
}
