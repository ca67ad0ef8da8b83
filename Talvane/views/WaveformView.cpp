#include "Talvane/views/WaveformView.hpp"

#include "Talvane/views/Theme.hpp"
#include "Talvane/views/ViewEnvironment.hpp"
#include "Talvane/views/waveform/PixelRows.hpp"
#include "core/diagnosis/Parts.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace talvane {

namespace {

constexpr double baselineShare = 0.18;
constexpr double amplitudeShare = 0.74;

double smoothstep(double t) {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    return (3 - 2 * t) * t * t;
}

double easeInOut(double t) { return smoothstep(t); }

// A premultiplied pixel seen through `coverage` (0 to 255), each channel rounded.
QRgb covered(QRgb pixel, unsigned coverage) {
    QRgb out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const unsigned t = ((pixel >> shift) & 0xFFu) * coverage + 128;
        out |= ((t + (t >> 8)) >> 8) << shift;
    }
    return out;
}

// Each channel of a premultiplied pixel times a / 255, rounded as Qt rounds
// it: two channels at a time, each in 16 bits.
QRgb byteMul(QRgb pixel, unsigned a) {
    std::uint32_t blueRed = (pixel & 0x00FF00FFu) * a;
    blueRed = ((blueRed + ((blueRed >> 8) & 0x00FF00FFu) + 0x00800080u) >> 8) & 0x00FF00FFu;
    std::uint32_t alphaGreen = ((pixel >> 8) & 0x00FF00FFu) * a;
    alphaGreen = (alphaGreen + ((alphaGreen >> 8) & 0x00FF00FFu) + 0x00800080u) & 0xFF00FF00u;
    return blueRed | alphaGreen;
}

// A premultiplied pixel laid over another with Qt's own arithmetic for
// drawing an image over what is there, so that laying a frame ourselves
// gives the bytes drawing it with Qt would.
QRgb layOver(QRgb pixel, QRgb below) {
    if (pixel >= 0xFF000000u) return pixel;
    if (pixel == 0) return below;
    return pixel + byteMul(below, 255 - static_cast<unsigned>(qAlpha(pixel)));
}

// The bitmap a painter draws on, when our own pixel code may write the
// device rectangle `rect` of it straight away: a raster image of a 32-bit
// format, owned by no one else, with nothing clipping the rectangle and
// nothing (opacity, composition) changing how a drawn image lands.
QImage* paintedImage(QPainter& painter, const QRect& rect) {
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || painter.hasClipping() || painter.opacity() != 1 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return nullptr;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image) return nullptr;
    auto* image = static_cast<QImage*>(device);
    if ((image->format() != QImage::Format_ARGB32_Premultiplied && image->format() != QImage::Format_RGB32) ||
        !image->isDetached() || !image->rect().contains(rect))
        return nullptr;
    const QRect bounds = engine->systemRect();
    if (!bounds.isNull() && !bounds.contains(rect)) return nullptr;
    const QRegion clip = engine->systemClip();
    if (!clip.isEmpty() && !QRegion(rect).subtracted(clip).isEmpty()) return nullptr;
    return image;
}

} // namespace

std::optional<NeonPainter::Column> LevelFollower::follow(double voice, double rest) {
    const auto approach = [](double& level, double target) {
        level += (target - level) * (target > level ? 0.55 : 0.22);
    };
    approach(level.voice, voice);
    approach(level.noise, rest);
    followed.push_back(level);
    if (followed.size() > 3) followed.erase(followed.begin());
    const std::size_t m = followed.size();
    if (m < 2) return std::nullopt;
    const auto& a = followed[0];
    const auto& b = followed[m - 2];
    const auto& c = followed[m - 1];
    return NeonPainter::Column{(2 * b.voice + a.voice + c.voice) / 4, (2 * b.noise + a.noise + c.noise) / 4};
}

WaveformView::WaveformView(const LiveMeters& live, QWidget* parent, NeonTiles::Clock clock)
    : QWidget(parent), live_(live), tracker_(LiveTracker::make(MainQueue::shared())), tiles_(std::move(clock)) {
    finals_.reserve(8);
    frames_.setInterval(16);
    QObject::connect(&frames_, &QTimer::timeout, this, [this] {
        update();
        if (!moving() || !isVisible()) frames_.stop();
    });
    pulse(true);
    follow();
}

void WaveformView::follow() {
    // Redrawn after every change of the timeline, once the new value is in place.
    asleep_ = false;
    QPointer<WaveformView> self(this);
    tracker_->track([self] {
        if (self) self->refresh();
    });
}

void WaveformView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // What came while hidden is taken in at once, and the watching goes on.
    if (asleep_) follow();
    if (moving()) frames_.start();
}

void WaveformView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    frames_.stop();
    hidden_ = true;
}

double WaveformView::norm(float db) {
    if (std::isnan(db)) return 0;
    return static_cast<double>(std::clamp((db + 60.0f) / 60.0f, 0.0f, 1.0f));
}

NeonPainter::Column WaveformView::values(const TimelineColumn& column, VerdictLevel noise) {
    const double voice = column.voiceDB ? norm(*column.voiceDB) : 0;
    if (column.clipped) return {voice, 1};
    const double k = noise == VerdictLevel::poor ? 0.7 : noise == VerdictLevel::fair ? 0.5 : 0.3;
    const double background = column.backgroundDB ? norm(*column.backgroundDB) : 0;
    const double other = column.otherDB ? norm(*column.otherDB) : 0;
    return {voice, std::max(background * k * 1.6, other)};
}

void WaveformView::refresh() {
    // Once hidden, the view neither paints nor watches the timeline: reading
    // nothing here ends the tracked chain, and showing it again catches up.
    if (hidden_ && !isVisible()) {
        asleep_ = true;
        return;
    }
    hidden_ = false;
    const Timeline& timeline = live_.timeline.get();
    if (width() <= 8) return;
    const int n = timeline.appended - drawn_;
    const int capacity = timeline.capacity();
    if (size() != size_ || n < 0 || n > capacity - 3) {
        redrawAll(timeline);
    } else if (n > 0) {
        const auto& ring = timeline.columns;
        advance(ring.end() - n, ring.end(), timeline.appended, false);
    }
}

void WaveformView::redrawAll(const Timeline& timeline) {
    if (width() <= 8) return;
    size_ = size();
    redraws_ += 1;
    const int capacity = timeline.capacity();
    const int appended = timeline.appended;
    dx_ = width() / static_cast<double>(capacity - 1);
    const int first = static_cast<int>(std::floor((appended - capacity - 2) * dx_));
    tiles_.resize(first, static_cast<double>(width()), static_cast<double>(height()));
    follower_ = {};
    finals_.clear();
    drawn_ = appended - capacity + 1;
    const int missing = capacity - timeline.columns.size();
    for (int i = 0; i < missing; ++i) take(TimelineColumn{});
    advance(timeline.columns.begin(), timeline.columns.end(), appended, true);
}

void WaveformView::take(const TimelineColumn& column) {
    const auto v = values(column, noise);
    if (auto smoothed = follower_.follow(v.voice, v.noise)) finals_.push_back(*smoothed);
}

void WaveformView::finish(int prev, bool full) {
    const int appended = drawn_;
    const long long first = appended - static_cast<long long>(finals_.size()) - 1;
    // A pixel column is painted once, when every ribbon segment crossing it is final.
    const int from = static_cast<int>(std::floor((prev - 3) * dx_));
    const int to = static_cast<int>(std::floor((appended - 3) * dx_));
    if (!full || !paintWhole(from, to, first))
        tiles_.paint(
            from, to, [this](NeonCanvas& canvas, long long f, double origin) { paintColumns(canvas, f, origin); },
            first);
    // The last four carry the ribbons into the next span.
    if (finals_.size() > 4) finals_.erase(finals_.begin(), finals_.end() - 4);
    tiles_.slide(full || still, dx_ * (appended - 2), width(), backingScale());
    update();
    if (moving() && isVisible()) frames_.start();
}

bool WaveformView::paintWhole(int from, int to, long long first) {
    // Painted tile by tile, every tile would also paint the columns whose
    // ribbons reach over its edges: on a whole redraw the span is painted
    // once into a bitmap of its own, and each tile takes its part from there.
    // The canvas's grid makes the two ways give the same bytes.
    const int width = to - from, height = tiles_.height();
    if (width <= 0 || height <= 8) return false;
    if (whole_.width() < width || whole_.height() != height) {
        whole_ = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
        if (whole_.isNull()) return false;
        whole_.fill(Qt::transparent);
    }
    wholeCanvas_.reset(whole_, QRect(0, 0, width, height), true);
    paintColumns(wholeCanvas_, first, from);
    // The tiles take the light and leave the bitmap clear for the next time.
    tiles_.place(from, to, whole_);
    return true;
}

void WaveformView::paintColumns(NeonCanvas& canvas, long long first, double origin) {
    if (finals_.size() < 2) return;
    // The canvas adds light: overlapping ribbons brighten each other.
    const double h = canvas.height();
    const double baseline = baselineShare * h;
    const double amplitude = amplitudeShare * h;
    const double dx = dx_;
    // Only the columns whose ribbons can reach the clipped span are painted:
    // three columns on each side cover the widest miter of a join.
    const auto n = static_cast<long long>(finals_.size());
    long long lo = 0, hi = n;
    {
        const QRectF span = canvas.clipRect();
        lo = std::max(lo, static_cast<long long>(std::floor((span.left() + origin) / dx)) - first - 3);
        hi = std::min(hi, static_cast<long long>(std::ceil((span.right() + origin) / dx)) - first + 4);
        if (hi - lo < 2) return;
    }
    const long long from = first + lo;
    const auto left = static_cast<long long>(origin); // whole pixels
    const auto begin = finals_.begin() + lo, end = finals_.begin() + hi;
    scratch_.clear();
    for (auto it = begin; it != end; ++it) scratch_.push_back(it->noise);
    painter_.paint(painter_.noise, scratch_, from, left, canvas, dx, baseline, amplitude);
    scratch_.clear();
    for (auto it = begin; it != end; ++it) scratch_.push_back(it->voice);
    painter_.paint(painter_.voice, scratch_, from, left, canvas, dx, baseline, amplitude);
}

double WaveformView::backingScale() const {
    const QWidget* top = window();
    return top && top->windowHandle() ? devicePixelRatioF() : 2.0;
}

void WaveformView::pulse(bool on) {
    if (on && !pulseStart_) {
        pulseStart_ = tiles_.now();
        if (isVisible()) frames_.start();
    } else if (!on && pulseStart_) {
        pulseStart_.reset();
        update();
        // A picture at rest needs no frames; a glide still running keeps them.
        if (!moving()) frames_.stop();
    }
}

bool WaveformView::moving() const { return pulseStart_ || tiles_.sliding(tiles_.now()); }

std::optional<QImage> WaveformView::snapshotImage(int width) const {
    const int right = static_cast<int>(std::floor((drawn_ - 3) * dx_));
    const int left = right - width;
    QImage image(std::max(width, 1), std::max(tiles_.height(), 1), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return std::nullopt;
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (const auto& tile : tiles_.tiles())
        if (tile.index) p.drawImage(QPoint(*tile.index * NeonTiles::tileWidth - left, 0), tile.image);
    return image;
}

QImage WaveformView::fogImage(int width, int height) {
    QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return image;
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(0));
    for (int i = 0; i < image.width(); ++i) {
        const double a = (i + 0.5) / image.width();
        QColor c = Theme::neonInk;
        c.setAlphaF(static_cast<float>(1 - smoothstep(a / 0.22) * smoothstep((1 - a) / 0.07)));
        row[i] = qPremultiply(c.rgba());
    }
    for (int y = 1; y < image.height(); ++y)
        std::copy(row, row + image.width(), reinterpret_cast<QRgb*>(image.scanLine(y)));
    return image;
}

void WaveformView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (size() != size_) redrawAll(live_.timeline.get());
}

void WaveformView::drawDots(QPainter& painter, double width, double height) {
    const double dotY = height - baselineShare * height - 0.6;
    const QColor dot = QColor::fromRgbF(0.62f, 0.71f, 0.85f, 0.25f);
    for (double x = 4.5; x < width; x += 9) painter.fillRect(QRectF(x - 0.6, dotY, 1.2, 1.2), dot);
}

bool WaveformView::prepareFrame(int scale) {
    const int dw = width() * scale, dh = height() * scale;
    if (dw <= 0 || dh <= 0) return false;
    if (ground_.size() == QSize(dw, dh) && ground_.devicePixelRatio() == scale) return true;
    // What stays the same from frame to frame at this size: the ground with
    // its dots, the same under the fog, the fog's one row and the rounded
    // corners' coverage.
    ground_ = QImage(dw, dh, QImage::Format_ARGB32_Premultiplied);
    corners_ = QImage(dw, dh, QImage::Format_ARGB32_Premultiplied);
    fogRow_ = fogImage(dw, 1);
    frame_ = QImage();
    if (ground_.isNull() || corners_.isNull() || fogRow_.isNull()) {
        ground_ = QImage();
        return false;
    }
    for (QImage* image : {&ground_, &corners_}) image->setDevicePixelRatio(scale);
    ground_.fill(Theme::neonInk);
    {
        QPainter g(&ground_);
        g.setRenderHint(QPainter::Antialiasing, true);
        drawDots(g, width(), height());
    }
    fogged_ = ground_.copy();
    if (fogged_.isNull()) {
        ground_ = QImage();
        return false;
    }
    const auto* fog = reinterpret_cast<const std::uint32_t*>(fogRow_.constScanLine(0));
    for (int y = 0; y < dh; ++y) blendOver(reinterpret_cast<std::uint32_t*>(fogged_.scanLine(y)), fog, dw);
    corners_.fill(Qt::transparent);
    {
        QPainter c(&corners_);
        c.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(0, 0, width(), height()), 10, 10);
        c.fillPath(shape, Qt::white);
    }
    cornerSize_ = std::min({static_cast<int>(std::ceil(10.0 * scale)) + 1, dw / 2, dh / 2});
    shaped_.resize(static_cast<std::size_t>(dw));
    dotted_.assign(static_cast<std::size_t>(dh), false);
    for (int y = 1; y < dh; ++y)
        dotted_[static_cast<std::size_t>(y)] =
            std::memcmp(ground_.constScanLine(y), ground_.constScanLine(0), static_cast<std::size_t>(dw) * 4) != 0;
    return true;
}

bool WaveformView::composeFrame(int scale, double now, const TargetRow& target) {
    if (!prepareFrame(scale)) return false;
    const int dw = ground_.width(), dh = ground_.height();
    // The fog lies only over the two ends: clear in between.
    const int left = std::min(static_cast<int>(std::ceil(0.22 * dw)), dw);
    const int right = std::max(static_cast<int>(std::floor(0.93 * dw)), left);
    const auto* fog = reinterpret_cast<const std::uint32_t*>(fogRow_.constScanLine(0));
    const int c = cornerSize_;
    // Row by row, so that each row is laid, lit and fogged in one pass while it is at hand.
    return tiles_.compose(scale, now, dw, dh, [&](int y, const std::uint32_t* strip) {
        // Rows without dots are all alike: the top one stays in the cache.
        const int from = dotted_[static_cast<std::size_t>(y)] ? y : 0;
        const auto* ground = reinterpret_cast<const std::uint32_t*>(ground_.constScanLine(from));
        const auto* fogged = reinterpret_cast<const std::uint32_t*>(fogged_.constScanLine(from));
        const bool corner = y < c || y >= dh - c;
        std::uint32_t* row = corner ? shaped_.data() : target(y);
        if (!strip) {
            std::memcpy(row, fogged, static_cast<std::size_t>(dw) * sizeof(std::uint32_t));
        } else {
            blendBetween(row, ground, fogged, strip, fog, left);
            blendOver(row + left, ground + left, strip + left, right - left);
            blendBetween(row + right, ground + right, fogged + right, strip + right, fog + right, dw - right);
        }
        if (!corner) return;
        // Outside the rounded shape the target shows through.
        std::uint32_t* out = target(y);
        const auto* cover = reinterpret_cast<const QRgb*>(corners_.constScanLine(y));
        for (int x = 0; x < dw; ++x) {
            if (x == c && x < dw - c) {
                std::memcpy(out + c, row + c, static_cast<std::size_t>(dw - 2 * c) * sizeof(std::uint32_t));
                x = dw - c;
            }
            const int a = qAlpha(cover[x]);
            out[x] = layOver(a < 255 ? covered(row[x], static_cast<unsigned>(a)) : row[x], out[x]);
        }
    });
}

void WaveformView::paintEvent(QPaintEvent*) {
    const double now = tiles_.now();
    const double w = width(), h = height();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, w, h), 10, 10);
    const double scale = p.device()->devicePixelRatioF();
    // Our own compositing draws device pixels one for one: the painter must
    // map points to whole device pixels at a whole scale, with no rotation.
    const QTransform device = p.deviceTransform();
    const double s = device.m11();
    const int whole = s == 1 ? 1 : s == 2 ? 2 : 0;
    const bool aligned = device.type() <= QTransform::TxScale && device.m22() == s &&
                         device.dx() == std::round(device.dx()) && device.dy() == std::round(device.dy());
    bool composed = false;
    QImage* direct = nullptr;
    QRect rect;
    if (whole != 0 && aligned) {
        rect = QRect(static_cast<int>(device.dx()), static_cast<int>(device.dy()), width() * whole, height() * whole);
        if (QImage* image = paintedImage(p, rect)) {
            direct = image;
            // Laid straight into the paint device: no frame of our own for Qt to copy again.
            uchar* bits = image->bits() + rect.y() * image->bytesPerLine() + rect.x() * 4;
            const qsizetype stride = image->bytesPerLine();
            composed = composeFrame(
                whole, now, [bits, stride](int y) { return reinterpret_cast<std::uint32_t*>(bits + y * stride); });
        } else if (prepareFrame(whole)) {
            if (frame_.size() != ground_.size()) {
                frame_ = QImage(ground_.size(), QImage::Format_ARGB32_Premultiplied);
                frame_.setDevicePixelRatio(whole);
            }
            // The corners start clear, so that the background shows through where Qt lays the frame.
            const int c = cornerSize_, dw = frame_.width(), dh = frame_.height();
            composed = !frame_.isNull() && composeFrame(whole, now, [&](int y) {
                auto* row = reinterpret_cast<std::uint32_t*>(frame_.scanLine(y));
                if (y < c || y >= dh - c) {
                    std::fill(row, row + c, 0u);
                    std::fill(row + dw - c, row + dw, 0u);
                }
                return row;
            });
            if (composed) p.drawImage(QPointF(0, 0), frame_);
        }
    }
    if (!composed) {
        p.fillPath(shape, Theme::neonInk);
        p.setClipPath(shape);
        drawDots(p, w, h);
        tiles_.draw(p, now);

        // The fog, at the device's resolution, only where it is not clear.
        const QSize device(static_cast<int>(std::ceil(w * scale)), static_cast<int>(std::ceil(h * scale)));
        if (fog_.size() != device || fog_.devicePixelRatio() != scale) {
            fog_ = fogImage(device.width(), device.height());
            fog_.setDevicePixelRatio(scale);
        }
        if (!fog_.isNull()) {
            const int left = std::min(static_cast<int>(std::ceil(0.22 * device.width())), device.width());
            const int right = std::max(static_cast<int>(std::floor(0.93 * device.width())), left);
            p.drawImage(QPointF(0, 0), fog_, QRect(0, 0, left, device.height()));
            p.drawImage(QPointF(right / scale, 0), fog_, QRect(right, 0, device.width() - right, device.height()));
        }
    }

    // The target level, pulsing unless the view is still.
    double opacity = 0.5, glow = 4;
    if (pulseStart_ && !ViewEnvironment::isSnapshot(this)) {
        const double phase = std::fmod(std::max(now - *pulseStart_, 0.0), 1.6) / 0.8; // 0 ... 2, there and back
        const double t = easeInOut(phase <= 1 ? phase : 2 - phase);
        opacity = 0.5 + (0.2 - 0.5) * t;
        glow = 7 + (2 - 7) * t;
    }
    const double y = h - h * (baselineShare + amplitudeShare * norm(Parts::targetDB));
    // The widest glow stroke reaches (1.5 + 7 * 3 / 1.5) / 2 from the line.
    const bool clipped = composed && (y - 8 < 10 || y + 8 > h - 10);
    if (clipped) p.setClipPath(shape);
    // The glow: wider, fainter strokes under the line, as wide as its radius.
    for (int k = 3; k >= 1; --k) {
        QColor c = Theme::neonGreen;
        c.setAlphaF(static_cast<float>(opacity * 0.12));
        QPen halo(c, 1.5 + glow * k / 1.5, Qt::SolidLine, Qt::FlatCap);
        p.setPen(halo);
        p.drawLine(QPointF(0, y), QPointF(w, y));
    }
    QColor line = Theme::neonGreen;
    line.setAlphaF(static_cast<float>(opacity));
    if (composed && direct && !clipped && layDashes(*direct, rect.topLeft(), whole, y, line)) return;
    p.setPen(dashPen(line));
    p.drawLine(QPointF(0, y), QPointF(w, y));
}

QPen WaveformView::dashPen(const QColor& color) {
    QPen pen(color, 1.5, Qt::CustomDashLine, Qt::FlatCap);
    pen.setDashPattern({5 / 1.5, 4 / 1.5}); // in line widths
    return pen;
}

bool WaveformView::layDashes(QImage& image, QPoint at, int scale, double y, const QColor& color) {
    const int dw = width() * scale, dh = height() * scale;
    // The line reaches 0.75 points either side of y.
    const int top = std::clamp(static_cast<int>(std::floor((y - 2) * scale)), 0, dh);
    const int bottom = std::clamp(static_cast<int>(std::ceil((y + 2) * scale)), top, dh);
    if (bottom <= top) return false;
    // Which pixels the dashes cover, and how much, depends only on where
    // the line lies: Qt draws it once in opaque white, shifted by whole
    // device pixels into a bitmap of its rows, and each frame lays the
    // colour of the moment over the covered runs with Qt's arithmetic for
    // a solid colour (scaled by the coverage, then laid over).
    if (dashesSize_ != QSize(dw, dh) || dashesScale_ != scale || dashesY_ != y) {
        dashesSize_ = QSize();
        dashRuns_.clear();
        QImage mask(dw, bottom - top, QImage::Format_ARGB32_Premultiplied);
        if (mask.isNull()) return false;
        mask.setDevicePixelRatio(scale);
        mask.fill(Qt::transparent);
        {
            QPainter p(&mask);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.translate(0, -top / static_cast<double>(scale));
            p.setPen(dashPen(Qt::white));
            p.drawLine(QPointF(0, y), QPointF(width(), y));
        }
        for (int row = 0; row < mask.height(); ++row) {
            const auto* cover = reinterpret_cast<const QRgb*>(mask.constScanLine(row));
            for (int x = 0; x < dw;) {
                const auto c = static_cast<unsigned>(qAlpha(cover[x]));
                int end = x + 1;
                while (end < dw && static_cast<unsigned>(qAlpha(cover[end])) == c) ++end;
                if (c != 0) dashRuns_.push_back({top + row, x, end - x, c});
                x = end;
            }
        }
        dashesSize_ = QSize(dw, dh);
        dashesScale_ = scale;
        dashesY_ = y;
    }
    const QRgb paint = qPremultiply(color.rgba64()).toArgb32();
    if (paint == 0) return true; // Qt draws nothing clear
    for (const auto& run : dashRuns_) {
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(at.y() + run.row)) + at.x() + run.x;
        if (run.coverage == 255 && qAlpha(paint) == 255) {
            std::fill(out, out + run.count, paint);
            continue;
        }
        const QRgb laid = run.coverage == 255 ? paint : byteMul(paint, run.coverage);
        const auto keep = static_cast<unsigned>(255 - qAlpha(laid));
        for (int x = 0; x < run.count; ++x) out[x] = laid + byteMul(out[x], keep);
    }
    return true;
}

} // namespace talvane
