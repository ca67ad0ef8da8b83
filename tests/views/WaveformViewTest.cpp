#include "Talvane/views/WaveformView.hpp"

#include "Talvane/views/StreamSelfCheck.hpp"
#include "Talvane/views/Theme.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "tests/support/QtApp.hpp"

#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>

namespace talvane {
namespace {

TEST(WaveformViewTest, ColumnValues) {
    struct Case {
        const char* what;
        TimelineColumn column;
        VerdictLevel noise;
        double voice, rest;
    };
    const std::vector<Case> cases{
        {"nothing heard", {}, VerdictLevel::good, 0, 0},
        {"clipped whatever its levels", {-30.f, std::nullopt, -50.f, true}, VerdictLevel::good, 0.5, 1},
        {"loud room weighs more", {std::nullopt, std::nullopt, -30.f, false}, VerdictLevel::poor, 0, 0.56},
        {"some room", {std::nullopt, std::nullopt, -30.f, false}, VerdictLevel::fair, 0, 0.4},
        {"quiet room", {std::nullopt, std::nullopt, -30.f, false}, VerdictLevel::good, 0, 0.24},
        {"another sound above the room", {std::nullopt, -12.f, -30.f, false}, VerdictLevel::good, 0, 0.8},
        {"beyond full scale", {6.f, std::nullopt, std::nullopt, false}, VerdictLevel::good, 1, 0},
        {"no number", {NAN, NAN, NAN, false}, VerdictLevel::poor, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto v = WaveformView::values(c.column, c.noise);
        EXPECT_NEAR(v.voice, c.voice, 1e-6);
        EXPECT_NEAR(v.noise, c.rest, 1e-6);
    }
}

TEST(WaveformViewTest, FollowerRisesFastFallsSlowAndLagsOneColumn) {
    LevelFollower f;
    EXPECT_FALSE(f.follow(1, 0)); // level 0.55
    auto second = f.follow(1, 0); // level 0.55 + 0.45 * 0.55 = 0.7975
    ASSERT_TRUE(second);
    EXPECT_DOUBLE_EQ(second->voice, (3 * 0.55 + 0.7975) / 4);
    auto third = f.follow(0, 0); // falls by 0.22: 0.7975 * 0.78
    ASSERT_TRUE(third);
    EXPECT_DOUBLE_EQ(third->voice, (0.55 + 2 * 0.7975 + 0.7975 * 0.78) / 4);
    f.follow(0, 0);
    EXPECT_EQ(f.followed.size(), 3u);
}

// The strip's painted pixels by absolute pixel column, one hash per column.
std::map<int, std::size_t> strip(const WaveformView& view) {
    std::map<int, std::size_t> columns;
    for (const auto& tile : view.tiles().tiles()) {
        if (!tile.index) continue;
        for (int x = 0; x < tile.image.width(); ++x) {
            std::size_t h = 0;
            for (int y = 0; y < tile.image.height(); ++y) h = h * 31 + tile.image.pixel(x, y);
            columns[*tile.index * NeonTiles::tileWidth + x] = h;
        }
    }
    return columns;
}

struct WaveformViewFixture : ::testing::Test {
    WaveformViewFixture() { test::qtApp(); }
    double now = 100;
    LiveMeters live{Meters(), Timeline(), {}};
    const Timeline& timeline = live.timeline.peek();
    void append(int n) {
        for (int i = 0; i < n; ++i) live.append(StreamSelfCheck::tick(timeline.appended));
    }
    std::unique_ptr<WaveformView> view() {
        auto v = std::make_unique<WaveformView>(live, nullptr, [this] { return now; });
        v->resize(520, 129);
        v->refresh();
        return v;
    }
};

TEST_F(WaveformViewFixture, OneColumnPaintsOnlyItsFinishedSpanAndGlides) {
    append(150);
    auto v = view();
    EXPECT_DOUBLE_EQ(v->dx(), 520.0 / 99);
    EXPECT_FALSE(v->tiles().sliding(now)); // a full redraw jumps
    const auto before = strip(*v);
    now += 0.05;
    append(1);
    MainQueue::shared()->drain(); // the tracked refresh
    const int a = timeline.appended;
    const int from = static_cast<int>(std::floor((a - 4) * v->dx()));
    const int to = static_cast<int>(std::floor((a - 3) * v->dx()));
    const auto after = strip(*v);
    int changed = 0;
    for (const auto& [x, h] : after) {
        const auto old = before.find(x);
        if (old != before.end() && old->second == h) continue;
        ++changed;
        EXPECT_GE(x, from);
        EXPECT_LT(x, to);
    }
    EXPECT_GT(changed, 0);
    EXPECT_TRUE(v->tiles().sliding(now));
    EXPECT_EQ(v->tiles().lastShift(), std::round((520 - v->dx() * (a - 2)) * 2) / 2);

    // Still: the same step jumps.
    v->still = true;
    now += 0.05;
    append(1);
    v->refresh();
    EXPECT_FALSE(v->tiles().sliding(now));
}

// On screen the view draws frames while its line pulses or its picture
// glides; hidden, it draws none and takes nothing in, and catches up when it
// shows again.
TEST_F(WaveformViewFixture, AHiddenViewRunsNoFramesAndTakesNothingInUntilShownAgain) {
    append(150);
    QWidget root;
    root.resize(520, 129);
    auto* v = new WaveformView(live, &root, [this] { return now; });
    v->resize(520, 129);
    EXPECT_FALSE(v->animating()); // never shown yet
    root.show();
    EXPECT_TRUE(v->animating()); // the pulse
    root.hide();
    EXPECT_FALSE(v->animating());

    const int drawn = v->drawn();
    for (int i = 0; i < 5; ++i) {
        now += 0.05;
        append(1);
        MainQueue::shared()->drain();
    }
    EXPECT_EQ(v->drawn(), drawn);
    EXPECT_FALSE(v->animating());

    root.show();
    EXPECT_EQ(v->drawn(), timeline.appended);
    EXPECT_TRUE(v->animating());
    // Watching again: the next column is taken in as it comes.
    append(1);
    MainQueue::shared()->drain();
    EXPECT_EQ(v->drawn(), timeline.appended);

    // No pulse and the glide over: nothing moves, no frames.
    now += 10;
    v->pulse(false);
    EXPECT_FALSE(v->animating());
}

TEST_F(WaveformViewFixture, BurstsBeyondTheRingRedrawInFull) {
    append(120);
    auto v = view();
    now += 0.05;
    const int redraws = v->redraws();
    append(97);
    v->refresh();
    EXPECT_EQ(v->redraws(), redraws); // taken in step by step
    EXPECT_EQ(v->drawn(), timeline.appended);
    append(98);
    v->refresh();
    EXPECT_EQ(v->redraws(), redraws + 1);
    EXPECT_EQ(v->drawn(), timeline.appended);

    // A cleared timeline starts the picture over from the empty ring.
    live.timeline.mutate([](Timeline& t) { t.clear(); });
    v->refresh();
    EXPECT_EQ(v->drawn(), 0);
    EXPECT_EQ(v->redraws(), redraws + 2);
    // The picture now shows the history before the first column: silence.
    ASSERT_FALSE(strip(*v).empty());
    EXPECT_LT(strip(*v).rbegin()->first, 0);
}

// Drawn at whole scales by our own compositing and at others by Qt: either
// way the picture keeps to its rounded shape, fogs its left edge into the
// ink and leaves no hole in between.
TEST_F(WaveformViewFixture, TheViewKeepsToItsRoundedShapeAtEveryScale) {
    append(150);
    auto v = view();
    const QRgb marker = qRgb(250, 0, 250);
    for (const double scale : {1.0, 2.0, 1.5}) {
        SCOPED_TRACE(scale);
        QImage image(static_cast<int>(520 * scale), static_cast<int>(129 * scale), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(marker);
        v->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);         // no window background
        EXPECT_EQ(image.pixel(0, 0), marker);                                  // outside the corner
        EXPECT_EQ(image.pixel(image.width() - 1, image.height() - 1), marker); // outside the corner
        const QColor edge(image.pixel(0, image.height() / 2));
        EXPECT_NEAR(edge.red(), Theme::neonInk.red(), 3);
        EXPECT_NEAR(edge.blue(), Theme::neonInk.blue(), 3);
        for (int x = 0; x < image.width(); x += 7) {
            const QRgb pixel = image.pixel(x, image.height() / 2);
            ASSERT_EQ(qAlpha(pixel), 255) << x;
            ASSERT_NE(pixel, marker) << x;
        }
    }
}

// Where the painter draws on a whole-pixel place of a bitmap the view lays
// its picture there itself; clipped, it lets Qt lay a frame of its own. The
// bytes must be the same either way, the rounded corners laid over what was
// there included.
TEST_F(WaveformViewFixture, LaidStraightIntoTheBitmapAsQtWouldLayIt) {
    append(150);
    auto v = view();
    std::mt19937 random(7);
    for (const auto format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32}) {
        for (const int scale : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "format " << format << ", scale " << scale);
            QImage ground(540 * scale, 150 * scale, format);
            ground.setDevicePixelRatio(scale);
            for (int y = 0; y < ground.height(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(ground.scanLine(y));
                for (int x = 0; x < ground.width(); ++x) {
                    const unsigned a = format == QImage::Format_RGB32 ? 255 : random() % 256;
                    row[x] = qPremultiply(qRgba(static_cast<int>(random() % 256), static_cast<int>(random() % 256),
                                                static_cast<int>(random() % 256), static_cast<int>(a)));
                }
            }
            QImage ours = ground.copy(), qt = ground.copy();
            {
                QPainter p(&ours);
                v->render(&p, QPoint(7, 5), QRegion(), QWidget::DrawChildren);
            }
            {
                QPainter p(&qt);
                p.setClipRect(QRect(0, 0, 540, 150));
                v->render(&p, QPoint(7, 5), QRegion(), QWidget::DrawChildren);
            }
            ASSERT_EQ(ours.size(), qt.size());
            int differ = 0;
            for (int y = 0; y < qt.height(); ++y)
                differ += std::memcmp(ours.constScanLine(y), qt.constScanLine(y),
                                      static_cast<std::size_t>(qt.width()) * 4) != 0;
            EXPECT_EQ(differ, 0);
            // The picture is there, and the corner lets the ground through.
            EXPECT_NE(ours.pixel(7 * scale + 260 * scale, 5 * scale + 64 * scale),
                      ground.pixel(267 * scale, 69 * scale));
            EXPECT_EQ(ours.pixel(7 * scale, 5 * scale), ground.pixel(7 * scale, 5 * scale));
            // Partly covered corner pixels, where the rounded edge crosses
            // the diagonal, are laid over the ground, not copied.
            int blended = 0;
            for (int d = 0; d < 6 * scale; ++d) {
                const int x = 7 * scale + d, y = 5 * scale + 6 * scale - 1 - d;
                blended += ours.pixel(x, y) != ground.pixel(x, y) && qAlpha(ground.pixel(x, y)) > 0;
            }
            EXPECT_GT(blended, 0);
        }
    }
}

// The target line's dashes are laid by the view itself where it lays the
// picture straight into the bitmap: as the line pulses, at every height and
// scale, the bytes must be those of Qt drawing it (a clip makes Qt draw it).
TEST_F(WaveformViewFixture, TheTargetLineIsLaidAsQtDrawsIt) {
    append(150);
    auto v = view();
    for (const int height : {129, 96, 61}) {
        v->resize(520, height);
        for (const int scale : {1, 2}) {
            QImage ground(530 * scale, (height + 10) * scale, QImage::Format_ARGB32_Premultiplied);
            ground.setDevicePixelRatio(scale);
            ground.fill(qRgba(40, 10, 90, 200));
            for (double t = 0; t < 1.6; t += 0.07) {
                SCOPED_TRACE(testing::Message() << "height " << height << ", scale " << scale << ", at " << t);
                now = 100 + t;
                QImage ours = ground.copy(), qt = ground.copy();
                {
                    QPainter p(&ours);
                    v->render(&p, QPoint(3, 4), QRegion(), QWidget::DrawChildren);
                }
                {
                    QPainter p(&qt);
                    p.setClipRect(QRect(0, 0, 530, height + 10));
                    v->render(&p, QPoint(3, 4), QRegion(), QWidget::DrawChildren);
                }
                int differ = 0;
                for (int y = 0; y < qt.height(); ++y)
                    differ += std::memcmp(ours.constScanLine(y), qt.constScanLine(y),
                                          static_cast<std::size_t>(qt.width()) * 4) != 0;
                ASSERT_EQ(differ, 0);
            }
        }
    }
}

TEST(StreamSelfCheckTest, SyntheticTalk) {
    struct Case {
        int i;
        bool voice;
        float level, rest;
        bool clipped;
    };
    const std::vector<Case> cases{
        {0, false, -56, -57, false},  {2, true, -31.37f, -55, false}, {7, true, -22.29f, -56, true},
        {12, false, -56, -28, false}, {18, false, -56, -57, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.i);
        const auto t = StreamSelfCheck::tick(c.i);
        EXPECT_EQ(t.voice, c.voice);
        EXPECT_EQ(t.speech, c.voice);
        EXPECT_NEAR(t.levelDB, c.level, 0.01);
        EXPECT_EQ(t.voiceDB, t.levelDB);
        EXPECT_EQ(t.restDB, c.rest);
        EXPECT_EQ(t.clipped, c.clipped);
    }
}

TEST(StreamSelfCheckTest, CompareCountsEveryByte) {
    QImage a(4, 3, QImage::Format_ARGB32_Premultiplied);
    a.fill(Qt::transparent);
    QImage b = a;
    EXPECT_EQ(StreamSelfCheck::compare(a, b), (StreamSelfCheck::Difference{0, 0}));
    b.setPixel(1, 1, qRgba(0, 0, 20, 30));
    EXPECT_EQ(StreamSelfCheck::compare(a, b), (StreamSelfCheck::Difference{2, 30}));
    QImage taller(4, 4, QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(StreamSelfCheck::compare(a, taller),
              (StreamSelfCheck::Difference{std::numeric_limits<long long>::max(), 255}));
}

TEST(StreamSelfCheckTest, StreamedAndWholePicturesAgree) {
    test::qtApp();
    const auto result = StreamSelfCheck::run();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->total, 360);
    EXPECT_LE(result->difference.largest, StreamSelfCheck::tolerance);
    EXPECT_TRUE(result->passed());
    EXPECT_EQ(result->following.size(), QSize(300, 129));
    // Something was painted: two blank pictures would agree too.
    QImage blank(result->whole.size(), result->whole.format());
    blank.fill(Qt::transparent);
    EXPECT_GT(StreamSelfCheck::compare(result->whole, blank).count, 1000);
}

} // namespace
} // namespace talvane
