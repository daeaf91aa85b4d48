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
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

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
    // A right hand lies index to little from left to right, a left hand little to index; the middle finger
    // reaches beyond the index, the ring finger beyond the little one.
    const struct
    {
        uint32_t positions;
        int rightHigher; // the verdict when the right finger of the two reaches higher
    } pairs[] = {{0x0003, 1}, {0x000C, 0}, {0x00C0, 0}, {0x0300, 1}};
    for (double turn : {0.0, 10.0, -10.0}) {
        SCOPED_TRACE(turn);
        const Plane rightHigher = Delivered({{250, 350}, {550, 420}}, turn);
        const Plane leftHigher = Delivered({{250, 420}, {550, 350}}, turn);
        for (const auto& pair : pairs) {
            SCOPED_TRACE(pair.positions);
            EXPECT_EQ(pair.rightHigher, Valid(rightHigher, pair.positions));
            EXPECT_EQ(1 - pair.rightHigher, Valid(leftHigher, pair.positions));
        }
    }
}

TEST_F(FingerGeometry, AfterARolledCaptureTheFlatRulesStillHoldAndTheCallersImageStays)
{
    const Plane rightHigher = Delivered({{250, 350}, {550, 420}});
    const Plane copy = Delivered({{250, 350}, {550, 420}});
    m_props.request = {1, 0, 1, 0}; // the device's last capture was rolled
    int valid = -1;
    ASSERT_EQ(0, Check(rightHigher, 0x0003, 3, valid));
    EXPECT_EQ(1, valid);
    EXPECT_TRUE(std::equal(copy.Data(), copy.Data() + 800 * 750, rightHigher.Data()));
}

TEST_F(FingerGeometry, FourFingersAreJudgedByTheMiddleTwo)
{
    // The outer fingers stand the other way round from the middle pair each time; only the middle pair decides.
    // Of a right hand the second finger from the left is the middle one, of a left hand the third.
    const Plane secondHigher =
        Delivered({{130, 300, 90, 60, 120}, {320, 400, 90, 60, 120}, {490, 330, 90, 60, 120}, {670, 450, 90, 60, 120}});
    EXPECT_EQ(1, Valid(secondHigher, 0x000F, 4));
    EXPECT_EQ(0, Valid(secondHigher, 0x03C0, 4));
    const Plane thirdHigher =
        Delivered({{130, 450, 90, 60, 120}, {320, 330, 90, 60, 120}, {490, 400, 90, 60, 120}, {670, 300, 90, 60, 120}});
    EXPECT_EQ(0, Valid(thirdHigher, 0x000F, 4));
    EXPECT_EQ(1, Valid(thirdHigher, 0x03C0, 4));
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

class FingerGeometryReference : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ApplyDeviceModel({.productId = 0x1300}, m_model, m_props));
        ASSERT_EQ(kDeviceTypeTumar, m_model.identity.deviceType);
        m_engine = std::make_unique<CVxAlgorithm>(&m_model, &m_props);
    }

    int Valid(const Plane& image, uint32_t positions, int imageType)
    {
        m_props.request = {imageType, 0, imageType == 4 ? 4 : 2, 0};
        int valid = -1;
        EXPECT_EQ(0, IsValidFingerGeometry(*m_engine, image, positions, imageType, valid));
        EXPECT_EQ(imageType == 4 ? 4 : 2, m_engine->m_segmentBlocks[1].count);
        return valid;
    }

    DeviceModelInfo m_model;
    CaptureProperties m_props;
    std::unique_ptr<CVxAlgorithm> m_engine;
};

TEST_F(FingerGeometryReference, TellsARightHandFromALeftOneOnTumarSlaps)
{
    VX_REQUIRE_REFERENCE_DATA(folder);
    const struct
    {
        const char* file;
        int asRight, asLeft;
    } slaps[] = {{"live_right4.png", 1, 0}, {"live_left4.png", 0, 1}};
    for (const auto& slap : slaps) {
        SCOPED_TRACE(slap.file);
        const std::optional<Plane> image = test::ReadGreyPng(folder / "slap" / slap.file);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(slap.asRight, Valid(PaddedSlap(*image), 0x000F, 4));
        EXPECT_EQ(slap.asLeft, Valid(PaddedSlap(*image), 0x03C0, 4));
    }
}

// A finger's box as NIST's segmenter found it on a slap: centre, sides and the tilt of its axis.
struct NfsegBox
{
    int finger = 0;
    double centreX = 0, centreY = 0, width = 0, height = 0, degrees = 0;
};

std::vector<NfsegBox> NfsegBoxes(const std::filesystem::path& folder, const std::string& slap)
{
    std::ifstream table(folder / "nfseg.csv");
    std::vector<NfsegBox> boxes;
    for (std::string line; std::getline(table, line);) {
        if (line.rfind("slap/" + slap + ",", 0) != 0)
            continue;
        NfsegBox box;
        // A line that does not read whole makes the table unusable: no boxes at all, which fails the test.
        if (std::sscanf(line.c_str() + slap.size() + 6, "%d,%lf,%lf,%lf,%lf,%lf", &box.finger, &box.centreX,
                        &box.centreY, &box.width, &box.height, &box.degrees) != 6)
            return {};
        boxes.push_back(box);
    }
    return boxes;
}

// The slap with only the two fingers of those boxes left on it, as if the two alone had been laid there.
Plane OnlyFingers(const Plane& slap, const std::vector<NfsegBox>& boxes, int first, int second)
{
    Plane pair(slap.Width(), slap.Height(), 255);
    for (const NfsegBox& box : boxes) {
        if (box.finger != first && box.finger != second)
            continue;
        const double turn = box.degrees * std::acos(-1.0) / 180;
        for (int y = 0; y < slap.Height(); ++y)
            for (int x = 0; x < slap.Width(); ++x) {
                const double dx = x - box.centreX, dy = y - box.centreY;
                const double across = dx * std::cos(turn) - dy * std::sin(turn);
                const double along = dx * std::sin(turn) + dy * std::cos(turn);
                if (std::abs(across) <= box.width / 2 && std::abs(along) <= box.height / 2)
                    pair.At(x, y) = slap.At(x, y);
            }
    }
    return pair;
}

TEST_F(FingerGeometryReference, TellsWhichHandTwoRealFingersAreFrom)
{
    VX_REQUIRE_REFERENCE_DATA(folder);
    // Fingers of the standards' numbering: 2..5 right index..little, 7..10 left index..little.
    const struct
    {
        const char* slap;
        int first, second;
        uint32_t truePair, mirroredPair; // the mask of these two fingers, and the same fingers of the other hand
    } pairs[] = {
        {"live_right4.png", 2, 3, 0x0003, 0x00C0},
        {"live_right4.png", 4, 5, 0x000C, 0x0300},
        {"live_left4.png", 10, 9, 0x0300, 0x000C},
        {"live_left4.png", 8, 7, 0x00C0, 0x0003},
    };
    for (const auto& pair : pairs) {
        SCOPED_TRACE(std::string(pair.slap) + " " + std::to_string(pair.first) + "+" + std::to_string(pair.second));
        const std::optional<Plane> slap = test::ReadGreyPng(folder / "slap" / pair.slap);
        ASSERT_TRUE(slap.has_value());
        const Plane two = PaddedSlap(OnlyFingers(*slap, NfsegBoxes(folder, pair.slap), pair.first, pair.second));
        EXPECT_EQ(1, Valid(two, pair.truePair, 3));
        EXPECT_EQ(0, Valid(two, pair.mirroredPair, 3));
    }
}

} // namespace
} // namespace vx
