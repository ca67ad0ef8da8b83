/*
 * Three wrappers paint a background behind the content they are given. Colours are read from the
 * widget's appearance at every paint, so they follow appearance changes without any extra state.
 * CardBackground pads its content and paints the card surface with an optional tint.
 * PanelBackground paints the panel ground edge to edge. Divider is a one-pixel line.
 */
#include "Talvane/views/CardBackground.hpp"

#include "Talvane/views/Theme.hpp"
#include "Talvane/views/ViewEnvironment.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace talvane {

CardBackground::CardBackground(QWidget* content, Tint tint, QWidget* parent) : QWidget(parent), tint_(std::move(tint)) {
    auto* layout = new QVBoxLayout(this);
    // The padding is truncated to whole pixels for the layout margins.
    const int pad = static_cast<int>(Theme::cardPadding);
    layout->setContentsMargins(pad, pad, pad, pad);
    layout->setSpacing(0);
    layout->addWidget(content, 0, Qt::AlignLeft | Qt::AlignTop);
    // Content stretches horizontally but keeps its own vertical policy.
    content->setSizePolicy(QSizePolicy::Expanding, content->sizePolicy().verticalPolicy());
    // Clearing the alignment after adding lets the content fill the card's width instead of
    // sitting at its hint size in the top-left corner.
    layout->setAlignment(content, Qt::Alignment());
}

void CardBackground::paintEvent(QPaintEvent*) {
    const Appearance appearance = ViewEnvironment::appearance(this);
    QPainter painter(this);
    // The tint function is called on every paint with the current appearance; an empty function
    // paints the untinted surface.
    Theme::paintCardSurface(painter, QRectF(rect()), tint_ ? std::optional<QColor>(tint_(appearance)) : std::nullopt,
                            appearance);
}

PanelBackground::PanelBackground(QWidget* content, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    // No margins, so the painted ground lies directly under the content.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}

void PanelBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Theme::paintPanelBackground(painter, QRectF(rect()), ViewEnvironment::appearance(this));
}

Divider::Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

void Divider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor colour = Theme::tertiaryLabel(ViewEnvironment::appearance(this));
    // Halves whatever alpha the tertiary colour already has.
    colour.setAlphaF(colour.alphaF() * 0.5F);
    painter.fillRect(rect(), colour);
}

} // namespace talvane
