/*
 * Works out the spring curve in closed form and how long it takes to settle, builds the
 * reduced-motion ease, and restarts a QVariantAnimation from the value it shows now towards a new
 * end.
 */
#include "Talvane/views/Motion.hpp"

#include "Talvane/views/ViewEnvironment.hpp"

#include <QVariantAnimation>

#include <numbers>

namespace talvane::Motion {

namespace {

double omega(Spring s) { return 2 * std::numbers::pi / s.response; }

} // namespace

double spring(double seconds, Spring s) {
    if (seconds <= 0) return 0;
    // Its overshoot and settling are what make a value arrive softly instead
    // of stopping dead.
    const double decay = s.damping * omega(s);
    // The damped swing's angular frequency; with the standard spring omega is about 13.96, decay
    // 11.45 and ringing 7.99 per second.
    const double ringing = omega(s) * std::sqrt(1 - s.damping * s.damping);
    return 1 -
           std::exp(-decay * seconds) * (std::cos(ringing * seconds) + decay / ringing * std::sin(ringing * seconds));
}

// With the standard spring, log(1000 / 0.572) / 11.45 gives about 0.652 s, so its curve runs about
// 652 ms.
double springSeconds(Spring s) {
    // The ringing's amplitude is the decay envelope over sqrt(1 - damping²).
    return std::log(1000.0 / std::sqrt(1 - s.damping * s.damping)) / (s.damping * omega(s));
}

Curve ease() { return Curve{static_cast<int>(std::lround(easeSeconds * 1000)), QEasingCurve(QEasingCurve::InOutQuad)}; }

void run(QVariantAnimation& animation, const QVariant& end, const QWidget* owner, Curve (*curveFor)(bool)) {
    // A glide retargeted halfway carries on from where it stands; an animation that never ran
    // starts at its end and so does not move.
    const QVariant from = animation.currentValue().isValid() ? animation.currentValue() : end;
    animation.stop();
    // Start and end both set to the end, then time 1 of 1 ms, so valueChanged reports the end
    // value at once.
    if (ViewEnvironment::isSnapshot(owner)) {
        animation.setStartValue(end);
        animation.setEndValue(end);
        animation.setDuration(1);
        animation.setCurrentTime(1);
        return;
    }
    const Curve c = curveFor(ViewEnvironment::reduceMotion(owner));
    animation.setStartValue(from);
    animation.setEndValue(end);
    animation.setDuration(c.milliseconds);
    animation.setEasingCurve(c.easing);
    animation.start();
}

} // namespace talvane::Motion
