// The result-image records that the capture engine hands out for its last result.
#include "matcher/records/result_image_record.h"

#include <gtest/gtest.h>

#include <vector>

namespace vx {
namespace {

DeviceModelInfo ModelOf(uint16_t productId)
{
    DeviceModelInfo model;
    CaptureProperties properties;
    EXPECT_TRUE(ApplyDeviceModel({.productId = productId}, model, properties));
    return model;
}

TEST(ResultImageRecords, FingerRecordsTakeThePositionsOfTheCodeInSegmentOrder)
{
    const DeviceModelInfo model = ModelOf(0x1100);
    const std::vector<uint8_t> pixels(1600 * 1500, 128);
    const std::vector<ResultImageSource> segments(4, {pixels.data(), 200, 300});
    const ResultImageRecords records = BuildResultImageRecords(model, 4, 14, {pixels.data(), 1600, 1500}, segments);
    EXPECT_EQ(14u, records.main.fingerPosition);
    EXPECT_EQ(1600 * 1500u, records.main.imageLength);
    EXPECT_EQ(kImpressionFlat, records.main.impressionType);
    EXPECT_NE(0, records.main.vendorId); // readers refuse owner 0
    ASSERT_EQ(4, records.fingerCount);
    const uint32_t expected[] = {10, 9, 8, 7};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(expected[i], records.fingers[size_t(i)].fingerPosition);
        EXPECT_EQ(200, records.fingers[size_t(i)].width);
        EXPECT_EQ(60000u, records.fingers[size_t(i)].imageLength);
        EXPECT_EQ(records.main.deviceType, records.fingers[size_t(i)].deviceType);
    }
}

TEST(ResultImageRecords, SegmentsBeyondThePositionListGetPositionZero)
{
    const DeviceModelInfo model = ModelOf(0x1100);
    const uint8_t pixel = 0;
    const std::vector<ResultImageSource> three(3, {&pixel, 1, 1});
    const ResultImageRecords fifteen = BuildResultImageRecords(model, 5, 15, {&pixel, 1, 1}, three);
    EXPECT_EQ(kImpressionUnknown, fifteen.main.impressionType);
    ASSERT_EQ(3, fifteen.fingerCount);
    EXPECT_EQ(6u, fifteen.fingers[0].fingerPosition);
    EXPECT_EQ(1u, fifteen.fingers[1].fingerPosition);
    EXPECT_EQ(0u, fifteen.fingers[2].fingerPosition);
    const ResultImageRecords single = BuildResultImageRecords(model, 1, 2, {&pixel, 1, 1}, {three.data(), 1});
    EXPECT_EQ(kImpressionRolled, single.main.impressionType);
    EXPECT_EQ(0u, single.fingers[0].fingerPosition);
}

TEST(ResultImageRecords, DeviceTypeIsTheFamilyProductIdWhereItHasOne)
{
    for (int deviceType = 1; deviceType <= 14; ++deviceType) {
        DeviceModelInfo model;
        model.identity.deviceType = deviceType;
        model.identity.productTypeId = 0x1234;
        const bool none = deviceType == 4 || deviceType == 6 || deviceType == 14;
        const uint8_t pixel = 0;
        EXPECT_EQ(none ? 0 : 0x1234, BuildResultImageRecords(model, 2, 1, {&pixel, 1, 1}, {}).main.deviceType)
            << deviceType;
    }
}

} // namespace
} // namespace vx
