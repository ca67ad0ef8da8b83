#include "Talvane/views/SymbolView.hpp"

#include "Talvane/views/Theme.hpp"
#include "Talvane/views/ViewEnvironment.hpp"
#include "platform/symbols/Symbols.hpp"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace talvane {

SymbolView::SymbolView(std::string symbol, double size, Colour colour, QWidget* parent, double frame)
    : QWidget(parent),
      symbol_(std::move(symbol)),
      size_(size),
      colour_(std::move(colour)),
      frame_(std::max(frame, size * Symbols::glyphScale)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SymbolView::sizeHint() const {
    const int side = static_cast<int>(std::ceil(frame_));
    const int tall = static_cast<int>(std::ceil(size_ * Symbols::glyphScale));
    return {side, tall};
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Symbols::draw(painter, symbol_, QRectF(rect()), colour_(ViewEnvironment::appearance(this)), size_);
}

ProgressSpinner::ProgressSpinner(QWidget* parent) : QWidget(parent), turn_(new QVariantAnimation(this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    turn_->setStartValue(0.0);
    turn_->setEndValue(360.0);
    turn_->setDuration(900);
    turn_->setLoopCount(-1);
    connect(turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        angle_ = v.toDouble();
        update();
    });
}

void ProgressSpinner::showEvent(QShowEvent* event) {
    if (!ViewEnvironment::isSnapshot(this)) turn_->start();
    QWidget::showEvent(event);
}

void ProgressSpinner::hideEvent(QHideEvent* event) {
    turn_->stop();
    QWidget::hideEvent(event);
}

void ProgressSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = ViewEnvironment::appearance(this);
    const QRectF ring = QRectF(rect()).adjusted(2, 2, -2, -2);
    QPen track(Theme::quaternaryLabel(appearance), 2);
    painter.setPen(track);
    painter.drawEllipse(ring);
    QPen arc(Theme::secondaryLabel(appearance), 2);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    // Qt's angles are sixteenths of a degree, counter-clockwise from three o'clock.
    painter.drawArc(ring, static_cast<int>(std::lround((90 - angle_) * 16)), -100 * 16);
}

} // namespace talvane
