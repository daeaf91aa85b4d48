#include "kits/wsq/wsq_entropy.h"

#include "kits/wsq/wsq_bits.h"
#include "kits/wsq/wsq_quantizer.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vx::wsq {
namespace {

// Symbols, and how many raw bits follow them.
enum Symbol : int
{
    kLongestShortRun = 100,
    kPositiveByte = 101,
    kNegativeByte = 102,
    kPositiveWord = 103,
    kNegativeWord = 104,
    kRunByte = 105,
    kRunWord = 106,
    kFirstValue = 107, // 107..254 are the indices -73..74
    kLastValue = 254,
    kValueOffset = 180,
};
constexpr int kLongestRun = 65535;

struct RawField
{
    int bits = 0;
    int sign = 0; // +1 or -1: an index; 0: a run length
};

RawField RawFieldOf(int symbol)
{
    switch (symbol) {
    case kPositiveByte:
        return {8, 1};
    case kNegativeByte:
        return {8, -1};
    case kPositiveWord:
        return {16, 1};
    case kNegativeWord:
        return {16, -1};
    case kRunByte:
        return {8, 0};
    case kRunWord:
        return {16, 0};
    default:
        return {};
    }
}

// Hands on what one symbol stands for; false for the symbols that mean nothing, raw bits that run past the
// data, or more indices than the subbands hold.
bool AppendSymbol(int symbol, BitReader& in, Dequantizer& indices)
{
    if (symbol >= kFirstValue && symbol <= kLastValue)
        return indices.Put(symbol - kValueOffset);
    if (symbol >= 1 && symbol <= kLongestShortRun)
        return indices.Skip(size_t(symbol));
    const RawField field = RawFieldOf(symbol);
    uint32_t raw = 0;
    if (field.bits == 0 || !in.Raw(field.bits, raw))
        return false;
    if (field.sign != 0)
        return indices.Put(field.sign * int32_t(raw));
    return indices.Skip(raw);
}

// How many indices from `from` on are 0: most are, so they are counted four at a time where possible.
size_t ZerosFrom(std::span<const int32_t> indices, size_t from)
{
    size_t end = from;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    while (end + 4 <= indices.size()) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(indices.data() + end));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(four, zero)) != 0xFFFF)
            break;
        end += 4;
    }
#endif
    while (end < indices.size() && indices[end] == 0)
        ++end;
    return end - from;
}

} // namespace

void SymbolStream::Append(std::span<const int32_t> indices)
{
    for (size_t i = 0; i < indices.size(); ++i) {
        const int32_t value = indices[i];
        if (value == 0) {
            const size_t zeros = ZerosFrom(indices, i);
            m_run += uint32_t(zeros);
            i += zeros - 1;
            continue;
        }
        FlushRun();
        const uint32_t magnitude = uint32_t(value < 0 ? -value : value);
        if (value >= kFirstValue - kValueOffset && value <= kLastValue - kValueOffset)
            Emit(value + kValueOffset);
        else if (magnitude <= 0xFF)
            Emit(value > 0 ? kPositiveByte : kNegativeByte, magnitude);
        else
            Emit(value > 0 ? kPositiveWord : kNegativeWord, magnitude);
    }
}

// A single zero is a run of one; longer runs than the longest code take several symbols.
void SymbolStream::FlushRun()
{
    while (m_run > 0) {
        const uint32_t part = std::min<uint32_t>(m_run, kLongestRun);
        if (part <= kLongestShortRun)
            Emit(int(part));
        else
            Emit(part <= 0xFF ? kRunByte : kRunWord, part);
        m_run -= part;
    }
}

void SymbolStream::Finish()
{
    FlushRun();
}

void SymbolStream::CountInto(std::array<uint32_t, kSymbolCount>& frequencies) const
{
    for (const uint32_t item : m_items)
        ++frequencies[item & 0xFF];
}

void SymbolStream::Write(const std::array<HuffmanCode, kSymbolCount>& codes, ByteWriter& out) const
{
    BitWriter bits(out);
    for (const uint32_t item : m_items) {
        const int symbol = int(item & 0xFF);
        const HuffmanCode& code = codes[size_t(symbol)];
        bits.Put(code.bits, code.length);
        const int rawBits = RawFieldOf(symbol).bits;
        if (rawBits > 0)
            bits.Put(item >> 8, rawBits);
    }
    bits.Finish();
}

bool ReadBlockData(std::span<const uint8_t> bytes, size_t& position, const HuffmanDecoder& decoder,
                   Dequantizer& indices)
{
    BitReader in(bytes, position);
    for (;;) {
        const int symbol = decoder.Decode(in);
        if (symbol == HuffmanDecoder::kNoCode)
            return false;
        if (symbol == HuffmanDecoder::kUnfinished) {
            // The filling of the last byte; after a restart marker the block goes on.
            if (in.SkipRestartMarker())
                continue;
            position = in.Position();
            return true;
        }
        if (!AppendSymbol(symbol, in, indices))
            return false;
    }
}

} // namespace vx::wsq
