#include "analysis/finger_labelling.h"
#include "analysis/finger_mask.h"
#include "analysis/segmentation.h"
#include "analysis/slap_creases.h"
#include "segmentation_buffers.h"

#include "finger_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace vx {
namespace {

using test::DrawFinger;

// A TUMAR's slap geometry: 1600 x 1500 reduced by 5, 320 x 300 cells, margins 12. The warped planes that a
// TUMAR result hands in are here the mask and grey plane of the image itself.
class SlapSegmentation : public ::testing::Test
{
protected:
    const ReducedPlane reduced = ReducedPlane::From(1600, 1500, 5);
    const SegmentationGeometry geometry{reduced, reduced};
    SegmentationBuffers source{geometry, 1600 * 1500};
    SegmentationBuffers buffers{geometry, 1600 * 1500};
    FingerSegmentBlock block;
    Plane image{1600, 1500};

    int Segment(SegmentationSettings settings = {4, 4, 11, false})
    {
        BuildFingerMask(image, reduced, source.Planes());
        return SegmentSlap(source.Planes().mask, source.Planes().grey, image, geometry, settings, buffers.Planes(),
                           block, buffers.Outputs());
    }
    // The rows that segment i's box spans, in image pixels.
    std::pair<int, int> BoxRows(int i) const
    {
        const auto corners = CornersOf(block.segments[size_t(i)]);
        const auto [low, high] = std::minmax_element(corners.begin(), corners.end(),
                                                     [](SegmentPoint a, SegmentPoint b) { return a.y < b.y; });
        return {(low->y - reduced.margin) * 5, (high->y - reduced.margin) * 5};
    }
};

TEST_F(SlapSegmentation, LongFingersAreCutAtMostAbout2Point2WidthsPastTheirTips)
{
    // Upright fingers 260 pixels wide and 1200 long, their tips at row 1350 (tips lie towards larger rows).
    constexpr int kWidth = 260, kTip = 1350;
    for (const int x : {250, 620, 990, 1360})
        DrawFinger(image, {x, 750, 90.0, kWidth / 2.0, 600.0});
    ASSERT_EQ(Segment(), 4);
    for (int i = 0; i < 4; ++i) {
        const auto [low, high] = BoxRows(i);
        EXPECT_GE(high, kTip - 15) << "finger " << i << " keeps its tip";
        EXPECT_LE(high - low, int(2.2 * kWidth) + 25) << "finger " << i;
        EXPECT_GE(high - low, kWidth) << "finger " << i;
    }
}

TEST_F(SlapSegmentation, MoreRegionsThanTheCreaseTablesHoldAreMeasuredUpToTheirSize)
{
    // Thirty separate finger-sized regions: the crease measures take the first twenty.
    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 6; ++column)
            DrawFinger(image, {140 + 260 * column, 160 + 290 * row, 90.0, 80.0, 105.0});
    EXPECT_EQ(Segment(), 4);
    FingerSegmentBlock labelled;
    EXPECT_GT(LabelSegmentsSlap(labelled, reduced, buffers.Planes(), kMinFlatRegion), kCreaseTableSize);
}

// Profiles read from their far end (the larger cells) towards the tip at cell `start` = 0, over the window
// of cells 55 down to 21.
TEST(AxisProfileAnalysis, ValleysPeaksAndDarkCellsPlaceTheCut)
{
    constexpr int kNear = 20, kFar = 60, kWidth = 16;
    const auto profile = [](std::initializer_list<std::pair<int, int>> cells, int fill, int tailFrom = 80,
                            int tail = 0) {
        std::vector<int32_t> p(80, fill);
        std::fill(p.begin() + tailFrom, p.end(), tail);
        for (const auto& [at, value] : cells)
            p[size_t(at)] = value;
        return p;
    };
    struct Case
    {
        const char* name;
        std::vector<int32_t> cells;
        int level;
        int cut, start;
    };
    const Case cases[] = {
        // Two dips after a rise from the far end: the first found, farther from the tip, weighs double.
        {"valleys at 40 and 30", profile({{40, 50}, {39, 80}, {30, 50}, {29, 80}}, 100, 46, 60), 100,
         (2 * 40 + 30) / 3 + 1, -2},
        // The peak is taken back at once, and the next falling cell records none: the first pair of dark
        // cells (below 35) then places the cut, three cells on.
        {"10 11 10 10 9", profile({{55, 10}, {54, 11}, {53, 10}, {52, 10}, {51, 9}}, 10), 100, 21 + 3, 2},
        // Nothing of the finger in the window: the cut goes back to two cells past the finger's last cell.
        {"finger ends early", profile({}, 100, 18), 100, 17 + 2, 2},
        // An even finger without dark cells: the cut at the window's far end is pulled in to 1.7 widths.
        {"even", profile({}, 100), 100, int(1.7f * kWidth), 2},
    };
    for (const Case& c : cases) {
        int cut = -1, start = 0;
        Seg_AnalyzeAxisProfile(cut, start, kNear, kFar, c.level, kWidth, c.cells);
        EXPECT_EQ(cut, c.cut) << c.name;
        EXPECT_EQ(start, c.start) << c.name;
    }
}

} // namespace
} // namespace vx
