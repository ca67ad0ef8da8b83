#pragma once

#include "core/diagnosis/CallScore.hpp"
#include "core/diagnosis/DeviceFacts.hpp"
#include "core/diagnosis/Finding.hpp"
#include "core/diagnosis/Verdict.hpp"
#include "core/diagnosis/VerdictLevel.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvane {

// What the panel's header and the status item say about the microphone at one
// moment: how far the judgement got, the level shown, a headline, a sentence,
// the findings to list, the device and a line naming what is listened to.
struct Assessment {
    enum class Tier {
        blocked, // something stops listening or the signal
        waiting, // nothing to judge yet
        judged,
    };

    // What is being listened to.
    struct Mode {
        enum class Kind {
            lastCall,  // no call now; the device of the last call, with its app when
                       // known
            call,      // a call of `app`
            idle,      // the default mic, no call
            always,    // listening all the time
            recording, // recording a memo
            checking,  // a mic check runs
            checked,   // showing a finished check
        };
        Kind kind = Kind::idle;
        std::optional<std::string> app; // lastCall (optional) and call only

        static Mode lastCall(std::optional<std::string> app) { return {Kind::lastCall, std::move(app)}; }
        static Mode call(std::string app) { return {Kind::call, std::move(app)}; }
        static Mode idle() { return {Kind::idle, std::nullopt}; }
        static Mode always() { return {Kind::always, std::nullopt}; }
        static Mode recording() { return {Kind::recording, std::nullopt}; }
        static Mode checking() { return {Kind::checking, std::nullopt}; }
        static Mode checked() { return {Kind::checked, std::nullopt}; }
        bool operator==(const Mode&) const = default;
    };

    // The microphone permission as the program sees it.
    enum class Access { granted, notAsked, denied };

    Tier tier = Tier::waiting;
    VerdictLevel level = VerdictLevel::idle;
    std::string headline;
    std::optional<std::string> summary;
    std::vector<Finding> findings;
    std::optional<DeviceFacts> device;
    std::string status;

    // `anyMic`: the system has any input device at all. `said`: a finished
    // check's own sentence. `score`: the current call score.
    static Assessment make(Access access, const Mode& mode, const std::optional<DeviceFacts>& device, bool anyMic,
                           const Verdict& verdict, const std::optional<std::string>& captureError,
                           const std::optional<std::string>& said, const std::optional<CallScore>& score);

    // A fair verdict shows as good when a good score already charges every
    // finding: the score says the call will go well despite them.
    static VerdictLevel shownLevel(const Verdict& verdict, const std::optional<CallScore>& score);

    bool operator==(const Assessment&) const = default;
};

// The case name, as reported.
std::string_view name(Assessment::Tier tier);

} // namespace talvane
