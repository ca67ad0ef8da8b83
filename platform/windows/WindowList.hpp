#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the X server's window manager tells about the desktop's windows
// (EWMH), over a connection of our own to $DISPLAY. Without an X server
// (Wayland without XWayland, a headless run) every answer is empty.
namespace talvane::WindowList {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

// One application window on screen, in root-window pixels.
struct Window {
    std::int32_t pid = 0;
    Rect frame;
    bool operator==(const Window&) const = default;
};

// The normal, mapped, not minimised client windows that tell their process
// (`_NET_WM_PID`), frontmost first (`_NET_CLIENT_LIST_STACKING`, else
// `_NET_CLIENT_LIST`). Empty without an X server or a window manager's list.
std::vector<Window> windows();

// The largest of the windows whose process is among `pids`; the frontmost
// wins a tie. None when no window belongs to them.
std::optional<Rect> largestOf(const std::vector<Window>& windows, const std::vector<std::int32_t>& pids);

// A process as /proc tells it.
struct Process {
    std::int32_t pid = 0;
    std::uint32_t uid = 0;
    std::string name;       // the short command name
    std::string executable; // the executable's file name, without its folder
};

// The user's running processes.
std::vector<Process> processes();

// The processes of `uid` whose command name or executable's file name is
// `name`, letter case aside ("Firefox" names the process "firefox").
std::vector<std::int32_t> processesNamed(const std::vector<Process>& processes, const std::string& name,
                                         std::uint32_t uid);

// Asks the window manager to show the window on every desktop (sticky); a
// window not yet mapped keeps the wish for when it is. Does nothing without an
// X server.
void showOnAllDesktops(std::uint32_t window);

} // namespace talvane::WindowList
