#include "matcher/vxmt_algorithm.h"
#include "ridge_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace vx {
namespace {

class Matching : public ::testing::Test
{
protected:
    void SetUp() override
    {
        matcher = std::make_unique<CVXMTAlgorithm>();
        matcher->VXMT_Init();
    }

    MinutiaTemplate Extract(const test::RidgeFixtureOptions& options)
    {
        const test::RidgeFixture fixture = test::MakeRidgeFixture(options);
        MinutiaTemplate result;
        EXPECT_EQ(1, matcher->VXMT_ExtractTemplate(fixture.image.Data(), &result, options.width, options.height));
        return result;
    }

    int RawScore(const MinutiaTemplate& first, const MinutiaTemplate& second)
    {
        auto a = std::make_unique<NeighbourStructure>();
        auto b = std::make_unique<NeighbourStructure>();
        EXPECT_EQ(1, matcher->VXMT_BuildNeighbourStructure(&first, a.get()));
        EXPECT_EQ(1, matcher->VXMT_BuildNeighbourStructure(&second, b.get()));
        return matcher->VXMT_ComputeMatchScore(*a, *b);
    }

    std::unique_ptr<CVXMTAlgorithm> matcher;
};

TEST_F(Matching, ScoresFollowHowMuchOfThePrintCorresponds)
{
    const MinutiaTemplate print = Extract({.seed = 1});
    const MinutiaTemplate moved = Extract({.seed = 1, .turnDegrees = 10, .shiftX = 15, .noise = 30});
    const MinutiaTemplate quarterTurn = Extract({.seed = 1, .turnDegrees = 90});
    const MinutiaTemplate otherFinger = Extract({.seed = 101});

    EXPECT_EQ(24000, RawScore(print, print));
    const int movedScore = RawScore(print, moved);
    EXPECT_GT(movedScore, 17000);
    EXPECT_LT(movedScore, 23000);
    EXPECT_EQ(0, RawScore(print, quarterTurn)); // more than 30 degrees: no candidate pairs
    const int otherScore = RawScore(print, otherFinger);
    EXPECT_GE(otherScore, 300);
    EXPECT_LE(otherScore, 1300);

    int score = -1;
    ASSERT_EQ(7, matcher->VXMT_SetSecurityLevel(7));
    EXPECT_EQ(0, matcher->VXMT_MatchingTemplate(&print, &moved, &score));
    EXPECT_EQ(movedScore, score);
    ASSERT_EQ(1, matcher->VXMT_SetSecurityLevel(1));
    EXPECT_EQ(0, matcher->VXMT_MatchingTemplate(&print, &otherFinger, &score));
    EXPECT_EQ(0, score);
}

TEST_F(Matching, LargeTemplatesWithHighIndicesMatchThemselves)
{
    const MinutiaTemplate large = Extract({.width = 1000, .height = 1000, .points = 150, .seed = 5});
    ASSERT_GT(large.count, 128u);
    int score = 0;
    matcher->VXMT_SetSecurityLevel(7);
    matcher->VXMT_MatchingTemplate(&large, &large, &score);
    EXPECT_GE(score, 4000);
}

TEST_F(Matching, FewerThanNineMinutiaeNeverMatch)
{
    MinutiaTemplate print = Extract({.seed = 2});
    MinutiaTemplate few = print;
    few.count = 8;
    int score = -1;
    EXPECT_EQ(0, matcher->VXMT_MatchingTemplate(&few, &print, &score));
    EXPECT_EQ(0, score);
    EXPECT_EQ(0, matcher->VXMT_MatchingTemplate(&print, &few, &score));
    EXPECT_EQ(0, score);
    // Only the low byte of the count is read: 0x100 + 8 counts as 8.
    few.count = 0x108;
    EXPECT_EQ(0, matcher->VXMT_MatchingTemplate(&print, &few, &score));
    EXPECT_EQ(0, score);
}

TEST_F(Matching, NeighbourStructureHoldsTheNearestOthersInOrder)
{
    // Minutiae on a row, 10 pixels apart, all pointing along +x (direction 0).
    MinutiaTemplate row;
    row.count = 12;
    for (uint32_t i = 0; i < 12; ++i)
        row.minutiae[i] = ((100 + 10 * i) << 20) | (200u << 9);
    auto structure = std::make_unique<NeighbourStructure>();
    ASSERT_EQ(1, matcher->VXMT_BuildNeighbourStructure(&row, structure.get()));
    EXPECT_EQ(-1, matcher->VXMT_BuildNeighbourStructure(nullptr, structure.get()));
    const NeighbourStructure::Block& fifth = structure->neighbours[5];
    const int expectedIndex[8] = {4, 6, 3, 7, 2, 8, 1, 9}; // equal distances: lower index first
    const int expectedDistance[8] = {10, 10, 20, 20, 30, 30, 40, 40};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(expectedIndex[i], fifth.index[i]);
        EXPECT_EQ(expectedDistance[i], fifth.distance[i]);
        // The vector from the neighbour to the minutia: +x for those on the left, -x for those on the right.
        EXPECT_EQ(expectedIndex[i] < 5 ? 0 : 180, fifth.relAngle[i]);
        EXPECT_EQ(0, fifth.relDirection[i]);
    }
}

TEST_F(Matching, SecurityLevelsSetTheirThresholds)
{
    const int thresholds[] = {1600, 2000, 2400, 2800, 3200, 3600, 4000};
    EXPECT_EQ(2800, matcher->Threshold());
    for (int level = 1; level <= 7; ++level) {
        EXPECT_EQ(level, matcher->VXMT_SetSecurityLevel(level));
        EXPECT_EQ(thresholds[level - 1], matcher->Threshold());
    }
    EXPECT_EQ(-1, matcher->VXMT_SetSecurityLevel(0));
    EXPECT_EQ(-1, matcher->VXMT_SetSecurityLevel(8));
    EXPECT_EQ(4000, matcher->Threshold());
}

} // namespace
} // namespace vx
