#pragma once
// Huffman tables as the file stores them (code counts per length and the symbols in code order), the
// encoder's table design from symbol counts, and a table-driven decoder that refuses inconsistent tables.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vx::wsq {

inline constexpr int kMaxCodeLength = 16;
inline constexpr int kSymbolCount = 256;

struct HuffmanTable
{
    std::array<uint8_t, kMaxCodeLength> counts{}; // counts[i]: codes of i + 1 bits
    std::vector<uint8_t> symbols;                 // in the order of their codes
};

// A code of at most 16 bits for every symbol that occurs, none of them all ones.
HuffmanTable DesignHuffmanTable(const std::array<uint32_t, kSymbolCount>& frequencies);

struct HuffmanCode
{
    uint16_t bits = 0;
    uint8_t length = 0; // 0: the symbol has no code
};

std::array<HuffmanCode, kSymbolCount> CodesOf(const HuffmanTable& table);

class BitReader;

class HuffmanDecoder
{
public:
    static constexpr int kUnfinished = -1; // the data end inside a code (the filling of the last byte)
    static constexpr int kNoCode = -2;     // 16 bits that match no code

    // Nothing when the table has more than 256 symbols or more codes of a length than fit.
    static std::optional<HuffmanDecoder> Build(const HuffmanTable& table);

    // The next symbol, or kUnfinished or kNoCode.
    int Decode(BitReader& in) const;

private:
    static constexpr int kFastBits = 10;
    struct FastEntry
    {
        uint8_t symbol = 0;
        uint8_t length = 0; // 0: the code is longer than kFastBits
    };

    HuffmanDecoder() = default;

    std::array<int32_t, kMaxCodeLength + 1> m_maxCode{}; // -1 where a length has no codes
    std::array<int32_t, kMaxCodeLength + 1> m_firstIndex{};
    std::array<int32_t, kMaxCodeLength + 1> m_firstCode{};
    std::vector<uint8_t> m_symbols;
    std::vector<FastEntry> m_fast;
};

} // namespace vx::wsq
