#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvane {

// A 128-bit universally unique identifier. Two identifiers are the same when
// their 128 bits are, whatever the case of the text they were read from.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // A random (version 4, variant 1) identifier from the kernel's generator.
    static Uuid random();

    // The 36-character form: hexadecimal digits of either case in groups of
    // 8, 4, 4, 4 and 12 joined by "-". Anything else (braces, missing or extra
    // characters) gives none.
    static std::optional<Uuid> parse(std::string_view text);

    // The 36-character form with upper-case digits.
    std::string text() const;

    auto operator<=>(const Uuid&) const = default;
    bool operator==(const Uuid&) const = default;
};

} // namespace talvane

template <>
struct std::hash<talvane::Uuid> {
    std::size_t operator()(const talvane::Uuid& id) const noexcept;
};
