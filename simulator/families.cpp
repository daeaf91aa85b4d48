// The families the simulator plays, one row each; the larger ones keep their rows in a file of their own. A
// family's commands beyond the shared set, its frames and its flash come with the family; a device type
// without a row cannot be plugged.
#include "device.h"
#include "family.h"
#include "fenda.h"
#include "orvello.h"
#include "rimba.h"
#include "tarven.h"
#include "tumar.h"
#include "valdorin.h"
#include "zeph7.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vxsim {
namespace {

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
         {std::span<const Family>(kFamilies), TarvenFamilies(), FendaFamilies(), OrvelloFamilies(), TumarFamilies(),
          ValdorinFamilies(), RimbaFamilies(), Zeph7Families()}) {
        auto it = std::find_if(table.begin(), table.end(),
                               [&](const Family& family) { return family.deviceType == deviceType; });
        if (it != table.end()) {
            return &*it;
        }
    }
    return nullptr;
}

} // namespace vxsim
