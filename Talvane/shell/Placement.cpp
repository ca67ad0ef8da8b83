#include "Talvane/shell/Placement.hpp"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <limits>

namespace talvane::Placement {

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
    if (widest <= 0 || widest == top) return {endX(a) - 1, g.y(), 1, std::max(top, 1)};
    if (widest == bottom) return {endX(a) - 1, endY(a), 1, bottom};
    if (widest == left) return {g.x(), endY(a) - 1, left, 1};
    return {endX(a), endY(a) - 1, right, 1};
}

bool inBottomHalf(const QRect& anchor, const Screen& screen) {
    return 2 * anchor.center().y() >= 2 * screen.geometry.y() + screen.geometry.height();
}

int centredX(int width, int centre, const QRect& available) {
    return std::min(endX(available) - width - margin, std::max(available.x() + margin, centre - width / 2));
}

} // namespace

std::optional<QRect> anchor(const Inputs& inputs) {
    if (inputs.icon && inputs.icon->width() > 0 && inputs.icon->height() > 0) return inputs.icon;
    if (inputs.cursor) {
        for (const Screen& screen : inputs.screens)
            if (screen.geometry.contains(*inputs.cursor) && nearEdge(*inputs.cursor, screen.geometry))
                return QRect(*inputs.cursor, QSize(1, 1));
    }
    if (inputs.lastAnchor) return inputs.lastAnchor;
    if (inputs.screens.empty()) return std::nullopt;
    return panelSideEnd(inputs.screens.front());
}

std::optional<Screen> screenOf(const std::vector<Screen>& screens, const QRect& anchor) {
    const QPoint centre = anchor.center();
    std::optional<Screen> nearest;
    double best = std::numeric_limits<double>::infinity();
    for (const Screen& screen : screens) {
        if (screen.geometry.contains(centre)) return screen;
        const QRect& g = screen.geometry;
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

Frame panel(const QSize& content, const QRect& anchor, const Screen& screen) {
    const QRect& v = screen.available;
    const int w = content.width();
    const int x = centredX(w, anchor.center().x(), v);
    if (!inBottomHalf(anchor, screen)) {
        const int top = std::max(endY(anchor) + gap, v.y() + gap);
        const int maxHeight = std::max(1, endY(v) - margin - top);
        return {{x, top, w, std::min(content.height(), maxHeight)}, HeldEdge::top, maxHeight};
    }
    const int bottom = std::min(anchor.y() - gap, endY(v) - gap);
    const int maxHeight = std::max(1, bottom - (v.y() + margin));
    const int h = std::min(content.height(), maxHeight);
    return {{x, bottom - h, w, h}, HeldEdge::bottom, maxHeight};
}

QRect resized(const QRect& frame, int height, HeldEdge held, int edge, int maxHeight) {
    const int h = std::clamp(height, 1, std::max(1, maxHeight));
    if (held == HeldEdge::top) return {frame.x(), edge, frame.width(), h};
    return {frame.x(), edge - h, frame.width(), h};
}

QRect bubble(const QSize& size, const QRect& anchor, const Screen& screen) {
    const QRect& v = screen.available;
    const bool here = screen.geometry.contains(anchor.center());
    const int centre = here ? anchor.center().x() : v.center().x();
    const int x = centredX(size.width(), centre, v);
    const int y = here && inBottomHalf(anchor, screen) ? endY(v) - gap - size.height() : v.y() + gap;
    return {QPoint(x, y), size};
}

} // namespace talvane::Placement
