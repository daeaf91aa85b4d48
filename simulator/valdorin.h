// The VALDORIN family: device types 2 and 3 (product id 0x1010, told apart by the product string) and 4
// (0x1011). A film sensor of 800 x 750 pixels that the finger touches, lit by a light-emitting film that FPGA
// register 25 switches; an FPGA that frames the image and reaches I2C devices (type 2: two film drivers that
// also bias their half of the sensor; type 4: an image sensor with 16-bit registers); a serial flash with the
// factory's uniformity image and a defect mask.
#pragma once

#include "family.h"

#include <span>

namespace vxsim {

std::span<const Family> ValdorinFamilies();

} // namespace vxsim
