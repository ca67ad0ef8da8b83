#include "core/history/HistoryLog.hpp"

#include "platform/json/JsonWriter.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace talvane::HistoryLog {

std::optional<std::string> line(const HistoryEntry& entry) {
    const auto json = entry.toJSON();
    if (!json) return std::nullopt;
    auto text = JsonWriter::write(*json);
    if (!text) return std::nullopt;
    *text += '\n';
    return text;
}

std::optional<std::string> data(std::span<const HistoryEntry> entries) {
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return entries[a].start < entries[b].start; });
    std::string out;
    for (const std::size_t i : order) {
        const auto text = line(entries[i]);
        if (!text) return std::nullopt;
        out += *text;
    }
    return out;
}

Read entries(std::string_view bytes) {
    Read read;
    std::vector<HistoryEntry> kept;
    std::unordered_map<Uuid, std::size_t> where;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t end = std::min(bytes.find('\n', at), bytes.size());
        std::string_view piece = bytes.substr(at, end - at);
        at = end + 1;
        if (piece.ends_with('\r')) piece.remove_suffix(1);
        if (piece.empty()) continue;
        // Without exceptions: a bad line (a number out of range, invalid UTF-8)
        // comes back discarded instead of unwinding through the reader.
        const auto json = nlohmann::json::parse(piece, nullptr, false);
        auto entry = json.is_discarded() ? std::nullopt : HistoryEntry::fromJSON(json);
        if (!entry) {
            ++read.skipped;
            continue;
        }
        if (const auto it = where.find(entry->id); it != where.end()) {
            kept[it->second] = std::move(*entry);
        } else {
            where.emplace(entry->id, kept.size());
            kept.push_back(std::move(*entry));
        }
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const HistoryEntry& a, const HistoryEntry& b) { return a.start > b.start; });
    read.entries = std::move(kept);
    return read;
}

} // namespace talvane::HistoryLog
