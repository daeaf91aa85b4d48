// The FENDA family: device type 8 and the newer module of type 9, both behind the kernel driver. They speak a
// letter protocol (a command byte, then a letter or an inner command byte), carry their module signature at
// EEPROM address 0, and send one frame on pipe 2 for every frame request, as lines of the sensor turned
// against the picture.
#pragma once

#include "family.h"

#include <span>

namespace vxsim {

std::span<const Family> FendaFamilies();

} // namespace vxsim
