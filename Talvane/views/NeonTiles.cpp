#include "Talvane/views/NeonTiles.hpp"

#include <QPainter>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>

namespace talvane {

namespace {

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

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
                br += (p & 0xFFu) | ((p & 0xFF0000u) << 16);
                ga += ((p >> 8) & 0xFFu) | ((p & 0xFF000000u) << 8);
            }
            out[2 * c] = br;
            out[2 * c + 1] = ga;
        }
    }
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

NeonTiles::NeonTiles(Clock clock) : clock_(clock ? std::move(clock) : Clock(steadySeconds)) {}

void NeonTiles::Bloom::shift(int to) {
    const int over = to - first - image.width();
    if (over < 1) return;
    const int step = tileWidth / factor;
    const int e = step * ((over + step - 1) / step);
    // Parts moved in from beyond the right edge come out transparent.
    image = image.copy(e, 0, image.width(), image.height());
    first += e;
}

void NeonTiles::resize(int first, double width, double height) {
    const int h = static_cast<int>(std::isfinite(height) ? std::clamp(height, 0.0, 1e6) : 0);
    const double w = std::isfinite(width) ? std::clamp(width, 0.0, 1e6) : 0;
    const int n = static_cast<int>(std::ceil(w / tileWidth)) + 2;
    if (h != height_ || static_cast<int>(tiles_.size()) != n) {
        blooms_.clear();
        tiles_.clear();
        for (const auto& row : bloomTable) {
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
        bloom.first = static_cast<int>(floorDiv(first, tileWidth) * tileWidth / bloom.factor);
        bloom.image.fill(Qt::transparent);
        bloom.shown = false;
    }
    lastShift_.reset();
    glide_.reset();
}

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
    if (from >= to || height_ <= 8) return;
    painted_.clear();
    const long long firstTile = floorDiv(from, tileWidth), lastTile = floorDiv(to - 1, tileWidth);
    for (long long t = firstTile; t <= lastTile; ++t) {
        Tile* tile = this->tile(static_cast<int>(t));
        if (!tile) continue;
        const int f = static_cast<int>(t * tileWidth);
        const int x0 = std::max(from, f);
        const int x1 = std::min(to, f + tileWidth);
        canvas_.reset(tile->image, QRect(x0 - f, 0, x1 - x0, tile->image.height()), true);
        painter(canvas_, first, f);
        tile->shown = true;
        painted_.push_back({f, &tile->image});
    }
    if (blooms_.size() != 2 || blooms_[0].factor != 24 || blooms_[1].factor != 8) return;

    // The factor-8 bloom over the changed span, straight from the tiles.
    Bloom& fine = blooms_[1];
    const int lo = static_cast<int>(floorDiv(from, 8));
    const int hi = static_cast<int>(floorDiv(to + 7, 8));
    fine.shift(hi);
    const int s = std::max(lo - fine.first, 0);
    const int e = std::min(fine.image.width(), hi - fine.first);
    for (const auto& [tileLeft, image] : painted_) {
        const int left = tileLeft / 8 - fine.first; // the tile's place in the bloom
        const int a = std::max(s, left);
        const int b = std::min(e, left + tileWidth / 8);
        if (a >= b) continue;
        reduceInto(fine.image, a, *image, (a - left) * 8, (b - left) * 8, 8, sums_);
    }
    fine.shown = true;

    // The factor-24 bloom over the same span, from the factor-8 one.
    Bloom& coarse = blooms_[0];
    const int lo3 = static_cast<int>(floorDiv(lo, 3));
    const int hi3 = static_cast<int>(floorDiv(hi + 2, 3));
    coarse.shift(hi3);
    const int left = fine.first / 3 - coarse.first;
    const int a = std::max({lo3 - coarse.first, 0, left});
    const int b = std::min({coarse.image.width(), hi3 - coarse.first, left + fine.image.width() / 3});
    if (a < b) reduceInto(coarse.image, a, fine.image, (a - left) * 3, (b - left) * 3, 3, sums_);
    coarse.shown = true;
}

void NeonTiles::slide(bool immediate, double offset, double width, double scale) {
    const double now = clock_();
    const double elapsed = now - lastPlaced_;
    lastPlaced_ = now;
    const double shift = std::round((width - offset) * scale) / scale;
    const double delta = lastShift_ ? shift - *lastShift_ : 0;
    const double duration = std::min(std::max(elapsed, 0.02), 0.1);
    const double lag = presentationOffset(now);
    const bool first = !lastShift_;
    lastShift_ = shift;
    if (first || immediate || std::abs(delta) >= tileWidth) {
        glide_.reset();
    } else {
        glide_ = Glide{shift - delta + lag, now, duration};
    }
}

double NeonTiles::shownShift(double now) const {
    if (!lastShift_) return 0;
    if (!glide_ || now >= glide_->start + glide_->duration) return *lastShift_;
    const double t = std::max(now - glide_->start, 0.0) / glide_->duration;
    return glide_->from + (*lastShift_ - glide_->from) * t;
}

double NeonTiles::presentationOffset(double now) const { return lastShift_ ? shownShift(now) - *lastShift_ : 0; }

bool NeonTiles::sliding(double now) const { return glide_ && now < glide_->start + glide_->duration; }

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
