/*
 * Draws the voice and noise bands as layers of coloured ribbons on a NeonCanvas. The constructor
 * takes each ribbon's gain, frequency, phase and noise seed from one SplitMix64 started at
 * ribbonSeed, then colours it from its hue. paint lays down sparks, then for each ribbon a wave
 * shaped by smoothed value noise, filled for some ribbons and always stroked, then dots along the
 * highest wave. The canvas gathers the shapes added since its last fill and paints them in that
 * fill's colour, so each add is followed by its own fill.
 */
#include "Talvane/views/NeonPainter.hpp"

#include "Talvane/views/Theme.hpp"
#include "Talvane/views/waveform/FloorDiv.hpp"

#include <algorithm>
#include <cmath>

namespace talvane {

namespace {

// Multiplication by 2^-53 turns a 53-bit integer into a fraction exactly.
constexpr double twoToMinus53 = 1.0 / 9007199254740992.0;
constexpr std::uint64_t twoTo53 = std::uint64_t{1} << 53;

// For example t = 0.5 gives 0.5 and t = 0.25 gives 0.15625; the slope is zero at both ends, so
// neighbouring cells join without a corner.
double smoothstep(double t) {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    return (3 - 2 * t) * t * t;
}

// A hash of the cell index and the seed, mapped to 0 ... 0.9999 in steps of 1/10000; the same cell
// and seed always give the same value.
double cellValue(long long j, std::uint32_t seed) {
    std::uint32_t u = static_cast<std::uint32_t>(j) * 0x9E3779B1u;
    u ^= seed;
    u ^= u >> 15;
    u *= 0x85EBCA77u;
    u ^= u >> 13;
    return static_cast<double>(u % 10000) / 10000;
}

// How many columns one value-noise cell of the ribbon lasts.
long long cellPeriod(const NeonPainter::Ribbon& ribbon, const NeonPainter::Source& source) {
    // With the voice's hold of 3 to 5, seed % 3 picks a period of 3, 4 or 5 columns.
    const long long cells = source.holdHigh - source.holdLow + 1;
    return source.holdLow + static_cast<long long>(ribbon.seed % static_cast<std::uint64_t>(cells));
}

QColor hsb(double hue, double saturation, double brightness, double alpha) {
    return QColor::fromHsvF(static_cast<float>(hue), static_cast<float>(saturation), static_cast<float>(brightness),
                            Theme::unitAlpha(alpha));
}

NeonPainter::Source source(std::vector<NeonPainter::Ribbon> ribbons, int holdLow, int holdHigh, double spikeExp,
                           double stroke, double light, int fills, bool crest,
                           double (*level)(const NeonPainter::Column&)) {
    NeonPainter::Source s;
    s.ribbons = std::move(ribbons);
    s.holdLow = holdLow;
    s.holdHigh = holdHigh;
    s.spikeExp = spikeExp;
    s.stroke = stroke;
    s.light = light;
    s.fills = fills;
    s.crest = crest;
    s.level = level;
    return s.colored();
}

} // namespace

std::uint64_t SplitMix64::next() {
    state += 0x9E3779B97F4A7C15u;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

double SplitMix64::uniform(double a, double b) {
    // Lemire's multiply-and-reject over 2^53 + 1 outcomes: the 128-bit
    // product's high half is the outcome, its low half decides rejection.
    constexpr unsigned __int128 outcomes = static_cast<unsigned __int128>(twoTo53) + 1;
    constexpr std::uint64_t threshold = twoTo53 - 2047; // 2^64 mod (2^53 + 1)
    for (;;) {
        const unsigned __int128 product = static_cast<unsigned __int128>(next()) * outcomes;
        if (static_cast<std::uint64_t>(product) < threshold) continue;
        const auto k = static_cast<std::uint64_t>(product >> 64);
        if (k == twoTo53) return b;
        return a + static_cast<double>(k) * twoToMinus53 * (b - a);
    }
}

// A nonzero u from 1 to 2^32 - 1 maps to 1 ... 2^32 - 1 (u = 1 gives 1, the largest u the largest
// seed), so a seed is never zero.
std::uint32_t SplitMix64::seed() {
    for (;;) {
        const auto u = static_cast<std::uint32_t>(next());
        if (u == 0) continue;
        return static_cast<std::uint32_t>((std::uint64_t{u} * 0xFFFFFFFFu) >> 32) + 1;
    }
}

const QColor& NeonPainter::crestColor() {
    static const QColor color = hsb(223.0 / 360, 0.4, 1, 0.85);
    return color;
}

NeonPainter::NeonPainter() {
    SplitMix64 generator{ribbonSeed};
    auto voiceRibbons = makeRibbons(voiceHues, generator);
    auto noiseRibbons = makeRibbons(noiseHues, generator);
    // Voice: cells of 3 to 5 columns, spike exponent 1.8, strokes 1.6 wide at alpha 0.75, up to
    // three filled ribbons, with crest dots.
    voice = source(std::move(voiceRibbons), 3, 5, 1.8, 1.6, 0.75, 3, true, [](const Column& c) { return c.voice; });
    noise = source(std::move(noiseRibbons), 2, 4, 1.4, 1.0, 0.4, 1, false, [](const Column& c) { return c.noise; });
}

// Each ribbon draws four values in a fixed order from the shared generator, and the voice ribbons
// are made before the noise ones, so changing either order changes every ribbon after it.
std::vector<NeonPainter::Ribbon> NeonPainter::makeRibbons(std::span<const double> hues, SplitMix64& generator) {
    std::vector<Ribbon> ribbons;
    ribbons.reserve(hues.size());
    for (const double hue : hues) {
        Ribbon r;
        r.hue = hue;
        r.gain = generator.uniform(0.55, 1);
        r.freq = generator.uniform(0.006, 0.018);
        r.phase = generator.uniform(0, 2 * M_PI);
        r.seed = generator.seed();
        ribbons.push_back(r);
    }
    return ribbons;
}

// The inner fmod keeps the sign, so -30 becomes 330 and 390 becomes 30.
double NeonPainter::normalizedHue(double degrees) { return std::fmod(std::fmod(degrees, 360) + 360, 360); }

NeonPainter::Source NeonPainter::Source::colored() const {
    Source s = *this;
    for (auto& r : s.ribbons) {
        const double h = normalizedHue(r.hue) / 360;
        r.stroke = hsb(h, 0.8, 1, light);
        r.fill = hsb(h, 0.9, 1, 0.09);
    }
    return s;
}

// Floor division keeps negative columns correct: with period 4, column -1 lies in cell -1 at t =
// 0.75, so it blends cells -1 and 0 by 0.84375.
double NeonPainter::ribbonNoise(const Ribbon& ribbon, const Source& source, long long column) {
    const long long period = cellPeriod(ribbon, source);
    const long long k = floorDiv(column, period);
    const double t = static_cast<double>(column - k * period) / static_cast<double>(period);
    const double s = smoothstep(t);
    const double v0 = cellValue(k, ribbon.seed);
    const double v1 = cellValue(k + 1, ribbon.seed);
    return v0 + (v1 - v0) * s;
}

// Rounded to the canvas grid, so a column's x is the same exact value whichever span of columns is
// being painted.
double NeonPainter::columnX(long long column, double dx) {
    constexpr auto one = static_cast<double>(NeonCanvas::one);
    return std::round(static_cast<double>(column) * dx * one) / one;
}

void NeonPainter::paint(const Source& source, std::span<const double> values, long long first, long long origin,
                        NeonCanvas& canvas, double dx, double baseline, double amplitude) {
    const int n = static_cast<int>(values.size());
    if (n == 0 || source.ribbons.empty()) return;
    // Both are on the grid and well inside 2^53 / 64: the difference is exact.
    const auto left = static_cast<double>(origin);
    xs_.resize(static_cast<std::size_t>(n));
    phases_.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        xs_[static_cast<std::size_t>(i)] = columnX(first + i, dx) - left;
        phases_[static_cast<std::size_t>(i)] = static_cast<double>(first + i) * dx;
    }

    // Sparks: about one loud column in five, always the same columns.
    const double sparkHue = normalizedHue(source.ribbons[source.ribbons.size() / 2].hue) / 360;
    for (int i = 0; i < n; ++i) {
        const double v = values[static_cast<std::size_t>(i)];
        if (!(v > 0.08)) continue;
        // Hashing the absolute column keeps the same columns sparking however the view scrolls;
        // bits 8 and up give the spark's strength e.
        std::uint32_t u = static_cast<std::uint32_t>(first + i) * 0x9E3779B1u;
        u ^= u >> 16;
        if (u % 5 != 0) continue;
        const double e = static_cast<double>((u >> 8) % 1000) / 1000;
        canvas.fillRect(
            QRectF(xs_[static_cast<std::size_t>(i)] - 0.5, baseline - 4, 1, (0.6 + 1.2 * e) * v * amplitude + 4),
            hsb(sparkHue, 0.64, 1, 0.12 + 0.3 * e));
    }

    // Zeroed at each call; each column keeps the largest y any ribbon reached.
    if (source.crest) crest_.assign(static_cast<std::size_t>(n), 0);

    const int count = static_cast<int>(source.ribbons.size());
    // With, say, six ribbons and three fills the step is 2, so ribbons 0, 2 and 4 are filled; with
    // fewer ribbons than fills each one is filled.
    const int step = std::max(count / std::max(source.fills, 1), 1);
    // A miter at most ten line widths long end to end reaches five from the join.
    constexpr double miterLimit = 5;
    for (int p = 0; p < count; ++p) {
        const Ribbon& ribbon = source.ribbons[static_cast<std::size_t>(p)];
        points_.clear();
        // The value noise walked cell by cell: the same values ribbonNoise gives.
        const long long period = cellPeriod(ribbon, source);
        long long k = floorDiv(first, period);
        // r is the column's place within its cell; on reaching the period the next cell's value
        // slides down and one new value is hashed.
        long long r = first - k * period;
        double v0 = cellValue(k, ribbon.seed), v1 = cellValue(k + 1, ribbon.seed);
        for (int i = 0; i < n; ++i) {
            const auto at = static_cast<std::size_t>(i);
            const double v = values[at];
            const double noise = v0 + (v1 - v0) * smoothstep(static_cast<double>(r) / static_cast<double>(period));
            if (++r == period) {
                r = 0;
                ++k;
                v0 = v1;
                v1 = cellValue(k + 1, ribbon.seed);
            }
            // The noise, raised to spikeExp, scales the level between 12 % and 100 %: noise 0.5
            // with exponent 1.8 gives about 0.373.
            const double amp = (std::pow(noise, source.spikeExp) * 0.88 + 0.12) * v * ribbon.gain;
            const double s = std::sin(phases_[at] * ribbon.freq + ribbon.phase);
            // The sine's swing grows with amp and never falls below 2, so a silent column still
            // ripples around the baseline.
            const double y = amp * amplitude + (s * (amp * 10 + 2) + baseline);
            points_.emplace_back(xs_[at], y);
            if (source.crest) crest_[at] = std::max(crest_[at], y);
        }
        if (p % step == 0 && p / step < source.fills) {
            // The wave closed back along the baseline from the last column to the first; it is
            // filled before the stroke so the stroke lies on top.
            area_ = points_;
            area_.emplace_back(xs_.back(), baseline);
            area_.emplace_back(xs_.front(), baseline);
            canvas.addPolygon(area_);
            canvas.fill(ribbon.fill.value_or(Qt::transparent));
        }
        canvas.addStroke(points_, source.stroke, miterLimit);
        canvas.fill(ribbon.stroke.value_or(Qt::transparent));
    }

    if (source.crest) {
        for (int i = 0; i < n; ++i) {
            const double y = crest_[static_cast<std::size_t>(i)];
            // Only crests more than 3 above the baseline get a dot; all the dots are then painted
            // by one fill.
            if (y > baseline + 3) canvas.addDisc(QPointF(xs_[static_cast<std::size_t>(i)], y), 0.8);
        }
        canvas.fill(crestColor());
    }
}

} // namespace talvane
