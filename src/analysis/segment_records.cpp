/*
 * Turns an image size into its padded reduced plane; a divisor below 1 counts as 1.
 */
#include "analysis/segment_records.h"

namespace vx {

ReducedPlane ReducedPlane::From(int imageWidth, int imageHeight, int divisor)
{
    ReducedPlane geometry;
    geometry.imageWidth = imageWidth;
    geometry.imageHeight = imageHeight;
    geometry.divisor = divisor < 1 ? 1 : divisor;
    geometry.innerWidth = imageWidth / geometry.divisor;
    geometry.innerHeight = imageHeight / geometry.divisor;
    // At divisor 4, 500 x 400 gives margin 15 and a 155 x 130 plane; a divisor above 60 gives
    // margin 0.
    geometry.margin = 60 / geometry.divisor;
    geometry.width = geometry.innerWidth + 2 * geometry.margin;
    geometry.height = geometry.innerHeight + 2 * geometry.margin;
    return geometry;
}

} // namespace vx
