// The codec on synthetic images: geometry, round trips, the comment, and the decoder's refusals.

#include "kits/wsq/wsq.h"
#include "kits/wsq/wsq_bits.h"
#include "kits/wsq/wsq_huffman.h"
#include "kits/wsq/wsq_markers.h"
#include "kits/wsq/wsq_tree.h"

#include "common/image_view.h"
#include "support/ridge_pattern.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace vx {
namespace {

using wsq::Rect;

// Rings of ridges on white, filling most of the image.
Plane RidgePattern(int width, int height)
{
    // Both extents scale with the image: 40 by 30 gives 19 and 14.5. The + 1 keeps them above 1
    // even for a single pixel.
    return test::RidgePattern(width, height, 0.45 * width + 1, 0.45 * height + 1);
}

// A failed encode is recorded but does not stop the function, so later assertions in the calling
// test still run.
std::vector<uint8_t> Encode(const Plane& image, float bitRate, int ppi = 500, const char* comment = nullptr)
{
    unsigned char* data = nullptr;
    int length = 0;
    const int status =
        wsq_encode_1(&data, &length, bitRate, image.Data(), image.Width(), image.Height(), 8, ppi, comment);
    EXPECT_EQ(status, kWsqOk);
    std::vector<uint8_t> bytes(data, data + length);
    // The encoder's buffer belongs to the caller and is released with free, so its bytes are
    // copied out first.
    std::free(data);
    return bytes;
}

// The image stays empty and ppi stays 0 unless status is kWsqOk, so tests check status before they
// look at either.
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
    if (result.status == kWsqOk) {
        result.image = Plane(width, height);
        std::copy(pixels, pixels + size_t(width) * size_t(height), result.image.Data());
        result.ppi = ppi;
        EXPECT_EQ(depth, 8);
        EXPECT_EQ(lossy, 1);
        std::free(pixels);
    } else {
        // A refusal must hand out no buffer, since nothing here would free it. Every refusal test
        // below checks this too, because they all decode through this function.
        EXPECT_EQ(pixels, nullptr);
    }
    return result;
}

// The pixel count comes from a alone, so b must have the same size.
double Psnr(const Plane& a, const Plane& b)
{
    double squares = 0;
    const size_t count = size_t(a.Width()) * size_t(a.Height());
    for (size_t i = 0; i < count; ++i)
        squares += std::pow(double(a.Data()[i]) - double(b.Data()[i]), 2);
    // Equal planes would divide by zero, so they get 99.0, and tests compare with that value to
    // demand identity. One pixel off by one level in 64 by 48 already falls to about 83.0.
    return squares == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * double(count) / squares);
}

TEST(WsqTree, PlacesSubbandsAsInTheWorkedExample)
{
    // A sample of the subbands, as x, y, width, height. Odd lengths split unevenly and the larger
    // part is not always first: 375 columns split into 188 and 187, then those 187 into 93
    // (subband 52) and 94 (subband 53). The far edges must meet the image: 281 + 94 = 375 and, for
    // subband 59, 394 + 132 = 526.
    const wsq::WaveletTree tree = wsq::BuildWaveletTree(375, 526);
    const struct
    {
        int subband;
        Rect rect;
    } expected[] = {
        {0, {0, 0, 12, 17}},     {3, {12, 17, 12, 16}},   {4, {24, 0, 23, 33}},    {7, {47, 0, 23, 33}},
        {18, {70, 99, 24, 33}},  {19, {94, 0, 24, 33}},   {23, {141, 0, 23, 33}},  {34, {164, 99, 24, 33}},
        {35, {0, 132, 24, 33}},  {43, {0, 197, 24, 33}},  {50, {70, 230, 24, 33}}, {51, {94, 132, 94, 131}},
        {52, {188, 0, 93, 132}}, {53, {281, 0, 94, 132}}, {56, {0, 263, 94, 131}}, {59, {94, 394, 94, 132}},
    };
    for (const auto& e : expected) {
        const Rect& r = tree.subbands[size_t(e.subband)];
        EXPECT_EQ((std::array{r.x, r.y, r.width, r.height}),
                  (std::array{e.rect.x, e.rect.y, e.rect.width, e.rect.height}))
            << "subband " << e.subband;
    }
}

TEST(WsqCodec, RoundTripKeepsSizeAndRidges)
{
    // Sizes run from a single pixel through odd and even sides to 417 by 511. Each case has its
    // own floor in dB, as the quality reached depends on size and bit rate.
    const struct
    {
        int width, height;
        float bitRate;
        double leastPsnr;
    } cases[] = {
        {1, 1, 0.75f, 40},   {2, 3, 2.25f, 30},     {17, 5, 2.25f, 25},    {33, 31, 0.75f, 20},
        {81, 80, 2.25f, 28}, {416, 512, 0.75f, 28}, {417, 511, 2.25f, 34},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const Plane original = RidgePattern(c.width, c.height);
        const Decoded decoded = Decode(Encode(original, c.bitRate));
        ASSERT_EQ(decoded.status, kWsqOk);
        // Must stop the test on a mismatch: Psnr walks both planes with the first one's pixel
        // count.
        ASSERT_EQ(decoded.image.Size(), original.Size());
        EXPECT_GE(Psnr(decoded.image, original), c.leastPsnr);
    }
}

TEST(WsqCodec, FlatAndTwoLevelImagesSurvive)
{
    const Plane flat(64, 48, 77);
    const Decoded flatBack = Decode(Encode(flat, 0.75f));
    ASSERT_EQ(flatBack.status, kWsqOk);
    // A flat image has to come back exactly, not just closely: 99.0 is what Psnr gives for equal
    // planes.
    EXPECT_EQ(Psnr(flatBack.image, flat), 99.0);

    // Few subbands remain and their bins get tiny: the indices must still fit.
    Plane ramp(256, 200);
    // The width of 256 lets the grey value run from 0 to 255 without wrapping. All rows are equal,
    // so there is no vertical detail.
    for (int y = 0; y < ramp.Height(); ++y)
        for (int x = 0; x < ramp.Width(); ++x)
            ramp.At(x, y) = uint8_t(x);
    const Decoded rampBack = Decode(Encode(ramp, 2.25f));
    ASSERT_EQ(rampBack.status, kWsqOk);
    EXPECT_GE(Psnr(rampBack.image, ramp), 40);
}

// Building from iterators keeps zero bytes, so find can search the binary stream as well as its
// text.
std::string Text(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

TEST(WsqCodec, CommentsCarryTheResolution)
{
    const Plane image = RidgePattern(40, 30);
    const std::string plain = Text(Encode(image, 0.75f, 500));
    // The number after NIST_COM counts the lines of the comment, its own included: nine here. No
    // newline follows the last one; the next marker comes at once.
    EXPECT_NE(plain.find("NIST_COM 9\nPIX_WIDTH 40\nPIX_HEIGHT 30\nPIX_DEPTH 8\nPPI 500\nLOSSY 1\n"
                         "COLORSPACE GRAY\nCOMPRESSION WSQ\nWSQ_BITRATE 0.750000\xFF\xA4"),
              std::string::npos)
        << "the filters follow the one comment";
    const std::vector<uint8_t> withCaller = Encode(image, 0.75f, 1000, "scanner 7");
    // The literal holds a zero byte, so its length is passed: 2 for the marker, 2 for the segment
    // length and 9 of text make 13. The segment length 0x000B is 11, as it counts its own two
    // bytes and the text.
    EXPECT_NE(Text(withCaller)
                  .find("\xFF\xA8"
                        "\x00\x0B"
                        "scanner 7",
                        0, 13),
              std::string::npos);
    // The resolution must still be found when the caller's plain text is in the stream as well.
    EXPECT_EQ(Decode(withCaller).ppi, 1000);

    // A caller's comment that is already a NIST_COM list is merged, not added as a second one. Its
    // PPI gives way to the argument, 300 becoming 500, while SITE keeps its value and place. The
    // count goes from the caller's 2 to 10 because seven missing lines are added and it now
    // includes its own line.
    const std::string merged = Text(Encode(image, 2.25f, 500, "NIST_COM 2\nPPI 300\nSITE 4"));
    EXPECT_NE(merged.find("NIST_COM 10\nPPI 500\nSITE 4\nPIX_WIDTH 40\nPIX_HEIGHT 30\n"), std::string::npos);
    EXPECT_EQ(merged.find("\xFF\xA8", merged.find("NIST_COM") + 1), std::string::npos) << "only one comment";

    // A resolution of -1 goes in and must come out unchanged.
    EXPECT_EQ(Decode(Encode(image, 0.75f, -1)).ppi, -1);
}

TEST(WsqCodec, RefusesWhatItCannotCode)
{
    const Plane image(8, 8, 100);
    unsigned char* data = nullptr;
    int length = 0;
    // Each of these four calls has one wrong argument: depth 16, width 0, bit rate 0, then null
    // pixels.
    EXPECT_EQ(wsq_encode_1(&data, &length, 0.75f, image.Data(), 8, 8, 16, 500, nullptr), kWsqInvalidArgument);
    EXPECT_EQ(wsq_encode_1(&data, &length, 0.75f, image.Data(), 0, 8, 8, 500, nullptr), kWsqInvalidArgument);
    EXPECT_EQ(wsq_encode_1(&data, &length, 0.0f, image.Data(), 8, 8, 8, 500, nullptr), kWsqInvalidArgument);
    EXPECT_EQ(wsq_encode_1(&data, &length, 0.75f, nullptr, 8, 8, 8, 500, nullptr), kWsqInvalidArgument);
    // The two-byte segment length ends at 65535 and counts itself, so 70000 characters cannot fit
    // in one comment.
    const std::string huge(70000, 'x');
    EXPECT_EQ(wsq_encode_1(&data, &length, 0.75f, image.Data(), 8, 8, 8, 500, huge.c_str()), kWsqCommentTooLong);
    // All five calls share data, so this one check shows that none of them left a buffer behind.
    EXPECT_EQ(data, nullptr);
}

// A value is stored as a decimal exponent byte and a 16-bit mantissa, high byte first: value =
// mantissa / 10^exponent. For 178.25 that is 2 and 0x45A1 = 17825; exponent 3 would need 178250,
// above 65535. For 0.9 it is 4 and 9000. Zero would fit with any exponent and is written with 0.
TEST(WsqScaled, WritesTheLargestExponentThatFits)
{
    const struct
    {
        double value;
        std::vector<uint8_t> bytes;
    } cases[] = {{178.25, {2, 0x45, 0xA1}}, {0.9, {4, 0x23, 0x28}}, {5.5, {4, 0xD6, 0xD8}}, {0, {0, 0, 0}}};
    for (const auto& c : cases) {
        ByteWriter out;
        wsq::WriteScaled(out, c.value, false);
        EXPECT_EQ(out.Bytes(), c.bytes) << c.value;
        ByteReader in(out.Bytes().data(), out.Size());
        EXPECT_DOUBLE_EQ(wsq::ReadScaled(in, false), c.value);
    }
}

TEST(WsqHuffman, SkewedCountsGiveCodesOfAtMost16BitsAndNoneAllOnes)
{
    // Doubling counts would need codes of up to 24 bits.
    std::array<uint32_t, wsq::kSymbolCount> frequencies{};
    // Symbol 1 occurs once and symbol 25 occurs 2^24 times. Symbol 0 keeps a count of zero and
    // must get no code, hence 25 symbols in the table.
    for (int s = 1; s <= 25; ++s)
        frequencies[size_t(s)] = 1u << (s - 1);
    const wsq::HuffmanTable table = wsq::DesignHuffmanTable(frequencies);
    ASSERT_EQ(table.symbols.size(), 25u);
    // A code of n bits takes 2^-n of the code space. A sum of exactly 1 would use all of it, the
    // all-ones code included, so the sum must stay below 1.
    double kraft = 0;
    for (int length = 1; length <= wsq::kMaxCodeLength; ++length)
        kraft += table.counts[size_t(length - 1)] * std::ldexp(1.0, -length);
    EXPECT_LT(kraft, 1.0);
    const auto codes = wsq::CodesOf(table);
    for (int s = 2; s <= 25; ++s)
        EXPECT_GE(codes[size_t(s - 1)].length, codes[size_t(s)].length) << "rarer symbols have longer codes";
    // Symbol 1 is rarer still and its code is at least as long, so the two rarest symbols both sit
    // at the limit.
    EXPECT_EQ(codes[2].length, wsq::kMaxCodeLength);

    // Every code decodes back to its symbol.
    const std::optional<wsq::HuffmanDecoder> decoder = wsq::HuffmanDecoder::Build(table);
    ASSERT_TRUE(decoder);
    ByteWriter out;
    wsq::BitWriter bits(out);
    for (const uint8_t symbol : table.symbols)
        bits.Put(codes[symbol].bits, codes[symbol].length);
    bits.Finish();
    wsq::BitReader in(out.Bytes(), 0);
    for (const uint8_t symbol : table.symbols)
        EXPECT_EQ(decoder->Decode(in), symbol);
    // Once all 25 codes are read, anything Finish added behind them must not come out as another
    // symbol.
    EXPECT_EQ(decoder->Decode(in), wsq::HuffmanDecoder::kUnfinished);
}

TEST(WsqHuffman, TablesWithMoreCodesThanFitAreRefused)
{
    wsq::HuffmanTable table;
    // Each one-bit code takes half the code space, so three would need 1.5 of it.
    table.counts[0] = 3; // three codes of one bit
    table.symbols = {1, 2, 3};
    EXPECT_FALSE(wsq::HuffmanDecoder::Build(table));
    // Two halves fill the space exactly, so the decoder accepts a table that DesignHuffmanTable
    // itself would not produce.
    table.counts[0] = 2; // two one-bit codes, the second all ones: taken
    table.symbols = {1, 2};
    EXPECT_TRUE(wsq::HuffmanDecoder::Build(table));
}

// Offsets of the segments of an encoded stream, found by their markers.
size_t FindMarker(const std::vector<uint8_t>& bytes, uint16_t marker, size_t from = 0)
{
    // Returns the offset of the marker's first byte. Writing the bound as i + 1 keeps an empty
    // vector from wrapping around.
    for (size_t i = from; i + 1 < bytes.size(); ++i)
        if (bytes[i] == (marker >> 8) && bytes[i + 1] == (marker & 0xFF))
            return i;
    // This records the failure but does not stop the test, which goes on with offset 0.
    ADD_FAILURE() << "marker missing";
    return 0;
}

TEST(WsqDecoder, RefusesInconsistentStreams)
{
    const std::vector<uint8_t> good = Encode(RidgePattern(60, 50), 0.75f);
    // The untouched stream must decode, or the refusals below would prove nothing.
    ASSERT_EQ(Decode(good).status, kWsqOk);
    const size_t frame = FindMarker(good, wsq::kFrame);
    const size_t taps = FindMarker(good, wsq::kFilterTaps);
    const size_t firstBlock = FindMarker(good, wsq::kBlock);
    const size_t tables = FindMarker(good, wsq::kHuffmanTables);
    // Offsets count from a segment's marker: its two bytes, two bytes of length, then the content
    // at + 4. In the frame, + 6 and + 8 are the two dimensions. In the Huffman segment, + 4 is the
    // table number and + 5 the count of one-bit codes, where 3 is more than the two that exist.
    const struct
    {
        const char* what;
        size_t offset;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"first marker not SOI", 1, {0xA1}},
        {"image above the limit", frame + 6, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"width 0", frame + 8, {0, 0}},
        {"filter lengths of different parity", taps + 4, {9, 8}},
        {"filter length 0", taps + 4, {0}},
        {"Huffman table number 8", tables + 4, {8}},
        {"block names a table never defined", firstBlock + 4, {5}},
        {"segment longer than the data", tables + 2, {0xFF, 0xF0}},
        {"unknown marker", taps + 1, {0xC4}},
        {"code counts overflowing", tables + 5, {3}},
        {"no EOI", good.size() - 1, {0x00}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bad = good;
        // Bytes are overwritten in place on a fresh copy, so the stream keeps its length and each
        // case has just one defect.
        std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + ptrdiff_t(c.offset));
        EXPECT_EQ(Decode(bad).status, kWsqBadData) << c.what;
    }
}

// Filter taps of four thousand million blow the joined transform up into values that are not numbers: no
// image is made of them, whichever pixels they fall on (64 by 48 leaves no pixels over from groups of sixteen).
TEST(WsqDecoder, RefusesTapsThatOverflowTheTransform)
{
    // The second size has 2867 pixels, which is 179 groups of sixteen and 3 left over.
    for (const ImageSize size : {ImageSize{64, 48}, ImageSize{61, 47}}) {
        std::vector<uint8_t> bad = Encode(RidgePattern(size.width, size.height), 0.75f);
        ASSERT_EQ(Decode(bad).status, kWsqOk);
        // Skips the marker, the segment length and the two filter lengths, 2 + 2 + 2 bytes.
        const size_t firstTap = FindMarker(bad, wsq::kFilterTaps) + 6;
        // The exponent is 0, so the mantissa counts undivided: 4294967295.
        const uint8_t huge[] = {0, 0, 0xFF, 0xFF, 0xFF, 0xFF}; // sign, exponent, mantissa
        std::copy(std::begin(huge), std::end(huge), bad.begin() + ptrdiff_t(firstTap));
        EXPECT_EQ(Decode(bad).status, kWsqBadData) << size.width << " x " << size.height;
    }
}

TEST(WsqDecoder, EveryCutIsRefused)
{
    const std::vector<uint8_t> good = Encode(RidgePattern(40, 36), 2.25f);
    // Lengths run from 0, an empty stream, to size - 2, where just the two bytes of EOI are gone.
    for (size_t length = 0; length < good.size() - 1; ++length)
        ASSERT_EQ(Decode({good.begin(), good.begin() + ptrdiff_t(length)}).status, kWsqBadData) << length;
}

TEST(WsqDecoder, FlippedBitsGiveAnErrorOrAnImage)
{
    const std::vector<uint8_t> good = Encode(RidgePattern(40, 36), 0.75f);
    int refused = 0;
    // A flip may damage the structure or merely change comment text or pixels, so either result
    // passes, but no other status does. Low, middle and high bits of each byte are tried.
    for (size_t i = 0; i < good.size(); ++i)
        for (const uint8_t mask : {0x01, 0x10, 0x80}) {
            std::vector<uint8_t> bad = good;
            bad[i] ^= mask;
            const int status = Decode(bad).status;
            ASSERT_TRUE(status == kWsqOk || status == kWsqBadData) << i;
            refused += status == kWsqBadData;
        }
    // Keeps the test from passing with a decoder that accepts everything.
    EXPECT_GT(refused, 0);
}

TEST(WsqDecoder, TakesTablesInAnyOrderAndRestartMarkers)
{
    const Plane image = RidgePattern(48, 40);
    const std::vector<uint8_t> good = Encode(image, 2.25f);
    const Decoded reference = Decode(good);
    ASSERT_EQ(reference.status, kWsqOk);

    // Frame first, as older encoders write it.
    const size_t taps = FindMarker(good, wsq::kFilterTaps);
    const size_t frame = FindMarker(good, wsq::kFrame);
    const size_t afterFrame = FindMarker(good, wsq::kHuffmanTables);
    // Swaps two neighbouring runs: the one from the taps up to the frame, and the frame up to the
    // Huffman tables. This relies on the encoder writing taps, frame and tables in that order.
    std::vector<uint8_t> reordered(good.begin(), good.begin() + ptrdiff_t(taps));
    reordered.insert(reordered.end(), good.begin() + ptrdiff_t(frame), good.begin() + ptrdiff_t(afterFrame));
    reordered.insert(reordered.end(), good.begin() + ptrdiff_t(taps), good.begin() + ptrdiff_t(frame));
    reordered.insert(reordered.end(), good.begin() + ptrdiff_t(afterFrame), good.end());
    ASSERT_EQ(reordered.size(), good.size());
    const Decoded fromReordered = Decode(reordered);
    ASSERT_EQ(fromReordered.status, kWsqOk);
    // The order of the segments must not change a single pixel.
    EXPECT_EQ(Psnr(fromReordered.image, reference.image), 99.0);

    // A restart interval segment and bytes after EOI change nothing.
    std::vector<uint8_t> withRestart(good.begin(), good.begin() + 2);
    // Inserted right after the two bytes of SOI: marker, length 4 (itself and the interval), and
    // an interval of 0.
    withRestart.insert(withRestart.end(), {0xFF, 0xA7, 0x00, 0x04, 0x00, 0x00});
    withRestart.insert(withRestart.end(), good.begin() + 2, good.end());
    withRestart.insert(withRestart.end(), {0x12, 0x34});
    const Decoded fromRestart = Decode(withRestart);
    ASSERT_EQ(fromRestart.status, kWsqOk);
    EXPECT_EQ(Psnr(fromRestart.image, reference.image), 99.0);
}

} // namespace
} // namespace vx
