// The light a sensor sees through an empty platen: brighter in the middle, darker towards the corners, with a
// faint fixed pattern. The factory's uniformity mask records it, and frames will carry it, so a library that
// corrects with the wrong mask shows it in the image.
#pragma once

#include <cstdint>

namespace vxsim {

uint8_t UniformityAt(int x, int y, int width, int height);

} // namespace vxsim
