#pragma once

#include <optional>
#include <string>

namespace talvane {

// The fix line of the panel and of the alert bubble while a fix runs and
// after it: "Applying…", the result sentence, "Undoing…", the undo's result.
struct FixStatus {
    std::string message;
    bool canUndo = false;
    bool applying = false;            // the fix is still running
    std::optional<std::string> offer; // replaces "Undo", e.g. "Use " + the previous microphone's name

    bool operator==(const FixStatus&) const = default;
};

} // namespace talvane
