/*
 * Checks the Dsp buffer helpers against worked values. It covers the reductions and the
 * element-wise arithmetic that writes into an output buffer, which may also be one of the inputs.
 */
#include "platform/dsp/Dsp.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace talvane {
namespace {

TEST(Dsp, ReductionsOverBuffers) {
    const std::vector<float> x{0.5f, -2.0f, 1.0f, 0.0f};
    // The squares are 0.25, 4, 1 and 0, so the mean square is 5.25 / 4 = 1.3125.
    EXPECT_FLOAT_EQ(Dsp::meanSquare(x), (0.25f + 4.0f + 1.0f) / 4);
    EXPECT_FLOAT_EQ(Dsp::maxMagnitude(x), 2.0f);
    EXPECT_FLOAT_EQ(Dsp::sum(x), -0.5f);
    EXPECT_EQ(Dsp::meanSquare({}), 0.0f);
    EXPECT_EQ(Dsp::maxMagnitude({}), 0.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The NaN sample is passed over, so the result is 0.3 rather than NaN.
    EXPECT_FLOAT_EQ(Dsp::maxMagnitude(std::vector<float>{0.1f, nan, -0.3f}), 0.3f);
}

TEST(Dsp, ElementWiseOperationsWorkInPlace) {
    std::vector<float> a{1, 2, 3}, b{4, 5, 6}, out(3);
    Dsp::multiply(a, b, out);
    EXPECT_EQ(out, (std::vector<float>{4, 10, 18}));
    Dsp::add(a, b, out);
    EXPECT_EQ(out, (std::vector<float>{5, 7, 9}));
    Dsp::subtract(a, b, out);
    EXPECT_EQ(out, (std::vector<float>{-3, -3, -3}));
    Dsp::scale(a, 2, a);
    EXPECT_EQ(a, (std::vector<float>{2, 4, 6}));
    // With a = {2,4,6} and b = {4,5,6}, the first element is 0.5*2 + 2*4 = 9, written back into a.
    Dsp::scaleAdd(a, 0.5f, b, 2, a);
    EXPECT_EQ(a, (std::vector<float>{9, 12, 15}));
}

} // namespace
} // namespace talvane
