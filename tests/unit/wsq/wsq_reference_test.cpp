// Against NIST's files: our decoder must give NBIS's pixels, and our encoder NBIS's sizes and quality.

#include "kits/wsq/wsq.h"

#include "support/png_reader.h"
#include "support/reference_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

namespace vx {
namespace {

using Buffer = std::unique_ptr<unsigned char, decltype(&std::free)>;

// A file that cannot be opened gives an empty vector, not an error, so it shows up only as a
// failed decode.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct Decoded
{
    int status = 0;
    Plane image;
    int ppi = 0;
};

Decoded Decode(const std::vector<uint8_t>& bytes)
{
    unsigned char* pixels = nullptr;
    int width = 0, height = 0, depth = 0, ppi = 0, lossy = 0;
    Decoded result;
    result.status = wsq_decode_mem(&pixels, &width, &height, &depth, &ppi, &lossy, bytes.data(), int(bytes.size()));
    if (result.status != kWsqOk)
        return result;
    // Takes ownership before the Plane is allocated, so the decoder's buffer is freed even if that
    // throws.
    const Buffer owner(pixels, &std::free);
    result.image = Plane(width, height);
    std::copy(pixels, pixels + size_t(width) * size_t(height), result.image.Data());
    result.ppi = ppi;
    return result;
}

// The share of equal pixels from 0 to 1, the largest gap in grey levels, and the PSNR in dB.
struct Difference
{
    double equalShare = 0;
    int largest = 0;
    double psnr = 0;
};

// Both planes must have the same size and at least one pixel: a's count drives the loop and is the
// divisor.
Difference Compare(const Plane& a, const Plane& b)
{
    const size_t count = size_t(a.Width()) * size_t(a.Height());
    size_t equal = 0;
    double squares = 0;
    Difference d;
    for (size_t i = 0; i < count; ++i) {
        const int delta = std::abs(int(a.Data()[i]) - int(b.Data()[i]));
        equal += delta == 0;
        d.largest = std::max(d.largest, delta);
        squares += double(delta) * delta;
    }
    d.equalShare = double(equal) / double(count);
    // A mean square error of 1 gives about 48.13 dB. Equal planes divide by zero and give
    // infinity.
    d.psnr = 10 * std::log10(255.0 * 255.0 / (squares / double(count)));
    return d;
}

TEST(WsqReference, EveryNistFileDecodesToItsTwin)
{
    VX_REQUIRE_REFERENCE_DATA(data);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(data / "wsq")) {
        if (entry.path().extension() != ".wsq")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        const Decoded decoded = Decode(ReadFile(entry.path()));
        ASSERT_EQ(decoded.status, kWsqOk);
        const std::optional<Plane> twin =
            test::ReadGreyPng(std::filesystem::path(entry.path()).replace_extension(".png"));
        ASSERT_TRUE(twin);
        ASSERT_EQ(decoded.image.Size(), twin->Size());
        const Difference d = Compare(decoded.image, *twin);
        // One pixel in a thousand may differ, and by no more than one grey level, which leaves
        // room for rounding.
        EXPECT_GE(d.equalShare, 0.999);
        EXPECT_LE(d.largest, 1);
        const bool withResolution = entry.path().stem() == "nbis_comment_ppi500";
        // One file alone carries a resolution; the others must report -1, not a default.
        EXPECT_EQ(decoded.ppi, withResolution ? 500 : -1);
        std::printf("decode %-24s %5d x %-5d equal %.4f %% largest %d\n", entry.path().stem().c_str(), twin->Width(),
                    twin->Height(), 100 * d.equalShare, d.largest);
        ++files;
    }
    // Without the count, an empty or partly filled folder would pass unnoticed.
    EXPECT_EQ(files, 22);
}

// One row of the table: the image and bit rate to encode with, then the size and PSNR to match.
struct EncodeCase
{
    std::string file;
    float bitRate = 0;
    int bytes = 0;
    double psnr = 0;
};

// Columns are read by position: file, bit rate, bytes, PSNR. A missing file gives no cases, which
// the caller's count catches.
std::vector<EncodeCase> EncodeCases(const std::filesystem::path& csv)
{
    std::ifstream in(csv);
    std::string line;
    std::getline(in, line); // header
    std::vector<EncodeCase> cases;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        EncodeCase c;
        std::string bitRate, bytes, psnr;
        std::getline(fields, c.file, ',');
        std::getline(fields, bitRate, ',');
        std::getline(fields, bytes, ',');
        std::getline(fields, psnr, ',');
        // These conversions throw on an empty or non-numeric field, so a malformed row ends the
        // test and is not skipped.
        c.bitRate = std::stof(bitRate);
        c.bytes = std::stoi(bytes);
        c.psnr = std::stod(psnr);
        cases.push_back(c);
    }
    return cases;
}

TEST(WsqReference, EncodingMatchesNistSizeAndQuality)
{
    VX_REQUIRE_REFERENCE_DATA(data);
    const std::vector<EncodeCase> cases = EncodeCases(data / "wsq_encode.csv");
    ASSERT_EQ(cases.size(), 40u);
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.file + " at " + std::to_string(c.bitRate));
        const std::optional<Plane> original = test::ReadGreyPng(data / c.file);
        ASSERT_TRUE(original);
        unsigned char* bytes = nullptr;
        int length = 0;
        ASSERT_EQ(wsq_encode_1(&bytes, &length, c.bitRate, original->Data(), original->Width(), original->Height(), 8,
                               500, nullptr),
                  kWsqOk);
        // Frees the stream on every way out, including the assertions below, which return early.
        const Buffer owner(bytes, &std::free);
        const Decoded decoded = Decode({bytes, bytes + length});
        ASSERT_EQ(decoded.status, kWsqOk);
        ASSERT_EQ(decoded.ppi, 500);
        // Signed and relative to the reference: 10100 bytes against 10000 gives 0.01, just within
        // the limit.
        const double sizeError = double(length - c.bytes) / c.bytes;
        const double psnr = Compare(decoded.image, *original).psnr;
        EXPECT_LE(std::abs(sizeError), 0.01);
        // The limit works both ways, so a PSNR more than 0.05 dB above the reference fails too.
        EXPECT_LE(std::abs(psnr - c.psnr), 0.05);
        std::printf("encode %-22s %.2f bytes %7d (%+.3f %%) psnr %.3f (%+.4f dB)\n", c.file.c_str(), c.bitRate, length,
                    100 * sizeError, psnr, psnr - c.psnr);
    }
}

} // namespace
} // namespace vx
