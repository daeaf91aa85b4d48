// The encoder: normalise the pixels, transform, design the bins, quantise, and write the segments with the
// coded blocks in the order other encoders use (comments, filters, bins, frame, then each table before its
// blocks).

#include "kits/wsq/wsq.h"
#include "kits/wsq/wsq_comment.h"
#include "kits/wsq/wsq_entropy.h"
#include "kits/wsq/wsq_markers.h"
#include "kits/wsq/wsq_quantizer.h"
#include "kits/wsq/wsq_transform.h"

#include "common/image_view.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace vx {
namespace {

using namespace wsq;

// WriteFrame stores each side in 16 bits; a larger one would be cut by its uint16_t casts, so
// ValidArguments turns it away.
constexpr int kMaxSide = 0xFFFF;
constexpr uint8_t kEncoderNumber = 2;

// The transform's input is (pixel - shift) / scale: centred on the mean and within about -128..128.
struct Normalisation
{
    double shift = 0;
    double scale = 1;
};

// Needs count above zero, since the mean divides by it. One pass gathers the sum and both
// extremes. For pixels 50, 100 and 150 the shift is 100 and the scale 50 / 128 = 0.390625, which
// maps 150 to 128 and 50 to -128.
Normalisation Normalise(const uint8_t* pixels, size_t count)
{
    // Sums per stretch of at most 2^24 pixels stay exact in 32 bits, which keeps the loops vectorised.
    constexpr size_t kStretch = size_t(1) << 24;
    uint64_t sum = 0;
    uint8_t darkest = 255;
    uint8_t brightest = 0;
    for (size_t start = 0; start < count; start += kStretch) {
        const size_t end = std::min(count, start + kStretch);
        // The worst stretch, 2^24 pixels of 255, sums to 4278190080, just below 2^32.
        uint32_t stretchSum = 0;
        for (size_t i = start; i < end; ++i) {
            stretchSum += pixels[i];
            darkest = pixels[i] < darkest ? pixels[i] : darkest;
            brightest = pixels[i] > brightest ? pixels[i] : brightest;
        }
        sum += stretchSum;
    }
    Normalisation n;
    n.shift = double(sum) / double(count);
    // The extreme farther from the mean sets the scale, so the nearer one stays inside the range.
    // Pixels 0, 0, 0, 200 have mean 50 and scale 150 / 128; 200 becomes 128 and 0 about -42.7.
    n.scale = std::max(n.shift - darkest, brightest - n.shift) / 128.0;
    if (n.scale == 0)
        n.scale = 1; // a flat image: every subband is dropped and only the shift remains
    return n;
}

// The symbols of the coded subbands among first .. end - 1, quantised a row at a time.
SymbolStream BlockSymbols(const Coefficients& coefficients, const WaveletTree& tree, const QuantTable& table, int first,
                          int end)
{
    // All subbands lie in one coefficient plane, so this width is the step from one row to the
    // next for each of them. It also sizes the row buffer, which therefore holds a row of any band
    // no wider than the plane.
    const int stride = tree.nodes[0].rect.width;
    std::vector<int32_t> indices(static_cast<size_t>(stride));
    SymbolStream symbols;
    int64_t count = 0;
    for (int k = first; k < end; ++k)
        count += table.Coded(k) ? tree.subbands[size_t(k)].Area() : 0;
    symbols.Reserve(size_t(count));
    for (int k = first; k < end; ++k) {
        // A dropped band adds no symbols at all, not even zeros. A run of zeros open at the end of
        // the previous coded band goes on into the next coded one.
        if (!table.Coded(k))
            continue;
        const Rect& band = tree.subbands[size_t(k)];
        for (int y = band.y; y < band.y + band.height; ++y) {
            QuantizeRow(table, k, coefficients.data() + ptrdiff_t(y) * stride + band.x, band.width, indices.data());
            symbols.Append({indices.data(), size_t(band.width)});
        }
    }
    // Append keeps a trailing run of zeros pending. Without this call CountInto and Write would
    // both miss it, and the block would end short of indices.
    symbols.Finish();
    return symbols;
}

class SegmentWriter
{
public:
    void Marker(uint16_t marker) { m_out.U16BE(marker); }

    // A segment whose length is patched in when its body is written.
    template <typename Body> void Segment(uint16_t marker, Body&& body)
    {
        Marker(marker);
        // Taken after the marker and before the placeholder, so the length counts its own two
        // bytes but not the marker: a body of one byte gives 3. The body may have at most 65533
        // bytes, or the 16-bit length wraps.
        const size_t lengthAt = m_out.Size();
        m_out.U16BE(0);
        body(m_out);
        m_out.PatchU16BE(lengthAt, uint16_t(m_out.Size() - lengthAt));
    }

    ByteWriter& Out() { return m_out; }

private:
    ByteWriter m_out;
};

void WriteComment(SegmentWriter& writer, const std::string& text)
{
    writer.Segment(kComment, [&](ByteWriter& out) {
        out.Bytes({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    });
}

void WriteTaps(ByteWriter& out, const std::vector<double>& taps)
{
    for (const double tap : taps) {
        // The sign has a byte of its own, and WriteScaled gets only the magnitude: a tap of -0.5
        // is written as 1, then 0.5.
        out.U8(tap < 0 ? 1 : 0);
        WriteScaled(out, std::abs(tap), true);
    }
}

void WriteFilters(SegmentWriter& writer, const FilterBank& filters)
{
    writer.Segment(kFilterTaps, [&](ByteWriter& out) {
        out.U8(uint8_t(filters.lowLength));
        out.U8(uint8_t(filters.highLength));
        WriteTaps(out, filters.low);
        WriteTaps(out, filters.high);
    });
}

void WriteQuantTable(SegmentWriter& writer, const QuantTable& table)
{
    writer.Segment(kQuantTable, [&](ByteWriter& out) {
        out.U8(2); // the bin centre 0.44 as 44 / 10^2
        out.U16BE(44);
        // The widths carry no band number, so position alone identifies them. Dropped bands must
        // be written too, or all later pairs would shift.
        for (int k = 0; k < kSubbandCount; ++k) {
            WriteScaled(out, table.width[size_t(k)], false);
            WriteScaled(out, table.zeroWidth[size_t(k)], false);
        }
    });
}

void WriteFrame(SegmentWriter& writer, int width, int height, const Normalisation& n)
{
    writer.Segment(kFrame, [&](ByteWriter& out) {
        out.U8(0); // black and white calibration: not known here
        out.U8(255);
        out.U16BE(uint16_t(height));
        out.U16BE(uint16_t(width));
        WriteScaled(out, n.shift, false);
        WriteScaled(out, n.scale, false);
        out.U8(kEncoderNumber);
        out.U16BE(0); // software number, given out on certification
    });
}

void WriteHuffmanTable(SegmentWriter& writer, int slot, const HuffmanTable& table)
{
    writer.Segment(kHuffmanTables, [&](ByteWriter& out) {
        // With an empty table the body is the slot and 16 zero counts, 17 bytes in all.
        out.U8(uint8_t(slot));
        out.Bytes(table.counts);
        out.Bytes(table.symbols);
    });
}

void WriteBlock(SegmentWriter& writer, int slot, const SymbolStream& symbols,
                const std::array<HuffmanCode, kSymbolCount>& codes)
{
    // The segment holds just the slot, so its length is 3. The coded data follow outside that
    // length, and a reader finds their end by the next marker, as ReadBlockData does.
    writer.Segment(kBlock, [&](ByteWriter& out) { out.U8(uint8_t(slot)); });
    symbols.Write(codes, writer.Out());
}

// Block 1 (subbands 0..18) has Huffman table 0; blocks 2 (19..51) and 3 (52..59) share table 1.
void WriteBlocks(SegmentWriter& writer, const Coefficients& coefficients, const WaveletTree& tree,
                 const QuantTable& table)
{
    // The code lengths depend on the symbol counts, so the whole block is gathered before its
    // table can be designed and written. If no band in the range is coded, the table comes out
    // empty, and both segments are still written.
    const SymbolStream low = BlockSymbols(coefficients, tree, table, 0, 19);
    std::array<uint32_t, kSymbolCount> lowFrequencies{};
    low.CountInto(lowFrequencies);
    const HuffmanTable lowTable = DesignHuffmanTable(lowFrequencies);
    WriteHuffmanTable(writer, 0, lowTable);
    WriteBlock(writer, 0, low, CodesOf(lowTable));

    const SymbolStream middle = BlockSymbols(coefficients, tree, table, 19, 52);
    // A stream apart from the middle one, so that no run of zeros crosses from band 51 to 52 and
    // each block fills up its own last byte.
    const SymbolStream high = BlockSymbols(coefficients, tree, table, 52, kCodedSubbandCount);
    std::array<uint32_t, kSymbolCount> highFrequencies{};
    middle.CountInto(highFrequencies);
    // Both blocks must be counted before the design. A symbol found only in the high bands would
    // otherwise have a code of length 0, and Write would put no code for it.
    high.CountInto(highFrequencies);
    const HuffmanTable highTable = DesignHuffmanTable(highFrequencies);
    const std::array<HuffmanCode, kSymbolCount> highCodes = CodesOf(highTable);
    WriteHuffmanTable(writer, 1, highTable);
    WriteBlock(writer, 1, middle, highCodes);
    WriteBlock(writer, 1, high, highCodes);
}

bool ValidArguments(unsigned char** data, int* length, float bitRate, const unsigned char* pixels, int width,
                    int height, int depth)
{
    // The product is taken in 64 bits because 65535 * 65535 = 4294836225 overflows an int. The
    // finite test turns away infinity, which would pass the comparison with zero.
    return data != nullptr && length != nullptr && pixels != nullptr && depth == 8 && width <= kMaxSide &&
           height <= kMaxSide && IsValidImageSize(width, height) && int64_t(width) * height <= kWsqMaxPixels &&
           std::isfinite(bitRate) && bitRate > 0;
}

} // namespace

int wsq_encode_1(unsigned char** data, int* length, float bitRate, const unsigned char* pixels, int width, int height,
                 int depth, int ppi, const char* comment)
{
    // The outputs are set only at the very end, so a failure return leaves *data and *length as
    // they were.
    if (!ValidArguments(data, length, bitRate, pixels, width, height, depth))
        return kWsqInvalidArgument;
    const std::vector<std::string> comments = CommentTexts({width, height, depth, ppi, bitRate}, comment);
    for (const std::string& text : comments)
        if (text.size() > kLargestSegmentBody)
            return kWsqCommentTooLong;

    const size_t count = size_t(width) * size_t(height);
    const Normalisation normalisation = Normalise(pixels, count);
    Coefficients image(count);
    const WaveletTree tree = BuildWaveletTree(width, height);
    const FilterBank filters = StandardFilters();
    ForwardTransform({pixels, float(normalisation.shift), float(normalisation.scale)}, image, tree, filters);
    // The bins are designed from the transformed coefficients, so this has to follow
    // ForwardTransform.
    const QuantTable table = DesignBins(image, tree, bitRate);

    SegmentWriter writer;
    writer.Marker(kStartOfImage);
    for (const std::string& text : comments)
        WriteComment(writer, text);
    WriteFilters(writer, filters);
    WriteQuantTable(writer, table);
    WriteFrame(writer, width, height, normalisation);
    WriteBlocks(writer, image, tree, table);
    writer.Marker(kEndOfImage);

    const std::vector<uint8_t>& bytes = writer.Out().Bytes();
    // The vector's memory goes when this function returns, so the caller gets a malloc copy, which
    // it owns and releases with free.
    auto* buffer = static_cast<unsigned char*>(std::malloc(bytes.size()));
    if (buffer == nullptr)
        throw std::bad_alloc();
    std::memcpy(buffer, bytes.data(), bytes.size());
    *data = buffer;
    *length = int(bytes.size());
    return kWsqOk;
}

} // namespace vx
