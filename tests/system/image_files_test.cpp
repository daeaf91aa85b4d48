// The image-file exports through the loaded DLL: PNG and JPEG 2000 files in both row orders, their
// errors, and the files that check_image_files.sh then opens with independent readers.

#include "Vexoria.h"
#include "support/loaded_library.h"
#include "support/png_reader.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vx::test {
namespace {

namespace fs = std::filesystem;

// Writes one synthetic grey picture through the two image exports and checks return codes and
// files. The fixture loads the library, resolves both exports and holds the picture in both row
// orders; the tests pass a buffer together with a pitch whose sign tells the order. PNG output is
// decoded and compared pixel by pixel, while JPEG 2000 output is checked by its signature and by
// comparing two whole files. Everything lands in one folder that outlasts the run, so tests must
// not share file names by accident.
constexpr int kWidth = 401; // odd, so that rows padded to 4 bytes would shear the picture
constexpr int kHeight = 37;

// Rows differ from each other and from their mirror image; the top-left pixel is white, the bottom-right black.
std::vector<unsigned char> TopDownPicture()
{
    std::vector<unsigned char> pixels(size_t(kWidth) * kHeight);
    // The product term makes neighbouring rows differ by an amount that varies with x, not by a
    // constant. Example: x = 10, y = 1 gives 30 + 7 + 2 = 39.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            pixels[size_t(y) * kWidth + size_t(x)] = (unsigned char)((x * 3 + y * 7 + (x * y) / 5) & 0xff);
    pixels.front() = 255;
    pixels.back() = 0;
    return pixels;
}

std::vector<unsigned char> BottomUp(const std::vector<unsigned char>& topDown)
{
    std::vector<unsigned char> rows(topDown.size());
    // Row y moves to row 36 - y, its pixels in the same order: row 0 lands at byte 36 * 401 =
    // 14436 and row 18 stays where it is.
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(&rows[size_t(kHeight - 1 - y) * kWidth], &topDown[size_t(y) * kWidth], kWidth);
    return rows;
}

std::string ReadFile(const fs::path& path)
{
    // Text mode on Windows would turn CR LF into LF and stop at a 0x1A byte, and the PNG signature
    // holds both. A file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The pixels per metre of the pHYs chunk, read from the bytes: width, height and the unit (1 = metre).
struct PhysicalSize
{
    unsigned x = 0;
    unsigned y = 0;
    int unit = -1;
};

PhysicalSize ReadPhys(const std::string& png)
{
    const size_t at = png.find("pHYs");
    // Counted from the chunk type, the two sizes start at 4 and 8 and the unit is at 12, so 13
    // bytes must be present. Otherwise the unit stays -1, which no byte read below can produce.
    if (at == std::string::npos || at + 13 > png.size())
        return {};
    auto bigEndian = [&](size_t offset) {
        unsigned value = 0;
        // Without the cast a byte such as 0xE5 could be sign-extended and spoil the higher bits.
        // Example: 00 00 4C E5 gives 76 * 256 + 229 = 19685.
        for (size_t i = 0; i < 4; ++i)
            value = value << 8 | (unsigned char)png[offset + i];
        return value;
    };
    return {bigEndian(at + 4), bigEndian(at + 8), (unsigned char)png[at + 12]};
}

class ImageFileExports : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(library.Module(), nullptr);
        savePng = VX_EXPORT(library, VXRA_SavePngImage);
        saveJp2 = VX_EXPORT(library, VXRA_SaveJP2Image);
        ASSERT_NE(savePng, nullptr);
        ASSERT_NE(saveJp2, nullptr);
        fs::create_directories(folder);
    }

    std::string PathOf(const char* name) const { return (folder / name).string(); }

    LoadedLibrary library;
    decltype(&VXRA_SavePngImage) savePng = nullptr;
    decltype(&VXRA_SaveJP2Image) saveJp2 = nullptr;
    // Kept after the run: check_image_files.sh reads them with programs of the build machine.
    const fs::path folder = fs::path(BesideTestProgram(L"image_files"));
    const std::vector<unsigned char> topDown = TopDownPicture();
    // Built from topDown, so it must stay declared after it: members are initialised in the order
    // of declaration.
    const std::vector<unsigned char> bottomUp = BottomUp(topDown);
};

TEST_F(ImageFileExports, PngIsExactAndUprightInBothRowOrdersWithTheResolution)
{
    // The raw pixels without any header. The temporary stream closes at the end of the statement,
    // so the file is complete before the exports run.
    std::ofstream(folder / "expected.gray", std::ios::binary)
        .write(reinterpret_cast<const char*>(topDown.data()), std::streamsize(topDown.size()));
    ASSERT_EQ(savePng(PathOf("top-down.png").c_str(), topDown.data(), kWidth, kHeight, kWidth, 500, 500), 0);
    // With a negative pitch the pointer still names the first byte of the buffer, which here is
    // the bottom row, not the top one.
    ASSERT_EQ(savePng(PathOf("bottom-up.png").c_str(), bottomUp.data(), kWidth, kHeight, -kWidth, 500, 500), 0);
    for (const char* name : {"top-down.png", "bottom-up.png"}) {
        SCOPED_TRACE(name);
        const auto decoded = ReadGreyPng(folder / name);
        // These three checks must stop the test on failure: the comparison below reads width *
        // height bytes of the decoded picture.
        ASSERT_TRUE(decoded);
        ASSERT_EQ(decoded->Width(), kWidth);
        ASSERT_EQ(decoded->Height(), kHeight);
        EXPECT_EQ(std::memcmp(decoded->Data(), topDown.data(), topDown.size()), 0) << "pixels differ";
        const PhysicalSize phys = ReadPhys(ReadFile(folder / name));
        // 500 dots per inch are 500 / 0.0254 = 19685.04 per metre, stored as a whole number.
        EXPECT_EQ(phys.x, 19685u);
        EXPECT_EQ(phys.y, 19685u);
        EXPECT_EQ(phys.unit, 1);
    }
}

TEST_F(ImageFileExports, Jp2FilesAreWrittenInBothRowOrders)
{
    struct Case
    {
        const char* name;
        const unsigned char* pixels;
        int pitch;
        float quality;
    };
    const Case cases[] = {
        {"lossless-top-down.jp2", topDown.data(), kWidth, 100},
        {"lossless-bottom-up.jp2", bottomUp.data(), -kWidth, 100},
        {"quality-50-bottom-up.jp2", bottomUp.data(), -kWidth, 50},
        {"quality-0-top-down.jp2", topDown.data(), kWidth, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(saveJp2(PathOf(c.name).c_str(), c.pixels, kWidth, kHeight, c.pitch, 500, 500, c.quality), 0);
        // The first 4 bytes are the length of the signature box; its type and content follow. The
        // explicit 8 is the number of characters compared.
        EXPECT_EQ(ReadFile(folder / c.name).substr(4, 8), std::string("jP  \r\n\x87\n", 8)) << "not a JP2 file";
    }
    // Equal bytes mean that the row order of the input leaves no trace in the file, neither in the
    // pixels nor in the headers.
    EXPECT_EQ(ReadFile(folder / "lossless-top-down.jp2"), ReadFile(folder / "lossless-bottom-up.jp2"));
}

TEST_F(ImageFileExports, ErrorsCreateNoFile)
{
    const std::string refused = PathOf("refused.jp2");
    const unsigned char* pixels = topDown.data();
    // 0 and 100 are accepted above, so these values lie just outside the range. NAN needs its own
    // case because it compares false with both limits.
    for (const float quality : {101.0f, -1.0f, NAN}) {
        SCOPED_TRACE(quality);
        EXPECT_EQ(saveJp2(refused.c_str(), pixels, kWidth, kHeight, kWidth, 500, 500, quality),
                  VXRA_ERR_INVALID_PARAMETER);
    }
    EXPECT_EQ(saveJp2(refused.c_str(), pixels, 0, kHeight, kWidth, 500, 500, 50), VXRA_ERR_INVALID_PARAMETER);
    // A negative height is no way to ask for bottom-up rows; only the sign of the pitch is.
    EXPECT_EQ(savePng(PathOf("refused.png").c_str(), pixels, kWidth, -1, kWidth, 500, 500), VXRA_ERR_INVALID_PARAMETER);
    EXPECT_FALSE(fs::exists(refused));
    EXPECT_FALSE(fs::exists(PathOf("refused.png")));

    // All arguments are valid here, so the failure comes from creating the file and carries the
    // code of the encoder, not that of a bad parameter.
    const std::string missingFolder = PathOf("no-such-folder\\picture");
    EXPECT_EQ(savePng((missingFolder + ".png").c_str(), pixels, kWidth, kHeight, kWidth, 500, 500),
              VXRA_ERR_PNG_ENCODE);
    EXPECT_EQ(saveJp2((missingFolder + ".jp2").c_str(), pixels, kWidth, kHeight, kWidth, 500, 500, 50),
              VXRA_ERR_JP2_ENCODE);
}

TEST_F(ImageFileExports, UnreadablePathsAndPixelsAreRefused)
{
    // The image ends one byte into a page that cannot be read (it spans four pages before that one).
    ProtectedPages pages(5);
    // With pages of 4096 bytes, 16384 are available for 401 * 37 = 14837, so the image reaches
    // back from the end of page 3 into page 0.
    ASSERT_GE(pages.PageSize() * 4, topDown.size());
    pages.Protect(4, PAGE_NOACCESS);
    const unsigned char* shortImage = pages.EndOfPage(3, topDown.size() - 1);
    const std::string path = PathOf("unread.png");
    EXPECT_EQ(savePng(path.c_str(), shortImage, kWidth, kHeight, kWidth, 500, 500), VXRA_ERR_INVALID_POINTER);
    // Both exports get the same path, so the one existence check below covers both.
    EXPECT_EQ(saveJp2(path.c_str(), shortImage, kWidth, kHeight, kWidth, 500, 500, 50), VXRA_ERR_INVALID_POINTER);
    EXPECT_EQ(savePng(nullptr, topDown.data(), kWidth, kHeight, kWidth, 500, 500), VXRA_ERR_INVALID_POINTER);
    EXPECT_EQ(saveJp2(nullptr, topDown.data(), kWidth, kHeight, kWidth, 500, 500, 50), VXRA_ERR_INVALID_POINTER);
    EXPECT_FALSE(fs::exists(path));
    // Exactly width * height bytes are read: an image that ends at the page's end is fine.
    const std::string fits = PathOf("fits.png");
    unsigned char* lastBytes = pages.EndOfPage(3, topDown.size());
    std::memcpy(lastBytes, topDown.data(), topDown.size());
    EXPECT_EQ(savePng(fits.c_str(), lastBytes, kWidth, kHeight, kWidth, 500, 500), 0);
}

} // namespace
} // namespace vx::test
