/*
 * Checks that partLines gives one line per part, in the order voice, background, connection, and
 * that only the part whose rating carries a finding gets a remedy. The expected remedy and limit
 * come from FixPlan, called with the same finding, context and volume, so the test ties partLines
 * to FixPlan's answers rather than to fixed text.
 */
#include "Talvane/engine/PartLines.hpp"

#include "core/checks/FixPlan.hpp"

#include <gtest/gtest.h>

using namespace talvane;

namespace {
// Device facts for a USB microphone, shared by the test; its name must match the "USB Mic" passed
// to FixPlan::limit below.
const DeviceFacts usb{"usb", "USB Mic", Transport::usb, 48000, 1, false, true};
}

TEST(PartLines, EachPartGetsTheRemedyOfItsOwnFinding) {
    const Context context{usb, true, {}, std::nullopt, std::nullopt, std::nullopt};
    const PartMeasures measures{-45.0f, 30.0f, std::nullopt};
    const Finding quiet(Issue::tooQuiet, VerdictLevel::fair, "Too quiet", "Speak up.");
    const Verdict verdict = Verdict::fromFindings({quiet}, VerdictLevel::good);

    // Room to raise: the voice line has the fix; at the top: the limit instead.
    for (const auto& [volume, wantsFix] : {std::pair{0.5f, true}, std::pair{1.0f, false}}) {
        const auto lines = partLines(verdict, measures, context, volume);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0].rating.part, Part::voice);
        EXPECT_EQ(lines[1].rating.part, Part::background);
        EXPECT_EQ(lines[2].rating.part, Part::connection);
        ASSERT_TRUE(lines[0].rating.finding.has_value());
        EXPECT_EQ(lines[0].fix, FixPlan::fix(quiet, context, volume));
        EXPECT_EQ(lines[0].fix.has_value(), wantsFix);
        EXPECT_EQ(lines[0].limit, FixPlan::limit(quiet, "USB Mic", volume));
        EXPECT_EQ(lines[0].limit.has_value(), !wantsFix);
        // Parts without a finding carry no remedy.
        for (std::size_t i = 1; i < 3; ++i) {
            EXPECT_FALSE(lines[i].fix.has_value());
            EXPECT_FALSE(lines[i].limit.has_value());
        }
    }
}
