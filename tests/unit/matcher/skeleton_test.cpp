// The skeleton stages on hand-drawn skeletons of a 64 x 64 image (padded to 96 x 96).
#include "matcher/vxmt_algorithm.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vx {
namespace {

constexpr int kSide = 64;
constexpr int W = kSide + 32;

int At(int x, int y)
{
    return y * W + x;
}

class Skeleton : public ::testing::Test
{
protected:
    void SetUp() override
    {
        matcher = std::make_unique<CVXMTAlgorithm>();
        matcher->VXMT_Init();
    }

    void Row(int y, int fromX, int toX)
    {
        for (int x = fromX; x <= toX; ++x)
            image[At(x, y)] = 255;
    }

    void EndPoints(std::initializer_list<int> positions)
    {
        list.count = 0;
        for (int position : positions)
            list.entries[list.count++] = uint32_t(position);
    }

    std::vector<int> Positions() const
    {
        std::vector<int> result;
        for (uint32_t i = 0; i < list.count; ++i)
            result.push_back(int(list.entries[i] & 0x3FFFFF));
        return result;
    }

    std::unique_ptr<CVXMTAlgorithm> matcher;
    std::vector<uint8_t> image = std::vector<uint8_t>(W * W, 0);
    EndPointList list;
};

TEST_F(Skeleton, ThinningClearsIsolatedPixelsAndListsLineEnds)
{
    image[At(20, 20)] = 255;
    Row(40, 20, 50);
    matcher->VXMT_ThinAndTrace(image.data(), list, kSide, kSide);
    EXPECT_EQ(0, image[At(20, 20)]);
    EXPECT_EQ((std::vector<int>{At(50, 40), At(20, 40)}), Positions()); // rows down, columns right to left
}

TEST_F(Skeleton, PruningDropsSpursAndShortPiecesAndGivesDirections)
{
    Row(40, 10, 60);
    for (int k = 1; k <= 4; ++k) // a spur of 4 pixels up and to the right from (35, 40)
        image[At(35 + k, 40 - k)] = 255;
    Row(20, 20, 25); // a short piece on its own
    EndPoints({At(10, 40), At(60, 40), At(39, 36), At(20, 20), At(25, 20)});

    matcher->VXMT_PruneSpurs(image.data(), list, kSide);
    EXPECT_EQ((std::vector<int>{At(10, 40), At(60, 40)}), Positions());
    // The spur goes up to the pixel next to the fork; the short piece goes whole.
    EXPECT_EQ(0, image[At(39, 36)]);
    EXPECT_EQ(0, image[At(37, 38)]);
    EXPECT_EQ(255, image[At(36, 39)]);
    for (int x = 20; x <= 25; ++x)
        EXPECT_EQ(0, image[At(x, 20)]) << x;
    for (int x = 10; x <= 60; ++x)
        EXPECT_EQ(255, image[At(x, 40)]) << x;
    // Directions point from the branch back out through the end point.
    EXPECT_EQ(360u, list.entries[0] >> 22);
    EXPECT_EQ(180u, list.entries[1] >> 22);
}

TEST_F(Skeleton, CloseEndsAreJoinedAndLeaveTheList)
{
    Row(50, 10, 30);
    Row(50, 34, 54);
    EndPoints({At(10, 50), At(30, 50), At(34, 50), At(54, 50)});
    matcher->VXMT_PruneSpurs(image.data(), list, kSide);
    ASSERT_EQ(4u, list.count);
    matcher->VXMT_BridgeGaps(image.data(), list, kSide);
    EXPECT_EQ((std::vector<int>{At(10, 50), At(54, 50)}), Positions());
    for (int x = 31; x <= 33; ++x)
        EXPECT_EQ(255, image[At(x, 50)]) << x;
}

TEST_F(Skeleton, EndsNearTheBackgroundAreDropped)
{
    std::vector<uint8_t> mask((W / 4) * (W / 4), 0);
    mask[(60 / 4) * (W / 4) + 60 / 4] = 255; // one background cell at padded (60, 60)
    EndPoints({At(52, 52), At(51, 51), At(40, 60), At(68, 68)});
    matcher->VXMT_RemoveBorderMinutiae(mask.data(), list, kSide);
    EXPECT_EQ((std::vector<int>{At(51, 51), At(40, 60)}), Positions()); // three and five cells off
}

} // namespace
} // namespace vx
