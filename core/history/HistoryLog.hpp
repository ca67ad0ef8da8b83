#pragma once

#include "core/history/HistoryEntry.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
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

// The longest line read as a record, far beyond any record written: a longer
// one is skipped unread, and never held whole in memory.
inline constexpr std::size_t maxLineBytes = std::size_t{1} << 20;

// Every line is read on its own, so a bad line costs only itself: blank lines
// are passed over; a line that is not a record (not JSON, longer than
// `maxLineBytes`, a number out of range, invalid UTF-8, a missing or mistyped
// field, a partial last line) is counted in `skipped`. Lines may end in CR LF.
// Never fails.
Read entries(std::string_view bytes);

// The same reading, fed piece by piece (a log read as it streams in): a
// line may be split anywhere between pieces.
class Reader {
public:
    void feed(std::string_view bytes);
    // Reads what is left of the last line, as a line, and gives the result.
    Read finish();

private:
    void take(std::string_view line);

    std::string partial_;   // the line so far, when it is not too long
    bool overlong_ = false; // the line so far is too long: skipped to its end
    std::vector<HistoryEntry> kept_;
    std::unordered_map<Uuid, std::size_t> where_;
    std::size_t skipped_ = 0;
};

} // namespace talvane::HistoryLog
