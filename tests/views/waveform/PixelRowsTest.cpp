#include "Talvane/views/waveform/PixelRows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace talvane {
namespace {

// Premultiplied pixels: no channel above the alpha.
std::vector<std::uint32_t> pixels(std::size_t n, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t a = random() % 256;
        std::uint32_t p = a << 24;
        for (int c = 0; c < 24; c += 8) p |= (a == 0 ? 0 : random() % (a + 1)) << c;
        out.push_back(i % 5 == 0 ? 0 : p); // some fully clear
    }
    return out;
}

// Whole blocks go through SIMD where there is SIMD, single pixels never: the
// two must give the same bytes, with the 256-bit code and without it. 63
// pixels leave some over for each narrower width.
class PixelRowLanes : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam() && !wideRows) GTEST_SKIP() << "this processor has no 256-bit integer registers";
        wideRows = GetParam();
    }
    void TearDown() override { wideRows = available; }
    const bool available = wideRows;
};
INSTANTIATE_TEST_SUITE_P(Lanes, PixelRowLanes, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Wide" : "Narrow"; });

TEST_P(PixelRowLanes, BlocksAndSinglePixelsAgree) {
    const auto src = pixels(64, 1), dst = pixels(64, 2), far = pixels(66, 3);
    const int n = 63;

    // Also with whole blocks of clear pixels, which are passed over.
    const auto holes = [&] {
        auto out = src;
        std::fill(out.begin() + 8, out.begin() + 20, 0u);
        return out;
    }();
    for (const auto* over : {&src, &holes}) {
        auto together = dst, alone = dst;
        blendOver(together.data(), over->data(), n);
        for (int i = 0; i < n; ++i) blendOver(&alone[i], &(*over)[i], 1);
        EXPECT_EQ(together, alone);

        // Two layers at once: the bytes of laying one, then the other.
        auto veiled = dst;
        blendOver(veiled.data(), far.data(), n);
        auto between = dst, betweenAlone = dst;
        blendBetween(between.data(), dst.data(), veiled.data(), over->data(), far.data(), n);
        for (int i = 0; i < n; ++i) blendBetween(&betweenAlone[i], &dst[i], &veiled[i], &(*over)[i], &far[i], 1);
        auto twice = together;
        blendOver(twice.data(), far.data(), n);
        EXPECT_EQ(between, twice);
        EXPECT_EQ(betweenAlone, twice);
    }

    std::vector<std::uint32_t> mixed(n), single(n);
    mixQuarter(mixed.data(), src.data(), dst.data(), n);
    for (int i = 0; i < n; ++i) mixQuarter(&single[i], &src[i], &dst[i], 1);
    EXPECT_EQ(mixed, single);

    std::vector<std::uint32_t> doubled(2 * n), one(2 * n);
    doubleRow(doubled.data(), far.data() + 1, n);
    for (int i = 0; i < n; ++i) doubleRow(&one[2 * i], far.data() + 1 + i, 1);
    EXPECT_EQ(doubled, one);

    auto lit = dst, litAlone = dst;
    addSaturated(lit.data(), n, 0x80402010u);
    for (int i = 0; i < n; ++i) addSaturated(&litAlone[i], 1, 0x80402010u);
    EXPECT_EQ(lit, litAlone);
}

TEST(PixelRowsTest, ExactValues) {
    // Opaque over anything is itself; half-covering white over black is its own colour.
    std::array<std::uint32_t, 2> dst{0xFF102030u, 0xFF000000u};
    const std::array<std::uint32_t, 2> src{0xFFA0B0C0u, 0x80808080u};
    blendOver(dst.data(), src.data(), 2);
    EXPECT_EQ(dst[0], 0xFFA0B0C0u);
    EXPECT_EQ(dst[1], 0xFF808080u);
    // A quarter of the way from 0 to 200 is 50; out[0] leans on the left neighbour, out[1] on the right.
    const std::array<std::uint32_t, 3> row{0, 200, 0};
    std::array<std::uint32_t, 2> out{};
    doubleRow(out.data(), row.data() + 1, 1);
    EXPECT_EQ(out[0], 150u);
    EXPECT_EQ(out[1], 150u);
    std::uint32_t near = 0, far = 200, q = 0;
    mixQuarter(&q, &near, &far, 1);
    EXPECT_EQ(q, 50u);
    // Light adds up to white and no further.
    std::uint32_t pixel = 0xF0F0F0F0u;
    addSaturated(&pixel, 1, 0x20202020u);
    EXPECT_EQ(pixel, 0xFFFFFFFFu);
}

} // namespace
} // namespace talvane
