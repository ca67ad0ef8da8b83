#include "Talvane/views/waveform/NeonTiles.hpp"

#include "Talvane/views/waveform/FloorDiv.hpp"
#include "tests/support/QtApp.hpp"

#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace talvane {
namespace {

struct Call {
    double origin;
    QRect clip; // in the tile's own top-down pixels
};

// A painter that records where it was asked to paint and fills its span white.
struct Recorder {
    std::vector<Call> calls;
    NeonTiles::Painter painter() {
        return [this](NeonCanvas& canvas, long long, double origin) {
            calls.push_back({origin, canvas.clip()});
            canvas.addRect(QRectF(-10, -10, 164, 220));
            canvas.fill(Qt::white);
        };
    }
};

TEST(NeonTilesTest, ResizeBuildsTilesAndBloomsForTheWidth) {
    NeonTiles tiles;
    tiles.resize(0, 520, 129);
    EXPECT_EQ(tiles.tiles().size(), 6u);
    ASSERT_EQ(tiles.blooms().size(), 2u);
    EXPECT_EQ(tiles.blooms()[0].factor, 24);
    EXPECT_EQ(tiles.blooms()[0].image.size(), QSize(42, 5));
    EXPECT_EQ(tiles.blooms()[1].image.size(), QSize(126, 16));
    EXPECT_EQ(tiles.tiles()[0].image.size(), QSize(144, 129));

    // The same size again keeps the bitmaps: the old picture is no longer
    // shown, and is gone once its tile is taken up again.
    Recorder r;
    tiles.paint(0, 10, r.painter(), 0);
    const uchar* bits = tiles.tiles()[0].image.constBits();
    tiles.resize(-300, 520, 129);
    EXPECT_EQ(tiles.tiles()[0].image.constBits(), bits);
    EXPECT_FALSE(tiles.tiles()[0].index);
    EXPECT_FALSE(tiles.tiles()[0].shown);
    EXPECT_EQ(qAlpha(tiles.lit().pixel(5, 5)), 0);
    EXPECT_EQ(tiles.blooms()[1].first, -3 * 144 / 8); // floor(-300 / 144) = -3 tiles
    ASSERT_EQ(tiles.tile(-3), &tiles.tiles()[0]);
    EXPECT_EQ(qAlpha(tiles.tiles()[0].image.pixel(5, 5)), 0);
}

TEST(NeonTilesTest, PaintTouchesOnlyTheTilesOfTheSpanClippedToIt) {
    struct Case {
        int from, to;
        std::vector<Call> expected;
    };
    const std::vector<Case> cases{
        {300, 310, {{288, QRect(12, 0, 10, 129)}}},
        {430, 440, {{288, QRect(142, 0, 2, 129)}, {432, QRect(0, 0, 8, 129)}}}, // across two tiles
        {-1, 0, {{-144, QRect(143, 0, 1, 129)}}},                               // pixel -1 lies in tile -1
        {20, 20, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        NeonTiles tiles;
        tiles.resize(0, 520, 129);
        Recorder r;
        tiles.paint(c.from, c.to, r.painter(), 0);
        ASSERT_EQ(r.calls.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(r.calls[i].origin, c.expected[i].origin);
            EXPECT_EQ(r.calls[i].clip, c.expected[i].clip);
        }
    }
    // The span across tiles 2 and 3 lands in both, and nowhere else.
    NeonTiles across;
    across.resize(0, 520, 129);
    Recorder r2;
    across.paint(430, 440, r2.painter(), 0);
    const auto alphaAt = [&](int pixel) {
        for (const auto& tile : across.tiles())
            if (tile.index && *tile.index == static_cast<int>(floorDiv(pixel, 144)))
                return qAlpha(tile.image.pixel(static_cast<int>(pixel - *tile.index * 144), 64));
        return -1;
    };
    EXPECT_EQ(alphaAt(429), 0);
    EXPECT_EQ(alphaAt(430), 255);
    EXPECT_EQ(alphaAt(431), 255);
    EXPECT_EQ(alphaAt(432), 255);
    EXPECT_EQ(alphaAt(439), 255);
    EXPECT_EQ(alphaAt(440), 0);

    // Too low a strip paints nothing.
    NeonTiles low;
    low.resize(0, 520, 8);
    Recorder r;
    low.paint(0, 100, r.painter(), 0);
    EXPECT_TRUE(r.calls.empty());
}

TEST(NeonTilesTest, TilesAreRecycledOldestFirst) {
    NeonTiles tiles;
    tiles.resize(0, 200, 129); // ceil(200 / 144) + 2 = 4 tiles
    ASSERT_EQ(tiles.tiles().size(), 4u);
    for (int t : {5, 3, 4, 6}) ASSERT_NE(tiles.tile(t), nullptr);
    EXPECT_EQ(tiles.tile(4), &tiles.tiles()[2]); // held: returned unchanged
    // Index 3 is the oldest and goes first, then 4.
    EXPECT_EQ(tiles.tile(7), &tiles.tiles()[1]);
    EXPECT_EQ(tiles.tile(8), &tiles.tiles()[2]);
    // Older than everything held: no tile, so that span is not painted.
    EXPECT_EQ(tiles.tile(2), nullptr);
    Recorder r;
    tiles.paint(2 * 144, 2 * 144 + 5, r.painter(), 0);
    EXPECT_TRUE(r.calls.empty());
}

// The blooms average whole areas of the strip, and the coarse one is made
// from the fine one over the same span.
TEST(NeonTilesTest, BloomsAverageTheChangedSpan) {
    NeonTiles tiles;
    tiles.resize(0, 520, 129);
    Recorder r;
    tiles.paint(0, 4, r.painter(), 0); // half of the first 8-pixel cell
    const auto& coarse = tiles.blooms()[0];
    const auto& fine = tiles.blooms()[1];
    EXPECT_NEAR(qAlpha(fine.image.pixel(0, 8)), 128, 2);
    EXPECT_EQ(qAlpha(fine.image.pixel(1, 8)), 0);
    EXPECT_NEAR(qAlpha(coarse.image.pixel(0, 2)), 43, 2); // a third of the half-lit fine pixel
    EXPECT_TRUE(fine.shown && coarse.shown);

    // Painting past the bitmap's right end moves it left by whole tiles.
    tiles.paint(1200, 1210, r.painter(), 0);
    EXPECT_EQ(fine.first % 18, 0);
    EXPECT_LT(1210 / 8 - fine.first, fine.image.width());
    EXPECT_GE(1200 / 8 - fine.first, 0);
    EXPECT_NEAR(qAlpha(fine.image.pixel(1200 / 8 - fine.first, 8)), 255, 2);
}

TEST(NeonTilesTest, SlidesGlideUnlessTheyJump) {
    double now = 10;
    NeonTiles tiles([&] { return now; });
    tiles.resize(0, 520, 129);
    tiles.slide(false, 600, 520, 2); // right after a resize: jumps
    EXPECT_EQ(tiles.lastShift(), -80);
    EXPECT_FALSE(tiles.sliding(now));

    now += 0.05;
    tiles.slide(false, 605.3, 520, 2); // snapped to half points
    EXPECT_EQ(tiles.lastShift(), -85.5);
    EXPECT_TRUE(tiles.sliding(now));
    EXPECT_DOUBLE_EQ(tiles.presentationOffset(now), 5.5); // shown where it was
    EXPECT_DOUBLE_EQ(tiles.presentationOffset(now + 0.025), 2.75);
    EXPECT_EQ(tiles.presentationOffset(now + 0.05), 0);

    // A new slide half-way starts from where the picture is shown.
    now += 0.025;
    tiles.slide(false, 610.3, 520, 2);
    EXPECT_DOUBLE_EQ(tiles.presentationOffset(now), 5 + 2.75);

    now += 0.05;
    tiles.slide(false, 610.3 + 144, 520, 2); // a tile or more: jumps
    EXPECT_FALSE(tiles.sliding(now));
    now += 0.05;
    tiles.slide(true, 800, 520, 2);
    EXPECT_FALSE(tiles.sliding(now));
}

// A ribbon and a faint block near the bottom (y grows upward), far from the top rows.
void lowRibbon(NeonCanvas& canvas, long long, double origin) {
    const std::vector<QPointF> zigzag{{-origin, 10}, {200 - origin, 50}, {380 - origin, 15}, {600 - origin, 40}};
    canvas.addStroke(zigzag, 1.6, 5);
    canvas.fill(QColor(90, 160, 255, 200));
    canvas.addRect(QRectF(250 - origin, 5, 60, 20));
    canvas.fill(QColor(255, 120, 40, 40));
}

// The lit strip is brought up to date over each span painted: painted in
// bursts it ends up the same as painted at once, and where no glow reaches it
// is the tiles themselves.
TEST(NeonTilesTest, LitStripPaintedInBurstsIsTheSame) {
    const NeonTiles::Painter painter = lowRibbon;
    NeonTiles whole, bursts;
    whole.resize(0, 520, 129);
    bursts.resize(0, 520, 129);
    whole.paint(0, 600, painter, 0);
    for (int at = 0; at < 600; at += 37) bursts.paint(at, std::min(at + 37, 600), painter, 0);
    ASSERT_EQ(whole.lit().size(), bursts.lit().size());
    EXPECT_TRUE(whole.lit() == bursts.lit());

    const QImage& lit = whole.lit();
    int glowing = 0;
    for (int p = 0; p < 600; ++p) {
        const auto& tile = *std::find_if(whole.tiles().begin(), whole.tiles().end(),
                                         [&](const auto& t) { return t.index == p / 144; });
        for (int y : {0, 100, 120}) {
            const QRgb shown = lit.pixel(p % lit.width(), y), painted = tile.image.pixel(p % 144, y);
            if (y == 0) {
                EXPECT_EQ(shown, painted) << "pixel " << p; // no glow reaches the top row
            }
            glowing += shown != painted;
        }
    }
    EXPECT_GT(glowing, 900); // the glow shows around the ribbon
}

// Light painted elsewhere and placed into the tiles lands as if painted
// there: on tiles holding an old picture from before a reset (cleared around
// it), on fresh ones, and added over light already shown. The bitmap it came
// from is left clear.
TEST(NeonTilesTest, PlacedLightIsPaintedLight) {
    NeonTiles painted, placed;
    for (NeonTiles* tiles : {&painted, &placed}) {
        tiles->resize(0, 520, 129);
        tiles->paint(0, 700, lowRibbon, 0);
        tiles->resize(0, 520, 129);
    }
    // Spans within one tile, across two, and over columns already lit.
    const std::vector<std::pair<int, int>> spans{{100, 250}, {300, 301}, {250, 460}, {240, 330}};
    QImage bitmap(300, 129, QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(Qt::transparent);
    const QImage clear = bitmap.copy();
    for (const auto& [from, to] : spans) {
        SCOPED_TRACE(from);
        painted.paint(from, to, lowRibbon, 0);
        NeonCanvas canvas(bitmap, QRect(0, 0, to - from, 129), true);
        lowRibbon(canvas, 0, from);
        placed.place(from, to, bitmap);
        EXPECT_TRUE(bitmap == clear);
        for (std::size_t i = 0; i < painted.tiles().size(); ++i) {
            const auto &a = painted.tiles()[i], &b = placed.tiles()[i];
            ASSERT_EQ(a.index, b.index);
            ASSERT_EQ(a.shown, b.shown);
            if (a.shown) {
                EXPECT_TRUE(a.image == b.image) << "tile " << *a.index;
            }
        }
        EXPECT_TRUE(painted.blooms()[0].image == placed.blooms()[0].image);
        EXPECT_TRUE(painted.blooms()[1].image == placed.blooms()[1].image);
        EXPECT_TRUE(painted.lit() == placed.lit());
    }
}

// Only the visible history is lit: what compose shows from its first pixel
// on, at either scale and wherever that pixel lies, is the same as when the
// history started long before.
TEST(NeonTilesTest, ComposeShowsTheSameWhereverTheHistoryStarts) {
    constexpr int start = 300;
    NeonTiles late, early;
    late.resize(start, 520, 129);
    early.resize(start - 200, 520, 129);
    for (NeonTiles* tiles : {&late, &early}) tiles->paint(start, start + 520, lowRibbon, 0);
    for (const int scale : {1, 2}) {
        for (const double left : {0.0, 0.25, 0.5, 1.0}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << ", left " << left);
            std::vector<QImage> frames;
            for (NeonTiles* tiles : {&late, &early}) {
                tiles->slide(true, start + left + 520, 520, scale);
                QImage frame(520 * scale, 129 * scale, QImage::Format_ARGB32_Premultiplied);
                frame.fill(QColor(0x14, 0x1A, 0x2A));
                ASSERT_TRUE(tiles->compose(frame, scale, 0));
                frames.push_back(frame);
            }
            EXPECT_TRUE(frames[0] == frames[1]);
        }
    }
}

// Every bloom pixel is the average of the area it covers, rounded to the
// nearest (either way on an exact half), at heights whose rows do not divide
// evenly: the fine bloom from the tiles, the coarse one from the fine.
TEST(NeonTilesTest, BloomPixelsAreTheirAreasAverage) {
    for (const int height : {129, 100, 37}) {
        SCOPED_TRACE(testing::Message() << "height " << height);
        NeonTiles tiles;
        tiles.resize(0, 520, height);
        tiles.paint(0, 600, lowRibbon, 0);
        const auto& coarse = tiles.blooms()[0];
        const auto& fine = tiles.blooms()[1];
        ASSERT_EQ(fine.first, 0);
        ASSERT_EQ(coarse.first, 0);
        // Channel `shift` of source pixel (x, y), x in strip pixels for the tiles.
        const auto fromTiles = [&](int x, int y, int shift) {
            const auto& tile = *std::find_if(tiles.tiles().begin(), tiles.tiles().end(),
                                             [&](const auto& t) { return t.index == x / 144; });
            return static_cast<long long>((tile.image.pixel(x % 144, y) >> shift) & 0xFF);
        };
        const auto fromFine = [&](int x, int y, int shift) {
            return static_cast<long long>((fine.image.pixel(x, y) >> shift) & 0xFF);
        };
        int lit = 0;
        const auto check = [&](const QImage& target, int columns, int factor, long long sourceRows,
                               const auto& source) {
            const long long rows = target.height(), area = sourceRows * factor;
            for (int j = 0; j < rows; ++j)
                for (int c = 0; c < columns; ++c)
                    for (int shift = 0; shift < 32; shift += 8) {
                        // In units of 1 / rows of a source row.
                        long long total = 0;
                        for (long long y = 0; y < sourceRows; ++y) {
                            const long long share =
                                std::min((y + 1) * rows, (j + 1) * sourceRows) - std::max(y * rows, j * sourceRows);
                            if (share <= 0) continue;
                            for (int k = 0; k < factor; ++k)
                                total += share * source(c * factor + k, static_cast<int>(y), shift);
                        }
                        const long long nearest = (2 * total + area) / (2 * area);
                        const bool half = (2 * total) % (2 * area) == area;
                        const long long got = (target.pixel(c, j) >> shift) & 0xFF;
                        lit += got != 0;
                        if (half)
                            EXPECT_TRUE(got == nearest || got == nearest - 1) << c << "," << j;
                        else
                            ASSERT_EQ(got, nearest) << "pixel " << c << "," << j << " channel " << shift / 8;
                    }
        };
        check(fine.image, 600 / 8, 8, tiles.tiles().front().image.height(), fromTiles);
        check(coarse.image, 600 / 24, 3, fine.image.height(), fromFine);
        EXPECT_GT(lit, 200);
    }
}

// The lit strip and the blooms worked out in wide registers are those worked
// out in narrow ones, byte for byte, over spans of every length (bursts of 37
// leave one to three pixels over at the end of a piece, and an odd group of eight).
TEST(NeonTilesTest, WideAndNarrowLanesLightTheSameStrip) {
    if (!NeonTiles::wideLanes) GTEST_SKIP() << "this processor has no 256-bit integer registers";
    struct Restore {
        ~Restore() { NeonTiles::wideLanes = true; }
    } restore;
    std::vector<std::vector<QImage>> drawn;
    for (const bool wide : {true, false}) {
        NeonTiles::wideLanes = wide;
        NeonTiles tiles;
        tiles.resize(0, 520, 129);
        for (int at = 0; at < 600; at += 37) tiles.paint(at, std::min(at + 37, 600), lowRibbon, 0);
        drawn.push_back({tiles.lit(), tiles.blooms()[0].image, tiles.blooms()[1].image});
    }
    for (std::size_t i = 0; i < drawn[0].size(); ++i) EXPECT_TRUE(drawn[0][i] == drawn[1][i]) << "picture " << i;
}

// Our own compositing draws the picture Qt draws when it stretches the blooms
// and tiles over a ground, at both whole scales and at every place the picture
// can rest. Only next to a seam between tiles may it differ more: there it
// blends across the seam where Qt holds each tile's edge pixel.
TEST(NeonTilesTest, ComposeDrawsWhatQtDraws) {
    test::qtApp();
    double now = 10;
    NeonTiles tiles([&] { return now; });
    tiles.resize(0, 520, 129);
    // Ribbons across three tiles, thin and wide, and a faint filled area.
    tiles.paint(
        0, 600,
        [](NeonCanvas& canvas, long long, double origin) {
            const std::vector<QPointF> zigzag{
                {-origin, 20}, {200 - origin, 110}, {380 - origin, 30}, {600 - origin, 90}};
            canvas.addStroke(zigzag, 1.6, 5);
            canvas.fill(QColor(90, 160, 255, 200));
            canvas.addRect(QRectF(250 - origin, 10, 60, 40));
            canvas.fill(QColor(255, 120, 40, 40));
        },
        0);
    struct Case {
        int scale;
        double offset;
    };
    for (const auto& [scale, offset] : {Case{1, 600}, Case{1, 581}, Case{2, 600}, Case{2, 580.5}}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale << ", offset " << offset);
        tiles.slide(true, offset, 520, scale);
        QImage qt(520 * scale, 129 * scale, QImage::Format_ARGB32_Premultiplied);
        qt.setDevicePixelRatio(scale);
        qt.fill(QColor(0x14, 0x1A, 0x2A));
        QImage ours = qt.copy();
        {
            QPainter p(&qt);
            tiles.draw(p, now);
        }
        ASSERT_TRUE(tiles.compose(ours, scale, now));
        const double shift = *tiles.lastShift();
        int largest = 0, atSeams = 0;
        long long total = 0;
        for (int y = 0; y < qt.height(); ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(qt.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(ours.constScanLine(y));
            for (int x = 0; x < qt.width(); ++x) {
                int d = 0;
                for (int c = 0; c < 32; c += 8)
                    d = std::max(d,
                                 std::abs(static_cast<int>((a[x] >> c) & 0xFF) - static_cast<int>((b[x] >> c) & 0xFF)));
                const double strip = (x + 0.5) / scale - shift;
                const double fromSeam = std::abs(strip - std::round(strip / 144) * 144);
                (fromSeam < 1 ? atSeams : largest) = std::max(fromSeam < 1 ? atSeams : largest, d);
                total += d;
            }
        }
        // The blooms are stretched from the strip's own pixels and the tiles
        // doubled by quarter averages: a few levels off at most, under one on average.
        EXPECT_LE(largest, 6);
        EXPECT_LE(atSeams, 24);
        EXPECT_LT(static_cast<double>(total) / (qt.width() * qt.height()), 1.0);
    }
    // Other scales are left to Qt.
    QImage odd(100, 50, QImage::Format_ARGB32_Premultiplied);
    EXPECT_FALSE(tiles.compose(odd, 3, now));
}

} // namespace
} // namespace talvane
