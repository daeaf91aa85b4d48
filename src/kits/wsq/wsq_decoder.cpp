// The decoder: read the segments in whatever order they come, decode each block up to the marker after it,
// and once the end is reached put the coefficients back, join the transform and scale to pixels. Everything
// the data say is checked before it is used.

#include "kits/wsq/wsq.h"
#include "kits/wsq/wsq_comment.h"
#include "kits/wsq/wsq_entropy.h"
#include "kits/wsq/wsq_markers.h"
#include "kits/wsq/wsq_quantizer.h"
#include "kits/wsq/wsq_transform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vx {
namespace {

using namespace wsq;

// Real filters have about ten taps; far longer ones only make a file from outside expensive to decode.
constexpr int kLongestFilter = 32;

struct Frame
{
    int width = 0;
    int height = 0;
    double shift = 0;
    double scale = 0;
};

struct Stream
{
    std::optional<Frame> frame;
    std::optional<FilterBank> filters;
    std::optional<QuantTable> table;
    std::array<std::optional<HuffmanDecoder>, kHuffmanTableSlots> decoders;
    bool nistCommentSeen = false;
    int ppi = -1;
    // From the first block on: the coefficients, filled in as the blocks are decoded.
    Coefficients image;
    std::optional<Dequantizer> indices;

    bool BlockSeen() const { return indices.has_value(); }
};

// The body of the segment that starts at the reader, which then stands after it.
std::optional<ByteReader> ReadSegment(ByteReader& in)
{
    const uint16_t length = in.U16BE();
    if (length < 2)
        return std::nullopt;
    const std::span<const uint8_t> body = in.Bytes(size_t(length) - 2);
    if (!in.Ok())
        return std::nullopt;
    return ByteReader(body);
}

bool ReadFrame(ByteReader& in, Stream& stream)
{
    if (stream.frame)
        return false;
    Frame frame;
    in.U8(); // black and white calibration of the scanner: not needed for decoding
    in.U8();
    frame.height = in.U16BE();
    frame.width = in.U16BE();
    frame.shift = ReadScaled(in, false);
    frame.scale = ReadScaled(in, false);
    if (!in.Ok() || frame.width < 1 || frame.height < 1 || int64_t(frame.width) * frame.height > kWsqMaxPixels)
        return false;
    stream.frame = frame;
    return true;
}

bool ReadTaps(ByteReader& in, int length, std::vector<double>& taps)
{
    taps.resize(size_t((length + 1) / 2));
    for (double& tap : taps) {
        const uint8_t sign = in.U8();
        tap = ReadScaled(in, true);
        if (sign > 1)
            return false;
        if (sign == 1)
            tap = -tap;
    }
    return in.Ok();
}

bool ReadFilters(ByteReader& in, Stream& stream)
{
    FilterBank filters;
    filters.lowLength = in.U8();
    filters.highLength = in.U8();
    if (filters.lowLength == 0 || filters.highLength == 0 || filters.lowLength > kLongestFilter ||
        filters.highLength > kLongestFilter || filters.lowLength % 2 != filters.highLength % 2)
        return false;
    if (!ReadTaps(in, filters.lowLength, filters.low) || !ReadTaps(in, filters.highLength, filters.high))
        return false;
    stream.filters = std::move(filters);
    return true;
}

// The bins are in use from the first block on, so they cannot change after it.
bool ReadQuantTable(ByteReader& in, Stream& stream)
{
    if (stream.BlockSeen())
        return false;
    QuantTable table;
    table.binCentre = ReadScaled(in, false);
    for (int k = 0; k < kSubbandCount; ++k) {
        table.width[size_t(k)] = ReadScaled(in, false);
        table.zeroWidth[size_t(k)] = ReadScaled(in, false);
    }
    if (!in.Ok())
        return false;
    stream.table = table;
    return true;
}

// One or more tables, until the segment is used up; a later table replaces one of the same number.
bool ReadHuffmanTables(ByteReader& in, Stream& stream)
{
    do {
        const uint8_t slot = in.U8();
        HuffmanTable table;
        const std::span<const uint8_t> counts = in.Bytes(kMaxCodeLength);
        if (!in.Ok() || slot >= kHuffmanTableSlots)
            return false;
        std::copy(counts.begin(), counts.end(), table.counts.begin());
        size_t total = 0;
        for (const uint8_t count : counts)
            total += count;
        const std::span<const uint8_t> symbols = in.Bytes(total);
        if (!in.Ok())
            return false;
        table.symbols.assign(symbols.begin(), symbols.end());
        stream.decoders[slot] = HuffmanDecoder::Build(table);
        if (!stream.decoders[slot])
            return false;
    } while (in.Remaining() > 0);
    return true;
}

// Only the first NIST_COM comment before the first block tells the resolution.
void ReadComment(ByteReader& in, Stream& stream)
{
    const std::span<const uint8_t> text = in.Bytes(in.Remaining());
    if (stream.BlockSeen() || stream.nistCommentSeen || !IsNistComment(text))
        return;
    stream.nistCommentSeen = true;
    stream.ppi = PpiOf(text).value_or(-1);
}

bool ReadBlock(ByteReader& in, std::span<const uint8_t> bytes, Stream& stream)
{
    std::optional<ByteReader> segment = ReadSegment(in);
    if (!segment || !stream.frame || !stream.filters || !stream.table)
        return false;
    const uint8_t slot = segment->U8();
    if (!segment->Ok() || slot >= kHuffmanTableSlots || !stream.decoders[slot])
        return false;
    if (!stream.BlockSeen()) {
        stream.image.assign(size_t(stream.frame->width) * size_t(stream.frame->height), 0.0f);
        stream.indices.emplace(stream.image, BuildWaveletTree(stream.frame->width, stream.frame->height),
                               *stream.table);
    }
    size_t position = in.Position();
    if (!ReadBlockData(bytes, position, *stream.decoders[slot], *stream.indices))
        return false;
    return in.Seek(position);
}

bool ReadTableOrComment(uint16_t marker, ByteReader& in, Stream& stream)
{
    std::optional<ByteReader> segment = ReadSegment(in);
    if (!segment)
        return false;
    switch (marker) {
    case kFrame:
        return ReadFrame(*segment, stream);
    case kFilterTaps:
        return ReadFilters(*segment, stream);
    case kQuantTable:
        return ReadQuantTable(*segment, stream);
    case kHuffmanTables:
        return ReadHuffmanTables(*segment, stream);
    case kComment:
        ReadComment(*segment, stream);
        return true;
    default: // kRestartInterval: restart markers are taken wherever they stand
        return true;
    }
}

bool ReadStream(std::span<const uint8_t> bytes, Stream& stream)
{
    ByteReader in(bytes);
    if (in.U16BE() != kStartOfImage)
        return false;
    for (;;) {
        const uint16_t marker = in.U16BE();
        if (!in.Ok())
            return false; // the data end without EOI
        if (marker == kEndOfImage)
            return stream.frame.has_value();
        if (marker == kBlock) {
            if (!ReadBlock(in, bytes, stream))
                return false;
        } else if (marker >= kFrame && marker <= kComment) {
            if (!ReadTableOrComment(marker, in, stream))
                return false;
        } else {
            return false;
        }
    }
}

// Every coded subband has all its indices; a stream without blocks fits only an image without coded subbands.
bool AllIndicesRead(const Stream& stream, const WaveletTree& tree)
{
    return stream.BlockSeen() ? stream.indices->Complete() : CodedIndexCount(tree, *stream.table) == 0;
}

// Pixels from the joined transform: v * scale + shift, rounded and limited to 0..255. False when corrupt
// tables made the transform overflow into values that are not numbers.
bool ToPixels(const Coefficients& image, const Frame& frame, unsigned char* __restrict pixels)
{
    const float scale = float(frame.scale);
    const float shift = float(frame.shift);
    const float* __restrict values = image.data();
    const size_t count = image.size();
    int notANumber = 0;
    size_t i = 0;
#if defined(__SSE2__)
    // The same operations as below, sixteen pixels at a time: maxps gives its second operand, 0, for a value
    // that is not a number, and minps gives 255 for one that is not below it, as std::max and std::min do.
    const __m128 scales = _mm_set1_ps(scale);
    const __m128 shifts = _mm_set1_ps(shift);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 zero = _mm_setzero_ps();
    const __m128 top = _mm_set1_ps(255.0f);
    __m128 unordered = _mm_setzero_ps();
    for (; i + 16 <= count; i += 16) {
        __m128i levels[4];
        for (int lane = 0; lane < 4; ++lane) {
            const __m128 v = _mm_loadu_ps(values + i + 4 * size_t(lane));
            const __m128 value = _mm_add_ps(_mm_add_ps(_mm_mul_ps(v, scales), shifts), half);
            unordered = _mm_or_ps(unordered, _mm_cmpunord_ps(value, value));
            levels[lane] = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(value, zero), top));
        }
        const __m128i low = _mm_packs_epi32(levels[0], levels[1]);
        const __m128i high = _mm_packs_epi32(levels[2], levels[3]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i), _mm_packus_epi16(low, high));
    }
    notANumber |= _mm_movemask_ps(unordered);
#endif
    for (; i < count; ++i) {
        const float value = values[i] * scale + shift + 0.5f;
        notANumber |= int(value != value);
        // max(0, NaN) is 0, so the conversion below always has a value in range.
        pixels[i] = (unsigned char)int(std::min(255.0f, std::max(0.0f, value)));
    }
    return notANumber == 0;
}

} // namespace

int wsq_decode_mem(unsigned char** pixels, int* width, int* height, int* depth, int* ppi, int* lossy,
                   const unsigned char* data, int length)
{
    if (pixels == nullptr || width == nullptr || height == nullptr || depth == nullptr || ppi == nullptr ||
        lossy == nullptr || (data == nullptr && length != 0) || length < 0)
        return kWsqInvalidArgument;
    Stream stream;
    const std::span<const uint8_t> bytes(data, size_t(length));
    if (!ReadStream(bytes, stream))
        return kWsqBadData;
    const Frame frame = *stream.frame;
    const WaveletTree tree = BuildWaveletTree(frame.width, frame.height);
    if (!stream.table || !stream.filters || !AllIndicesRead(stream, tree))
        return kWsqBadData;
    Coefficients image = std::move(stream.image);
    image.resize(size_t(frame.width) * size_t(frame.height));
    InverseTransform(image, tree, *stream.filters);
    auto* buffer = static_cast<unsigned char*>(std::malloc(image.size()));
    if (buffer == nullptr)
        throw std::bad_alloc();
    if (!ToPixels(image, frame, buffer)) {
        std::free(buffer);
        return kWsqBadData;
    }
    *pixels = buffer;
    *width = frame.width;
    *height = frame.height;
    *depth = 8;
    *ppi = stream.ppi;
    *lossy = 1;
    return kWsqOk;
}

} // namespace vx
