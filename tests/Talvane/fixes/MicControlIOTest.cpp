#include "Talvane/fixes/MicControlIO.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "tests/capture/HalFixture.hpp"

#include <gtest/gtest.h>

using namespace talvane;
using namespace talvane::hal;

namespace {

using Reading = MicControlIO::Reading;

struct Delivered {
    std::string tag;
    Reading reading;
    bool settled;
    bool operator==(const Delivered&) const = default;
};

// The mic-controls queue and the main queue are both drained by hand here,
// so every ordering below is exact.
class MicControlIOTest : public talvane::testing::HalFixture {
protected:
    void SetUp() override {
        HalFixture::SetUp();
        mic = input("mic");
        control(mic, Selector::volumeScalar, 0, 0.4f);
        control(mic, Selector::mute, 0, std::uint32_t{0});
        other = input("other");
        control(other, Selector::volumeScalar, 0, 0.8f);
        control(other, Selector::mute, 0, std::uint32_t{1});
    }

    MicControlIO::Deliver to(const std::string& tag) {
        return [this, tag](Reading reading, bool settled) { delivered.push_back({tag, reading, settled}); };
    }
    // Runs the device work and then the deliveries; gives how many device jobs ran.
    std::size_t settle() {
        const std::size_t ran = io->drain();
        main->drain();
        return ran;
    }
    std::vector<float> volumeWrites() const {
        std::vector<float> out;
        for (const auto& w : hw->writes())
            if (w.address.selector == Selector::volumeScalar) out.push_back(std::get<float>(w.value));
        return out;
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(100);
    std::shared_ptr<MainQueue> io = std::make_shared<MainQueue>(clock);
    std::shared_ptr<MainQueue> main = std::make_shared<MainQueue>(clock);
    std::shared_ptr<MicControlIO> controls = MicControlIO::make(io, main);
    std::vector<Delivered> delivered;
    ObjectID mic = 0, other = 0;
};

} // namespace

TEST_F(MicControlIOTest, OneReadPerWindowAndTheLatestDeliveryGetsIt) {
    controls->follow("mic", to("first"));
    controls->follow("mic", to("second"));
    clock->advance(1.9);
    controls->follow("mic", to("third"));
    EXPECT_EQ(settle(), 1u);
    EXPECT_EQ(delivered, (std::vector<Delivered>{{"third", {0.4f, false}, true}}));

    // Once the last read is 2 s old the same microphone is read again, but
    // never while a read is still under way.
    clock->advance(2.0);
    controls->follow("mic", to("fourth"));
    clock->advance(5.0);
    controls->follow("mic", to("fifth"));
    EXPECT_EQ(settle(), 1u);
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered.back().tag, "fifth");
}

TEST_F(MicControlIOTest, AReadOfAMicNoLongerFollowedIsDropped) {
    controls->follow("mic", to("mic"));
    controls->follow("other", to("other"));
    settle();
    EXPECT_EQ(delivered, (std::vector<Delivered>{{"other", {0.8f, true}, true}}));

    // A device that is not connected reads as nothing at all.
    controls->follow("gone", to("gone"));
    settle();
    EXPECT_EQ(delivered.back(), (Delivered{"gone", {}, true}));
}

TEST_F(MicControlIOTest, TheListenerFollowsTheMicAndIsReleasedWhenFollowingStops) {
    controls->follow(std::nullopt, to("none"));
    EXPECT_EQ(settle(), 0u); // nothing was followed: nothing to do

    controls->follow("mic", to("mic"));
    settle();
    EXPECT_GT(hw->listenerCount(mic, address(Selector::volumeScalar, Scope::input, 0)), 0u);
    // A change made elsewhere (another volume control) is read at once.
    hw->set(mic, address(Selector::volumeScalar, Scope::input, 0), 0.7f);
    settle();
    EXPECT_EQ(delivered.back(), (Delivered{"mic", {0.7f, false}, true}));

    controls->follow("other", to("other"));
    settle();
    EXPECT_EQ(hw->listenerCount(mic, address(Selector::volumeScalar, Scope::input, 0)), 0u);
    EXPECT_GT(hw->listenerCount(other, address(Selector::mute, Scope::input, 0)), 0u);

    controls->follow(std::nullopt, to("none"));
    EXPECT_EQ(settle(), 1u);
    EXPECT_EQ(hw->listenerCount(), 0u);
}

TEST_F(MicControlIOTest, WritesDuringAWriteCollapseIntoOneMoreWithTheLastValue) {
    bool inFirst = true;
    hw->onWrite([&](ObjectID, const PropertyAddress& where, const PropertyValue&) {
        if (where.selector != Selector::volumeScalar || !inFirst) return;
        inFirst = false;
        for (int i = 1; i <= 10; ++i) controls->setVolume("mic", 0.05f * float(i));
    });
    controls->setVolume("mic", 0.9f);
    EXPECT_EQ(settle(), 1u); // one drain carried every write
    EXPECT_EQ(volumeWrites(), (std::vector<float>{0.9f, 0.5f}));

    // A later request starts a drain of its own.
    controls->setVolume("mic", 0.3f);
    settle();
    EXPECT_EQ(volumeWrites().back(), 0.3f);
}

TEST_F(MicControlIOTest, AReadThatOverlapsAVolumeRequestIsUnsettled) {
    controls->follow("mic", to("mic"));
    controls->setVolume("mic", 0.9f);
    settle();
    // The read taken while the write was waiting is unsettled; the write's own
    // change event then reads the written value, settled.
    EXPECT_EQ(delivered, (std::vector<Delivered>{{"mic", {0.4f, false}, false}, {"mic", {0.9f, false}, true}}));
}

TEST_F(MicControlIOTest, MuteWritesReadBackWhatHolds) {
    std::vector<std::optional<bool>> answers;
    const auto answer = [&](std::optional<bool> muted) { answers.push_back(muted); };
    controls->setMuted(true, "mic", answer);
    controls->setMuted(false, "gone", answer);
    // A refused write still answers with the state that really holds.
    hw->failWrites(other, address(Selector::mute, Scope::input, 0), 1);
    controls->setMuted(false, "other", answer);
    settle();
    EXPECT_EQ(answers, (std::vector<std::optional<bool>>{true, std::nullopt, true}));
    EXPECT_EQ(hw->value(mic, address(Selector::mute, Scope::input, 0)), PropertyValue{std::uint32_t{1}});

    std::optional<Reading> read;
    controls->read("mic", [&](Reading r) { read = r; });
    settle();
    EXPECT_EQ(read, (Reading{0.4f, true}));
}
