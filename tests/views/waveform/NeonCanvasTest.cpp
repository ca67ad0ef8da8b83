#include "Talvane/views/waveform/NeonCanvas.hpp"

#include "Talvane/views/waveform/PixelRows.hpp"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace talvane {
namespace {

QImage blank(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

double overlap(double a0, double a1, double b0, double b1) {
    return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

// Rectangles on the canvas's grid are covered exactly: each pixel gets the
// share of it the rectangle covers, rounded to the nearest level, inside the
// clip only. The cases put edges inside pixels, run past either side of the
// clip and span long rows, short ones and rows wider than 512 pixels.
TEST(NeonCanvasTest, RectanglesCoverEachPixelByTheirArea) {
    struct Case {
        int width;
        QRect clip;
        QRectF rect;
    };
    const std::vector<Case> cases{
        {40, {0, 0, 40, 8}, {3.25, 1.5, 20.125, 4.75}},
        {40, {5, 0, 30, 8}, {-10.5, 0.25, 25.75, 3.5}},    // from left of the clip
        {40, {5, 1, 30, 6}, {12.375, -3, 60, 20}},         // past its right side and rows
        {40, {0, 0, 40, 8}, {-50, 2.5, 200, 0.5}},         // past both sides
        {40, {7, 0, 9, 8}, {7.5, 0.5, 8.25, 7.25}},        // a clip narrower than a block
        {700, {3, 0, 690, 4}, {1.0625, 0.75, 690.5, 2.5}}, // rows of many blocks
        {40, {0, 0, 40, 8}, {10.5, 2.5, 0.25, 0.25}},      // inside one pixel
    };
    NeonCanvas canvas;
    for (const Case& c : cases) {
        QImage image = blank(c.width, 8);
        canvas.reset(image, c.clip, false);
        canvas.addRect(c.rect);
        canvas.fill(Qt::white);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const double area = c.clip.contains(x, y) ? overlap(x, x + 1, c.rect.left(), c.rect.right()) *
                                                                overlap(y, y + 1, c.rect.top(), c.rect.bottom())
                                                          : 0;
                const int expected = static_cast<int>(std::floor(area * 255 + 0.5));
                ASSERT_EQ(qAlpha(image.pixel(x, y)), expected) << "rect " << c.rect.x() << " pixel " << x << "," << y;
                ASSERT_EQ(qRed(image.pixel(x, y)), expected);
            }
        }
    }
}

// The area of a convex polygon inside the pixel at (x, y).
double areaInPixel(std::vector<QPointF> polygon, int x, int y) {
    // Cut by each side of the pixel in turn, keeping where inside(p) >= 0.
    const auto cut = [&polygon](auto inside) {
        std::vector<QPointF> kept;
        for (std::size_t i = 0; i < polygon.size(); ++i) {
            const QPointF a = polygon[i], b = polygon[(i + 1) % polygon.size()];
            const double da = inside(a), db = inside(b);
            if (da >= 0) kept.push_back(a);
            if ((da < 0) != (db < 0)) kept.push_back(a + (b - a) * (da / (da - db)));
        }
        polygon = kept;
    };
    cut([x](QPointF p) { return p.x() - x; });
    cut([x](QPointF p) { return x + 1 - p.x(); });
    cut([y](QPointF p) { return p.y() - y; });
    cut([y](QPointF p) { return y + 1 - p.y(); });
    double twice = 0;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const QPointF a = polygon[i], b = polygon[(i + 1) % polygon.size()];
        twice += a.x() * b.y() - b.x() * a.y();
    }
    return std::abs(twice) / 2;
}

// Slanted sides, rising and falling, within one pixel per row, crossing one
// pixel boundary per row or several: each pixel gets the share of it the
// shape covers. The slopes put every crossing on the canvas's grid, where the
// split of a side between pixels is exact.
TEST(NeonCanvasTest, SlantedSidesCoverEachPixelByTheirArea) {
    const std::vector<std::vector<QPointF>> shapes{
        {{4.25, 0.5}, {10.25, 0.5}, {13.25, 6.5}, {7.25, 6.5}},    // one pixel across every two rows
        {{12.5, 0.25}, {18.75, 0.25}, {15.75, 6.25}, {9.5, 6.25}}, // the same, falling
        {{3.125, 1}, {9.125, 1}, {15.125, 7}, {9.125, 7}},         // one boundary in every row
        {{20.5, 0.5}, {26, 0.5}, {23.5, 3}, {18, 3}},              // falling one per row
        {{2.25, 2}, {8.25, 2}, {20.25, 5}, {14.25, 5}},            // four boundaries per row
        {{30, 0}, {31.5, 0}, {30.75, 3}, {29.25, 3}},              // at the clip's last pixels
    };
    NeonCanvas canvas;
    for (std::size_t k = 0; k < shapes.size(); ++k) {
        const auto& shape = shapes[k];
        QImage image = blank(32, 8);
        canvas.reset(image, QRect(0, 0, 31, 8), false);
        canvas.addPolygon(shape);
        canvas.fill(Qt::white);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const double area = x < 31 ? areaInPixel(shape, x, y) : 0;
                const int expected = static_cast<int>(std::floor(area * 255 + 0.5));
                ASSERT_EQ(qAlpha(image.pixel(x, y)), expected) << "shape " << k << " pixel " << x << "," << y;
            }
        }
    }
}

// An edge wholly inside the clip from side to side is walked its own way; the
// same edge cut by the clip's left side goes the long way. Every place within
// a pixel, slopes steep and shallow both ways (up to many pixels per row),
// one row to several, drawn in both turns: what both draw inside the
// narrower clip is the same.
TEST(NeonCanvasTest, EdgesInsideTheClipMatchEdgesCutByIt) {
    constexpr int width = 96;
    NeonCanvas canvas;
    QImage whole = blank(width, 8), part = blank(width, 8);
    std::vector<int> slopes{-1500, -700, 700, 1500}; // 1/64 pixel per row
    for (int slope = -150; slope <= 150; slope += 9) slopes.push_back(slope);
    for (int start = 0; start < NeonCanvas::one; ++start) {
        for (const int slope : slopes) {
            for (const double height : {0.4, 1.2, 1.9, 5.3}) {
                const double x0 = 45 + start / 64.0, y0 = 0.5 + (start * 5 % 64) / 64.0;
                const QPointF a(x0, y0), b(x0 + slope / 64.0 * height, y0 + height);
                if (std::abs(b.x() - a.x()) > 40) continue;
                std::vector<QPointF> quad{a, b, {width - 1.5, b.y()}, {width - 1.5, a.y()}};
                for (const bool reversed : {false, true}) {
                    if (reversed) std::reverse(quad.begin(), quad.end());
                    const int left = static_cast<int>(std::floor(std::min(a.x(), b.x()))) + 1;
                    whole.fill(Qt::transparent);
                    part.fill(Qt::transparent);
                    canvas.reset(whole, whole.rect(), false);
                    canvas.addPolygon(quad);
                    canvas.fill(Qt::white);
                    canvas.reset(part, QRect(left, 0, width - left, 8), false);
                    canvas.addPolygon(quad);
                    canvas.fill(Qt::white);
                    for (int y = 0; y < part.height(); ++y) {
                        const auto* got = reinterpret_cast<const QRgb*>(part.constScanLine(y));
                        const auto* want = reinterpret_cast<const QRgb*>(whole.constScanLine(y));
                        ASSERT_TRUE(std::equal(got + left, got + width, want + left))
                            << "start " << start << " slope " << slope << " height " << height << " row " << y;
                    }
                }
            }
        }
    }
}

// A colour is scaled by the coverage and added: overlapping shapes of one
// fill count once, separate fills brighten each other up to full.
TEST(NeonCanvasTest, OneFillCountsOverlapsOnceAndFillsAddUp) {
    QImage image = blank(24, 4);
    NeonCanvas canvas(image, image.rect(), false);
    const QColor color(200, 100, 40, 128);
    canvas.addRect(QRectF(0, 0, 12, 4));
    canvas.addRect(QRectF(4, 0, 12, 4));
    canvas.addRect(QRectF(18, 0, 2, 2));
    canvas.addRect(QRectF(18.5, 0, 1, 4));
    canvas.fill(color);
    const QRgb once = qPremultiply(color.rgba());
    for (int x : {0, 5, 11, 15, 18, 19}) EXPECT_EQ(image.pixel(x, 0), once) << x;
    EXPECT_EQ(image.pixel(16, 0), 0u);
    // Half of pixel 18 in row 3: about half the colour in each channel.
    const QRgb half = image.pixel(18, 3);
    EXPECT_NEAR(qAlpha(half), qAlpha(once) / 2.0, 1);
    EXPECT_NEAR(qRed(half), qRed(once) / 2.0, 1);
    EXPECT_NEAR(qGreen(half), qGreen(once) / 2.0, 1);
    EXPECT_NEAR(qBlue(half), qBlue(once) / 2.0, 1);

    canvas.addRect(QRectF(0, 0, 24, 4));
    canvas.fill(color);
    canvas.addRect(QRectF(0, 0, 24, 4));
    canvas.fill(color);
    EXPECT_EQ(qAlpha(image.pixel(5, 1)), 255);
    EXPECT_EQ(qRed(image.pixel(5, 1)), 255);
    EXPECT_EQ(qBlue(image.pixel(5, 1)), std::min(255, 3 * qBlue(once)));
}

// A rectangle lit at once gives the bytes the same rectangle gives built up
// and filled: at every place within a pixel on the grid, thin and wide, over
// light already there, cut by the clip on each side, drawn upward or not, and
// with another shape pending (where both count once).
TEST(NeonCanvasTest, ARectangleLitAtOnceMatchesOneBuiltAndFilled) {
    const QRect clips[] = {{0, 0, 24, 10}, {3, 2, 9, 5}, {7, 0, 4, 10}};
    const QColor color(240, 130, 20, 170);
    NeonCanvas built, direct;
    QImage ground = blank(24, 10);
    ground.fill(QColor(60, 20, 200, 90));
    int changed = 0; // cases where the rectangle lit something
    for (const QRect& clip : clips) {
        for (const bool upward : {false, true}) {
            for (int step = 0; step < 64 * 5; step += 3) {
                const int within = step / 5; // a grid step down for every five to the right
                const double x = 2 + step / 64.0, y = 1 + (step % 5) + within / 64.0;
                const QRectF rect(x, y, step % 2 ? 1 : 3.5 + step / 50.0, 0.25 + step / 40.0);
                const bool pending = step % 7 == 0;
                QImage expected = ground, image = ground;
                built.reset(expected, clip, upward);
                direct.reset(image, clip, upward);
                if (pending) {
                    built.addDisc(QPointF(x + 1, y), 1.5);
                    direct.addDisc(QPointF(x + 1, y), 1.5);
                }
                built.addRect(rect);
                built.fill(color);
                direct.fillRect(rect, color);
                ASSERT_EQ(image, expected) << "clip " << clip.x() << " upward " << upward << " step " << step;
                changed += image != ground ? 1 : 0;
            }
        }
    }
    EXPECT_GT(changed, 500);
}

// Strokes, polygons and discs, steep and shallow, painted over a whole
// bitmap and again through clips on a canvas reused between them: inside a
// clip the bytes are the same, outside it nothing is touched. A shape left
// unlit before a reset leaves nothing behind.
TEST(NeonCanvasTest, AClipChangesNothingInsideIt) {
    std::mt19937 random(7);
    const auto uniform = [&random](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    NeonCanvas canvas;
    for (int round = 0; round < 40; ++round) {
        const int width = 20 + static_cast<int>(uniform(0, 200)), height = 8 + static_cast<int>(uniform(0, 40));
        std::vector<QPointF> line, polygon;
        double x = uniform(-30, 10);
        while (x < width + 30) {
            line.emplace_back(x, uniform(-5, height + 5));
            x += uniform(0.2, round % 2 ? 2 : 12);
        }
        for (int i = 0; i < 7; ++i) polygon.emplace_back(uniform(-40, width + 40), uniform(-5, height + 5));
        const double strokeWidth = uniform(0.5, 3);
        const QPointF centre(uniform(0, width), uniform(0, height));
        // Small discs on a quarter-pixel grid: many land at a place within a
        // pixel where one was drawn before, inside the clip and across its edges.
        std::vector<QPointF> crest;
        for (int i = 0; i < 25; ++i)
            crest.emplace_back(std::round(uniform(-2, width + 2) * 4) / 4, std::round(uniform(-2, height + 2) * 4) / 4);
        const bool upward = round % 3 == 0;
        const auto paint = [&](QImage& image, const QRect& clip) {
            canvas.reset(image, clip, upward);
            canvas.addPolygon(polygon);
            canvas.fill(QColor(30, 90, 200, 60));
            canvas.addStroke(line, strokeWidth, 5);
            canvas.fill(QColor(250, 120, 10, 200));
            canvas.addDisc(centre, 1.3);
            canvas.fill(QColor(255, 255, 255, 220));
            for (const QPointF& c : crest) canvas.addDisc(c, 0.8);
            canvas.fill(QColor(180, 255, 240, 160));
            canvas.addStroke(line, strokeWidth * 3, 5); // never lit
        };
        QImage whole = blank(width, height);
        paint(whole, whole.rect());
        for (int k = 0; k < 3; ++k) {
            const int left = static_cast<int>(uniform(0, width - 1)), top = static_cast<int>(uniform(0, height - 1));
            const QRect clip(left, top, 1 + static_cast<int>(uniform(0, width - left)),
                             1 + static_cast<int>(uniform(0, height - top)));
            QImage part = blank(width, height);
            paint(part, clip);
            for (int y = 0; y < height; ++y)
                for (int xi = 0; xi < width; ++xi)
                    ASSERT_EQ(part.pixel(xi, y), clip.contains(xi, y) ? whole.pixel(xi, y) : 0u)
                        << "round " << round << " pixel " << xi << "," << y;
        }
    }
}

// Rows are lit in 256-bit registers where the processor has them: the same
// bytes as the narrower code, for shapes of every kind over rows of one and
// several words of marks, cut by clips, with light already there to saturate.
TEST(NeonCanvasTest, WideAndNarrowLightingGiveTheSameBytes) {
    if (!wideRows) GTEST_SKIP() << "this processor has no 256-bit integer registers";
    struct Restore {
        ~Restore() { wideRows = true; }
    } restore;
    std::mt19937 random(11);
    const auto uniform = [&random](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    NeonCanvas canvas;
    for (int round = 0; round < 60; ++round) {
        const int width = 1 + static_cast<int>(uniform(0, round % 4 ? 90 : 700));
        const int height = 2 + static_cast<int>(uniform(0, 40));
        std::vector<QPointF> line, polygon;
        for (double x = uniform(-20, 5); x < width + 20; x += uniform(0.3, 9))
            line.emplace_back(x, uniform(-4, height + 4));
        for (int i = 0; i < 6; ++i) polygon.emplace_back(uniform(-30, width + 30), uniform(-4, height + 4));
        std::vector<QRectF> rects;
        for (int i = 0; i < 8; ++i)
            rects.emplace_back(uniform(-5, width + 2), uniform(-5, height), uniform(0.1, 30), uniform(0.1, height));
        const QRect clip(static_cast<int>(uniform(0, width / 4.0)), 0, width, height - static_cast<int>(uniform(0, 2)));
        const bool upward = round % 2 == 0;
        const auto paint = [&](bool wide) {
            wideRows = wide;
            QImage image = blank(width, height);
            image.fill(QColor(40, 10, 90, 100));
            canvas.reset(image, clip, upward);
            canvas.addPolygon(polygon);
            canvas.fill(QColor(30, 90, 200, 60));
            canvas.addStroke(line, uniform(0.5, 3), 5);
            canvas.fill(QColor(250, 120, 10, 200));
            for (const QRectF& r : rects) canvas.fillRect(r, QColor(255, 200, 90, 120));
            for (const QPointF& p : line) canvas.addDisc(p, 0.8);
            canvas.fill(QColor(180, 255, 240, 160));
            return image;
        };
        const std::uint32_t state = random();
        random.seed(state);
        const QImage narrow = paint(false);
        random.seed(state);
        ASSERT_EQ(paint(true), narrow) << "round " << round;
    }
}

} // namespace
} // namespace talvane
