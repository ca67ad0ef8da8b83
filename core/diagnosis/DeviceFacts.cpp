/*
 * Describes an input device and converts it to and from JSON. The band tests read the nominal rate
 * and the transport. fromJSON requires all seven fields, each with the right JSON type, and
 * rejects unknown transport names and channel counts that are not whole.
 */
#include "core/diagnosis/DeviceFacts.hpp"

#include "core/measurement/SampleRate.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace talvane {

const DeviceFacts& DeviceFacts::unknown() {
    // Empty uid, other transport, the fallback rate, one channel, not muted, alive.
    static const DeviceFacts value{"", "the mic", Transport::other, fallbackSampleRate, 1, false, true};
    return value;
}

// A NaN rate fails isfinite, so an unreadable rate never limits the band; 16000 Hz itself is
// limited.
bool DeviceFacts::isBandLimited() const { return std::isfinite(sampleRate) && sampleRate > 0 && sampleRate <= 16000; }

bool DeviceFacts::isFullBandMic() const { return transport == Transport::builtIn || transport == Transport::usb; }

nlohmann::json DeviceFacts::toJSON() const {
    return {{"uid", uid},
            {"name", name},
            {"transport", std::string(talvane::name(transport))},
            {"sampleRate", sampleRate},
            {"channelCount", channelCount},
            {"muted", muted},
            {"alive", alive}};
}

std::optional<DeviceFacts> DeviceFacts::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    // Gives a pointer to the value under the key, or null when the key is absent.
    const auto field = [&](const char* key) -> const nlohmann::json* {
        const auto it = json.find(key);
        return it == json.end() ? nullptr : &*it;
    };
    const auto* uid = field("uid");
    const auto* name = field("name");
    const auto* transport = field("transport");
    const auto* rate = field("sampleRate");
    const auto* channels = field("channelCount");
    const auto* muted = field("muted");
    const auto* alive = field("alive");
    if (!uid || !uid->is_string() || !name || !name->is_string() || !transport || !transport->is_string() || !rate ||
        !rate->is_number() || !channels || !channels->is_number() || !muted || !muted->is_boolean() || !alive ||
        !alive->is_boolean())
        return std::nullopt;
    // A transport name that fromName does not know rejects the whole record.
    const auto kind = fromName<Transport>(transport->get_ref<const std::string&>());
    if (!kind) return std::nullopt;
    // A count must be a whole number that fits; 2.0 is 2, 2.5 is not a count.
    const double count = channels->get<double>();
    // NaN differs from its own trunc, so a NaN count is rejected as well.
    if (count != std::trunc(count) || count < std::numeric_limits<int>::min() ||
        count > std::numeric_limits<int>::max())
        return std::nullopt;
    // The rate is taken as written; isBandLimited treats a zero, negative or non-finite rate as
    // unknown.
    return DeviceFacts{uid->get<std::string>(), name->get<std::string>(), *kind,
                       rate->get<double>(),     static_cast<int>(count),  muted->get<bool>(),
                       alive->get<bool>()};
}

} // namespace talvane
