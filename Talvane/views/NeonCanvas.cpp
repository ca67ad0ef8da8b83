#include "Talvane/views/NeonCanvas.hpp"

#include "Talvane/views/PixelRows.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace talvane {

namespace {

constexpr int blockBits = 3; // 8-pixel blocks
// A pixel covered once: the cell change of a full pixel (dy = one, both x
// offsets 0) is one * 2 * one.
constexpr std::int64_t fullCover = std::int64_t{NeonCanvas::one} * 2 * NeonCanvas::one;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Coordinates far outside any bitmap are held to a range whose products stay
// well inside 64 bits.
std::int64_t toGrid(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<std::int64_t>(std::round(std::clamp(v, -1e6, 1e6) * NeonCanvas::one));
}

// The point at height y on the line through a and b (a.y != b.y), rounded down.
std::int64_t xAt(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by, std::int64_t y) {
    return ax + floorDiv((y - ay) * (bx - ax), by - ay);
}

// floor(n * factor / divisor) for n, n + step, n + 2 step, ... without a
// division per step (divisor > 0); the same values floorDiv would give.
struct Steps {
    std::int64_t value, rest, quotient, remainder, divisor;

    Steps(std::int64_t n, std::int64_t factor, std::int64_t increment, std::int64_t d)
        : value(floorDiv(n * factor, d)),
          rest(n * factor - value * d),
          quotient(floorDiv(increment, d)),
          remainder(increment - quotient * d),
          divisor(d) {}

    void next() {
        value += quotient;
        rest += remainder;
        if (rest >= divisor) {
            rest -= divisor;
            ++value;
        }
    }
};

} // namespace

NeonCanvas::NeonCanvas(QImage& image, const QRect& clip, bool upward) { reset(image, clip, upward); }

void NeonCanvas::reset(QImage& image, const QRect& clip, bool upward) {
    // What a shape left unlit is dropped; everything else is already zero.
    if (rowLow_ <= rowHigh_) {
        std::fill(acc_.begin(), acc_.end(), 0);
        std::fill(blocks_.begin(), blocks_.end(), 0);
        rowLow_ = 0;
        rowHigh_ = -1;
    }
    image_ = &image;
    upward_ = upward;
    clip_ = clip.intersected(image.rect());
    if (image.format() != QImage::Format_ARGB32_Premultiplied || clip_.isEmpty()) clip_ = QRect();
    stride_ = std::max(clip_.width(), 0) + 1;
    blockWords_ = ((stride_ >> blockBits) + 64) / 64;
    const auto cells = static_cast<std::size_t>(stride_) * static_cast<std::size_t>(std::max(clip_.height(), 0));
    const auto words = static_cast<std::size_t>(blockWords_) * static_cast<std::size_t>(std::max(clip_.height(), 0));
    if (acc_.size() < cells) acc_.resize(cells, 0);
    if (blocks_.size() < words) blocks_.resize(words, 0);
}

QRectF NeonCanvas::clipRect() const {
    if (!upward_) return QRectF(clip_);
    return QRectF(clip_.x(), height() - clip_.y() - clip_.height(), clip_.width(), clip_.height());
}

NeonCanvas::Point NeonCanvas::grid(QPointF p) const {
    return {toGrid(p.x()), toGrid(upward_ ? height() - p.y() : p.y())};
}

void NeonCanvas::addPolygon(std::span<const QPointF> points) {
    scratch_.clear();
    for (const QPointF& p : points) scratch_.push_back(grid(p));
    addClosedPoints(scratch_, false);
}

void NeonCanvas::addRect(const QRectF& rect) {
    const std::array<QPointF, 4> corners{rect.topLeft(), rect.topRight(), rect.bottomRight(), rect.bottomLeft()};
    addPolygon(corners);
}

void NeonCanvas::addDisc(QPointF centre, double radius) {
    // Sixteen sides: the discs drawn here are a couple of pixels across.
    constexpr int sides = 16;
    const Point c = grid(centre);
    std::array<Point, sides> ring{};
    for (int i = 0; i < sides; ++i) {
        const double a = 2 * std::numbers::pi * i / sides;
        ring[static_cast<std::size_t>(i)] = {c.x + toGrid(radius * std::cos(a)), c.y + toGrid(radius * std::sin(a))};
    }
    addClosedPoints(ring, true);
}

void NeonCanvas::addStroke(std::span<const QPointF> points, double width, double miterLimit) {
    if (points.size() < 2 || !(width > 0)) return;
    auto& p = stroke_;
    p.clear();
    for (const QPointF& q : points) {
        const Point g = grid(q);
        if (p.empty() || g.x != p.back().x || g.y != p.back().y) p.push_back(g);
    }
    if (p.size() < 2) return;
    const double half = width * one / 2;
    const double limit = miterLimit * width * one;
    // One outline: each segment's two sides, offset by half the width, and
    // between segments a connecting edge on each side. On the outer side of
    // a turn it runs to the miter's tip and on to the next side (a bevel when
    // the tip lies beyond the limit); on the inner side it crosses back over
    // the stroke, where the overlap counts once under the non-zero rule.
    // Every point is a grid point plus an offset worked out from differences
    // of grid points, and a segment's sides depend on that segment alone, so
    // a stroke drawn in parts meets itself exactly.
    const std::size_t segments = p.size() - 1;
    auto& unit = units_;
    unit.clear();
    for (std::size_t i = 0; i < segments; ++i) {
        const double dx = static_cast<double>(p[i + 1].x - p[i].x);
        const double dy = static_cast<double>(p[i + 1].y - p[i].y);
        const double length = std::hypot(dx, dy);
        const double ux = dx / length, uy = dy / length;
        unit.push_back({ux, uy, static_cast<std::int64_t>(std::round(-uy * half)),
                        static_cast<std::int64_t>(std::round(ux * half))});
    }
    auto& lefts = lefts_;
    auto& rights = rights_;
    lefts.clear();
    rights.clear();
    for (std::size_t i = 0; i < segments; ++i) {
        const Unit& u = unit[i];
        if (i > 0) {
            // The join at p[i]: the tip, when within the limit, on the outer side.
            const Unit& a = unit[i - 1];
            const double dot = a.ux * u.ux + a.uy * u.uy;
            const double cross = a.ux * u.uy - a.uy * u.ux;
            const double cosine = std::sqrt(std::max((1 + dot) / 2, 0.0));
            if (cross != 0 && cosine > 0 && half / cosine <= limit) {
                // Along the sum of the two left normals, half / cos from the join.
                const double mx = -(a.uy + u.uy) * half / (1 + dot);
                const double my = (a.ux + u.ux) * half / (1 + dot);
                const Point at = p[i];
                if (cross > 0) {
                    rights.push_back({at.x - static_cast<std::int64_t>(std::round(mx)),
                                      at.y - static_cast<std::int64_t>(std::round(my))});
                } else {
                    lefts.push_back({at.x + static_cast<std::int64_t>(std::round(mx)),
                                     at.y + static_cast<std::int64_t>(std::round(my))});
                }
            }
        }
        lefts.push_back({p[i].x + u.nx, p[i].y + u.ny});
        lefts.push_back({p[i + 1].x + u.nx, p[i + 1].y + u.ny});
        rights.push_back({p[i].x - u.nx, p[i].y - u.ny});
        rights.push_back({p[i + 1].x - u.nx, p[i + 1].y - u.ny});
    }
    scratch_.assign(lefts.begin(), lefts.end());
    scratch_.insert(scratch_.end(), rights.rbegin(), rights.rend());
    addClosedPoints(scratch_, false);
}

void NeonCanvas::addClosedPoints(std::span<const Point> points, bool turnNegative) {
    if (points.size() < 3 || clip_.isEmpty()) return;
    const std::size_t n = points.size();
    // Every piece of a stroke and every disc turns the same way (negative in
    // grid coordinates), so overlapping pieces never cancel out.
    if (turnNegative) {
        double sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const Point& u = points[i];
            const Point& v = points[(i + 1) % n];
            sum += static_cast<double>(u.x) * static_cast<double>(v.y) -
                   static_cast<double>(v.x) * static_cast<double>(u.y);
        }
        if (sum > 0) {
            for (std::size_t i = n; i-- > 0;) addEdge(points[i], points[(i + n - 1) % n]);
            return;
        }
    }
    for (std::size_t i = 0; i < n; ++i) addEdge(points[i], points[(i + 1) % n]);
}

void NeonCanvas::addEdge(Point a, Point b) {
    if (a.y == b.y) return;
    int direction = 1;
    if (a.y > b.y) {
        std::swap(a, b);
        direction = -1;
    }
    const std::int64_t top = std::int64_t{clip_.top()} * one;
    const std::int64_t bottom = (std::int64_t{clip_.bottom()} + 1) * one;
    const std::int64_t y0 = std::max(a.y, top), y1 = std::min(b.y, bottom);
    if (y0 >= y1) return;
    const std::int64_t firstRow = floorDiv(y0, one);
    std::int64_t xa = y0 == a.y ? a.x : xAt(a.x, a.y, b.x, b.y, y0);
    // x where the edge crosses each row's lower boundary, one row after another.
    Steps boundary((firstRow + 1) * one - a.y, b.x - a.x, one * (b.x - a.x), b.y - a.y);
    for (std::int64_t row = firstRow; row * one < y1; ++row, boundary.next()) {
        const std::int64_t ya = std::max(y0, row * one), yb = std::min(y1, (row + 1) * one);
        const std::int64_t xb = yb == b.y ? b.x : a.x + boundary.value;
        addRun(static_cast<int>(row) - clip_.top(), xa, ya, xb, yb, direction);
        xa = xb;
    }
}

// One edge's piece within one pixel row, from (xa, ya) to (xb, yb), ya < yb.
void NeonCanvas::addRun(int row, std::int64_t xa, std::int64_t ya, std::int64_t xb, std::int64_t yb, int direction) {
    const std::int64_t left = std::int64_t{clip_.left()} * one;
    if (std::min(xa, xb) >= (std::int64_t{clip_.right()} + 1) * one) return; // reaches no pixel of the clip
    const std::int64_t ca = floorDiv(xa, one), cb = floorDiv(xb, one);
    if (ca == cb || std::max(xa, xb) < left) {
        addCell(row, xa, xb, (yb - ya) * direction);
        return;
    }
    // Split where the piece crosses pixel columns; the heights telescope, so
    // the parts add up to exactly the piece's height.
    const int step = cb > ca ? 1 : -1;
    const std::int64_t height = yb - ya;
    const std::int64_t firstEdge = step > 0 ? (ca + 1) * one : ca * one;
    Steps rise(step * (firstEdge - xa), height, one * height, step * (xb - xa));
    std::int64_t x = xa, y = ya;
    for (std::int64_t c = ca; c != cb; c += step, rise.next()) {
        const std::int64_t edge = step > 0 ? (c + 1) * one : c * one;
        const std::int64_t ye = ya + rise.value;
        addCell(row, x, edge, (ye - y) * direction);
        x = edge;
        y = ye;
    }
    addCell(row, x, xb, (yb - y) * direction);
}

// A piece within one pixel: from x offset xa to xb (grid units, the pixel
// being the one holding the lower of the two or the left of an edge at a
// pixel boundary) rising dy.
void NeonCanvas::addCell(int row, std::int64_t xa, std::int64_t xb, std::int64_t dy) {
    if (dy == 0) return;
    const std::int64_t pixel = floorDiv(std::min(xa, xb), one);
    const std::int64_t fa = xa - pixel * one, fb = xb - pixel * one;
    const std::int64_t area = dy * (2 * one - fa - fb); // dy * (one - mean offset) * 2
    std::int64_t column = pixel - clip_.left();
    const int width = clip_.width();
    if (column >= width) return;
    std::int32_t* line = acc_.data() + static_cast<std::ptrdiff_t>(row) * stride_;
    std::uint64_t* marks = blocks_.data() + static_cast<std::ptrdiff_t>(row) * blockWords_;
    const auto mark = [&](std::int64_t c) {
        marks[c >> (blockBits + 6)] |= std::uint64_t{1} << ((c >> blockBits) & 63);
    };
    if (column < 0) {
        // Left of the clip only the total reaches the pixels inside it.
        line[0] += static_cast<std::int32_t>(dy * 2 * one);
        column = 0;
        mark(0);
    } else {
        line[column] += static_cast<std::int32_t>(area);
        line[column + 1] += static_cast<std::int32_t>(dy * 2 * one - area);
        mark(column);
        mark(column + 1);
    }
    rowLow_ = rowHigh_ < rowLow_ ? row : std::min(rowLow_, row);
    rowHigh_ = std::max(rowHigh_, row);
}

void NeonCanvas::fill(const QColor& color) {
    if (rowHigh_ < rowLow_) return;
    const QRgb premultiplied = qPremultiply(color.rgba());
    const std::uint32_t blueRed = premultiplied & 0x00FF00FFu, alphaGreen = (premultiplied >> 8) & 0x00FF00FFu;
    const int width = clip_.width();
    // The colour scaled by a coverage, two channels at a time, each in 16
    // bits of a 32-bit word. Runs of one coverage (the inside of an area, a
    // stroke's core) reuse the last one worked out.
    std::int64_t litCover = 0;
    std::uint32_t lit = 0;
    const auto litFor = [&](std::int64_t cover) {
        if (cover == litCover) return lit;
        litCover = cover;
        const std::int64_t c = std::min<std::int64_t>(cover < 0 ? -cover : cover, fullCover);
        const auto alpha = static_cast<std::uint32_t>((c * 255 + fullCover / 2) / fullCover);
        const auto scaled = [alpha](std::uint32_t pair) {
            std::uint32_t t = pair * alpha + 0x00800080u;
            return ((t + ((t >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
        };
        lit = scaled(blueRed) | (scaled(alphaGreen) << 8);
        return lit;
    };
    for (int row = rowLow_; row <= rowHigh_; ++row) {
        std::int32_t* line = acc_.data() + static_cast<std::ptrdiff_t>(row) * stride_;
        std::uint64_t* marks = blocks_.data() + static_cast<std::ptrdiff_t>(row) * blockWords_;
        auto* pixels = reinterpret_cast<std::uint32_t*>(image_->scanLine(clip_.top() + row)) + clip_.left();
        std::int64_t cover = 0;
        for (int start = 0; start < width; start += 1 << blockBits) {
            const int end = std::min(width, start + (1 << blockBits));
            const int block = start >> blockBits;
            const bool marked = (marks[block >> 6] >> (block & 63)) & 1;
            if (!marked) {
                // Nothing changes within the block: it is all outside or all inside.
                if (cover != 0) addSaturated(pixels + start, end - start, litFor(cover));
                continue;
            }
            for (int x = start; x < end; ++x) {
                cover += line[x];
                if (cover != 0) addSaturated(pixels + x, 1, litFor(cover));
            }
            std::fill(line + start, line + end, 0);
        }
        line[width] = 0;
        std::fill(marks, marks + blockWords_, 0);
    }
    rowLow_ = 0;
    rowHigh_ = -1;
}

} // namespace talvane
