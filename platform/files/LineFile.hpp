#pragma once

#include <functional>
#include <optional>
#include <string>

namespace talvane {

// A file of newline-ended records that is appended to line by line and
// replaced whole now and then (the history log). Appends never truncate, and a
// replacement is written beside the file and renamed over it, so a reader sees
// the old file or the new one, never a mix. A file the user made read-only
// (no write permission bit) is never appended to or replaced, whoever runs us.
//
// Writers take the file's lock (flock on the file itself) for each append and
// replacement, so several programs may share one file: an update reads and
// replaces it under one hold of the lock, and no append of another writer
// falls between its read and its replacement. A replacement renamed over the
// file leaves writers that waited holding the old one: they open the file
// again and wait for its lock.
struct LineFile {
    struct Read {
        std::string data;     // empty when missing or unreadable
        bool exists = false;  // something is at the path
        bool readable = true; // false when it exists but could not be read
    };
    static Read read(const std::string& path);

    // Appends one line (which ends in a newline). When the file's last byte is
    // not a newline (a crash left a partial line), a newline goes first so the
    // new record starts on its own line. Creates the file and its folders when
    // missing. The error's description on failure; the file is then as it
    // was, with no part of the line in it.
    //
    // With `unless`, the file as it is under the lock is handed to it first,
    // and the line is not written when it says so (the line is there already).
    static std::optional<std::string> append(const std::string& path, const std::string& line,
                                             const std::function<bool(const std::string& current)>& unless = {});

    // Replaces the file's whole content: written to a new file in the same
    // folder, flushed to disk, then renamed over it. The error's description
    // on failure; the old file is untouched then.
    static std::optional<std::string> replace(const std::string& path, const std::string& data);

    // Reads the file and, when `change` gives a new content for what it read,
    // replaces the file with it (as `replace` does), holding the lock from the
    // read to the replacement. A missing file is read as empty and only made
    // when there is something to write; `change` is then asked again with what
    // is there once it is locked. A file that exists but cannot be read is
    // handed over with `readable` false and is never replaced. The error's
    // description when a new content could not be written.
    static std::optional<std::string> update(const std::string& path,
                                             const std::function<std::optional<std::string>(const Read&)>& change);

    // Whether the file may be changed: true when missing (it may be created),
    // false when it exists without any write permission bit or is not a
    // regular file.
    static bool writable(const std::string& path);
};

} // namespace talvane
