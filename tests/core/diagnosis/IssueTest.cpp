/*
 * Pins down the diagnosis vocabulary: the exact names and order of Issue and VerdictLevel, the
 * JSON form of Finding and how findings are ranked, and how Verdict::fromFindings turns a list of
 * findings into a level, a top finding and the rest. Each test drives one type through its public
 * helpers (name, fromName, priority, toJSON, fromJSON, isWorse). A renamed or reordered enumerator
 * therefore fails here first.
 */
#include "core/diagnosis/Issue.hpp"

#include "core/diagnosis/Finding.hpp"
#include "core/diagnosis/Verdict.hpp"
#include "core/diagnosis/VerdictLevel.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace talvane;

TEST(Issue, NamesRoundTripExactlyInPriorityOrder) {
    // The count is fixed, so adding an issue forces a fresh look at where it sits in the ranking.
    ASSERT_EQ(allIssues.size(), 17u);
    for (std::size_t i = 0; i < allIssues.size(); ++i) {
        // Priority is the position in allIssues, with 0 first, so the array order itself is the
        // ranking.
        EXPECT_EQ(priority(allIssues[i]), static_cast<int>(i));
        EXPECT_EQ(fromName<Issue>(name(allIssues[i])), allIssues[i]);
    }
    EXPECT_EQ(name(Issue::noAccess), "noAccess");
    EXPECT_EQ(name(Issue::callMic), "callMic");
    // Lookup is exact. A different spelling, an empty string and a trailing space all give nullopt
    // rather than a near match.
    EXPECT_EQ(fromName<Issue>("narrowBand"), std::nullopt);
    EXPECT_EQ(fromName<Issue>(""), std::nullopt);
    EXPECT_EQ(fromName<Issue>("noisy "), std::nullopt);
}

TEST(VerdictLevel, OrderedByDeclarationWithExactNames) {
    // Levels compare by declaration order, so a greater level is a worse one.
    EXPECT_TRUE(VerdictLevel::speakToTest < VerdictLevel::good);
    EXPECT_TRUE(VerdictLevel::fair < VerdictLevel::poor);
    EXPECT_FALSE(VerdictLevel::idle < VerdictLevel::idle);
    EXPECT_TRUE(VerdictLevel::poor >= VerdictLevel::poor);
    for (auto level : allVerdictLevels) EXPECT_EQ(fromName<VerdictLevel>(name(level)), level);
    // Level lookup is case sensitive too.
    EXPECT_EQ(fromName<VerdictLevel>("Good"), std::nullopt);
}

namespace {
// The title is the issue's own name, so later checks can tell findings apart by title.
Finding finding(Issue issue, VerdictLevel level) { return Finding(issue, level, std::string(name(issue)), "hint"); }
std::vector<Issue> issues(const std::vector<Finding>& findings) {
    std::vector<Issue> out;
    for (const auto& f : findings) out.push_back(f.issue);
    return out;
}
} // namespace

TEST(Finding, ActionDefaultsToHintAndJsonHasAllFiveKeys) {
    // The four-argument constructor is used here, so action has to fall back to the hint text.
    const Finding f(Issue::hum, VerdictLevel::fair, "Electrical hum", "Hum. Check cables.");
    EXPECT_EQ(f.action, "Hum. Check cables.");
    const auto json = f.toJSON();
    EXPECT_EQ(json.size(), 5u);
    for (const char* key : {"issue", "level", "title", "hint", "action"}) EXPECT_TRUE(json.contains(key)) << key;
    EXPECT_EQ(json["issue"], "hum");
    EXPECT_EQ(json["level"], "fair");
    EXPECT_EQ(Finding::fromJSON(json), f);

    // All five keys are required: dropping any single one makes decoding fail.
    for (const char* key : {"issue", "level", "title", "hint", "action"}) {
        auto broken = json;
        broken.erase(key);
        EXPECT_FALSE(Finding::fromJSON(broken)) << "decoded without " << key;
    }
    auto badIssue = json;
    badIssue["issue"] = "Hum";
    EXPECT_FALSE(Finding::fromJSON(badIssue));
    auto badType = json;
    badType["title"] = 3;
    EXPECT_FALSE(Finding::fromJSON(badType));
    EXPECT_FALSE(Finding::fromJSON(nlohmann::json::array()));
}

TEST(Finding, IsWorseByLevelThenPriority) {
    const auto fairHum = finding(Issue::hum, VerdictLevel::fair);
    const auto fairEcho = finding(Issue::echoey, VerdictLevel::fair);
    const auto poorHum = finding(Issue::hum, VerdictLevel::poor);
    // Level decides first, so a poor hum beats a fair echo. At equal level, priority decides, and
    // echoey must rank ahead of hum. isWorse is strict, so a finding is never worse than itself.
    EXPECT_TRUE(poorHum.isWorse(fairEcho));
    EXPECT_TRUE(fairEcho.isWorse(fairHum));
    EXPECT_FALSE(fairHum.isWorse(fairEcho));
    EXPECT_FALSE(fairHum.isWorse(fairHum));
}

TEST(Verdict, FromFindingsSortsWorstFirst) {
    // With no findings, the verdict keeps the fallback level it was given and has no top finding.
    const auto none = Verdict::fromFindings({}, VerdictLevel::speakToTest);
    EXPECT_EQ(none.level, VerdictLevel::speakToTest);
    EXPECT_FALSE(none.top);
    EXPECT_TRUE(none.also.empty());

    const auto a = Verdict::fromFindings(
        {finding(Issue::typing, VerdictLevel::fair), finding(Issue::noisy, VerdictLevel::poor)}, VerdictLevel::good);
    // The verdict level rises to the worst finding's level, even though the fallback is good.
    EXPECT_EQ(a.level, VerdictLevel::poor);
    EXPECT_EQ(a.top->issue, Issue::noisy);
    EXPECT_EQ(issues(a.also), std::vector<Issue>{Issue::typing});

    const auto b = Verdict::fromFindings(
        {finding(Issue::callMic, VerdictLevel::fair), finding(Issue::clipping, VerdictLevel::poor),
         finding(Issue::muffled, VerdictLevel::fair), finding(Issue::tooLoud, VerdictLevel::poor)},
        VerdictLevel::good);
    EXPECT_EQ(b.top->issue, Issue::clipping);
    // also holds the rest, worst first. tooLoud beats muffled because poor beats fair, and muffled
    // beats callMic at equal level by priority. findings() is top followed by also.
    EXPECT_EQ(issues(b.also), (std::vector<Issue>{Issue::tooLoud, Issue::muffled, Issue::callMic}));
    EXPECT_EQ(issues(b.findings()),
              (std::vector<Issue>{Issue::clipping, Issue::tooLoud, Issue::muffled, Issue::callMic}));

    // Equal findings keep their input order (the sort is stable).
    auto first = finding(Issue::hum, VerdictLevel::fair);
    auto second = first;
    second.title = "second";
    // The copy differs only in title, so it ties on level and issue; only a stable sort keeps
    // first on top.
    const auto c = Verdict::fromFindings({first, second}, VerdictLevel::good);
    EXPECT_EQ(c.top->title, "hum");
    EXPECT_EQ(c.also.at(0).title, "second");

    EXPECT_EQ(Verdict::idle().level, VerdictLevel::idle);
    EXPECT_TRUE(Verdict::idle().findings().empty());
}
