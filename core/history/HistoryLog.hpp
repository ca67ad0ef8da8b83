#pragma once

#include "core/history/HistoryEntry.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The history log: one JSON record per line, keys sorted, dates in whole
// seconds of UTC. A record is appended again whenever it changes, so readers
// keep the last line of each id.
namespace talvane::HistoryLog {

// One line, newline included; none when the record holds a number that is not
// finite or a date that cannot be written.
std::optional<std::string> line(const HistoryEntry& entry);

// A whole log: the records oldest first (equal starts keep their order); none
// when any record cannot be written.
std::optional<std::string> data(std::span<const HistoryEntry> entries);

struct Read {
    std::vector<HistoryEntry> entries; // newest first
    std::size_t skipped = 0;           // non-blank lines that could not be read
};

// Every line is read on its own, so a bad line costs only itself: blank lines
// are passed over; a line that is not a record (not JSON, a number out of
// range, invalid UTF-8, a missing or mistyped field, a partial last line) is
// counted in `skipped`. Lines may end in CR LF. Never fails.
Read entries(std::string_view bytes);

} // namespace talvane::HistoryLog
