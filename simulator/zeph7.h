// ZEPH-7 (device type 12, product id 0x1500): a film sensor of 1600 x 1000 pixels that the fingers touch, lit
// by a light-emitting film (command 17 on, FPGA register 27 := 0 off) whose brightness follows the voltage
// code of command 16 (a lower code lights it more). Each byte it sends holds half the level (the host doubles
// it back from 25 up). Firmware before 0.9.3.0 sends a frame as two halves, the left 800 columns of every row
// while FPGA register 40 is 0 and the right ones once it is 1; later firmware sends it whole, or, for a transfer
// count of 400,000, 1000 rows of the central 800 columns. From firmware 1.0.0.1 an analog touch sensor reads
// in FPGA registers 60/61 and 5A/5B and rises while a finger touches. The uniformity mask and its defect bits
// come as one stream on pipe 5 when FPGA register 38 is set, in pages of 511 bytes, their sum and 16 spare
// bytes. Its register patch table is the byte memory that command 25 reads (VXSIM_MEMORY).
#pragma once

#include "family.h"

#include <span>

namespace vxsim {

std::span<const Family> Zeph7Families();

} // namespace vxsim
