#pragma once

#include <memory>

// Whether the X desktop runs a compositing manager and an XEmbed system tray.
// Both announce themselves by owning a selection of the screen
// (`_NET_WM_CM_S<n>`, `_NET_SYSTEM_TRAY_S<n>`); the owners are followed as
// they come and go through XFixes, over a connection of our own to $DISPLAY.
namespace talvane {

class DesktopSelections {
public:
    // None without an X server or without XFixes.
    static std::unique_ptr<DesktopSelections> open();
    ~DesktopSelections();
    DesktopSelections(const DesktopSelections&) = delete;
    DesktopSelections& operator=(const DesktopSelections&) = delete;

    // Readable when events arrived; then call takeChanges().
    int fd() const;
    // Reads what arrived without waiting; true when an owner came or went.
    bool takeChanges();

    bool compositor() const { return compositor_; }
    bool tray() const { return tray_; }

private:
    struct Private;
    explicit DesktopSelections(std::unique_ptr<Private> p);
    void ask();
    std::unique_ptr<Private> p_;
    bool compositor_ = false;
    bool tray_ = false;
};

} // namespace talvane
