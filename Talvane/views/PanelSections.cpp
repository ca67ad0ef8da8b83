/*
 * Turns one panel state into the choices in PanelSections, before any widget is touched. make()
 * works out `listening` first, because the status and check rules read it. Each helper then
 * returns the first case that applies, in a fixed order of priority. bluetoothNote and
 * finishingText make texts that the view shows.
 */
#include "Talvane/views/PanelSections.hpp"

namespace talvane {

namespace {

using Tier = Assessment::Tier;

PanelSections::Notice noticeOf(const PanelState& state) {
    // An archive error wins over a recording note when both are set.
    if (state.archiveError) return PanelSections::Notice::archiveError;
    if (state.recordingNote) return PanelSections::Notice::recordingNote;
    return PanelSections::Notice::none;
}

// Priority order: capture error, then the access question, then the Bluetooth note, then findings.
PanelSections::Status statusOf(const PanelState& state, const Assessment& assessment, bool listening) {
    if (state.captureError) return PanelSections::Status::captureError;
    // During a call nothing is asked: the access question waits until the
    // panel is idle or has no access.
    if (!listening && state.access == AuthorizationStatus::notDetermined) return PanelSections::Status::access;
    // Here the note only decides the case; the view calls bluetoothNote again for its text.
    if (bluetoothNote(state)) return PanelSections::Status::bluetoothNote;
    // A result about the current mic shows its findings in the result card.
    if (assessment.tier == Tier::blocked && (!state.checkResult || state.resultIsForOtherMic()))
        return PanelSections::Status::findings;
    return PanelSections::Status::none;
}

PanelSections::Entry entryOf(const PanelState& state) {
    if (state.lastMemo) return PanelSections::Entry::memo;
    if (state.lastCall) return PanelSections::Entry::call;
    return PanelSections::Entry::none;
}

void checkSection(const PanelState& state, const Assessment& assessment, PanelSections& sections) {
    using Check = PanelSections::Check;
    // A finished result with its own assessment wins over everything else, even while listening.
    if (state.checkResult && state.checkAssessment()) {
        sections.check = Check::result;
        return;
    }
    if (sections.listening) {
        // A blocked tier while listening shows no live parts, only the fix line if there is one.
        if (assessment.tier != Tier::blocked) {
            sections.check = Check::live;
            const auto& phase = state.checkPhase;
            sections.prompt = phase && phase->need;
            // The countdown wins over the note, and a note shows only when the phase asks for
            // nothing.
            if (phase && phase->finishingIn)
                sections.phaseLine = PanelSections::PhaseLine::countdown;
            else if (phase && !phase->need && phase->note)
                sections.phaseLine = PanelSections::PhaseLine::note;
            sections.checksInWords = assessment.tier == Tier::judged;
            sections.liveFixLine = state.fixStatus.has_value();
        } else if (state.fixStatus) {
            sections.check = Check::fixLine;
        }
        return;
    }
    // When idle, the fix line comes first; the explainer shows only while the tier is waiting, and
    // otherwise no check section shows.
    if (state.fixStatus)
        sections.check = Check::fixLine;
    else if (assessment.tier == Tier::waiting)
        sections.check = Check::idleExplainer;
}

} // namespace

PanelSections PanelSections::make(const PanelState& state, const Assessment& assessment) {
    PanelSections sections;
    // Set first, because statusOf and checkSection below read it.
    sections.listening = state.monitor.isActive();
    sections.notice = noticeOf(state);
    sections.status = statusOf(state, assessment, sections.listening);
    sections.entry = entryOf(state);
    sections.micCard = assessment.device.has_value();
    checkSection(state, assessment, sections);
    sections.details = state.showDetails;
    return sections;
}

std::optional<std::string> bluetoothNote(const PanelState& state) {
    // No note without a device, for a mic that is not Bluetooth, or when the verdict has a top
    // finding.
    if (!state.device || state.device->transport != Transport::bluetooth || state.verdict.top) return std::nullopt;
    if (state.checkPhase) return "Checking switches " + state.device->name + " to call mode for a moment.";
    // Listening for an app means a call, and then no note is given.
    if (state.monitor.kind == MonitorState::Kind::listening && !state.monitor.app)
        return "Listening switches " + state.device->name + " to call mode.";
    return std::nullopt;
}

std::string finishingText(int seconds) {
    return "No voice — finishing in " + std::to_string(seconds) + " s. Talk to keep checking.";
}

} // namespace talvane
