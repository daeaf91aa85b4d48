/*
 * Feeds drawn fingers through MakeEnhancedImage for three image families and checks the enhanced
 * image, the segments cut from it and the refusal of unsuitable input. The fixture builds an
 * engine for the family under test; a test draws into the shared image, Delivered inverts it and
 * wraps it in a record, and Enhance fills result. Both the image and the engine's buffers are
 * shared by the calls within one test, so loops must restore the drawing themselves.
 */
#include "analysis/enhanced_image.h"

#include "finger_fixtures.h"
#include "viewing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace vx {
namespace {

using test::DrawFinger;
using test::DrawnFinger;

constexpr int kWidth = 800;
constexpr int kHeight = 750;

// An engine of an 800 x 750 model reduced by 5 (raw and final alike), its contrast tables built as at open.
class EnhancedImageTest : public ::testing::TestWithParam<EnhancedImageFamily>
{
protected:
    EnhancedImageTest()
    {
        FrameGeometry& g = model.geometry;
        g.rawWidth = g.cropWidth = g.imageWidth = g.rollWidth = kWidth;
        g.rawHeight = g.cropHeight = g.imageHeight = g.rollHeight = kHeight;
        g.rawSize = g.cropSize = g.imageSize = g.rollSize = kWidth * kHeight;
        g.reductionDivisor = 5;
        // Valdorin runs on device type 2, the other two families on type 1.
        model.identity.deviceType = GetParam() == EnhancedImageFamily::Valdorin ? 2 : 1;
        props.request.imageType = 2;
        engine = std::make_unique<CVxAlgorithm>(&model, &props);
        engine->Image_BuildContrastTables();
    }

    // A delivered image: the drawn fingers with dark ridges on white.
    ImageRecord Delivered(int level)
    {
        // Inverts the shared image in place and hands out a pointer to it, so a second call
        // without an Invert in between would turn the ridges bright again.
        test::Invert(image);
        ImageRecord record;
        record.buffer = image.Data();
        record.width = kWidth;
        record.height = kHeight;
        record.resolutionX = record.resolutionY = 500.0;
        record.pitch = -kWidth;
        record.bitsPerPixel = 8;
        record.isFinal = 1;
        record.processingLevel = level;
        return record;
    }

    int Enhance(const ImageRecord& input) { return MakeEnhancedImage(*engine, GetParam(), input, {}, result); }

    // A view into the buffer that the last successful Enhance reported, so it needs such a call
    // first.
    ConstImageView Enhanced() const { return {result.image.buffer, kWidth, kHeight}; }

    // Model and props come before the engine, which gets their addresses, so they are destroyed
    // after it.
    DeviceModelInfo model;
    CaptureProperties props;
    std::unique_ptr<CVxAlgorithm> engine;
    Plane image{kWidth, kHeight};
    EnhancedImage result;
};

TEST_P(EnhancedImageTest, OneFingerGivesOneSegmentWithItsBoxCountedFromTheBottom)
{
    DrawFinger(image, {420, 300, 90.0, 90.0, 150.0}); // rows 150..450
    for (const int level : {0, 1, 2}) {
        const ImageRecord input = Delivered(level);
        ASSERT_EQ(Enhance(input), 0) << level;
        test::Invert(image); // back to the drawing for the next level
        EXPECT_EQ(result.image.processingLevel, 3);
        EXPECT_EQ(result.image.pitch, -kWidth);
        EXPECT_EQ(result.image.buffer, engine->m_pEnhancedImage.data());
        ASSERT_EQ(result.segmentCount, 1) << level;
        const ImageRecord& segment = result.segments[0];
        // The enhanced image is level 3, but its segments keep the level of the input.
        EXPECT_EQ(segment.processingLevel, level);
        EXPECT_EQ(segment.pitch, -segment.width);
        // The finger is 180 x 300; the enhancement's smoothing widens the region it is found in a little.
        EXPECT_GE(segment.width, 176);
        EXPECT_LE(segment.width, 220);
        EXPECT_GE(segment.height, 296);
        EXPECT_LE(segment.height, 340);
        int lowest = kHeight, highest = 0, left = kWidth, right = 0;
        for (const SegmentPoint& corner : result.positions[0]) {
            lowest = std::min<int>(lowest, corner.y), highest = std::max<int>(highest, corner.y);
            left = std::min<int>(left, corner.x), right = std::max<int>(right, corner.x);
        }
        // With y counted from the bottom, rows 150 to 450 become 750 - 450 = 300 up to 750 - 150 =
        // 600.
        EXPECT_NEAR(lowest, kHeight - 450, 20);
        EXPECT_NEAR(highest, kHeight - 150, 20);
        EXPECT_NEAR(left, 330, 20);
        EXPECT_NEAR(right, 510, 20);
    }
    test::WriteForViewing("enhanced-one-finger", Enhanced());
    // Ridges dark on the finger, white well outside it.
    const ConstImageView enhanced = Enhanced();
    EXPECT_EQ(enhanced.At(100, 100), 255);
    EXPECT_EQ(enhanced.At(700, 600), 255);
    // Eighty columns through the finger's middle cross about six ridges of period 13, so roughly
    // half are dark; the limits reject a strip that is all dark or all white.
    int dark = 0;
    for (int x = 380; x < 460; ++x)
        dark += enhanced.At(x, 300) < 128;
    EXPECT_GT(dark, 20);
    EXPECT_LT(dark, 60);
}

TEST_P(EnhancedImageTest, FiveFingersGiveTheFirstFourAndTheRestStaysUnwritten)
{
    // Each finger is 120 columns wide at a spacing of 160, which leaves about 40 empty columns
    // between neighbours.
    for (const int x : {80, 240, 400, 560, 720})
        DrawFinger(image, {x, 375, 90.0, 60.0, 150.0});
    std::fill(engine->m_enhancedSegments.images.begin(), engine->m_enhancedSegments.images.end(), uint8_t{77});
    ASSERT_EQ(Enhance(Delivered(2)), 0);
    EXPECT_EQ(result.segmentCount, 4);
    EXPECT_EQ(engine->m_segmentBlocks[0].count, 5); // the block before the cut keeps every finger
    const size_t slot = size_t(kWidth) * kHeight;
    for (int i = 0; i < 4; ++i) {
        // Segments are placed by slot, not packed by their size: each slot is 800 x 750 = 600000
        // bytes, so the fourth starts at 1800000.
        EXPECT_EQ(result.segments[size_t(i)].buffer, engine->m_enhancedSegments.images.data() + size_t(i) * slot);
        int centreX = 0;
        for (const SegmentPoint& corner : result.positions[size_t(i)])
            centreX += corner.x;
        EXPECT_NEAR(centreX / 4, 80 + 160 * i, 20) << i;
    }
    // Cleared and inverted over the four slots in use: a slot's unused tail is white, nothing lies beyond.
    EXPECT_EQ(engine->m_enhancedSegments.images.size(), 4 * slot);
    EXPECT_EQ(engine->m_enhancedSegments.images[4 * slot - 1], 255);
}

TEST_P(EnhancedImageTest, AnImageWithoutAFingerGivesNoSegmentAndAWhiteImage)
{
    // Nothing is drawn, so the black plane is delivered as plain white.
    ASSERT_EQ(Enhance(Delivered(2)), 0);
    EXPECT_EQ(result.segmentCount, 0);
    const ConstImageView enhanced = Enhanced();
    for (int y = 0; y < kHeight; y += 7)
        for (int x = 0; x < kWidth; x += 7)
            ASSERT_EQ(enhanced.At(x, y), 255) << x << "," << y;
}

TEST_P(EnhancedImageTest, OnlyLevelsZeroToTwoOfTheFinalSizeAreEnhanced)
{
    DrawFinger(image, {400, 375});
    struct Case
    {
        int level, width, height, status;
    };
    // Level 3 is what the enhancement itself produces and has its own status 203; the other levels
    // and the wrong sizes give -1, even for a single row too many.
    for (const Case c : {Case{3, kWidth, kHeight, 203}, Case{4, kWidth, kHeight, -1}, Case{-1, kWidth, kHeight, -1},
                         Case{2, 400, 500, -1}, Case{2, kWidth, kHeight + 1, -1}}) {
        ImageRecord input = Delivered(c.level);
        test::Invert(image);
        input.width = c.width;
        input.height = c.height;
        // More than the four segments a call can report, so any write to the count would show.
        result.segmentCount = 9;
        EXPECT_EQ(Enhance(input), c.status) << c.level << " " << c.width << "x" << c.height;
        EXPECT_EQ(result.segmentCount, 9); // nothing written
    }
}

INSTANTIATE_TEST_SUITE_P(Families, EnhancedImageTest,
                         ::testing::Values(EnhancedImageFamily::Tarven, EnhancedImageFamily::Valdorin,
                                           EnhancedImageFamily::Orvello));

} // namespace
} // namespace vx
