/*
 * Writes history records as one JSON line each and reads them back from bytes fed in pieces of any
 * size. The reader joins a line across pieces, skips and counts lines that are too long or
 * unreadable, and keeps one entry per id, the later line winning. finish hands back the entries
 * newest first and resets the reader for another read.
 */
#include "core/history/HistoryLog.hpp"

#include "platform/json/JsonWriter.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <numeric>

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
    // Indices are sorted so the entries stay untouched; stable, so records with equal starts keep
    // their input order, the data running oldest first.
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
    Reader reader;
    reader.feed(bytes);
    return reader.finish();
}

void Reader::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, end);
        const bool ended = end != std::string_view::npos;
        bytes.remove_prefix(ended ? end + 1 : bytes.size());
        // Once a line would pass maxLineBytes its bytes are dropped and the memory freed; the rest
        // of it is ignored up to its newline, where it counts once as skipped.
        if (!overlong_ && partial_.size() + piece.size() > maxLineBytes) {
            overlong_ = true;
            partial_.clear();
            partial_.shrink_to_fit();
        }
        if (!ended) {
            if (!overlong_) partial_.append(piece);
            return;
        }
        if (overlong_) {
            ++skipped_;
            overlong_ = false;
        } else if (partial_.empty()) {
            take(piece);
        } else {
            partial_.append(piece);
            take(partial_);
            partial_.clear();
        }
    }
}

Read Reader::finish() {
    if (overlong_)
        ++skipped_;
    else if (!partial_.empty())
        take(partial_);
    partial_.clear();
    overlong_ = false;
    Read read;
    // Newest first; stable, so equal starts keep the order they were read in.
    std::stable_sort(kept_.begin(), kept_.end(),
                     [](const HistoryEntry& a, const HistoryEntry& b) { return a.start > b.start; });
    read.entries = std::move(kept_);
    read.skipped = skipped_;
    kept_.clear();
    where_.clear();
    skipped_ = 0;
    return read;
}

void Reader::take(std::string_view line) {
    // A CRLF ending loses its carriage return; blank lines are ignored without counting as
    // skipped.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) return;
    // Without exceptions: a bad line (a number out of range, invalid UTF-8,
    // nesting no record has) comes back as none instead of unwinding.
    const auto json = JsonWriter::parse(line);
    auto entry = json ? HistoryEntry::fromJSON(*json) : std::nullopt;
    if (!entry) {
        ++skipped_;
        return;
    }
    // A repeated id replaces the entry in the place of its first line, so the later line wins
    // while where_ keeps a valid index.
    if (const auto it = where_.find(entry->id); it != where_.end()) {
        kept_[it->second] = std::move(*entry);
    } else {
        where_.emplace(entry->id, kept_.size());
        kept_.push_back(std::move(*entry));
    }
}

} // namespace talvane::HistoryLog
