/*
 * Checks GainCodeOf, which maps a device model and a contrast level to a sensor gain code and
 * tells whether that code is a DAC value. One table of cases covers the models, and a second test
 * covers levels beyond both ends of the range.
 */
#include "common/gain_codes.h"

#include "common/device_model.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

// Members of model left out of a row take their defaults. They matter for some types: the same
// Tumar level 10 gives 220 or 216 depending on the second member.
struct GainCase
{
    GainModel model;
    int level;
    bool alternate;
    int code;
    bool isDacValue;
};

TEST(GainCodes, EachModelTurnsContrastLevelsIntoItsOwnCodes)
{
    // In the Tarven family the low byte stops at 127 and higher bits take over: level 28 gives 256
    // + 127 = 383 and level 34 gives 7 * 256 + 127 = 1919. Direction differs by model: Orvello
    // codes rise with the level, while Rimba codes fall from 223 to 112.
    const GainCase cases[] = {
        {{kDeviceTypeTarven}, 0, false, 73, false},
        {{kDeviceTypeTarvenMini}, 27, false, 127, false},
        {{kDeviceTypeTarvenMini2}, 28, false, 383, false}, // the coarse gain takes over above 27
        {{kDeviceTypeTarven}, 34, false, 1919, false},
        {{kDeviceTypeValdorin, 0x10005, 1}, 10, false, 230, true},
        {{kDeviceTypeValdorin, 0x10004, 1}, 11, false, 171, true},
        {{kDeviceTypeValdorin, 0x10004, 1}, 12, false, 168, true},
        {{kDeviceTypeValdorin, 0x10005, 0}, 1, false, 158, false}, // (200 - 2) * 0.8, truncated
        {{kDeviceTypeValdorinRoic}, 11, false, 189, false},
        {{kDeviceTypeValdorinRoic}, 30, false, 175, false},
        {{kDeviceTypeValdorinRoic}, 30, true, 140, false},
        {{kDeviceTypeValdorin2}, 11, false, 202, true},
        {{kDeviceTypeValdorin2}, 12, false, 201, true},
        {{kDeviceTypeValdorin2}, 34, false, 131, true},
        {{kDeviceTypeOrvello}, 17, false, 39, false},
        {{kDeviceTypeOrvello}, 34, false, 76, false},
        {{kDeviceTypeFenda}, 2, false, 31, false},
        {{kDeviceTypeVornak}, 34, false, 255, false},
        {{kDeviceTypeFenda2}, 3, false, 10, false},
        {{kDeviceTypeTumar, 0x2000000}, 10, false, 220, true},
        {{kDeviceTypeTumar, 0x1090000}, 10, false, 216, true},
        {{kDeviceTypeZeph7, 0x1000000}, 34, false, 172, true},
        {{kDeviceTypeZeph7, 0x0090000}, 0, false, 236, true},
        {{kDeviceTypeRimba}, 0, false, 223, true},
        {{kDeviceTypeRimba}, 34, false, 112, true},
        {{kDeviceTypeCamera}, 11, false, 172, true},
        {{kDeviceTypeCamera}, 12, false, 169, true},
        {{kDeviceTypeCamera}, 34, false, 114, true},
        {{kDeviceTypeNone}, 20, false, 0, false},
    };
    for (const GainCase& c : cases) {
        const GainCode gain = GainCodeOf(c.model, c.level, c.alternate);
        EXPECT_EQ(gain.code, c.code) << "type " << c.model.deviceType << " level " << c.level;
        EXPECT_EQ(gain.isDacValue, c.isDacValue) << "type " << c.model.deviceType;
    }
}

TEST(GainCodes, LevelsOutsideTheRangeTakeTheNearestEndOfTheTables)
{
    // Level -5 must read like level 0 and level 99 like level 34, the last entry; without the
    // clamp these would index outside the tables.
    EXPECT_EQ(GainCodeOf({kDeviceTypeRimba}, -5, false).code, 223);
    EXPECT_EQ(GainCodeOf({kDeviceTypeRimba}, 99, false).code, 112);
    EXPECT_EQ(GainCodeOf({kDeviceTypeCamera}, 35, false).code, 114);
}

} // namespace
} // namespace vx
