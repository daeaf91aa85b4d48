// The finger image records read back by the test's own reader: lengths, header fields, view numbering, and
// payloads that decode to the upright print in every compression.
#include "record_fixtures.h"
#include "record_reader.h"
#include "support/png_reader.h"

#include "VexoriaStatus.h"
#include "kits/wsq/wsq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace vx {
namespace {

using test::BytesOf;
using test::RecordOf;

// A print whose rows all differ, so that a flipped or shifted payload cannot pass: memory row k (the
// k-th row from the bottom) is bright on the left for the low rows.
Plane GradientPrint(int width, int height)
{
    Plane image(width, height);
    // The product term keeps rows that lie 256 apart from being equal, since 256 x 3 wraps to 0:
    // at x = 1, row 0 gives 7 and row 256 gives 7 + 768 + 3 = 778, which is 10 after the mask.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.At(x, y) = uint8_t((x * 7 + y * 3 + (x * y) % 11) & 0xFF);
    return image;
}

// The picture as a reader shows it: memory's last row on top.
Plane Upright(const Plane& stored)
{
    Plane upright(stored.Width(), stored.Height());
    // In a print of 750 rows, row 0 of the result is memory row 749. Turning twice gives the
    // stored order again.
    for (int y = 0; y < stored.Height(); ++y)
        std::copy_n(stored.Row(stored.Height() - 1 - y), stored.Width(), upright.Row(y));
    return upright;
}

// Reads the rows as one run without gaps, so that comparing with a payload checks its length along
// with its samples.
std::vector<uint8_t> PixelsOf(const Plane& plane)
{
    return {plane.Data(), plane.Data() + size_t(plane.Width()) * plane.Height()};
}

// Converts the records and reads the result back. Failures are recorded with EXPECT, because
// ASSERT cannot be used in a function that returns a value. On a failed read the caller gets an
// empty record, so it must check the number of images before it indexes them.
test::ReadImageRecord Convert(CVXMTAlgorithm& matcher, std::span<const ResultImageRecord> records, int compression,
                              int format)
{
    RecordOutput out;
    EXPECT_EQ(0, ConvertToStandardRecord(matcher, records, compression, format, {2026, 12, 29, 6, 0, 0, 0}, out));
    std::string why;
    const auto record = test::ReadImages(BytesOf(out), format, why);
    EXPECT_TRUE(record.has_value()) << "format " << format << ": " << why;
    return record.value_or(test::ReadImageRecord{});
}

struct ImageFormat
{
    int format;
    uint64_t uncompressedLength; // of one 800 x 750 print
    // The code that the record carries for PNG, which differs between the formats although the
    // requested compression is the same.
    int pngCode;
};

// The samples take 800 x 750 = 600000 bytes, which leaves 46, 50 and 57 bytes for the headers.
constexpr ImageFormat kImageFormats[] = {
    {kFormatIso19794_4_2005, 600046, 5},
    {kFormatAnsi381_2004, 600050, 5},
    {kFormatIso19794_4_2011, 600057, 6},
};

TEST(ImageRecords, AnUncompressedPrintLiesUprightInEveryFormat)
{
    auto matcher = test::MakeRecordMatcher();
    const Plane print = GradientPrint(800, 750);
    const ResultImageRecord record = RecordOf(print, 1, kImpressionRolled);
    for (const ImageFormat& f : kImageFormats) {
        SCOPED_TRACE(f.format);
        const test::ReadImageRecord read = Convert(*matcher, {&record, 1}, kCompressionNone, f.format);
        EXPECT_EQ(f.uncompressedLength, read.recordLength);
        ASSERT_EQ(1u, read.images.size());
        const test::ReadFingerImage& image = read.images[0];
        EXPECT_EQ(800, image.width);
        EXPECT_EQ(750, image.height);
        EXPECT_EQ(1, image.position);
        EXPECT_EQ(kImpressionRolled, image.impression);
        // The payload is compared with the turned print, so a record that kept memory's row order
        // would fail here.
        EXPECT_TRUE(image.data == PixelsOf(Upright(print)));
        // The 2011 record keeps scale, resolution and compression with each image, the two older
        // formats keep them once for the whole record. The units differ as well: 500 pixels per
        // inch against 500 / 2.54 = 196.9, rounded to 197 per centimetre.
        if (f.format == kFormatIso19794_4_2011) {
            EXPECT_EQ(1, image.scaleUnits);
            for (int resolution : image.resolutions)
                EXPECT_EQ(500, resolution);
            EXPECT_EQ(0, image.compression);
        } else {
            EXPECT_EQ(254, image.quality);
            EXPECT_EQ(2, read.scaleUnits);
            for (int resolution : read.resolutions)
                EXPECT_EQ(197, resolution);
            EXPECT_EQ(31, read.acquisitionLevel);
            EXPECT_EQ(0x1100, read.deviceId);
            EXPECT_EQ(8, read.depth);
            EXPECT_EQ(0, read.compression);
        }
    }
}

TEST(ImageRecords, ViewsAreCountedPerPosition)
{
    auto matcher = test::MakeRecordMatcher();
    const Plane print = GradientPrint(64, 48);
    // Two views of position 2 and one of position 7, so that the numbering must start again at the
    // new position.
    const ResultImageRecord records[] = {RecordOf(print, 2), RecordOf(print, 2), RecordOf(print, 7, 29)};
    for (int format : {kFormatIso19794_4_2005, kFormatAnsi381_2004}) {
        const test::ReadImageRecord read = Convert(*matcher, records, kCompressionNone, format);
        ASSERT_EQ(3u, read.images.size());
        // This field counts the three images, not the two positions.
        EXPECT_EQ(3, read.fingerCount);
        // The older formats store with each image how many views its position has, and number the
        // views from 1.
        const int counts[] = {2, 2, 1};
        const int numbers[] = {1, 2, 1};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(counts[i], read.images[size_t(i)].viewCount) << format << " " << i;
            EXPECT_EQ(numbers[i], read.images[size_t(i)].viewNumber) << format << " " << i;
        }
        EXPECT_EQ(0, read.images[2].impression); // 29 is defined by the 2011 editions only
    }
    const test::ReadImageRecord read = Convert(*matcher, records, kCompressionNone, kFormatIso19794_4_2011);
    ASSERT_EQ(3u, read.images.size());
    EXPECT_EQ(2, read.distinctPositions);
    // The 2011 format numbers the views from 0, and its record tells the number of distinct
    // positions instead.
    const int numbers[] = {0, 1, 0};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(numbers[i], read.images[size_t(i)].viewNumber) << i;
    EXPECT_EQ(29, read.images[2].impression);
}

// Gives each test a folder of its own for payloads that have to pass through a file to be decoded.
class CompressedImageRecords : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Named after the running test, so that tests of this fixture do not meet in the same
        // files.
        m_folder = std::filesystem::path(::testing::TempDir()) /
                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(m_folder);
    }
    // Runs after a failed ASSERT too, so the folder does not outlive its test.
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::filesystem::path Write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        std::filesystem::path path = m_folder / name;
        // The stream is a temporary that ends with this statement, which flushes and closes the
        // file before the caller opens it. Binary mode keeps payload bytes that look like line
        // ends unchanged.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }

    std::filesystem::path m_folder;
};

TEST_F(CompressedImageRecords, PngPayloadsDecodePixelExactAndUpright)
{
    auto matcher = test::MakeRecordMatcher();
    const Plane print = GradientPrint(320, 240);
    const ResultImageRecord record = RecordOf(print, 3);
    for (const ImageFormat& f : kImageFormats) {
        SCOPED_TRACE(f.format);
        const test::ReadImageRecord read = Convert(*matcher, {&record, 1}, kCompressionPng, f.format);
        ASSERT_EQ(1u, read.images.size());
        // The code is read from the image in the 2011 format and from the record header in the
        // others.
        EXPECT_EQ(f.pngCode, f.format == kFormatIso19794_4_2011 ? read.images[0].compression : read.compression);
        // The file is written anew for each format, since opening the stream truncates the old
        // one.
        const std::optional<Plane> decoded = test::ReadGreyPng(Write("payload.png", read.images[0].data));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_TRUE(PixelsOf(*decoded) == PixelsOf(Upright(print)));
    }
}

TEST_F(CompressedImageRecords, WsqPayloadsDecodeUpright)
{
    auto matcher = test::MakeRecordMatcher();
    // A smooth picture, bright at the top of the finger: WSQ keeps it within a few levels.
    Plane print(256, 320);
    // The values stay between 20 and 220, so nothing wraps in the cast to a byte. Brightness rises
    // by half a level per memory row, from about 40 at row 0 to about 199 at row 319.
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 256; ++x)
            print.At(x, y) = uint8_t(40 + y * 160 / 320 + int(20 * std::sin(x / 5.0)));
    const ResultImageRecord record = RecordOf(print, 4);
    for (const ImageFormat& f : kImageFormats) {
        SCOPED_TRACE(f.format);
        const test::ReadImageRecord read = Convert(*matcher, {&record, 1}, kCompressionWsq, f.format);
        ASSERT_EQ(1u, read.images.size());
        EXPECT_EQ(2, f.format == kFormatIso19794_4_2011 ? read.images[0].compression : read.compression);
        // The decoder allocates the pixels and the test releases them with free once the error is
        // summed.
        unsigned char* pixels = nullptr;
        int width = 0, height = 0, depth = 0, ppi = 0, lossy = 0;
        const std::vector<uint8_t>& data = read.images[0].data;
        ASSERT_EQ(kWsqOk,
                  wsq_decode_mem(&pixels, &width, &height, &depth, &ppi, &lossy, data.data(), int(data.size())));
        ASSERT_EQ(256, width);
        ASSERT_EQ(320, height);
        EXPECT_EQ(500, ppi);
        const Plane upright = Upright(print);
        // Mean absolute difference per pixel, as WSQ is lossy and an exact comparison would fail.
        // A picture left upside down would miss by about 80 levels on average, far beyond the
        // limit of 3.
        double error = 0;
        for (int i = 0; i < 256 * 320; ++i)
            error += std::abs(int(pixels[i]) - int(upright.Data()[i]));
        std::free(pixels);
        EXPECT_LT(error / (256 * 320), 3.0);
    }
}

TEST_F(CompressedImageRecords, Jpeg2000OnlyInTheIso2005RecordAndLossless)
{
    // The shell returns a non-zero status when the decoder is not found, and the test is then
    // skipped instead of failing.
    if (std::system("command -v opj_decompress > /dev/null") != 0)
        GTEST_SKIP() << "opj_decompress is not installed";
    auto matcher = test::MakeRecordMatcher();
    const Plane print = GradientPrint(200, 150);
    const ResultImageRecord record = RecordOf(print, 5);
    const test::ReadImageRecord read = Convert(*matcher, {&record, 1}, kCompressionJpeg2000, kFormatIso19794_4_2005);
    ASSERT_EQ(1u, read.images.size());
    EXPECT_EQ(4, read.compression);
    const std::filesystem::path jp2 = Write("payload.jp2", read.images[0].data);
    const std::filesystem::path raw = m_folder / "payload.raw"; // bare 8-bit samples, rows top-down
    ASSERT_EQ(
        0,
        std::system(("opj_decompress -quiet -i '" + jp2.string() + "' -o '" + raw.string() + "' > /dev/null").c_str()));
    std::ifstream in(raw, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> pixels((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Exact equality, length included: 200 x 150 = 30000 samples without loss.
    EXPECT_TRUE(pixels == PixelsOf(Upright(print)));

    RecordOutput out;
    for (int format : {kFormatIso19794_4_2011, kFormatAnsi381_2004})
        EXPECT_EQ(VXRA_ERR_NOT_SUPPORTED,
                  ConvertToStandardRecord(*matcher, {&record, 1}, kCompressionJpeg2000, format, {}, out));
}

TEST(ImageRecords, UnknownCompressionsAreRefusedWithoutARecord)
{
    auto matcher = test::MakeRecordMatcher();
    const Plane print = GradientPrint(32, 32);
    const ResultImageRecord record = RecordOf(print, 1);
    for (int format : {kFormatIso19794_4_2005, kFormatIso19794_4_2011, kFormatAnsi381_2004})
        for (int compression : {1, 4, 5, 7, -1}) {
            // The output starts with a pointer and a length of 1, so the checks below show that a
            // refusal clears it and does not merely leave it alone.
            RecordOutput out{print.Data(), 1, 1};
            EXPECT_EQ(VXRA_ERR_NOT_SUPPORTED,
                      ConvertToStandardRecord(*matcher, {&record, 1}, compression, format, {}, out));
            EXPECT_EQ(nullptr, out.data);
            EXPECT_EQ(0u, out.length);
        }
}

TEST(ImageRecords, ARecordBeyondTheRecordBufferIsRefused)
{
    auto matcher = test::MakeRecordMatcher();
    const Plane print(8192, 4200, 200); // 34 MB: two of them pass 64 MiB
    const ResultImageRecord records[] = {RecordOf(print, 1), RecordOf(print, 2)};
    RecordOutput out;
    // Two prints need 2 x 34406400 = 68812800 bytes, more than the 67108864 of 64 MiB.
    EXPECT_EQ(VXRA_ERR_OUT_OF_MEMORY, ConvertToStandardRecord(*matcher, records, kCompressionNone, 1, {}, out));
    EXPECT_EQ(0u, out.length);
    // One of the same prints fits, so the refusal comes from the sum and not from the size of a
    // single image.
    EXPECT_EQ(0, ConvertToStandardRecord(*matcher, {records, 1}, kCompressionNone, 1, {}, out));
    // The record header of 32 bytes, the image header of 14 and one byte per pixel.
    EXPECT_EQ(32u + 14 + 8192u * 4200, out.length);
}

} // namespace
} // namespace vx
