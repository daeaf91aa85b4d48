#include "analysis/finger_mask.h"
#include "analysis/plane_operations.h"

#include "finger_fixtures.h"
#include "segmentation_buffers.h"

#include <gtest/gtest.h>

#include <vector>

namespace vx {
namespace {

// One 0 cell in a full plane: the lopsided 14 x 14 window clears 7 cells above and left of it and 6 below
// and right, no more.
TEST(PlaneOperations, ErodeSquareLooksSevenUpAndLeftAndSixDownAndRight)
{
    Plane plane(40, 40, 255);
    plane.At(20, 20) = 0;
    std::vector<uint8_t> scratch(40 * 40);
    ErodeSquare(plane, scratch, 15);
    for (int x = 0; x < 40; ++x)
        EXPECT_EQ(plane.At(x, 20), x >= 14 && x <= 27 ? 0 : 255) << x;
    EXPECT_EQ(plane.At(20, 13), 255);
    EXPECT_EQ(plane.At(20, 14), 0);
    EXPECT_EQ(plane.At(20, 27), 0);
    EXPECT_EQ(plane.At(20, 28), 255);
}

TEST(PlaneOperations, BlockStretchBlacksOutWhatWholeTilesDoNotCover)
{
    Plane plane(37, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 37; ++x)
            plane.At(x, y) = uint8_t(100 + (x + y) % 7);
    Plane out(37, 20, 9);
    ASSERT_EQ(BlockForegroundMask(plane, out), 1);
    // Tiles of 2 x 1: 32 columns and 16 rows are covered, the rest is 0.
    EXPECT_EQ(out.At(32, 0), 0);
    EXPECT_EQ(out.At(0, 16), 0);
    EXPECT_EQ(out.At(0, 0), 0);   // the smaller of a tile's two values
    EXPECT_EQ(out.At(1, 0), 255); // the larger
    Plane small(15, 40, 7);
    EXPECT_EQ(BlockForegroundMask(small, small), 0);
    EXPECT_EQ(small.At(0, 0), 7);
}

TEST(FingerMask, RingShapedFingerComesOutFilled)
{
    const ReducedPlane geometry = ReducedPlane::From(800, 750, 5);
    SegmentationBuffers buffers(SegmentationGeometry{geometry, geometry}, 800 * 750);
    Plane image(800, 750);
    test::DrawFinger(image, {400, 375, 90.0, 120.0, 200.0});
    for (int y = 315; y < 435; ++y) // a dark hole in the middle of the finger
        for (int x = 340; x < 460; ++x)
            image.At(x, y) = 0;
    BuildFingerMask(image, geometry, buffers.Planes());
    const int centre = (12 + 75) * geometry.width + 12 + 80;
    EXPECT_EQ(buffers.Planes().mask[size_t(centre)], 255);
}

TEST(FingerMask, GeometryMaskOfABlackImageIsEmpty)
{
    const ReducedPlane geometry = ReducedPlane::From(800, 750, 5);
    SegmentationBuffers buffers(SegmentationGeometry{geometry, geometry}, 800 * 750);
    Plane image(800, 750);
    PrepareGeometryMask(image, geometry, buffers.Planes(), 2);
    for (int i = 0; i < geometry.PlaneSize(); ++i)
        ASSERT_EQ(buffers.Planes().mask[size_t(i)], 0);
}

} // namespace
} // namespace vx
