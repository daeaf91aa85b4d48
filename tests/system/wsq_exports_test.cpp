// The WSQ exports through the loaded DLL: both row orders in and out, files, the buffers handed out and
// given back, and data that are not WSQ.

#include "Vexoria.h"
#include "support/loaded_library.h"
#include "support/png_reader.h"
#include "support/reference_data.h"
#include "support/synthetic/synthetic_print.h"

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

std::vector<unsigned char> Flipped(const unsigned char* pixels, int width, int height)
{
    std::vector<unsigned char> rows(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        std::memcpy(&rows[size_t(height - 1 - y) * size_t(width)], pixels + size_t(y) * size_t(width), size_t(width));
    return rows;
}

double Psnr(const unsigned char* a, const unsigned char* b, size_t count)
{
    double squares = 0;
    for (size_t i = 0; i < count; ++i)
        squares += std::pow(double(a[i]) - double(b[i]), 2);
    return squares == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * double(count) / squares);
}

std::vector<unsigned char> ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Decoded
{
    int status = 0;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0, pitch = 0, bitsPerPixel = 0, ppi = 0;
};

class WsqExports : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(library.Module(), nullptr);
        encodeMem = VX_EXPORT(library, VXRA_WSQEncodeMem);
        encodeToFile = VX_EXPORT(library, VXRA_WSQEncodeToFile);
        decodeMem = VX_EXPORT(library, VXRA_WSQDecodeMem);
        decodeFromFile = VX_EXPORT(library, VXRA_WSQDecodeFromFile);
        freeMemory = VX_EXPORT(library, VXRA_FreeMemory);
        ASSERT_TRUE(encodeMem && encodeToFile && decodeMem && decodeFromFile && freeMemory);
        fs::create_directories(folder);
    }

    std::vector<unsigned char> Encode(const unsigned char* pixels, int pitch, const char* comment = nullptr)
    {
        unsigned char* data = nullptr;
        int length = 0;
        EXPECT_EQ(encodeMem(pixels, width, height, pitch, 8, 500, 2.25, comment, &data, &length), 0);
        if (data == nullptr)
            return {};
        std::vector<unsigned char> bytes(data, data + length);
        EXPECT_EQ(freeMemory(data), 0);
        EXPECT_EQ(freeMemory(data), VXRA_ERR_OUT_OF_MEMORY) << "a buffer is given back once";
        return bytes;
    }

    Decoded Decode(const std::vector<unsigned char>& bytes)
    {
        Decoded d;
        d.status = decodeMem(bytes.data(), int(bytes.size()), &d.pixels, &d.width, &d.height, &d.pitch, &d.bitsPerPixel,
                             &d.ppi);
        return d;
    }

    std::string PathOf(const char* name) const { return (folder / name).string(); }

    LoadedLibrary library;
    decltype(&VXRA_WSQEncodeMem) encodeMem = nullptr;
    decltype(&VXRA_WSQEncodeToFile) encodeToFile = nullptr;
    decltype(&VXRA_WSQDecodeMem) decodeMem = nullptr;
    decltype(&VXRA_WSQDecodeFromFile) decodeFromFile = nullptr;
    decltype(&VXRA_FreeMemory) freeMemory = nullptr;
    const fs::path folder = fs::path(BesideTestProgram(L"wsq_files"));
    const synthetic::SyntheticPrint print = synthetic::MakeFlatPrint(21);
    const int width = print.image.Width();
    const int height = print.image.Height();
    const unsigned char* topDown = print.image.Data();
    const std::vector<unsigned char> bottomUp = Flipped(topDown, width, height);
};

TEST_F(WsqExports, DecodedImagesComeBackBottomUpWhateverTheRowOrderGiven)
{
    const std::vector<unsigned char> fromTopDown = Encode(topDown, width);
    EXPECT_EQ(Encode(bottomUp.data(), -width), fromTopDown) << "the codec sees the same upright image";
    const Decoded d = Decode(fromTopDown);
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(d.width, width);
    EXPECT_EQ(d.height, height);
    EXPECT_EQ(d.pitch, -width);
    EXPECT_EQ(d.bitsPerPixel, 8);
    EXPECT_EQ(d.ppi, 500);
    const size_t count = size_t(width) * size_t(height);
    EXPECT_GT(Psnr(d.pixels, bottomUp.data(), count), 30.0) << "rows bottom-up";
    EXPECT_LT(Psnr(d.pixels, topDown, count), 15.0);
    EXPECT_EQ(freeMemory(d.pixels), 0);
    EXPECT_EQ(freeMemory(d.pixels), VXRA_ERR_OUT_OF_MEMORY);
}

TEST_F(WsqExports, FilesHoldTheSameBytesAsMemory)
{
    const std::string path = PathOf("print.wsq");
    ASSERT_EQ(encodeToFile(path.c_str(), bottomUp.data(), width, height, -width, 8, 500, 2.25, "site 4"), 0);
    EXPECT_EQ(ReadFile(path), Encode(bottomUp.data(), -width, "site 4"));
    Decoded d;
    ASSERT_EQ(decodeFromFile(path.c_str(), &d.pixels, &d.width, &d.height, &d.pitch, &d.bitsPerPixel, &d.ppi), 0);
    EXPECT_EQ(d.pitch, -width);
    EXPECT_EQ(d.ppi, 500);
    EXPECT_EQ(freeMemory(d.pixels), 0);

    const std::string missing = PathOf("no-such-folder\\print.wsq");
    EXPECT_EQ(encodeToFile(missing.c_str(), topDown, width, height, width, 8, 500, 2.25, nullptr), VXRA_ERR_FILE_OPEN);
    EXPECT_EQ(decodeFromFile(missing.c_str(), &d.pixels, &d.width, &d.height, &d.pitch, &d.bitsPerPixel, &d.ppi),
              VXRA_ERR_FILE_OPEN);
    EXPECT_EQ(d.pixels, nullptr);
}

TEST_F(WsqExports, CutOrCorruptDataGiveTheDecodeErrorAndNoBuffer)
{
    const std::vector<unsigned char> good = Encode(topDown, width);
    ASSERT_GT(good.size(), 1000u);
    std::vector<std::vector<unsigned char>> bad = {
        {good.begin(), good.begin() + ptrdiff_t(good.size() / 2)},
        {good.begin(), good.end() - 2},
        std::vector<unsigned char>(4096, 0xFF),
        {0xFF, 0xA0},
    };
    std::vector<unsigned char> oversized = good; // the frame says 65535 x 65535
    for (size_t i = 0; i + 1 < oversized.size(); ++i)
        if (oversized[i] == 0xFF && oversized[i + 1] == 0xA2) {
            std::memset(&oversized[i + 6], 0xFF, 4);
            break;
        }
    bad.push_back(oversized);
    for (const auto& bytes : bad) {
        const Decoded d = Decode(bytes);
        EXPECT_EQ(d.status, VXRA_ERR_WSQ_DECODE) << bytes.size() << " bytes";
        EXPECT_EQ(d.pixels, nullptr);
    }
}

TEST_F(WsqExports, ArgumentsAreChecked)
{
    unsigned char* data = nullptr;
    int length = 0;
    EXPECT_EQ(encodeMem(topDown, 0, height, width, 8, 500, 0.75, nullptr, &data, &length), VXRA_ERR_INVALID_PARAMETER);
    EXPECT_EQ(encodeMem(topDown, width, height, width, 16, 500, 0.75, nullptr, &data, &length), VXRA_ERR_WSQ_ENCODE);
    EXPECT_EQ(encodeMem(topDown, width, height, width, 8, 500, 0.0, nullptr, &data, &length), VXRA_ERR_WSQ_ENCODE);
    EXPECT_EQ(encodeMem(topDown, width, height, width, 8, 500, 0.75, nullptr, nullptr, &length),
              VXRA_ERR_INVALID_POINTER);
    EXPECT_EQ(encodeMem(nullptr, width, height, width, 8, 500, 0.75, nullptr, &data, &length),
              VXRA_ERR_INVALID_POINTER);
    EXPECT_EQ(data, nullptr);
    Decoded d;
    const unsigned char byte = 0;
    EXPECT_EQ(decodeMem(&byte, -1, &d.pixels, &d.width, &d.height, &d.pitch, &d.bitsPerPixel, &d.ppi),
              VXRA_ERR_INVALID_PARAMETER);
    EXPECT_EQ(decodeMem(&byte, 1, &d.pixels, nullptr, &d.height, &d.pitch, &d.bitsPerPixel, &d.ppi),
              VXRA_ERR_INVALID_POINTER);
}

TEST_F(WsqExports, NistFileDecodesToItsTwinWithItsResolution)
{
    VX_REQUIRE_REFERENCE_DATA(data);
    const fs::path wsq = data / "wsq" / "nbis_comment_ppi500.wsq";
    const auto twin = ReadGreyPng(data / "wsq" / "nbis_comment_ppi500.png");
    ASSERT_TRUE(twin);
    const Decoded d = Decode(ReadFile(wsq));
    ASSERT_EQ(d.status, 0);
    ASSERT_EQ(d.width, twin->Width());
    ASSERT_EQ(d.height, twin->Height());
    EXPECT_EQ(d.ppi, 500);
    const std::vector<unsigned char> upright = Flipped(d.pixels, d.width, d.height);
    size_t equal = 0;
    int largest = 0;
    for (size_t i = 0; i < upright.size(); ++i) {
        const int difference = std::abs(int(upright[i]) - int(twin->Data()[i]));
        equal += difference == 0;
        largest = std::max(largest, difference);
    }
    EXPECT_GE(double(equal) / double(upright.size()), 0.999);
    EXPECT_LE(largest, 1);
    EXPECT_EQ(freeMemory(d.pixels), 0);
}

} // namespace
} // namespace vx::test
