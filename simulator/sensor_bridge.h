// The devices behind the FPGA's I2C bridge of the film scanners. Command 21 writes one register of a device
// on the bus: slave, register high and low byte, value. Command 20 reads the image sensor's revision: the
// revision slave and its register, and one byte comes back, as written or the model's own.
#pragma once

#include "device.h"
#include "family.h"

#include <cstdint>

namespace vxsim {

inline constexpr uint8_t kImageSensor = 0x92;
inline constexpr uint8_t kRevisionSlave = 0xA6;
inline constexpr uint16_t kRevisionRegister = 0x2005;

// Command 21 for a 16-bit register of one of the slaves listed; any other slave is a protocol error.
template <uint8_t... Slaves> bool WriteBridgeRegister(Device& device, const Command& command, Replies&)
{
    const auto& p = command.payload;
    if (p.size() != 4 || ((p[0] != Slaves) && ...)) {
        return false;
    }
    device.i2c[static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1] << 8 | p[2])] = p[3];
    return true;
}

// Command 20: the revision register reads `Revision` until a test writes another.
template <uint8_t Revision> bool ReadSensorRevision(Device& device, const Command& command, Replies& replies)
{
    const auto& p = command.payload;
    if (p.size() != 3 || p[0] != kRevisionSlave || (p[1] << 8 | p[2]) != kRevisionRegister) {
        return false;
    }
    replies.Add(kReplyPipe, {device.I2cValue(kRevisionSlave, kRevisionRegister, Revision)});
    return true;
}

} // namespace vxsim
