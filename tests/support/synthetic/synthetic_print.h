#pragma once
// Synthetic fingerprints for tests, benchmarks and the demo: 8-bit, 500 ppi, top row first, dark ridges on a
// white background, ridge period about 9 pixels. Each finger has a loop or whorl core, ridge endings and
// bifurcations, and a soft, slightly irregular outline. A seed always draws the same print.

#include "common/image_view.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vx::synthetic {

enum class Impression
{
    Flat,   // one finger pressed on the platen
    Rolled, // one finger rolled from nail edge to nail edge: wider, squarer contact area
    Slap,   // two to four fingers side by side, each showing its last joint crease
};

struct PrintRequest
{
    uint32_t seed = 1;
    Impression impression = Impression::Flat;
    int width = 400;
    int height = 500;
    int fingerCount = 1; // Slap: 2 to 4; otherwise 1
};

struct Point
{
    double x = 0.0;
    double y = 0.0;
};

// A point where a ridge ends or splits. The sign tells the two kinds of phase turn apart; which of them is an
// ending depends on the ridge flow around it.
struct Minutia
{
    Point position;
    int turn = 1; // +1 or -1
};

// Where a finger lies in the image, in pixels of the image; core and minutiae to within about a pixel.
struct FingerPlacement
{
    Point centre;              // centre of the contact area
    double angleDegrees = 0.0; // clockwise tilt of the finger's axis from vertical
    double halfWidth = 0.0;    // half axes of the contact area, across and along the finger
    double halfHeight = 0.0;
    Point core;
    std::vector<Minutia> minutiae;
    Point crease; // where the joint crease crosses the finger's axis (slaps only; 0, 0 otherwise)
};

struct SyntheticPrint
{
    Plane image;
    std::vector<FingerPlacement> fingers; // left to right
};

constexpr double kRidgePeriod = 9.0; // pixels at 500 ppi

// Draws a print. Sizes below 1 give an empty image; the finger count is clamped to what the impression allows.
SyntheticPrint MakePrint(const PrintRequest& request);

// The usual sizes: a flat single finger 400 x 500, a rolled finger 800 x 750, a four-finger slap 1600 x 1500.
SyntheticPrint MakeFlatPrint(uint32_t seed, int width = 400, int height = 500);
SyntheticPrint MakeRolledPrint(uint32_t seed, int width = 800, int height = 750);
SyntheticPrint MakeSlapPrint(uint32_t seed, int fingerCount = 4, int width = 1600, int height = 1500);

// Writes an 8-bit image as a binary PGM file (rows in view order), to look at test results. False on failure.
bool WritePgm(const std::string& path, ConstImageView image);

} // namespace vx::synthetic
