/*
 * Admits a verdict's top finding only when it is poor and its issue has not been admitted since
 * the last endCall.
 */
#include "core/checks/NotificationGate.hpp"

namespace talvane {

std::optional<Finding> NotificationGate::admit(const Verdict& verdict) {
    if (!verdict.top || verdict.top->level != VerdictLevel::poor) return std::nullopt;
    if (!notified.insert(verdict.top->issue).second) return std::nullopt;
    return verdict.top;
}

} // namespace talvane
