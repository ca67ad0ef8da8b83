#include "Talvane/shell/CardWindow.hpp"

#include "Talvane/shell/DesktopWatch.hpp"
#include "Talvane/views/Theme.hpp"
#include "Talvane/views/ViewEnvironment.hpp"

#include <QBitmap>
#include <QPainter>
#include <QPainterPath>

namespace talvane {

namespace {

// The shadow: this far below the card, fading out over this many pixels.
constexpr int shadowDrop = 3;
constexpr int shadowBlur = 12;
constexpr double shadowAlpha = 0.28;

bool compositing() {
    const DesktopWatch* watch = DesktopWatch::get();
    return watch != nullptr && watch->compositor();
}

} // namespace

CardWindow::CardWindow(double radius, Qt::WindowFlags flags) : QWidget(nullptr, flags), radius_(radius) {
    setAttribute(Qt::WA_TranslucentBackground);
    if (DesktopWatch* watch = DesktopWatch::get()) watch_ = watch->subscribe([this] { follow(); });
    shadow_ = compositing();
    setContentsMargins(margins());
}

CardWindow::~CardWindow() = default;

QMargins CardWindow::margins() const {
    return shadow_ ? QMargins(shadowMargin, shadowMargin, shadowMargin, shadowMargin) : QMargins();
}

QRect CardWindow::cardGeometry() const { return geometry().marginsRemoved(margins()); }

void CardWindow::setCardGeometry(const QRect& card) { setGeometry(card.marginsAdded(margins())); }

void CardWindow::resizeCard(const QSize& card) {
    const QMargins m = margins();
    resize(card.width() + m.left() + m.right(), card.height() + m.top() + m.bottom());
}

void CardWindow::follow() {
    const bool shadow = compositing() && !framed_;
    if (shadow == shadow_) return;
    // The card stays where it is on screen; the window grows or shrinks around it.
    const QRect card = cardGeometry();
    shadow_ = shadow;
    setContentsMargins(margins());
    setCardGeometry(card);
    shape();
    update();
}

void CardWindow::setFramed(bool framed, Qt::WindowFlags flags) {
    if (framed == framed_) return;
    const QRect card = cardGeometry();
    framed_ = framed;
    shadow_ = compositing() && !framed_;
    // New flags make a new native window, hidden until it is shown again.
    setWindowFlags(flags);
    setContentsMargins(margins());
    setCardGeometry(card);
    shape();
}

void CardWindow::shape() {
    if (framed_ || shadow_) {
        clearMask();
        return;
    }
    QBitmap outline(size());
    outline.fill(Qt::color0);
    QPainter painter(&outline);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::color1);
    painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
    painter.end();
    setMask(outline);
}

void CardWindow::resizeEvent(QResizeEvent* event) {
    shape();
    QWidget::resizeEvent(event);
}

void CardWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (framed_) {
        // The view tree's rounded ground sits on the window's square one.
        painter.fillRect(rect(), Theme::panelColor(ViewEnvironment::appearance(this)));
        return;
    }
    if (!shadow_) return;
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).marginsRemoved(QMarginsF(margins()));
    // Nothing under the card itself: a translucent card must not darken.
    QPainterPath outside;
    outside.addRect(QRectF(rect()));
    QPainterPath cardPath;
    cardPath.addRoundedRect(card, radius_, radius_);
    painter.setClipPath(outside.subtracted(cardPath));
    painter.setPen(Qt::NoPen);
    // Layers of the outline, each a little larger and all faint: together a
    // shadow that fades outwards and keeps the rounded corners.
    QColor layer(0, 0, 0);
    layer.setAlphaF(static_cast<float>(shadowAlpha / shadowBlur));
    painter.setBrush(layer);
    for (int grow = shadowBlur; grow >= 1; --grow) {
        const QRectF r = card.adjusted(-grow, -grow + shadowDrop, grow, grow + shadowDrop);
        painter.drawRoundedRect(r, radius_ + grow, radius_ + grow);
    }
}

} // namespace talvane
