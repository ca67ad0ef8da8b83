#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace talvane {

// Draws the neon waveform's shapes into a premultiplied ARGB bitmap: closed
// polygons, polylines stroked with mitred joins and flat ends, rectangles and
// small discs, antialiased by the exact area each covers in a pixel and added
// to what is there (overlapping light brightens, never darkens).
//
// Shapes are built up and then lit at once with fill(colour): overlapping
// parts of one shape count once (non-zero winding), as a stroked path would.
//
// Coordinates are first put on a grid of 1/64 pixel and everything after that
// is integer arithmetic relative to that grid, so moving a shape by whole
// pixels moves its pixels exactly and a clip changes nothing inside it: a span
// painted alone matches the same span painted as part of a wider picture.
// QPainter cannot promise that and, on larger fills, hands work to Qt's
// thread pool and waits for it, which costs more than the drawing here.
//
// With `upward`, y grows from the bottom edge of the image. Main thread only.
class NeonCanvas {
public:
    // Draws into `image` (Format_ARGB32_Premultiplied), only inside `clip`
    // (top-down pixels of the image), which the canvas keeps to the image.
    NeonCanvas() = default; // draws nowhere until reset
    NeonCanvas(QImage& image, const QRect& clip, bool upward);
    // Draws elsewhere, keeping the working memory.
    void reset(QImage& image, const QRect& clip, bool upward);

    const QRect& clip() const { return clip_; }
    QImage* image() const { return image_; } // none until reset
    int height() const { return height_; }
    // The clip in the canvas's own coordinates (y grows upward when `upward`).
    QRectF clipRect() const;

    void addPolygon(std::span<const QPointF> points);
    // A polyline `width` wide; a join whose tip lies farther than
    // `miterLimit` widths from its point is bevelled.
    void addStroke(std::span<const QPointF> points, double width, double miterLimit);
    void addRect(const QRectF& rect);
    void addDisc(QPointF centre, double radius);
    // Adds the shape built so far, in `color`, to the image and starts a new one.
    void fill(const QColor& color);
    // addRect(rect) and fill(color) in one: with no other shape pending, its
    // pixels are lit directly from the overlap of the rectangle and each pixel.
    void fillRect(const QRectF& rect, const QColor& color);

    // Grid steps per pixel.
    static constexpr int one = 64;

private:
    struct Point {
        std::int64_t x, y;
    };

    Point grid(QPointF p) const;
    void addEdge(Point from, Point to);
    struct Row; // one accumulator row and what tells where it holds changes
    template <int direction, bool rising>
    void addInside(const Row& row, std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by, std::int64_t y0,
                   std::int64_t y1);
    void addRun(const Row& row, std::int64_t xa, std::int64_t ya, std::int64_t xb, std::int64_t yb, int direction);
    void addClosedPoints(std::span<const Point> points, bool turnNegative);

    QImage* image_ = nullptr;
    int height_ = 0; // the image's, read once: every point drawn upward needs it
    QRect clip_;
    bool upward_ = false;
    int stride_ = 4;                   // accumulator cells per row: the clip's width and two past it, in groups of four
    std::vector<std::int32_t> acc_;    // per pixel, the change of signed coverage from its left neighbour
    int words_ = 1;                    // words of marks per row
    std::vector<std::uint64_t> marks_; // per row, a bit for each group of four cells holding a change
    int rowLow_ = 0, rowHigh_ = -1;    // rows holding changes
    struct Unit {
        double ux, uy;       // direction
        std::int64_t nx, ny; // left normal, half a width long, on the grid
    };
    // What a disc of up to a pixel's radius adds to the accumulator depends
    // only on where its centre lies within a pixel: once worked out, it is
    // added again directly wherever the disc lies wholly inside the clip.
    struct DiscCells {
        static constexpr int rows = 3, columns = 4; // around the centre's pixel: one before, two after
        bool ready = false;
        std::array<std::int32_t, rows * columns> cells{};
        struct Span {
            std::int8_t low, high; // the first and last cell of a row holding a change; none when high < 0
        };
        std::array<Span, rows> spans{};
    };
    // Where a disc's cells are kept, when it can be drawn from them; drawn
    // from them once they are ready.
    DiscCells* knownDisc(Point centre, double radius);
    void addKnownDisc(const DiscCells& known, Point centre);
    std::int32_t* discCorner(Point centre); // the block's first cell
    double discRadius_ = 0;
    std::vector<DiscCells> discs_; // by the centre's place within its pixel
    std::vector<Point> scratch_;
    std::vector<Point> stroke_, lefts_, rights_;
    std::vector<Unit> units_;
};

} // namespace talvane
