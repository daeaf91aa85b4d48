/*
 * Draws cosine rings in one pass over the pixels, leaving those outside the ellipse at the initial
 * white.
 */
#include "support/ridge_pattern.h"

#include <cmath>
#include <numbers>

namespace vx::test {

Plane RidgePattern(int width, int height, double semiAxisX, double semiAxisY)
{
    constexpr double kRidgePeriod = 9.0;
    Plane image(width, height, 255);
    const double centreX = width / 2.0;
    const double centreY = height / 2.0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double dx = (x - centreX) / semiAxisX;
            const double dy = (y - centreY) / semiAxisY;
            if (dx * dx + dy * dy > 1)
                continue;
            // Rings a little wider than tall, as on a fingertip.
            const double radius = std::hypot(x - centreX, (y - centreY) * 0.8);
            // Greys stay between 18 and 238, so the cast is in range: a radius of 0 or 9 gives
            // 238, one of 4.5 gives 18.
            image.At(x, y) = uint8_t(128 + 110 * std::cos(2 * std::numbers::pi * radius / kRidgePeriod));
        }
    return image;
}

} // namespace vx::test
