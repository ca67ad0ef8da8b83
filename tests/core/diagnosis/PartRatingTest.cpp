/*
 * Checks PartRating, the gauge value for one part: its stored JSON, which drops the attached
 * finding and any absent optional; its rejection of malformed input; and how segments and filled
 * come from the level and the knob. The background gauge fills in the opposite direction to voice
 * and connection.
 */
#include "core/diagnosis/PartRating.hpp"

#include "platform/json/JsonWriter.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace talvane {
namespace {

using nlohmann::json;

// Keys come out sorted and the float knob is printed at float precision, so the text can be
// compared byte for byte.
TEST(PartRating, StoredFormIsByteExactWithoutTheFinding) {
    const Finding finding(Issue::noisy, VerdictLevel::fair, "Noisy background", "Noise. Move.", "Move.");
    const PartRating rating{
        Part::background, VerdictLevel::fair, 0.585f, "some noise", "A little noise around your voice. Move.", finding};
    const auto text = JsonWriter::write(rating.toJSON());
    EXPECT_EQ(text, R"({"knob":0.585,"level":"fair","part":"background",)"
                    R"("sentence":"A little noise around your voice. Move.","word":"some noise"})");
    const auto back = PartRating::fromJSON(json::parse(*text));
    ASSERT_TRUE(back);
    // Reading back gives stored(), the rating without its finding, which is why it no longer
    // equals the original.
    EXPECT_EQ(*back, rating.stored());
    EXPECT_FALSE(back->finding);
    EXPECT_NE(*back, rating);

    // An absent knob or sentence is left out of the JSON altogether. On input, explicit nulls
    // decode to the same absent values.
    const PartRating bare{Part::connection,   VerdictLevel::good, std::nullopt,
                          "not measured yet", std::nullopt,       std::nullopt};
    EXPECT_EQ(JsonWriter::write(bare.toJSON()), R"({"level":"good","part":"connection","word":"not measured yet"})");
    EXPECT_EQ(PartRating::fromJSON(bare.toJSON()), bare);
    EXPECT_EQ(PartRating::fromJSON(json::parse(R"({"part":"connection","level":"good","word":"not measured yet",)"
                                               R"("knob":null,"sentence":null})")),
              bare);
    // The curve's 0.89 is written as the float it is, not its widened double.
    const PartRating clean{Part::background, VerdictLevel::good, 0.89f, "clean", std::nullopt, std::nullopt};
    EXPECT_EQ(JsonWriter::write(clean.toJSON()), R"({"knob":0.89,"level":"good","part":"background","word":"clean"})");
}

TEST(PartRating, UnreadableStoredForms) {
    // Each text breaks one rule: a missing required key, an unknown part or level, a value of the
    // wrong type, a knob too large for a float, or a top level that is not an object.
    for (const char* text : {
             R"({"level":"good","word":"w"})",
             R"({"part":"voice","word":"w"})",
             R"({"part":"voice","level":"good"})",
             R"({"part":"mouth","level":"good","word":"w"})",
             R"({"part":"voice","level":"great","word":"w"})",
             R"({"part":"voice","level":"good","word":3})",
             R"({"part":"voice","level":"good","word":"w","knob":"1"})",
             R"({"part":"voice","level":"good","word":"w","knob":1e39})",
             R"({"part":"voice","level":"good","word":"w","sentence":false})",
             R"("voice")",
         })
        EXPECT_FALSE(PartRating::fromJSON(json::parse(text))) << text;
}

TEST(PartRating, SegmentsFollowTheLevelAndBackgroundFillsTheOtherWay) {
    const struct {
        VerdictLevel level;
        std::optional<float> knob;
        std::optional<int> segments;
    } cases[] = {
        {VerdictLevel::poor, 0.0f, 1},   {VerdictLevel::poor, 0.164f, 1},
        {VerdictLevel::poor, 0.165f, 2}, {VerdictLevel::fair, 0.49f, 3},
        {VerdictLevel::fair, 0.5f, 4},   {VerdictLevel::good, 0.0f, 5},
        {VerdictLevel::idle, 0.3f, 5},   {VerdictLevel::good, std::nullopt, std::nullopt},
    };
    // Poor splits at 0.165 into one or two segments, and fair splits at 0.5 into three or four.
    // Good and idle give five whatever the knob, and no knob gives no segments. Voice and
    // connection fill that many segments, while background fills 6 minus that count: for example,
    // poor at 0.0 fills 5.
    for (const auto& c : cases) {
        PartRating r{Part::voice, c.level, c.knob, "w", std::nullopt, std::nullopt};
        EXPECT_EQ(r.segments(), c.segments) << name(c.level) << " " << c.knob.value_or(-1);
        EXPECT_EQ(r.filled(), c.segments);
        r.part = Part::connection;
        EXPECT_EQ(r.filled(), c.segments);
        r.part = Part::background;
        EXPECT_EQ(r.filled(), c.segments ? std::optional<int>(6 - *c.segments) : std::nullopt);
    }
}

TEST(PartRating, PartNamesAndTitles) {
    EXPECT_EQ(title(Part::voice), "Your voice");
    EXPECT_EQ(title(Part::background), "Background noise");
    EXPECT_EQ(title(Part::connection), "Mic & connection");
    // Every part name round-trips, and lookup is case sensitive.
    for (Part p : allParts) EXPECT_EQ(fromName<Part>(name(p)), p);
    EXPECT_FALSE(fromName<Part>("Voice"));
}

} // namespace
} // namespace talvane
