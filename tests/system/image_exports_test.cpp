// The image-output family of exports, through the loaded DLL: zoom-out and display images, BMP files and
// BMP images in memory, with their size and pointer checks.

#include "Vexoria.h"
#include "support/loaded_library.h"
#include "support/synthetic/synthetic_print.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vx::test {
namespace {

// Calls the zoom-out, display and BMP exports through pointers taken from the loaded DLL and
// compares return codes, pixels and header fields with values worked out by hand. Small ramps and
// synthetic prints show the scaling, centring and flipping. Guard pages show how many bytes the
// exports demand of a buffer, and 0xEE fills show that refused calls leave the output alone. A
// derived fixture adds a temporary file for the export that writes to disk. Header fields are
// copied out bytewise, since BMP offsets such as 2 and 22 are not aligned for a 32-bit read.
int32_t Field32(const unsigned char* bytes, std::size_t offset)
{
    int32_t value = 0;
    std::memcpy(&value, bytes + offset, 4);
    return value;
}

bool AllBytesAre(const unsigned char* bytes, std::size_t count, unsigned char value)
{
    return std::all_of(bytes, bytes + count, [&](unsigned char b) { return b == value; });
}

class ImageExports : public ::testing::Test
{
protected:
    // Stops the test before its body if an export was not found, so the bodies can call the
    // pointers unchecked.
    void SetUp() override
    {
        ASSERT_NE(library.Module(), nullptr);
        ASSERT_NE(zoomOut, nullptr);
        ASSERT_NE(zoomOutEx, nullptr);
        ASSERT_NE(displayImage, nullptr);
        ASSERT_NE(saveBitmap, nullptr);
        ASSERT_NE(saveBitmapMem, nullptr);
    }

    // Describes tightly packed rows; the negative pitch marks them as bottom-up. The fields not
    // set here stay zero, and the pixels are referenced, not copied, which lets tests pass null or
    // guarded addresses.
    static ImageData Record(unsigned char* pixels, int width, int height)
    {
        ImageData image{};
        image.buffer = pixels;
        image.width = width;
        image.height = height;
        image.resolutionX = image.resolutionY = 500.0;
        image.pitch = -width;
        image.bitsPerPixel = 8;
        return image;
    }

    // Has to be initialised before the pointers below, which are looked up in it.
    LoadedLibrary library;
    decltype(&VXRA_GenerateZoomOutImage) zoomOut = VX_EXPORT(library, VXRA_GenerateZoomOutImage);
    decltype(&VXRA_GenerateZoomOutImageEx) zoomOutEx = VX_EXPORT(library, VXRA_GenerateZoomOutImageEx);
    decltype(&VXRA_GenerateDisplayImage) displayImage = VX_EXPORT(library, VXRA_GenerateDisplayImage);
    decltype(&VXRA_SaveBitmapImage) saveBitmap = VX_EXPORT(library, VXRA_SaveBitmapImage);
    decltype(&VXRA_SaveBitmapMem) saveBitmapMem = VX_EXPORT(library, VXRA_SaveBitmapMem);
};

TEST_F(ImageExports, ZoomOutInterpolatesAndCentres)
{
    // Six columns 0, 40, .. 200 in three rows, into 4 x 2: the columns in between are interpolated.
    unsigned char ramp[18];
    for (int i = 0; i < 18; ++i)
        ramp[i] = static_cast<unsigned char>(40 * (i % 6));
    unsigned char small[8] = {};
    // Both sides shrink by 1.5, so output columns 0 to 3 read source columns 0, 1.5, 3 and 4.5.
    // Column 1.5 lies between 40 and 80 and gives 60; column 4.5 lies between 160 and 200 and
    // gives 180.
    ASSERT_EQ(zoomOut(Record(ramp, 6, 3), small, 4, 2, 255), VXRA_OK);
    EXPECT_EQ(std::vector<unsigned char>(small, small + 4), (std::vector<unsigned char>{0, 60, 120, 180}));
    // With quality 0 the display image takes the source column rounded down instead: 1.5 becomes
    // column 1 (40) and 4.5 becomes column 4 (160).
    ASSERT_EQ(displayImage(ramp, 6, 3, small, 4, 2, 255, 0, 0, 0), VXRA_OK);
    EXPECT_EQ(std::vector<unsigned char>(small, small + 4), (std::vector<unsigned char>{0, 40, 120, 160}));

    // A print smaller than the output is not enlarged: it lands unchanged in the middle.
    synthetic::SyntheticPrint print = synthetic::MakeFlatPrint(11);
    std::vector<unsigned char> out(1000 * 1000);
    ASSERT_EQ(zoomOutEx(print.image.Data(), 400, 500, out.data(), 1000, 1000, 0x80), VXRA_OK);
    // The margins are (1000 - 400) / 2 = 300 columns and (1000 - 500) / 2 = 250 rows.
    for (int y = 0; y < 500; ++y)
        ASSERT_TRUE(std::equal(print.image.Row(y), print.image.Row(y) + 400, out.data() + (250 + y) * 1000 + 300));
    // The last background pixel to the left of the print's first row.
    EXPECT_EQ(out[250 * 1000 + 299], 0x80);
    EXPECT_EQ(out[0], 0x80);
}

TEST_F(ImageExports, SourcesAboveFourMebibytesAreScaledFromTheCallersPixels)
{
    // 2600 x 1700 bytes, each column's value its tenth; a tenth of the size keeps every tenth column.
    std::vector<unsigned char> large(2600 * 1700);
    // The cast wraps from column 2560 on, so output column 255, read from source column 2550, is
    // the last one before the values start again at 0.
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<unsigned char>((i % 2600) / 10);
    std::vector<unsigned char> out(260 * 170, 0xEE);
    ASSERT_EQ(zoomOutEx(large.data(), 2600, 1700, out.data(), 260, 170, 0), VXRA_OK);
    EXPECT_EQ(out[169 * 260 + 0], 0);
    EXPECT_EQ(out[169 * 260 + 100], 100);
    EXPECT_EQ(out[0 * 260 + 255], 255);
}

TEST_F(ImageExports, DisplayFlipFlagsGiveMirrorImages)
{
    synthetic::SyntheticPrint print = synthetic::MakeFlatPrint(12);
    std::vector<unsigned char> upright(300 * 300 * 4), flipped(300 * 300 * 4);
    ASSERT_EQ(displayImage(print.image.Data(), 400, 500, upright.data(), 300, 300, 7, 2, 2, 0), VXRA_OK);
    ASSERT_EQ(displayImage(print.image.Data(), 400, 500, flipped.data(), 300, 300, 7, 2, 2, 1), VXRA_OK);
    // A row is 300 pixels of 4 bytes, 1200 bytes. The flip turns the image upside down, so row y
    // of one equals row 299 - y of the other, margins included.
    for (int y = 0; y < 300; ++y)
        ASSERT_TRUE(std::equal(upright.begin() + y * 1200, upright.begin() + (y + 1) * 1200,
                               flipped.begin() + (299 - y) * 1200));
    // 240 x 300 drawn at x0 = 30: margins are the background in all four bytes, the image has alpha 255.
    EXPECT_TRUE(AllBytesAre(upright.data(), 4, 7));
    EXPECT_EQ(upright[(150 * 300 + 150) * 4 + 3], 255);
}

TEST_F(ImageExports, BadSizesFormatsAndQualitiesAreRefusedAndWriteNothing)
{
    std::vector<unsigned char> pixels(64 * 64, 100);
    // Large enough even for the 2049-wide requests at 4 bytes a pixel, so a refusal comes from the
    // parameter and not from the buffer's length.
    std::vector<unsigned char> out(2049 * 4 * 64, 0xEE);
    unsigned char* in = pixels.data();
    EXPECT_EQ(displayImage(in, 64, 64, out.data(), 32, 32, 0, 0, 3, 0), VXRA_ERR_INVALID_PARAMETER);
    EXPECT_EQ(displayImage(in, 64, 64, out.data(), 32, 32, 0, 0, -1, 0), VXRA_ERR_INVALID_PARAMETER);
    EXPECT_EQ(displayImage(in, 64, 64, out.data(), 32, 32, 0, 3, 0, 0), VXRA_ERR_INVALID_PARAMETER);
    EXPECT_EQ(displayImage(in, 64, 64, out.data(), 0, 32, 0, 0, 0, 0), VXRA_ERR_INVALID_PARAMETER);
    EXPECT_EQ(displayImage(in, 64, 64, out.data(), 2049, 32, 0, 0, 0, 0), VXRA_ERR_INVALID_PARAMETER);
    EXPECT_EQ(zoomOut(Record(in, 64, 64), out.data(), 2049, 32, 0), VXRA_ERR_INVALID_PARAMETER);
    EXPECT_EQ(zoomOut(Record(in, 64, 64), out.data(), 32, -5, 0), VXRA_ERR_INVALID_PARAMETER);
    EXPECT_EQ(zoomOut(Record(in, 0, 64), out.data(), 32, 32, 0), VXRA_ERR_INVALID_PARAMETER);
    // 65536 x 65536 is 2^32, which becomes 0 in 32-bit arithmetic; the size must be refused before
    // such a product is relied on.
    EXPECT_EQ(zoomOutEx(in, 65536, 65536, out.data(), 32, 32, 0), VXRA_ERR_INVALID_PARAMETER);
    EXPECT_EQ(saveBitmapMem(in, 64, 64, -64, 500, 500, out.data(), 3, 32, 32, 0), VXRA_ERR_INVALID_PARAMETER);
    EXPECT_EQ(saveBitmapMem(in, 64, 64, -64, 500, 500, out.data(), 0, 32, 0, 0), VXRA_ERR_INVALID_PARAMETER);
    EXPECT_TRUE(AllBytesAre(out.data(), out.size(), 0xEE));
}

TEST_F(ImageExports, ImagesAndOutputsAreProbedOverTheBytesReallyUsed)
{
    // Page 0 holds the input and page 2 the output; pages 1 and 3 are made inaccessible, so a
    // buffer that ends at a page's end has no readable byte after it.
    ProtectedPages pages(4);
    std::memset(pages.Page(0), 100, pages.PageSize());
    pages.Protect(1, PAGE_NOACCESS);
    std::memset(pages.Page(2), 0xEE, pages.PageSize());
    pages.Protect(3, PAGE_NOACCESS);
    // 32 x 32 input bytes that end 16 bytes into the unmapped page, and outputs that end there likewise.
    unsigned char* shortInput = pages.EndOfPage(0, 32 * 32 - 16);
    unsigned char* fullInput = pages.EndOfPage(0, 32 * 32);
    unsigned char* shortOutput = pages.EndOfPage(2, 16 * 16 - 16);
    unsigned char* fullOutput = pages.EndOfPage(2, 16 * 16);
    EXPECT_EQ(zoomOutEx(shortInput, 32, 32, fullOutput, 16, 16, 0), VXRA_ERR_INVALID_POINTER);
    EXPECT_EQ(zoomOutEx(fullInput, 32, 32, shortOutput, 16, 16, 0), VXRA_ERR_INVALID_POINTER);
    // The 256 bytes that suffice for one byte a pixel are too few for format 1.
    EXPECT_EQ(displayImage(fullInput, 32, 32, fullOutput, 16, 16, 0, 1, 0, 0), VXRA_ERR_INVALID_POINTER);
    EXPECT_EQ(zoomOut(Record(nullptr, 32, 32), fullOutput, 16, 16, 0), VXRA_ERR_INVALID_POINTER);
    EXPECT_EQ(displayImage(fullInput, 32, 32, nullptr, 16, 16, 0, 0, 0, 0), VXRA_ERR_INVALID_POINTER);
    // Has to come before the successful call below, which writes into this page.
    EXPECT_TRUE(AllBytesAre(pages.Page(2), pages.PageSize(), 0xEE));

    // Buffers that end exactly at the guard pages are accepted: the check must not ask for more
    // than the image uses.
    EXPECT_EQ(zoomOutEx(fullInput, 32, 32, fullOutput, 16, 16, 0), VXRA_OK);
    EXPECT_EQ(fullOutput[0], 100);

    // The output page can still be read, so this passes only if the output is probed for writing.
    pages.Protect(2, PAGE_READONLY);
    EXPECT_EQ(zoomOutEx(fullInput, 32, 32, fullOutput, 16, 16, 0), VXRA_ERR_INVALID_POINTER);

    // The in-memory BMP needs its whole size: 16 x 16 + 1078 bytes for 8 bits.
    pages.Protect(2, PAGE_READWRITE);
    // One byte less than the 1334 needed; moving the start back by one byte below gives the exact
    // size.
    unsigned char* bmpShort = pages.EndOfPage(2, 16 * 16 + 1077);
    EXPECT_EQ(saveBitmapMem(fullInput, 32, 32, -32, 500, 500, bmpShort, 0, 16, 16, 0), VXRA_ERR_INVALID_POINTER);
    unsigned char* bmpFull = bmpShort - 1;
    EXPECT_EQ(saveBitmapMem(shortInput, 32, 32, -32, 500, 500, bmpFull, 0, 16, 16, 0), VXRA_ERR_INVALID_POINTER);
    EXPECT_EQ(saveBitmapMem(fullInput, 32, 32, -32, 500, 500, bmpFull, 0, 16, 16, 0), VXRA_OK);
}

TEST_F(ImageExports, BitmapMemoryImageCarriesTheScaledResolution)
{
    synthetic::SyntheticPrint print = synthetic::MakeRolledPrint(13);
    // 1078 is the 14-byte file header, the 40-byte info header and 256 palette entries of 4 bytes.
    // Rows of 400 bytes need no padding.
    std::vector<unsigned char> bmp(400 * 375 + 1078);
    ASSERT_EQ(saveBitmapMem(print.image.Data(), 800, 750, -800, 500, 500, bmp.data(), 0, 400, 375, 255), VXRA_OK);
    EXPECT_EQ(std::string(bmp.begin(), bmp.begin() + 2), "BM");
    EXPECT_EQ(Field32(bmp.data(), 2), 400 * 375 + 1078);
    EXPECT_EQ(Field32(bmp.data(), 22), 375);  // bottom-up, as the pitch says
    // Halving 800 x 750 halves the resolution too: 250 / 0.0254 = 9842.5 pixels per metre, stored
    // without its fraction.
    EXPECT_EQ(Field32(bmp.data(), 38), 9842); // 250 ppi

    // At 32 bits there is no palette, so only the 54 header bytes precede the pixels.
    std::vector<unsigned char> wide(4 * 400 * 500 + 54);
    ASSERT_EQ(saveBitmapMem(print.image.Data(), 400, 500, 400, 500, 500, wide.data(), 2, 400, 500, 255), VXRA_OK);
    // A positive pitch means top-down rows, which BMP expresses as a negative height.
    EXPECT_EQ(Field32(wide.data(), 22), -500);
    EXPECT_EQ(Field32(wide.data(), 42), 19685); // unscaled: 500 ppi
}

class BitmapFileExport : public ImageExports
{
protected:
    // Runs after a failed assertion as well, so no file is left for the next test, which uses the
    // same path.
    void TearDown() override { ::DeleteFileA(path.c_str()); }

    // Binary mode keeps line-end bytes as they are. A file that cannot be opened gives an empty
    // vector, so callers check the size before they index.
    std::vector<unsigned char> ReadBack() const
    {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    // GetTempPathA ends the folder with a backslash, so the name is appended directly.
    std::string path = [] {
        char folder[MAX_PATH];
        ::GetTempPathA(MAX_PATH, folder);
        return std::string(folder) + "vx_image_exports_test.bmp";
    }();
};

TEST_F(BitmapFileExport, OddWidthsArePaddedAndRowsReadPitchApart)
{
    // Rows of 5 pixels, 8 bytes apart.
    const unsigned char pixels[8 * 2] = {1, 2, 3, 4, 5, 9, 9, 9, 6, 7, 8, 9, 10};
    ASSERT_EQ(saveBitmap(path.c_str(), pixels, 5, 2, -8, 500, 500), VXRA_OK);
    const std::vector<unsigned char> file = ReadBack();
    // Fatal, because the header reads and the range from byte 1078 on need the full length.
    ASSERT_EQ(file.size(), 1078u + 16u);
    EXPECT_EQ(Field32(file.data(), 2), 1078 + 16);
    EXPECT_EQ(Field32(file.data(), 22), 2);
    EXPECT_EQ(Field32(file.data(), 38), 19685);
    EXPECT_EQ(std::vector<unsigned char>(file.begin() + 1078, file.end()),
              (std::vector<unsigned char>{1, 2, 3, 4, 5, 0, 0, 0, 6, 7, 8, 9, 10, 0, 0, 0}));
}

TEST_F(BitmapFileExport, PitchAndPathAreChecked)
{
    ProtectedPages pages(2);
    pages.Protect(1, PAGE_NOACCESS);
    // Two rows 100 bytes apart need 100 + 40 bytes, not 40 x 2.
    unsigned char* rows = pages.EndOfPage(0, 100 + 39);
    // The last row counts with its 40 pixels only, not a whole pitch: 140 bytes are needed and 139
    // are there. One byte earlier, the next call succeeds.
    EXPECT_EQ(saveBitmap(path.c_str(), rows, 40, 2, 100, 500, 500), VXRA_ERR_INVALID_POINTER);
    EXPECT_EQ(saveBitmap(path.c_str(), rows - 1, 40, 2, 100, 500, 500), VXRA_OK);
    // A pitch of 39 is smaller than the 40-pixel row, so rows would overlap; that is a parameter
    // error, not a pointer error.
    EXPECT_EQ(saveBitmap(path.c_str(), rows, 40, 2, 39, 500, 500), VXRA_ERR_INVALID_PARAMETER);
    EXPECT_EQ(saveBitmap(path.c_str(), rows, 0, 2, 40, 500, 500), VXRA_ERR_INVALID_PARAMETER);
    EXPECT_EQ(saveBitmap(nullptr, rows, 40, 2, 40, 500, 500), VXRA_ERR_INVALID_POINTER);
    // Keeps the temporary folder with its backslash and adds a folder that does not exist, so the
    // arguments are valid and only creating the file fails.
    const std::string missingFolder = path.substr(0, path.find_last_of('\\') + 1) + "vx-no-such-folder\\x.bmp";
    EXPECT_EQ(saveBitmap(missingFolder.c_str(), rows, 4, 1, 4, 500, 500), VXRA_ERR_COMMAND);
}

} // namespace
} // namespace vx::test
