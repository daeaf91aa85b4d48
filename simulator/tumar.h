// The TUMAR family (device type 11): a four-finger scanner whose 2592 x 1944 sensor sees the platen through a
// lens, a light-emitting film driven by a voltage code, a uniformity mask streamed on pipe 5, and frames of
// full or quarter size as the sensor's skip registers select.
#pragma once

#include "family.h"

#include <span>

namespace vxsim {

std::span<const Family> TumarFamilies();

} // namespace vxsim
