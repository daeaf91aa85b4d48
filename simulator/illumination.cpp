#include "illumination.h"

#include <algorithm>

namespace vxsim {

uint8_t UniformityAt(int x, int y, int width, int height)
{
    // Vignetting: 230 in the centre falling to about 150 in the corners.
    double dx = (x - width / 2.0) / (width / 2.0);
    double dy = (y - height / 2.0) / (height / 2.0);
    double falloff = 80.0 * (dx * dx + dy * dy) / 2.0;
    // Fixed pattern: a column pattern of period 7 and a row pattern of period 5, one or two levels each.
    int pattern = (x % 7 == 3 ? 2 : 0) - (y % 5 == 1 ? 1 : 0);
    return static_cast<uint8_t>(std::clamp(230.0 - falloff + pattern, 0.0, 255.0));
}

} // namespace vxsim
