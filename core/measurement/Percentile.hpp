#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <ranges>
#include <type_traits>
#include <vector>

namespace talvane {

namespace detail {

// Ascending order that stays a strict weak ordering for any float input: NaNs
// are treated as equal to each other and larger than every number, so a stray
// NaN can move where it sorts but can never break the sort itself.
struct AscendingTotal {
    template <class T>
    bool operator()(const T& a, const T& b) const {
        if constexpr (std::is_floating_point_v<T>) {
            if (std::isnan(a)) return false;
            if (std::isnan(b)) return true;
        }
        return a < b;
    }
};

} // namespace detail

// The element at index min(count - 1, trunc(count * fraction)) of the values
// sorted ascending; nothing for an empty collection.
template <std::ranges::input_range R>
std::optional<std::ranges::range_value_t<R>> percentile(const R& values, double fraction) {
    using T = std::ranges::range_value_t<R>;
    std::vector<T> sorted(std::ranges::begin(values), std::ranges::end(values));
    if (sorted.empty()) return std::nullopt;
    const double product = static_cast<double>(sorted.size()) * fraction;
    if (!std::isfinite(product)) {
        std::fputs("percentile: the fraction must be finite\n", stderr);
        std::abort();
    }
    std::size_t index = 0;
    if (product > 0) index = std::min(sorted.size() - 1, static_cast<std::size_t>(std::min(product, 1e18)));
    // Selecting the k-th element gives the same element as a full sort would.
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(index), sorted.end(),
                     detail::AscendingTotal{});
    return sorted[index];
}

// For an even count this is the upper of the two middle values.
template <std::ranges::input_range R>
std::optional<std::ranges::range_value_t<R>> median(const R& values) {
    return percentile(values, 0.5);
}

} // namespace talvane
