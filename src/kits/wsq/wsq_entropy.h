#pragma once
// The indices as symbols: runs of zeros and index values, each a Huffman code, some followed by raw bits.

#include "kits/wsq/wsq_huffman.h"

#include "common/byte_writer.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace vx::wsq {

// Adds the symbols of one block to `frequencies`.
void CountSymbols(std::span<const int32_t> indices, std::array<uint32_t, kSymbolCount>& frequencies);

// The coded data of one block, its last byte filled up with 1 bits.
void WriteBlockData(std::span<const int32_t> indices, const std::array<HuffmanCode, kSymbolCount>& codes,
                    ByteWriter& out);

// Decodes a block's data from `position` up to the marker after it, appending to `indices` but never beyond
// `limit` of them. On success `position` is at that marker. False for corrupt data.
bool ReadBlockData(std::span<const uint8_t> bytes, size_t& position, const HuffmanDecoder& decoder,
                   std::vector<int32_t>& indices, size_t limit);

} // namespace vx::wsq
