#pragma once

#include "Talvane/views/waveform/NeonCanvas.hpp"
#include "Talvane/views/waveform/PixelRows.hpp"

#include <QImage>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QPainter;

namespace talvane {

// The painted waveform as a strip of bitmap tiles 144 pixels wide that scroll
// left as time passes: each step paints only the pixel columns just finished,
// never the whole picture, and old tiles are recycled for new positions. Two
// reduced copies of the strip ("blooms") lie beneath the tiles and give the
// glow when they are stretched back to full size.
//
// Pixel x is the absolute horizontal position in the strip, one pixel per
// point, growing with time; pixel 144t is the left edge of tile t. The tiles
// and blooms are drawn by draw() at the place the last slide put them, gliding
// there over about one update interval. Main thread only.
class NeonTiles {
public:
    static constexpr int tileWidth = 144;

    struct BloomRow {
        int factor;
        double opacity;
    };
    // Coarsest first: the factor-24 bloom is made from the factor-8 one.
    static constexpr std::array<BloomRow, 2> bloomTable{{{24, 0.8}, {8, 0.6}}};

    struct Tile {
        QImage image;
        std::optional<int> index; // none while the tile is free
        bool shown = false;       // the image holds something worth drawing
        bool stale = false;       // the image holds an old picture, never drawn, cleared when taken up again
    };

    struct Bloom {
        int factor = 1;
        double opacity = 1;
        QImage image;
        int first = 0; // bloom pixel of the image's left edge, in units of factor strip pixels
        bool shown = false;

        // Scrolls the image left by whole tiles until bloom pixel `to` fits.
        void shift(int to);
    };

    // Called once per affected tile with a canvas on the tile's image (clipped
    // to the span, y growing upward), the caller's first column and the
    // tile's left pixel.
    using Painter = std::function<void(NeonCanvas& canvas, long long first, double origin)>;
    // Seconds on a monotonic clock; the slides are timed with it.
    using Clock = std::function<double()>;

    explicit NeonTiles(Clock clock = {});

    // Builds or clears the tiles and blooms for a view of width × height
    // points whose visible history starts at pixel `first`.
    void resize(int first, double width, double height);
    // The tile holding `index`, or the oldest one recycled for it and
    // cleared; none when every tile holds a newer index.
    Tile* tile(int index);
    // Repaints pixel columns from (inclusive) to (exclusive) and the blooms under them.
    void paint(int from, int to, const Painter& painter, long long first);
    // The same for columns already painted into `painted` (its column 0 is
    // pixel `from`, its rows the tiles'), whose light is added to the tiles
    // as if painted there; those columns of `painted` are left clear.
    void place(int from, int to, QImage& painted);
    // Places everything so that pixel `offset` sits at the right edge `width`,
    // snapped to the pixel grid of `scale`, gliding there unless `immediate`.
    void slide(bool immediate, double offset, double width, double scale);
    // How far the shown picture trails the last slide's place at the given time.
    double presentationOffset(double now) const;
    // Whether a glide is still under way at the given time.
    bool sliding(double now) const;
    // Draws blooms, then tiles, at their shown place (the view's coordinates, top-down).
    void draw(QPainter& painter, double now) const;
    // Draws the lit strip over `frame` (device pixels at `scale`, the view's
    // top-left at the frame's) at the shown place snapped to whole device
    // pixels: the same picture as draw() in one pass of our own, without
    // Qt's stretching. Draws nothing and answers false unless scale is 1 or 2.
    bool compose(QImage& frame, int scale, double now) const;
    // The lit strip as compose() lays it, one device row at a time: `row` is
    // handed y and the strip's `width` pixels in that row (device pixels from
    // the view's left edge, valid until the next row), or null where the
    // strip does not reach, for y = 0 ... height - 1. Hands nothing and
    // answers false unless scale is 1 or 2.
    using StripRow = std::function<void(int y, const std::uint32_t* strip)>;
    bool compose(int scale, double now, int width, int height, const StripRow& row) const;

    double now() const { return clock_(); }
    int height() const { return height_; }
    const std::vector<Tile>& tiles() const { return tiles_; }
    const std::vector<Bloom>& blooms() const { return blooms_; }
    // The tiles over their blooms as draw() would stretch them, one pixel per
    // strip pixel, from two pixels before the visible history on: strip pixel
    // p in column p mod width (transparent where nothing lies).
    const QImage& lit() const { return lit_; }
    std::optional<double> lastShift() const { return lastShift_; }

    // Whether the lit strip is worked out in 256-bit registers: true where the
    // processor has them. The narrower code gives the same bytes; tests turn
    // this off to compare the two.
    static bool wideLanes;

private:
    struct Painted {
        int left;
        const QImage* image;
    };
    // Two neighbouring bloom pixels, for stretching a bloom.
    struct Tap {
        int a = 0, b = 0;
    };
    // Where a column lies within a bloom pixel: whether its taps start at the
    // pixel before, and b's weight.
    struct Phase {
        int before = 0;
        long weight = 0;
    };
    // Columns first ... end - 1 whose taps read the same two bloom pixels.
    struct TapRun {
        std::size_t first = 0, end = 0;
    };
    // Strip pixels first ... first + count - 1 of a relit span, lying in one
    // tile: the lit strip's column of the first and the tile's pixel beneath
    // it in row 0 (none where no painted tile lies).
    struct Piece {
        int first = 0, count = 0, column = 0;
        const std::uint32_t* top = nullptr;
    };
    struct Glide {
        double from = 0;
        double start = 0;
        double duration = 0;
    };

    void reset(int first);
    // The tile for `index` as tile() finds it, an old picture left in place.
    Tile* claim(int index);
    // The blooms under pixel columns from ... to - 1 of the tiles in
    // painted_, and the lit strip over them.
    void finishPaint(int from, int to);
    // Brings the lit strip up to date over strip pixels from ... to - 1. Built
    // twice like the row functions (see PixelRows.hpp): its SIMD must not
    // stall behind dirty wide registers.
    TALVANE_ROW_CLONES void relight(int from, int to);
    double shownShift(double now) const;

    Clock clock_;
    std::vector<Tile> tiles_;
    std::vector<Bloom> blooms_;
    int height_ = 0;
    int historyStart_ = 0; // the first pixel of the visible history
    double lastPlaced_ = 0;
    std::optional<double> lastShift_;
    std::optional<Glide> glide_;
    std::vector<Painted> painted_;     // tiles touched by the current paint, for the blooms
    std::vector<std::uint16_t> sums_;  // scratch for reducing into the blooms
    std::vector<std::int32_t> totals_; // and for weighing their rows
    NeonCanvas canvas_;                // reused for every tile painted
    QImage lit_;
    // Scratch for relight: every bloom row stretched over the span (rows
    // without glow point at a clear one), one bloom's column taps, the span's pieces.
    std::vector<std::uint16_t> stretched_;
    std::vector<const std::uint16_t*> stretchedRows_;
    std::vector<Tap> columnTaps_;
    std::vector<std::uint32_t> columnWeights_; // the taps' weights in 14 bits, a's in the low half
    std::vector<TapRun> tapRuns_;
    std::vector<Phase> phases_;
    std::vector<Piece> pieces_;
    mutable std::vector<std::uint32_t> rows_; // scratch for compose
};

} // namespace talvane
