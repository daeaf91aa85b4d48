// The serial flash behind pipes 2 and 5 of the flash-reading families. Registers 0x20/0x21 give the bytes sent
// to the flash (command byte included), 0x22/0x23 the bytes read back, and writing 1 to 0x24 arms one
// transfer; the next frame on pipe 2 is then the flash command and its answer goes out on pipe 5.
#pragma once

#include "family.h"

namespace vxsim {

// Handlers for the flash commands D7 (status) and E8 (page read).
bool FlashStatus(Device& device, const Command& command, Replies& replies);
bool FlashPageRead(Device& device, const Command& command, Replies& replies);

} // namespace vxsim
