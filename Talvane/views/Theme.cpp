/*
 * Gathers the panel's colours, fonts, symbol names and two surface painters. Most colours are a
 * pair of packed 0xRRGGBB values, picked by appearance through dynamicColor. Label colours are
 * translucent black or white from label(). Switches map verdict levels, check statuses and issues
 * to colours and symbol names, and each switch ends with a fallback return for a value outside the
 * enumerators. Both painters save and restore the painter, so the caller's pen, brush and hints
 * survive.
 */
#include "Talvane/views/Theme.hpp"

#include "platform/fonts/Fonts.hpp"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace talvane::Theme {

// NaN becomes 0, and anything else is clamped into [0, 1]: 1.4 gives 1 and −0.2 gives 0.
float unitAlpha(double alpha) { return std::isnan(alpha) ? 0.0f : static_cast<float>(std::clamp(alpha, 0.0, 1.0)); }

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(unitAlpha(alpha));
    return color;
}

// Scales the colour's own alpha, so an alpha of 0.5 at opacity 0.4 becomes 0.2, clamped through
// withAlpha.
QColor withOpacity(QColor color, double opacity) { return withAlpha(color, color.alphaF() * opacity); }

namespace {

// The label strengths as translucent black on light and white on dark, so they
// sit on any surface of the panel.
QColor label(Appearance appearance, double lightAlpha, double darkAlpha) {
    // Any appearance other than dark takes the light values.
    return appearance == Appearance::dark ? withAlpha(Qt::white, darkAlpha) : withAlpha(Qt::black, lightAlpha);
}

// The hairline borders: half a pixel drawn just inside the shape.
void strokeInside(QPainter& painter, const QRectF& rect, double radius, const QColor& color) {
    constexpr double width = 0.5;
    const QRectF inner = rect.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter.setPen(QPen(color, width));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(inner, radius - width / 2, radius - width / 2);
}

} // namespace

// The top byte is ignored: 0x123456 gives red 0x12, green 0x34 and blue 0x56.
QColor rgb(std::uint32_t value) {
    return QColor(static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>(value & 0xFF));
}

// The dark value comes first, the light second.
QColor dynamicColor(Appearance appearance, std::uint32_t dark, std::uint32_t light) {
    return rgb(appearance == Appearance::dark ? dark : light);
}

// Idle falls back to a faint label colour, and the three judged levels have fixed pairs. The
// return after the switch covers a value outside the enumerators.
QColor levelColor(VerdictLevel level, Appearance appearance) {
    switch (level) {
        case VerdictLevel::idle:
            return tertiaryLabel(appearance);
        case VerdictLevel::speakToTest:
            return speakToTestColor(appearance);
        case VerdictLevel::good:
            return dynamicColor(appearance, 0xB5DCA0, 0x4A8A3C);
        case VerdictLevel::fair:
            return dynamicColor(appearance, 0xFFE3A6, 0xA8741A);
        case VerdictLevel::poor:
            return dynamicColor(appearance, 0xFFA69F, 0xC2524A);
    }
    return tertiaryLabel(appearance);
}

QColor tintColor(VerdictLevel level, Appearance appearance) {
    switch (level) {
        case VerdictLevel::idle:
            return quaternaryLabel(appearance);
        case VerdictLevel::speakToTest:
            return speakToTestTint(appearance);
        case VerdictLevel::good:
            // Good uses the same tint in both appearances.
            return dynamicColor(appearance, 0xA9D595, 0xA9D595);
        case VerdictLevel::fair:
            return dynamicColor(appearance, 0xF5D58E, 0xFFDF9E);
        case VerdictLevel::poor:
            return dynamicColor(appearance, 0xFFA69F, 0xF59389);
    }
    return quaternaryLabel(appearance);
}

// Good, fair and poor reuse the level colours, so a row and a verdict of the same strength match.
// Unknown takes the faintest label colour.
QColor statusColor(CheckRow::Status status, Appearance appearance) {
    switch (status) {
        case CheckRow::Status::good:
            return levelColor(VerdictLevel::good, appearance);
        case CheckRow::Status::fair:
            return levelColor(VerdictLevel::fair, appearance);
        case CheckRow::Status::poor:
            return levelColor(VerdictLevel::poor, appearance);
        case CheckRow::Status::unknown:
            return quaternaryLabel(appearance);
    }
    return quaternaryLabel(appearance);
}

QColor speakToTestColor(Appearance appearance) { return dynamicColor(appearance, 0x8CCBDF, 0x3B829E); }
QColor speakToTestTint(Appearance appearance) { return dynamicColor(appearance, 0x82C3D8, 0x76B8CE); }
QColor panelColor(Appearance appearance) { return dynamicColor(appearance, 0x1C2226, 0xF4F7F8); }
QColor cardColor(Appearance appearance) { return dynamicColor(appearance, 0x262E33, 0xFFFFFF); }
QColor edgeColor(Appearance appearance) { return dynamicColor(appearance, 0x343E44, 0xE2E8EB); }
QColor recordingRed(Appearance appearance) { return dynamicColor(appearance, 0xFF453A, 0xFF3B30); }
QColor gaugeOff(Appearance appearance) { return dynamicColor(appearance, 0x3A454B, 0xE6ECEF); }
QColor gaugeDim(Appearance appearance) { return dynamicColor(appearance, 0x5A666D, 0xC3CDD2); }

QColor accent(Appearance appearance) {
    // The desktop's own highlight; without an application (or with an unset
    // palette) a calm blue that reads on both grounds.
    if (QGuiApplication::instance() != nullptr) {
        const QColor highlight = QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
        // A highlight with any transparency also falls back to the blue.
        if (highlight.isValid() && highlight.alpha() == 255) return highlight;
    }
    return dynamicColor(appearance, 0x4C95FF, 0x2F7BF5);
}

// Built once on the first call, as a function-local static, and returned by reference every time
// after.
const std::array<QColor, 5>& gaugeColors() {
    static const std::array<QColor, 5> colors{rgb(0xE0474C), rgb(0xEE7637), rgb(0xF4A72C), rgb(0xCFCB34),
                                              rgb(0x6FC267)};
    return colors;
}

QColor labelColor(Appearance appearance) { return label(appearance, 0.85, 0.85); }
// On dark the secondary label is slightly stronger, 0.55 against 0.5.
QColor secondaryLabel(Appearance appearance) { return label(appearance, 0.5, 0.55); }
QColor tertiaryLabel(Appearance appearance) { return label(appearance, 0.26, 0.25); }
QColor quaternaryLabel(Appearance appearance) { return label(appearance, 0.1, 0.1); }

QFont roundedFont(double size) { return Fonts::rounded(size); }
QFont titleFont() { return Fonts::rounded(20, Fonts::Weight::semibold); }
QFont bodyFont() { return roundedFont(15); }
QFont smallFont() { return roundedFont(13); }
QFont captionFont() { return roundedFont(12); }

// No issue gives the checkmark. Each name is a string literal, so the returned view stays valid
// for the whole program.
std::string_view issueSymbol(std::optional<Issue> issue) {
    if (!issue) return "checkmark.circle.fill";
    switch (*issue) {
        case Issue::noAccess:
            return "lock.fill";
        case Issue::cutOut:
            return "mic.badge.xmark";
        case Issue::muted:
            return "mic.slash.fill";
        case Issue::deadSignal:
            return "waveform.slash";
        case Issue::clipping:
            return "exclamationmark.triangle.fill";
        case Issue::narrowband:
            return "phone.fill";
        case Issue::tooQuiet:
            return "speaker.wave.1.fill";
        case Issue::tooLoud:
            return "speaker.wave.3.fill";
        case Issue::muffled:
            return "mouth.fill";
        case Issue::echoey:
            return "dot.radiowaves.left.and.right";
        case Issue::boomy:
            return "speaker.wave.1";
        case Issue::typing:
            return "keyboard";
        case Issue::distraction:
            return "person.2.wave.2.fill";
        case Issue::noisy:
            return "aqi.medium";
        case Issue::hum:
            return "bolt.fill";
        case Issue::harsh:
            return "waveform";
        case Issue::callMic:
            return "arrow.left.arrow.right";
    }
    return "checkmark.circle.fill";
}

std::string_view assessmentSymbol(const Assessment& assessment) {
    // Only a blocked assessment that has findings shows its first finding's symbol; a blocked one
    // with none falls through to its level.
    if (assessment.tier == Assessment::Tier::blocked && !assessment.findings.empty())
        return issueSymbol(assessment.findings.front().issue);
    switch (assessment.level) {
        case VerdictLevel::idle:
            return "mic";
        case VerdictLevel::speakToTest:
            return "ear";
        case VerdictLevel::good:
            return "checkmark.seal.fill";
        case VerdictLevel::fair:
            return "checkmark.circle.fill";
        case VerdictLevel::poor:
            return "xmark.circle.fill";
    }
    return "mic";
}

// The fill first, then the hairline edge over it.
void paintPanelBackground(QPainter& painter, const QRectF& rect, Appearance appearance) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(panelColor(appearance));
    painter.drawRoundedRect(rect, panelRadius, panelRadius);
    strokeInside(painter, rect, panelRadius, edgeColor(appearance));
    painter.restore();
}

// A tint lays a 12% wash over the card colour and replaces the edge colour with the tint at 45%.
void paintCardSurface(QPainter& painter, const QRectF& rect, const std::optional<QColor>& tint, Appearance appearance) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(cardColor(appearance));
    painter.drawRoundedRect(rect, cardRadius, cardRadius);
    if (tint) {
        painter.setBrush(withAlpha(*tint, 0.12));
        painter.drawRoundedRect(rect, cardRadius, cardRadius);
    }
    strokeInside(painter, rect, cardRadius, tint ? withAlpha(*tint, 0.45) : edgeColor(appearance));
    painter.restore();
}

} // namespace talvane::Theme
