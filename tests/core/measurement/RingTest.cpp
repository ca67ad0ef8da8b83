/*
 * Checks the fixed-capacity ring. Appending past capacity overwrites the oldest element and
 * returns it. Reads, iteration and equality follow oldest-first order whatever the physical head,
 * and removing all restarts filling.
 */
#include "core/measurement/Ring.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using talvane::Ring;

TEST(Ring, OverwritesOldestAndReadsOldestFirst) {
    Ring<int> r(3);
    std::vector<std::optional<int>> returned;
    // With capacity 3, nothing is returned until the fourth append evicts 1 and the fifth evicts
    // 2.
    for (int x : {1, 2, 3, 4, 5}) returned.push_back(r.append(x));
    EXPECT_EQ(returned, (std::vector<std::optional<int>>{std::nullopt, std::nullopt, std::nullopt, 1, 2}));
    EXPECT_EQ(r.elements(), (std::vector<int>{3, 4, 5}));
    // The head is the slot of the oldest element: 4 overwrote slot 0 and 5 overwrote slot 1, so 3
    // sits in slot 2.
    EXPECT_EQ(r.head(), 2);
    EXPECT_EQ(r[0], 3);
    EXPECT_EQ(r[2], 5);
    EXPECT_EQ(r.endIndex(), 3);
    // Iteration and standard algorithms see the logical order too.
    EXPECT_EQ(std::vector<int>(r.begin(), r.end()), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(*std::max_element(r.begin(), r.end()), 5);
    EXPECT_EQ(r.end() - r.begin(), 3);
}

TEST(Ring, HeadStaysZeroWhileFillingAndWrapsAfterAFullTurn) {
    Ring<int> r(3);
    r.append(1);
    r.append(2);
    EXPECT_EQ(r.head(), 0);
    // 3 completes slots 0 to 2, then 4, 5 and 6 overwrite slots 0, 1 and 2 in turn.
    r.append(std::vector<int>{3, 4, 5, 6});
    EXPECT_EQ(r.head(), 0); // three overwrites bring the head round again
    EXPECT_EQ(r.elements(), (std::vector<int>{4, 5, 6}));
}

TEST(Ring, RemoveAllEmptiesAndRestartsFilling) {
    Ring<int> r(2);
    r.append(std::vector<int>{1, 2, 3});
    r.removeAll();
    EXPECT_TRUE(r.empty());
    EXPECT_EQ(r.head(), 0);
    EXPECT_EQ(r.append(9), std::nullopt);
    EXPECT_EQ(r.elements(), std::vector<int>{9});
}

TEST(Ring, EqualityGoesByLogicalContentAndCapacity) {
    Ring<int> a(3), b(3), c(4);
    a.append(std::vector<int>{1, 2, 3, 4}); // head 1: [2, 3, 4]
    b.append(std::vector<int>{2, 3, 4});    // head 0: [2, 3, 4]
    c.append(std::vector<int>{2, 3, 4});
    EXPECT_NE(a.head(), b.head());
    EXPECT_EQ(a, b);
    EXPECT_NE(b, c);
    b.append(5);
    EXPECT_NE(a, b);

    Ring<int> copy = a; // copies are independent
    copy.append(7);
    EXPECT_EQ(a.elements(), (std::vector<int>{2, 3, 4}));
}

// A zero capacity ends the process with a message that mentions capacity.
TEST(RingDeathTest, CapacityBelowOneStops) { EXPECT_DEATH(Ring<int>(0), "capacity"); }
