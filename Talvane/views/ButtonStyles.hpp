#pragma once

#include "platform/appearance/Appearance.hpp"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QVariantAnimation>

#include <optional>
#include <string>

namespace talvane {

// The four looks every button of the interface takes.
enum class ButtonKind { primary, secondary, quiet, icon };

// What a button looks like in one state: a pure function of its kind and
// state, so hover, press and disabled behave the same everywhere.
struct ButtonLook {
    QFont font;
    QColor foreground;
    std::optional<QColor> background; // none: no fill
    bool circle = false;              // the fill is a circle, not a rounded rectangle
    bool underline = false;
    double opacity = 1;
    double horizontalPadding = 0;
    double minimumHeight = 0;

    // `hover` runs from 0 (not hovered) to 1 (hovered) while it animates.
    static ButtonLook make(ButtonKind kind, double hover, bool pressed, bool enabled, Appearance appearance);
};

// A button in one of the four looks, with a text or a symbol as its label.
// The whole rectangle takes clicks and hover; hovering animates in 0.12 s;
// a disabled button never takes the hover look from a new hover.
class StyledButton : public QAbstractButton {
public:
    StyledButton(ButtonKind kind, const QString& title, QWidget* parent = nullptr);

    ButtonKind kind() const { return kind_; }
    bool hovered() const { return hover_; }
    // The symbol drawn instead of the title (icon buttons), and its colour;
    // without a tint the symbol takes the look's foreground.
    void setSymbol(std::string symbol, std::optional<QColor> tint = std::nullopt);
    // A symbol drawn before the title, in the title's colour ("Check my mic"
    // with its waveform); empty for none.
    void setLeadingSymbol(std::string symbol);
    const std::string& leadingSymbol() const { return leadingSymbol_; }
    // The title's digits each take the same width, for a title that counts.
    void setMonospacedDigits(bool on);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    ButtonLook look() const;
    void setHover(bool hover);

    ButtonKind kind_;
    std::string symbol_;
    std::string leadingSymbol_;
    bool monospaced_ = false;
    std::optional<QColor> tint_;
    bool hover_ = false;
    QVariantAnimation hoverAnimation_;
};

// A symbol-only button with a help text (its tooltip and accessible name).
class IconButton : public StyledButton {
public:
    IconButton(std::string symbol, const QString& label, std::optional<QColor> tint, QWidget* parent = nullptr);
};

// The label of a menu button: its title followed by a small chevron.
class MenuLabel : public QWidget {
public:
    explicit MenuLabel(const QString& title, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
};

} // namespace talvane
