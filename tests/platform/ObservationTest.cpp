/*
 * Checks withObservationTracking. Reads of Tracked fields inside the first closure register
 * interest, and the second closure runs once when any of those fields changes. After that,
 * interest lapses until tracking is set up again.
 */
#include "platform/observation/Observation.hpp"

#include <gtest/gtest.h>

#include <string>

namespace talvane::observation {
namespace {

TEST(ObservationTest, AChangeOfAFieldReadCallsBackOncePerBurst) {
    Tracked<int> a{1};
    Tracked<std::string> b{"x"};
    Tracked<int> unread{0};
    int calls = 0;
    // Both a and b are read, so a change to either one counts.
    withObservationTracking([&] { (void)(a.get() + static_cast<int>(b.get().size())); }, [&] { ++calls; });
    unread.set(5);
    EXPECT_EQ(calls, 0) << "a field that was not read tells nobody";
    a.set(1);
    EXPECT_EQ(calls, 0) << "an equal value is stored without telling";
    a.set(2);
    b.set("y");
    a.set(3);
    // The first set uses up the registration, so the later sets in the burst call no one.
    EXPECT_EQ(calls, 1) << "one call for the whole burst";
    // peek reads without registering interest.
    EXPECT_EQ(a.peek(), 3);
}

TEST(ObservationTest, ReadersRenewTheirInterestAndNestedScopesStaySeparate) {
    Tracked<int> outerField{0};
    Tracked<int> innerField{0};
    int outer = 0, inner = 0;
    withObservationTracking(
        [&] {
            (void)outerField.get();
            withObservationTracking([&] { (void)innerField.get(); }, [&] { ++inner; });
        },
        [&] { ++outer; });
    innerField.set(1);
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(outer, 0) << "a read inside an inner scope belongs to that scope only";
    outerField.set(1);
    EXPECT_EQ(outer, 1);
    outerField.set(2);
    EXPECT_EQ(outer, 1);
    // Reading again renews interest, so the next change calls back once more.
    withObservationTracking([&] { (void)outerField.get(); }, [&] { ++outer; });
    outerField.set(3);
    EXPECT_EQ(outer, 2);
}

TEST(ObservationTest, MutatingInPlaceAlwaysTells) {
    Tracked<std::vector<int>> list;
    int calls = 0;
    withObservationTracking([&] { (void)list.get(); }, [&] { ++calls; });
    // mutate calls back even when the closure changes nothing.
    list.mutate([](std::vector<int>&) {});
    EXPECT_EQ(calls, 1);
    withObservationTracking([&] { (void)list.get(); }, [&] { ++calls; });
    // mutate returns whatever the closure returns.
    const auto size = list.mutate([](std::vector<int>& v) {
        v.push_back(4);
        return v.size();
    });
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(calls, 2);
}

} // namespace
} // namespace talvane::observation
