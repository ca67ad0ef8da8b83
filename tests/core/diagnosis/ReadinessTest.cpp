/*
 * Checks the one-line readiness sentence. The level picks the sentence: good reads as good for any
 * call, and fair and poor have their own lines whatever the findings. speakToTest and idle with a
 * fair finding give the "one small thing" wording.
 */
#include "core/diagnosis/Readiness.hpp"

#include <gtest/gtest.h>

namespace talvane {
namespace {

TEST(Readiness, SentenceByLevelThenByFindings) {
    const std::vector<Finding> fair{Finding(Issue::hum, VerdictLevel::fair, "Hum", "Hum.")};
    const std::vector<Finding> good{Finding(Issue::hum, VerdictLevel::good, "Hum", "Hum.")};
    const std::vector<Finding> none;
    const struct {
        VerdictLevel level;
        const std::vector<Finding>& findings;
        const char* text;
    } cases[] = {
        {VerdictLevel::good, none, "Good enough for any call."},
        {VerdictLevel::good, good, "Good enough for any call."},
        {VerdictLevel::speakToTest, fair, "Good for a call; one small thing could be better."},
        {VerdictLevel::idle, fair, "Good for a call; one small thing could be better."},
        {VerdictLevel::fair, none, "Good enough for a call, but it could be better."},
        {VerdictLevel::poor, none, "Fix this before your call: you're hard to understand."},
        {VerdictLevel::poor, fair, "Fix this before your call: you're hard to understand."},
    };
    for (const auto& c : cases) EXPECT_EQ(readiness(c.level, c.findings), c.text) << name(c.level);
}

} // namespace
} // namespace talvane
