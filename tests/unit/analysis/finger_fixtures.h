#pragma once
// Drawn fingers for the segmentation and roll tests: an ellipse of ridge texture on a black ground, ridges
// bright as the analysis sees them.

#include "common/image_view.h"

#include <cmath>
#include <numbers>

namespace vx::test {

struct DrawnFinger
{
    int centreX = 0;
    int centreY = 0;
    double axisDegrees = 90.0; // 90: along the rows
    double halfAcross = 90.0;
    double halfAlong = 150.0;
};

inline int RidgeTexture(int x, int y)
{
    return int(130.0 + 70.0 * std::sin(2.0 * std::numbers::pi * (x + y) / 13.0));
}

inline void DrawFinger(Plane& plane, const DrawnFinger& finger)
{
    const double angle = finger.axisDegrees * std::numbers::pi / 180.0;
    for (int y = 0; y < plane.Height(); ++y)
        for (int x = 0; x < plane.Width(); ++x) {
            const double dx = x - finger.centreX;
            const double dy = y - finger.centreY;
            const double along = dx * std::cos(angle) + dy * std::sin(angle);
            const double across = -dx * std::sin(angle) + dy * std::cos(angle);
            const double a = along / finger.halfAlong;
            const double b = across / finger.halfAcross;
            if (a * a + b * b <= 1.0)
                plane.At(x, y) = uint8_t(RidgeTexture(x, y));
        }
}

inline void Invert(Plane& plane)
{
    for (int y = 0; y < plane.Height(); ++y)
        for (int x = 0; x < plane.Width(); ++x)
            plane.At(x, y) = uint8_t(255 - plane.At(x, y));
}

} // namespace vx::test
