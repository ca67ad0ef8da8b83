#pragma once

#include <QFont>
#include <QPointF>
#include <QString>

class QPainter;

// The interface's rounded typeface (Quicksand, from Debian's fonts-quicksand),
// loaded from its files so that every machine draws the same letters whatever
// fonts the desktop has configured.
namespace talvane::Fonts {

// The weights the interface asks for. Quicksand ships Light, Regular, Medium and
// Bold: semibold is drawn bold, the nearest heavier face it has.
enum class Weight { regular, medium, semibold, bold };

// The family name Quicksand registers under.
inline constexpr const char* family = "Quicksand";
inline constexpr const char* mediumFamily = "Quicksand Medium";

// Registers the font files with Qt once per process (needs a QGuiApplication);
// true when the regular face is available. Later calls answer from the first.
bool load();

// Qt's weight for one of ours.
QFont::Weight qtWeight(Weight weight);

// The rounded font at a size in device-independent pixels (the interface's
// points), with the given weight.
QFont rounded(double size, Weight weight = Weight::regular);

// Quicksand's digits have proportional widths, which makes changing numbers
// jitter, and it has no tabular figures. Numbers that change in place are drawn
// digit by digit, each digit's ink centred in a cell as wide as the widest
// digit's ink plus the room beside a zero's ink (about a zero's advance, far
// narrower than the widest advance, so "100" does not look spaced out); other
// characters keep their own advance. Numbers that stay put are drawn with the
// font's own digits.
double digitCell(const QFont& font);
// The width `text` takes when drawn with monospaced digits.
double monospacedWidth(const QFont& font, const QString& text);
// Draws `text` from the left end of its baseline at `origin`, with the
// painter's font, pen and transform; returns the width drawn.
double drawMonospaced(QPainter& painter, QPointF origin, const QString& text);

} // namespace talvane::Fonts
