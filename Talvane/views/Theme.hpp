#pragma once

#include "core/diagnosis/Assessment.hpp"
#include "core/diagnosis/CheckRow.hpp"
#include "core/diagnosis/Issue.hpp"
#include "core/diagnosis/VerdictLevel.hpp"
#include "platform/appearance/Appearance.hpp"

#include <QColor>
#include <QFont>
#include <QRectF>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

class QPainter;

// The look every view shares: colours, fonts, surfaces and the symbols of
// issues and verdicts. Interface colours have a light and a dark value and
// take the appearance they are drawn in; the neon palette of the live drawings
// and the gauge colours are the same in both.
namespace talvane::Theme {

// The colour of a 0xRRGGBB value for the appearance: `dark` in dark, `light`
// otherwise. Alpha is 1.
QColor dynamicColor(Appearance appearance, std::uint32_t dark, std::uint32_t light);
// An opaque sRGB colour from 0xRRGGBB.
QColor rgb(std::uint32_t value);

QColor levelColor(VerdictLevel level, Appearance appearance);
// The lighter colours of card tints and halos.
QColor tintColor(VerdictLevel level, Appearance appearance);
QColor statusColor(CheckRow::Status status, Appearance appearance);

QColor speakToTestColor(Appearance appearance);
QColor speakToTestTint(Appearance appearance);
QColor panelColor(Appearance appearance);
QColor cardColor(Appearance appearance);
QColor edgeColor(Appearance appearance);
QColor recordingRed(Appearance appearance);
// The desktop's accent (its palette's highlight colour).
QColor accent(Appearance appearance);
QColor gaugeOff(Appearance appearance);
QColor gaugeDim(Appearance appearance);
// Lit gauge segments, red to green.
const std::array<QColor, 5>& gaugeColors();

// Text and glyph colours of the four label strengths (primary for body text,
// secondary for supporting sentences, tertiary and quaternary for idle marks).
QColor labelColor(Appearance appearance);
QColor secondaryLabel(Appearance appearance);
QColor tertiaryLabel(Appearance appearance);
QColor quaternaryLabel(Appearance appearance);

// `color` at `alpha` (0 clear ... 1 opaque). Computed alphas (a spring that
// overshoots, a sum of eased shares) can step just outside that range, where
// QColor would refuse them with a warning; they are held to it here, and a
// value that is not a number counts as clear.
QColor withAlpha(QColor color, double alpha);
// `color` with its own alpha scaled by `opacity`, held to 0 ... 1 the same way.
QColor withOpacity(QColor color, double opacity);
// An alpha held to 0 ... 1; a value that is not a number counts as 0.
float unitAlpha(double alpha);

// The neon palette of the live drawings.
inline const QColor neonInk = QColor(0x14, 0x1A, 0x2A);
inline const QColor neonCyan = QColor(0x3D, 0xDB, 0xFF);
inline const QColor neonBlue = QColor(0x52, 0x73, 0xFF);
inline const QColor neonMagenta = QColor(0xDB, 0x5C, 0xFF);
inline const QColor neonOrange = QColor(0xFF, 0x8C, 0x24);
inline const QColor neonGreen = QColor(0x4A, 0xDE, 0x80);
inline const QColor neonYellow = QColor(0xFA, 0xCC, 0x15);
inline const QColor neonRed = QColor(0xFF, 0x4A, 0x1F);

// Fonts, all in the rounded face; sizes in device-independent pixels.
QFont roundedFont(double size);
QFont titleFont();   // 20, semibold
QFont bodyFont();    // 15
QFont smallFont();   // 13
QFont captionFont(); // 12

// The symbol of an issue; no issue gives the check mark.
std::string_view issueSymbol(std::optional<Issue> issue);
// The symbol of the panel's header.
std::string_view assessmentSymbol(const Assessment& assessment);

// Corner radii of the panel and of cards.
inline constexpr double panelRadius = 24;
inline constexpr double cardRadius = 14;
inline constexpr double cardPadding = 12;

// The panel's ground: `rect` filled with the panel colour in a rounded shape
// with a hairline border inside it. Callers clip their content to panelShape().
void paintPanelBackground(QPainter& painter, const QRectF& rect, Appearance appearance);
// A card behind content: the card colour, a 12 % wash of the tint when there
// is one, and a hairline border (the tint at 45 %, else the edge colour).
void paintCardSurface(QPainter& painter, const QRectF& rect, const std::optional<QColor>& tint, Appearance appearance);

} // namespace talvane::Theme
