#include "analysis/crease_cut.h"
#include "analysis/finger_mask.h"
#include "analysis/segmentation.h"
#include "segmentation_buffers.h"

#include "finger_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

namespace vx {
namespace {

using test::DrawFinger;
using test::DrawnFinger;

// An 800 x 750 model reduced by 5: 160 x 150 cells, margins 12.
class SegmentationTest : public ::testing::Test
{
protected:
    const ReducedPlane reduced = ReducedPlane::From(800, 750, 5);
    const SegmentationGeometry geometry{reduced, reduced};
    SegmentationBuffers buffers{geometry, 800 * 750};
    FingerSegmentBlock block;
    Plane image{800, 750};

    int Segment(SegmentationSettings settings)
    {
        return SegmentFinalImage(image, geometry, settings, buffers.Planes(), block, buffers.Outputs());
    }
    // Corner k in image pixels.
    std::pair<int, int> Corner(int segment, int k) const
    {
        const SegmentPoint c = CornerOf(block.segments[size_t(segment)], k);
        return {(c.x - 12) * 800 / 160, (c.y - 12) * 750 / 150};
    }
    void ExpectBox(int segment, int left, int top, int right, int bottom) const
    {
        int minX = 10000, maxX = -10000, minY = 10000, maxY = -10000;
        for (int k = 0; k < 4; ++k) {
            const auto [x, y] = Corner(segment, k);
            minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
        EXPECT_NEAR(minX, left, 10);
        EXPECT_NEAR(maxX, right, 10);
        EXPECT_NEAR(minY, top, 10);
        EXPECT_NEAR(maxY, bottom, 10);
    }
};

constexpr SegmentationSettings kTwoFingers{3, 2, 1, false};
constexpr SegmentationSettings kOneFinger{2, 1, 1, false};

TEST_F(SegmentationTest, TwoUprightFingersComeLeftToRightWithBoxesFromTipToCrease)
{
    DrawFinger(image, {550, 350});
    DrawFinger(image, {250, 400});
    ASSERT_EQ(Segment(kTwoFingers), 2);
    ExpectBox(0, 145, 235, 355, 570);
    ExpectBox(1, 445, 185, 655, 520);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(buffers.Outputs().widths[i], 212, 8);
        EXPECT_NEAR(buffers.Outputs().heights[i], 336, 8);
        EXPECT_EQ(buffers.Outputs().widths[i] % 4, 0);
    }
}

// Two fingers' regions side by side: finger 1 on image columns 200..399, finger 2 on 410..599, rows
// 100..599. Finger 1's upright box reaches 50 columns into finger 2; its probes reach 10 pixels.
TEST_F(SegmentationTest, SegmentImageStaysBlackWithinReachOfAnotherFinger)
{
    std::vector<uint8_t> labels(size_t(reduced.PlaneSize()), 0);
    for (int row = 12 + 20; row < 12 + 120; ++row) {
        std::fill_n(labels.begin() + row * reduced.width + 12 + 40, 40, uint8_t{1});
        std::fill_n(labels.begin() + row * reduced.width + 12 + 82, 38, uint8_t{2});
    }
    image = Plane(800, 750, 200);
    FingerSegment finger;
    finger.label = 1;
    finger.orientation = 90;
    // Corner 1 holds the box's left, corner 2 its top.
    SetCorners(finger, {SegmentPoint{12 + 90, 12 + 110}, SegmentPoint{12 + 40, 12 + 110},
                        SegmentPoint{12 + 40, 12 + 30}, SegmentPoint{12 + 90, 12 + 30}});
    std::vector<uint8_t> out(800 * 750), work(800 * 750);
    const SegmentImageSize size = ExtractSegmentImage(image, reduced, labels, finger, kTwoFingers, out, work);
    ASSERT_EQ(size.width, 252);
    ASSERT_EQ(size.height, 400);
    // Output column c samples image column c + 199: from column 400 on a probe lies on finger 2.
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            ASSERT_EQ(out[size_t(y * size.width + x)] == 0, x + 199 >= 400) << x << ", " << y;
}

TEST_F(SegmentationTest, TurnedFingerGetsATurnedBoxAndAnUprightImage)
{
    DrawFinger(image, {400, 375, 70.0});
    ASSERT_EQ(Segment(kOneFinger), 1);
    const std::pair<int, int> expected[] = {{545, 505}, {355, 565}, {255, 250}, {445, 190}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(Corner(0, k).first, expected[k].first, 10) << k;
        EXPECT_NEAR(Corner(0, k).second, expected[k].second, 10) << k;
    }
    const SegmentOutputs& out = buffers.Outputs();
    EXPECT_NEAR(out.widths[0], 200, 8);
    EXPECT_NEAR(out.heights[0], 332, 8);
    // Sampled along the finger: the middle row is finger from side to side, apart from the rim.
    const uint8_t* middle = out.images.data() + size_t(out.heights[0] / 2) * size_t(out.widths[0]);
    EXPECT_GT(std::count_if(middle, middle + out.widths[0], [](uint8_t v) { return v > 40; }), out.widths[0] * 3 / 4);
}

TEST_F(SegmentationTest, LongFingerIsCutAtItsFirstCrease)
{
    DrawFinger(image, {400, 375, 90.0, 90.0, 330.0});
    ASSERT_EQ(Segment(kOneFinger), 1);
    const int top = std::min(Corner(0, 2).second, Corner(0, 3).second);
    const int tip = std::max(Corner(0, 0).second, Corner(0, 1).second);
    EXPECT_NEAR(top, 180, 10);
    EXPECT_NEAR(tip, 725, 10);
}

TEST_F(SegmentationTest, FingerReachingTheRightEdgeKeepsAPositiveWidth)
{
    DrawFinger(image, {700, 375, 0.0, 90.0, 170.0});
    ASSERT_EQ(Segment(kOneFinger), 1);
    EXPECT_GT(buffers.Outputs().widths[0], 0);
    EXPECT_LE(buffers.Outputs().widths[0], 800);
    EXPECT_GT(buffers.Outputs().heights[0], 0);
    SegmentationSettings cleanup = kOneFinger;
    cleanup.boxCleanup = true; // the straight copy is clipped to the image
    ASSERT_EQ(Segment(cleanup), 1);
    EXPECT_GT(buffers.Outputs().widths[0], 0);
}

TEST_F(SegmentationTest, BoxCleanupCopiesAnAxisAlignedCrop)
{
    DrawFinger(image, {400, 375});
    SegmentationSettings cleanup = kOneFinger;
    cleanup.boxCleanup = true;
    ASSERT_EQ(Segment(cleanup), 1);
    const FingerSegment& s = block.segments[0];
    const auto c = CornersOf(s);
    EXPECT_EQ(c[0].y, c[1].y);
    EXPECT_EQ(c[1].x, c[2].x);
    EXPECT_EQ(s.pixelCount, (c[0].y - c[2].y) * (c[0].x - c[1].x));
}

TEST_F(SegmentationTest, RolledCaptureKeepsOneUprightFinger)
{
    DrawFinger(image, {250, 400});
    DrawFinger(image, {550, 350});
    ASSERT_EQ(Segment({1, 1, 1, false}), 1);
    EXPECT_EQ(block.segments[0].orientation, 90);
}

TEST_F(SegmentationTest, GeometryCheckUsesFlatRulesWhateverWasCaptured)
{
    DrawFinger(image, {250, 400});
    DrawFinger(image, {550, 350});
    FingerSegmentBlock second;
    const SegmentationSettings afterRoll{1, 1, 1, false};
    EXPECT_EQ(SegmentForGeometry(image, geometry, afterRoll, buffers.Planes(), second, buffers.Outputs(), true), 2);
}

TEST_F(SegmentationTest, RolledTumarSegmentWidensItsBoxOverTheWholeMask)
{
    DrawFinger(image, {400, 375, 90.0, 90.0, 330.0});
    const SegmentationSettings rolled{1, 1, 11, false};
    // The planes a TUMAR result hands in: here the mask and grey plane of the image itself.
    SegmentationBuffers source(geometry, 800 * 750);
    BuildFingerMask(image, reduced, source.Planes());
    EXPECT_EQ(SegmentZoom2(source.Planes().mask, source.Planes().grey, image, geometry, kOneFinger, buffers.Planes(),
                           block, buffers.Outputs()),
              0);
    ASSERT_EQ(SegmentZoom2(source.Planes().mask, source.Planes().grey, image, geometry, rolled, buffers.Planes(), block,
                           buffers.Outputs()),
              1);
    // Cut at the crease first, the box then reaches over every finger cell: down to the bottom of the finger.
    const int low = std::min(Corner(0, 2).second, Corner(0, 3).second);
    EXPECT_NEAR(low, 45, 10);
    EXPECT_EQ(block.segments[0].orientation, 90);
    EXPECT_GT(buffers.Outputs().heights[0], 600);
}

TEST(SegmentationSelection, FourFingerCaptureKeepsTheFirstFourAndOrdersThemAlongTheHand)
{
    FingerSegmentBlock block;
    block.count = 5;
    block.meanOrientation = 90;
    const int columns[] = {90, 30, 150, 60, 120};
    for (size_t i = 0; i < 5; ++i) {
        FingerSegment& s = block.segments[i];
        s.label = uint16_t(i + 1);
        const int16_t x = int16_t(columns[i]);
        SetCorners(s, {SegmentPoint{int16_t(x + 5), 80}, SegmentPoint{int16_t(x - 5), 80},
                       SegmentPoint{int16_t(x - 5), 40}, SegmentPoint{int16_t(x + 5), 40}});
    }
    SelectFingers(block, 4);
    OrderAlongHand(block);
    ASSERT_EQ(block.count, 4);
    EXPECT_EQ(block.segments[4].dropped, 1); // the fifth stays behind, set aside
    const int labels[] = {2, 4, 1, 3};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(block.segments[i].label, labels[i]);
}

TEST(CreaseCut, CleanupBoxesTheMarkedCellsAndStopsAtAnEmptyRecord)
{
    const ReducedPlane geometry = ReducedPlane::From(200, 200, 5); // 64 x 64 cells, margins 12
    SegmentationBuffers buffers(SegmentationGeometry{geometry, geometry}, 0);
    for (int y = 10; y <= 20; ++y)
        for (int x = 5; x <= 9; ++x)
            buffers.Planes().label[size_t(y * geometry.width + x)] = 1;
    FingerSegmentBlock block;
    block.count = 2;
    block.segments[0].label = 1;
    block.segments[0].orientation = 30;
    SetCorners(block.segments[0], {SegmentPoint{0, 0}, SegmentPoint{30, 0}, SegmentPoint{30, 30}, SegmentPoint{0, 30}});
    block.segments[1].label = 2;
    SetCorners(block.segments[1], CornersOf(block.segments[0]));
    CleanSegmentBoxes(block, geometry, buffers.Planes());
    const FingerSegment& s = block.segments[0];
    EXPECT_EQ(CornerOf(s, 0).x, 10);
    EXPECT_EQ(CornerOf(s, 0).y, 21);
    EXPECT_EQ(CornerOf(s, 2).x, 4);
    EXPECT_EQ(CornerOf(s, 2).y, 8);
    EXPECT_EQ(s.pixelCount, 78);
    EXPECT_EQ(CornerOf(block.segments[1], 1).x, 30); // no cells of label 2: left as it was
}

// Images that must end in an answer, whatever it is, without reading or writing outside a buffer.
TEST_F(SegmentationTest, HostileImagesEndCleanly)
{
    std::mt19937 random(7);
    auto fill = [&](auto pixel) {
        for (int y = 0; y < image.Height(); ++y)
            for (int x = 0; x < image.Width(); ++x)
                image.At(x, y) = uint8_t(pixel(x, y));
    };
    const struct
    {
        const char* name;
        std::function<int(int, int)> pixel;
    } cases[] = {
        {"blank", [](int, int) { return 0; }},
        {"saturated", [](int, int) { return 255; }},
        {"noise", [&](int, int) { return int(random() % 256); }},
        {"stripes", [](int x, int) { return (x / 3) % 2 ? 255 : 0; }},
        {"checks", [](int x, int y) { return ((x / 40) + (y / 40)) % 2 ? 200 : 0; }},
        {"dots", [](int x, int y) { return x % 50 < 12 && y % 50 < 12 ? 220 : 0; }},
    };
    for (const auto& c : cases) {
        fill(c.pixel);
        for (const SegmentationSettings& settings :
             {SegmentationSettings{4, 4, 1, false}, SegmentationSettings{1, 1, 12, false},
              SegmentationSettings{3, 2, 1, true}}) {
            const int count = Segment(settings);
            EXPECT_GE(count, 0) << c.name;
            EXPECT_LE(count, 4) << c.name;
        }
        FingerSegmentBlock second;
        EXPECT_LE(SegmentForGeometry(image, geometry, kTwoFingers, buffers.Planes(), second, buffers.Outputs(), false),
                  4);
    }
    fill([](int, int) { return 0; });
    EXPECT_EQ(Segment(kTwoFingers), 0);
}

} // namespace
} // namespace vx
