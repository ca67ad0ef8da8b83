/*
 * SymbolView draws one named symbol through Symbols::draw at a fixed size, in a colour resolved
 * for the current appearance, and bounce() can briefly scale it about its centre. ProgressSpinner
 * draws a turning arc over a faint ring, spinning only while it is shown and never in snapshots.
 */
#include "Talvane/views/SymbolView.hpp"

#include "Talvane/views/Theme.hpp"
#include "Talvane/views/ViewEnvironment.hpp"
#include "platform/symbols/Symbols.hpp"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>
#include <numbers>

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
    // The width comes from the frame and the height from the glyph alone, each rounded up to whole
    // pixels.
    const int side = static_cast<int>(std::ceil(frame_));
    const int tall = static_cast<int>(std::ceil(size_ * Symbols::glyphScale));
    return {side, tall};
}

void SymbolView::setSymbol(std::string symbol, Colour colour) {
    symbol_ = std::move(symbol);
    colour_ = std::move(colour);
    update();
}

namespace {

constexpr int bounceMilliseconds = 450;
constexpr double bounceSwell = 0.18; // the largest growth, as a fraction of the symbol

} // namespace

void SymbolView::bounce() {
    // Snapshots and reduced motion get no animation, so they draw the symbol at rest.
    if (ViewEnvironment::isSnapshot(this) || ViewEnvironment::reduceMotion(this)) return;
    // The animation is made once and reused. Stopping it before start() restarts a bounce that is
    // already running from t = 0.
    if (!bounce_) {
        bounce_ = new QVariantAnimation(this);
        bounce_->setStartValue(0.0);
        bounce_->setEndValue(1.0);
        bounce_->setDuration(bounceMilliseconds);
        connect(bounce_, &QVariantAnimation::valueChanged, this, [this] { update(); });
        // One last repaint is needed once it finishes: bouncing() is then false and the symbol is
        // drawn unscaled.
        connect(bounce_, &QVariantAnimation::finished, this, [this] { update(); });
    }
    bounce_->stop();
    bounce_->start();
}

bool SymbolView::bouncing() const { return bounce_ && bounce_->state() == QAbstractAnimation::Running; }

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (bouncing()) {
        // Up quickly, back with a small dip below rest, then still.
        const double t = bounce_->currentValue().toDouble();
        // At t = 1/3 the swell is 0.18 × 1 × 2/3 = 0.12, its peak. At t = 2/3 it is 0, at t = 0.8
        // it is 0.18 × sin(1.2π) × 0.2 ≈ −0.021 (the dip), and at t = 1 it is 0 again.
        const double swell = bounceSwell * std::sin(t * std::numbers::pi * 1.5) * (1 - t);
        const QPointF centre = QRectF(rect()).center();
        painter.translate(centre);
        painter.scale(1 + swell, 1 + swell);
        painter.translate(-centre);
    }
    // colour_ is called with the appearance on each paint, so a change of appearance repaints in
    // the matching colour.
    Symbols::draw(painter, symbol_, QRectF(rect()), colour_(ViewEnvironment::appearance(this)), size_);
}

ProgressSpinner::ProgressSpinner(QWidget* parent) : QWidget(parent), turn_(new QVariantAnimation(this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    turn_->setStartValue(0.0);
    turn_->setEndValue(360.0);
    turn_->setDuration(900);
    // A loop count of −1 repeats forever, one full turn every 900 ms, until hideEvent stops it.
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
    // The 2-pixel inset keeps the 2-pixel pen inside the widget.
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
