#include "core/checks/InputSwitch.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

using namespace talvane;

namespace {
constexpr auto none = std::nullopt;
const InputSwitch ab{"A", "B"};
const std::set<std::string> bothConnected{"A", "B"};
} // namespace

TEST(InputSwitch, OffersOnlyOnTheSwitchedDefaultWithTheOldMicBackAndNoCall) {
    EXPECT_TRUE(ab.shouldOffer("B", bothConnected, false, none, none, none, 0));
    EXPECT_FALSE(ab.shouldOffer(none, bothConnected, false, none, none, none, 0));
    EXPECT_FALSE(ab.shouldOffer("C", bothConnected, false, none, none, none, 0));
    EXPECT_FALSE(ab.shouldOffer("B", {"B"}, false, none, none, none, 0));
    EXPECT_FALSE(ab.shouldOffer("B", bothConnected, true, none, none, none, 0));
    // With no switch or offer time, a recent use still has to have gone quiet.
    EXPECT_FALSE(ab.shouldOffer("B", bothConnected, false, none, none, 100, 129.9));
    EXPECT_TRUE(ab.shouldOffer("B", bothConnected, false, none, none, 100, 130));
}

TEST(InputSwitch, OffersAgainOnlyAfterAUseSinceTheSwitchOrOfferAndThirtyQuietSeconds) {
    struct Case {
        std::optional<double> switchedAt, offeredAt, lastUse;
        double now;
        bool offer;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {100, none, 90, 200, false},   // no use since the switch
        {100, none, none, 200, false}, // never used at all
        {100, none, 150, 179, false},  // quiet for 29 s
        {100, none, 150, 180, true},   // quiet for 30 s
        {100, 185, 150, 300, false},   // offered since the last use
        {100, 185, 250, 300, true},    // used again after the offer
        {none, 185, 150, 300, false},  // the offer alone counts too
        {100, none, nan, 300, false},  // a time that is not a number never passes
        {100, none, 150, nan, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "lastUse " << c.lastUse.value_or(-1) << " now " << c.now);
        EXPECT_EQ(ab.shouldOffer("B", bothConnected, false, c.switchedAt, c.offeredAt, c.lastUse, c.now), c.offer);
    }
}

TEST(InputSwitch, ChainsOnlyContiguousSwitchesAndNeverPointsBackAtItself) {
    struct Case {
        InputSwitch first, next;
        std::optional<InputSwitch> chained;
    };
    const Case cases[] = {
        {{"A", "B"}, {"B", "C"}, InputSwitch{"A", "C"}},
        {{"A", "B"}, {"B", "A"}, none},                  // back where the user started
        {{"A", "B"}, {"C", "D"}, InputSwitch{"C", "D"}}, // moved by hand in between
        {{"A", "B"}, {"C", "C"}, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first.previousUID + c.first.switchedUID + " then " + c.next.previousUID + c.next.switchedUID);
        EXPECT_EQ(c.first.then(c.next), c.chained);
    }
    // A degenerate record never offers to switch to the mic in use.
    EXPECT_FALSE((InputSwitch{"A", "A"}).shouldOffer("A", {"A"}, false, none, none, none, 100));
}

TEST(InputSwitch, UndoAndAbandon) {
    const InputSwitch ac{"A", "C"};
    EXPECT_EQ(ac.afterUndo("A"), none);
    EXPECT_EQ(ac.afterUndo("B"), (InputSwitch{"A", "B"}));
    EXPECT_FALSE(ac.isAbandoned(none));
    EXPECT_FALSE(ac.isAbandoned("C"));
    EXPECT_TRUE(ac.isAbandoned("A"));
    EXPECT_TRUE(ac.isAbandoned("D"));
}

TEST(InputSwitch, JsonRoundTripAndStrictDecoding) {
    const auto json = ab.toJSON();
    EXPECT_EQ(json, nlohmann::json::parse(R"({"previousUID":"A","switchedUID":"B"})"));
    EXPECT_EQ(InputSwitch::fromJSON(json), ab);
    for (const char* bad :
         {R"({"previousUID":"A"})", R"({"switchedUID":"B"})", R"({"previousUID":"A","switchedUID":2})",
          R"({"previousUID":null,"switchedUID":"B"})", R"(["A","B"])", "null"}) {
        EXPECT_EQ(InputSwitch::fromJSON(nlohmann::json::parse(bad)), none) << bad;
    }
}
