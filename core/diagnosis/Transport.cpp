/*
 * Maps each Transport to its stored name by indexing a table with the case's value, and maps a
 * name back by trying every case for an exact match.
 */
#include "core/diagnosis/Transport.hpp"

namespace talvane {

namespace {
constexpr std::array<std::string_view, 7> names{"builtIn",   "usb",        "bluetooth", "virtual",
                                                "aggregate", "continuity", "other"};
}

// The table must list names in declaration order; at() throws for a value outside the seven.
std::string_view name(Transport transport) { return names.at(static_cast<std::size_t>(transport)); }

template <>
std::optional<Transport> fromName<Transport>(std::string_view text) {
    for (Transport transport : allTransports)
        if (name(transport) == text) return transport;
    return std::nullopt;
}

} // namespace talvane
