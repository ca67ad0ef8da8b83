/*
 * Checks the text and widgets that show a mic check's numbers. DetailsNumbers turns optional
 * measures into ordered lines, and callScoreSentence and beforeTheFix build single sentences.
 * BeforeAfter builds the before and after rows, and BeforeAfterView draws them. DetailsCard picks
 * a check result, live meter numbers or nothing from the panel state, and TextBlock breaks
 * monospaced text into lines that fit a width.
 */
#include "Talvane/views/Details.hpp"

#include "../core/checks/TakeFixtures.hpp"
#include "Talvane/views/BeforeAfter.hpp"
#include "Talvane/views/PartsView.hpp"
#include "Talvane/views/TextBlock.hpp"
#include "Talvane/views/Theme.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/fonts/Fonts.hpp"
#include "tests/support/CheckResults.hpp"
#include "tests/support/QtApp.hpp"

#include <QAccessible>
#include <QLayout>
#include <gtest/gtest.h>

using namespace talvane;
using talvane::testing::Take;

namespace {
// Builds a score with the given value and losses and nothing in its third field.
CallScore score(int value, std::vector<CallScore::Loss> losses = {}) {
    return {value, std::move(losses), std::nullopt};
}
} // namespace

TEST(DetailsNumbers, EachPresentValueGivesItsLineInOrder) {
    // Fields in order: voice level, background level, voice over background, echo time, input
    // volume, score. Each is rounded for display, so −24.4 shows as −24 dB, −61.6 as −62 dB, 0.5
    // as 0.50 s and 0.62 as 62 %, with the Unicode minus sign.
    const DetailsNumbers all{-24.4f, -61.6f, 27.2f, 0.5, 0.62f, score(81)};
    EXPECT_EQ(all.lines(), (std::vector<std::string>{
                               "Voice: \u221224 dB (\u221238 dB to \u221212 dB is just right)",
                               "Background: \u221262 dB",
                               "Voice over background: 27 dB (under 30 dB is noisy)",
                               "Echo time: 0.50 s (0.45 s or more echoes)",
                               "Input volume in the system: 62 %",
                               "Call score 81 of 100 (Good)",
                           }));
    EXPECT_TRUE(DetailsNumbers{}.lines().empty());
    // Absent fields give no line, a background of −120 dB reads "silent", and an input volume of
    // zero is still present and gets its line.
    const DetailsNumbers some{std::nullopt, -120.0f, std::nullopt, std::nullopt, 0.0f, std::nullopt};
    EXPECT_EQ(some.lines(), (std::vector<std::string>{"Background: silent", "Input volume in the system: 0 %"}));
}

TEST(DetailsNumbers, CallScoreSentences) {
    // These cases place 90 in Excellent, 75 in Good, 60 in Fair and 59 in Poor.
    EXPECT_EQ(callScoreSentence(score(90)), "Call score 90 of 100 (Excellent)");
    EXPECT_EQ(callScoreSentence(score(75)), "Call score 75 of 100 (Good)");
    EXPECT_EQ(callScoreSentence(score(60)), "Call score 60 of 100 (Fair)");
    EXPECT_EQ(callScoreSentence(score(59)), "Call score 59 of 100 (Poor)");
    // After a colon, each loss becomes its factor's name with a negative number, and the entries
    // are joined by a middle dot. The echo loss of 0.001 gives no entry at all.
    const CallScore lossy = score(
        52, {{CallScore::Factor::noise, 0.3}, {CallScore::Factor::loudness, 0.25}, {CallScore::Factor::echo, 0.001}});
    EXPECT_EQ(callScoreSentence(lossy),
              "Call score 52 of 100 (Poor): Background noise \u221230 \u00b7 Loudness \u221218");
}

TEST(DetailsNumbers, TheCheckAndTheCheckBeforeTheFix) {
    const CheckOutcome heard = talvane::testing::outcome("USB", Take{.levelDB = -31});
    // The numbers come from the outcome's summary level and its input volume, here 0.5 from the
    // fixture, plus the given score.
    const DetailsNumbers numbers = checkNumbers(heard, score(70));
    EXPECT_EQ(numbers.levelDB, heard.summary.levelDB());
    EXPECT_EQ(numbers.inputVolume, 0.5f);
    EXPECT_EQ(numbers.score, score(70));
    EXPECT_EQ(beforeTheFix(heard), "Before the fix: voice \u221231 dB, input 50 %");

    CheckOutcome silent = talvane::testing::outcome("USB", Take{.voice = false});
    // With no voice and no input volume, the sentence shrinks to "voice not heard" and drops the
    // input part.
    silent.inputVolume.reset();
    EXPECT_EQ(beforeTheFix(silent), "Before the fix: voice not heard");
}

TEST(BeforeAfter, RowsNameTheMicsOnlyWhenTheyDiffer) {
    const CheckOutcome quiet = talvane::testing::outcome(
        "USB", Take{.held = {talvane::testing::takeFinding(Issue::tooQuiet, VerdictLevel::poor)}, .levelDB = -42});
    const CheckOutcome fixed = talvane::testing::outcome("USB", Take{.levelDB = -25});
    // A poor finding gives the before row the poor colour and a quality of at most 2, while the
    // clean fixed take reads "Clear" with quality 5.
    const BeforeAfter::Row before = BeforeAfter::before(quiet, fixed);
    const BeforeAfter::Row after = BeforeAfter::after(quiet, fixed);
    EXPECT_EQ(before.word, "Before");
    EXPECT_EQ(before.result, quiet.shortWords());
    EXPECT_EQ(before.level, VerdictLevel::poor);
    EXPECT_EQ(after.word, "After");
    EXPECT_EQ(after.result, "Clear");
    EXPECT_EQ(after.level, VerdictLevel::good); // no finding: the good colour
    EXPECT_EQ(after.quality, 5);
    ASSERT_TRUE(before.quality);
    EXPECT_LE(*before.quality, 2);
    EXPECT_EQ(BeforeAfter::accessibleLabel(quiet, fixed), CheckOutcome::compare(quiet, fixed));

    const CheckOutcome other = talvane::testing::outcome("Headset", Take{.levelDB = -25});
    // When the two outcomes are on different devices, each row ends with " on " and its own device
    // name.
    EXPECT_EQ(BeforeAfter::before(quiet, other).result, quiet.shortWords() + " on USB");
    EXPECT_EQ(BeforeAfter::after(quiet, other).result, "Clear on Headset");

    // No speech level: the row still shows, with whatever the rating gives for missing measures.
    const CheckOutcome unheard = talvane::testing::outcome("USB", Take{.voice = false});
    const BeforeAfter::Row none = BeforeAfter::after(quiet, unheard);
    EXPECT_EQ(none.result, "No voice heard");
    // Without a measured voice, the filled count is whatever voiceRating gives, so the test
    // compares with it and not with a fixed number.
    EXPECT_EQ(none.filled, BeforeAfter::voiceRating(unheard).filled());
}

TEST(BeforeAfter, TheBlockReadsAsTheComparisonAndShowsBothGauges) {
    talvane::test::qtApp();
    const CheckOutcome quiet = talvane::testing::outcome(
        "USB", Take{.held = {talvane::testing::takeFinding(Issue::tooQuiet, VerdictLevel::poor)}, .levelDB = -42});
    const CheckOutcome fixed = talvane::testing::outcome("USB", Take{.levelDB = -25});
    BeforeAfterView view(quiet, fixed);
    // Screen readers get the comparison sentence only, none of the row texts.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(accessible, nullptr);
    // The view exposes one accessible element that is named by the whole comparison and has no
    // children, so even a point in its middle finds nothing.
    EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(), CheckOutcome::compare(quiet, fixed));
    EXPECT_EQ(accessible->childCount(), 0);
    EXPECT_EQ(accessible->childAt(view.width() / 2, view.height() / 2), nullptr);
    // Each gauge spans the row, as it does in the part rows, not its ideal width.
    view.resize(400, view.sizeHint().height());
    view.show();
    QCoreApplication::processEvents();
    int gauges = 0;
    for (QWidget* w : view.findChildren<QWidget*>()) {
        if (dynamic_cast<SegmentBar*>(w)) {
            ++gauges;
            EXPECT_EQ(w->width(), 400);
        }
    }
    EXPECT_EQ(gauges, 2);
}

namespace {

// Builds a result state for the outcome's device, then fills in the outcome, the score and the
// optional earlier outcome.
CheckResultState resultOf(const CheckOutcome& outcome, std::optional<CallScore> callScore,
                          std::optional<CheckOutcome> before = std::nullopt) {
    CheckResultState r = talvane::testing::checkResultOn(outcome.device);
    r.outcome = outcome;
    r.callScore = std::move(callScore);
    r.before = std::move(before);
    return r;
}

LiveMeters::Rounded rounded(float level, float floor, float snr, double reverb) {
    LiveMeters::Rounded r;
    r.levelDB = level;
    r.floorDB = floor;
    r.snrDB = snr;
    r.reverb = reverb;
    return r;
}

} // namespace

TEST(DetailsCard, ACheckResultWinsThenTheLiveNumbersWhileListeningElseTheSentence) {
    talvane::test::qtApp();
    // The card is given this queue, and later changes to the live numbers reach it only when the
    // queue is drained, as the drain before the next check shows.
    auto main = std::make_shared<MainQueue>();
    LiveMeters live(Meters(), Timeline(), {});
    live.numbers.set(rounded(-20, -60, 40, 0.3));
    // The card starts out with live numbers of −20, −60, 40 and 0.3 already set.
    DetailsCard card(live, main);

    const CheckOutcome quiet = talvane::testing::outcome("USB", Take{.levelDB = -40});
    const CheckOutcome fixed = talvane::testing::outcome("USB", Take{.levelDB = -25});
    PanelState state;
    state.inputs = {fixed.device};
    state.defaultInput = fixed.device;
    state.device = fixed.device;
    state.currentMicUID = fixed.device.uid;
    state.inputVolume = 0.5f;
    state.monitor = MonitorState::listening(fixed.device.uid, std::string("Zoom"));
    // The result carries the quiet outcome as the check before the fix, which adds its
    // beforeTheFix line after the numbers.
    state.checkResult = resultOf(fixed, score(81), quiet);

    // A shown check result gives its numbers even while listening, then the line on the check before the fix.
    card.set(state, Date{0});
    EXPECT_EQ(card.showing(), DetailsCard::Shows::check);
    std::vector<std::string> expected = checkNumbers(fixed, score(81)).lines();
    expected.push_back(beforeTheFix(quiet));
    EXPECT_EQ(card.lines(), expected);

    // Listening without a result: the live numbers with the input volume and the badge's fresh score.
    state.checkResult.reset();
    // The record's volume of 0.5 matches the panel's input volume, so its score of 66 still counts
    // at time 60.
    state.micRecords[fixed.device.uid] = MicRecord{Date{0}, 0.5f, 48000, {}, score(66)};
    card.set(state, Date{60});
    EXPECT_EQ(card.showing(), DetailsCard::Shows::live);
    EXPECT_EQ(card.lines(), (DetailsNumbers{-20.0f, -60.0f, 40.0f, 0.3, 0.5f, score(66)}.lines()));
    live.numbers.set(rounded(-30, -55, 25, 0.5));
    main->drain();
    EXPECT_EQ(card.lines(), (DetailsNumbers{-30.0f, -55.0f, 25.0f, 0.5, 0.5f, score(66)}.lines()));

    // The stored record went stale (the volume moved): the badge is faded, so no score line.
    state.inputVolume = 0.8f;
    // Moving the panel's volume to 0.8, away from the record's 0.5, makes liveScore give nothing,
    // while the volume line follows the panel's 0.8.
    card.set(state, Date{60});
    EXPECT_EQ(DetailsCard::liveScore(state, Date{60}), std::nullopt);
    EXPECT_EQ(card.lines(), (DetailsNumbers{-30.0f, -55.0f, 25.0f, 0.5, 0.8f, std::nullopt}.lines()));

    // Idle: only the sentence; the live numbers no longer reach the card.
    state.monitor = MonitorState::idle();
    // Idle shows only the waiting sentence, so there are no lines. No access also waits, while
    // checking shows live numbers just like listening.
    card.set(state, Date{60});
    EXPECT_EQ(card.showing(), DetailsCard::Shows::waiting);
    EXPECT_TRUE(card.lines().empty());
    state.monitor = MonitorState::noAccess();
    EXPECT_EQ(DetailsCard::shows(state), DetailsCard::Shows::waiting);
    state.monitor = MonitorState::checking(fixed.device.uid);
    EXPECT_EQ(DetailsCard::shows(state), DetailsCard::Shows::live);
}

TEST(TextBlock, MonospacedLinesBreakAtSpacesWithinTheWidth) {
    talvane::test::qtApp();
    const QFont font = Theme::smallFont();
    const QString text = QStringLiteral("Voice over background: 27 dB (under 30 dB is noisy)");
    // whole is the full text's width, so at that width the text stays on one line.
    const double whole = Fonts::monospacedWidth(font, text);
    EXPECT_EQ(TextBlock::monospacedLines(text, font, whole), QStringList{text});
    for (const double width : {whole * 0.6, whole * 0.3, 40.0}) {
        const QStringList lines = TextBlock::monospacedLines(text, font, width);
        EXPECT_GT(lines.size(), 1);
        EXPECT_EQ(lines.join(QLatin1Char(' ')), text); // nothing lost, nothing reordered
        // Only lines with a space must fit, because a single word may be wider than the width.
        for (const QString& line : lines) {
            if (line.contains(QLatin1Char(' '))) {
                EXPECT_LE(Fonts::monospacedWidth(font, line), width) << line.toStdString();
            }
        }
    }
    // A word wider than the width stands alone on its line.
    EXPECT_EQ(TextBlock::monospacedLines(QStringLiteral("a 123456789 b"), font, 5),
              (QStringList{"a", "123456789", "b"}));
    // Empty text gives no lines, not one empty line.
    EXPECT_TRUE(TextBlock::monospacedLines(QString(), font, 100).isEmpty());
}
