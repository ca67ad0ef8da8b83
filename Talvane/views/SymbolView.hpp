#pragma once

#include "platform/appearance/Appearance.hpp"

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <string>

namespace talvane {

// One symbol in a square frame, coloured for the appearance it is drawn in.
class SymbolView : public QWidget {
public:
    using Colour = std::function<QColor(Appearance)>;

    // `size` is the symbol size; the frame is `frame` wide (at least the glyph).
    SymbolView(std::string symbol, double size, Colour colour, QWidget* parent = nullptr, double frame = 0);

    QSize sizeHint() const override;

    void setSymbol(std::string symbol, Colour colour);
    const std::string& symbol() const { return symbol_; }

    // Swells once and settles, to draw the eye to a symbol that just changed
    // meaning. Still with reduced motion and in off-screen renders.
    void bounce();
    bool bouncing() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string symbol_;
    double size_;
    Colour colour_;
    double frame_;
    QVariantAnimation* bounce_ = nullptr;
};

// A small turning arc: work under way for an unknown time. Still in images.
class ProgressSpinner : public QWidget {
public:
    explicit ProgressSpinner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    double angle_ = 0;
    QVariantAnimation* turn_;
};

} // namespace talvane
