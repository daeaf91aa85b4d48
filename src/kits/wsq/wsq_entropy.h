#pragma once
// The indices as symbols: runs of zeros and index values, each a Huffman code, some followed by raw bits.

#include "kits/wsq/wsq_huffman.h"
#include "kits/wsq/wsq_tree.h"

#include "common/byte_writer.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace vx::wsq {

class Dequantizer;

// The symbols of one block, gathered from its indices in file order, then counted and written.
class SymbolStream
{
public:
    // Indices that follow those before; a run of zeros goes on across calls, rows and subbands.
    void Append(std::span<const int32_t> indices);
    // Ends the block, and the run of zeros with it.
    void Finish();
    // Room for the symbols of `indices` indices (at most one symbol each), so that the stream never moves.
    void Reserve(size_t indices) { m_items.reserve(indices + 1); }

    void CountInto(std::array<uint32_t, kSymbolCount>& frequencies) const;
    // The coded data, the last byte filled up with 1 bits.
    void Write(const std::array<HuffmanCode, kSymbolCount>& codes, ByteWriter& out) const;

private:
    void FlushRun();
    void Emit(int symbol, uint32_t raw = 0) { m_items.push_back(uint32_t(symbol) | raw << 8); }

    uint32_t m_run = 0;
    std::vector<uint32_t> m_items; // symbol, and above it the raw bits that follow its code
};

// Decodes a block's data from `position` up to the marker after it, handing the indices on. On success
// `position` is at that marker. False for corrupt data, or more indices than the subbands hold.
bool ReadBlockData(std::span<const uint8_t> bytes, size_t& position, const HuffmanDecoder& decoder,
                   Dequantizer& indices);

} // namespace vx::wsq
