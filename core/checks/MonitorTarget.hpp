#pragma once

#include <string>

namespace talvane {

// Which input device to monitor, why, and whether a call is settled.
struct MonitorTarget {
    // Why the device is monitored.
    struct Reason {
        enum class Kind {
            call,   // a call application takes input; `app` names it
            check,  // a guided mic check is running
            always, // "Listen always", or anything else that listens without a call
        };
        Kind kind = Kind::always;
        std::string app; // the call application's name; empty unless kind is call

        static Reason call(std::string app) { return Reason{Kind::call, std::move(app)}; }
        static Reason check() { return Reason{Kind::check, {}}; }
        static Reason always() { return Reason{Kind::always, {}}; }
        bool isCall() const { return kind == Kind::call; }

        bool operator==(const Reason&) const = default;
    };

    std::string deviceUID;
    Reason reason;
    // For a call: its application has taken input for at least
    // MonitorPolicy::settleSeconds. Always true for check and always.
    bool settled = true;

    bool operator==(const MonitorTarget&) const = default;
};

} // namespace talvane
