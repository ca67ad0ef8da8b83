/*
 * Checks that VerdictLines writes a JSON line only when the verdict itself changes, not when the
 * meters or the time alone change. It also checks that reset makes the next call write again.
 * Numbers are rounded on the way out: -23.456 becomes -23.5, -61.04 becomes -61, 0.004 becomes 0
 * and 1.256 becomes 1.26.
 */
#include "Talvane/engine/VerdictLines.hpp"

#include <gtest/gtest.h>

namespace talvane {
namespace {

TEST(VerdictLines, WritesOnlyWhenTheVerdictsIdentityChanges) {
    VerdictLines lines;
    Meters meters;
    meters.activeLevelDB = -23.456f;
    meters.floorDB = -61.04f;
    const Verdict quiet = Verdict::fromFindings(
        {Finding(Issue::tooQuiet, VerdictLevel::fair, "Too quiet", "Speak up.")}, VerdictLevel::good);
    // The first call writes even for idle. Keys come out in alphabetical order, and values with
    // nothing to report are written as null.
    EXPECT_EQ(lines.line(Verdict::idle(), meters, 0.004),
              R"({"also":[],"asl":-23.5,"event":"verdict","floor":-61,"high":null,"issue":null,"level":"idle",)"
              R"("low":null,"rt60":null,"snr":null,"t":0})");
    EXPECT_EQ(lines.line(Verdict::idle(), Meters(), 1.0), std::nullopt); // new numbers alone are no news
    const auto line = lines.line(quiet, meters, 1.256);
    ASSERT_TRUE(line);
    EXPECT_NE(line->find(R"("issue":"tooQuiet","level":"fair")"), std::string::npos) << *line;
    EXPECT_NE(line->find(R"("t":1.26)"), std::string::npos) << *line;
    EXPECT_EQ(lines.line(quiet, meters, 2.0), std::nullopt);
    lines.reset();
    EXPECT_TRUE(lines.line(quiet, meters, 2.0));
}

} // namespace
} // namespace talvane
