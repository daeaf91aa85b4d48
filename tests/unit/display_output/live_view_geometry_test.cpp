#include "display/output/live_view_geometry.h"

#include <gtest/gtest.h>

#include <limits>

namespace vx {
namespace {

struct FitCase
{
    int imageWidth, imageHeight;
    BindingRect rect;
    ViewRect expected;
};

TEST(LiveViewFit, FitsWithoutEnlargingAndCentresInTheImageSizedBox)
{
    const FitCase cases[] = {
        // The width limits: centred vertically in the 400-high box.
        {1600, 1500, {10, 20, 410, 420}, {10, 32, 400, 375}},
        {800, 750, {10, 20, 410, 420}, {10, 32, 400, 375}},
        // The height limits: the width follows the height and is rounded down to a multiple of 4.
        {800, 750, {0, 0, 2048, 300}, {(800 - 320) / 2, 0, 320, 300}},
        {801, 750, {0, 0, 1000, 749}, {2, 0, 796, 749}},
        // Smaller than the rectangle: own size, at its top-left, the width cut to a multiple of 4.
        {402, 300, {5, 6, 1000, 1000}, {6, 6, 400, 300}},
        // An empty rectangle fits nothing, and divides by nothing.
        {800, 750, {30, 40, 30, 40}, {30, 40, 0, 0}},
    };
    for (const FitCase& c : cases) {
        const ViewRect fitted = FitImageToRectangle(c.imageWidth, c.imageHeight, c.rect);
        EXPECT_EQ(fitted.x, c.expected.x) << c.imageWidth << "x" << c.imageHeight;
        EXPECT_EQ(fitted.y, c.expected.y) << c.imageWidth << "x" << c.imageHeight;
        EXPECT_EQ(fitted.width, c.expected.width) << c.imageWidth << "x" << c.imageHeight;
        EXPECT_EQ(fitted.height, c.expected.height) << c.imageWidth << "x" << c.imageHeight;
    }
}

TEST(LiveViewFit, HugeGivenSizesDoNotOverflow)
{
    const int huge = std::numeric_limits<int>::max();
    const ViewRect fitted = FitImageToRectangle(huge, huge / 2, {0, 0, 2048, 2048});
    EXPECT_EQ(fitted.width, 2048);
    EXPECT_EQ(fitted.height, 1023);
}

TEST(LiveViewFit, RectangleMustLieInsideTheClientAreaAndSpanAtMost2048)
{
    EXPECT_TRUE(RectangleFitsClientArea({0, 0, 2048, 100}, 3000, 3000));
    EXPECT_FALSE(RectangleFitsClientArea({0, 0, 2049, 100}, 3000, 3000));
    EXPECT_FALSE(RectangleFitsClientArea({0, 0, 100, 2049}, 3000, 3000));
    EXPECT_TRUE(RectangleFitsClientArea({10, 20, 410, 420}, 410, 420));
    EXPECT_FALSE(RectangleFitsClientArea({10, 20, 411, 420}, 410, 420));
    EXPECT_FALSE(RectangleFitsClientArea({10, 20, 410, 421}, 410, 420));
    // Right left of left reads as a huge unsigned width.
    EXPECT_FALSE(RectangleFitsClientArea({300, 0, 200, 100}, 3000, 3000));
}

TEST(LiveViewArrow, HeadIsAsWideAsAskedAndLongByTheTangent)
{
    // Along +x, 100 long, head 20 wide, angle 0.785 rad (tan ~ 1): base 20 back from the tip.
    const auto head = ArrowHeadOf(0, 50, 100, 50, 20, 79);
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(head->tip.x, 100);
    EXPECT_EQ(head->tip.y, 50);
    EXPECT_NEAR(head->left.x, 80, 1);
    EXPECT_EQ(head->left.y, 60);
    EXPECT_NEAR(head->right.x, 80, 1);
    EXPECT_EQ(head->right.y, 40);
}

TEST(LiveViewArrow, NoHeadForAZeroLengthOrAZeroAngle)
{
    EXPECT_FALSE(ArrowHeadOf(10, 10, 10, 10, 20, 50).has_value());
    EXPECT_FALSE(ArrowHeadOf(0, 0, 100, 0, 20, 0).has_value());
}

TEST(LiveViewHints, ChevronsSitAtTheEdgeThatTheQualityWordNames)
{
    const auto top = HintChevronsOf(4, 400, 300);
    ASSERT_TRUE(top.has_value());
    const Chevron expectedTop = {{{200, 30}, {220, 10}, {200, 20}, {180, 10}}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ((*top)[0][i].x, expectedTop[i].x);
        EXPECT_EQ((*top)[0][i].y, expectedTop[i].y);
    }
    EXPECT_EQ((*top)[1][0].y, 45);
    const auto bottom = HintChevronsOf(7, 400, 300);
    EXPECT_EQ((*bottom)[0][1].x, 180);
    EXPECT_EQ((*bottom)[0][1].y, 290);
    const auto left = HintChevronsOf(5, 400, 300);
    EXPECT_EQ((*left)[1][0].x, 45);
    EXPECT_EQ((*left)[1][0].y, 150);
    const auto right = HintChevronsOf(6, 400, 300);
    EXPECT_EQ((*right)[0][3].x, 390);
    EXPECT_EQ((*right)[0][3].y, 130);
    for (int word : {0, 1, 2, 3, 8})
        EXPECT_FALSE(HintChevronsOf(word, 400, 300).has_value()) << word;
}

TEST(LiveViewRollGuide, RedWhileRollingGreenWhenCompleteAtTheScaledLine)
{
    const ViewRect roll{10, 0, 400, 300};
    RollGuideInput input{1, 1, 250, 0, 1, 1000};
    RollGuideLine line = RollGuideOf(input, roll);
    EXPECT_TRUE(line.draw);
    EXPECT_EQ(line.colour, 0x0000FFu);
    EXPECT_EQ(line.x, 250 * 400 / 1000 + 10);
    EXPECT_EQ(line.y0, 1);
    EXPECT_EQ(line.y1, 300);
    input.rollState = 2;
    input.fingerCount = 0;
    input.rollComplete = 1;
    line = RollGuideOf(input, roll);
    EXPECT_TRUE(line.draw);
    EXPECT_EQ(line.colour, 0x00FF00u);
}

TEST(LiveViewRollGuide, OtherStatesDrawNothingAndOnlyAnEmptyPlatenResetsTheState)
{
    const ViewRect roll{0, 5, 400, 300};
    // A result made while a finger still lies: no line, the state stays.
    RollGuideLine line = RollGuideOf({1, 3, 100, 0, 1, 1000}, roll);
    EXPECT_FALSE(line.draw);
    EXPECT_FALSE(line.resetState);
    // No finger and no roll: the state goes back to idle.
    line = RollGuideOf({1, 1, 100, 0, 0, 1000}, roll);
    EXPECT_FALSE(line.draw);
    EXPECT_TRUE(line.resetState);
    // A flat capture never shows a guide.
    line = RollGuideOf({2, 1, 100, 0, 1, 1000}, roll);
    EXPECT_FALSE(line.draw);
    // Rolling, but no line yet.
    line = RollGuideOf({1, 1, -1, 0, 1, 1000}, roll);
    EXPECT_FALSE(line.draw);
    EXPECT_FALSE(line.resetState);
}

} // namespace
} // namespace vx
