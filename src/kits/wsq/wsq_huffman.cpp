#include "kits/wsq/wsq_huffman.h"

#include "kits/wsq/wsq_bits.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace vx::wsq {
namespace {

// A dummy symbol that takes the all-ones code, so that no real symbol gets it.
constexpr int kReserved = kSymbolCount;
constexpr int kLongestBeforeLimit = 32;

// Code lengths by repeatedly merging the two lightest groups. Among equal weights the higher label is lighter,
// and a merged group keeps the label of its lighter member.
std::array<int, kSymbolCount + 1> CodeLengths(const std::array<uint32_t, kSymbolCount>& frequencies)
{
    std::array<int64_t, kSymbolCount + 1> weight{};
    std::copy(frequencies.begin(), frequencies.end(), weight.begin());
    weight[kReserved] = 1;
    std::array<int, kSymbolCount + 1> length{};
    std::array<int, kSymbolCount + 1> next; // members of a group form a chain
    next.fill(-1);
    // The labels of the groups, in rising order: only they are searched, and a merged group's second label
    // leaves the list.
    std::vector<int> groups;
    for (int s = 0; s <= kSymbolCount; ++s)
        if (weight[s] > 0)
            groups.push_back(s);
    const auto lightest = [&](int except) {
        int found = -1;
        for (const int s : groups)
            if (s != except && (found < 0 || weight[s] <= weight[found]))
                found = s;
        return found;
    };
    for (;;) {
        const int first = lightest(-1);
        const int second = lightest(first);
        if (second < 0)
            return length;
        weight[first] += weight[second];
        weight[second] = 0;
        groups.erase(std::find(groups.begin(), groups.end(), second));
        int tail = first;
        for (;; tail = next[tail]) {
            ++length[tail];
            if (next[tail] < 0)
                break;
        }
        next[tail] = second;
        for (int s = second; s >= 0; s = next[s])
            ++length[s];
    }
}

// Moves codes longer than 16 bits up, keeping the code complete.
std::array<int, kLongestBeforeLimit + 1> LimitLengths(const std::array<int, kSymbolCount + 1>& lengths)
{
    std::array<int, kLongestBeforeLimit + 1> perLength{};
    for (int length : lengths)
        if (length > 0)
            ++perLength[size_t(std::min(length, kLongestBeforeLimit))];
    for (int i = kLongestBeforeLimit; i > kMaxCodeLength; --i) {
        while (perLength[size_t(i)] > 0) {
            int j = i - 2;
            while (perLength[size_t(j)] == 0)
                --j;
            perLength[size_t(i)] -= 2;
            perLength[size_t(i - 1)] += 1;
            perLength[size_t(j + 1)] += 2;
            perLength[size_t(j)] -= 1;
        }
    }
    // The dummy's code goes: it is one of the longest.
    int longest = kMaxCodeLength;
    while (longest > 0 && perLength[size_t(longest)] == 0)
        --longest;
    if (longest > 0)
        --perLength[size_t(longest)];
    return perLength;
}

} // namespace

HuffmanTable DesignHuffmanTable(const std::array<uint32_t, kSymbolCount>& frequencies)
{
    HuffmanTable table;
    const bool any = std::any_of(frequencies.begin(), frequencies.end(), [](uint32_t f) { return f > 0; });
    if (!any)
        return table;
    const std::array<int, kSymbolCount + 1> lengths = CodeLengths(frequencies);
    const std::array<int, kLongestBeforeLimit + 1> perLength = LimitLengths(lengths);
    for (int i = 1; i <= kMaxCodeLength; ++i)
        table.counts[size_t(i - 1)] = uint8_t(perLength[size_t(i)]);
    // Symbols by rising length and number; the limit only moves lengths, so this order stays right.
    for (int length = 1; length <= kLongestBeforeLimit; ++length)
        for (int s = 0; s < kSymbolCount; ++s)
            if (lengths[size_t(s)] == length)
                table.symbols.push_back(uint8_t(s));
    return table;
}

std::array<HuffmanCode, kSymbolCount> CodesOf(const HuffmanTable& table)
{
    std::array<HuffmanCode, kSymbolCount> codes{};
    uint32_t code = 0;
    size_t index = 0;
    for (int length = 1; length <= kMaxCodeLength; ++length) {
        for (int n = 0; n < table.counts[size_t(length - 1)] && index < table.symbols.size(); ++n, ++index)
            codes[table.symbols[index]] = {uint16_t(code++), uint8_t(length)};
        code <<= 1;
    }
    return codes;
}

std::optional<HuffmanDecoder> HuffmanDecoder::Build(const HuffmanTable& table)
{
    const int total = std::accumulate(table.counts.begin(), table.counts.end(), 0);
    if (total > kSymbolCount || size_t(total) != table.symbols.size())
        return std::nullopt;
    HuffmanDecoder decoder;
    decoder.m_symbols = table.symbols;
    decoder.m_fast.assign(size_t(1) << kFastBits, FastEntry{});
    int32_t code = 0;
    int32_t index = 0;
    for (int length = 1; length <= kMaxCodeLength; ++length) {
        const int count = table.counts[size_t(length - 1)];
        decoder.m_firstIndex[size_t(length)] = index;
        decoder.m_firstCode[size_t(length)] = code;
        decoder.m_maxCode[size_t(length)] = count > 0 ? code + count - 1 : -1;
        if (code + count > (1 << length))
            return std::nullopt; // more codes of this length than fit
        for (int n = 0; n < count; ++n, ++code, ++index) {
            if (length > kFastBits)
                continue;
            const int spread = kFastBits - length;
            for (int32_t fill = 0; fill < (1 << spread); ++fill)
                decoder.m_fast[size_t((code << spread) | fill)] = {table.symbols[size_t(index)], uint8_t(length)};
        }
        code <<= 1;
    }
    return decoder;
}

int HuffmanDecoder::Decode(BitReader& in) const
{
    in.Refill();
    const int available = in.Available();
    if (available >= kFastBits) {
        const FastEntry entry = m_fast[in.Peek(kFastBits)];
        if (entry.length > 0) {
            in.Consume(entry.length);
            return entry.symbol;
        }
    }
    for (int length = 1; length <= kMaxCodeLength; ++length) {
        if (length > available)
            return kUnfinished;
        const int32_t code = int32_t(in.Peek(length));
        if (code <= m_maxCode[size_t(length)]) {
            in.Consume(length);
            return m_symbols[size_t(m_firstIndex[size_t(length)] + code - m_firstCode[size_t(length)])];
        }
    }
    return kNoCode;
}

} // namespace vx::wsq
