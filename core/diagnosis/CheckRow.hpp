#pragma once

#include "core/diagnosis/Finding.hpp"
#include "core/measurement/Meters.hpp"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talvane {

// One line of the table of plain measurements the panel's details show.
struct CheckRow {
    enum class Status { good, fair, poor, unknown };

    std::string name;  // unique within the table
    std::string value; // the value word
    Status status = Status::unknown;
    std::string plain;   // lower-case name of the measured thing, for sentences
    bool raised = false; // a raised finding decided the value

    const std::string& id() const { return name; }

    bool operator==(const CheckRow&) const = default;
};

// "good", "fair", "poor", "unknown".
std::string_view name(CheckRow::Status status);

namespace Checks {

// The eleven rows from the latest meters and the verdict's findings (the
// first finding of an issue decides).
std::vector<CheckRow> rows(const Meters& meters, std::span<const Finding> raised);

} // namespace Checks

} // namespace talvane
