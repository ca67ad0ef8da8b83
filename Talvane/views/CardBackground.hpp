#pragma once

#include "platform/appearance/Appearance.hpp"

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

namespace talvane {

// The padded card the panel's cards sit in: 12 of padding on every edge, the
// full width given, and the card surface (optionally tinted) behind.
class CardBackground : public QWidget {
public:
    using Tint = std::function<QColor(Appearance)>;

    explicit CardBackground(QWidget* content, Tint tint = {}, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Tint tint_;
};

// The panel's ground as its outermost layer: the panel colour in a rounded
// shape with a hairline edge. Without it the clear panel window shows through.
class PanelBackground : public QWidget {
public:
    explicit PanelBackground(QWidget* content, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The hairline that parts a window's content from its footer: one point
// high, the tertiary label colour at half its opacity.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace talvane
