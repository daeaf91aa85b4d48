// The TARVEN family: TARVEN (device type 1) and the two TARVEN MINI types (5 and 6). One optical sensor with a
// light-emitting film, a serial flash holding the uniformity mask, and on type 5 an image cipher whose key
// the library sends as a wrapped block.
#pragma once

#include "family.h"

#include <span>

namespace vxsim {

std::span<const Family> TarvenFamilies();

// The key block of the scanners with an image cipher (TARVEN MINI, RIMBA): register 0x30 := 1 opens a key
// transfer, the next 512-byte frame on pipe 2 is the block, 0x31 := 1 unwraps it and 0x32 reads 1 once the
// cipher holds the key.
BlockResult TakeKeyBlock(Device& device, int pipe, std::span<const uint8_t> frame);
void KeyRegisters(Device& device, uint8_t reg, uint8_t value);
// The same with the transfer, latch and ready registers at keyRegisters, + 1 and + 2 (TUMAR: 0x40).
BlockResult TakeKeyBlockAt(Device& device, uint8_t keyRegisters, int pipe, std::span<const uint8_t> frame);
void KeyRegistersAt(Device& device, uint8_t keyRegisters, uint8_t reg, uint8_t value);

} // namespace vxsim
