#pragma once

#include <span>

namespace talvane {

// One point of a piecewise-linear curve.
struct CurvePoint {
    float x = 0;
    float y = 0;
};

// The curve's y at x: linear between points (x ascending), the first y before
// the first point, the last y after the last one and for an x that compares
// with nothing (NaN); 0 for a curve without points.
float curveValue(std::span<const CurvePoint> points, float x);

} // namespace talvane
