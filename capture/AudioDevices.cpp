/*
 * Answers questions about the machine's audio devices and changes their input settings, reading
 * current state through the hal property helpers on every call rather than keeping any. device()
 * turns a UID into an object ID and uid() turns it back; listing, facts and resolving build on
 * these and on the input channel count. Mute and volume act on the addresses controlAddresses
 * chooses: the main element when present, else each channel element. Readers fall back to none,
 * false, 0 or empty; writes and the UID-based setters throw AudioError.
 */
#include "capture/AudioDevices.hpp"

#include "capture/AudioError.hpp"
#include "capture/AudioProperties.hpp"

#include <algorithm>
#include <cmath>

namespace talvane::AudioDevices {

using namespace hal;

std::optional<std::string> defaultInputUID() { return defaultDeviceUID(Selector::defaultInput); }
std::optional<std::string> defaultOutputUID() { return defaultDeviceUID(Selector::defaultOutput); }
std::optional<ObjectID> defaultInputID() { return defaultDeviceID(Selector::defaultInput); }
std::optional<ObjectID> defaultOutputID() { return defaultDeviceID(Selector::defaultOutput); }

// The UID goes as the qualifier of the system object's translate read; a failed read and the
// unknown-object answer both give none.
std::optional<ObjectID> device(const std::string& uid) {
    std::uint32_t id = 0;
    if (hardware()->get(systemObject, hal::address(Selector::translateUIDToDevice), id, uid) != StatusCode::ok ||
        id == unknownObject) {
        return std::nullopt;
    }
    return id;
}

std::optional<std::string> uid(ObjectID device) { return stringProperty(device, Selector::deviceUID); }

std::vector<ObjectID> allDeviceIDs() { return objectIDs(systemObject, Selector::devices); }

// A device counts as an input when its input streams sum to at least one channel; unreadable
// configurations give 0 and are skipped.
std::vector<ObjectID> inputDeviceIDs() {
    std::vector<ObjectID> result;
    for (ObjectID id : allDeviceIDs()) {
        if (streamChannelCount(id, Scope::input) >= 1) result.push_back(id);
    }
    return result;
}

// Both Bluetooth codes, both aggregate codes and both continuity codes fold together; 0, which
// transportCode gives when the property is unreadable, and any unlisted code become other.
Transport transportFromCode(std::uint32_t code) {
    switch (code) {
        case TransportCode::builtIn:
            return Transport::builtIn;
        case TransportCode::usb:
            return Transport::usb;
        case TransportCode::bluetooth:
        case TransportCode::bluetoothLE:
            return Transport::bluetooth;
        case TransportCode::virtualDevice:
            return Transport::virtual_;
        case TransportCode::aggregate:
        case TransportCode::autoAggregate:
            return Transport::aggregate;
        case TransportCode::continuityWired:
        case TransportCode::continuityWireless:
            return Transport::continuity;
        default:
            return Transport::other;
    }
}

namespace {
std::uint32_t transportCode(ObjectID device) {
    return uint32Property(device, hal::address(Selector::transportType)).value_or(0);
}

// One unreadable or zero control makes this false; an empty list gives true, so callers test
// emptiness first.
bool allNonZero(ObjectID device, const std::vector<PropertyAddress>& addresses) {
    for (const auto& where : addresses) {
        auto value = uint32Property(device, where);
        if (!value || *value == 0) return false;
    }
    return true;
}

// Lowers ASCII letters only, so "Desk Speakers" becomes "desk speakers"; other bytes pass
// unchanged.
std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return text;
}
} // namespace

Transport transport(ObjectID device) { return transportFromCode(transportCode(device)); }

std::optional<double> nominalSampleRate(ObjectID device) {
    double rate = 0;
    if (hardware()->get(device, hal::address(Selector::nominalSampleRate), rate) != StatusCode::ok) return std::nullopt;
    if (!std::isfinite(rate) || rate <= 0) return std::nullopt;
    return rate;
}

// Only the UID is required: the name falls back to the UID, the rate and channel count to 0.
std::optional<DeviceFacts> facts(ObjectID device) {
    auto id = uid(device);
    if (!id) return std::nullopt;
    DeviceFacts facts;
    facts.uid = *id;
    facts.name = stringProperty(device, Selector::name).value_or(*id);
    facts.transport = transport(device);
    facts.sampleRate = nominalSampleRate(device).value_or(0);
    facts.channelCount = streamChannelCount(device, Scope::input);
    facts.muted = isInputMuted(device);
    // An unreadable liveness counts as alive; only a readable 0 marks the device dead.
    const auto alive = uint32Property(device, hal::address(Selector::isAlive));
    facts.alive = !alive || *alive != 0;
    return facts;
}

std::vector<DeviceFacts> inputFacts() {
    std::vector<DeviceFacts> result;
    for (ObjectID id : inputDeviceIDs()) {
        auto f = facts(id);
        if (!f || f->uid.starts_with(farEndUIDPrefix)) continue;
        result.push_back(std::move(*f));
    }
    return result;
}

std::optional<std::string> resolveInput(const std::string& uid) {
    auto found = device(uid);
    if (!found) return std::nullopt;
    // Aggregates are found by transport, voice-processing devices by UID prefix; both answer with
    // the first active sub-device that has an input channel, and none when no sub-device has one,
    // even if the aggregate does.
    if (transport(*found) == Transport::aggregate || uid.starts_with(voiceProcessingPrefix)) {
        for (ObjectID sub : objectIDs(*found, Selector::activeSubDevices)) {
            if (streamChannelCount(sub, Scope::input) >= 1) return AudioDevices::uid(sub);
        }
        return std::nullopt;
    }
    if (streamChannelCount(*found, Scope::input) >= 1) return uid;
    return std::nullopt;
}

// A built-in output is speakers unless its data source reads headphones, so an unreadable source
// counts as speakers; AirPlay never is, HDMI and DisplayPort always are.
bool isSpeakers(ObjectID device) {
    switch (transportCode(device)) {
        case TransportCode::airPlay:
            return false;
        case TransportCode::builtIn: {
            auto source = uint32Property(device, hal::address(Selector::dataSource, Scope::output));
            return !(source && *source == DataSource::headphones);
        }
        case TransportCode::hdmi:
        case TransportCode::displayPort:
            return true;
        default: {
            // Other transports go by name: "Desk Speakers" counts, and an unreadable name does
            // not.
            const auto name = lowercase(stringProperty(device, Selector::name).value_or(""));
            return name.find("speaker") != std::string::npos || name.find("display") != std::string::npos;
        }
    }
}

bool isInputMuted(ObjectID device) {
    const auto addresses = controlAddresses(device, Selector::mute);
    return !addresses.empty() && allNonZero(device, addresses);
}

// Unlike isInputMuted, the first control must also be settable, else none.
std::optional<bool> inputMute(ObjectID device) {
    const auto addresses = controlAddresses(device, Selector::mute);
    if (addresses.empty() || !isSettable(device, addresses.front())) return std::nullopt;
    return allNonZero(device, addresses);
}

bool isOutputMuted(ObjectID device) {
    auto value = uint32Property(device, hal::address(Selector::mute, Scope::output));
    return value && *value != 0;
}

// The first refused write throws and leaves earlier ones changed; the hasProperty test mainly
// guards the output mute, added unchecked.
void setInputMuted(ObjectID device, bool muted, bool alsoOutput) {
    auto addresses = controlAddresses(device, Selector::mute);
    if (alsoOutput) addresses.push_back(hal::address(Selector::mute, Scope::output));
    auto hw = hardware();
    for (const auto& where : addresses) {
        if (!hw->hasProperty(device, where)) continue;
        setUInt32(device, where, muted ? 1u : 0u);
    }
}

// Example: settable channels at 0.4 and 0.8 give 0.6, or 0.4 when the second is unreadable;
// readings above 1 count as 1.
std::optional<float> inputVolume(ObjectID device) {
    auto hw = hardware();
    double sum = 0;
    int count = 0;
    bool anySettable = false;
    for (const auto& where : controlAddresses(device, Selector::volumeScalar)) {
        if (!isSettable(device, where)) continue;
        anySettable = true;
        float value = 0;
        // A channel that cannot be read is left out rather than counted as 0,
        // which would show a half-volume stereo mic at half its level.
        if (hw->get(device, where, value) != StatusCode::ok || !std::isfinite(value)) continue;
        sum += std::clamp(value, 0.0f, 1.0f);
        ++count;
    }
    if (!anySettable || count == 0) return std::nullopt;
    return static_cast<float>(sum / count);
}

std::optional<float> inputVolume(const std::string& uid) {
    auto found = device(uid);
    if (!found) return std::nullopt;
    return inputVolume(*found);
}

void setInputVolume(const std::string& uid, float value) {
    auto found = device(uid);
    if (!found) throw AudioError("there is no device " + uid, AudioError::noDevice);
    const auto addresses = controlAddresses(*found, Selector::volumeScalar);
    if (addresses.empty()) return;
    // NaN becomes 0 before clamping; the same value goes to every control.
    const float clamped = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
    for (const auto& where : addresses) setFloat32(*found, where, clamped);
}

namespace {
// A volume the user lifted above 100 % (extra software gain): a scalar channel
// reading above 1, or a decibel level above 0 dB, which is full volume on the
// sound server. Such a volume reads as 100 %, so no step from it can be shown
// or undone truly.
bool isAboveFull(ObjectID device) {
    auto hw = hardware();
    for (const auto& where : controlAddresses(device, Selector::volumeScalar)) {
        float value = 0;
        if (hw->get(device, where, value) == StatusCode::ok && std::isfinite(value) && value > 1.0f) return true;
        const PropertyAddress decibels{Selector::volumeDecibels, where.scope, where.element};
        float level = 0;
        if (hw->hasProperty(device, decibels) && hw->get(device, decibels, level) == StatusCode::ok &&
            std::isfinite(level) && level > 0.0f) {
            return true;
        }
    }
    return false;
}
} // namespace

std::pair<float, float> stepInputVolume(const std::string& uid, bool up) {
    const auto found = device(uid);
    const auto before = found ? inputVolume(*found) : std::nullopt;
    if (!found || !before) throw AudioError("there is no volume control on " + uid, AudioError::noVolumeControl);
    // Refused before anything is written, in both directions: a step down
    // would replace the user's setting with one the undo cannot restore.
    if (isAboveFull(*found))
        throw AudioError("the input volume of " + uid + " did not change", AudioError::nothingChanged);

    auto hw = hardware();
    std::vector<PropertyAddress> decibels, ranges;
    // Only the first address decides the decibel path and the new level, which then goes to all of
    // them.
    for (const auto& where : controlAddresses(*found, Selector::volumeScalar)) {
        decibels.push_back({Selector::volumeDecibels, where.scope, where.element});
        ranges.push_back({Selector::volumeDecibelRange, where.scope, where.element});
    }
    if (!decibels.empty() && hw->hasProperty(*found, decibels.front()) && hw->hasProperty(*found, ranges.front())) {
        // Without a valid range the step clamps to -96...0 dB; without a readable level it starts
        // at the range's top.
        ValueRange range{-96, 0};
        ValueRange read;
        if (hw->get(*found, ranges.front(), read) == StatusCode::ok && std::isfinite(read.minimum) &&
            std::isfinite(read.maximum) && read.minimum <= read.maximum) {
            range = read;
        }
        float current = 0;
        if (hw->get(*found, decibels.front(), current) != StatusCode::ok || !std::isfinite(current)) {
            current = static_cast<float>(range.maximum);
        }
        // Example: -20 dB up gives -14; -3 dB up in a -96...0 range gives 3, clamped to 0.
        const double stepped = static_cast<double>(current) + (up ? volumeStepDB : -volumeStepDB);
        const auto level = static_cast<float>(std::clamp(stepped, range.minimum, range.maximum));
        for (const auto& where : decibels) setFloat32(*found, where, level);
    } else {
        // Example: 0.5 up gives 0.65; 0.9 up gives 1.05, which setInputVolume clamps to 1.
        setInputVolume(uid, *before + (up ? volumeStepScalar : -volumeStepScalar));
    }

    // Success is judged by reading back: a level already at an end, or a write the device ignores,
    // moves at most 0.001 and throws nothingChanged.
    const auto after = inputVolume(uid);
    if (!after || std::fabs(*after - *before) <= 0.001f) {
        throw AudioError("the input volume of " + uid + " did not change", AudioError::nothingChanged);
    }
    return {*before, *after};
}

void setDefaultInput(const std::string& uid) {
    auto found = device(uid);
    if (!found) throw AudioError("there is no device " + uid, AudioError::noDevice);
    setUInt32(systemObject, hal::address(Selector::defaultInput), *found);
}

void setNominalSampleRate(ObjectID device, double rate) {
    setFloat64(device, hal::address(Selector::nominalSampleRate), rate);
}

std::optional<std::string> iconURL(const std::string& uid) {
    auto found = device(uid);
    if (!found) return std::nullopt;
    return stringProperty(*found, Selector::icon);
}

} // namespace talvane::AudioDevices
