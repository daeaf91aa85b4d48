// RIMBA (device type 13, product id 0x1600): a film sensor of 400 x 500 pixels that the finger touches, lit
// by a light-emitting film (command 17 on, FPGA register 77 := 0 off) whose brightness follows the voltage
// code of command 16 (a lower code lights it more). Its image sensor sits behind the FPGA's I2C bridge; its
// uniformity mask and defect bits come as one stream on pipe 5 when FPGA register 28 is set. It takes a key
// block as TARVEN MINI does; with register 33 set its frames are a 2-byte header and the image encrypted behind
// it (the image's last two bytes do not fit).
#pragma once

#include "family.h"

#include <span>

namespace vxsim {

std::span<const Family> RimbaFamilies();

} // namespace vxsim
