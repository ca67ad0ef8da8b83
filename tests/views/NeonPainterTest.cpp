#include "Talvane/views/NeonPainter.hpp"

#include <QImage>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace talvane {
namespace {

TEST(NeonPainterTest, GeneratorGivesThePublishedSplitMix64Stream) {
    SplitMix64 g{0};
    EXPECT_EQ(g.next(), 0xE220A8397B1DCDAFu);
    EXPECT_EQ(g.next(), 0x6E789E6AA1B965F4u);
    EXPECT_EQ(g.next(), 0x06C45D188009454Fu);
}

// The ribbons every launch draws with, worked out apart from this code.
TEST(NeonPainterTest, RibbonsFromTheFixedSeedAreExact) {
    struct Expected {
        double hue, gain, freq, phase;
        std::uint32_t seed;
    };
    const std::vector<Expected> expected{
        {190, 0.5993462259334986, 0.016590281599820574, 2.1459524612102925, 3136486598u},
        {198, 0.7446092019163865, 0.011103803418969271, 0.2852183041296387, 140642959u},
        {207, 0.9304936877104453, 0.01110042356542634, 0.9346305111142374, 3164310566u},
        {216, 0.9888327791365525, 0.01713501526437833, 4.4824415675015725, 2781063908u},
        {226, 0.7474204074102916, 0.006444608435075321, 2.597240144906981, 3459940618u},
        {236, 0.9909073139934701, 0.01192816715538118, 2.2819734279085306, 1099694082u},
        {246, 0.5633012011682016, 0.015574534718915215, 1.8851623199677061, 2937758706u},
        {256, 0.7795851584039489, 0.0172043147527001, 4.6667465946295765, 3859672292u},
        {4, 0.7275865589720676, 0.00604154724749969, 6.0546531127615175, 1955975128u},
        {16, 0.5578745477750731, 0.016691535416649115, 5.298814403488578, 2349300711u},
        {30, 0.7256729668396773, 0.009823970255884728, 4.541887112551354, 4080364728u},
    };
    const NeonPainter painter;
    std::vector<NeonPainter::Ribbon> all = painter.voice.ribbons;
    all.insert(all.end(), painter.noise.ribbons.begin(), painter.noise.ribbons.end());
    ASSERT_EQ(painter.voice.ribbons.size(), 8u);
    ASSERT_EQ(all.size(), expected.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(all[i].hue, expected[i].hue);
        EXPECT_EQ(all[i].gain, expected[i].gain);
        EXPECT_EQ(all[i].freq, expected[i].freq);
        EXPECT_EQ(all[i].phase, expected[i].phase);
        EXPECT_EQ(all[i].seed, expected[i].seed);
        ASSERT_TRUE(all[i].stroke && all[i].fill);
    }
    // Colours: hue from the ribbon, the stroke's alpha the source's light.
    EXPECT_NEAR(painter.voice.ribbons[0].stroke->hsvHueF(), 190.0 / 360, 1e-4);
    EXPECT_NEAR(painter.voice.ribbons[0].stroke->alphaF(), 0.75, 1e-4);
    EXPECT_NEAR(painter.noise.ribbons[0].stroke->alphaF(), 0.4, 1e-4);
    EXPECT_NEAR(painter.noise.ribbons[0].fill->alphaF(), 0.09, 1e-4);

    SplitMix64 untouched{42};
    EXPECT_TRUE(NeonPainter::makeRibbons({}, untouched).empty());
    EXPECT_EQ(untouched.state, 42u);
    EXPECT_EQ(NeonPainter::normalizedHue(-30), 330);
    EXPECT_EQ(NeonPainter::normalizedHue(725), 5);
}

TEST(NeonPainterTest, RibbonNoiseInterpolatesCellsAcrossZero) {
    NeonPainter::Source source;
    source.holdLow = source.holdHigh = 4; // a period of 4 whatever the seed
    NeonPainter::Ribbon ribbon;
    ribbon.seed = 1;
    // Cell values of seed 1, worked out apart: v(-1), v(0), v(1).
    const double vm1 = 0.8738, v0 = 0.1497, v1 = 0.3167;
    EXPECT_EQ(NeonPainter::ribbonNoise(ribbon, source, 0), v0);
    EXPECT_EQ(NeonPainter::ribbonNoise(ribbon, source, 4), v1);
    EXPECT_EQ(NeonPainter::ribbonNoise(ribbon, source, -4), vm1);
    EXPECT_DOUBLE_EQ(NeonPainter::ribbonNoise(ribbon, source, 2), (v0 + v1) / 2);
    // Column -1 lies in cell -1, three quarters of the way to cell 0.
    EXPECT_DOUBLE_EQ(NeonPainter::ribbonNoise(ribbon, source, -1), vm1 + (v0 - vm1) * 0.84375);

    // The period comes from the seed within the hold range.
    source.holdLow = 3;
    source.holdHigh = 5;
    ribbon.seed = 7; // 3 + 7 mod 3 = 4
    EXPECT_DOUBLE_EQ(NeonPainter::ribbonNoise(ribbon, source, 2),
                     (NeonPainter::ribbonNoise(ribbon, source, 0) + NeonPainter::ribbonNoise(ribbon, source, 4)) / 2);
    EXPECT_NE(NeonPainter::ribbonNoise(ribbon, source, 1), NeonPainter::ribbonNoise(ribbon, source, 0));
}

QImage blank() {
    QImage image(560, 129, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// talk() holds columns -talkFrom ... 199.
constexpr int talkFrom = 100;

// Paints both sources over columns first ... first + count - 1, clipped to x
// in [clipFrom, clipTo), with column `left` drawn about x = 0.
void paintRun(NeonPainter& painter, QImage& image, const std::vector<NeonPainter::Column>& columns, int first,
              int count, int clipFrom, int clipTo, double dx = 5, int left = 100) {
    const auto origin = static_cast<long long>(std::floor(left * dx));
    NeonCanvas p(image, QRect(clipFrom, 0, clipTo - clipFrom, image.height()), false);
    std::vector<double> noise, voice;
    for (int i = 0; i < count; ++i) {
        const auto& column = columns[static_cast<std::size_t>(first) + talkFrom + static_cast<std::size_t>(i)];
        noise.push_back(column.noise);
        voice.push_back(column.voice);
    }
    painter.paint(painter.noise, noise, first, origin, p, dx, 23, 95);
    painter.paint(painter.voice, voice, first, origin, p, dx, 23, 95);
}

std::vector<NeonPainter::Column> talk() {
    std::vector<NeonPainter::Column> columns;
    for (int c = -talkFrom; c < 200; ++c) {
        const double a = std::abs(std::sin(0.25 * c));
        columns.push_back({a > 0.2 ? a : 0, 0.3 + 0.2 * std::cos(0.7 * c)});
    }
    return columns;
}

int largestDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* pa = a.constScanLine(y);
        const uchar* pb = b.constScanLine(y);
        for (qsizetype i = 0; i < a.bytesPerLine(); ++i) largest = std::max(largest, std::abs(pa[i] - pb[i]));
    }
    return largest;
}

// A column painted inside one long run and the same column painted in a
// shorter run that starts elsewhere give the same pixels: the second run
// overlaps the first by the columns whose segments reach across the seam.
TEST(NeonPainterTest, ColumnsPaintTheSameAloneAndInsideARun) {
    const auto columns = talk();
    NeonPainter painter;
    // Runs from before column 0 too: the value noise's cells are counted from there.
    for (const int start : {100, -23}) {
        SCOPED_TRACE(start);
        QImage whole = blank();
        paintRun(painter, whole, columns, start, 100, 0, 500, 5, start);
        QImage split = blank();
        paintRun(painter, split, columns, start, 52, 0, 250, 5, start);        // seam at column start + 50
        paintRun(painter, split, columns, start + 46, 54, 250, 500, 5, start); // from start + 46
        EXPECT_EQ(largestDifference(whole, split), 0);
        // The picture is not empty: the comparison would pass for two blank images.
        EXPECT_NE(whole, blank());
    }
}

// The waveform's own spacing (not a whole number of pixels) and its margins:
// a span is painted from the columns two before its left edge to the one
// just past its right edge.
TEST(NeonPainterTest, SpansMeetExactlyAtEverySeam) {
    const auto columns = talk();
    constexpr double dx = 520.0 / 99;
    NeonPainter painter;
    QImage whole = blank();
    paintRun(painter, whole, columns, 100, 100, 0, 520, dx);
    for (int seam = 104; seam < 196; ++seam) {
        SCOPED_TRACE(seam);
        const int edge = static_cast<int>(std::floor((seam - 100) * dx));
        QImage split = blank();
        paintRun(painter, split, columns, 100, seam - 100 + 2, 0, edge, dx);
        paintRun(painter, split, columns, seam - 2, 200 - seam + 2, edge, 520, dx);
        ASSERT_EQ(largestDifference(whole, split), 0);
    }
}

TEST(NeonPainterTest, SparksOnlyAboveTheThreshold) {
    NeonPainter painter;
    NeonPainter::Source sparksOnly = painter.voice;
    for (auto& r : sparksOnly.ribbons) r.stroke = r.fill = QColor(Qt::transparent);
    sparksOnly.crest = false;
    const auto paintAll = [&](double v) {
        QImage image = blank();
        NeonCanvas p(image, image.rect(), false);
        const std::vector<double> values(100, v);
        painter.paint(sparksOnly, values, 0, 0, p, 5, 23, 95);
        return image;
    };
    EXPECT_EQ(paintAll(0.08), blank());
    EXPECT_NE(paintAll(0.09), blank());

    // Nothing to paint draws nothing.
    QImage image = blank();
    NeonCanvas p(image, image.rect(), false);
    painter.paint(painter.voice, {}, 0, 0, p, 5, 23, 95);
    EXPECT_EQ(image, blank());
}

// A silent column still shows each ribbon as a 2-pt sine about the baseline.
TEST(NeonPainterTest, SilenceIsAThinSineAboutTheBaseline) {
    NeonPainter painter;
    QImage image = blank();
    {
        NeonCanvas p(image, image.rect(), false);
        const std::vector<double> zeros(100, 0);
        painter.paint(painter.voice, zeros, 0, 0, p, 5, 60, 95);
    }
    int lowest = image.height(), highest = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0) {
                lowest = std::min(lowest, y);
                highest = std::max(highest, y);
            }
    // 2 pt of swing plus half the 1.6-pt line and the antialiased edge pixel.
    EXPECT_GE(lowest, 60 - 4);
    EXPECT_LE(highest, 60 + 3);
    EXPECT_LT(lowest, 60 - 1);
    EXPECT_GT(highest, 60);
}

} // namespace
} // namespace talvane
