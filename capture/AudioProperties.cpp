/*
 * Wraps the installed hal backend's property calls: each reader asks hardware() for one value and
 * turns a non-ok status into none, 0 or empty, and each writer goes through write, which turns a
 * non-ok status into an AudioError named after the selector. controlAddresses decides which
 * elements a mute or volume change touches for the device functions built on these.
 */
#include "capture/AudioProperties.hpp"

#include "capture/AudioError.hpp"

#include <algorithm>

namespace talvane {

using namespace hal;

std::optional<std::uint32_t> uint32Property(ObjectID object, const PropertyAddress& address) {
    std::uint32_t value = 0;
    if (hardware()->get(object, address, value) != StatusCode::ok) return std::nullopt;
    return value;
}

std::optional<std::string> stringProperty(ObjectID object, std::uint32_t selector) {
    std::string value;
    if (hardware()->get(object, hal::address(selector), value) != StatusCode::ok) return std::nullopt;
    return value;
}

int streamChannelCount(ObjectID device, std::uint32_t scope) {
    auto hw = hardware();
    const auto where = hal::address(Selector::streamConfiguration, scope);
    std::uint32_t size = 0;
    // The size is asked first, so a scope without stream configuration gives 0 without a full
    // read.
    if (hw->getPropertyDataSize(device, where, {}, size) != StatusCode::ok || size == 0) return 0;
    StreamConfiguration configuration;
    if (hw->get(device, where, configuration) != StatusCode::ok) return 0;
    // Example: buffers of 2 and 1 channels give 3; the long long sum is capped at 1048576 so the
    // cast to int cannot overflow.
    long long total = 0;
    for (auto channels : configuration.channelsPerBuffer) total += channels;
    return static_cast<int>(std::min<long long>(total, 1 << 20));
}

std::vector<ObjectID> objectIDs(ObjectID object, std::uint32_t selector, std::uint32_t scope) {
    auto hw = hardware();
    const auto where = hal::address(selector, scope);
    std::uint32_t size = 0;
    if (hw->getPropertyDataSize(object, where, {}, size) != StatusCode::ok || size == 0) return {};
    std::vector<ObjectID> ids;
    if (hw->get(object, where, ids) != StatusCode::ok) return {};
    return ids;
}

std::vector<PropertyAddress> controlAddresses(ObjectID device, std::uint32_t selector) {
    auto hw = hardware();
    const auto main = hal::address(selector, Scope::input, mainElement);
    // A main element wins alone; per-channel controls are then not returned.
    if (hw->hasProperty(device, main)) return {main};
    // Element 1 is probed even when the count reads 0; a stereo mic with per-channel controls at
    // elements 1 and 2 gives both.
    const int channels = std::max(1, streamChannelCount(device, Scope::input));
    std::vector<PropertyAddress> result;
    for (int element = 1; element <= channels; ++element) {
        const auto where = hal::address(selector, Scope::input, static_cast<std::uint32_t>(element));
        if (hw->hasProperty(device, where)) result.push_back(where);
    }
    return result;
}

std::optional<ObjectID> defaultDeviceID(std::uint32_t selector) {
    auto id = uint32Property(systemObject, hal::address(selector));
    // The unknown-object answer, no default set, is folded into none like a failed read.
    if (!id || *id == unknownObject) return std::nullopt;
    return id;
}

std::optional<std::string> defaultDeviceUID(std::uint32_t selector) {
    auto id = defaultDeviceID(selector);
    if (!id) return std::nullopt;
    return stringProperty(*id, Selector::deviceUID);
}

bool isSettable(ObjectID object, const PropertyAddress& address) {
    bool settable = false;
    return hardware()->isPropertySettable(object, address, settable) == StatusCode::ok && settable;
}

namespace {
void write(ObjectID object, const PropertyAddress& address, const PropertyValue& value) {
    const Status status = hardware()->setProperty(object, address, value);
    // The operation text names what the write would change, taken from the address's selector.
    if (status != StatusCode::ok) throw AudioError(AudioError::setPropertyOperation(address.selector), status);
}
} // namespace

void setUInt32(ObjectID object, const PropertyAddress& address, std::uint32_t value) { write(object, address, value); }

void setFloat32(ObjectID object, const PropertyAddress& address, float value) { write(object, address, value); }

void setFloat64(ObjectID object, const PropertyAddress& address, double value) { write(object, address, value); }

} // namespace talvane
