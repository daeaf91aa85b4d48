// The start values of the operating points of device types 11 to 14.
#include "capture/operating_points.h"

#include <gtest/gtest.h>

namespace vx::capture {
namespace {

OperatingPointInputs Inputs(int deviceType, int imageType, uint32_t firmware)
{
    OperatingPointInputs in;
    in.deviceType = deviceType;
    in.imageType = imageType;
    in.fingerCount = imageType == 4 ? 4 : 1;
    in.firmware = firmware;
    in.flatWindow[0] = 60;
    in.flatWindow[1] = 100;
    in.rollWindow[0] = 45;
    in.rollWindow[1] = 90;
    return in;
}

TEST(OperatingPoints, AZeph7FlatStartCarriesItsWindowIntoTheFullFramesAtExposure3000)
{
    ExposureSettings preview{}, full{};
    ASSERT_TRUE(FillStartOperatingPoints(Inputs(12, 2, 0x01000000), preview, full).filled);
    EXPECT_EQ(preview.targetLow, 60);
    EXPECT_EQ(preview.targetHigh, 100);
    EXPECT_EQ(preview.startExposure, 4096);
    EXPECT_EQ(preview.startVoltage, 199);
    EXPECT_EQ(full.targetLow, 60);
    EXPECT_EQ(full.targetHigh, 100);
    EXPECT_EQ(full.startExposure, 3000);
    EXPECT_EQ(full.exposure, 3000);
    EXPECT_EQ(full.startZone, 1);
    EXPECT_EQ(full.zoneSize, 15);
}

// The start voltage by model, image type, firmware and touch-on-finger.
TEST(OperatingPoints, TheStartVoltageFollowsModelFirmwareAndTouchOnFinger)
{
    struct Case
    {
        int deviceType, imageType;
        uint32_t firmware;
        bool analogTouch;
        int previewVoltage, fullVoltage;
    } cases[] = {
        {12, 2, 0x00090000, false, 175, 175}, {12, 2, 0x01000000, true, 240, 240},
        {12, 1, 0x01000000, true, 255, 255},  {12, 1, 0x01000000, false, 199, 199},
        {13, 2, 0x01000300, false, 159, 159}, {11, 2, 0x01090000, false, 201, 201},
        {11, 2, 0x02000000, false, 224, 224}, {11, 2, 0x03010000, true, 223, 223},
        {11, 2, 0x03020000, true, 255, 255},  {11, 1, 0x03010000, true, 223, 223},
        {11, 1, 0x02000000, false, 224, 224}, {14, 2, 0, false, 0, 152},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.deviceType << " image type " << c.imageType << " firmware "
                                        << std::hex << c.firmware);
        OperatingPointInputs in = Inputs(c.deviceType, c.imageType, c.firmware);
        in.analogTouch = c.analogTouch;
        in.touchOnFinger = true;
        in.touchForRolls = true;
        ExposureSettings preview{}, full{};
        ASSERT_TRUE(FillStartOperatingPoints(in, preview, full).filled);
        EXPECT_EQ(preview.startVoltage, c.previewVoltage);
        EXPECT_EQ(full.startVoltage, c.fullVoltage);
    }
}

TEST(OperatingPoints, TheFixedFilmVoltageReplacesTheStartVoltageOnly)
{
    OperatingPointInputs in = Inputs(11, 2, 0x03020000);
    in.fixedVoltage = true;
    in.fixedVoltageValue = 201;
    ExposureSettings preview{}, full{};
    FillStartOperatingPoints(in, preview, full);
    EXPECT_EQ(preview.startVoltage, 201);
    EXPECT_EQ(preview.voltage, 255) << "from firmware 3.2.0 the film starts at 255";
}

TEST(OperatingPoints, TumarRecordsDifferByFirmwareAndVariantWord)
{
    ExposureSettings preview{}, full{};
    OperatingPointInputs in = Inputs(11, 4, 0x03000000);
    FillStartOperatingPoints(in, preview, full);
    EXPECT_EQ(preview.startExposure, 4944);
    EXPECT_EQ(full.startExposure, 3848);
    EXPECT_EQ(preview.voltageMax, 223);
    EXPECT_EQ(preview.tofLevelB, 112);
    EXPECT_EQ(full.tofLevelA, 89);
    EXPECT_EQ(full.tofLevelB, 56);
    EXPECT_EQ(full.fingerCount, 4);
    in.property49 = 1;
    FillStartOperatingPoints(in, preview, full);
    EXPECT_EQ(preview.startExposure, 4096);
    EXPECT_EQ(full.startExposure, 3000);

    // A roll: zone 0 of size 5, the roll window, copied whole into the preview record.
    FillStartOperatingPoints(Inputs(11, 1, 0x02000000), preview, full);
    EXPECT_EQ(full.zone, 0);
    EXPECT_EQ(full.zoneSize, 5);
    EXPECT_EQ(full.targetLow, 45);
    EXPECT_EQ(full.rollMode, 1);
    EXPECT_EQ(full.voltageMax, 255);
    EXPECT_EQ(preview.tofLevelB, 72);
}

TEST(OperatingPoints, AZeph7RollKeepsTheWordsItDoesNotListAndLeavesTheReducedPhase)
{
    ExposureSettings preview{}, full{};
    full.startGain = 77;
    full.exposure = 1234;
    const OperatingPointChanges changes = FillStartOperatingPoints(Inputs(12, 1, 0x01000000), preview, full);
    EXPECT_TRUE(changes.clearReducedMode);
    EXPECT_EQ(full.startGain, 77);
    EXPECT_EQ(full.exposure, 1234);
    EXPECT_EQ(preview.startGain, 77) << "the roll record is copied whole";
    EXPECT_EQ(preview.targetHigh, 90);
}

TEST(OperatingPoints, TheCameraTypeSetsItsLimitsAndItsDefaultContrast)
{
    ExposureSettings preview{}, full{};
    preview.gain = 5;
    const OperatingPointChanges changes = FillStartOperatingPoints(Inputs(14, 2, 0), preview, full);
    EXPECT_EQ(changes.defaultContrast, 11);
    EXPECT_EQ(full.gainMax, 1792);
    EXPECT_EQ(full.exposureMax, 6144);
    EXPECT_EQ(full.startExposure, 1260);
    EXPECT_EQ(preview.gain, 5) << "the preview record is not used";
}

TEST(OperatingPoints, OtherModelsAndImageTypesHaveNone)
{
    ExposureSettings preview{}, full{};
    full.gain = 9;
    for (const auto& [deviceType, imageType] : {std::pair{1, 2}, std::pair{7, 2}, std::pair{12, 0}, std::pair{11, 6}})
        EXPECT_FALSE(FillStartOperatingPoints(Inputs(deviceType, imageType, 0x03000000), preview, full).filled);
    EXPECT_EQ(full.gain, 9);
}

} // namespace
} // namespace vx::capture
