#include "ridge_fixture.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace vx::test {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kRidgePeriod = 9.0;
constexpr double kMinSpacing = 32.0;

// Seeded points in the inner 80 % of the ellipse, each at least 32 pixels from the others.
std::vector<RidgePoint> PlacePoints(const RidgeFixtureOptions& o, double cx, double cy, double ax, double ay)
{
    std::mt19937 random(o.seed);
    std::vector<RidgePoint> points;
    for (int attempt = 0; attempt < 100000 && int(points.size()) < o.points; ++attempt) {
        const double x = cx + (double(random() % 20001) / 10000.0 - 1.0) * ax * 0.8;
        const double y = cy + (double(random() % 20001) / 10000.0 - 1.0) * ay * 0.8;
        const double ex = (x - cx) / (ax * 0.8);
        const double ey = (y - cy) / (ay * 0.8);
        if (ex * ex + ey * ey > 1.0)
            continue;
        const bool spaced = std::all_of(points.begin(), points.end(), [&](const RidgePoint& p) {
            return std::hypot(p.x - x, p.y - y) > kMinSpacing;
        });
        if (spaced)
            points.push_back({x, y});
    }
    return points;
}

} // namespace

RidgeFixture MakeRidgeFixture(const RidgeFixtureOptions& o)
{
    const double cx = o.width / 2.0;
    const double cy = o.height / 2.0;
    const double ax = 160.0 * o.width / 400.0;
    const double ay = 210.0 * o.height / 500.0;
    RidgeFixture fixture{Plane(o.width, o.height, 255), PlacePoints(o, cx, cy, ax, ay)};

    const double turn = o.turnDegrees * kPi / 180.0;
    std::mt19937 noise(o.noiseSeed);
    for (int y = 0; y < o.height; ++y)
        for (int x = 0; x < o.width; ++x) {
            // Pattern coordinates of this pixel: undo the shift and the turn about the centre.
            const double px = x - o.shiftX - cx;
            const double py = y - o.shiftY - cy;
            const double u = cx + px * std::cos(turn) + py * std::sin(turn);
            const double v = cy - px * std::sin(turn) + py * std::cos(turn);
            const double ex = (u - cx) / ax;
            const double ey = (v - cy) / ay;
            double value = 255.0;
            if (ex * ex + ey * ey <= 1.0) {
                double phase = 2.0 * kPi * std::hypot(u - cx, v - (cy + 300.0)) / kRidgePeriod;
                for (size_t k = 0; k < fixture.points.size(); ++k)
                    phase += (k % 2 == 0 ? 1.0 : -1.0) * std::atan2(v - fixture.points[k].y, u - fixture.points[k].x);
                value = 128.0 + 110.0 * std::cos(phase);
            }
            if (o.noise > 0)
                value += (double(noise() % 2001) / 1000.0 - 1.0) * o.noise;
            fixture.image.At(x, y) = uint8_t(std::clamp(std::lround(value), 0L, 255L));
        }

    // Report the points where they lie in the turned and shifted image.
    for (RidgePoint& p : fixture.points) {
        const double u = p.x - cx;
        const double v = p.y - cy;
        p = {cx + u * std::cos(turn) - v * std::sin(turn) + o.shiftX,
             cy + u * std::sin(turn) + v * std::cos(turn) + o.shiftY};
    }
    return fixture;
}

} // namespace vx::test
