// The image combination through the loaded DLL: two slap halves joined on white, their four fingers found
// left to right, and the calls that must fail without writing.

#include "Vexoria.h"
#include "support/loaded_library.h"
#include "unit/analysis/finger_fixtures.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace vx::test {
namespace {

// Joins two 800 x 750 slap halves with the combine exports of the loaded DLL and checks the
// canvas, the finger boxes and the refusals. The fixture takes both function pointers from the
// library before a test body runs, and wraps plain pixel buffers in image records. One test draws
// fingers at known places and traces them into the canvas; the others pass wrong sizes,
// unreachable memory or blank halves. Output variables start with values that a correct call must
// change or must leave, so a missing or a stray write shows.
class ImageCombination : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so no test calls through a null
    // pointer.
    void SetUp() override
    {
        ASSERT_NE(library.Module(), nullptr);
        ASSERT_NE(combine, nullptr);
        ASSERT_NE(combineEx, nullptr);
    }

    // A half as the library hands it out: two drawn fingers, ridges dark, rows as the buffer holds them.
    static Plane DrawnHalf()
    {
        Plane half(800, 750);
        DrawFinger(half, {250, 400});
        DrawFinger(half, {550, 350});
        // The fingers are drawn light on dark; inverting last turns ridges and background round
        // together.
        Invert(half);
        return half;
    }
    // The record only points at the pixels, so the buffer must outlive the call. The negative
    // pitch has the size of the width: rows are packed without padding.
    static ImageData Record(unsigned char* pixels, int width, int height)
    {
        return {pixels, width, height, 500.0, 500.0, 0.0, -width, 8, 0, 1, 3};
    }

    // Must stay declared before the two pointers, whose initialisers look the exports up in it.
    LoadedLibrary library;
    decltype(VXRA_CombineImage)* combine = VX_EXPORT(library, VXRA_CombineImage);
    decltype(VXRA_CombineImageEx)* combineEx = VX_EXPORT(library, VXRA_CombineImageEx);
};

TEST_F(ImageCombination, TwoHalvesGiveFourFingersLeftToRightEachBoxRoundItsFinger)
{
    Plane first = DrawnHalf(), second = DrawnHalf();
    ImageData out{};
    ImageData segments[4]{};
    SegmentPosition positions[4]{};
    int count = -1;
    ASSERT_EQ(combineEx(Record(first.Data(), 800, 750), Record(second.Data(), 800, 750), 0, &out, segments, positions,
                        &count),
              0);
    EXPECT_EQ(out.width, 1600);
    EXPECT_EQ(out.height, 1500);
    EXPECT_EQ(out.pitch, -1600);
    // Fatal, because the loop reads four boxes and segments.
    ASSERT_EQ(count, 4);
    // Whichhand 0: the left half 187 rows up (boxes from y = 563 + 750 - row), the right one 375 rows up.
    const int rowBases[] = {563, 563, 375, 375};
    // The right half's columns are shifted by the left half's 800: 250 and 550 become 1050 and
    // 1350.
    const int centreX[] = {250, 550, 1050, 1350};
    const int centreRow[] = {400, 350, 400, 350};
    for (int i = 0; i < 4; ++i) {
        const SegmentPosition& p = positions[i];
        // Minimum and maximum over the corners make the checks independent of which corner is
        // stored first.
        const int left = std::min({p.x1, p.x2, p.x3, p.x4}), right = std::max({p.x1, p.x2, p.x3, p.x4});
        const int low = std::min({p.y1, p.y2, p.y3, p.y4}), high = std::max({p.y1, p.y2, p.y3, p.y4});
        // Box y grows upwards while rows count downwards: the first finger is at 563 + 750 - 400 =
        // 913, the third at 375 + 750 - 400 = 725.
        const int centreY = rowBases[i] + 750 - centreRow[i];
        EXPECT_NEAR((left + right) / 2, centreX[i], 10) << i;
        EXPECT_NEAR(right - left, 210, 12) << i;
        EXPECT_LT(low, centreY) << i;
        EXPECT_GT(high, centreY) << i;
        EXPECT_NEAR(segments[i].width, 212, 8) << i;
        EXPECT_NEAR(segments[i].height, 336, 8) << i;
        EXPECT_EQ(segments[i].pitch, -segments[i].width);
        EXPECT_EQ(segments[i].resolutionX, 500.0);
        EXPECT_EQ(segments[i].isFinal, 1);
        const unsigned char* middle = segments[i].buffer + (segments[i].height / 2) * segments[i].width;
        EXPECT_LT(*std::min_element(middle + 50, middle + 150), 100) << i; // ridges dark again
    }
}

TEST_F(ImageCombination, WrongSizeOrHandFailsAndWritesNothing)
{
    // Holds 751 rows, so the record with the wrong height is still backed by memory and only its
    // size can be the reason for -1.
    std::vector<unsigned char> half(800 * 751, 128);
    ImageData out{};
    ImageData segments[4]{};
    SegmentPosition positions[4]{};
    // Starts at 7 to show that the refused call still sets the count to 0.
    int count = 7;
    EXPECT_EQ(combine(Record(half.data(), 800, 750), Record(half.data(), 800, 751), 0, &out), -1);
    EXPECT_EQ(combine(Record(half.data(), 800, 750), Record(half.data(), 800, 750), 2, &out), -1);
    EXPECT_EQ(out.buffer, nullptr);
    EXPECT_EQ(
        combineEx(Record(half.data(), 800, 750), Record(half.data(), 800, 751), 1, &out, segments, positions, &count),
        -1);
    EXPECT_EQ(count, 0);
}

TEST_F(ImageCombination, UnwritableOutputOrShortHalfIsRefused)
{
    std::vector<unsigned char> half(800 * 750, 200);
    ProtectedPages pages(2);
    pages.Protect(1, PAGE_NOACCESS);
    // The last 8 bytes of this record fall on the page without access, so a check of its first
    // bytes alone would not be enough.
    auto* cornered = reinterpret_cast<ImageData*>(pages.EndOfPage(0, sizeof(ImageData) - 8));
    EXPECT_EQ(combine(Record(half.data(), 800, 750), Record(half.data(), 800, 750), 0, cornered), -8);
    // A half whose buffer ends a page before its 600,000 bytes do.
    ImageData out{};
    EXPECT_EQ(combine(Record(half.data(), 800, 750), Record(pages.EndOfPage(0, 1000), 800, 750), 0, &out), -8);
    EXPECT_EQ(out.buffer, nullptr);
}

TEST_F(ImageCombination, WhiteHalvesGiveTheCanvasAndNoFinger)
{
    std::vector<unsigned char> white(800 * 750, 255);
    ImageData out{};
    // Set by the caller beforehand and expected back unchanged after a successful call.
    out.processingLevel = 5;
    ImageData segments[4]{};
    SegmentPosition positions[4]{};
    int count = -1;
    ASSERT_EQ(
        combineEx(Record(white.data(), 800, 750), Record(white.data(), 800, 750), 1, &out, segments, positions, &count),
        0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(out.processingLevel, 5);
    EXPECT_EQ(out.buffer[0], 255);
    EXPECT_EQ(out.buffer[1600 * 1500 - 1], 255);
}

} // namespace
} // namespace vx::test
