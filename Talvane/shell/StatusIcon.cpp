#include "Talvane/shell/StatusIcon.hpp"

#include "Talvane/views/Theme.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <vector>

namespace talvane::StatusIcon {

bool barIsDark(Appearance appearance, std::string_view currentDesktop) {
    if (appearance == Appearance::dark) return true;
    std::size_t start = 0;
    while (start <= currentDesktop.size()) {
        const std::size_t end = std::min(currentDesktop.find(':', start), currentDesktop.size());
        if (currentDesktop.substr(start, end - start) == "GNOME") return true;
        start = end + 1;
    }
    return false;
}

QColor partsColor(bool darkBar) { return darkBar ? QColor(255, 255, 255) : QColor(0x1c, 0x1c, 0x1e); }

Look look(VerdictLevel level, bool recording, bool darkBar) {
    Look result;
    const Appearance appearance = darkBar ? Appearance::dark : Appearance::light;
    if (level != VerdictLevel::idle) result.tint = Theme::levelColor(level, appearance);
    result.alert = level == VerdictLevel::poor;
    result.recording = recording;
    result.darkBar = darkBar;
    return result;
}

namespace {

// The microphone itself, at full opacity.
QImage glyph(const Look& look, int pixels) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The drawing is laid out with its origin at the bottom left; Qt's is at
    // the top left.
    const double scale = pixels / designSize;
    p.translate(0, pixels);
    p.scale(scale, -scale);

    const QColor parts = partsColor(look.darkBar);
    const QRectF capsule(5.75, 6.5, 6.5, 10);
    if (look.tint) {
        // A rim in the parts' colour: some level colours are close to the
        // bar's own.
        p.setPen(QPen(parts, rimWidth));
        p.setBrush(*look.tint);
        const double in = rimWidth / 2;
        p.drawRoundedRect(capsule.adjusted(in, in, -in, -in), 3.25 - in, 3.25 - in);
        if (look.alert) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255));
            p.drawRoundedRect(QRectF(8.25, 10.6, 1.5, 4.4), 0.75, 0.75);
            p.drawEllipse(QRectF(8.25, 8.3, 1.5, 1.5));
        }
    } else {
        p.setPen(QPen(parts, 1.4));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(capsule, 3.25, 3.25);
    }

    QPainterPath stand;
    // The arc under the capsule, through the bottom: 200 to 340 degrees around
    // (9, 10) in the drawing's upward y. Qt measures its angles against a
    // downward y, so each angle changes sign.
    const QRectF circle(9 - 5.5, 10 - 5.5, 11, 11);
    stand.arcMoveTo(circle, -200);
    stand.arcTo(circle, -200, -140);
    stand.moveTo(9, 4.5);
    stand.lineTo(9, 2.2);
    stand.moveTo(6.2, 1.6);
    stand.lineTo(11.8, 1.6);
    QPen standPen(parts, 1.5);
    standPen.setCapStyle(Qt::RoundCap);
    p.setPen(standPen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(stand);

    if (look.recording) {
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::recordingRed(look.darkBar ? Appearance::dark : Appearance::light));
        p.drawEllipse(QRectF(13, 13, 5, 5));
    }
    return image;
}

// Where pixel (x, y) of a `width` wide image is kept in a row-by-row list.
std::size_t cell(int x, int y, int width) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
}

// The glyph's alpha spread by `radius` pixels: where the halo goes.
std::vector<int> spread(const QImage& image, int radius) {
    const int w = image.width();
    const int h = image.height();
    std::vector<int> alpha(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int most = 0;
            for (int dy = -radius; dy <= radius; ++dy) {
                const int sy = y + dy;
                if (sy < 0 || sy >= h) continue;
                const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(sy));
                for (int dx = -radius; dx <= radius; ++dx) {
                    const int sx = x + dx;
                    if (sx < 0 || sx >= w || dx * dx + dy * dy > radius * radius) continue;
                    most = std::max(most, qAlpha(row[sx]));
                }
            }
            alpha[cell(x, y, w)] = most;
        }
    }
    return alpha;
}

} // namespace

QColor haloColor(bool darkBar) { return partsColor(!darkBar); }

QImage draw(const Look& look, int pixels) {
    const QImage drawn = glyph(look, pixels);
    // The halo in the opposite colour around every part: whichever way the
    // bar really is, each part has an edge that stands out from it.
    const std::vector<int> alpha = spread(drawn, std::max(1, static_cast<int>(std::lround(pixels / designSize))));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    const QColor halo = haloColor(look.darkBar);
    for (int y = 0; y < pixels; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < pixels; ++x) {
            const int a = alpha[cell(x, y, pixels)] * haloAlpha / 255;
            row[x] = qPremultiply(qRgba(halo.red(), halo.green(), halo.blue(), a));
        }
    }
    QPainter p(&image);
    p.drawImage(0, 0, drawn);
    p.end();
    if (look.opacity >= 1) return image;
    QImage faded(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    faded.fill(Qt::transparent);
    QPainter f(&faded);
    f.setOpacity(std::clamp(look.opacity, 0.0, 1.0));
    f.drawImage(0, 0, image);
    return faded;
}

QIcon icon(const Look& look) {
    QIcon result;
    for (const int size : sizes) result.addPixmap(QPixmap::fromImage(draw(look, size)));
    return result;
}

} // namespace talvane::StatusIcon
