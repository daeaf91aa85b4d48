// The TARVEN family: TARVEN (device type 1) and the two TARVEN MINI types (5 and 6). One optical sensor with a
// light-emitting film, a serial flash holding the uniformity mask, and on type 5 an image cipher whose key
// the library sends as a wrapped block.
#pragma once

#include "family.h"

#include <span>

namespace vxsim {

std::span<const Family> TarvenFamilies();

} // namespace vxsim
