#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>

#include <optional>
#include <vector>

// Where the floating panel and the alert bubble go. Pure rules on screen
// rectangles in Qt's global coordinates (origin top-left, y down, logical
// pixels), so they can be checked without a display.
namespace talvane::Placement {

// Space kept between a window and the edges of the usable area.
inline constexpr int margin = 8;
// Space between the anchor (the status icon or the panel bar) and the window.
inline constexpr int gap = 6;
// How close to a screen edge the pointer must be for a click to have come
// from the panel bar that holds the status icon.
inline constexpr int edgeReach = 64;

struct Screen {
    QRect geometry;  // the whole screen
    QRect available; // without the desktop's panels
    bool operator==(const Screen&) const = default;
};

// The rectangle a window is placed against.
struct Anchor {
    QRect rect;
    // The rectangle is the status icon itself, as the tray tells it. Any
    // other anchor only says near which end of which bar the icon may be.
    bool isIcon = false;
    bool operator==(const Anchor&) const = default;
};

// What is known when the panel or the bubble is to be placed.
struct Inputs {
    std::vector<Screen> screens;  // the primary screen first
    std::optional<QRect> icon;    // the status icon's geometry, when the tray tells it
    std::optional<QPoint> cursor; // the pointer at a click on the icon, when there was one
    std::optional<Anchor> lastAnchor;
};

// The anchor, the first that applies: the icon's geometry; the click's
// pointer when it is near a screen edge; the last anchor; the right end of
// the primary screen's panel side. None only without any screen.
std::optional<Anchor> anchor(const Inputs& inputs);

// The area windows are kept inside on `screen`: its usable area. A tray
// that reserves no room may lie over any edge of a screen that reserves
// none, so there, unless the icon's own place is known, the area is the
// screen less `edgeReach` on every side, where no bar reaches.
QRect room(const Screen& screen, bool iconKnown);

// The screen that holds the anchor's centre, else the one nearest to it.
std::optional<Screen> screenOf(const std::vector<Screen>& screens, const QRect& anchor);

// Which edge of the window stays put as its content grows or shrinks.
enum class HeldEdge { top, bottom };

struct Frame {
    QRect rect;
    HeldEdge held = HeldEdge::top;
    int maxHeight = 0; // taller content scrolls
    bool operator==(const Frame&) const = default;
};

// The panel for content of the given size: centred on the anchor and kept
// `margin` inside the room (the right margin wins on a narrow screen); under
// the anchor, or above it growing upwards when the anchor is in the bottom
// half of its screen; its height capped by the room on that side.
Frame panel(const QSize& content, const Anchor& anchor, const Screen& screen);

// The frame after the content changed to `height`, keeping the held edge at
// `edge` (the frame's top or bottom y) and the height within `maxHeight`.
QRect resized(const QRect& frame, int height, HeldEdge held, int edge, int maxHeight);

// The alert bubble on `screen`: centred under the anchor when the anchor is on
// that screen, else centred on the room; `gap` from the top of the room, or
// from its bottom when the anchor is in the screen's bottom half; and `gap`
// clear of the icon when the anchor is the icon.
QRect bubble(const QSize& size, const Anchor& anchor, const Screen& screen);

// A window in the window manager's frame: `window` moved, and cut to the
// area's height when taller, so that the frame (`frame` around the window)
// lies inside `area`.
QRect framed(const QRect& window, const QMargins& frame, const QRect& area);

// The desktop's screens as Qt knows them now, the primary first, for the
// rules above: the one part of this file that needs a display.
std::vector<Screen> desktopScreens();

} // namespace talvane::Placement
