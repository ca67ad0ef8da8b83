#include "Talvane/views/StreamSelfCheck.hpp"
#include "Talvane/views/WaveformView.hpp"
#include "tests/support/QtApp.hpp"

#include <gtest/gtest.h>

namespace talvane {
namespace {

// A whole redraw paints its span once and hands each tile its part; columns
// streamed in one at a time are painted tile by tile. Both must give the
// same bytes, and a redraw must not keep any light of the one before.
TEST(WaveformRedrawTest, WholeRedrawsMatchThePictureStreamedInExactly) {
    test::qtApp();
    const auto streamed = StreamSelfCheck::run();
    ASSERT_TRUE(streamed);
    EXPECT_EQ(streamed->difference.count, 0);
    EXPECT_EQ(streamed->difference.largest, 0);

    LiveMeters live(Meters(), Timeline(), {});
    for (int i = 0; i < 150; ++i) live.append(StreamSelfCheck::tick(i));
    WaveformView view(live);
    view.resize(520, 129);
    view.redrawAll(live.timeline.peek());
    const auto first = view.snapshotImage(520);
    ASSERT_TRUE(first);
    QImage blank(first->size(), first->format());
    blank.fill(Qt::transparent);
    ASSERT_NE(*first, blank);

    view.redrawAll(live.timeline.peek());
    EXPECT_EQ(*view.snapshotImage(520), *first);
    // Narrower and back: a span of another width, then the first again.
    view.resize(300, 129);
    view.redrawAll(live.timeline.peek());
    view.resize(520, 129);
    view.redrawAll(live.timeline.peek());
    EXPECT_EQ(*view.snapshotImage(520), *first);
}

} // namespace
} // namespace talvane
