/*
 * Checks that a flipped view reads a plane from its last row upwards, and which image sizes count
 * as valid.
 */
#include "common/image_view.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

TEST(ImageView, FlippedWalksTheRowsBackwards)
{
    Plane plane(3, 2);
    plane.At(0, 0) = 1;
    plane.At(0, 1) = 2;
    const ConstImageView flipped = plane.View().Flipped();
    EXPECT_EQ(flipped.At(0, 0), 2);
    EXPECT_EQ(flipped.At(0, 1), 1);
    EXPECT_EQ(flipped.Pitch(), -3);
}

TEST(ImageView, SizesBelowOneOrOverflowingAreInvalid)
{
    EXPECT_TRUE(IsValidImageSize(1, 1));
    EXPECT_FALSE(IsValidImageSize(0, 5));
    EXPECT_FALSE(IsValidImageSize(5, -1));
    // 65536 * 65536 is 2^32, more than a 32-bit int can hold.
    EXPECT_FALSE(IsValidImageSize(65536, 65536));
}

} // namespace
} // namespace vx
