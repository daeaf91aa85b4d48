/*
 * Checks the BMP output: headers and pixels built in memory, files saved to disk, the in-place
 * vertical flip and the zoomed bitmap that joins scaling with a header. The tests read header
 * fields at their byte offsets and compare pixel bytes directly. Throughout, the sign of the pitch
 * sets the sign of the stored height, while rows are written in memory order.
 */
#include "display/output/bitmap.h"
#include "display/output/image_scaler.h"

#include "support/temp_path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace vx {
namespace {

// One static buffer serves the calls in this file, so the span stays valid after the return. It
// keeps whatever the previous call left in it, and results must not depend on that.
std::span<uint8_t> Work()
{
    static std::vector<uint8_t> work(kScalerWorkBytes);
    return work;
}

int32_t Field32(const std::vector<uint8_t>& bytes, size_t offset)
{
    int32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4); // the hosts we build for are little-endian, as BMP is
    return value;
}

// A file that cannot be opened gives an empty vector, which the size checks in the tests then
// report.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// GoogleTest builds a new fixture for each test, so each gets its own m_path. TearDown also runs
// when no file was written; removing a missing path is not an error.
class BitmapFile : public testing::Test
{
protected:
    void TearDown() override { std::filesystem::remove(m_path); }
    const std::filesystem::path m_path = vx::test::UniqueTempPath("vx_bitmap_test", ".bmp");
};

TEST(GrayDib, HeadersCarryResolutionAndRowOrder)
{
    const std::vector<uint8_t> pixels(800 * 750, 128);
    for (int pitch : {-800, 800}) {
        std::vector<uint8_t> out(GrayDibSize(800, 750, 8, BmpRows::Packed));
        // 1078 is 14 bytes of file header, 40 of info header and a palette of 256 * 4 bytes.
        ASSERT_EQ(out.size(), 800u * 750u + 1078u);
        ASSERT_EQ(MakeGrayDib(pixels.data(), out.data(), 800, 750, pitch, 500.0, 500.0, 8), 0);
        EXPECT_EQ(std::string(out.begin(), out.begin() + 2), "BM");
        EXPECT_EQ(Field32(out, 2), 800 * 750 + 1078);
        EXPECT_EQ(Field32(out, 10), 1078);
        // A negative height marks a BMP whose first stored row is the top one, so a positive pitch
        // gives -750.
        EXPECT_EQ(Field32(out, 22), pitch > 0 ? -750 : 750);
        // Resolution is stored in pixels per metre: 500 / 0.0254 = 19685.
        EXPECT_EQ(Field32(out, 38), 19685);
        EXPECT_EQ(Field32(out, 42), 19685);
        EXPECT_EQ(out[54 + 4 * 200], 200); // palette entry 200: blue 200
        EXPECT_EQ(out[54 + 4 * 200 + 3], 0);
    }
}

TEST(GrayDib, WideFormatsRepeatTheGreyLevel)
{
    const uint8_t pixels[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    std::vector<uint8_t> out24(GrayDibSize(10, 2, 24, BmpRows::Packed));
    // 24-bit output has no palette, so pixels start at 54. Packed rows take 10 * 3 = 30 bytes
    // without rounding up to 32, hence 60 in total.
    ASSERT_EQ(out24.size(), 54u + 60u);
    MakeGrayDib(pixels, out24.data(), 10, 2, -10, 500, 500, 24);
    EXPECT_EQ(Field32(out24, 10), 54);
    EXPECT_EQ(std::vector<uint8_t>(out24.begin() + 54 + 3 * 19, out24.end()), (std::vector<uint8_t>{20, 20, 20}));

    std::vector<uint8_t> out32(GrayDibSize(10, 2, 32, BmpRows::Packed));
    MakeGrayDib(pixels, out32.data(), 10, 2, -10, 500, 500, 32);
    EXPECT_EQ(std::vector<uint8_t>(out32.begin() + 54, out32.begin() + 58), (std::vector<uint8_t>{1, 1, 1, 255}));
}

TEST(GrayDib, PaddedRowsForReadersOfOddWidths)
{
    const uint8_t pixels[6] = {1, 2, 3, 4, 5, 6};
    // The buffer starts as 0xEE so that the zero padding bytes checked below must have been
    // written by the call. Rows of 3 pixels take 4 bytes here.
    std::vector<uint8_t> out(GrayDibSize(3, 2, 8, BmpRows::Padded), 0xEE);
    ASSERT_EQ(out.size(), 1078u + 8u);
    MakeGrayDib(pixels, out.data(), 3, 2, 3, 500, 500, 8, BmpRows::Padded);
    EXPECT_EQ(Field32(out, 2), 1078 + 8);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 1078, out.end()), (std::vector<uint8_t>{1, 2, 3, 0, 4, 5, 6, 0}));
}

TEST_F(BitmapFile, RowsArePaddedToFourBytesAndTakenPitchApart)
{
    // Two rows of 5 pixels, 7 bytes apart in memory.
    const uint8_t pixels[12] = {1, 2, 3, 4, 5, 99, 99, 6, 7, 8, 9, 10};
    ASSERT_EQ(SaveBitmapFile(m_path.string(), pixels, 5, 2, -7, 500, 250), 0);
    const std::vector<uint8_t> bytes = ReadFile(m_path);
    ASSERT_EQ(bytes.size(), 1078u + 16u);
    EXPECT_EQ(Field32(bytes, 2), 1078 + 16);
    EXPECT_EQ(Field32(bytes, 22), 2);
    // 250 / 0.0254 is 9842.5, and the fraction is dropped.
    EXPECT_EQ(Field32(bytes, 42), 9842);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 1078, bytes.end()),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0, 0, 6, 7, 8, 9, 10, 0, 0, 0}));
}

TEST_F(BitmapFile, WidthsOfMultiplesOfFourStayUnpadded)
{
    const std::vector<uint8_t> pixels(8 * 3, 42);
    ASSERT_EQ(SaveBitmapFile(m_path.string(), pixels.data(), 8, 3, 8, 500, 500), 0);
    const std::vector<uint8_t> bytes = ReadFile(m_path);
    EXPECT_EQ(bytes.size(), 1078u + 24u);
    EXPECT_EQ(Field32(bytes, 22), -3);
}

TEST_F(BitmapFile, BadPitchOrUnwritablePathIsRefused)
{
    const uint8_t pixels[16] = {};
    // Refused arguments, here a pitch smaller than the width, a zero pitch and a zero width,
    // return -1 before a file is created. A path that cannot be opened returns -10.
    EXPECT_EQ(SaveBitmapFile(m_path.string(), pixels, 4, 2, 3, 500, 500), -1);
    EXPECT_EQ(SaveBitmapFile(m_path.string(), pixels, 4, 2, 0, 500, 500), -1);
    EXPECT_EQ(SaveBitmapFile(m_path.string(), pixels, 0, 2, 4, 500, 500), -1);
    EXPECT_FALSE(std::filesystem::exists(m_path));
    const std::filesystem::path missing = m_path.parent_path() / "vx_no_such_folder" / "x.bmp";
    EXPECT_EQ(SaveBitmapFile(missing.string(), pixels, 4, 2, 4, 500, 500), -10);
}

TEST(VerticalFlip, SwapsOuterRowsAndKeepsTheMiddle)
{
    std::vector<uint8_t> rows = {1, 1, 2, 2, 3, 3};
    VerticalFlipImage(rows.data(), 2, 3);
    EXPECT_EQ(rows, (std::vector<uint8_t>{3, 3, 2, 2, 1, 1}));
    VerticalFlipImage(rows.data(), 2, 3);
    EXPECT_EQ(rows, (std::vector<uint8_t>{1, 1, 2, 2, 3, 3}));
}

TEST(ZoomedBitmap, ResolutionFollowsTheFittedSize)
{
    ImageScaler scaler;
    const Plane halved(800, 750, 128);
    std::vector<uint8_t> out(ZoomedBitmapSize(kDisplayGray8, 400, 375));
    ASSERT_EQ(out.size(), 400u * 375u + 1078u);
    // Halving 800 x 750 to 400 x 375 also halves the pixel density, so the header must say 250 ppi
    // and not the source's 500.
    ASSERT_EQ(scaler.MakeZoomedBitmap(halved, -800, 500, 500, out.data(), kDisplayGray8, 400, 375, 255, Work()), 0);
    EXPECT_EQ(Field32(out, 38), 9842); // 250 ppi
    EXPECT_EQ(Field32(out, 22), 375);

    const Plane same(400, 500, 128);
    std::vector<uint8_t> wide(ZoomedBitmapSize(kDisplayRgba32, 400, 500));
    ASSERT_EQ(wide.size(), 4u * 400u * 500u + 54u);
    ASSERT_EQ(scaler.MakeZoomedBitmap(same, 400, 500, 500, wide.data(), kDisplayRgba32, 400, 500, 255, Work()), 0);
    EXPECT_EQ(Field32(wide, 42), 19685);
    EXPECT_EQ(Field32(wide, 22), -500);
    EXPECT_EQ(wide[54 + 3], 255);

    // Format 3 is unknown: the size is 0, so a caller would allocate nothing, and the bitmap call
    // returns -1.
    EXPECT_EQ(ZoomedBitmapSize(3, 400, 500), 0u);
    EXPECT_EQ(scaler.MakeZoomedBitmap(same, 400, 500, 500, wide.data(), 3, 400, 500, 255, Work()), -1);
}

} // namespace
} // namespace vx
