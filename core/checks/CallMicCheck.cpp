#include "core/checks/CallMicCheck.hpp"

#include <algorithm>

namespace talvane {

std::optional<CallMicCheck::Mismatch> CallMicCheck::mismatch(const std::string& checkedUID, double checkedAt,
                                                             double now, const std::vector<InputUser>& users,
                                                             const Resolve& resolve) {
    // A check of no particular device says nothing about which one to use.
    if (checkedUID.empty()) return std::nullopt;
    // Written so that a NaN age fails too.
    if (!(now - checkedAt <= window)) return std::nullopt;
    for (const InputUser& user : users) {
        std::vector<std::string> mics;
        for (const std::string& uid : user.deviceUIDs)
            if (auto mic = resolve(uid)) mics.push_back(std::move(*mic));
        if (mics.empty() || std::ranges::find(mics, checkedUID) != mics.end()) continue;
        return Mismatch{user, mics.front()};
    }
    return std::nullopt;
}

} // namespace talvane
