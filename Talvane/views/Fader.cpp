/*
 * Turns pointer, wheel, key and accessibility input into microphone volumes and draws the fader.
 * FaderView owns a FaderInput that holds the model's value and any gesture value. Each event
 * handler converts its input into a dragTo, scrollBy or step call, which ends in send, and send
 * passes volumes on through the `set` callback installed by setSendTo. New model values come back
 * only through FaderView::set, so the thumb and caption follow a gesture while it lasts and the
 * model afterwards. A slider interface for assistive technology reads and steps the same
 * FaderInput.
 */
#include "Talvane/views/Fader.hpp"

#include "Talvane/views/Theme.hpp"
#include "Talvane/views/ViewEnvironment.hpp"
#include "core/history/Words.hpp"
#include "platform/fonts/Fonts.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace talvane {

namespace {

constexpr double trackWidth = 30;
constexpr double railWidth = 6;
constexpr double thumbWidth = 26;
constexpr double gripWidth = 14;
constexpr double spacing = 6; // between the track and its caption
constexpr double defaultHeight = 156;

float clamped(float v) { return std::clamp(v, 0.0f, 1.0f); }

} // namespace

float FaderInput::shown() const {
    if (dragged_) return *dragged_;
    return value_.value_or(0.0f);
}

// A final value clears the gesture so shown() falls back to the model. A non-final value within
// sendInterval of the last send is kept for display but not sent. sentAt_ starts at minus
// infinity, so the first value goes out at once. Example: non-final values at 0, 0.02 and 0.06 s
// send the first and the third.
void FaderInput::send(bool final, float v) {
    dragged_ = final ? std::nullopt : std::optional<float>(v);
    const double now = clock_->now();
    if (!final && now - sentAt_ < sendInterval) return;
    sentAt_ = now;
    set(v);
}

// Steps from the gesture's value while one lasts, so steps in mid-gesture add up, and otherwise
// from the model's value; e.g. 0.98 + 0.05 is held to 1.
void FaderInput::step(bool final, float delta) {
    if (!value_) return;
    send(final, clamped(dragged_.value_or(*value_) + delta));
}

// One wheel notch (delta 1) moves the volume by 0.05.
void FaderInput::scrollBy(bool final, float delta) {
    if (!value_) return;
    send(final, clamped(dragged_.value_or(*value_) + delta * scrollScale));
}

// Example: with travel 100, y = 6 gives 1, y = 56 gives 0.5, and y = 106 or more gives 0.
void FaderInput::dragTo(double y, bool final, double travel) {
    const double thumbCentre = thumbHeight / 2;
    // A track no taller than the thumb has no travel: every point maps to an
    // end (or to 0 when the division has no answer), never to a reversed drag.
    const double raw = 1 - (y - thumbCentre) / std::max(travel, 0.0);
    const float v = std::isnan(raw) ? 0.0f : static_cast<float>(std::clamp(raw, 0.0, 1.0));
    send(final, v);
}

std::optional<ScrollReport> scrollReport(QPoint angleDelta, QPoint pixelDelta, Qt::ScrollPhase phase) {
    // Example: a wheel event with angleDelta.y 240 and no phase reports 2 notches, already ended.
    if (phase == Qt::NoScrollPhase) {
        const float notches = static_cast<float>(angleDelta.y()) / 120.0f;
        if (notches == 0) return std::nullopt;
        return ScrollReport{notches, true};
    }
    // Example: a touchpad event with pixelDelta.y 25 reports 2.5 units, which scrollBy turns into
    // 0.125 of volume.
    const float delta =
        pixelDelta.isNull() ? static_cast<float>(angleDelta.y()) / 120.0f : static_cast<float>(pixelDelta.y()) / 10.0f;
    const bool ended = phase == Qt::ScrollEnd;
    // A zero delta still counts at the scroll's end, so scrollBy sends the gesture's last value as
    // final.
    if (delta == 0 && !ended) return std::nullopt;
    return ScrollReport{delta, ended};
}

namespace {

// The fader as one adjustable element: a slider named "Input volume" whose
// value is the model's volume, stepped by the increase and decrease actions.
class FaderAccessible : public QAccessibleWidget {
public:
    explicit FaderAccessible(FaderView* fader) : QAccessibleWidget(fader, QAccessible::Slider), fader_(fader) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return QStringLiteral("Input volume");
        if (t == QAccessible::Value) return fader_->accessibleValue();
        return QAccessibleWidget::text(t);
    }
    // With no children, assistive technology sees the slider as a single element.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int /*index*/) const override { return nullptr; }
    QStringList actionNames() const override {
        // Without a volume control, no actions are offered.
        if (!fader_->input().value()) return {};
        return {increaseAction(), decreaseAction()};
    }
    void doAction(const QString& action) override {
        if (action == increaseAction()) fader_->accessibleStep(1);
        if (action == decreaseAction()) fader_->accessibleStep(-1);
    }

private:
    FaderView* fader_;
};

// Answers only for FaderView objects and returns null for any other object, so Qt's other
// factories can handle it.
QAccessibleInterface* faderAccessible(const QString& /*className*/, QObject* object) {
    if (auto* fader = dynamic_cast<FaderView*>(object)) return new FaderAccessible(fader);
    return nullptr;
}

} // namespace

FaderView::FaderView(QWidget* parent, std::shared_ptr<Clock> clock) : QWidget(parent), input_(std::move(clock)) {
    // The function-local static installs the factory once per process, however many faders are
    // built.
    static const bool installed = [] {
        QAccessible::installFactory(faderAccessible);
        return true;
    }();
    (void)installed;
    // Fixed width, height from the layout; the fader then starts without a volume control until
    // the model calls set.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    set(std::nullopt, {});
}

void FaderView::set(std::optional<float> value, const QString& unavailable) {
    input_.setValue(value);
    unavailable_ = unavailable;
    const bool available = value.has_value();
    // Without a control, mouse events pass through to the widgets beneath and the fader cannot
    // take focus; focus is dropped if it had it.
    setAttribute(Qt::WA_TransparentForMouseEvents, !available);
    setFocusPolicy(available ? Qt::StrongFocus : Qt::NoFocus);
    if (!available && hasFocus()) clearFocus();
    setToolTip(available ? QStringLiteral("Input volume in the system") : unavailable);
    update();
}

void FaderView::setSendTo(std::function<void(float)> send) {
    // Every volume handed on also repaints, so the thumb and caption follow what send passes
    // along.
    input_.set = [this, send = std::move(send)](float v) {
        send(v);
        update();
    };
}

QString FaderView::caption() const {
    if (!input_.value()) return QStringLiteral("\u2014");
    // Uses shown(), so the caption follows a drag, while accessibleValue reports only the model's
    // value.
    return QString::fromStdString(percent(input_.shown()));
}

QString FaderView::accessibleValue() const {
    if (!input_.value()) return unavailable_;
    return QString::fromStdString(percent(*input_.value()));
}

void FaderView::accessibleStep(int direction) {
    // Final, so an accessibility step goes out at once and never starts a gesture.
    input_.step(true, static_cast<float>(direction) * FaderInput::keyStep);
    update();
}

QSize FaderView::sizeHint() const {
    // Wide enough for the widest caption in even digit cells, so any value fits; rounded up to
    // whole pixels.
    const double captionWidth = Fonts::monospacedWidth(Theme::captionFont(), QStringLiteral("100 %"));
    return {static_cast<int>(std::ceil(std::max(trackWidth, captionWidth))), static_cast<int>(defaultHeight)};
}

double FaderView::trackHeight() const {
    const QFontMetricsF metrics(Theme::captionFont());
    // The widget's height less the gap and one caption line, never negative.
    return std::max(height() - spacing - metrics.height(), 0.0);
}

void FaderView::paintEvent(QPaintEvent* /*event*/) {
    const Appearance appearance = ViewEnvironment::appearance(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!input_.value()) painter.setOpacity(0.4);

    const double H = trackHeight();
    const double travelNow = travel();
    // Full volume puts the thumb's top at 0 and silence puts it at travel; e.g. travel 100 and 25
    // % gives 75.
    const double thumbY = (1.0 - input_.shown()) * travelNow;
    const double cx = width() / 2.0;
    const QColor secondary = Theme::secondaryLabel(appearance);

    // The rail, dark in both appearances like the live drawings.
    const QRectF rail(cx - railWidth / 2, 0, railWidth, H);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::neonInk);
    painter.drawRoundedRect(rail, railWidth / 2, railWidth / 2);

    // Ticks where the thumb's centre stands at 100, 75, 50, 25 and 0 %.
    QColor tick = secondary;
    tick.setAlphaF(tick.alphaF() * 0.5f);
    for (int i = 0; i < 5; ++i) {
        const double w = i % 2 == 0 ? 14 : 9;
        // Tick i sits at the thumb's centre for 100 − 25·i %, half a thumb below i quarters of the
        // travel.
        painter.fillRect(QRectF(cx - w / 2, i * travelNow * 0.25 + FaderInput::thumbHeight / 2, w, 1), tick);
    }

    // The fill runs from the thumb's centre down to the bottom.
    const double fillHeight = std::max(H - thumbY - FaderInput::thumbHeight / 2, 0.0);
    if (fillHeight > 0) {
        const QRectF fill(cx - railWidth / 2, H - fillHeight, railWidth, fillHeight);
        QLinearGradient gradient(fill.topLeft(), fill.bottomLeft());
        gradient.setColorAt(0, Theme::neonCyan);
        gradient.setColorAt(1, Theme::neonBlue);
        painter.setBrush(gradient);
        // The corner radius is at most half the fill's height, so a short fill stays a rounded
        // bar.
        painter.drawRoundedRect(fill, std::min(railWidth, fillHeight) / 2, std::min(railWidth, fillHeight) / 2);
    }

    // The thumb with its shadow, its ring (the accent while focused) and grip.
    const QRectF thumb(cx - thumbWidth / 2, thumbY, thumbWidth, FaderInput::thumbHeight);
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawRoundedRect(thumb.translated(0, 1).adjusted(-0.5, -0.5, 0.5, 1), 4.5, 4.5);
    painter.setBrush(Theme::cardColor(appearance));
    painter.drawRoundedRect(thumb, 4, 4);
    QColor ring = secondary;
    double ringWidth = 0.5;
    if (hasFocus()) {
        ring = Theme::accent(appearance);
        ringWidth = 1.5;
    } else {
        ring.setAlphaF(ring.alphaF() * 0.4f);
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(ring, ringWidth));
    // Insetting by half the pen width keeps the stroke inside the thumb's outline.
    const double inset = ringWidth / 2;
    painter.drawRoundedRect(thumb.adjusted(inset, inset, -inset, -inset), 4 - inset, 4 - inset);
    painter.setPen(Qt::NoPen);
    painter.fillRect(QRectF(cx - gripWidth / 2, thumb.center().y() - 1, gripWidth, 2), Theme::neonBlue);

    // The caption, with digits in even cells so the number does not jitter.
    painter.setFont(Theme::captionFont());
    painter.setPen(secondary);
    const QString text = caption();
    const QFontMetricsF metrics(painter.font());
    const double textWidth = Fonts::monospacedWidth(painter.font(), text);
    // The caption's baseline sits one spacing plus the font's ascent below the track.
    Fonts::drawMonospaced(painter, QPointF(cx - textWidth / 2, H + spacing + metrics.ascent()), text);
}

void FaderView::dragAt(const QMouseEvent& event, bool final) {
    // The track starts at the widget's top, so the pointer's widget y is also its track y.
    input_.dragTo(event.position().y(), final, travel());
    update();
}

void FaderView::mousePressEvent(QMouseEvent* event) {
    // Other buttons, or clicks without a control, go to the base class.
    if (event->button() != Qt::LeftButton || !input_.value()) return QWidget::mousePressEvent(event);
    dragAt(*event, false);
}

void FaderView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || !input_.value()) return QWidget::mouseMoveEvent(event);
    dragAt(*event, false);
}

void FaderView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !input_.value()) return QWidget::mouseReleaseEvent(event);
    // Release sends the final value, which ends the gesture.
    dragAt(*event, true);
}

void FaderView::wheelEvent(QWheelEvent* event) {
    // Ignored without a control, so the event can propagate to a parent.
    if (!input_.value()) return event->ignore();
    const auto report = scrollReport(event->angleDelta(), event->pixelDelta(), event->phase());
    if (report) {
        input_.scrollBy(report->ended, report->delta);
        update();
    }
    // Accepted even when scrollReport reports nothing, so mid-gesture events that move nothing are
    // not passed on.
    event->accept();
}

void FaderView::keyPressEvent(QKeyEvent* event) {
    if (input_.value() && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        // Arrow keys step and send at once; every other key goes to the base class.
        input_.step(true, event->key() == Qt::Key_Up ? FaderInput::keyStep : -FaderInput::keyStep);
        update();
        return event->accept();
    }
    QWidget::keyPressEvent(event);
}

void FaderView::focusInEvent(QFocusEvent* event) {
    // Repaints so the thumb's ring switches between the accent and the dim outline.
    QWidget::focusInEvent(event);
    update();
}

void FaderView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

} // namespace talvane
