#pragma once

#include "Talvane/app/PanelActions.hpp"
#include "Talvane/app/PanelState.hpp"
#include "Talvane/engine/LiveMeters.hpp"
#include "Talvane/snapshots/Fixtures.hpp"
#include "core/history/HistoryEntry.hpp"
#include "platform/appearance/Appearance.hpp"
#include "platform/time/Date.hpp"

#include <QString>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

// Snapshot mode: every fixture of the panel, the alert bubbles, the call-ended
// bubbles and the recordings window drawn off screen to PNG files, in light
// and dark, followed by the waveform's stream self-check. A run starts nothing
// else: no sound server, no model, no settings, no archive upkeep.
namespace talvane::Snapshots {

// Pixels per point of every image, whatever screens are attached.
inline constexpr double scale = 2;

// The widgets snapshot mode draws, made exactly as the running program makes
// them, for one appearance. A view this build lacks is left empty, and each
// of its images then fails (reported, never replaced by something else).
struct Views {
    // The panel of a state with its live values at `now`; `dropdownsOpen`
    // shows the panel's lists open.
    std::function<std::unique_ptr<QWidget>(const PanelState& state, LiveMeters& live, const PanelActions& actions,
                                           Date now, bool dropdownsOpen, Appearance appearance)>
        panel;
    // The live alert bubble.
    std::function<std::unique_ptr<QWidget>(const Bubble& bubble, const PanelActions& actions, Appearance appearance)>
        bubble;
    // The bubble shown after a call.
    std::function<std::unique_ptr<QWidget>(const HistoryEntry& entry, Appearance appearance)> callEnded;
    // The recordings window over a history (newest first), 600 × 640 points.
    std::function<std::unique_ptr<QWidget>(const std::vector<HistoryEntry>& entries, const PanelActions& actions,
                                           Date now, Appearance appearance)>
        recordings;
};

// Sets what an off-screen view must know before it is given its values: the
// appearance, and that its animations are to show their ends.
void prepare(QWidget& view, Appearance appearance);

// The views of this build.
Views programViews();

// The image stems of one appearance, in the order they are drawn.
std::vector<std::string> stems();

// The folder a run writes into: absolute and cleaned; none for an empty path.
std::optional<QString> outputFolder(const std::string& path);

// Draws every image into `folder` (which exists or is made) and runs the
// stream self-check. A path goes to `out` once its file is complete; an image
// that cannot be made or written puts "snapshot <name> failed" on `err`
// instead. Needs a QApplication. 0 when every image was written and the
// self-check passed, else 1.
int drawAll(const QString& folder, const Views& views, std::FILE* out, std::FILE* err);

// The whole mode as the program runs it, from the folder argument to the exit
// status: its own Qt application on the off-screen platform (unless
// QT_QPA_PLATFORM names another), the fixed style, palette and fonts. Returns
// after the application is gone and standard output is flushed.
int run(int argc, char** argv, const std::string& folder);

} // namespace talvane::Snapshots
