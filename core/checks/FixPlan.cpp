/*
 * Picks the one-click remedy for a finding from its issue, the diagnosis context and the current
 * input volume. It also supplies the sentence shown once a volume step is no longer possible.
 * Remedies that switch inputs go through otherInput(), which chooses among the context's other
 * inputs.
 */
#include "core/checks/FixPlan.hpp"

namespace talvane::FixPlan {

std::optional<Fix> fix(const Finding& finding, const Context& context, std::optional<float> inputVolume) {
    const auto useOther = [&]() -> std::optional<Fix> {
        if (const auto other = otherInput(context)) return Fix::use(*other);
        return std::nullopt;
    };
    switch (finding.issue) {
        case Issue::noAccess:
            return Fix::openPrivacySettings();
        case Issue::cutOut:
            // A cut-out finding without cut-out details in the context gets no remedy.
            if (!context.cutOut) return std::nullopt;
            if (context.cutOut->reason == CutOut::Reason::notAlive) return Fix::openSoundSettings();
            // The call already moved to another mic: nothing to switch to.
            if (context.cutOut->nowUsing) return std::nullopt;
            return useOther();
        case Issue::muted:
            return Fix::unmute();
        case Issue::deadSignal:
            return Fix::openSoundSettings();
        case Issue::clipping:
        case Issue::tooLoud:
            // Example: at volume 0.005 a too-loud finding gets no fix here, and limit() reports
            // the minimum instead; at 0.5 it gets one step down.
            if (inputVolume && *inputVolume > minVolume) return Fix::volume(false);
            return std::nullopt;
        case Issue::tooQuiet:
            if (inputVolume && *inputVolume < maxVolume) return Fix::volume(true);
            return std::nullopt;
        case Issue::narrowband:
            // Narrowband audio prefers a switch to a full-band input, and opens the sound settings
            // when there is none.
            if (auto other = useOther()) return other;
            return Fix::openSoundSettings();
        case Issue::callMic:
            if (!context.callMic) return std::nullopt;
            // Switches back to the microphone the user checked, as recorded in the context.
            return Fix::use(context.callMic->checked);
        case Issue::muffled:
        case Issue::echoey:
        case Issue::boomy:
        case Issue::typing:
        case Issue::distraction:
        case Issue::noisy:
        case Issue::hum:
        case Issue::harsh:
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> limit(const Finding& finding, std::string_view deviceName,
                                 std::optional<float> inputVolume) {
    // Without a known volume, no limit sentence is given.
    if (!inputVolume) return std::nullopt;
    const std::string name(deviceName);
    if (finding.issue == Issue::tooQuiet && *inputVolume >= maxVolume)
        return "Input is at maximum: move closer to " + name + ".";
    if ((finding.issue == Issue::tooLoud || finding.issue == Issue::clipping) && *inputVolume <= minVolume)
        return "Input is at minimum: move back from " + name + ".";
    return std::nullopt;
}

std::optional<DeviceFacts> otherInput(const Context& context) {
    std::optional<DeviceFacts> firstUsable;
    for (const DeviceFacts& device : context.otherInputs) {
        // Inputs that are not alive or not full-band are passed over, and so is the microphone
        // that cut out.
        if (!device.alive || !device.isFullBandMic()) continue;
        if (context.cutOut && device.uid == context.cutOut->device.uid) continue;
        // A built-in input wins at once, even when another usable one came earlier.
        if (device.transport == Transport::builtIn) return device;
        if (!firstUsable) firstUsable = device;
    }
    return firstUsable;
}

} // namespace talvane::FixPlan
