#pragma once

#include <QEasingCurve>
#include <QVariant>

class QVariantAnimation;
class QWidget;

// How views move. Values glide on a gentle spring; with reduced motion they
// take a short ease instead; in off-screen renders they jump to their end, so
// an image shows where the view is going rather than where it was caught.
namespace talvane::Motion {

inline constexpr double easeSeconds = 0.2;
inline constexpr double springResponse = 0.45; // seconds of one undamped swing
inline constexpr double springDamping = 0.82;  // fraction of critical damping

// The spring's position at `seconds` after it was let go from 0 towards 1.
double spring(double seconds);
// How long the spring runs before it stays within 0.1 % of its end.
double springSeconds();

struct Curve {
    int milliseconds = 0;
    QEasingCurve easing;
};
// The spring, or with reduced motion the 0.2 s ease-in-out.
Curve curve(bool reduceMotion);

// Moves `animation` from where it stands now to `end` with the curve `owner`'s
// environment asks for; in a snapshot it jumps there at once (the value is
// reported through the animation's valueChanged before this returns).
void run(QVariantAnimation& animation, const QVariant& end, const QWidget* owner);

} // namespace talvane::Motion
