#pragma once

#include <cstdint>

namespace talvane {

// The quotient rounded toward minus infinity, where C++ rounds toward zero:
// pixel -1 lies in tile -1, and a line steps the same way on either side of
// zero whichever way it runs.
constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

} // namespace talvane
