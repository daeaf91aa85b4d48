// The command set that every WinUSB scanner answers: reset, device and sensor registers, power, property
// strings, EEPROM, LEDs and the light-emitting film. Each handler checks the exact form of its payload; a
// frame of another length is a protocol error, not something to guess at.
#include "device.h"
#include "family.h"

#include <algorithm>
#include <cstring>

namespace vxsim {
namespace {

constexpr size_t kPropertyLength = 32;

bool Sized(const Command& command, size_t length)
{
    return command.payload.size() == length;
}

bool Reset(Device&, const Command& command, Replies&)
{
    return Sized(command, 0);
}

bool ReadFpga(Device& device, const Command& command, Replies& replies)
{
    if (!Sized(command, 2) || command.payload[1] != 1) {
        return false;
    }
    replies.Add(kReplyPipe, {device.fpga[command.payload[0]]});
    return true;
}

bool WriteFpga(Device& device, const Command& command, Replies&)
{
    if (!Sized(command, 3) || command.payload[1] != 1) {
        return false;
    }
    uint8_t reg = command.payload[0];
    if (reg >= 0xF0 && reg <= 0xF3) {
        return true; // firmware version registers are read-only
    }
    device.fpga[reg] = command.payload[2];
    if (device.Model().fpgaWritten != nullptr) {
        device.Model().fpgaWritten(device, reg, command.payload[2]);
    }
    return true;
}

uint16_t SensorRegister(const Command& command)
{
    return command.payload[0] | (command.payload[1] << 8);
}

bool ReadSensor(Device& device, const Command& command, Replies& replies)
{
    if (!Sized(command, 3) || command.payload[2] != 2) {
        return false;
    }
    uint16_t value = device.sensor[SensorRegister(command)];
    replies.Add(kReplyPipe, {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
    return true;
}

bool WriteSensor(Device& device, const Command& command, Replies&)
{
    if (!Sized(command, 5) || command.payload[2] != 2) {
        return false;
    }
    device.sensor[SensorRegister(command)] = static_cast<uint16_t>(command.payload[3] << 8 | command.payload[4]);
    return true;
}

// EEPROM addresses are 13 bits: low byte, then the high five bits.
bool EepromRange(const Command& command, size_t* address, size_t* length)
{
    if (command.payload.size() < 3 || command.payload[1] > 0x1F) {
        return false;
    }
    *address = command.payload[0] | (command.payload[1] << 8);
    *length = command.payload[2];
    return *address + *length <= kEepromSize;
}

bool ReadEeprom(Device& device, const Command& command, Replies& replies)
{
    size_t address = 0;
    size_t length = 0;
    if (!Sized(command, 3) || !EepromRange(command, &address, &length)) {
        return false;
    }
    replies.Add(kReplyPipe,
                std::vector<uint8_t>(device.eeprom.begin() + address, device.eeprom.begin() + address + length));
    return true;
}

bool WriteEeprom(Device& device, const Command& command, Replies&)
{
    size_t address = 0;
    size_t length = 0;
    if (!EepromRange(command, &address, &length) || !Sized(command, 3 + length)) {
        return false;
    }
    // A protected EEPROM ignores the write, as the part does; reading back shows it.
    if (device.eepromWritable || !device.Model().eepromWriteProtect) {
        std::copy_n(command.payload.begin() + 3, length, device.eeprom.begin() + address);
    }
    return true;
}

bool EepromProtection(Device& device, const Command& command, Replies&)
{
    if (!Sized(command, 1) || command.payload[0] > 1) {
        return false;
    }
    device.eepromWritable = command.payload[0] == 0;
    return true;
}

template <bool Device::*Flag, bool Value> bool Power(Device& device, const Command& command, Replies&)
{
    if (!Sized(command, 0)) {
        return false;
    }
    device.*Flag = Value;
    return true;
}

bool ReadProperty(Device& device, const Command& command, Replies& replies)
{
    if (!Sized(command, 1)) {
        return false;
    }
    ReplyPropertyString(device, command.payload[0], replies);
    return true;
}

bool WriteProperty(Device& device, const Command& command, Replies&)
{
    if (!Sized(command, 2 + kPropertyLength) || command.payload[1] != 0x20 || command.payload[0] >= kPropertyCount) {
        return false;
    }
    const char* text = reinterpret_cast<const char*>(command.payload.data() + 2);
    device.properties[command.payload[0]] = std::string(text, strnlen(text, kPropertyLength));
    return true;
}

// LEDs: 4 and the mask as four decimal digits.
bool Leds(Device& device, const Command& command, Replies&)
{
    if (!Sized(command, 5) || command.payload[0] != 4) {
        return false;
    }
    int mask = 0;
    for (size_t i = 1; i < 5; ++i) {
        uint8_t digit = command.payload[i];
        if (digit < '0' || digit > '9') {
            return false;
        }
        mask = mask * 10 + (digit - '0');
    }
    device.ledMask = mask;
    return true;
}

bool FilmMode(Device& device, const Command& command, Replies&)
{
    if (!Sized(command, 1)) {
        return false;
    }
    device.filmMode = command.payload[0];
    return true;
}

bool FilmVoltage(Device& device, const Command& command, Replies&)
{
    if (!Sized(command, 1)) {
        return false;
    }
    device.filmVoltage = command.payload[0];
    return true;
}

bool ReadFilmVoltage(Device& device, const Command& command, Replies& replies)
{
    if (!Sized(command, 0)) {
        return false;
    }
    replies.Add(kReplyPipe, {static_cast<uint8_t>(device.filmVoltage)});
    return true;
}

constexpr CommandEntry kShared[] = {
    {0x02, kCommandPipe, Reset},
    {0x03, kCommandPipe, ReadEeprom},
    {0x04, kCommandPipe, WriteEeprom},
    {0x05, kCommandPipe, ReadFpga},
    {0x06, kCommandPipe, WriteFpga},
    {0x07, kCommandPipe, ReadSensor},
    {0x08, kCommandPipe, WriteSensor},
    {0x0B, kCommandPipe, Power<&Device::powered, true>},
    {0x0C, kCommandPipe, Power<&Device::powered, false>},
    {0x0D, kCommandPipe, Power<&Device::sensorPowered, true>},
    {0x0E, kCommandPipe, Power<&Device::sensorPowered, false>},
    {0x0F, kCommandPipe, ReadProperty},
    {0x10, kCommandPipe, WriteProperty},
    {0x12, kCommandPipe, Leds},
    {0x14, kCommandPipe, FilmMode},
    {0x16, kCommandPipe, FilmVoltage},
    {0x17, kCommandPipe, Power<&Device::filmOn, true>},
    {0x18, kCommandPipe, ReadFilmVoltage},
    {0xFA, kCommandPipe, EepromProtection},
};

} // namespace

void ReplyPropertyString(Device& device, int id, Replies& replies)
{
    std::vector<uint8_t> reply(kPropertyLength, 0);
    if (id >= 0 && id < kPropertyCount) {
        const std::string& text = device.properties[id];
        std::copy_n(text.begin(), std::min(text.size(), kPropertyLength), reply.begin());
    }
    replies.Add(kReplyPipe, std::move(reply));
}

std::span<const CommandEntry> SharedCommands()
{
    return kShared;
}

bool RunSharedCommand(Device& device, const Command& command, Replies& replies)
{
    auto it = std::find_if(std::begin(kShared), std::end(kShared),
                           [&](const CommandEntry& entry) { return entry.code == command.code; });
    return it != std::end(kShared) && it->handler(device, command, replies);
}

} // namespace vxsim
