#pragma once

#include <functional>

namespace talvane {

class DistributedCenter;

// One running copy of the program per user session. The running copy holds
// the session bus name org.talvane.Talvane for its whole run; a copy that
// starts while the name is held asks the holder to show its panel and, when
// the holder confirms within a second, ends without showing anything.
//
// The two messages travel as distributed notifications named after the
// bundle identifier (".show-panel", ".panel-shown") with the bundle
// identifier as object and no payload.
namespace SingleInstance {

inline constexpr const char* showPanelName = "org.talvane.Talvane.show-panel";
inline constexpr const char* panelShownName = "org.talvane.Talvane.panel-shown";
// How long a starting copy waits for the running one, and the slices in
// which it runs the event loop meanwhile.
inline constexpr double answerTimeout = 1.0;
inline constexpr double waitSlice = 0.05;

// Run early in the launch, on the main thread. True when another copy holds
// the name and confirmed that it showed its panel: the caller then exits
// with status 0. False when this copy now holds the name, when there is no
// session bus, or when the running copy did not answer in time (both then
// keep running; this one takes the name when the other ends).
bool handOff(DistributedCenter& center);

// Answers later copies for the rest of the run: for every show-panel message
// runs `showPanel` on the main thread, then confirms with panel-shown.
void listen(DistributedCenter& center, std::function<void()> showPanel);

} // namespace SingleInstance
} // namespace talvane
