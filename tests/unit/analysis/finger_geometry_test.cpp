// The finger geometry check on drawn fingers and, with the reference data, on two live four-finger slaps.
#include "analysis/finger_geometry.h"
#include "support/png_reader.h"
#include "support/reference_data.h"

#include "VexoriaStatus.h"
#include "finger_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace vx {
namespace {

using test::DrawFinger;
using test::DrawnFinger;

// An 800 x 750 model reduced by 5, on a device's image engine. Images are handed in as delivered: ridges
// dark on white, rows bottom-up, so a larger row is higher in the picture.
DeviceModelInfo Model800x750()
{
    DeviceModelInfo model;
    model.identity.deviceType = kDeviceTypeTarven;
    FrameGeometry& g = model.geometry;
    g.rawWidth = g.cropWidth = g.imageWidth = g.rollWidth = 800;
    g.rawHeight = g.cropHeight = g.imageHeight = g.rollHeight = 750;
    g.rawSize = g.cropSize = g.imageSize = g.rollSize = 800 * 750;
    g.reductionDivisor = 5;
    return model;
}

class FingerGeometry : public ::testing::Test
{
protected:
    FingerGeometry() { m_props.request = {3, 0, 2, 0}; }

    DeviceModelInfo m_model = Model800x750();
    CaptureProperties m_props;
    CVxAlgorithm m_engine{&m_model, &m_props};

    // Fingers drawn upright, then the whole picture turned by `turnDegrees` about its centre.
    Plane Delivered(std::initializer_list<DrawnFinger> fingers, double turnDegrees = 0) const
    {
        Plane image(800, 750);
        for (DrawnFinger finger : fingers) {
            const double turn = turnDegrees * std::acos(-1.0) / 180;
            const double dx = finger.centreX - 400, dy = finger.centreY - 375;
            finger.centreX = int(400 + dx * std::cos(turn) - dy * std::sin(turn));
            finger.centreY = int(375 + dx * std::sin(turn) + dy * std::cos(turn));
            finger.axisDegrees += turnDegrees;
            DrawFinger(image, finger);
        }
        test::Invert(image);
        return image;
    }

    int Check(const Plane& image, uint32_t positions, int imageType, int& valid)
    {
        return IsValidFingerGeometry(m_engine, image, positions, imageType, valid);
    }
    int Valid(const Plane& image, uint32_t positions, int imageType = 3)
    {
        int valid = -1;
        EXPECT_EQ(0, Check(image, positions, imageType, valid));
        return valid;
    }
};

TEST_F(FingerGeometry, TellsWhichOfTwoFingersReachesHigher)
{
    for (double turn : {0.0, 10.0, -10.0}) {
        SCOPED_TRACE(turn);
        const Plane rightHigher = Delivered({{250, 350}, {550, 420}}, turn);
        EXPECT_EQ(1, Valid(rightHigher, 0x0003));
        EXPECT_EQ(1, Valid(rightHigher, 0x00C0));
        EXPECT_EQ(0, Valid(rightHigher, 0x000C));
        EXPECT_EQ(0, Valid(rightHigher, 0x0300));
        const Plane leftHigher = Delivered({{250, 420}, {550, 350}}, turn);
        EXPECT_EQ(0, Valid(leftHigher, 0x0003));
        EXPECT_EQ(1, Valid(leftHigher, 0x000C));
    }
}

TEST_F(FingerGeometry, AfterARolledCaptureTheFlatRulesStillHoldAndTheCallersImageStays)
{
    const Plane rightHigher = Delivered({{250, 350}, {550, 420}});
    const Plane copy = rightHigher;
    m_props.request = {1, 0, 1, 0}; // the device's last capture was rolled
    int valid = -1;
    ASSERT_EQ(0, Check(rightHigher, 0x0003, 3, valid));
    EXPECT_EQ(1, valid);
    EXPECT_TRUE(std::equal(copy.Data(), copy.Data() + 800 * 750, rightHigher.Data()));
}

TEST_F(FingerGeometry, FourFingersAreJudgedByTheMiddleTwo)
{
    // The outer fingers stand the other way round from the middle pair each time; only the middle pair decides.
    const Plane middleRightHigher =
        Delivered({{130, 450, 90, 60, 120}, {320, 330, 90, 60, 120}, {490, 400, 90, 60, 120}, {670, 300, 90, 60, 120}});
    EXPECT_EQ(1, Valid(middleRightHigher, 0x000F, 4));
    EXPECT_EQ(0, Valid(middleRightHigher, 0x03C0, 4));
    const Plane middleLeftHigher =
        Delivered({{130, 300, 90, 60, 120}, {320, 400, 90, 60, 120}, {490, 330, 90, 60, 120}, {670, 450, 90, 60, 120}});
    EXPECT_EQ(0, Valid(middleLeftHigher, 0x000F, 4));
    EXPECT_EQ(1, Valid(middleLeftHigher, 0x03C0, 4));
}

TEST_F(FingerGeometry, RefusesWhatItCannotJudge)
{
    const Plane two = Delivered({{250, 350}, {550, 420}});
    int valid = 7;
    EXPECT_EQ(VXRA_ERR_INVALID_PARAMETER, Check(two, 0x0006, 3, valid));
    EXPECT_EQ(0, valid);
    EXPECT_EQ(VXRA_ERR_INVALID_PARAMETER, Check(two, 0x0003, 4, valid));
    EXPECT_EQ(VXRA_ERR_NOT_SUPPORTED, Check(two, 0x0003, 2, valid));
    EXPECT_EQ(VXRA_ERR_FINGER_GEOMETRY, Check(two, 0x000F, 4, valid)); // two fingers cannot show a middle pair
    EXPECT_EQ(VXRA_ERR_FINGER_GEOMETRY, Check(Delivered({{400, 375}}), 0x0003, 3, valid));
    EXPECT_EQ(0, valid);
    // Any other size than the model's final image: too large would overrun the planes, too small misread.
    for (const Plane& other : {Plane(1600, 1500, 255), Plane(640, 480, 255), Plane(800, 751, 255)})
        EXPECT_EQ(VXRA_ERR_INVALID_PARAMETER, Check(other, 0x0003, 3, valid));
}

// The two live slaps padded with white to the TUMAR's 1600 x 1500, rows bottom-up.
Plane PaddedSlap(const Plane& slap)
{
    Plane padded(1600, 1500, 255);
    for (int y = 0; y < slap.Height(); ++y)
        std::copy_n(slap.Row(y), slap.Width(), padded.Row(1499 - y));
    return padded;
}

TEST(FingerGeometryReference, TellsARightHandFromALeftOneOnTumarSlaps)
{
    VX_REQUIRE_REFERENCE_DATA(folder);
    DeviceModelInfo model;
    CaptureProperties properties;
    ASSERT_TRUE(ApplyDeviceModel({.productId = 0x1300}, model, properties));
    ASSERT_EQ(kDeviceTypeTumar, model.identity.deviceType);
    properties.request = {4, 0, 4, 0};
    CVxAlgorithm engine(&model, &properties);
    // Each slap is judged under both hand masks; the two hands must come out opposite under each.
    std::array<std::array<int, 2>, 2> verdicts{};
    const char* files[] = {"live_right4.png", "live_left4.png"};
    for (int hand = 0; hand < 2; ++hand) {
        SCOPED_TRACE(files[hand]);
        const std::optional<Plane> slap = test::ReadGreyPng(folder / "slap" / files[hand]);
        ASSERT_TRUE(slap.has_value());
        const Plane image = PaddedSlap(*slap);
        for (int mask = 0; mask < 2; ++mask) {
            const uint32_t positions = kGeometryHandMasks[mask];
            ASSERT_EQ(0, IsValidFingerGeometry(engine, image, positions, 4, verdicts[size_t(hand)][size_t(mask)]));
            EXPECT_EQ(4, engine.m_segmentBlocks[1].count);
        }
        EXPECT_NE(verdicts[size_t(hand)][0], verdicts[size_t(hand)][1]);
    }
    EXPECT_NE(verdicts[0][0], verdicts[1][0]);
    EXPECT_NE(verdicts[0][1], verdicts[1][1]);
}

} // namespace
} // namespace vx
