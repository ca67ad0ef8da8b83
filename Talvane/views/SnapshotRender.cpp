#include "Talvane/views/SnapshotRender.hpp"

#include "Talvane/views/ViewEnvironment.hpp"

#include <QColorSpace>
#include <QCoreApplication>
#include <QDir>
#include <QLayout>
#include <QPainter>
#include <QSaveFile>
#include <QWidget>

#include <cmath>

namespace talvane::Snapshots {

namespace {

// Settles what Qt defers to the event loop (polish, layout requests) so the
// view is laid out at its final size before it is drawn.
void settle(QWidget& view) {
    view.ensurePolished();
    if (view.layout() != nullptr) view.layout()->activate();
    QCoreApplication::sendPostedEvents();
}

int scaled(int points, double scale) { return static_cast<int>(std::lround(points * scale)); }

} // namespace

QColor groundColor(Appearance appearance) {
    const double white = appearance == Appearance::dark ? 0.12 : 0.86;
    QColor color;
    color.setRgbF(static_cast<float>(white), static_cast<float>(white), static_cast<float>(white));
    return color;
}

std::optional<QImage> render(QWidget& view, Appearance appearance, double scale) {
    if (!(scale > 0)) return std::nullopt;
    ViewEnvironment::setAppearance(view, appearance);
    ViewEnvironment::setSnapshot(view, true);
    settle(view);
    QSize size = view.sizeHint().expandedTo(view.minimumSizeHint());
    // A view given a fixed width (or height), as the panel gives its cards, is
    // laid out at that size.
    if (view.minimumWidth() == view.maximumWidth()) size.setWidth(view.minimumWidth());
    if (view.minimumHeight() == view.maximumHeight()) size.setHeight(view.minimumHeight());
    if (view.hasHeightForWidth() || (view.layout() != nullptr && view.layout()->hasHeightForWidth()))
        size.setHeight(std::max(size.height(), view.heightForWidth(size.width())));
    if (!size.isValid() || size.isEmpty()) return std::nullopt;
    view.resize(size);
    settle(view);

    QImage image(scaled(size.width() + 2 * margin, scale), scaled(size.height() + 2 * margin, scale),
                 QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return std::nullopt;
    image.setDevicePixelRatio(scale);
    image.setColorSpace(QColorSpace::SRgb);
    image.fill(groundColor(appearance));
    QPainter painter(&image);
    // Only the views' own painting: a window background would cover the ground.
    view.render(&painter, QPoint(margin, margin), QRegion(), QWidget::DrawChildren);
    painter.end();
    return image;
}

std::optional<QString> writePNG(const QImage& image, const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    if (!image.save(&file, "PNG")) {
        file.cancelWriting();
        return QStringLiteral("cannot encode %1 as PNG").arg(path);
    }
    if (!file.commit()) return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return std::nullopt;
}

Written write(QWidget& view, const QString& name, Appearance appearance, const QString& folder, double scale) {
    Written written{QDir(folder).filePath(name + QStringLiteral(".png")), std::nullopt};
    const std::optional<QImage> image = render(view, appearance, scale);
    if (!image) {
        written.error = QStringLiteral("snapshot %1 failed").arg(name);
        return written;
    }
    written.error = writePNG(*image, written.path);
    return written;
}

} // namespace talvane::Snapshots
