/*
 * Tests PanelSections::make, which reads a PanelState together with an Assessment and decides what
 * each part of the panel shows. The parts are a notice, a status card, the check section, the last
 * entry, and flags for prompt, phase line, details and mic card. Each part takes the first rule in
 * its order that applies, so the cases put a higher rule against a lower one. The helpers supply
 * two devices, a USB one and a Bluetooth headset, an assessment with a given tier and device, and
 * a verdict with one poor finding. The last test covers the free text helpers bluetoothNote and
 * finishingText.
 */
#include "Talvane/views/PanelSections.hpp"

#include "tests/support/CheckResults.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace talvane;

namespace {

using Sections = PanelSections;
using Tier = Assessment::Tier;

// Two mics that differ in name and transport; the later tests expect a Bluetooth note for headset
// and none for usb.
const DeviceFacts usb{"usb", "USB Microphone", Transport::usb, 48000, 1, false, true};
const DeviceFacts headset{"bt", "Headset", Transport::bluetooth, 16000, 1, false, true};

// The device defaults to usb, so the mic card shows unless a test passes nullopt.
Assessment assessed(Tier tier, std::optional<DeviceFacts> device = usb) {
    Assessment a;
    a.tier = tier;
    a.device = std::move(device);
    return a;
}

// An entry with only its kind set is enough to pick the memo or the call.
HistoryEntry entryOf(HistoryEntry::Kind kind) {
    HistoryEntry entry;
    entry.kind = kind;
    return entry;
}

// One poor finding makes the verdict raised; it is used to beat the Bluetooth note.
Verdict raised() {
    return Verdict::fromFindings({Finding(Issue::noisy, VerdictLevel::poor, "t", "h")}, VerdictLevel::good);
}

} // namespace

// Each case changes a default state and checks only the part that its rule decides.
TEST(PanelSections, EachSectionTakesTheFirstRuleThatApplies) {
    const struct {
        const char* what;
        Tier tier;
        std::function<void(PanelState&)> change;
        std::function<void(const Sections&)> expect;
    } cases[] = {
        {"an archive error hides the recording note", Tier::judged,
         [](PanelState& s) {
             // Both notices are set; the archive error ranks first.
             s.archiveError = "disk full";
             s.recordingNote = "ended";
         },
         [](const Sections& s) { EXPECT_EQ(s.notice, Sections::Notice::archiveError); }},
        {"the recording note alone", Tier::judged, [](PanelState& s) { s.recordingNote = "ended"; },
         [](const Sections& s) { EXPECT_EQ(s.notice, Sections::Notice::recordingNote); }},
        {"a capture error hides access, the Bluetooth note and the findings", Tier::blocked,
         [](PanelState& s) {
             // A capture error, undecided access and a Bluetooth mic listened to always: the
             // capture error ranks above them all.
             s.captureError = "gone";
             s.access = AuthorizationStatus::notDetermined;
             s.device = headset;
             s.monitor = MonitorState::listening("Headset", std::nullopt);
         },
         [](const Sections& s) { EXPECT_EQ(s.status, Sections::Status::captureError); }},
        {"access is asked while idle", Tier::waiting,
         [](PanelState& s) { s.access = AuthorizationStatus::notDetermined; },
         [](const Sections& s) { EXPECT_EQ(s.status, Sections::Status::access); }},
        {"access is not asked during a call", Tier::waiting,
         [](PanelState& s) {
             s.access = AuthorizationStatus::notDetermined;
             // The second listening() argument names the call; while it is set, undecided access
             // gives no status card.
             s.monitor = MonitorState::listening("USB Microphone", "FakeCall");
         },
         [](const Sections& s) { EXPECT_EQ(s.status, Sections::Status::none); }},
        {"a Bluetooth mic listened to always", Tier::judged,
         [](PanelState& s) {
             s.device = headset;
             // Listening with no call is listening always, the one case where the Bluetooth note
             // shows.
             s.monitor = MonitorState::listening("Headset", std::nullopt);
         },
         [](const Sections& s) { EXPECT_EQ(s.status, Sections::Status::bluetoothNote); }},
        {"a Bluetooth mic in a call has no note", Tier::judged,
         [](PanelState& s) {
             s.device = headset;
             s.monitor = MonitorState::listening("Headset", "FakeCall");
         },
         [](const Sections& s) { EXPECT_EQ(s.status, Sections::Status::none); }},
        {"a Bluetooth mic with a raised finding shows the findings instead", Tier::blocked,
         [](PanelState& s) {
             s.device = headset;
             // The same Bluetooth case with a raised verdict: the findings card ranks above the
             // note.
             s.verdict = raised();
             s.monitor = MonitorState::listening("Headset", std::nullopt);
         },
         [](const Sections& s) { EXPECT_EQ(s.status, Sections::Status::findings); }},
        {"a result about the current mic holds the findings itself", Tier::blocked,
         [](PanelState& s) {
             // The result is about the mic named by currentMicUID, so the status card stays empty
             // and the check section holds the result.
             s.currentMicUID = "usb";
             s.checkResult = talvane::testing::checkResultOn(usb);
         },
         [](const Sections& s) {
             EXPECT_EQ(s.status, Sections::Status::none);
             EXPECT_EQ(s.check, Sections::Check::result);
         }},
        {"a result about another mic leaves the findings card", Tier::blocked,
         [](PanelState& s) {
             s.currentMicUID = "usb";
             // The result is about headset while the current mic is usb, so the findings card
             // still shows beside the result.
             s.checkResult = talvane::testing::checkResultOn(headset);
         },
         [](const Sections& s) {
             EXPECT_EQ(s.status, Sections::Status::findings);
             EXPECT_EQ(s.check, Sections::Check::result);
         }},
        {"the last memo wins over the last call", Tier::judged,
         [](PanelState& s) {
             // With both entries set, the memo is shown.
             s.lastMemo = entryOf(HistoryEntry::Kind::recording);
             s.lastCall = entryOf(HistoryEntry::Kind::call);
         },
         [](const Sections& s) { EXPECT_EQ(s.entry, Sections::Entry::memo); }},
        {"the last call once the memo is gone", Tier::judged,
         [](PanelState& s) { s.lastCall = entryOf(HistoryEntry::Kind::call); },
         [](const Sections& s) { EXPECT_EQ(s.entry, Sections::Entry::call); }},
        {"listening and blocked without a fix line: an empty check section", Tier::blocked,
         [](PanelState& s) { s.monitor = MonitorState::listening("USB Microphone", "FakeCall"); },
         [](const Sections& s) { EXPECT_EQ(s.check, Sections::Check::none); }},
        {"listening and blocked with a fix line", Tier::blocked,
         [](PanelState& s) {
             s.monitor = MonitorState::listening("USB Microphone", "FakeCall");
             // Listening with a blocked tier and a fix status turns the empty check section into
             // the fix line.
             s.fixStatus = FixStatus{"Applying…", false, true, std::nullopt};
         },
         [](const Sections& s) { EXPECT_EQ(s.check, Sections::Check::fixLine); }},
        {"idle and judged without a fix line: an empty check section", Tier::judged, [](PanelState&) {},
         [](const Sections& s) { EXPECT_EQ(s.check, Sections::Check::none); }},
        {"idle and waiting explains listening", Tier::waiting, [](PanelState&) {},
         [](const Sections& s) { EXPECT_EQ(s.check, Sections::Check::idleExplainer); }},
        {"idle with a fix line shows it before the explanation", Tier::waiting,
         [](PanelState& s) {
             // Idle and waiting would show the explainer, but a fix status ranks first.
             s.fixStatus = FixStatus{"Done", true, false, std::nullopt};
         },
         [](const Sections& s) { EXPECT_EQ(s.check, Sections::Check::fixLine); }},
        {"listening and judged: the live pictures with the words and the fix line", Tier::judged,
         [](PanelState& s) {
             // Listening with a judged tier shows the live check with the checks in words and the
             // fix line, and no prompt or phase line.
             s.monitor = MonitorState::listening("USB Microphone", "FakeCall");
             s.fixStatus = FixStatus{"Done", true, false, std::nullopt};
         },
         [](const Sections& s) {
             EXPECT_EQ(s.check, Sections::Check::live);
             EXPECT_TRUE(s.checksInWords);
             EXPECT_TRUE(s.liveFixLine);
             EXPECT_FALSE(s.prompt);
             EXPECT_EQ(s.phaseLine, Sections::PhaseLine::none);
         }},
        {"listening and waiting: no words yet", Tier::waiting,
         [](PanelState& s) { s.monitor = MonitorState::listening("USB Microphone", std::nullopt); },
         [](const Sections& s) {
             EXPECT_EQ(s.check, Sections::Check::live);
             EXPECT_FALSE(s.checksInWords);
         }},
        {"a quiet check counting down keeps its prompt", Tier::waiting,
         [](PanelState& s) {
             s.monitor = MonitorState::checking("USB Microphone");
             // A need and a countdown together: the prompt shows and the phase line is the
             // countdown, not the note.
             s.checkPhase = CheckPhaseState{"Fixed. Checking again.", ReadyCheck::Need::talk, 20, 5};
         },
         [](const Sections& s) {
             EXPECT_TRUE(s.prompt);
             EXPECT_EQ(s.phaseLine, Sections::PhaseLine::countdown);
         }},
        {"a phase note only without prompt and countdown", Tier::waiting,
         [](PanelState& s) {
             s.monitor = MonitorState::checking("USB Microphone");
             // No need and no countdown leave only the note as the phase line.
             s.checkPhase = CheckPhaseState{"Fixed. Checking again.", std::nullopt, 2, std::nullopt};
         },
         [](const Sections& s) {
             EXPECT_FALSE(s.prompt);
             EXPECT_EQ(s.phaseLine, Sections::PhaseLine::note);
         }},
        {"a prompt hides the phase note", Tier::waiting,
         [](PanelState& s) {
             s.monitor = MonitorState::checking("USB Microphone");
             // A need without a countdown: the prompt shows and the phase note is hidden.
             s.checkPhase = CheckPhaseState{"Fixed. Checking again.", ReadyCheck::Need::quiet, 2, std::nullopt};
         },
         [](const Sections& s) {
             EXPECT_TRUE(s.prompt);
             EXPECT_EQ(s.phaseLine, Sections::PhaseLine::none);
         }},
        {"details follow the switch", Tier::judged, [](PanelState& s) { s.showDetails = true; },
         [](const Sections& s) { EXPECT_TRUE(s.details); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh default state, so nothing set by one case reaches the
        // next.
        PanelState state;
        c.change(state);
        // All cases share the usb device in the assessment, so only the tier and the state change.
        c.expect(PanelSections::make(state, assessed(c.tier)));
    }
}

TEST(PanelSections, NoMicCardWithoutAMicInTheAssessment) {
    const PanelState state;
    // The mic card follows the assessment's device, not PanelState::device.
    EXPECT_FALSE(PanelSections::make(state, assessed(Tier::waiting, std::nullopt)).micCard);
    EXPECT_TRUE(PanelSections::make(state, assessed(Tier::waiting)).micCard);
}

TEST(PanelSections, TheBluetoothNoteSaysWhatSwitchesTheMic) {
    PanelState state;
    state.device = headset;
    state.monitor = MonitorState::listening("Headset", std::nullopt);
    // The wording depends on the monitor: listening switches for the whole time, and checking only
    // for a moment.
    EXPECT_EQ(bluetoothNote(state), "Listening switches Headset to call mode.");
    state.monitor = MonitorState::checking("Headset");
    // The checking wording is tested with a check phase set.
    state.checkPhase = CheckPhaseState{};
    EXPECT_EQ(bluetoothNote(state), "Checking switches Headset to call mode for a moment.");
    state.device = usb;
    // A USB device gives no note whatever the monitor state.
    EXPECT_EQ(bluetoothNote(state), std::nullopt);
    // finishingText takes the seconds left and puts them into the countdown sentence.
    EXPECT_EQ(finishingText(5), "No voice — finishing in 5 s. Talk to keep checking.");
}
