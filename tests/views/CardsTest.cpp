/*
 * Tests the card views. CardWords decides the filter note and which remedy shows. FindingsCard
 * shows the top finding, the other findings and an icon that bounces. MessageCard and AccessCard
 * are checked for their buttons, and MicControls for its texts, mute button and fader. The helpers
 * collect the visible TextBlocks in creation order, so an assertion can compare a card's whole
 * text sequence. Tests call set() several times on one card to check how it changes between
 * states.
 */
#include "Talvane/views/Cards.hpp"

#include "Talvane/engine/LiveMeters.hpp"
#include "Talvane/views/ButtonStyles.hpp"
#include "Talvane/views/Fader.hpp"
#include "Talvane/views/FixControl.hpp"
#include "Talvane/views/MicCard.hpp"
#include "Talvane/views/SymbolView.hpp"
#include "Talvane/views/TextBlock.hpp"
#include "Talvane/views/Theme.hpp"
#include "Talvane/views/ViewEnvironment.hpp"
#include "tests/support/QtApp.hpp"
#include "tests/support/Widgets.hpp"

#include <QAbstractButton>
#include <gtest/gtest.h>

using namespace talvane;

namespace {

// Deriving title and hint from the issue's name keeps each finding's texts distinct.
Finding finding(Issue issue, VerdictLevel level) {
    return Finding(issue, level, std::string(name(issue)) + " title", std::string(name(issue)) + " hint");
}

using test::all;

// The texts of the visible text blocks, in creation order.
std::vector<std::string> texts(const QWidget& root) {
    // Hidden blocks are left out, so the list shows only what a user would see.
    std::vector<std::string> out;
    for (const TextBlock* t : all<TextBlock>(root))
        if (!t->isHidden()) out.push_back(t->text().toStdString());
    return out;
}

bool has(const std::vector<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

// A USB mic named "USB Mic" at 48 kHz with one channel; each test changes the fields it needs.
DeviceFacts usb() { return {"usb", "USB Mic", Transport::usb, 48000, 1, false, true}; }

} // namespace

TEST(CardWords, FilterNoteAndRemedy) {
    // Four issues, typing, distraction, noisy and hum, show the filter note, and every other issue
    // in allIssues does not.
    for (const Issue issue : allIssues) {
        const bool filtered =
            issue == Issue::typing || issue == Issue::distraction || issue == Issue::noisy || issue == Issue::hum;
        EXPECT_EQ(CardWords::showsFilterNote(issue), filtered) << name(issue);
    }
    // A limit wins over a fix, a fix alone gives the fix remedy, and with neither there is no
    // remedy.
    const Fix up = Fix::volume(true);
    EXPECT_EQ(CardWords::remedy(up, std::string("Input is at maximum")), CardWords::Remedy::limit);
    EXPECT_EQ(CardWords::remedy(up, std::nullopt), CardWords::Remedy::fix);
    EXPECT_EQ(CardWords::remedy(std::nullopt, std::nullopt), CardWords::Remedy::none);
}

TEST(FindingsCard, ShowsTheTopFindingItsRemedyAndTheOthersInOrder) {
    test::qtApp();
    std::vector<Fix> applied;
    PanelActions actions;
    actions.applyFix = [&](const Fix& f) { applied.push_back(f); };
    FindingsCard card(actions);
    // With an empty findings list the card hides, even though a fix is given.
    card.set({{}, Fix::volume(true), std::nullopt, std::nullopt});
    EXPECT_TRUE(card.isHidden()); // no findings: no card at all

    const auto noisy = finding(Issue::noisy, VerdictLevel::poor);
    const auto echo = finding(Issue::echoey, VerdictLevel::fair);
    const auto hum = finding(Issue::hum, VerdictLevel::fair);
    card.set({{noisy, echo, hum}, Fix::volume(true), std::nullopt, std::nullopt});
    EXPECT_FALSE(card.isHidden());
    const auto shown = texts(card);
    // The top finding gives its action and, being noisy, the filter note. The others follow in the
    // given order, each as title then action. Hum gets no note here though it is filtered, since
    // only the top finding carries one.
    EXPECT_EQ(shown, (std::vector<std::string>{noisy.action, CardWords::filterNote, echo.title, echo.action, hum.title,
                                               hum.action}));
    auto fixes = all<FixControl>(card);
    ASSERT_EQ(fixes.size(), 1u);
    // The single FixControl passes the card's fix to applyFix unchanged.
    fixes[0]->click();
    EXPECT_EQ(applied, std::vector<Fix>{Fix::volume(true)});

    // The limit wins over the fix; one finding lists no others; no filter note for echo.
    card.set({{echo},
              Fix::volume(true),
              std::string("Input is at maximum: move closer to USB Mic."),
              FixStatus{"Undone.", false, false, std::nullopt}});
    // With a limit, no FixControl is built, but the status line still shows.
    EXPECT_TRUE(all<FixControl>(card).empty());
    EXPECT_EQ(all<FixStatusLine>(card).size(), 1u);
    const auto limited = texts(card);
    EXPECT_TRUE(has(limited, "Input is at maximum: move closer to USB Mic."));
    EXPECT_FALSE(has(limited, CardWords::filterNote));
    EXPECT_FALSE(has(limited, echo.title));
}

TEST(FindingsCard, TheIconBouncesOnceForEachNewTopIssue) {
    test::qtApp();
    QWidget root;
    FindingsCard card(PanelActions{}, &root);
    const auto noisy = finding(Issue::noisy, VerdictLevel::poor);
    const auto echo = finding(Issue::echoey, VerdictLevel::fair);
    // After the findings empty out, the icon is null, so it is checked before being asked.
    auto bouncing = [&] { return card.icon() && card.icon()->bouncing(); };

    card.set({{noisy}, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_FALSE(bouncing()); // the card appearing is not a change of issue
    card.set({{noisy, echo}, std::nullopt, std::nullopt, FixStatus{"Applying\u2026", false, true, std::nullopt}});
    EXPECT_FALSE(bouncing()); // same top issue, other values
    card.set({{echo, noisy}, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_TRUE(bouncing());

    // An empty set removes the icon entirely rather than hiding it.
    card.set({{}, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_EQ(card.icon(), nullptr);
    card.set({{noisy}, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_FALSE(bouncing()); // shown afresh after it was gone

    // Reduce-motion and snapshot are set on the parent root and each suppresses the bounce.
    // Reduce-motion is turned off before snapshot is set, so each is tested alone.
    ViewEnvironment::setReduceMotion(root, true);
    card.set({{echo}, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_FALSE(bouncing());
    ViewEnvironment::setReduceMotion(root, false);
    ViewEnvironment::setSnapshot(root, true);
    card.set({{noisy}, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_FALSE(bouncing());
}

TEST(MessageCard, CloseButtonOnlyWhenItCanBeClosed) {
    test::qtApp();
    const MessageCard::Values values{"record.circle", "Recording", "A long sentence that may run to several lines."};
    const auto red = [](Appearance a) { return Theme::recordingRed(a); };
    // An empty close callback means no close button is built.
    MessageCard open(values, red, {});
    EXPECT_TRUE(all<IconButton>(open).empty());
    EXPECT_EQ(texts(open), (std::vector<std::string>{"Recording", values.text}));

    int closed = 0;
    MessageCard closable(values, red, [&] { ++closed; });
    const auto buttons = all<IconButton>(closable);
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0]->toolTip(), QStringLiteral("Close"));
    buttons[0]->click();
    EXPECT_EQ(closed, 1);

    int asked = 0;
    AccessCard access([&] { ++asked; });
    const auto allow = all<StyledButton>(access);
    ASSERT_EQ(allow.size(), 1u);
    EXPECT_EQ(allow[0]->text(), QStringLiteral("Allow microphone access"));
    allow[0]->click();
    EXPECT_EQ(asked, 1);
}

TEST(MicControls, SoundFormats) {
    struct Case {
        double rate;
        int channels;
        const char* text;
    };
    // Exact thousands print as whole kHz. Others keep one decimal: 44100 gives 44.1, 11025 gives
    // 11.0, and 22050 rounds 22.05 up to 22.1. One channel reads "mono"; any other count, even 0,
    // reads "N ch".
    const Case cases[] = {{48000, 1, "48 kHz \u00b7 mono"},
                          {44100, 2, "44.1 kHz \u00b7 2 ch"},
                          {11025, 1, "11.0 kHz \u00b7 mono"},
                          {22050, 1, "22.1 kHz \u00b7 mono"},
                          {16000, 0, "16 kHz \u00b7 0 ch"}};
    for (const Case& c : cases) {
        DeviceFacts d = usb();
        d.sampleRate = c.rate;
        d.channelCount = c.channels;
        EXPECT_EQ(soundFormatText(d), c.text);
    }
}

TEST(MicControls, MuteButtonAndMissingControlsExplainThemselves) {
    // With no known mute state the button is disabled and explains why; otherwise it is enabled,
    // and its symbol, label and muted flag follow the state.
    EXPECT_EQ(MuteButtonContent::make(usb(), std::nullopt),
              (MuteButtonContent{"mic.fill", "USB Mic has no mute switch the system can use.", false, false}));
    EXPECT_EQ(MuteButtonContent::make(usb(), false), (MuteButtonContent{"mic.fill", "Mute USB Mic", false, true}));
    EXPECT_EQ(MuteButtonContent::make(usb(), true),
              (MuteButtonContent{"mic.slash.fill", "Unmute USB Mic", true, true}));

    test::qtApp();
    // MicControls reads live levels, so it needs a LiveMeters even with empty meters and timeline.
    LiveMeters live(Meters(), Timeline(), {});
    std::vector<bool> mutes;
    std::vector<float> volumes;
    PanelActions actions;
    actions.setInputMuted = [&](bool m) { mutes.push_back(m); };
    actions.setInputVolume = [&](float v) { volumes.push_back(v); };
    MicControls controls(live, actions);
    // No volume gives the fader an explanatory tooltip, no mute state disables the button, and the
    // last field false shows "Not listening".
    controls.set({usb(), std::nullopt, std::nullopt, false});
    EXPECT_EQ(controls.fader().toolTip(),
              QStringLiteral("The system can't set USB Mic's input volume. Use the mic's own knob or app."));
    EXPECT_FALSE(controls.muteButton().isEnabled());
    EXPECT_TRUE(has(texts(controls), "Not listening"));
    EXPECT_TRUE(has(texts(controls), "48 kHz \u00b7 mono"));

    controls.set({usb(), 0.4f, true, true});
    controls.muteButton().click();
    EXPECT_EQ(mutes, std::vector<bool>{false}); // the opposite of what it was built with
    // One accessible step moves the fader from 0.4 to 0.45, reported through setInputVolume.
    controls.fader().accessibleStep(1);
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_FLOAT_EQ(volumes[0], 0.45f);
    EXPECT_FALSE(has(texts(controls), "Not listening"));
}
