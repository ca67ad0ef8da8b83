/*
 * Decides when to offer undoing a switch of the default input, and carries the switch record
 * through later switches and undos. Any record whose two ends are the same device is dropped.
 * toJSON and fromJSON store the record as two string fields, and fromJSON rejects anything else.
 */
#include "core/checks/InputSwitch.hpp"

#include <nlohmann/json.hpp>

namespace talvane {

namespace {
std::optional<InputSwitch> unlessCircular(InputSwitch record) {
    if (record.previousUID == record.switchedUID) return std::nullopt;
    return record;
}
} // namespace

bool InputSwitch::shouldOffer(const std::optional<std::string>& defaultUID, const std::set<std::string>& connected,
                              bool inputInUse, std::optional<double> switchedAt, std::optional<double> offeredAt,
                              std::optional<double> lastInputUse, double now) const {
    // Switching back to the device in use would be no switch at all.
    if (previousUID == switchedUID) return false;
    // An offer needs the switched-to device still to be the default, the previous one connected,
    // and the input idle.
    if (!defaultUID || *defaultUID != switchedUID) return false;
    if (!connected.contains(previousUID)) return false;
    if (inputInUse) return false;
    // Written as "not below" so that a NaN time never counts as quiet long enough.
    const auto quietLongEnough = [&](double lastUse) { return now - lastUse >= quietSeconds; };
    // Before any switch or offer time is known, it is enough that no input use is recorded or that
    // the last use is quietSeconds old.
    if (!switchedAt && !offeredAt) return !lastInputUse || quietLongEnough(*lastInputUse);
    if (!lastInputUse) return false;
    // The offer time takes precedence over the switch time. Example: offered at 100, input last
    // used at 120, now 150: 120 > 100 and 150 − 120 = 30, so it offers; at 149 it does not.
    const double since = offeredAt ? *offeredAt : *switchedAt;
    return *lastInputUse > since && quietLongEnough(*lastInputUse);
}

std::optional<InputSwitch> InputSwitch::then(const InputSwitch& next) const {
    // Example: A→B then B→C gives A→C, while A→B then B→A gives none.
    if (next.previousUID == switchedUID) return unlessCircular({previousUID, next.switchedUID});
    return unlessCircular(next);
}

std::optional<InputSwitch> InputSwitch::afterUndo(const std::string& uid) const {
    return unlessCircular({previousUID, uid});
}

bool InputSwitch::isAbandoned(const std::optional<std::string>& defaultUID) const {
    // An unknown default does not count as abandoned.
    return defaultUID && *defaultUID != switchedUID;
}

nlohmann::json InputSwitch::toJSON() const { return {{"previousUID", previousUID}, {"switchedUID", switchedUID}}; }

std::optional<InputSwitch> InputSwitch::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    const auto previous = json.find("previousUID");
    const auto switched = json.find("switchedUID");
    if (previous == json.end() || switched == json.end() || !previous->is_string() || !switched->is_string())
        return std::nullopt;
    return InputSwitch{previous->get<std::string>(), switched->get<std::string>()};
}

} // namespace talvane
