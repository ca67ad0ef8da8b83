#include "Talvane/views/LiveTracker.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/observation/Observation.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace talvane;
using observation::Tracked;

namespace {

struct Fixture {
    std::shared_ptr<MainQueue> main = std::make_shared<MainQueue>();
    std::shared_ptr<LiveTracker> tracker = LiveTracker::make(main);
    Tracked<int> level{0};
    Tracked<int> other{0};
    std::vector<int> seen; // the level each run of apply saw
};

} // namespace

TEST(LiveTracker, ABurstOfChangesRedrawsOnceWithTheLastValue) {
    Fixture f;
    f.tracker->track([&] { f.seen.push_back(f.level.get()); });
    EXPECT_EQ(f.seen, std::vector<int>{0});
    f.level.set(1);
    f.level.set(2);
    EXPECT_EQ(f.seen, std::vector<int>{0}); // never inside the setter
    f.main->drain();
    EXPECT_EQ(f.seen, (std::vector<int>{0, 2}));
    // Re-armed: the next change redraws again, and an equal value does not.
    f.level.set(2);
    f.level.set(3);
    f.main->drain();
    EXPECT_EQ(f.seen, (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(f.tracker->generation(), 1);
}

TEST(LiveTracker, OnlyTheLatestChainLives) {
    Fixture f;
    std::vector<char> runs;
    f.tracker->track([&] {
        runs.push_back('a');
        f.level.get();
    });
    f.tracker->track([&] {
        runs.push_back('b');
        f.level.get();
    });
    f.level.set(1);
    f.main->drain();
    f.level.set(2);
    f.main->drain();
    EXPECT_EQ(runs, (std::vector<char>{'a', 'b', 'b', 'b'}));

    f.tracker->cancel();
    f.level.set(3);
    f.main->drain();
    EXPECT_EQ(runs.size(), 4u);
}

TEST(LiveTracker, NothingRunsForAGoneTrackerOrAnUnreadValue) {
    Fixture f;
    bool readOther = true;
    int runs = 0;
    f.tracker->track([&] {
        ++runs;
        f.level.get();
        if (readOther) f.other.get();
    });
    readOther = false;
    f.other.set(1); // read on the first run: redraws, and the new run skips it
    f.main->drain();
    EXPECT_EQ(runs, 2);
    f.other.set(2);
    f.main->drain();
    EXPECT_EQ(runs, 2);

    f.level.set(1);
    f.tracker.reset(); // the view went away with a redraw pending
    EXPECT_EQ(f.main->drain(), 1u);
    EXPECT_EQ(runs, 2);
}
