/*
 * Chooses each tick which input device to monitor. A running check comes first, then the newest
 * call application that has settled, else the newest one, then a short hold of the last call
 * target, then listening always. Callers come from filtering the reported input users. firstSeen_
 * times each caller pid so callers can be ordered and settled, while current_ and lastUserSeen_
 * carry the last decision across ticks for the grace hold.
 */
#include "core/checks/MonitorPolicy.hpp"

#include <algorithm>

namespace talvane {

std::optional<std::string> MonitorPolicy::World::effectiveChoice() const {
    if (choice.uid && connectedUIDs.contains(*choice.uid)) return choice.uid;
    return std::nullopt;
}

bool MonitorPolicy::World::choiceIsMissing() const { return choice.uid && !connectedUIDs.contains(*choice.uid); }

std::vector<InputUser> MonitorPolicy::callers(const std::vector<InputUser>& users, std::int32_t ownPID) {
    const std::string ownFamily = InputUser::family(appBundleID);
    std::vector<InputUser> result;
    for (const auto& user : users) {
        if (user.pid == ownPID) continue;
        // Comparing families rather than whole identifiers skips any process whose first three
        // components match the program's own.
        if (user.bundleID && InputUser::family(*user.bundleID) == ownFamily) continue;
        if (user.deviceUIDs.empty()) continue;
        result.push_back(user);
    }
    return result;
}

std::optional<std::string> MonitorPolicy::callInput(const std::vector<std::string>& deviceUIDs, const World& world) {
    // The default input is taken when the caller uses it. Otherwise the first device that is not
    // the default output is taken, and if every device is the default output, the first device.
    if (world.defaultInputUID &&
        std::find(deviceUIDs.begin(), deviceUIDs.end(), *world.defaultInputUID) != deviceUIDs.end()) {
        return world.defaultInputUID;
    }
    if (deviceUIDs.empty()) return std::nullopt;
    for (const auto& uid : deviceUIDs) {
        if (!world.defaultOutputUID || uid != *world.defaultOutputUID) return uid;
    }
    return deviceUIDs.front();
}

std::optional<MonitorTarget> MonitorPolicy::update(const World& world, double now) {
    const auto found = callers(world.users, ownPID_);

    // First-seen bookkeeping, whatever the outcome.
    std::erase_if(firstSeen_, [&](const auto& item) {
        // Pids no longer among the callers are forgotten, so a process that stops and later takes
        // input again is timed afresh.
        return std::none_of(found.begin(), found.end(), [&](const InputUser& u) { return u.pid == item.first; });
    });
    for (const auto& caller : found) firstSeen_.try_emplace(caller.pid, now);

    const auto chosen = world.effectiveChoice();

    if (world.checkRunning) {
        const auto device = chosen ? chosen : world.defaultInputUID;
        if (device) {
            current_ = MonitorTarget{*device, MonitorTarget::Reason::check(), true};
            return current_;
        }
    }

    struct Pair {
        const InputUser* caller;
        std::string input;
        double seen;
    };
    std::vector<Pair> pairs;
    for (const auto& caller : found) {
        std::optional<std::string> input;
        if (chosen) {
            // With an effective choice, a caller that does not use the chosen device yields no
            // pair at all.
            if (std::find(caller.deviceUIDs.begin(), caller.deviceUIDs.end(), *chosen) != caller.deviceUIDs.end()) {
                input = chosen;
            }
        } else {
            input = callInput(caller.deviceUIDs, world);
        }
        if (!input) continue;
        auto seen = firstSeen_.find(caller.pid);
        pairs.push_back(Pair{&caller, *input, seen == firstSeen_.end() ? now : seen->second});
    }
    // Newest caller first; callers first seen together keep the users' order.
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.seen > b.seen; });

    const Pair* pick = nullptr;
    bool settled = false;
    for (const auto& pair : pairs) {
        // Example: callers seen at 12 and 10, with now at 14. The newer one has run 2 s, under
        // settleSeconds, so the one seen at 10 (4 s) is picked as settled.
        if (now - pair.seen >= settleSeconds) {
            pick = &pair;
            settled = true;
            break;
        }
    }
    if (!pick && !pairs.empty()) pick = &pairs.front();
    if (pick) {
        lastUserSeen_ = now;
        current_ = MonitorTarget{pick->input, MonitorTarget::Reason::call(pick->caller->name), settled};
        return current_;
    }

    // With no caller this tick, a call target is kept until idleGrace after the last tick that had
    // one.
    if (current_ && current_->reason.isCall() && lastUserSeen_ && now - *lastUserSeen_ < idleGrace) {
        return current_;
    }

    if (world.listenAlways) {
        const auto device = chosen ? chosen : world.defaultInputUID;
        if (device) {
            current_ = MonitorTarget{*device, MonitorTarget::Reason::always(), true};
            return current_;
        }
    }
    current_.reset();
    return std::nullopt;
}

} // namespace talvane
