#pragma once

#include <QEasingCurve>
#include <QVariant>

#include <cmath>

class QVariantAnimation;
class QWidget;

// How views move. Values glide on a gentle spring; with reduced motion they
// take a short ease instead; in off-screen renders they jump to their end, so
// an image shows where the view is going rather than where it was caught.
namespace talvane::Motion {

inline constexpr double easeSeconds = 0.2;

// An under-damped spring released at rest.
struct Spring {
    double response = 0.45; // seconds of one undamped swing
    double damping = 0.82;  // fraction of critical damping
};
// The spring every view uses unless it has a reason for its own.
inline constexpr Spring standardSpring{};

// The spring's position at `seconds` after it was let go from 0 towards 1.
double spring(double seconds, Spring s = standardSpring);
// How long the spring runs before it stays within 0.1 % of its end.
double springSeconds(Spring s = standardSpring);

// Progress 0…1 of the spring's run mapped to its position; QEasingCurve takes
// only a plain function, hence one instance per spring.
template <Spring S>
qreal springEasing(qreal progress) {
    if (progress >= 1) return 1;
    return spring(progress * springSeconds(S), S);
}

struct Curve {
    int milliseconds = 0;
    QEasingCurve easing;
};
// The 0.2 s ease-in-out that stands in for every spring with reduced motion.
Curve ease();
// The spring S, or with reduced motion the ease.
template <Spring S = standardSpring>
Curve curve(bool reduceMotion) {
    if (reduceMotion) return ease();
    QEasingCurve easing;
    easing.setCustomType(&springEasing<S>);
    return Curve{static_cast<int>(std::lround(springSeconds(S) * 1000)), easing};
}

// Moves `animation` from where it stands now to `end` with the curve `owner`'s
// environment asks for (the standard spring unless `curveFor` gives another);
// in a snapshot it jumps there at once (the value is reported through the
// animation's valueChanged before this returns).
void run(QVariantAnimation& animation, const QVariant& end, const QWidget* owner,
         Curve (*curveFor)(bool reduceMotion) = &curve<>);

} // namespace talvane::Motion
