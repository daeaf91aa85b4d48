// The families the simulator plays, one row each. A family's commands beyond the shared set, its frames and
// its flash come with the family; a device type without a row cannot be plugged.
#include "device.h"
#include "family.h"
#include "flash.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vxsim {
namespace {

// The simplest valid calibration block: version 4, all values zero.
constexpr uint8_t kPlainCalibration[] = {0xF1, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,
                                         0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xF2};

bool TouchState(Device& device, const Command& command, Replies& replies)
{
    if (!command.payload.empty()) {
        return false;
    }
    replies.Add(kReplyPipe, {static_cast<uint8_t>(device.FingerOnPlaten() ? 1 : 0)});
    return true;
}

// FENDA frames its commands behind a letter or an inner command byte. 'f' asks the USB speed (first reply
// byte 1: high speed), 'm' resets.
bool FendaLetter(Device&, const Command& command, Replies& replies)
{
    if (command.payload.size() != 1) {
        return false;
    }
    switch (command.payload[0]) {
    case 'f':
        replies.Add(kReplyPipe, {1, 0, 0});
        return true;
    case 'm':
        return true;
    default:
        return false;
    }
}

// 02 0F id: property string.
bool FendaInner(Device& device, const Command& command, Replies& replies)
{
    if (command.payload.size() == 2 && command.payload[0] == 0x0F) {
        ReplyPropertyString(device, command.payload[1], replies);
        return true;
    }
    return false;
}

constexpr CommandEntry kFendaCommands[] = {{0x00, kCommandPipe, FendaLetter}, {0x02, kCommandPipe, FendaInner}};

// TARVEN: 0x32 is the image cipher's ready register, which the camera set-up polls.
constexpr RegisterValue kTarvenRegisters[] = {{0x32, 1}};
constexpr CommandEntry kTarvenCommands[] = {
    {0x15, kCommandPipe, TouchState},
    {0xD7, kFlashOutPipe, FlashStatus},
    {0xE8, kFlashOutPipe, FlashPageRead},
};

const Family kFamilies[] = {
    {
        .deviceType = 1,
        .name = "TARVEN",
        .productId = 0x1005,
        .properties = {"TARVEN", "", "TV-2", "", "", "", "1.2.0", "A", "", ""},
        .firmware = {1, 2, 0, 0},
        .sensorWidth = 1088,
        .sensorHeight = 1022,
        .fpgaDefaults = kTarvenRegisters,
        .calibrationBlock = kPlainCalibration,
        .commands = kTarvenCommands,
    },
    {
        // The camera-type scanner: no command pipe; its frames come through Media Foundation.
        .deviceType = 14,
        .name = "camera",
        .productId = 0x7100,
        .videoCapture = true,
        .properties = {},
        .firmware = {},
        .fpgaDefaults = {},
        .calibrationBlock = {},
        .commands = {},
    },
    {
        .deviceType = 8,
        .name = "FENDA",
        .productId = 0x1004,
        .usesKernelDriver = true,
        .properties = {"FENDA", "", "", "", "", "", "1.0.0", "", "", ""},
        .firmware = {},
        .sensorWidth = 360,
        .sensorHeight = 440,
        .fpgaDefaults = {},
        .calibrationBlock = {},
        .commands = kFendaCommands,
    },
};

} // namespace

const Family* FindFamily(int deviceType)
{
    auto it = std::find_if(std::begin(kFamilies), std::end(kFamilies),
                           [&](const Family& family) { return family.deviceType == deviceType; });
    return it == std::end(kFamilies) ? nullptr : &*it;
}

} // namespace vxsim
