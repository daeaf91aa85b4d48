#pragma once
// A synthetic print with known minutiae: concentric ridges of period 9 pixels inside an ellipse on white, with
// seeded phase singularities (one minutia each) at points at least 32 pixels apart.

#include "common/image_view.h"

#include <cstdint>
#include <vector>

namespace vx::test {

struct RidgePoint
{
    double x;
    double y;
};

struct RidgeFixtureOptions
{
    int width = 400;
    int height = 500;
    int points = 30;
    uint32_t seed = 1;
    double turnDegrees = 0; // the whole print turned about the image centre
    double shiftX = 0;      // and moved
    double shiftY = 0;
    double noise = 0; // amplitude of seeded uniform noise in grey levels
    uint32_t noiseSeed = 99;
};

struct RidgeFixture
{
    Plane image;
    std::vector<RidgePoint> points; // where the minutiae lie in the image
};

RidgeFixture MakeRidgeFixture(const RidgeFixtureOptions& options);

} // namespace vx::test
