#pragma once
// The geometry of a reduced analysis plane: an image divided by the model's reduction divisor, with a
// margin of 60 / d cells on each side that stays 0. The seven values keep the order in which the engines
// copy them to each other.

#include <cstdint>

namespace vx {

struct ReducedGeometry
{
    int32_t divisor = 1;      // d
    int32_t height = 0;       // image height / d
    int32_t width = 0;        // image width / d
    int32_t marginRow = 0;    // 60 / d
    int32_t marginCol = 0;    // 60 / d
    int32_t paddedHeight = 0; // height + 2 margins
    int32_t paddedWidth = 0;  // width + 2 margins: the row stride of a reduced plane

    int32_t PlaneSize() const { return paddedHeight * paddedWidth; }
};

// Reduction of an image of imageWidth x imageHeight by the divisor (at least 1).
inline ReducedGeometry MakeReducedGeometry(int32_t divisor, int32_t imageWidth, int32_t imageHeight)
{
    ReducedGeometry g;
    g.divisor = divisor < 1 ? 1 : divisor;
    g.height = imageHeight / g.divisor;
    g.width = imageWidth / g.divisor;
    g.marginRow = 60 / g.divisor;
    g.marginCol = 60 / g.divisor;
    g.paddedHeight = g.height + 2 * g.marginRow;
    g.paddedWidth = g.width + 2 * g.marginCol;
    return g;
}

} // namespace vx
