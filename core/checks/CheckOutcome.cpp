/*
 * Builds the record of one finished device check and turns it into panel text: a take's words,
 * whether the shown check was on another microphone, and a before-and-after line.
 */
#include "core/checks/CheckOutcome.hpp"

namespace talvane {

CheckOutcome::CheckOutcome(DeviceFacts device, CheckSummary summary, std::optional<float> inputVolume, double endedAt)
    : device(std::move(device)),
      finding(summary.result().finding),
      summary(std::move(summary)),
      inputVolume(inputVolume),
      endedAt(endedAt) {}

std::string CheckOutcome::shortWords() const {
    if (finding) return finding->title;
    return heardNoVoice() ? "No voice heard" : "Clear";
}

bool CheckOutcome::isEarlier(const std::optional<std::string>& checkedUID,
                             const std::optional<std::string>& startedWith,
                             const std::optional<std::string>& currentUID) {
    // With no current microphone, the check counts as earlier only when both the starting and the
    // checked UIDs are known.
    if (!currentUID) return startedWith.has_value() && checkedUID.has_value();
    if (startedWith == currentUID) return false;
    return checkedUID != currentUID;
}

std::string CheckOutcome::compare(const CheckOutcome& before, const CheckOutcome& after) {
    const bool twoMics = before.device.uid != after.device.uid;
    const auto on = [&](const CheckOutcome& o) { return twoMics ? " on " + o.device.name : std::string(); };
    return "Before: " + before.shortWords() + on(before) + ". After: " + after.shortWords() + on(after) + ".";
}

} // namespace talvane
