#pragma once

#include "platform/soundserver/AudioHardware.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The small readers and writers through which the capture layer reads and sets
// every device, process and tap property of the installed hal backend. Readers
// never throw and fall back to none, 0 or empty; writers throw AudioError.
namespace talvane {

using hal::ObjectID;
using hal::PropertyAddress;

// A 32-bit value; none when the read fails.
std::optional<std::uint32_t> uint32Property(ObjectID object, const PropertyAddress& address);
// A string; none when the read fails.
std::optional<std::string> stringProperty(ObjectID object, std::uint32_t selector);
// The sum of the channel counts of all stream buffers of the scope; 0 when
// unreadable or empty.
int streamChannelCount(ObjectID device, std::uint32_t scope);
// An object list in the platform's order; empty when unreadable or shorter
// than one id.
std::vector<ObjectID> objectIDs(ObjectID object, std::uint32_t selector, std::uint32_t scope = hal::Scope::global);
// The input-scope addresses of a control: the main element when the device has
// it there, else each channel element 1...max(1, input channels) it has.
std::vector<PropertyAddress> controlAddresses(ObjectID device, std::uint32_t selector);
// 'dIn ' or 'dOut' of the system; none when unreadable or 0.
std::optional<ObjectID> defaultDeviceID(std::uint32_t selector);
std::optional<std::string> defaultDeviceUID(std::uint32_t selector);
// Whether the property can be written; false when the test itself fails.
bool isSettable(ObjectID object, const PropertyAddress& address);

// Writers: throw AudioError(AudioError::setPropertyOperation(selector), status).
void setUInt32(ObjectID object, const PropertyAddress& address, std::uint32_t value);
void setFloat32(ObjectID object, const PropertyAddress& address, float value);
void setFloat64(ObjectID object, const PropertyAddress& address, double value);

} // namespace talvane
