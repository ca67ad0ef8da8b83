#pragma once

#include <optional>
#include <string>
#include <vector>

namespace talvane {

// The command-line options of one run. Read once at launch; an argument that is
// not an option is ignored and nothing is ever printed about the command line.
struct LaunchOptions {
    std::optional<std::string> deviceUID;           // --device-uid UID: the run's microphone choice
    std::optional<std::string> reportPath;          // --report FILE: report mode
    std::optional<double> exitAfter;                // --exit-after SECONDS
    bool startCheck = false;                        // --start-check
    bool applyCheckFix = false;                     // --apply-check-fix
    std::optional<double> finishCheckAfter;         // --finish-check-after SECONDS
    std::optional<bool> showPanel;                  // --panel, --no-panel, --pinned
    bool pinned = false;                            // --pinned
    std::optional<std::string> snapshotDirectory;   // --snapshots FOLDER
    std::optional<std::string> recordingsDirectory; // --recordings FOLDER, made absolute; "" is none

    // The program's path first, as main() receives its arguments. Never fails:
    // the last occurrence of an option wins, an option missing its value
    // leaves its field absent.
    static LaunchOptions parse(const std::vector<std::string>& arguments);

    // A whole argument read as a number in the C locale: no leading blank, nothing
    // after the number. A value that is not finite counts as no number.
    static std::optional<double> number(const std::string& text);

    // Report mode with the panel held back: the run needs no display.
    bool isHeadless() const { return reportPath.has_value() && showPanel == false; }

    bool operator==(const LaunchOptions&) const = default;
};

} // namespace talvane
