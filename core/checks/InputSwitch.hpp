#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <set>
#include <string>

namespace talvane {

// A switch of the default input that the program made for the user, kept so
// that it can offer to switch back once the call on the new device is over.
struct InputSwitch {
    std::string previousUID; // the default input before the program switched it
    std::string switchedUID; // the input the program switched to

    // How long the input must have been quiet before switching back is offered.
    static constexpr double quietSeconds = 30;

    // Whether to offer switching back now. Times are monotonic seconds; once
    // the program has switched or offered, it offers again only after input
    // was used since then and has been quiet for quietSeconds.
    bool shouldOffer(const std::optional<std::string>& defaultUID, const std::set<std::string>& connected,
                     bool inputInUse, std::optional<double> switchedAt, std::optional<double> offeredAt,
                     std::optional<double> lastInputUse, double now) const;

    // The record after a later switch. A switch that starts where this one
    // ended extends it (A→B then B→C is A→C); any other switch stands alone,
    // since a change made by hand in between must not be bridged. A record
    // that would lead back to where it started is no record.
    std::optional<InputSwitch> then(const InputSwitch& next) const;

    // The record after an undo that switched to `uid`: none when that is the
    // device the user had before.
    std::optional<InputSwitch> afterUndo(const std::string& uid) const;

    // The default input was moved elsewhere by hand since.
    bool isAbandoned(const std::optional<std::string>& defaultUID) const;

    // {"previousUID","switchedUID"}: both strings, both required.
    nlohmann::json toJSON() const;
    static std::optional<InputSwitch> fromJSON(const nlohmann::json& json);

    bool operator==(const InputSwitch&) const = default;
};

} // namespace talvane
