#include "analysis/finger_labelling.h"
#include "segmentation_buffers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace vx {
namespace {

// A reduced final plane of 184 x 174 cells (800 x 750 by 5) whose mask the tests draw directly.
class LabellingTest : public ::testing::Test
{
protected:
    const ReducedPlane geometry = ReducedPlane::From(800, 750, 5);
    SegmentationBuffers buffers{SegmentationGeometry{geometry, geometry}, 0};
    FingerSegmentBlock block;

    void Bar(int left, int top, int width, int height)
    {
        for (int y = top; y < top + height; ++y)
            std::memset(buffers.Planes().mask.data() + y * geometry.width + left, 255, size_t(width));
    }
    void Cell(int x, int y) { buffers.Planes().mask[size_t(y * geometry.width + x)] = 255; }
    int Count(int minRegion = kMinFlatRegion) { return CountFingers(block, geometry, buffers.Planes(), minRegion); }
};

TEST(Atan512, QuadrantsAndTableEdges)
{
    EXPECT_EQ(Atan512(0, 0), 128);
    EXPECT_EQ(Atan512(-1, 1000), 512); // just below +x: 512, not 0
    EXPECT_EQ(Atan512(1000, -1), 129);
    EXPECT_EQ(Atan512(1, 1), 64); // T[64] = 1023 < 1024 < T[65]
    EXPECT_EQ(Atan512(0, -5), 256);
    EXPECT_EQ(Atan512(-5, 0), 384);
    EXPECT_EQ(Atan512(-1, -1), 256 + 64);
}

TEST_F(LabellingTest, RegionOfExactlyTheLimitIsErased)
{
    Bar(40, 40, 20, 25); // 500 cells
    EXPECT_EQ(Count(), 0);
    Cell(40, 65); // 501
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(block.segments[0].pixelCount, 501);
    EXPECT_EQ(block.meanOrientation, block.segments[0].orientation);
    EXPECT_EQ(block.meanX, 0); // a single record leaves the mean at 0
}

TEST_F(LabellingTest, BarsGiveTheirOrientation)
{
    struct Case
    {
        int width, height, orientation;
    };
    for (const Case c : {Case{10, 80, 90}, Case{80, 10, 0}}) {
        std::memset(buffers.Planes().mask.data(), 0, size_t(geometry.PlaneSize()));
        Bar(50, 50, c.width, c.height);
        ASSERT_EQ(Count(), 1);
        EXPECT_EQ(block.segments[0].orientation, c.orientation);
    }
    std::memset(buffers.Planes().mask.data(), 0, size_t(geometry.PlaneSize()));
    for (int y = 40; y < 130; ++y)
        for (int x = 40; x < 130; ++x)
            if (std::abs(x - y) <= 4)
                Cell(x, y);
    ASSERT_EQ(Count(), 1);
    EXPECT_EQ(block.segments[0].orientation, 45);
}

TEST_F(LabellingTest, PiecesOnOneAxisCountAsOneFingerAndSideBySideAsFour)
{
    Bar(60, 20, 16, 40);
    Bar(60, 70, 16, 60); // the phalanx below the tip, in line along y
    ASSERT_EQ(Count(), 1);
    EXPECT_GT(block.segments[0].centreY, 60); // the piece with the larger row (the fingertip) stays

    std::memset(buffers.Planes().mask.data(), 0, size_t(geometry.PlaneSize()));
    for (int i = 0; i < 4; ++i)
        Bar(20 + 38 * i, 40, 16, 70);
    EXPECT_EQ(Count(), 4);
}

TEST_F(LabellingTest, HundredthRegionMakesTheLabellingGiveUp)
{
    for (int row = 0; row < 10; ++row)
        for (int column = 0; column < 10; ++column)
            Bar(14 + 14 * column, 14 + 14 * row, 11, 11); // 121 cells each
    EXPECT_EQ(Count(kMinRolledRegion), 0);
    EXPECT_EQ(LabelSegments(block, geometry, buffers.Planes(), kMinRolledRegion), 3);
    EXPECT_EQ(block.count, 0);
}

} // namespace
} // namespace vx
