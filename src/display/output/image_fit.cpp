#include "display/output/image_fit.h"

#include <algorithm>
#include <cstdint>

namespace vx {

FittedImage FitImage(int sourceWidth, int sourceHeight, int outputWidth, int outputHeight)
{
    int width = std::min(sourceWidth, outputWidth);
    int height = std::min(sourceHeight, outputHeight);
    // The side that shrinks more sets the scale. Single precision: applications compare these images byte for
    // byte with what they got before.
    if (float(width) / float(sourceWidth) >= float(height) / float(sourceHeight)) {
        width = int(int64_t(sourceWidth) * height / sourceHeight);
    } else {
        height = int(int64_t(sourceHeight) * width / sourceWidth);
    }
    FittedImage fit;
    fit.width = width;
    fit.height = height;
    fit.drawWidth = width / 4 * 4;
    fit.x0 = std::max(0, (outputWidth - width) / 2);
    fit.y0 = std::max(0, (outputHeight - height) / 2);
    return fit;
}

} // namespace vx
