// The families the simulator plays, one row each; the larger ones keep their rows in a file of their own. A
// family's commands beyond the shared set, its frames and its flash come with the family; a device type
// without a row cannot be plugged.
#include "device.h"
#include "family.h"
#include "rimba.h"
#include "tarven.h"
#include "valdorin.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vxsim {
namespace {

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

const Family kFamilies[] = {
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
        .fpgaDefaults = {},
        .calibrationBlock = {},
        .commands = kFendaCommands,
    },
    {
        // VORNAK answers the shared command set; it sends no frames.
        .deviceType = 10,
        .name = "VORNAK",
        .productId = 0x1200,
        .properties = {"VORNAK", "", "", "", "", "", "1.0.0", "A", "", ""},
        .firmware = {1, 0, 0, 0},
        .fpgaDefaults = {},
        .calibrationBlock = kPlainCalibration,
        .commands = {},
    },
};

} // namespace

const Family* FindFamily(int deviceType)
{
    for (std::span<const Family> table :
         {std::span<const Family>(kFamilies), TarvenFamilies(), ValdorinFamilies(), RimbaFamilies()}) {
        auto it = std::find_if(table.begin(), table.end(),
                               [&](const Family& family) { return family.deviceType == deviceType; });
        if (it != table.end()) {
            return &*it;
        }
    }
    return nullptr;
}

} // namespace vxsim
