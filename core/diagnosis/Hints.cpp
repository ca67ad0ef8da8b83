/*
 * Writes the user-facing finding for each issue: its grade, title, hint and action. Most issues
 * have a fixed grade and fixed text built around the device name; cutOut, narrowband, distraction,
 * callMic and noisy choose their wording from the context or the meters. Most hints are a first
 * sentence followed by the action; noAccess uses the action alone. It also supplies the wording
 * for a sound range and for the heard sound.
 */
#include "core/diagnosis/Hints.hpp"

#include "core/checks/FixPlan.hpp"
#include "core/diagnosis/Detectors.hpp"
#include "core/measurement/SoundKind.hpp"

namespace talvane::Hints {

namespace {

// A finding whose hint is a first sentence followed by the action.
Finding make(Issue issue, VerdictLevel level, std::string title, const std::string& first, std::string action) {
    // Example: first "Your room echoes." and action "Use a headset, or add soft things around
    // you." give a hint of the two joined by one space.
    std::string hint = first + " " + action;
    return Finding(issue, level, std::move(title), std::move(hint), std::move(action));
}

// A finding whose hint is the action alone.
Finding plain(Issue issue, VerdictLevel level, std::string title, std::string action) {
    std::string hint = action;
    return Finding(issue, level, std::move(title), std::move(hint), std::move(action));
}

const char* const widerMic = "Pick a wired or the built-in mic.";

Finding cutOut(const Context& context) {
    const auto& record = context.cutOut;
    // The name comes from the cut-out record's device when there is one, otherwise from the
    // current device.
    const std::string& n = record ? record->device.name : context.device.name;
    if (record && record->reason == CutOut::Reason::notAlive)
        return make(Issue::cutOut, VerdictLevel::poor, n + " stopped working", n + " stopped working.",
                    "Replug it, or pick another mic in Sound Settings.");
    std::string action = "Plug it back in, or pick another mic.";
    // When the call has moved to another mic, the action names that mic, with "Your call" standing
    // in for an unknown app name.
    if (record && record->nowUsing) action = record->app.value_or("Your call") + " now uses " + *record->nowUsing + ".";
    return make(Issue::cutOut, VerdictLevel::poor, n + " disconnected", n + " disconnected.", std::move(action));
}

Finding narrowband(const Meters& meters, const Context& context) {
    const DeviceFacts& device = context.device;
    const std::string& name = device.name;
    // The band is measured with the device's own rate, so a rate of 8000 Hz or less reads as
    // phone.
    const bool phone = Detectors::band(meters, device.sampleRate) == Band::phone;
    if (device.transport != Transport::bluetooth) {
        if (phone)
            return make(Issue::narrowband, VerdictLevel::poor, "You sound like a phone line",
                        name + " sounds like a phone line.", widerMic);
        // When the rate itself limits the band, the remedy is to raise the rate; otherwise it is
        // to pick a wider mic.
        std::string action = device.isBandLimited()
                                 ? "Set " + name + " to 48 kHz in Sound Settings, or pick another mic."
                                 : std::string(widerMic);
        return make(Issue::narrowband, VerdictLevel::fair, "Reduced sound quality",
                    name + " carries only part of your voice.", std::move(action));
    }
    const auto other = FixPlan::otherInput(context);
    const std::string s =
        other ? "Switch the input to " + other->name + "." : std::string("Switch to a wired or the built-in mic.");
    if (phone)
        return make(Issue::narrowband, VerdictLevel::poor, "Phone-quality mode", name + " is in phone-quality mode.",
                    s);
    return make(Issue::narrowband, VerdictLevel::fair, "Headset call mode",
                name + " is in call mode, so your voice sounds dull.", s + " Keep the headset for listening.");
}

Finding distraction(const Meters& meters) {
    const SoundWords& words = soundWords(meters);
    return make(Issue::distraction, VerdictLevel::fair, words.title, words.title + ".", words.action);
}

Finding callMic(const Context& context) {
    const auto& record = context.callMic;
    // Each missing detail of the call-mic record falls back to a generic phrase or to the current
    // device's name.
    const std::string app = record ? record->app : "Your call app";
    const std::string using_ = record ? record->usingName : "another mic";
    const std::string checked = record ? record->checked.name : context.device.name;
    return make(Issue::callMic, VerdictLevel::fair, app + " uses " + using_,
                app + " uses " + using_ + ", not " + checked + " you checked.", "Use " + checked + " for this call.");
}

} // namespace

Finding finding(Issue issue, const Meters& meters, const Context& context) {
    const std::string& name = context.device.name;
    switch (issue) {
        case Issue::noAccess:
            return noAccess();
        case Issue::cutOut:
            return cutOut(context);
        case Issue::muted:
            return make(Issue::muted, VerdictLevel::poor, name + " is muted", name + " is muted in the system.",
                        "Unmute it here or with its mute switch.");
        case Issue::deadSignal:
            return make(Issue::deadSignal, VerdictLevel::poor, "No sound from " + name, "No sound from " + name + ".",
                        "Check the cable, the mute switch, or pick another mic.");
        case Issue::clipping:
            return make(Issue::clipping, VerdictLevel::poor, "Your voice distorts",
                        "You're too loud for the mic, so your voice distorts.",
                        "Lower the input volume or move back from the mic.");
        case Issue::narrowband:
            return narrowband(meters, context);
        case Issue::tooQuiet: {
            const char* const action = "Raise the input volume or move closer to the mic.";
            // Below -48 dB the grade is poor; anywhere else under the quiet threshold it is fair.
            if (meters.activeLevelDB && *meters.activeLevelDB < Detectors::veryQuietDB)
                return make(Issue::tooQuiet, VerdictLevel::poor, "You're very quiet", "You're very quiet.", action);
            return make(Issue::tooQuiet, VerdictLevel::fair, "You're quiet", "You're quiet.", action);
        }
        case Issue::tooLoud:
            return make(Issue::tooLoud, VerdictLevel::fair, "You're too loud", "Your mic is set too loud.",
                        "Turn the input volume down a little.");
        case Issue::muffled:
            return make(Issue::muffled, VerdictLevel::fair, "You sound muffled", "Your voice sounds muffled.",
                        "Face the mic and check nothing covers it.");
        case Issue::echoey:
            return make(Issue::echoey, VerdictLevel::fair, "Your room echoes", "Your room echoes.",
                        "Use a headset, or add soft things around you.");
        case Issue::boomy:
            return make(Issue::boomy, VerdictLevel::fair, "You sound boomy", "Your voice sounds boomy.",
                        "Move back from the mic a little, or turn on its low-cut filter.");
        case Issue::typing:
            return make(Issue::typing, VerdictLevel::fair, "Typing is audible", "Typing is audible.",
                        "Mute while you type, or move the keyboard away.");
        case Issue::distraction:
            return distraction(meters);
        case Issue::noisy:
            return noisy(meters.snrDB);
        case Issue::hum:
            return make(Issue::hum, VerdictLevel::fair, "Electrical hum", "Electrical hum.",
                        "Check cables and chargers, or try another outlet.");
        case Issue::harsh:
            return make(Issue::harsh, VerdictLevel::fair, "You sound harsh", "Your voice sounds harsh.",
                        "Angle the mic slightly away from your mouth.");
        case Issue::callMic:
            return callMic(context);
    }
    // Reached only for an Issue value the switch does not list.
    return noAccess();
}

// The wording is graded by SNR. 20 dB or more gives "Some background noise" (fair), under 10 dB
// gives poor, and 10–20 dB or a missing SNR gives "Noisy background" (fair). Example: an SNR of 15
// falls in the middle case.
Finding noisy(std::optional<float> snrDB) {
    const char* const action = "Move somewhere quieter or close a window.";
    if (snrDB && *snrDB >= Detectors::loudNoiseSNR)
        return make(Issue::noisy, VerdictLevel::fair, "Some background noise", "Some background noise.", action);
    if (snrDB && *snrDB < Detectors::buriedSNR)
        return make(Issue::noisy, VerdictLevel::poor, "Very noisy background",
                    "Background noise drowns out your voice.", action);
    return make(Issue::noisy, VerdictLevel::fair, "Noisy background", "Background noise is loud.", action);
}

RangeWords range(SoundRange range, const DeviceFacts& device) {
    // Only Bluetooth devices are named in the text, because only they switch into call modes.
    const bool bluetooth = device.transport == Transport::bluetooth;
    const std::string& name = device.name;
    switch (range) {
        case SoundRange::phone:
            return {"phone quality", bluetooth
                                         ? name + " is in phone-quality mode: sound up to 4 kHz, so you sound dull."
                                         : "Sound up to 4 kHz, like a phone line: you sound dull."};
        case SoundRange::upTo8:
            if (bluetooth)
                return {"headset mode", name + " is in call mode: sound up to 8 kHz, clear words but a dull voice."};
            return {"some detail lost", "Sound up to 8 kHz: clear words, a dull voice."};
        case SoundRange::upTo12:
            if (bluetooth)
                return {"headset mode", name + " uses its better call mode: sound up to 12 kHz, fine for calls."};
            return {"good detail", "Sound up to 12 kHz: fine for calls."};
        case SoundRange::full:
            return {"full detail", "The full range of your voice comes through."};
    }
    return {"full detail", "The full range of your voice comes through."};
}

const SoundWords& soundWords(const Meters& meters) {
    // Uses the heard sound, or the first distraction kind when no sound can be named.
    const SoundKind kind = Detectors::namedSound(meters).value_or(SoundKinds::distractions.front());
    // A kind whose rule has no words borrows the first distraction's words.
    const auto& words = SoundKinds::rule(kind).words ? SoundKinds::rule(kind).words
                                                     : SoundKinds::rule(SoundKinds::distractions.front()).words;
    return *words;
}

const Finding& noAccess() {
    // Built once; a function-local static is a thread-safe one-time initialisation.
    static const Finding value = plain(Issue::noAccess, VerdictLevel::poor, "No microphone access",
                                       "Allow Talvane in Settings → Privacy → Microphone.");
    return value;
}

} // namespace talvane::Hints
