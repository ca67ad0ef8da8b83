#include "Talvane/views/waveform/FloorDiv.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace talvane {
namespace {

// The tiles divide by a positive width; the canvas's line walk also by a
// negative run, where rounding toward zero would put an edge one pixel off.
TEST(FloorDiv, roundsTowardMinusInfinityWhicheverSignEachSideHas) {
    const struct {
        std::int64_t a, b, quotient;
    } cases[] = {
        {7, 2, 3},       {6, 2, 3},   {0, 5, 0},   {-1, 144, -1}, {-144, 144, -1},
        {-145, 144, -2}, {7, -2, -4}, {-7, -2, 3}, {-6, -2, 3},   {0, -3, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(floorDiv(c.a, c.b), c.quotient) << c.a << " / " << c.b;
}

} // namespace
} // namespace talvane
