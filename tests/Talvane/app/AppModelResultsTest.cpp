/*
 * Tests how AppModel handles engine results while a microphone check runs. The fixture adds a desk
 * microphone at setup and builds one clipping verdict from its facts. Each test feeds that verdict
 * through result() and watches shownVerdict, verdict, the live part lines, the check's columns and
 * whether the check is still running. Every test calls make() and worldChanged with the desk
 * microphone before startCheck.
 */
#include "tests/Talvane/app/ModelFixture.hpp"

#include <algorithm>

namespace talvane {
namespace {

class AppModelResultsTest : public testing::ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        addMic("desk", "Desk Mic");
    }
    // A poor verdict that stops at clipping, judged on the desk microphone's facts; every test
    // feeds this same verdict, so only the model's handling of it differs.
    Verdict clipping() const { return stoppedBy(Issue::clipping, factsOf("desk")); }
    // True when any line's rating carries a finding for that issue; a line with no finding never
    // counts.
    static bool decidedBy(const std::vector<PartLine>& lines, Issue issue) {
        return std::ranges::any_of(
            lines, [&](const PartLine& line) { return line.rating.finding && line.rating.finding->issue == issue; });
    }
};

TEST_F(AppModelResultsTest, DuringACheckThePanelShowsTheChecksVerdictAndTheCheckKeepsItsColumns) {
    make();
    model->worldChanged(worldOf({"desk"}));
    model->setPanelVisible(true);
    ASSERT_TRUE(model->startCheck(std::nullopt, false));

    result(Meters(), clipping());
    // Nothing heard yet: the check asks to speak, whatever the engine judged.
    ASSERT_TRUE(model->shownVerdict.peek());
    EXPECT_EQ(model->shownVerdict.peek()->level, VerdictLevel::speakToTest);
    EXPECT_EQ(model->verdict.peek(), clipping());
    EXPECT_FALSE(decidedBy(model->live.parts.peek(), Issue::clipping)) << "the parts follow the check's verdict";
    result(Meters(), clipping());
    EXPECT_EQ(model->check().columns().size(), 2);

    // Once the check is finished, shownVerdict is cleared, and a later result leaves it empty, so
    // it exists only during a running check.
    model->finishCheckNow();
    EXPECT_EQ(model->shownVerdict.peek(), std::nullopt);
    result(Meters(), clipping());
    EXPECT_EQ(model->shownVerdict.peek(), std::nullopt);
}

TEST_F(AppModelResultsTest, ClosingThePanelEndsARunningCheck) {
    make();
    model->worldChanged(worldOf({"desk"}));
    model->setPanelVisible(true);
    ASSERT_TRUE(model->startCheck(std::nullopt, false));
    model->setPanelVisible(true);
    EXPECT_TRUE(model->check().running()) << "showing it again changes nothing";
    model->setPanelVisible(false);
    EXPECT_FALSE(model->check().running());
    // Closing the panel ends the check but still leaves a checkResult behind.
    EXPECT_TRUE(model->checkResult.peek());
}

TEST_F(AppModelResultsTest, AResultThatEndsTheCheckIsNotAppliedOnceItsEngineIsGone) {
    LaunchOptions options;
    // A finishCheckAfter of 0 makes the very first result end the check.
    options.finishCheckAfter = 0;
    make(options);
    model->worldChanged(worldOf({"desk"}));
    ASSERT_TRUE(model->startCheck(std::nullopt, false));
    // Counted before the result, so any verdict line written for the ended run would show up as a
    // difference below.
    const auto linesBefore = lines("verdict").size();

    // The first result ends the check; the finish's tick finds nothing to
    // monitor and drops the engine, so the poor verdict is of a run that is over.
    result(Meters(), clipping());
    EXPECT_FALSE(model->check().running());
    EXPECT_FALSE(model->engine());
    EXPECT_EQ(model->monitor.peek(), MonitorState::idle());
    // The verdict stays idle and no verdict line is added, so the clipping verdict from the
    // dropped engine was never applied.
    EXPECT_EQ(model->verdict.peek(), Verdict::idle());
    EXPECT_EQ(lines("verdict").size(), linesBefore);
}

} // namespace
} // namespace talvane
