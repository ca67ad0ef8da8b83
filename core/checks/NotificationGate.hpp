#pragma once

#include "core/diagnosis/Finding.hpp"
#include "core/diagnosis/Issue.hpp"
#include "core/diagnosis/Verdict.hpp"

#include <optional>
#include <set>

namespace talvane {

// Lets at most one system notification through per poor issue and call.
struct NotificationGate {
    std::set<Issue> notified; // already notified this call

    // The top finding when it is poor and not yet notified; only the top one
    // is ever considered.
    std::optional<Finding> admit(const Verdict& verdict);
    void endCall() { notified.clear(); }

    bool operator==(const NotificationGate&) const = default;
};

} // namespace talvane
