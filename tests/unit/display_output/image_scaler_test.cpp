/*
 * Checks ImageScaler, which fits a grey image into an output of given size without enlarging it,
 * centres it and fills the rest with a background level. GenerateZoomOutImage writes 8-bit
 * interpolated output; GenerateDisplayImage adds pixel format, quality, a flip flag and a work
 * buffer from the caller. The tests build small planes with known values and compare output bytes
 * at computed positions.
 */
#include "display/output/image_scaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace vx {
namespace {

// The buffer is shared by the display calls in this file and is not cleared between them, so a
// result must not depend on its earlier contents.
std::span<uint8_t> Work()
{
    static std::vector<uint8_t> work(kScalerWorkBytes);
    return work;
}

// Six columns 0, 40, .. 200 in each of three rows.
Plane ColumnRamp()
{
    Plane plane(6, 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 6; ++x) {
            plane.At(x, y) = uint8_t(40 * x);
        }
    }
    return plane;
}

// Neighbouring pixels differ (by 7 along a row, 13 down a column, modulo 251), so an image shifted
// by a pixel or a row does not compare equal.
Plane Pattern(int width, int height)
{
    Plane plane(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            plane.At(x, y) = uint8_t((x * 7 + y * 13) % 251);
        }
    }
    return plane;
}

std::vector<uint8_t> Row(const std::vector<uint8_t>& pixels, int width, int y)
{
    return {pixels.begin() + y * width, pixels.begin() + (y + 1) * width};
}

TEST(ImageScaler, ZoomOutInterpolatesBetweenColumns)
{
    ImageScaler scaler;
    std::vector<uint8_t> out(8);
    ASSERT_EQ(scaler.GenerateZoomOutImage(ColumnRamp(), out.data(), 4, 2, 255), 0);
    // 6 columns into 4 is a step of 1.5: source positions 0, 1.5, 3 and 4.5 give 0, 60, 120 and
    // 180 by interpolation.
    EXPECT_EQ(Row(out, 4, 0), (std::vector<uint8_t>{0, 60, 120, 180}));
    EXPECT_EQ(Row(out, 4, 1), (std::vector<uint8_t>{0, 60, 120, 180}));

    ASSERT_EQ(
        scaler.GenerateDisplayImage(ColumnRamp(), out.data(), 4, 2, 255, kDisplayGray8, kQualityNearest, 0, Work()), 0);
    // Nearest quality truncates the same positions to columns 0, 1, 3 and 4.
    EXPECT_EQ(Row(out, 4, 0), (std::vector<uint8_t>{0, 40, 120, 160}));
}

TEST(ImageScaler, SmallerSourceLandsUnchangedInTheCentre)
{
    const Plane source = Pattern(400, 500);
    ImageScaler scaler;
    std::vector<uint8_t> out(1000 * 1000);
    ASSERT_EQ(scaler.GenerateZoomOutImage(source, out.data(), 1000, 1000, 0x1D7), 0);
    // The block's corner is at ((1000 - 400) / 2, (1000 - 500) / 2) = (300, 250).
    for (int y = 0; y < 500; ++y) {
        ASSERT_TRUE(std::equal(source.Row(y), source.Row(y) + 400, out.data() + (250 + y) * 1000 + 300)) << y;
    }
    // These four pixels lie just outside the left, top, bottom and right edges of the block. The
    // background 0x1D7 is cut to its low byte, 0xD7.
    EXPECT_EQ(out[250 * 1000 + 299], 0xD7);
    EXPECT_EQ(out[249 * 1000 + 300], 0xD7);
    EXPECT_EQ(out[750 * 1000 + 300], 0xD7);
    EXPECT_EQ(out[250 * 1000 + 700], 0xD7);
}

// The offset comes from the full 1001 columns and the surplus column is dropped on the right.
// Rounding the width first would give an offset of 500 and put a drawn pixel at column 1499.
TEST(ImageScaler, DrawnWidthIsRoundedDownAfterCentring)
{
    const Plane source = Pattern(1001, 10);
    ImageScaler scaler;
    std::vector<uint8_t> out(2000 * 100);
    ASSERT_EQ(scaler.GenerateZoomOutImage(source, out.data(), 2000, 100, 9), 0);
    const uint8_t* row = out.data() + 45 * 2000; // y0 = (100 - 10) / 2
    EXPECT_EQ(row[498], 9);
    EXPECT_NE(row[499 + 1], 9); // x0 = (2000 - 1001) / 2 = 499
    EXPECT_EQ(row[1499], 9);    // the 1000 drawn columns end at 1498
}

// The scaler keeps its lookup tables between calls. The 10 x 10 image in the middle forces new
// ones, and returning to the first sizes must rebuild them; stale tables would make again differ
// from first.
TEST(ImageScaler, TablesFollowTheSizes)
{
    ImageScaler scaler;
    std::vector<uint8_t> first(8), other(25), again(8);
    scaler.GenerateZoomOutImage(ColumnRamp(), first.data(), 4, 2, 0);
    scaler.GenerateZoomOutImage(Pattern(10, 10), other.data(), 5, 5, 0);
    scaler.GenerateZoomOutImage(ColumnRamp(), again.data(), 4, 2, 0);
    EXPECT_EQ(first, again);
    EXPECT_EQ(other[0], Pattern(10, 10).At(0, 0));
}

TEST(ImageScaler, ThinSourceGivesTheBackgroundAlone)
{
    ImageScaler scaler;
    std::vector<uint8_t> out(100 * 100, 1);
    // Fitting 1000 rows into 100 shrinks the 3 columns to 0.3, so no column is left to draw. That
    // is a success with an empty image, not an error.
    ASSERT_EQ(scaler.GenerateZoomOutImage(Pattern(3, 1000), out.data(), 100, 100, 200), 0);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 200; }));
    ASSERT_EQ(scaler.GenerateDisplayImage(Pattern(3, 1000), out.data(), 100, 100, 7, kDisplayGray8, 2, 0, Work()), 0);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 7; }));
}

TEST(ImageScaler, InvalidSizesAndFormatsAreRefusedAndWriteNothing)
{
    const Plane source = Pattern(8, 8);
    // A single byte stands behind a view that claims 65536 x 65536 pixels, so the size has to be
    // refused before any pixel is read.
    const uint8_t overflowing = 0;
    struct Case
    {
        ConstImageView source;
        int outputWidth;
        int outputHeight;
        int format;
    };
    const Case cases[] = {
        {source, 0, 8, 0},
        {source, 8, -1, 0},
        {source, 2049, 8, 0},
        {source, 8, 2049, 0},
        {source, 8, 8, 3},
        {source, 8, 8, -1},
        {ConstImageView(), 8, 8, 0},
        {{source.Data(), 0, 8}, 8, 8, 0},
        {{&overflowing, 65536, 65536}, 8, 8, 0},
    };
    ImageScaler scaler;
    for (const Case& c : cases) {
        // Sized for the largest row of the table, 2049 x 8 at 4 bytes per pixel; the value 77
        // reveals any write by a refused call.
        std::vector<uint8_t> out(4 * 2049 * 8, 77);
        EXPECT_EQ(
            scaler.GenerateDisplayImage(c.source, out.data(), c.outputWidth, c.outputHeight, 0, c.format, 0, 0, Work()),
            -1);
        // GenerateZoomOutImage takes no format, so rows that are wrong in the format alone do not
        // apply to it.
        if (c.format == 0) {
            EXPECT_EQ(scaler.GenerateZoomOutImage(c.source, out.data(), c.outputWidth, c.outputHeight, 0), -1);
        }
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 77; }));
    }
}

TEST(ImageScaler, FlipFlagsGiveMirrorImages)
{
    const Plane source = Pattern(40, 30);
    ImageScaler scaler;
    for (int quality : {0, 1, 2}) {
        std::vector<uint8_t> flipped(64 * 64 * 3), unflipped(64 * 64 * 3);
        scaler.GenerateDisplayImage(source, flipped.data(), 64, 64, 5, kDisplayRgb24, quality, 0, Work());
        scaler.GenerateDisplayImage(source, unflipped.data(), 64, 64, 5, kDisplayRgb24, quality, 1, Work());
        for (int y = 0; y < 64; ++y) {
            // A row is 64 * 3 = 192 bytes; row y of one output must equal row 63 - y of the other.
            ASSERT_TRUE(std::equal(flipped.begin() + y * 192, flipped.begin() + (y + 1) * 192,
                                   unflipped.begin() + (63 - y) * 192))
                << quality << " " << y;
        }
        // Flag 0 keeps the source's row order: the first source row is the block's top row.
        const int topLeft = quality == kQualityMean2x2
                                ? (source.At(0, 0) + source.At(1, 0) + source.At(0, 1) + source.At(1, 1)) / 4
                                : source.At(0, 0);
        // The 40 x 30 source sits unscaled at ((64 - 40) / 2, (64 - 30) / 2) = (12, 17). For the
        // mean quality the expected value is (0 + 7 + 13 + 20) / 4 = 10, for the others 0.
        EXPECT_EQ(flipped[17 * 192 + 12 * 3], topLeft) << quality;
    }
}

TEST(ImageScaler, MeanQualityLeavesTheLastRowAndColumnAsBackground)
{
    // The 2 x 2 mean needs a right and a lower neighbour, which the last column and row lack, so 7
    // x 3 of the 8 x 4 pixels are drawn.
    const Plane source(8, 4, 100);
    ImageScaler scaler;
    std::vector<uint8_t> out(8 * 4);
    ASSERT_EQ(scaler.GenerateDisplayImage(source, out.data(), 8, 4, 9, kDisplayGray8, kQualityMean2x2, 1, Work()), 0);
    // Drawn upside down and left so: block row 0 is output row 3, the block's last row is output row 0.
    EXPECT_EQ(Row(out, 8, 0), std::vector<uint8_t>(8, 9));
    EXPECT_EQ(Row(out, 8, 3), (std::vector<uint8_t>{100, 100, 100, 100, 100, 100, 100, 9}));
}

TEST(ImageScaler, ThirtyTwoBitMarginsCarryTheBackgroundAsAlpha)
{
    const Plane source(4, 2, 60);
    ImageScaler scaler;
    std::vector<uint8_t> out(8 * 2 * 4);
    ASSERT_EQ(scaler.GenerateDisplayImage(source, out.data(), 8, 2, 0x1C8, kDisplayRgba32, kQualityNearest, 0, Work()),
              0);
    // The 4-pixel image starts at column (8 - 4) / 2 = 2, so output pixel 0 is margin and pixel 2
    // is image. Image pixels get alpha 255, while the margin repeats the background byte in all
    // four channels.
    const std::vector<uint8_t> margin(out.begin(), out.begin() + 4);
    const std::vector<uint8_t> image(out.begin() + 2 * 4, out.begin() + 3 * 4);
    EXPECT_EQ(margin, (std::vector<uint8_t>{0xC8, 0xC8, 0xC8, 0xC8}));
    EXPECT_EQ(image, (std::vector<uint8_t>{60, 60, 60, 255}));
}

TEST(ImageScaler, UnknownQualityDrawsOnlyTheBackground)
{
    ImageScaler scaler;
    std::vector<uint8_t> out(16, 1);
    // An unknown quality still returns 0, unlike an unknown format, which is refused with -1.
    ASSERT_EQ(scaler.GenerateDisplayImage(Plane(4, 4, 50), out.data(), 4, 4, 3, kDisplayGray8, 3, 0, Work()), 0);
    EXPECT_EQ(out, std::vector<uint8_t>(16, 3));
}

} // namespace
} // namespace vx
