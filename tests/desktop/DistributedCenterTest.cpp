/*
 * Checks the cross-process notification center on a private bus. A post carries a name and an
 * object and reaches only observers of that exact pair, and observers can be removed, even from
 * inside their own callback. Names are escaped to bus member names, and the first center to claim
 * a bus name owns it while later ones queue.
 */
#include "platform/distributed/DistributedCenter.hpp"

#include "tests/desktop/BusTesting.hpp"
#include "tests/desktop/PrivateBus.hpp"

#include <gtest/gtest.h>

namespace talvane {
namespace {

using testing::application;
using testing::PrivateBus;

const std::string showPanel = "org.talvane.Talvane.show-panel";
const std::string bundle = "org.talvane.Talvane";

TEST(DistributedCenter, APostReachesTheObserversOfItsNameAndObjectInOtherProcesses) {
    application();
    PrivateBus bus;
    DistributedCenter poster(bus.address()), listener(bus.address());
    ASSERT_TRUE(poster.connected());
    std::vector<std::string> heard;
    const auto token = listener.addObserver(showPanel, bundle, [&] { heard.push_back("show"); });
    ASSERT_TRUE(token.has_value());
    listener.addObserver("org.talvane.Talvane.panel-shown", bundle, [&] { heard.push_back("shown"); });
    // Names that escape to look alike, another object and another name are not ours.
    listener.addObserver("org.talvane.Talvane.show_panel", bundle, [&] { heard.push_back("underscore"); });

    // The first post names another object and the second another name, so neither reaches an
    // observer.
    EXPECT_TRUE(poster.post(showPanel, "org.other.App"));
    EXPECT_TRUE(poster.post("org.talvane.Talvane.hide-panel", bundle));
    EXPECT_TRUE(poster.post(showPanel, bundle));
    listener.wait(5);
    // Signals of one sender arrive in order: everything before the match was passed over.
    EXPECT_EQ(heard, std::vector<std::string>{"show"});

    // After removal the show post reaches no one, so only the panel-shown observer adds to the
    // list.
    listener.removeObserver(*token);
    EXPECT_TRUE(poster.post(showPanel, bundle));
    EXPECT_TRUE(poster.post("org.talvane.Talvane.panel-shown", bundle));
    listener.wait(5);
    EXPECT_EQ(heard, (std::vector<std::string>{"show", "shown"}));
}

TEST(DistributedCenter, AnObserverMayRemoveItselfWhileRunningAndTheCenterHearsItsOwnPosts) {
    application();
    PrivateBus bus;
    DistributedCenter center(bus.address());
    int runs = 0;
    std::optional<DistributedCenter::Token> token;
    token = center.addObserver(showPanel, bundle, [&] {
        ++runs;
        // Removing the running observer inside its own callback leaves the other observer of the
        // same post running, and later posts skip the removed one.
        center.removeObserver(*token);
    });
    int others = 0;
    center.addObserver(showPanel, bundle, [&] { ++others; });
    center.post(showPanel, bundle);
    center.wait(5);
    center.post(showPanel, bundle);
    center.wait(5);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(others, 2);
}

TEST(DistributedCenter, NamesBecomeDistinctValidMemberNames) {
    struct Case {
        std::string name;
        std::optional<std::string> member;
    };
    for (const Case& c : {
             // A letter stays as it is, and so does a digit that is not first. Any other byte
             // becomes an underscore and two lowercase hex digits: '.' gives _2e, '-' gives _2d
             // and '_' gives _5f, which keeps names distinct.
             Case{"org.talvane.Talvane.show-panel", "org_2etalvane_2eTalvane_2eshow_2dpanel"},
             Case{"a_b", "a_5fb"},
             Case{"a.b", "a_2eb"},
             Case{"1x", "_31x"},
             Case{"x1", "x1"},
             Case{"\xc3\xa9", "_c3_a9"},
             Case{"", std::nullopt},
             Case{std::string(255, 'a'), std::string(255, 'a')},
             Case{std::string(256, 'a'), std::nullopt},
             Case{std::string(86, '.'), std::nullopt},
         }) {
        // An empty name, or a result over 255 characters, has no member name; 86 dots escape to
        // 258.
        EXPECT_EQ(DistributedCenter::memberName(c.name), c.member) << c.name;
    }
}

TEST(DistributedCenter, TheFirstToClaimABusNameOwnsItAndALaterOneWaitsInLine) {
    application();
    PrivateBus bus;
    auto first = std::make_unique<DistributedCenter>(bus.address());
    DistributedCenter second(bus.address());
    EXPECT_EQ(first->claim(bundle), DistributedCenter::Claim::owned);
    EXPECT_EQ(second.claim(bundle), DistributedCenter::Claim::queued);
    // The name passes on when its owner goes: a third copy finds it taken.
    first.reset();
    DistributedCenter third(bus.address());
    EXPECT_EQ(third.claim(bundle), DistributedCenter::Claim::queued);

    // Nothing listens at this path, so the center never connects and every call reports failure.
    DistributedCenter nowhere("unix:path=" + bus.folder() + "/missing");
    EXPECT_FALSE(nowhere.connected());
    EXPECT_EQ(nowhere.claim(bundle), DistributedCenter::Claim::failed);
    EXPECT_FALSE(nowhere.post(showPanel, bundle));
    EXPECT_FALSE(nowhere.addObserver(showPanel, bundle, [] {}).has_value());
}

} // namespace
} // namespace talvane
