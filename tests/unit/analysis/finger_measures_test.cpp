/*
 * Checks Main_GetImageWidth and Main_GetNFIQScore on synthetic images, comparing status codes and
 * output values. The width tests draw dark columns on white and expect a failure to zero the
 * result. The score test expects the opposite, a failure that leaves the caller's value alone, so
 * the outputs are seeded with values that would show a wrong write.
 */
#include "analysis/finger_measures.h"

#include "support/ridge_pattern.h"

#include <VexoriaStatus.h>
#include <gtest/gtest.h>

namespace vx {
namespace {

// Both first and last are inclusive, so 100 and 299 darken 200 columns.
Plane WhiteWithDarkColumns(int width, int height, int first, int last, uint8_t grey)
{
    Plane image(width, height, 255);
    for (int y = 0; y < height; ++y)
        for (int x = first; x <= last; ++x)
            image.At(x, y) = grey;
    return image;
}

int WidthOf(const Plane& image, int* millimetres)
{
    *millimetres = 77;
    return Main_GetImageWidth(image.Data(), image.Width(), image.Height(), millimetres);
}

TEST(FingerWidth, MeasuresFromTheFirstToTheLastDarkColumn)
{
    struct Case
    {
        const char* name;
        Plane image;
        int status;
        int millimetres;
    };
    const Case cases[] = {
        {"black columns 100..299", WhiteWithDarkColumns(400, 100, 100, 299, 0), 0, 10},
        // Mean darkness 11 counts, 10 does not: trunc(99 * 0.0508) = 5.
        {"darkness 11", WhiteWithDarkColumns(400, 100, 50, 149, 244), 0, 5},
        {"darkness 10", WhiteWithDarkColumns(400, 100, 50, 149, 245), VXRA_ERR_COMMAND, 0},
        {"all white", Plane(400, 100, 255), VXRA_ERR_COMMAND, 0},
        {"a single column", WhiteWithDarkColumns(400, 100, 200, 200, 0), VXRA_ERR_COMMAND, 0},
        {"one pixel", Plane(1, 1, 0), VXRA_ERR_COMMAND, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int millimetres = 0;
        EXPECT_EQ(WidthOf(c.image, &millimetres), c.status);
        EXPECT_EQ(millimetres, c.millimetres);
    }
}

TEST(FingerWidth, RefusesEmptySizesAfterClearingTheResult)
{
    const uint8_t pixel = 0;
    int millimetres = 77;
    EXPECT_EQ(Main_GetImageWidth(&pixel, 0, 1, &millimetres), VXRA_ERR_INVALID_PARAMETER);
    EXPECT_EQ(millimetres, 0);
    millimetres = 77;
    EXPECT_EQ(Main_GetImageWidth(&pixel, 1, -3, &millimetres), VXRA_ERR_INVALID_PARAMETER);
    EXPECT_EQ(millimetres, 0);
    EXPECT_EQ(Main_GetImageWidth(&pixel, 1, 1, nullptr), VXRA_ERR_INVALID_PARAMETER);
}

TEST(NfiqScore, GivesTheClassOrFailsWithTheScoreUnchanged)
{
    const Plane print = test::RidgePattern(300, 400, 130, 180);
    int score = -1;
    ASSERT_EQ(Main_GetNFIQScore(print.Data(), 300, 400, 8, &score), 0);
    EXPECT_GE(score, 1);
    EXPECT_LE(score, 2);

    // Empty images and too few minutiae are failures here, not class 5.
    const Plane white(300, 400, 255);
    Plane patch(300, 400, 255);
    const Plane ridges = test::RidgePattern(48, 48, 24, 24);
    // Pastes the 48 x 48 ridges into the white image with their top left corner at column 100, row
    // 200.
    for (int y = 0; y < 48; ++y)
        std::copy_n(ridges.Row(y), 48, patch.Row(200 + y) + 100);
    for (const Plane* image : std::initializer_list<const Plane*>{&white, &patch}) {
        score = -1;
        EXPECT_EQ(Main_GetNFIQScore(image->Data(), 300, 400, 8, &score), VXRA_ERR_NFIQ);
        EXPECT_EQ(score, -1);
    }
    // Only the 24 differs from the successful call above. The score is still -1 from the loop, so
    // the last check covers both calls.
    EXPECT_EQ(Main_GetNFIQScore(print.Data(), 300, 400, 24, &score), VXRA_ERR_NFIQ);
    EXPECT_EQ(Main_GetNFIQScore(nullptr, 300, 400, 8, &score), VXRA_ERR_NFIQ);
    EXPECT_EQ(score, -1);
}

} // namespace
} // namespace vx
