#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace talvane {

// How an input device is attached.
enum class Transport {
    builtIn,
    usb,
    bluetooth,
    virtual_, // "virtual": a software device (the keyword cannot be a name)
    aggregate,
    continuity,
    other, // anything else, or unreadable
};

inline constexpr std::array<Transport, 7> allTransports{
    Transport::builtIn,   Transport::usb,        Transport::bluetooth, Transport::virtual_,
    Transport::aggregate, Transport::continuity, Transport::other};

std::string_view name(Transport transport);
// Exact match of a case name ("virtual" for virtual_), or none.
template <class Enum>
std::optional<Enum> fromName(std::string_view name);
template <>
std::optional<Transport> fromName<Transport>(std::string_view name);

} // namespace talvane
