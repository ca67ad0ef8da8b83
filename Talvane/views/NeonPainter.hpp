#pragma once

#include "Talvane/views/waveform/NeonCanvas.hpp"

#include <QColor>
#include <QPointF>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace talvane {

// SplitMix64: a tiny generator whose output is the same on every machine, so
// the ribbons look the same on every launch.
struct SplitMix64 {
    std::uint64_t state = 0;

    std::uint64_t next();
    // A double in [a, b], both ends reachable, without the bias of a modulo.
    double uniform(double a, double b);
    // A seed in 1 ... 2^32 - 1.
    std::uint32_t seed();
};

// Paints the neon look of the live waveform: per source a bundle of thin
// glowing ribbons whose height follows the level of each column, wiggling
// along a sine and roughened by a per-ribbon value noise, faint areas under
// some ribbons, sparks on some loud columns and dots on the voice's crest.
//
// Everything drawn for a column depends only on the column's absolute index,
// its value and its neighbours, never on where a run starts: a column painted
// alone gives the same pixels as the same column painted inside a longer run,
// which is what lets the tiles paint only the newly finished span.
//
// Coordinates grow upward (the caller's canvas turns them into a top-down
// bitmap's). Main thread only.
class NeonPainter {
public:
    // The normalised levels (0 to 1) of one time column.
    struct Column {
        double voice = 0;
        double noise = 0;

        bool operator==(const Column&) const = default;
    };

    struct Ribbon {
        double hue = 0;   // degrees
        double gain = 1;  // share of the amplitude it reaches
        double freq = 0;  // radians per point of x
        double phase = 0; // radians
        std::uint32_t seed = 1;
        std::optional<QColor> stroke;
        std::optional<QColor> fill;

        bool operator==(const Ribbon&) const = default;
    };

    struct Source {
        std::vector<Ribbon> ribbons; // at least one
        int holdLow = 1;             // range of a noise cell's length, in columns
        int holdHigh = 1;
        double spikeExp = 1;
        double stroke = 1; // line width
        double light = 1;  // alpha of the strokes
        int fills = 1;     // ribbons with a filled area under them, at least 1
        bool crest = false;
        double (*level)(const Column&) = nullptr;

        // A copy whose ribbons carry their stroke and fill colours.
        Source colored() const;
    };

    static constexpr std::uint64_t ribbonSeed = 0x5EED0F116175;
    static constexpr std::array<double, 8> voiceHues{190, 198, 207, 216, 226, 236, 246, 256};
    static constexpr std::array<double, 3> noiseHues{4, 16, 30};
    static const QColor& crestColor();

    // The two sources of the waveform, coloured, from one generator seeded
    // with ribbonSeed (voice ribbons first).
    NeonPainter();

    Source voice;
    Source noise;

    // One ribbon per hue, in order; the generator advances.
    static std::vector<Ribbon> makeRibbons(std::span<const double> hues, SplitMix64& generator);
    // The ribbon's value noise (0 to 1) at an absolute column, possibly negative.
    static double ribbonNoise(const Ribbon& ribbon, const Source& source, long long column);
    // A hue in degrees brought into 0 ... 360.
    static double normalizedHue(double degrees);

    // Paints one source over consecutive columns: values[i] is the level of
    // absolute column first + i, drawn at columnX(first + i, dx) - origin
    // (origin is the canvas's left edge in whole pixels of the same strip);
    // dx is the column spacing, baseline the y of the zero level and
    // amplitude the height a full level reaches above it. Adds light within
    // the canvas's clip.
    void paint(const Source& source, std::span<const double> values, long long first, long long origin,
               NeonCanvas& canvas, double dx, double baseline, double amplitude);
    // Where a column lies in the strip: its place rounded to the canvas's
    // grid before any origin is taken off, so a whole-pixel origin moves it
    // exactly and canvases with different origins agree to the bit.
    static double columnX(long long column, double dx);

private:
    std::vector<double> crest_;   // per column the highest ribbon y of the current paint
    std::vector<QPointF> points_; // one ribbon
    std::vector<QPointF> area_;   // one ribbon's filled area
    std::vector<double> xs_;      // x of each column of the current paint
    std::vector<double> phases_;  // column times spacing, the start of each ribbon's sine argument
};

} // namespace talvane
