#include "kits/wsq/wsq_entropy.h"

#include "kits/wsq/wsq_bits.h"

#include <algorithm>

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

template <typename Emit> void EmitRun(uint32_t run, Emit& emit)
{
    while (run > 0) {
        const uint32_t part = std::min<uint32_t>(run, kLongestRun);
        if (part <= kLongestShortRun)
            emit(int(part), 0u, 0);
        else if (part <= 0xFF)
            emit(kRunByte, part, 8);
        else
            emit(kRunWord, part, 16);
        run -= part;
    }
}

template <typename Emit> void EmitValue(int32_t value, Emit& emit)
{
    const uint32_t magnitude = uint32_t(value < 0 ? -value : value);
    if (value >= kFirstValue - kValueOffset && value <= kLastValue - kValueOffset)
        emit(value + kValueOffset, 0u, 0);
    else if (magnitude <= 0xFF)
        emit(value > 0 ? kPositiveByte : kNegativeByte, magnitude, 8);
    else
        emit(value > 0 ? kPositiveWord : kNegativeWord, magnitude, 16);
}

// A single zero is a run of one; runs go on across rows and subbands and end with the block.
template <typename Emit> void EmitSymbols(std::span<const int32_t> indices, Emit&& emit)
{
    uint32_t run = 0;
    for (const int32_t value : indices) {
        if (value == 0) {
            ++run;
            continue;
        }
        EmitRun(run, emit);
        run = 0;
        EmitValue(value, emit);
    }
    EmitRun(run, emit);
}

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

// Appends what one symbol stands for; false for the symbols that mean nothing, raw bits that run past the
// data, or more indices than the limit.
bool AppendSymbol(int symbol, BitReader& in, std::vector<int32_t>& indices, size_t limit)
{
    if (symbol >= kFirstValue && symbol <= kLastValue) {
        indices.push_back(symbol - kValueOffset);
        return indices.size() <= limit;
    }
    size_t run = 0;
    if (symbol >= 1 && symbol <= kLongestShortRun) {
        run = size_t(symbol);
    } else {
        const RawField field = RawFieldOf(symbol);
        uint32_t raw = 0;
        if (field.bits == 0 || !in.Raw(field.bits, raw))
            return false;
        if (field.sign != 0) {
            indices.push_back(field.sign * int32_t(raw));
            return indices.size() <= limit;
        }
        run = raw;
    }
    if (run > limit - indices.size())
        return false;
    indices.insert(indices.end(), run, 0);
    return true;
}

} // namespace

void CountSymbols(std::span<const int32_t> indices, std::array<uint32_t, kSymbolCount>& frequencies)
{
    EmitSymbols(indices, [&](int symbol, uint32_t, int) { ++frequencies[size_t(symbol)]; });
}

void WriteBlockData(std::span<const int32_t> indices, const std::array<HuffmanCode, kSymbolCount>& codes,
                    ByteWriter& out)
{
    BitWriter bits(out);
    EmitSymbols(indices, [&](int symbol, uint32_t raw, int rawBits) {
        const HuffmanCode& code = codes[size_t(symbol)];
        bits.Put(code.bits, code.length);
        if (rawBits > 0)
            bits.Put(raw, rawBits);
    });
    bits.Finish();
}

bool ReadBlockData(std::span<const uint8_t> bytes, size_t& position, const HuffmanDecoder& decoder,
                   std::vector<int32_t>& indices, size_t limit)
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
        if (!AppendSymbol(symbol, in, indices, limit))
            return false;
    }
}

} // namespace vx::wsq
