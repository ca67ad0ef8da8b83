#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace talvane {

// A store of named values kept between runs: one JSON object per suite, in the
// file <directory>/<suite>.json. Every change is written at once, atomically
// (a temporary file renamed over the old one), so a crash leaves either the old
// or the new file, never a torn one.
//
// A file that exists but does not hold a JSON object (or nests deeper than
// the JSON writer goes) is never overwritten: it is moved aside to
// <suite>.json.broken and the suite starts empty. A file that cannot be read
// at all (another user's, or not a regular file) stays as it is, and the
// store keeps its values in memory for the run. A store without a file
// (inMemory) keeps its values only for the run.
//
// Main thread only.
class UserDefaults {
public:
    // The folder of every suite: $XDG_CONFIG_HOME/talvane, else ~/.config/talvane.
    static std::string directory();
    // The file of a suite in `folder` (the usual folder when empty).
    static std::string filePath(const std::string& suite, const std::string& folder = {});

    // Opens the suite, reading its file when there is one.
    static std::shared_ptr<UserDefaults> suite(const std::string& name, const std::string& folder = {});
    // A store that is never written to disk.
    static std::shared_ptr<UserDefaults> inMemory();
    // Deletes a suite's file. True when no file is left (also when there was none).
    static bool removePersistentDomain(const std::string& name, const std::string& folder = {});

    std::optional<nlohmann::json> object(const std::string& key) const;
    // The value when it is a string.
    std::optional<std::string> string(const std::string& key) const;
    // The store's own Boolean reading: a Boolean as it is, a number as whether it
    // is not 0; anything else, or nothing, is false.
    bool boolean(const std::string& key) const;

    // Stores the value and writes the file. A null, or a value with no JSON form,
    // removes the key instead.
    void set(const std::string& key, nlohmann::json value);
    void remove(const std::string& key);

    // The file behind the store; none for an in-memory store.
    const std::optional<std::string>& path() const { return path_; }
    // Why the last read or write of the file failed, when it did.
    const std::optional<std::string>& lastError() const { return lastError_; }

private:
    explicit UserDefaults(std::optional<std::string> path) : path_(std::move(path)) {}
    void load();
    void save();

    std::optional<std::string> path_;
    std::map<std::string, nlohmann::json> values_;
    std::optional<std::string> lastError_;
};

} // namespace talvane
