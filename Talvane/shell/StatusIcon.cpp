#include "Talvane/shell/StatusIcon.hpp"

#include "Talvane/views/Theme.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>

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

QImage draw(const Look& look, int pixels) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(std::clamp(look.opacity, 0.0, 1.0));
    // The drawing is laid out with its origin at the bottom left; Qt's is at
    // the top left.
    const double scale = pixels / designSize;
    p.translate(0, pixels);
    p.scale(scale, -scale);

    const QColor parts = partsColor(look.darkBar);
    const QRectF capsule(5.75, 6.5, 6.5, 10);
    if (look.tint) {
        p.setPen(Qt::NoPen);
        p.setBrush(*look.tint);
        p.drawRoundedRect(capsule, 3.25, 3.25);
        if (look.alert) {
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

QIcon icon(const Look& look) {
    QIcon result;
    for (const int size : sizes) result.addPixmap(QPixmap::fromImage(draw(look, size)));
    return result;
}

} // namespace talvane::StatusIcon
