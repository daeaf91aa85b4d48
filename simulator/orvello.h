// The ORVELLO family (device type 7): a sensor of one-byte registers (command 1B) behind the shared command
// set, one frame on the frame pipe for every trigger (command 19), binned 2 x 2 or 4 x 4 while its touch
// frames are on (command 06 [5, 1], size by 06 [6, level]), and its uniformity mask streamed on the frame pipe
// after command 33.
#pragma once

#include "family.h"

#include <span>

namespace vxsim {

std::span<const Family> OrvelloFamilies();

} // namespace vxsim
