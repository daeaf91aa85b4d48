#include "analysis/finger_labelling.h"
#include "segmentation_buffers.h"
#include "viewing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace vx {
namespace {

// A reduced final plane of 184 x 174 cells (800 x 750 by 5) whose mask the tests draw directly.
class LabellingTest : public ::testing::Test
{
protected:
    const ReducedPlane geometry = ReducedPlane::From(800, 750, 5);
    SegmentationBuffers buffers{SegmentationGeometry{geometry, geometry}, 0};
    FingerSegmentBlock block;

    void Bar(int left, int top, int width, int height, uint8_t value = 255)
    {
        for (int y = top; y < top + height; ++y)
            std::memset(buffers.Planes().mask.data() + y * geometry.width + left, value, size_t(width));
    }
    void Cell(int x, int y) { buffers.Planes().mask[size_t(y * geometry.width + x)] = 255; }
    int Count(int minRegion = kMinFlatRegion) { return CountFingers(block, geometry, buffers.Planes(), minRegion); }
    uint8_t LabelAt(int x, int y) const { return buffers.Planes().label[size_t(y * geometry.width + x)]; }
    int Slap()
    {
        block = FingerSegmentBlock{};
        return LabelSegmentsSlap(block, geometry, buffers.Planes(), kMinFlatRegion);
    }
    int Base()
    {
        block = FingerSegmentBlock{};
        return LabelSegments(block, geometry, buffers.Planes(), kMinFlatRegion);
    }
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

TEST_F(LabellingTest, SlapSmallRegionTouchingAnotherJoinsItWhereTheBaseErasesIt)
{
    struct Case
    {
        int extraCells; // beyond a 10 x 10 block
        uint8_t slapLabel;
    };
    for (const Case c : {Case{0, 1}, Case{1, 0}}) {
        SCOPED_TRACE(c.extraCells);
        std::memset(buffers.Planes().mask.data(), 0, size_t(geometry.PlaneSize()));
        Bar(50, 45, 20, 40); // the region, met first: the scan starts at the bottom rows
        Bar(70, 35, 10, 10); // touches it only corner to corner: (69, 45) and (70, 44)
        Bar(70, 34, c.extraCells, 1);
        ASSERT_EQ(Base(), 1);
        EXPECT_EQ(LabelAt(75, 40), 0);
        ASSERT_EQ(Slap(), 1);
        EXPECT_EQ(LabelAt(75, 40), c.slapLabel);
    }
}

TEST_F(LabellingTest, SlapRegionsAreNumberedFromTheBottomRowsUp)
{
    Bar(40, 20, 20, 40);
    Bar(100, 90, 20, 40);
    ASSERT_EQ(Base(), 2);
    EXPECT_EQ(block.segments[0].centreY, 39); // top-down: the upper bar is label 1
    ASSERT_EQ(Slap(), 2);
    EXPECT_EQ(block.segments[0].label, 1);
    EXPECT_GT(block.segments[0].centreY, 100);
}

TEST_F(LabellingTest, SlapClosingFillsHolesButNoLabelGrowsTowardsAnother)
{
    Bar(30, 40, 40, 60);
    Bar(45, 60, 4, 4, 0); // a hole inside the first bar
    Bar(74, 40, 40, 60);  // a second bar four columns to the right
    ASSERT_EQ(Base(), 2);
    EXPECT_EQ(LabelAt(46, 61), 0);
    ASSERT_EQ(Slap(), 2);
    test::WriteForViewing("slap_closing_labels",
                          ConstImageView(buffers.Planes().label.data(), geometry.width, geometry.height));
    EXPECT_EQ(LabelAt(46, 61), 1); // the bars meet the bottom-up scan in the same row, the left one first
    for (int x = 71; x <= 73; ++x) // the gap stays open: every cell there sees both labels
        EXPECT_EQ(LabelAt(x, 70), 0) << x;
}

TEST_F(LabellingTest, SlapRecordCountsAbout6000CellsFromTheBottomEnd)
{
    Bar(40, 30, 70, 100); // 7000 cells, rows 30..129
    ASSERT_EQ(Base(), 1);
    EXPECT_EQ(block.segments[0].pixelCount, 7000);

    ASSERT_EQ(Slap(), 1);
    // The closing's lopsided erosion leaves the bar one column and one row larger: rows of 71 cells from
    // row 130 up, and the count passes 6000 in the 85th of them, row 46.
    const FingerSegment& record = block.segments[0];
    EXPECT_EQ(record.pixelCount, 85 * 71);
    EXPECT_EQ(CornerOf(record, 0).y, 46);
    EXPECT_EQ(CornerOf(record, 2).y, 130);
    EXPECT_EQ(CornerOf(record, 2).x, 110);
    const std::span<const uint8_t> own = buffers.Planes().LabelPlane(record.label);
    EXPECT_EQ(own[size_t(46 * geometry.width + 90)], record.label);
    EXPECT_EQ(own[size_t(45 * geometry.width + 90)], 0);
    EXPECT_EQ(LabelAt(90, 35), record.label); // the uncounted cells keep their label
}

FingerSegment Record(int x, int y, int orientation = 90, int dropped = 0)
{
    FingerSegment segment;
    segment.centreX = int16_t(x);
    segment.centreY = int16_t(y);
    segment.orientation = int16_t(orientation);
    segment.dropped = int16_t(dropped);
    segment.label = int16_t(x); // tells the records apart
    return segment;
}

FingerSegmentBlock BlockOf(std::initializer_list<FingerSegment> records, int meanOrientation = 90)
{
    FingerSegmentBlock block;
    for (const FingerSegment& record : records)
        block.segments[block.count++] = record;
    block.meanX = 100;
    block.meanY = 100;
    block.meanOrientation = uint16_t(meanOrientation);
    return block;
}

std::vector<int> LabelsAndDropped(const FingerSegmentBlock& block)
{
    std::vector<int> seen;
    for (int i = 0; i < block.count; ++i)
        seen.insert(seen.end(), {block.segments[size_t(i)].label, block.segments[size_t(i)].dropped});
    return seen;
}

TEST(NormalizeRotationSlap, OfTwoRecordsCloseAcrossTheHandTheLowerIsSetAside)
{
    struct Case
    {
        const char* what;
        FingerSegmentBlock block;
        std::vector<int> labelsAndDropped;
    };
    const Case cases[] = {
        {"within 35 in x: the lower leaves",
         BlockOf({Record(70, 80), Record(50, 100), Record(120, 90)}),
         {50, 0, 120, 0}},
        {"35 apart: both stay", BlockOf({Record(50, 100), Record(85, 80)}), {50, 0, 85, 0}},
        {"equal turned y: both stay", BlockOf({Record(50, 100), Record(60, 100)}), {50, 0, 60, 0}},
        {"every centre below row 50: set aside but kept",
         BlockOf({Record(70, 20), Record(50, 40), Record(120, 30)}),
         {50, 0, 120, 0, 70, 1}},
        // Fingers along x: turned y follows x, so the record with the smaller x is the lower one.
        {"turned with the hand", BlockOf({Record(60, 100, 0), Record(100, 100, 0)}, 0), {100, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FingerSegmentBlock block = c.block;
        NormalizeRotationSlap(block);
        EXPECT_EQ(LabelsAndDropped(block), c.labelsAndDropped);
    }
}

TEST(MergeAlongAxisSlap, PiecesOnAnAxisMoveBehindTheKeptOnesAndTheCountStays)
{
    // 60 lies on 100's axis; 150 was set aside before; 40 lies across the hand from 100.
    FingerSegmentBlock block = BlockOf({Record(100, 100), Record(100, 60), Record(150, 100, 90, 1), Record(40, 100)});
    MergeAlongAxisSlap(block);
    ASSERT_EQ(block.count, 4);
    EXPECT_EQ(LabelsAndDropped(block), (std::vector<int>{100, 0, 40, 0, 100, 1, 150, 1}));
    EXPECT_EQ(block.segments[2].centreY, 60);
}

TEST(MergeAlongAxisSlap, APieceFarToTheSideAndLevelWithTheAxisIsSpared)
{
    struct Case
    {
        int dx, dy; // from a record lying along x; every one is within 10 degrees of its axis
        bool spared;
    };
    for (const Case c : {Case{60, 10, true}, Case{50, 8, false}, Case{150, 25, false}, Case{150, 24, true}}) {
        SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy);
        const FingerSegmentBlock start = BlockOf({Record(20, 100, 0), Record(20 + c.dx, 100 + c.dy, 0)});
        FingerSegmentBlock slap = start;
        MergeAlongAxisSlap(slap);
        EXPECT_EQ(slap.segments[1].dropped, c.spared ? 0 : 1);
        FingerSegmentBlock base = start;
        MergeAlongAxis(base);
        EXPECT_EQ(base.count, 1); // the base removes every one of them
    }
}

} // namespace
} // namespace vx
