// What the simulator knows about one scanner family: ids, strings, power-on registers and the commands of
// its own. A family is one row of the table in families.cpp plus a few hooks; the command set that every
// scanner shares lives in commands.cpp. A family's own table is searched first, so it may also take over a
// shared command code whose form differs on that family. A handler checks the exact form of its payload and
// returns false for anything else: the simulator then reports a protocol error and sends no reply.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vxsim {

class Device;
struct Replies;
struct SensorModel;

// A command frame as the device receives it: the command byte and what follows.
struct Command
{
    int pipe = 0;
    uint8_t code = 0;
    std::span<const uint8_t> payload;
};

// Handles one command; returns false when the payload does not fit the command (a protocol error).
using CommandHandler = bool (*)(Device& device, const Command& command, Replies& replies);

struct CommandEntry
{
    uint8_t code;
    int pipe; // the OUT pipe index the command arrives on
    CommandHandler handler;
};

// A frame on an OUT pipe that the family takes whole, before the command byte is looked at (a key block).
enum class BlockResult
{
    NotMine,   // an ordinary command frame
    Taken,     // taken whole
    Malformed, // the family expected such a block, but not this one (a protocol error)
};
using BlockHandler = BlockResult (*)(Device& device, int pipe, std::span<const uint8_t> frame);

// Called after a device register (command 06) took a new value.
using RegisterHook = void (*)(Device& device, uint8_t reg, uint8_t value);

// The next frame on the frame pipe as the device stands now; empty while it sends none.
using FrameSource = std::vector<uint8_t> (*)(Device& device);

struct RegisterValue
{
    uint16_t reg;
    uint16_t value;
};

// One 528-byte page of a family's serial flash.
using FlashPageSource = std::vector<uint8_t> (*)(const Device& device, size_t page);

// Device property strings (command 0F): the ids that every scanner answers.
constexpr int kPropertyCount = 10;
constexpr int kCalibrationAddress = 0x1FC0;
// The simplest valid calibration block: version 4, all values zero.
inline constexpr uint8_t kPlainCalibration[] = {0xF1, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,
                                                0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xF2};

struct Family
{
    int deviceType = 0;
    std::string_view name;
    uint16_t productId = 0;
    bool usesKernelDriver = false;
    bool videoCapture = false;                   // also listed as a video-capture device (the camera-type scanner)
    bool eepromWriteProtect = true;              // writes need FA 00 first
    std::string_view properties[kPropertyCount]; // id 1 (serial) is replaced by the plugged serial
    uint8_t firmware[4] = {};                    // registers F0..F3
    const SensorModel* sensor = nullptr;         // its optics, illumination and uniformity mask
    int frameIntervalMs = 0;                     // the fastest the sensor delivers frames
    int powerOnFilmVoltage = 0;                  // command 18 before any command 16
    std::span<const RegisterValue> fpgaDefaults;
    std::span<const RegisterValue> sensorDefaults{};
    std::span<const uint8_t> calibrationBlock; // EEPROM at 0x1FC0
    std::span<const CommandEntry> commands;    // the family's own; searched before the shared set
    BlockHandler takeBlock = nullptr;
    RegisterHook fpgaWritten = nullptr;
    FrameSource produceFrame = nullptr;
    std::span<const uint8_t> eepromStart{}; // EEPROM from address 0 (a module signature)
    FlashPageSource flashPage = nullptr;    // null: the uniformity mask of `sensor`, 511 bytes a page
};

// The family that plays a device type, or null when the simulator does not play it yet.
const Family* FindFamily(int deviceType);

// The 32-byte reply to a property string read (unknown ids answer zeros).
void ReplyPropertyString(Device& device, int id, Replies& replies);

// The commands that every WinUSB scanner answers.
std::span<const CommandEntry> SharedCommands();
// The shared handler of the command's code, for a family's own form that adds to it; false where the shared
// set has no such command or its handler refused the payload.
bool RunSharedCommand(Device& device, const Command& command, Replies& replies);

} // namespace vxsim
