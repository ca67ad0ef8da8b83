/*
 * Evaluates a piecewise-linear curve: clamps outside its ends and interpolates inside the first
 * segment whose right end reaches x.
 */
#include "core/diagnosis/Curve.hpp"

namespace talvane {

float curveValue(std::span<const CurvePoint> points, float x) {
    if (points.empty()) return 0;
    if (x <= points.front().x) return points.front().y;
    if (x >= points.back().x) return points.back().y;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const CurvePoint& a = points[i];
        const CurvePoint& b = points[i + 1];
        // Here x is always above a.x, so two points sharing an x never divide by zero. Example:
        // (0,0),(10,20) at x=5 gives 0+5*20/10=10.
        if (x <= b.x) return a.y + (x - a.x) * (b.y - a.y) / (b.x - a.x);
    }
    return points.back().y;
}

} // namespace talvane
