#include "core/history/TakeOverview.hpp"

#include "platform/json/JsonWriter.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace talvane;
using Bin = TakeOverview::Bin;

namespace {

// Point i has voice height i / count, so the last point of a group is its peak.
std::vector<Bin> ramp(std::size_t count) {
    std::vector<Bin> points;
    for (std::size_t i = 0; i < count; ++i)
        points.push_back({static_cast<float>(i + 1) / static_cast<float>(count), 0.1f, false});
    return points;
}

} // namespace

TEST(TakeOverview, FoldsIntoAtMostEightyBinsOfGroupMaxima) {
    const struct {
        std::size_t points;
        std::size_t size;
        std::size_t bins;
    } cases[] = {{0, 1, 0},   {1, 1, 1},    {79, 1, 79},  {80, 1, 80},
                 {81, 2, 41}, {160, 2, 80}, {161, 3, 54}, {8000, 100, 80}};
    for (const auto& c : cases) {
        const auto points = ramp(c.points);
        const auto overview = TakeOverview::folded(points, 12.5);
        EXPECT_EQ(TakeOverview::binSize(c.points), c.size) << c.points;
        ASSERT_EQ(overview.bins.size(), c.bins) << c.points;
        EXPECT_EQ(overview.duration, 12.5);
        // Each bin carries the peak of its group, never an average.
        for (std::size_t b = 0; b < overview.bins.size(); ++b) {
            const std::size_t last = std::min((b + 1) * c.size, c.points) - 1;
            EXPECT_EQ(overview.bins[b].voice, points[last].voice) << c.points << " bin " << b;
        }
    }
    // 161 points make groups of 3: the first bin takes the peaks of its three points.
    std::vector<Bin> points(161);
    points[0] = {0.1f, 0.7f, false};
    points[1] = {0.9f, 0.2f, false};
    points[2] = {0.2f, 0.3f, false};
    EXPECT_EQ(TakeOverview::folded(points, 1).bins[0], (Bin{0.9f, 0.7f, false}));
}

TEST(TakeOverview, MarksOtherSoundsWhenAFifthOfAGroupHearsThem) {
    // 161 points make groups of 3 with a last group of 2 points.
    const struct {
        std::vector<bool> marks; // the marks of the first group
        bool other;
    } cases[] = {{{false, false, false}, false}, {{false, true, false}, true}, {{true, true, true}, true}};
    for (const auto& c : cases) {
        std::vector<Bin> points(161);
        for (std::size_t i = 0; i < 3; ++i) points[i].other = c.marks[i];
        EXPECT_EQ(TakeOverview::folded(points, 1).bins[0].other, c.other);
    }
    // Groups of 6 (401 points): one mark is below a fifth, two are not; the last
    // group of a single point needs its own mark.
    std::vector<Bin> points(401);
    points[0].other = true;
    points[6].other = points[7].other = true;
    EXPECT_FALSE(TakeOverview::folded(points, 1).bins[0].other);
    EXPECT_TRUE(TakeOverview::folded(points, 1).bins[1].other);
    EXPECT_FALSE(TakeOverview::folded(points, 1).bins.back().other);
    points.back().other = true;
    EXPECT_TRUE(TakeOverview::folded(points, 1).bins.back().other);
}

TEST(TakeOverview, HoldsHeightsToStorableValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Bin points[] = {{nan, inf, false}, {-inf, -0.5f, false}, {1.5f, nan, true}};
    const auto overview = TakeOverview::folded(points, 3);
    EXPECT_EQ(overview.bins, (std::vector<Bin>{{0, 0, false}, {0, 0, false}, {1, 0, true}}));
    EXPECT_TRUE(JsonWriter::write(overview.toJSON()));
}

TEST(TakeOverview, JsonFormRoundTripsAndNeedsEveryKey) {
    const TakeOverview overview{{{0.89f, 0.1f, false}, {1, 0, true}}, 2.5};
    EXPECT_EQ(
        JsonWriter::write(overview.toJSON()),
        R"({"bins":[{"noise":0.1,"other":false,"voice":0.89},{"noise":0,"other":true,"voice":1}],"duration":2.5})");
    EXPECT_EQ(TakeOverview::fromJSON(overview.toJSON()), overview);
    EXPECT_EQ(TakeOverview::fromJSON(nlohmann::json::parse(R"({"bins":[],"duration":0})")), (TakeOverview{{}, 0}));
    for (const char* text : {
             R"({"bins":[]})",
             R"({"duration":1})",
             R"({"bins":[{"noise":0,"voice":1}],"duration":1})",
             R"({"bins":[{"noise":0,"other":1,"voice":1}],"duration":1})",
             R"({"bins":[{"noise":"0","other":true,"voice":1}],"duration":1})",
             R"({"bins":[{"noise":0,"other":true,"voice":1e300}],"duration":1})",
             R"({"bins":{},"duration":1})",
             R"({"bins":[],"duration":null})",
             R"([])",
         })
        EXPECT_FALSE(TakeOverview::fromJSON(nlohmann::json::parse(text))) << text;
}
