/*
 * Keeps the painted waveform strip in a ring of fixed-width tile bitmaps and composites it, with
 * two reduced glow layers, into one wrapping bitmap for display. Call resize before anything else;
 * it also calls reset. paint() hands the caller's Painter a canvas clipped to each tile's part of
 * a span, area-reduces the changed pixels into the factor-8 bloom and that into the factor-24
 * bloom, and then relight() rebuilds that stretch of lit_. compose() copies lit_ into a frame at
 * scale 1 or 2, offset by the shift that slide() records and glides toward. draw() paints the same
 * layers with QPainter instead.
 */
#include "Talvane/views/NeonTiles.hpp"

#include "Talvane/views/PixelRows.hpp"

#include <QPainter>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace talvane {

namespace {

// The default clock. The steady clock never goes back, so glide timing ignores changes to the wall
// clock.
double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Allocation can fail for large sizes and leave a null image. Callers drop those, so tiles_ and
// blooms_ may hold fewer entries than asked for.
QImage bitmap(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (!image.isNull()) image.fill(Qt::transparent);
    return image;
}

// Replaces target's columns from x on with source's columns x0 ... x1 - 1
// reduced by `factor` in width and to the target's height, each result pixel
// the average of the area it covers (a bilinear reduction would skip most of
// the strip and make the glow flicker). Rows are weighed by the share of
// them that falls into the result row.
void reduceInto(QImage& target, int x, const QImage& source, int x0, int x1, int factor,
                std::vector<std::uint64_t>& sums) {
    // Source pixels past the last whole group are left out: x1 - x0 = 20 with factor 8 gives 2
    // columns built from 16 pixels.
    const int columns = (x1 - x0) / factor;
    const int rows = target.height(), sourceRows = source.height();
    if (columns <= 0 || rows <= 0 || sourceRows <= 0) return;
    // Per source row, each group of `factor` pixels summed per channel; two
    // channels share a 64-bit word in 32-bit lanes (blue and red, green and alpha).
    sums.assign(static_cast<std::size_t>(columns) * 2 * static_cast<std::size_t>(sourceRows), 0);
    for (int y = 0; y < sourceRows; ++y) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(source.constScanLine(y)) + x0;
        std::uint64_t* out = sums.data() + static_cast<std::ptrdiff_t>(y) * columns * 2;
        for (int c = 0; c < columns; ++c) {
            std::uint64_t br = 0, ga = 0;
            for (int k = 0; k < factor; ++k) {
                const std::uint64_t p = line[c * factor + k];
                // A channel's sum stays below 256 * factor, well inside its 32-bit lane, so the
                // packed adds never carry into the other channel.
                br += (p & 0xFFu) | ((p & 0xFF0000u) << 16);
                ga += ((p >> 8) & 0xFFu) | ((p & 0xFF000000u) << 8);
            }
            out[2 * c] = br;
            out[2 * c + 1] = ga;
        }
    }
    // Each result row spans rowShare source rows. With 300 source rows and 37 result rows that is
    // about 8.11, so row 1 covers 8.11 to 16.22 and takes 0.89 of row 8 and 0.22 of row 16. The
    // total weight is factor times rowShare, which is `area`.
    const double rowShare = static_cast<double>(sourceRows) / rows;
    const double area = rowShare * factor;
    for (int j = 0; j < rows; ++j) {
        const double top = j * rowShare, bottom = (j + 1) * rowShare;
        std::array<double, 4> channel{};
        auto* out = reinterpret_cast<std::uint32_t*>(target.scanLine(j)) + x;
        for (int c = 0; c < columns; ++c) {
            channel.fill(0);
            for (int y = static_cast<int>(top); y < sourceRows && y < bottom; ++y) {
                const double weight = std::min<double>(y + 1, bottom) - std::max<double>(y, top);
                const std::uint64_t* in = sums.data() + (static_cast<std::ptrdiff_t>(y) * columns + c) * 2;
                // The lanes unpack as blue, green, red and alpha, matching the byte shifts 0, 8,
                // 16 and 24 used to rebuild the pixel below.
                channel[0] += weight * static_cast<double>(in[0] & 0xFFFFFFFFu);
                channel[1] += weight * static_cast<double>(in[1] & 0xFFFFFFFFu);
                channel[2] += weight * static_cast<double>(in[0] >> 32);
                channel[3] += weight * static_cast<double>(in[1] >> 32);
            }
            std::uint32_t pixel = 0;
            for (int k = 0; k < 4; ++k)
                pixel |= static_cast<std::uint32_t>(
                             std::clamp(std::round(channel[static_cast<std::size_t>(k)] / area), 0.0, 255.0))
                         << (8 * k);
            out[c] = pixel;
        }
    }
}

} // namespace

// An empty clock falls back to the steady clock.
NeonTiles::NeonTiles(Clock clock) : clock_(clock ? std::move(clock) : Clock(steadySeconds)) {}

void NeonTiles::Bloom::shift(int to) {
    // `over` is how many pixels the exclusive end `to` lies past the right edge. The image moves
    // left in whole tile steps, so `first` stays a tile's left edge divided by factor, as reset
    // sets it.
    const int over = to - first - image.width();
    if (over < 1) return;
    const int step = tileWidth / factor;
    const int e = step * ((over + step - 1) / step);
    // Parts moved in from beyond the right edge come out transparent.
    image = image.copy(e, 0, image.width(), image.height());
    first += e;
}

void NeonTiles::resize(int first, double width, double height) {
    // Non-finite sizes become 0, and sizes are capped at 1e6 so the int casts cannot overflow.
    const int h = static_cast<int>(std::isfinite(height) ? std::clamp(height, 0.0, 1e6) : 0);
    const double w = std::isfinite(width) ? std::clamp(width, 0.0, 1e6) : 0;
    // Two tiles more than the width needs. lit_ is n tiles wide and wraps, so it needs this count
    // too.
    const int n = static_cast<int>(std::ceil(w / tileWidth)) + 2;
    // Bitmaps are rebuilt only when the height or the tile count changes; otherwise reset just
    // clears them.
    if (h != height_ || static_cast<int>(tiles_.size()) != n) {
        blooms_.clear();
        tiles_.clear();
        for (const auto& row : bloomTable) {
            // Each bloom spans one tile width more than the n tiles cover.
            const int bw = (n * tileWidth + tileWidth) / row.factor;
            Bloom bloom;
            bloom.factor = row.factor;
            bloom.opacity = row.opacity;
            bloom.image = bitmap(std::max(bw, 1), std::max(h / row.factor, 1));
            if (!bloom.image.isNull()) blooms_.push_back(std::move(bloom));
        }
        for (int i = 0; i < n; ++i) {
            Tile tile;
            tile.image = bitmap(tileWidth, std::max(h, 1));
            if (!tile.image.isNull()) tiles_.push_back(std::move(tile));
        }
        lit_ = bitmap(n * tileWidth, std::max(h, 1));
        height_ = h;
    }
    reset(first);
}

void NeonTiles::reset(int first) {
    for (auto& tile : tiles_) {
        tile.index.reset();
        tile.image.fill(Qt::transparent);
        tile.shown = false;
    }
    for (auto& bloom : blooms_) {
        // The bloom's left edge is the left edge of the tile holding `first`, in bloom pixels;
        // floorDiv keeps negative strips aligned too.
        bloom.first = static_cast<int>(floorDiv(first, tileWidth) * tileWidth / bloom.factor);
        bloom.image.fill(Qt::transparent);
        bloom.shown = false;
    }
    if (!lit_.isNull()) lit_.fill(Qt::transparent);
    // Without a last shift, the next slide places the strip at once instead of gliding.
    lastShift_.reset();
    glide_.reset();
}

// Returns the tile holding index, or else recycles a free tile or the one with the lowest index.
// With tiles 5, 6 and 7, asking for 8 reuses 5; asking for 4 returns null, because it would evict
// a newer tile.
NeonTiles::Tile* NeonTiles::tile(int index) {
    Tile* oldest = nullptr;
    for (auto& t : tiles_) {
        if (t.index == index) return &t;
        // A free tile is older than any that holds an index; ties go to the earlier one.
        if (!oldest || (oldest->index && (!t.index || *t.index < *oldest->index))) oldest = &t;
    }
    if (!oldest) return nullptr;
    if (oldest->index && *oldest->index >= index) return nullptr;
    oldest->image.fill(Qt::transparent);
    oldest->shown = false;
    oldest->index = index;
    return oldest;
}

void NeonTiles::paint(int from, int to, const Painter& painter, long long first) {
    // Strips 8 or fewer pixels high paint nothing. painted_ lists only the tiles touched by this
    // call.
    if (from >= to || height_ <= 8) return;
    painted_.clear();
    const long long firstTile = floorDiv(from, tileWidth), lastTile = floorDiv(to - 1, tileWidth);
    for (long long t = firstTile; t <= lastTile; ++t) {
        // A null tile leaves its part of the span unpainted.
        Tile* tile = this->tile(static_cast<int>(t));
        if (!tile) continue;
        const int f = static_cast<int>(t * tileWidth);
        const int x0 = std::max(from, f);
        const int x1 = std::min(to, f + tileWidth);
        // The clip is the span's part of this tile, in tile-local x. The painter gets the tile's
        // strip left edge as its origin, so a column lands at the same absolute place in every
        // tile.
        canvas_.reset(tile->image, QRect(x0 - f, 0, x1 - x0, tile->image.height()), true);
        painter(canvas_, first, f);
        tile->shown = true;
        painted_.push_back({f, &tile->image});
    }
    // The bloom path needs exactly factor 24 at index 0 and factor 8 at index 1, because 24 = 3 *
    // 8 lets the coarse bloom be reduced from the fine one. Any other set only relights the span
    // from what the blooms already hold.
    if (blooms_.size() != 2 || blooms_[0].factor != 24 || blooms_[1].factor != 8) {
        relight(from, to);
        return;
    }

    // The factor-8 bloom over the changed span, straight from the tiles.
    Bloom& fine = blooms_[1];
    // Fine bloom pixels touching the span: from = 100 and to = 130 give lo = 12 and hi = 17,
    // covering strip pixels 96 to 135.
    const int lo = static_cast<int>(floorDiv(from, 8));
    const int hi = static_cast<int>(floorDiv(to + 7, 8));
    fine.shift(hi);
    const int s = std::max(lo - fine.first, 0);
    const int e = std::min(fine.image.width(), hi - fine.first);
    for (const auto& [tileLeft, image] : painted_) {
        // This assumes tileWidth is a multiple of 8, so the tile starts on a whole fine pixel.
        const int left = tileLeft / 8 - fine.first; // the tile's place in the bloom
        const int a = std::max(s, left);
        const int b = std::min(e, left + tileWidth / 8);
        if (a >= b) continue;
        reduceInto(fine.image, a, *image, (a - left) * 8, (b - left) * 8, 8, sums_);
    }
    fine.shown = true;

    // The factor-24 bloom over the same span, from the factor-8 one.
    Bloom& coarse = blooms_[0];
    // For lo = 12 and hi = 17 this gives lo3 = 4 and hi3 = 6. The relight below then covers strip
    // pixels 72 to 167.
    const int lo3 = static_cast<int>(floorDiv(lo, 3));
    const int hi3 = static_cast<int>(floorDiv(hi + 2, 3));
    coarse.shift(hi3);
    // Where the fine bloom's first pixel lies in coarse pixels. a and b keep the reduction inside
    // both images.
    const int left = fine.first / 3 - coarse.first;
    const int a = std::max({lo3 - coarse.first, 0, left});
    const int b = std::min({coarse.image.width(), hi3 - coarse.first, left + fine.image.width() / 3});
    if (a < b) reduceInto(coarse.image, a, fine.image, (a - left) * 3, (b - left) * 3, 3, sums_);
    coarse.shown = true;
    // A changed bloom pixel reaches one pixel further each way when stretched.
    relight((lo3 - 1) * 24, (hi3 + 1) * 24);
}

// Rebuilds lit_ for strip pixels from ... to - 1: the blooms, stretched back to full size,
// composited coarse first, with the tile pixel laid over them.
TALVANE_ROW_CLONES void NeonTiles::relight(int from, int to) {
    const int width = lit_.width(), h = height_;
    if (lit_.isNull() || h <= 0 || lit_.height() < h) return;
    // lit_ holds `width` pixels and wraps, so of a longer span only the last `width` pixels would
    // survive.
    from = std::max(from, to - width);
    if (from >= to) return;
    const int count = to - from;
    // Each bloom is stretched as a smooth stretch does: sampled at pixel
    // centres, held at its edges, nothing outside its rectangle. The two
    // taps and weights of every column (the weights carry the opacity) and of
    // every row are worked out once.
    const auto taps = [](double at, int size, double opacity) {
        // Linear sampling between two neighbours, clamped to the image, so positions before the
        // first pixel or after the last repeat the edge pixel.
        const int i0 = std::clamp(static_cast<int>(std::floor(at)), 0, size - 1);
        const int i1 = std::min(i0 + 1, size - 1);
        const double w = std::clamp(at - i0, 0.0, 1.0);
        return Tap{i0, i1, static_cast<float>((1 - w) * opacity), static_cast<float>(w * opacity)};
    };
    std::vector<const Bloom*> layers;
    for (const auto& bloom : blooms_)
        if (bloom.shown && !bloom.image.isNull()) layers.push_back(&bloom);
    const auto layerCount = layers.size();
    columnTaps_.assign(layerCount * static_cast<std::size_t>(count), Tap{});
    // Per layer, the bloom pixels the columns read.
    std::vector<std::pair<int, int>> reach(layerCount, {0, -1});
    for (std::size_t l = 0; l < layerCount; ++l) {
        const Bloom& bloom = *layers[l];
        const int bw = bloom.image.width(), f = bloom.factor, left = bloom.first * f;
        auto& [low, high] = reach[l];
        for (int i = 0; i < count; ++i) {
            const int p = from + i;
            if (p < left || p >= left + bw * f) continue;
            // Sampled at pixel centres. With factor 8 and first = 0, strip pixel 12 gives at =
            // 12.5 / 8 - 0.5 = 1.0625, so bloom pixels 1 and 2 with weights 0.9375 and 0.0625,
            // both times the opacity.
            const Tap t = taps((p + 0.5) / f - bloom.first - 0.5, bw, bloom.opacity);
            columnTaps_[l * static_cast<std::size_t>(count) + static_cast<std::size_t>(i)] = t;
            // The range starts empty (high < low), so the first tap sets low.
            low = high < low ? t.a : std::min(low, t.a);
            high = std::max(high, t.b);
        }
    }
    // The tile pixels under each column (none where no painted tile lies).
    tileColumns_.assign(static_cast<std::size_t>(count), nullptr);
    for (const auto& tile : tiles_) {
        if (!tile.index || !tile.shown || tile.image.height() < h) continue;
        const int left = *tile.index * tileWidth;
        for (int p = std::max(from, left); p < std::min(to, left + tileWidth); ++p)
            tileColumns_[static_cast<std::size_t>(p - from)] =
                reinterpret_cast<const std::uint32_t*>(tile.image.constScanLine(0)) + (p - left);
    }
    // All tiles are made the same size, so the front tile's stride serves every column pointer.
    const qsizetype tileStride = tiles_.empty() ? 0 : tiles_.front().image.bytesPerLine() / 4;

    std::size_t rowFloats = 0;
    for (const Bloom* bloom : layers) rowFloats += static_cast<std::size_t>(bloom->image.width()) * 4;
    bloomRows_.resize(rowFloats);
    for (int y = 0; y < h; ++y) {
        // The blooms stretched to this row, as premultiplied channels.
        std::vector<const float*> rows;
        float* out = bloomRows_.data();
        for (std::size_t l = 0; l < layerCount; ++l) {
            const Bloom* bloom = layers[l];
            const int bh = bloom->image.height();
            // The vertical tap has weight 1 because the column weights already carry the opacity.
            const Tap t = taps((y + 0.5) * bh / h - 0.5, bh, 1);
            const auto* p0 = reinterpret_cast<const QRgb*>(bloom->image.constScanLine(t.a));
            const auto* p1 = reinterpret_cast<const QRgb*>(bloom->image.constScanLine(t.b));
            rows.push_back(out);
            // Only the bloom pixels that some column reads are stretched; the rest of the row
            // buffer is never read.
            for (int i = reach[l].first; i <= reach[l].second; ++i)
                for (int c = 0; c < 4; ++c)
                    out[4 * i + c] = static_cast<float>((p0[i] >> (8 * c)) & 0xFFu) * t.wa +
                                     static_cast<float>((p1[i] >> (8 * c)) & 0xFFu) * t.wb;
            out += static_cast<std::ptrdiff_t>(bloom->image.width()) * 4;
        }
        auto* line = reinterpret_cast<std::uint32_t*>(lit_.scanLine(y));
        for (int i = 0; i < count; ++i) {
            const std::uint32_t* column = tileColumns_[static_cast<std::size_t>(i)];
            const std::uint32_t top = column ? column[y * tileStride] : 0;
#if defined(__SSE2__)
            // One pixel's four channels side by side, the same sums as below.
            const __m128 scale = _mm_set1_ps(1.0f / 255), one = _mm_set1_ps(1);
            __m128 colour = _mm_setzero_ps();
            for (std::size_t l = 0; l < layerCount; ++l) {
                const Tap& t = columnTaps_[l * static_cast<std::size_t>(count) + static_cast<std::size_t>(i)];
                const __m128 layer = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(rows[l] + 4 * t.a), _mm_set1_ps(t.wa)),
                                                _mm_mul_ps(_mm_loadu_ps(rows[l] + 4 * t.b), _mm_set1_ps(t.wb)));
                // The 0xFF shuffle copies the alpha lane to all four lanes. Source-over on
                // premultiplied colour: the layer plus what lies beneath, scaled by one minus the
                // layer's alpha.
                const __m128 keep = _mm_sub_ps(one, _mm_mul_ps(_mm_shuffle_ps(layer, layer, 0xFF), scale));
                colour = _mm_add_ps(layer, _mm_mul_ps(colour, keep));
            }
            const __m128i zero = _mm_setzero_si128();
            const __m128 above = _mm_cvtepi32_ps(
                _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(top)), zero), zero));
            const __m128 keep = _mm_sub_ps(one, _mm_mul_ps(_mm_shuffle_ps(above, above, 0xFF), scale));
            // Adding 0.5 before the truncating convert rounds the non-negative sums. The cap at
            // 255 and the saturating packs keep each channel in one byte.
            const __m128 value = _mm_min_ps(_mm_add_ps(_mm_add_ps(above, _mm_mul_ps(colour, keep)), _mm_set1_ps(0.5f)),
                                            _mm_set1_ps(255));
            const __m128i channels = _mm_cvttps_epi32(value);
            const auto pixel =
                static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(channels, zero), zero)));
#else
            // The coarse bloom first, each layer laid over what lies beneath.
            std::array<float, 4> colour{};
            for (std::size_t l = 0; l < layerCount; ++l) {
                const Tap& t = columnTaps_[l * static_cast<std::size_t>(count) + static_cast<std::size_t>(i)];
                const float* a = rows[l] + 4 * t.a;
                const float* b = rows[l] + 4 * t.b;
                std::array<float, 4> layer{};
                for (int c = 0; c < 4; ++c) layer[c] = a[c] * t.wa + b[c] * t.wb;
                const float keep = 1 - layer[3] * (1.0f / 255);
                for (int c = 0; c < 4; ++c) colour[c] = layer[c] + colour[c] * keep;
            }
            // The tile pixel lies over the blooms, and its alpha decides how much of them shows
            // through.
            const float keep = 1 - static_cast<float>(top >> 24) * (1.0f / 255);
            std::uint32_t pixel = 0;
            for (int c = 0; c < 4; ++c) {
                const float value = static_cast<float>((top >> (8 * c)) & 0xFFu) + colour[c] * keep + 0.5f;
                pixel |= static_cast<std::uint32_t>(std::min(value, 255.0f)) << (8 * c);
            }
#endif
            const int p = from + i;
            // Strip pixels wrap into lit_: with width 1000, pixel 1003 lands at 3 and pixel -3 at
            // 997.
            line[p - floorDiv(p, width) * width] = pixel;
        }
    }
}

// Returns false, touching neither the frame nor the hooks, for a scale other than 1 or 2, a frame
// that isn't premultiplied ARGB32, or an empty strip.
bool NeonTiles::compose(QImage& frame, int scale, double now, const RowHook& before, const RowHook& after) const {
    if ((scale != 1 && scale != 2) || frame.format() != QImage::Format_ARGB32_Premultiplied || lit_.isNull() ||
        height_ <= 0)
        return false;
    const int width = lit_.width();
    // The shift is in device pixels. The clamp keeps lround within range when the shift is huge.
    const auto shift = static_cast<int>(std::lround(std::clamp(shownShift(now) * scale, -1e9, 1e9)));
    // Frame rows past the strip's height only get the hooks.
    const int w = frame.width(), h = std::min(frame.height(), height_ * scale);
    // One row of the lit strip from strip pixel `first` on, `count` pixels, wrapping around.
    const auto gather = [&](std::uint32_t* out, int row, long long first, int count) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(lit_.constScanLine(row));
        int done = 0;
        while (done < count) {
            // floorDiv keeps negative strip pixels inside 0 ... width - 1. Each copy stops at the
            // wrap point.
            const auto column = static_cast<int>(first + done - floorDiv(first + done, width) * width);
            const int n = std::min(count - done, width - column);
            std::memcpy(out + done, line + column, static_cast<std::size_t>(n) * sizeof(std::uint32_t));
            done += n;
        }
    };
    if (scale == 1) {
        rows_.resize(static_cast<std::size_t>(w));
        // The hooks run for every frame row, whether or not it shows strip content.
        for (int y = 0; y < frame.height(); ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(frame.scanLine(y));
            if (before) before(y, row);
            if (y < h) {
                // Device pixel x shows strip pixel x - shift.
                gather(rows_.data(), y, -static_cast<long long>(shift), w);
                blendOver(row, rows_.data(), w);
            }
            if (after) after(y, row);
        }
        return true;
    }
    // Device pixel x samples strip pixel (x + 1/2) / 2 - shift / 2 - 1/2: the
    // strip from pixel j0 - 1 on, doubled, starts at device pixel lead.
    const long long j0 = floorDiv(-static_cast<long long>(shift), 2);
    // For shift = 3: j0 = floor(-1.5) = -2, so lead = 3 - 4 = -1. An even shift gives lead 0.
    const auto lead = static_cast<int>(shift + 2 * j0); // 0 or -1
    const int count = (w + 3) / 2;
    // Two strip pixels more than count, so the pixels just before and after the doubled run are in
    // reach.
    const auto span = static_cast<std::size_t>(count) + 2;
    rows_.resize(3 * span + 2 * static_cast<std::size_t>(count));
    std::uint32_t* near = rows_.data();
    std::uint32_t* far = near + span;
    std::uint32_t* mixed = far + span;
    std::uint32_t* doubled = mixed + span;
    for (int y = 0; y < frame.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(frame.scanLine(y));
        if (before) before(y, row);
        if (y >= h) {
            if (after) after(y, row);
            continue;
        }
        const int k = y / 2;
        // Device row y's centre falls at strip row k - 1/4 for even y and k + 1/4 for odd y, so
        // its second row is k - 1 or k + 1, clamped at the strip's edges.
        const int other = std::clamp(y % 2 == 0 ? k - 1 : k + 1, 0, height_ - 1);
        gather(near, k, j0 - 1, static_cast<int>(span));
        if (other == k) {
            std::memcpy(mixed, near, span * sizeof(std::uint32_t));
        } else {
            gather(far, other, j0 - 1, static_cast<int>(span));
            mixQuarter(mixed, near, far, static_cast<int>(span));
        }
        // Doubling starts at strip pixel j0, one past the gathered start.
        doubleRow(doubled, mixed + 1, count);
        // With lead -1 the frame reads from one doubled pixel further in.
        blendOver(row, doubled - lead, w);
        if (after) after(y, row);
    }
    return true;
}

void NeonTiles::slide(bool immediate, double offset, double width, double scale) {
    const double now = clock_();
    const double elapsed = now - lastPlaced_;
    lastPlaced_ = now;
    // The shift in points, rounded to whole device pixels: at scale 2, 10.3 becomes 10.5.
    const double shift = std::round((width - offset) * scale) / scale;
    const double delta = lastShift_ ? shift - *lastShift_ : 0;
    // A glide lasts as long as the gap since the last placement, kept between 0.02 and 0.1
    // seconds.
    const double duration = std::min(std::max(elapsed, 0.02), 0.1);
    // This must be read before lastShift_ changes. It is how far the shown shift trails the old
    // target.
    const double lag = presentationOffset(now);
    const bool first = !lastShift_;
    lastShift_ = shift;
    // The first placement, an immediate one, or a jump of a tile width or more is shown at once.
    if (first || immediate || std::abs(delta) >= tileWidth) {
        glide_.reset();
    } else {
        // The glide starts where the strip is shown now. With an old target of 100 shown at 98 and
        // a new target of 104, it runs from 104 - 4 - 2 = 98 to 104.
        glide_ = Glide{shift - delta + lag, now, duration};
    }
}

double NeonTiles::shownShift(double now) const {
    if (!lastShift_) return 0;
    if (!glide_ || now >= glide_->start + glide_->duration) return *lastShift_;
    // Linear from glide_->from to the latest shift. Times before the start count as its start.
    const double t = std::max(now - glide_->start, 0.0) / glide_->duration;
    return glide_->from + (*lastShift_ - glide_->from) * t;
}

double NeonTiles::presentationOffset(double now) const { return lastShift_ ? shownShift(now) - *lastShift_ : 0; }

bool NeonTiles::sliding(double now) const { return glide_ && now < glide_->start + glide_->duration; }

// QPainter path over the same layers as relight: blooms smoothly stretched at their opacity, tiles
// on top, all moved by the shown shift.
void NeonTiles::draw(QPainter& painter, double now) const {
    const double shift = shownShift(now);
    painter.save();
    // Stretched back to full size, the reduced blooms blur.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (const auto& bloom : blooms_) {
        if (!bloom.shown) continue;
        painter.setOpacity(bloom.opacity);
        painter.drawImage(QRectF(bloom.first * bloom.factor + shift, 0,
                                 static_cast<double>(bloom.image.width()) * bloom.factor, height_),
                          bloom.image);
    }
    painter.setOpacity(1);
    for (const auto& tile : tiles_) {
        if (!tile.index || !tile.shown) continue;
        painter.drawImage(QRectF(static_cast<double>(*tile.index) * tileWidth + shift, 0, tileWidth, height_),
                          tile.image);
    }
    painter.restore();
}

} // namespace talvane
