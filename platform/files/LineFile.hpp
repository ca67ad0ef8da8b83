#pragma once

#include <optional>
#include <string>

namespace talvane {

// A file of newline-ended records that is appended to line by line and
// replaced whole now and then (the history log). Appends never truncate, and a
// replacement is written beside the file and renamed over it, so a reader sees
// the old file or the new one, never a mix. A file the user made read-only
// (no write permission bit) is never appended to or replaced, whoever runs us.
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
    static std::optional<std::string> append(const std::string& path, const std::string& line);

    // Replaces the file's whole content: written to a new file in the same
    // folder, flushed to disk, then renamed over it. The error's description
    // on failure; the old file is untouched then.
    static std::optional<std::string> replace(const std::string& path, const std::string& data);

    // Whether the file may be changed: true when missing (it may be created),
    // false when it exists without any write permission bit or is not a
    // regular file.
    static bool writable(const std::string& path);
};

} // namespace talvane
