#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace talvane {

// The one error of the capture layer: what failed and the status it failed with.
struct AudioError : std::exception {
    // The module's own statuses.
    static constexpr std::int32_t noDevice = 560227702;         // '!dev'
    static constexpr std::int32_t noVolumeControl = 2003332927; // 'who?'
    static constexpr std::int32_t nothingChanged = 1852797029;  // 'nope'

    AudioError(std::string operation, std::int32_t status);

    // What failed, in words a user can read ("the sound server refused the
    // recording stream").
    std::string operation;
    std::int32_t status = 0;

    // "<operation> (<the sound server's words for the status>)", for instance
    // "the sound server refused the recording stream (No such entity)". This
    // is the text people see: it carries no status number.
    std::string description() const;
    const char* what() const noexcept override { return text_.c_str(); }

    // The operation text of a failed property write of `selector`: what the
    // write would have changed.
    static std::string setPropertyOperation(std::uint32_t selector);

    bool operator==(const AudioError& other) const { return operation == other.operation && status == other.status; }

private:
    std::string text_;
};

} // namespace talvane
