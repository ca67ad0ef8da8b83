#pragma once

#include "core/diagnosis/Finding.hpp"
#include "core/diagnosis/Issue.hpp"
#include "core/diagnosis/Verdict.hpp"

#include <optional>
#include <set>

namespace talvane {

// When the alert bubble pops up, stays or goes away. It pops up at most once
// per issue and call, one bubble at a time, and never for what the user has
// already seen in the open panel or dismissed as not right.
struct BubbleRule {
    struct Action {
        enum class Kind { show, hide, keep };
        Kind kind = Kind::keep;
        std::optional<Finding> finding; // show only

        static Action show(Finding finding) { return {Kind::show, std::move(finding)}; }
        static Action hide() { return {Kind::hide, std::nullopt}; }
        static Action keep() { return {Kind::keep, std::nullopt}; }
        bool operator==(const Action&) const = default;
    };

    std::set<Issue> notified;   // popped a bubble, or seen in the open panel, this call
    std::set<Issue> snoozed;    // dismissed as not right this call
    std::optional<Issue> shown; // the issue of the bubble on screen

    Action update(const Verdict& verdict, bool panelVisible);
    // The bubble went away by itself.
    void closed();
    // The user said the shown finding is not right. The broken issues are
    // never snoozed: the microphone really gives nothing.
    void notRight();
    void endCall();

    bool operator==(const BubbleRule&) const = default;
};

} // namespace talvane
