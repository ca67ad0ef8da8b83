/*
 * StyledButton works out its look again through ButtonLook::make every time it sizes or paints
 * itself. The inputs are the current value of a hover QVariantAnimation, its pressed and enabled
 * state, and the widget's appearance. Enter and leave events go to setHover, which points the
 * animation at 0 or 1, and every animation step schedules a repaint. sizeHint and paintEvent both
 * measure through leadingWidth and the same monospaced-width rule, so the width asked of the
 * layout matches what is drawn. IconButton is the icon kind showing only a symbol. MenuLabel is a
 * plain widget that draws a title followed by a chevron.
 */
#include "Talvane/views/ButtonStyles.hpp"

#include "Talvane/views/Theme.hpp"
#include "Talvane/views/ViewEnvironment.hpp"
#include "platform/fonts/Fonts.hpp"
#include "platform/symbols/Symbols.hpp"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace talvane {

namespace {

// Corner radius of the rounded-rectangle fill used by every kind except icon.
constexpr double corner = 8;
// Icon buttons get this side in both directions from sizeHint, and it is also their minimumHeight.
constexpr double iconSide = 28;
constexpr double iconSymbolSize = 14;
// Length of one hover fade, used only outside snapshot rendering.
constexpr int hoverMilliseconds = 120;
constexpr double menuChevronSize = 9;
constexpr double menuSpacing = 4;
constexpr double leadingSpacing = 6; // between a leading symbol and the title

// A leading symbol takes the title's size.
double leadingSize(const QFont& font) { return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF(); }

// The width a leading symbol takes beside a title in `font`, with its spacing.
double leadingWidth(const std::string& symbol, const QFont& font) {
    // An empty symbol adds neither glyph nor spacing, so the title is measured alone.
    if (symbol.empty()) return 0;
    // The glyph is drawn at the title size scaled by glyphScale, plus 6 of spacing before the
    // title.
    return leadingSize(font) * Symbols::glyphScale + leadingSpacing;
}

// Linear blend driven by the hover value; for example mix(1, 0.88, 0.5) gives 0.94.
double mix(double from, double to, double t) { return from + (to - from) * t; }

// Rounds up so a fractional text width is never clipped; 87.2 becomes 88.
int ceil(double value) { return static_cast<int>(std::ceil(value)); }

} // namespace

// Every kind sets its own font, colours, padding and height, and hover only blends values between
// two ends. The state then fixes the opacity of the whole button.
ButtonLook ButtonLook::make(ButtonKind kind, double hover, bool pressed, bool enabled, Appearance appearance) {
    ButtonLook look;
    const QColor accent = Theme::accent(appearance);
    switch (kind) {
        case ButtonKind::primary:
            look.font = Fonts::rounded(15, Fonts::Weight::medium);
            look.foreground = Qt::white;
            // As hover goes from 0 to 1, the fill's alpha argument falls from full accent (1) to
            // 0.88.
            look.background = Theme::withAlpha(accent, mix(1, 0.88, hover));
            look.horizontalPadding = 14;
            look.minimumHeight = 32;
            break;
        case ButtonKind::secondary:
            look.font = Fonts::rounded(13, Fonts::Weight::semibold);
            look.foreground = accent;
            // The secondary tint deepens from 0.12 to 0.18 alpha under hover.
            look.background = Theme::withAlpha(accent, mix(0.12, 0.18, hover));
            look.horizontalPadding = 12;
            look.minimumHeight = 28;
            break;
        case ButtonKind::quiet:
            look.font = Theme::smallFont();
            look.foreground = Theme::secondaryLabel(appearance);
            // Quiet buttons have no fill. The underline switches on at the midpoint of the hover
            // fade rather than fading in.
            look.underline = hover >= 0.5;
            look.minimumHeight = 28;
            break;
        case ButtonKind::icon:
            look.font = Fonts::rounded(iconSymbolSize, Fonts::Weight::medium);
            look.foreground = Theme::secondaryLabel(appearance);
            // At hover 0 the alpha is 0, so paintEvent draws no circle at all for an unhovered
            // icon button.
            look.background = Theme::withAlpha(Theme::labelColor(appearance), 0.08 * hover);
            look.circle = true;
            look.minimumHeight = iconSide;
            break;
    }
    // Disabled is checked first, so a disabled button stays at 0.4 even while it is held down.
    look.opacity = !enabled ? 0.4 : pressed ? 0.75 : 1;
    return look;
}

StyledButton::StyledButton(ButtonKind kind, const QString& title, QWidget* parent)
    : QAbstractButton(parent), kind_(kind) {
    setText(title);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // Both ends start at 0 so the button begins unhovered. look() still reads an invalid current
    // value as 0.
    hoverAnimation_.setStartValue(0.0);
    hoverAnimation_.setEndValue(0.0);
    // Each animated value repaints, and paintEvent reads the current value back through look().
    connect(&hoverAnimation_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void StyledButton::setSymbol(std::string symbol, std::optional<QColor> tint) {
    symbol_ = std::move(symbol);
    tint_ = tint;
    // Asks the layout to query sizeHint again, then repaints with the new symbol.
    updateGeometry();
    update();
}

void StyledButton::setLeadingSymbol(std::string symbol) {
    leadingSymbol_ = std::move(symbol);
    updateGeometry();
    update();
}

void StyledButton::setMonospacedDigits(bool on) {
    monospaced_ = on;
    updateGeometry();
    update();
}

ButtonLook StyledButton::look() const {
    const QVariant value = hoverAnimation_.currentValue();
    // Before any animation has produced a value, the button counts as unhovered.
    const double hover = value.isValid() ? value.toDouble() : 0.0;
    return ButtonLook::make(kind_, hover, isDown(), isEnabled(), ViewEnvironment::appearance(this));
}

QSize StyledButton::sizeHint() const {
    // Icon buttons skip font measurement, since their symbol is drawn at a fixed size.
    if (kind_ == ButtonKind::icon) return {ceil(iconSide), ceil(iconSide)};
    const ButtonLook l = look();
    const QFontMetricsF metrics(l.font);
    // Monospaced digits are measured through Fonts so that a changing count keeps a steady width.
    const double title = monospaced_ ? Fonts::monospacedWidth(l.font, text()) : metrics.horizontalAdvance(text());
    // For example, no leading symbol, a 60-wide title and primary padding 14 give 88.
    const double width = leadingWidth(leadingSymbol_, l.font) + title + 2 * l.horizontalPadding;
    // The height is the kind's minimum unless the font's line height is taller.
    return {ceil(width), ceil(std::max(l.minimumHeight, metrics.height()))};
}

void StyledButton::paintEvent(QPaintEvent*) {
    const ButtonLook l = look();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(l.opacity);
    const QRectF box = rect();
    // Skips the fill both when the look has none and when it is fully transparent.
    if (l.background && l.background->alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(*l.background);
        if (l.circle) {
            // The circle fits the shorter side and is centred, so a wider box still gets a round
            // fill.
            const double side = std::min(box.width(), box.height());
            painter.drawEllipse(QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side));
        } else {
            painter.drawRoundedRect(box, corner, corner);
        }
    }
    if (!symbol_.empty()) {
        // A symbol replaces the title entirely. An explicit tint overrides the foreground, and the
        // size is always iconSymbolSize.
        Symbols::draw(painter, symbol_, box, tint_.value_or(l.foreground), iconSymbolSize);
        return;
    }
    QFont font = l.font;
    font.setUnderline(l.underline);
    painter.setFont(font);
    painter.setPen(l.foreground);
    // The padding narrows only the text area; the fill above used the full rectangle.
    QRectF words = box.adjusted(l.horizontalPadding, 0, -l.horizontalPadding, 0);
    if (!leadingSymbol_.empty() || monospaced_) {
        // Symbol and title as one centred group.
        const QFontMetricsF metrics(font);
        const double lead = leadingWidth(leadingSymbol_, l.font);
        const double title = monospaced_ ? Fonts::monospacedWidth(font, text()) : metrics.horizontalAdvance(text());
        // Centres the symbol and title as a group but never starts it left of the padding. With a
        // left edge of 14, a centre of 60 and a group 120 wide, 60 − 60 = 0 is clamped to 14.
        const double left = std::max(words.left(), words.center().x() - (lead + title) / 2);
        if (!leadingSymbol_.empty())
            Symbols::draw(painter, leadingSymbol_, QRectF(left, box.top(), lead - leadingSpacing, box.height()),
                          l.foreground, leadingSize(l.font));
        // The title starts after the symbol and its spacing, left-aligned so the group stays
        // centred.
        words.setLeft(left + lead);
        if (monospaced_) {
            Fonts::drawMonospaced(
                painter, QPointF(words.left(), words.center().y() + (metrics.ascent() - metrics.descent()) / 2),
                text());
        } else {
            painter.drawText(words, Qt::AlignLeft | Qt::AlignVCenter, text());
        }
        return;
    }
    painter.drawText(words, Qt::AlignCenter, text());
}

void StyledButton::setHover(bool hover) {
    // A repeated state returns early, so extra enter events do not restart the fade.
    if (hover == hover_) return;
    hover_ = hover;
    const double end = hover ? 1.0 : 0.0;
    // In snapshots the hover value jumps straight to its end. Setting a 1 ms duration and jumping
    // to time 1 makes currentValue equal `end` immediately.
    if (ViewEnvironment::isSnapshot(this)) {
        hoverAnimation_.stop();
        hoverAnimation_.setStartValue(end);
        hoverAnimation_.setEndValue(end);
        hoverAnimation_.setDuration(1);
        hoverAnimation_.setCurrentTime(1);
        return;
    }
    const QVariant now = hoverAnimation_.currentValue();
    hoverAnimation_.stop();
    // The fade starts from wherever it currently is, so reversing halfway does not jump. With no
    // value yet, it starts from the opposite end.
    hoverAnimation_.setStartValue(now.isValid() ? now.toDouble() : 1.0 - end);
    hoverAnimation_.setEndValue(end);
    hoverAnimation_.setDuration(hoverMilliseconds);
    hoverAnimation_.setEasingCurve(QEasingCurve::OutQuad);
    hoverAnimation_.start();
}

void StyledButton::enterEvent(QEnterEvent* event) {
    // A disabled button passes false here, so entering it never starts the hover look.
    setHover(isEnabled());
    QAbstractButton::enterEvent(event);
}

void StyledButton::leaveEvent(QEvent* event) {
    setHover(false);
    QAbstractButton::leaveEvent(event);
}

void StyledButton::changeEvent(QEvent* event) {
    // Repaints on enable changes because the opacity in look() depends on isEnabled.
    if (event->type() == QEvent::EnabledChange) update();
    QAbstractButton::changeEvent(event);
}

IconButton::IconButton(std::string symbol, const QString& label, std::optional<QColor> tint, QWidget* parent)
    : StyledButton(ButtonKind::icon, QString(), parent) {
    setSymbol(std::move(symbol), tint);
    // The same label serves as both tooltip and accessible name.
    setToolTip(label);
    setAccessibleName(label);
}

MenuLabel::MenuLabel(const QString& title, QWidget* parent) : QWidget(parent), title_(title) {}

QSize MenuLabel::sizeHint() const {
    const QFontMetricsF metrics(Theme::smallFont());
    // Width is title plus 4 of spacing plus the scaled chevron; height is one line of the small
    // font.
    return {ceil(metrics.horizontalAdvance(title_) + menuSpacing + menuChevronSize * Symbols::glyphScale),
            ceil(metrics.height())};
}

void MenuLabel::paintEvent(QPaintEvent*) {
    const Appearance appearance = ViewEnvironment::appearance(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(Theme::smallFont());
    painter.setPen(Theme::labelColor(appearance));
    const QFontMetricsF metrics(painter.font());
    const double textWidth = metrics.horizontalAdvance(title_);
    // The title box is exactly the text's advance, so the chevron can start right after it.
    painter.drawText(QRectF(0, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, title_);
    const double chevron = menuChevronSize * Symbols::glyphScale;
    // The chevron is drawn in the secondary label colour, at a fixed size independent of the title
    // font.
    Symbols::draw(painter, "chevron.down", QRectF(textWidth + menuSpacing, 0, chevron, height()),
                  Theme::secondaryLabel(appearance), menuChevronSize);
}

} // namespace talvane
