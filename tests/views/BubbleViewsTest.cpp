/*
 * Tests the bubble views. First it checks the pure content builders. BubbleContent::make turns a
 * finding, an optional fix, an optional fix status and a "not right" flag into a row kind,
 * headline, symbol and texts. CallEndContent::make grades a finished call and formats its details
 * and duration. Then, under a Qt application, it builds BubbleView and CallEndBubble, finds their
 * buttons by text or accessible name, and clicks them. Each click records into one shared vector,
 * so the test checks both which callback ran and in what order.
 */
#include "Talvane/views/BubbleViews.hpp"

#include "Talvane/views/ButtonStyles.hpp"
#include "Talvane/views/Theme.hpp"
#include "tests/support/QtApp.hpp"

#include <QAbstractButton>
#include <gtest/gtest.h>

using namespace talvane;

namespace {

// A poor-enough finding with an action sentence; its title and action make up the accessible text
// "Noisy background. Move somewhere quieter. Opens the panel." expected below.
Finding noisy() {
    return Finding(Issue::noisy, VerdictLevel::fair, "Noisy background", "hint",
                   std::string("Move somewhere quieter."));
}

// The button with this text, or this accessible name (symbol-only buttons).
QAbstractButton* buttonNamed(const QWidget& root, const QString& name) {
    // findChildren searches every descendant, so buttons nested inside layouts are found too; the
    // first match in Qt's child order wins, and null means none, which tests use to prove a button
    // is absent.
    for (auto* b : root.findChildren<QAbstractButton*>())
        if (b->text() == name || b->accessibleName() == name) return b;
    return nullptr;
}

// A score with only a value: empty factors and no optional part, so the grade cases depend on the
// number alone.
CallScore score(int value) { return CallScore{value, {}, std::nullopt}; }

} // namespace

TEST(BubbleContent, RowAndTextsFollowTheFixStatus) {
    const Finding f = noisy();
    const Fix fix = Fix::volume(true);
    using Row = BubbleContent::Row;
    struct Case {
        const char* name;
        std::optional<Fix> fix;
        std::optional<FixStatus> status;
        bool notRight;
        Row row;
        bool finished;
        std::string headline;
        bool actionLine;
        std::optional<std::string> undo;
    };
    // Each case gives the inputs (fix, status, notRight) and then the expected row, finished flag,
    // headline, action line and undo title. A status with its third field true is still applying,
    // so the finding's title stays. Once finished, the status message replaces the headline and
    // the action line goes. The second field true adds an undo row titled "Undo", or titled with
    // the fourth field's text when present, as in "Use USB Mic".
    const std::vector<Case> cases = {
        {"fix and not right", fix, std::nullopt, true, Row::offers, false, f.title, true, std::nullopt},
        {"neither: empty row", std::nullopt, std::nullopt, false, Row::empty, false, f.title, true, std::nullopt},
        {"applying keeps the finding's texts", fix, FixStatus{"Applying…", false, true, std::nullopt}, true,
         Row::fixLine, false, f.title, true, std::nullopt},
        {"finished without undo: the message only", fix, FixStatus{"Raised the input.", false, false, std::nullopt},
         true, Row::empty, true, "Raised the input.", false, std::nullopt},
        {"finished with undo", fix, FixStatus{"Raised the input.", true, false, std::nullopt}, true, Row::undo, true,
         "Raised the input.", false, "Undo"},
        {"finished with an offer", fix, FixStatus{"Switched.", true, false, std::string("Use USB Mic")}, true,
         Row::undo, true, "Switched.", false, "Use USB Mic"},
    };
    for (const Case& c : cases) {
        const BubbleContent content = BubbleContent::make(f, c.fix, c.status, c.notRight);
        EXPECT_EQ(content.row, c.row) << c.name;
        EXPECT_EQ(content.finished, c.finished) << c.name;
        EXPECT_EQ(content.headline, c.headline) << c.name;
        EXPECT_EQ(content.actionLine.has_value(), c.actionLine) << c.name;
        EXPECT_EQ(content.undoTitle, c.undo) << c.name;
        // A finished fix swaps the issue's symbol for a check mark.
        EXPECT_EQ(content.symbol, c.finished ? "checkmark.circle.fill" : std::string(Theme::issueSymbol(Issue::noisy)))
            << c.name;
        // The clickable text names the finding even once the fix is done.
        EXPECT_EQ(content.accessibleText, "Noisy background. Move somewhere quieter. Opens the panel.") << c.name;
    }
    // With the first argument true the accent is the good-level colour even for a poor finding;
    // with false it keeps the finding's own level colour, in both appearances.
    for (const Appearance a : {Appearance::light, Appearance::dark}) {
        EXPECT_EQ(BubbleContent::accent(true, VerdictLevel::poor, a), Theme::levelColor(VerdictLevel::good, a));
        EXPECT_EQ(BubbleContent::accent(false, VerdictLevel::poor, a), Theme::levelColor(VerdictLevel::poor, a));
    }
}

TEST(CallEndContent, GradeColourDetailsAndDuration) {
    struct Case {
        int value;
        std::string grade;
        VerdictLevel level;
    };
    // Pairs straddle each threshold: 90 and up is Excellent, 75 to 89 Good, 60 to 74 Fair, below
    // 60 Poor; Excellent and Good share the good accent.
    for (const Case& c : std::vector<Case>{{90, "Excellent", VerdictLevel::good},
                                           {89, "Good", VerdictLevel::good},
                                           {75, "Good", VerdictLevel::good},
                                           {74, "Fair", VerdictLevel::fair},
                                           {60, "Fair", VerdictLevel::fair},
                                           {59, "Poor", VerdictLevel::poor}}) {
        HistoryEntry entry;
        entry.score = score(c.value);
        const CallEndContent content = CallEndContent::make(entry);
        EXPECT_EQ(content.grade, c.grade) << c.value;
        EXPECT_EQ(content.accentLevel, c.level) << c.value;
        EXPECT_EQ(content.accessibleText, "Call ended, score " + std::to_string(c.value) + ", " + c.grade);
    }

    // With no score at all the grade reads "No score", there is no accent or lost-words value, and
    // the spoken text says "none".
    HistoryEntry entry;
    entry.mic.name = "USB Mic";
    // 59.5 seconds shows as 1:00, so the duration is rounded to whole seconds before being split
    // into minutes.
    entry.seconds = 59.5;
    CallEndContent content = CallEndContent::make(entry);
    EXPECT_EQ(content.details, "USB Mic · 1:00");
    EXPECT_EQ(content.grade, "No score");
    EXPECT_EQ(content.accentLevel, std::nullopt);
    EXPECT_EQ(content.lost, std::nullopt);
    EXPECT_EQ(content.accessibleText, "Call ended, score none");

    // The app name, when set, comes first, joined to the mic name and duration with middle dots.
    entry.app = "Meet";
    entry.score = CallScore{70, {{CallScore::Factor::noise, 0.2}}, std::nullopt};
    content = CallEndContent::make(entry);
    EXPECT_EQ(content.details, "Meet · USB Mic · 1:00");
    // The lost value is taken straight from the score's lostWords(); with a noise factor of 0.2 it
    // is present.
    EXPECT_EQ(content.lost, entry.score->lostWords());
    EXPECT_TRUE(content.lost.has_value());

    // 75.4 rounds down to 1:15 and 119.5 rounds up, carrying into 2:00. 3600 stays 60:00, since
    // minutes never roll into hours. 0.49, negative and NaN seconds all show 0:00.
    const std::vector<std::pair<double, std::string>> durations = {
        {75.4, "1:15"}, {3600, "60:00"}, {0.49, "0:00"}, {-3, "0:00"}, {std::nan(""), "0:00"}, {119.5, "2:00"}};
    for (const auto& [seconds, text] : durations) EXPECT_EQ(CallEndContent::duration(seconds), text) << seconds;
}

TEST(BubbleViews, ButtonsCallTheirCallbacks) {
    // Widgets need a QApplication before they are built.
    test::qtApp();
    std::vector<std::string> calls;
    PanelActions actions;
    actions.applyFix = [&](const Fix& fix) { calls.push_back("apply " + fix.label()); };
    actions.undoFix = [&] { calls.push_back("undo"); };
    const Fix fix = Fix::volume(true);
    // The open, close and not-right callbacks follow the actions in the view's value.
    BubbleView offers({noisy(), fix, std::nullopt, actions, [&] { calls.push_back("open"); },
                       [&] { calls.push_back("close"); }, [&] { calls.push_back("not right"); }});
    // The width is fixed at the card width; heightForWidth must leave room for at least the
    // headline and buttons.
    EXPECT_EQ(offers.sizeHint().width(), BubbleCard::width);
    EXPECT_GT(offers.heightForWidth(BubbleCard::width), 40);
    // Clicked in this order, the buttons must produce calls in the same order. The last name is
    // the accessible name of the clickable text, which opens the panel.
    for (const QString& name :
         {QString::fromStdString(fix.label()), QStringLiteral("Not right"), QStringLiteral("Close"),
          QStringLiteral("Noisy background. Move somewhere quieter. Opens the panel.")}) {
        QAbstractButton* b = buttonNamed(offers, name);
        ASSERT_NE(b, nullptr) << name.toStdString();
        b->click();
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"apply " + fix.label(), "not right", "close", "open"}));

    calls.clear();
    // No not-right callback means no "Not right" button. A finished status with an offer turns the
    // undo button's title into the offer, and it calls undoFix, not applyFix.
    BubbleView done(
        {noisy(), fix, FixStatus{"Switched.", true, false, std::string("Use USB Mic")}, actions, {}, {}, std::nullopt});
    EXPECT_EQ(buttonNamed(done, "Not right"), nullptr);
    ASSERT_NE(buttonNamed(done, "Use USB Mic"), nullptr);
    buttonNamed(done, "Use USB Mic")->click();
    EXPECT_EQ(calls, (std::vector<std::string>{"undo"}));

    HistoryEntry entry;
    entry.mic.name = "USB Mic";
    entry.seconds = 90;
    entry.score = score(82);
    CallEndBubble ended(
        entry, [&] { calls.push_back("recordings"); }, [&] { calls.push_back("close"); });
    EXPECT_EQ(ended.accessibleName(), "Call ended, score 82, Good");
    // The Recordings button is a StyledButton carrying a leading symbol; dynamic_cast would give
    // null, and crash here, if it were a plain button.
    EXPECT_EQ(dynamic_cast<StyledButton*>(buttonNamed(ended, "Recordings"))->leadingSymbol(), "list.bullet");
    buttonNamed(ended, "Recordings")->click();
    buttonNamed(ended, "Close")->click();
    // The vector was not cleared after the undo click, so "undo" stays first.
    EXPECT_EQ(calls, (std::vector<std::string>{"undo", "recordings", "close"}));
}
