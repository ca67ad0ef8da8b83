#include "Talvane/views/Motion.hpp"

#include "Talvane/views/ViewEnvironment.hpp"

#include <QVariantAnimation>

#include <cmath>
#include <numbers>

namespace talvane::Motion {

namespace {

constexpr double omega = 2 * std::numbers::pi / springResponse;

// QEasingCurve takes a plain function of progress 0…1: the spring over its run.
qreal springEasing(qreal progress) {
    if (progress >= 1) return 1;
    return spring(progress * springSeconds());
}

} // namespace

double spring(double seconds) {
    if (seconds <= 0) return 0;
    // An under-damped spring released at rest: its overshoot and settling are
    // what make a value arrive softly instead of stopping dead.
    const double decay = springDamping * omega;
    const double ringing = omega * std::sqrt(1 - springDamping * springDamping);
    return 1 -
           std::exp(-decay * seconds) * (std::cos(ringing * seconds) + decay / ringing * std::sin(ringing * seconds));
}

double springSeconds() {
    // The ringing's amplitude is the decay envelope over sqrt(1 - damping²).
    return std::log(1000.0 / std::sqrt(1 - springDamping * springDamping)) / (springDamping * omega);
}

Curve curve(bool reduceMotion) {
    if (reduceMotion)
        return Curve{static_cast<int>(std::lround(easeSeconds * 1000)), QEasingCurve(QEasingCurve::InOutQuad)};
    QEasingCurve easing;
    easing.setCustomType(springEasing);
    return Curve{static_cast<int>(std::lround(springSeconds() * 1000)), easing};
}

void run(QVariantAnimation& animation, const QVariant& end, const QWidget* owner) {
    const QVariant from = animation.currentValue().isValid() ? animation.currentValue() : end;
    animation.stop();
    if (ViewEnvironment::isSnapshot(owner)) {
        animation.setStartValue(end);
        animation.setEndValue(end);
        animation.setDuration(1);
        animation.setCurrentTime(1);
        return;
    }
    const Curve c = curve(ViewEnvironment::reduceMotion(owner));
    animation.setStartValue(from);
    animation.setEndValue(end);
    animation.setDuration(c.milliseconds);
    animation.setEasingCurve(c.easing);
    animation.start();
}

} // namespace talvane::Motion
