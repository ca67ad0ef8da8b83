#pragma once

#include "Talvane/engine/LiveMeters.hpp"
#include "core/checks/CheckOutcome.hpp"
#include "core/checks/Fix.hpp"
#include "core/checks/TakeComparison.hpp"
#include "core/diagnosis/CallScore.hpp"
#include "core/diagnosis/DeviceFacts.hpp"
#include "core/diagnosis/Verdict.hpp"

#include <optional>
#include <string>
#include <vector>

namespace talvane {

// One held take in the check result.
struct TakeRow {
    std::string uid; // the take's microphone, also its playback key
    std::string name;
    std::string result; // the take's short result
    // How this take sounds against the other one; only with exactly two takes.
    std::vector<std::string> character;

    bool operator==(const TakeRow&) const = default;
};

// A finished mic check as the panel's result card shows it.
struct CheckResultState {
    // The monitored microphone when the check finished; none when nothing was.
    std::optional<DeviceFacts> device;
    CheckOutcome outcome;
    Verdict verdict;
    // The sentence under the verdict.
    std::string said;
    std::optional<CallScore> callScore;
    // The check made before the fix that led to this one.
    std::optional<CheckOutcome> before;
    std::optional<Fix> fix;
    std::optional<std::string> limit;
    std::vector<PartLine> parts;
    // Filled from the held takes whenever the result is rebuilt.
    std::vector<TakeRow> takes;
    std::optional<std::string> playing;
    std::optional<std::string> playNote;
    std::vector<DeviceFacts> compareChoices;
    std::optional<TakeComparison::Result> choice;
    // The microphone shown as current when the check started.
    std::optional<std::string> startedWith;

    // Stands in for the microphone of a check that finished with nothing
    // monitored: it names the mic in sentences, never gets a record or a file.
    static const DeviceFacts& fallbackDevice();

    // Whether the result is about another microphone than `uid`: it differs
    // from both the one the check started with and the one it measured.
    bool isForOtherMic(const std::optional<std::string>& uid) const;
    // The take rows and the recommendation for these outcomes, in order.
    void setTakes(const std::vector<CheckOutcome>& outcomes);

    bool operator==(const CheckResultState&) const = default;
};

} // namespace talvane
