#pragma once

#include "Talvane/app/PanelState.hpp"
#include "core/diagnosis/Assessment.hpp"

#include <optional>
#include <string>

namespace talvane {

// Which of the panel's sections show for one state. Worked out from the state
// alone before any widget is touched, so the panel view only shows, hides and
// fills children; a section whose rule fails takes no room.
struct PanelSections {
    // The card above the status card: what happened to the recordings.
    enum class Notice { none, archiveError, recordingNote };
    // What stops or limits listening, the first that applies.
    enum class Status { none, captureError, access, bluetoothNote, findings };
    // The last memo wins over the last call.
    enum class Entry { none, memo, call };
    // Under the mic card: the finished check, the live pictures, the fix line
    // on its own card, or the idle explanation.
    enum class Check { none, result, live, fixLine, idleExplainer };
    // Under the check prompt while a check runs.
    enum class PhaseLine { none, countdown, note };

    bool listening = false; // the monitor listens or checks
    Notice notice = Notice::none;
    Status status = Status::none;
    Entry entry = Entry::none;
    bool micCard = false;
    Check check = Check::none;
    // The live section's parts; all off unless `check` is live.
    bool prompt = false;
    PhaseLine phaseLine = PhaseLine::none;
    bool checksInWords = false;
    bool liveFixLine = false;
    bool details = false;

    // `assessment` is the state's own (PanelState::assessment), computed once
    // by the caller because every section reads it.
    static PanelSections make(const PanelState& state, const Assessment& assessment);
    static PanelSections make(const PanelState& state) { return make(state, state.assessment()); }

    bool operator==(const PanelSections&) const = default;
};

// The note on a Bluetooth mic switching to its call mode while it is listened
// to without a call, or checked. None with a raised finding, for another kind
// of mic, or during a call (the call app switched it already).
std::optional<std::string> bluetoothNote(const PanelState& state);

// "No voice — finishing in 5 s. Talk to keep checking."
std::string finishingText(int seconds);

} // namespace talvane
