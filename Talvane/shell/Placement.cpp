/*
 * Places the panel and the alert bubble by pure arithmetic on rectangles; only desktopScreens asks
 * Qt for the real screens. anchor() picks the rectangle to place against, screenOf() finds its
 * screen, and panel() or bubble() place a window there inside the area room() gives. resized()
 * keeps a panel's held edge as its content changes, and framed() fits a framed window into an
 * area.
 */
#include "Talvane/shell/Placement.hpp"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <limits>

namespace talvane::Placement {

// The primary screen goes first because anchor() falls back to the front screen's panel side.
std::vector<Screen> desktopScreens() {
    std::vector<Screen> screens;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary != nullptr) screens.push_back({primary->geometry(), primary->availableGeometry()});
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen != primary) screens.push_back({screen->geometry(), screen->availableGeometry()});
    return screens;
}

namespace {

// Right and bottom as the first pixel past the rectangle, which keeps the
// arithmetic free of QRect's inclusive right()/bottom().
int endX(const QRect& r) { return r.x() + r.width(); }
int endY(const QRect& r) { return r.y() + r.height(); }

// Left and top test with < from the start, right and bottom with <= from the one-past end, so each
// side covers 64 pixels: on a screen from x 0 to 1919, x 63 and x 1856 are near, x 64 is not.
bool nearEdge(const QPoint& point, const QRect& screen) {
    return point.x() - screen.x() < edgeReach || endX(screen) - point.x() <= edgeReach ||
           point.y() - screen.y() < edgeReach || endY(screen) - point.y() <= edgeReach;
}

// The right end of the side the desktop's panel takes (the widest reserved
// strip); the top when nothing is reserved. Side bars hold their icons at
// their lower end.
QRect panelSideEnd(const Screen& screen) {
    const QRect& g = screen.geometry;
    const QRect& a = screen.available;
    const int top = a.y() - g.y();
    const int bottom = endY(g) - endY(a);
    const int left = a.x() - g.x();
    const int right = endX(g) - endX(a);
    const int widest = std::max({top, bottom, left, right});
    // Sides are checked top, bottom, left, right, so a tie goes to the earlier one. A 1920x1080
    // screen with 32 pixels reserved at the top gives the column {1919, 0, 1, 32}; with nothing
    // reserved, {1919, 0, 1, 1}.
    if (widest <= 0 || widest == top) return {endX(a) - 1, g.y(), 1, std::max(top, 1)};
    if (widest == bottom) return {endX(a) - 1, endY(a), 1, bottom};
    if (widest == left) return {g.x(), endY(a) - 1, left, 1};
    return {endX(a), endY(a) - 1, right, 1};
}

bool inBottomHalf(const QRect& anchor, const Screen& screen) {
    // Doubling both sides keeps the halving exact; on a screen at y 0 of height 1080, a centre at
    // y 540 already counts as bottom half.
    return 2 * anchor.center().y() >= 2 * screen.geometry.y() + screen.geometry.height();
}

int centredX(int width, int centre, const QRect& available) {
    // The min comes last, so the right margin wins: width 400 and centre 950 in a room from x 0 of
    // width 1000 give max(8, 750) = 750, then min(592, 750) = 592.
    return std::min(endX(available) - width - margin, std::max(available.x() + margin, centre - width / 2));
}

} // namespace

std::optional<Anchor> anchor(const Inputs& inputs) {
    if (inputs.icon && inputs.icon->width() > 0 && inputs.icon->height() > 0) return Anchor{*inputs.icon, true};
    if (inputs.cursor) {
        for (const Screen& screen : inputs.screens)
            if (screen.geometry.contains(*inputs.cursor) && nearEdge(*inputs.cursor, screen.geometry))
                return Anchor{QRect(*inputs.cursor, QSize(1, 1)), false};
    }
    if (inputs.lastAnchor) return inputs.lastAnchor;
    if (inputs.screens.empty()) return std::nullopt;
    return Anchor{panelSideEnd(inputs.screens.front()), false};
}

QRect room(const Screen& screen, bool iconKnown) {
    if (iconKnown || screen.available != screen.geometry) return screen.available;
    // For a 1920x1080 screen that reserves nothing, this is {64, 64, 1792, 952}.
    return screen.geometry.marginsRemoved(QMargins(edgeReach, edgeReach, edgeReach, edgeReach));
}

std::optional<Screen> screenOf(const std::vector<Screen>& screens, const QRect& anchor) {
    const QPoint centre = anchor.center();
    std::optional<Screen> nearest;
    double best = std::numeric_limits<double>::infinity();
    for (const Screen& screen : screens) {
        if (screen.geometry.contains(centre)) return screen;
        const QRect& g = screen.geometry;
        // Each axis distance is zero inside the screen's span, else the gap to its nearest pixel;
        // the strict < below keeps the earlier screen on a tie, so the primary wins.
        const double dx = std::max({g.x() - centre.x(), 0, centre.x() - (endX(g) - 1)});
        const double dy = std::max({g.y() - centre.y(), 0, centre.y() - (endY(g) - 1)});
        const double distance = std::hypot(dx, dy);
        if (distance < best) {
            best = distance;
            nearest = screen;
        }
    }
    return nearest;
}

Frame panel(const QSize& content, const Anchor& anchor, const Screen& screen) {
    const QRect v = room(screen, anchor.isIcon);
    const QRect& a = anchor.rect;
    const int w = content.width();
    const int x = centredX(w, a.center().x(), v);
    if (!inBottomHalf(a, screen)) {
        // An anchor {1919, 0, 1, 32} in a room from y 32 to 1080 gives top max(38, 38) = 38 and
        // maxHeight 1080 - 8 - 38 = 1034.
        const int top = std::max(endY(a) + gap, v.y() + gap);
        const int maxHeight = std::max(1, endY(v) - margin - top);
        return {{x, top, w, std::min(content.height(), maxHeight)}, HeldEdge::top, maxHeight};
    }
    const int bottom = std::min(a.y() - gap, endY(v) - gap);
    const int maxHeight = std::max(1, bottom - (v.y() + margin));
    const int h = std::min(content.height(), maxHeight);
    return {{x, bottom - h, w, h}, HeldEdge::bottom, maxHeight};
}

QRect resized(const QRect& frame, int height, HeldEdge held, int edge, int maxHeight) {
    // Raising maxHeight to at least 1 keeps std::clamp's upper bound from falling below its lower
    // one.
    const int h = std::clamp(height, 1, std::max(1, maxHeight));
    if (held == HeldEdge::top) return {frame.x(), edge, frame.width(), h};
    return {frame.x(), edge - h, frame.width(), h};
}

QRect bubble(const QSize& size, const Anchor& anchor, const Screen& screen) {
    const QRect v = room(screen, anchor.isIcon);
    const QRect& a = anchor.rect;
    const bool here = screen.geometry.contains(a.center());
    const int centre = here ? a.center().x() : v.center().x();
    const int x = centredX(size.width(), centre, v);
    // A tray that reserves no room holds the icon inside the usable area:
    // the bubble goes past the icon rather than over it.
    const bool clearIcon = here && anchor.isIcon;
    int y = v.y() + gap;
    if (here && inBottomHalf(a, screen)) {
        y = (clearIcon ? std::min(endY(v), a.y()) : endY(v)) - gap - size.height();
    } else if (clearIcon) {
        y = std::max(v.y(), endY(a)) + gap;
    }
    return {QPoint(x, y), size};
}

QRect framed(const QRect& window, const QMargins& frame, const QRect& area) {
    const int h = std::max(1, std::min(window.height(), area.height() - frame.top() - frame.bottom()));
    // The right and bottom go in first: a frame larger than the area keeps
    // its top left corner, where the title bar is, inside.
    int x = std::min(window.x(), endX(area) - frame.right() - window.width());
    int y = std::min(window.y(), endY(area) - frame.bottom() - h);
    x = std::max(x, area.x() + frame.left());
    y = std::max(y, area.y() + frame.top());
    return {x, y, window.width(), h};
}

} // namespace talvane::Placement
