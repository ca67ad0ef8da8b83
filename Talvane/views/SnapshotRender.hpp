#pragma once

#include "platform/appearance/Appearance.hpp"

#include <QColor>
#include <QImage>
#include <QString>

#include <optional>

class QWidget;

// Drawing views into PNG files without a screen: each view at its fitting
// size, framed by 24 pixels of plain grey ground, in the appearance asked for.
namespace talvane::Snapshots {

inline constexpr int margin = 24;

// The ground around a rendered view: white 0.12 in dark, 0.86 in light.
QColor groundColor(Appearance appearance);

// Draws `view` at its fitting size (w × h) into an image of (w + 48) × (h + 48)
// pixels times `scale`, with `scale` as its device pixel ratio, on the ground
// colour. The view and its children see `appearance` and draw their animations
// at their ends. None for a view with nothing to draw (an empty size).
std::optional<QImage> render(QWidget& view, Appearance appearance, double scale);

// Writes `image` as a PNG file at `path` through a temporary file in the same
// folder that is renamed over `path` once complete, so a reader never sees a
// half-written image. Returns the error, or none when the file is in place.
std::optional<QString> writePNG(const QImage& image, const QString& path);

struct Written {
    QString path;                 // folder/name.png
    std::optional<QString> error; // why nothing was written; none when written
};

// Renders `view` and writes it as `name` + ".png" into `folder`.
Written write(QWidget& view, const QString& name, Appearance appearance, const QString& folder, double scale);

} // namespace talvane::Snapshots
