// The image measures of an open device through the loaded DLL: the quality class in both row orders and
// the finger width, with their handle and pointer checks.

#include "support/ridge_pattern.h"
#include "support/simulated_scanners.h"

#include <cstring>
#include <vector>

namespace vx::test {
namespace {

class Measures : public SimulatedScanners
{
protected:
    void SetUp() override
    {
        SimulatedScanners::SetUp();
        Plug(1);
        ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(0, &handle), 0);
        nfiq = VX_EXPORT(library, VXRA_GetNFIQScore);
        nfiqEx = VX_EXPORT(library, VXRA_GetNFIQScoreEx);
        width = VX_EXPORT(library, VXRA_GetImageWidth);
        ASSERT_TRUE(nfiq && nfiqEx && width);
    }

    int handle = -1;
    decltype(&VXRA_GetNFIQScore) nfiq = nullptr;
    decltype(&VXRA_GetNFIQScoreEx) nfiqEx = nullptr;
    decltype(&VXRA_GetImageWidth) width = nullptr;
};

// 31 rows: the top 16 hold clear ridges and the rest noise. Only whole 16-row blocks are measured, so the
// picture scores well the right way up and has no usable print upside down; the row order shows.
struct BandedPicture
{
    static constexpr int kWidth = 1600;
    static constexpr int kHeight = 31;
    std::vector<unsigned char> topDown = std::vector<unsigned char>(size_t(kWidth) * kHeight);
    std::vector<unsigned char> bottomUp = std::vector<unsigned char>(size_t(kWidth) * kHeight);

    BandedPicture()
    {
        const Plane ridges = RidgePattern(kWidth, kHeight, 1e9, 1e9);
        uint32_t noise = 7;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                noise = noise * 1664525u + 1013904223u;
                topDown[size_t(y) * kWidth + size_t(x)] = y < 16 ? ridges.At(x, y) : (unsigned char)(noise >> 24);
            }
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(&bottomUp[size_t(kHeight - 1 - y) * kWidth], &topDown[size_t(y) * kWidth], kWidth);
    }
};

TEST_F(Measures, QualityClassTurnsTheRowsAlwaysOrByThePitch)
{
    const BandedPicture picture;
    const int w = BandedPicture::kWidth;
    const int h = BandedPicture::kHeight;
    int score = 0;
    // VXRA_GetNFIQScore takes every image as bottom-up.
    EXPECT_EQ(nfiq(handle, picture.bottomUp.data(), w, h, 8, &score), 0);
    EXPECT_GE(score, 1);
    EXPECT_LE(score, 2);
    EXPECT_EQ(nfiq(handle, picture.topDown.data(), w, h, 8, &score), VXRA_ERR_NFIQ);
    EXPECT_EQ(score, -1);
    // The extended call turns only for a negative pitch.
    EXPECT_EQ(nfiqEx(handle, picture.topDown.data(), w, h, w, 8, &score), 0);
    EXPECT_LE(score, 2);
    EXPECT_EQ(nfiqEx(handle, picture.bottomUp.data(), w, h, -w, 8, &score), 0);
    EXPECT_LE(score, 2);
    EXPECT_EQ(nfiqEx(handle, picture.bottomUp.data(), w, h, w, 8, &score), VXRA_ERR_NFIQ);
    EXPECT_EQ(score, -1);
}

TEST_F(Measures, QualityClassFailuresLeaveTheScoreAtMinusOne)
{
    const Plane print = RidgePattern(300, 400, 130, 180);
    const std::vector<unsigned char> white(300 * 400, 255);
    int score = 0;
    EXPECT_EQ(nfiq(handle, white.data(), 300, 400, 8, &score), VXRA_ERR_NFIQ);
    EXPECT_EQ(score, -1);
    EXPECT_EQ(nfiq(handle, print.Data(), 300, 400, 16, &score), VXRA_ERR_NFIQ);
    EXPECT_EQ(nfiq(handle, print.Data(), 0, 400, 8, &score), VXRA_ERR_NFIQ);
    EXPECT_EQ(nfiq(handle + 7, print.Data(), 300, 400, 8, &score), -204);
    EXPECT_EQ(score, -1);
    EXPECT_EQ(nfiq(handle, print.Data(), 300, 400, 8, nullptr), VXRA_ERR_INVALID_POINTER);

    ProtectedPages pages(2);
    pages.Protect(1, PAGE_NOACCESS);
    // One row short of readable memory.
    const unsigned char* cut = pages.EndOfPage(0, 16 * 16 - 16);
    EXPECT_EQ(nfiqEx(handle, cut, 16, 16, 16, 8, &score), VXRA_ERR_INVALID_POINTER);
}

ImageData DarkColumns(std::vector<unsigned char>& pixels, int w, int h, int first, int last)
{
    pixels.assign(size_t(w) * h, 255);
    for (int y = 0; y < h; ++y)
        std::memset(&pixels[size_t(y) * w + size_t(first)], 0, size_t(last - first + 1));
    ImageData image{};
    image.buffer = pixels.data();
    image.width = w;
    image.height = h;
    image.pitch = -w;
    image.bitsPerPixel = 8;
    image.resolutionX = image.resolutionY = 1000; // not used: a column is 0.0508 mm
    return image;
}

TEST_F(Measures, FingerWidthInMillimetres)
{
    std::vector<unsigned char> pixels;
    int millimetres = -1;
    EXPECT_EQ(width(handle, DarkColumns(pixels, 400, 100, 100, 299), &millimetres), 0);
    EXPECT_EQ(millimetres, 10);
    EXPECT_EQ(width(handle, DarkColumns(pixels, 400, 100, 200, 200), &millimetres), -10);
    EXPECT_EQ(millimetres, 0);
    ImageData empty = DarkColumns(pixels, 400, 100, 100, 299);
    empty.width = 0;
    EXPECT_EQ(width(handle, empty, &millimetres), VXRA_ERR_INVALID_PARAMETER);
    EXPECT_EQ(width(handle + 7, DarkColumns(pixels, 400, 100, 100, 299), &millimetres), -204);
    EXPECT_EQ(millimetres, 0);

    ProtectedPages pages(2);
    pages.Protect(1, PAGE_NOACCESS);
    ImageData cut{};
    cut.buffer = pages.EndOfPage(0, 64 * 64 - 1);
    cut.width = 64;
    cut.height = 64;
    EXPECT_EQ(width(handle, cut, &millimetres), VXRA_ERR_INVALID_POINTER);
    EXPECT_EQ(width(handle, DarkColumns(pixels, 400, 100, 100, 299), nullptr), VXRA_ERR_INVALID_POINTER);
}

} // namespace
} // namespace vx::test
