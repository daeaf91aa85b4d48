#pragma once
// Appends bytes to a growing buffer: the one writer behind records, cache files and encoded streams.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace vx {

class ByteWriter
{
public:
    size_t Size() const { return m_bytes.size(); }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    std::vector<uint8_t> Take() { return std::move(m_bytes); }

    void U8(uint8_t value) { m_bytes.push_back(value); }
    void U16BE(uint16_t value) { Put(value, 2, true); }
    void U24BE(uint32_t value) { Put(value, 3, true); }
    void U32BE(uint32_t value) { Put(value, 4, true); }
    void U16LE(uint16_t value) { Put(value, 2, false); }
    void U32LE(uint32_t value) { Put(value, 4, false); }
    void Bytes(std::span<const uint8_t> bytes) { m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end()); }
    void Fill(uint8_t value, size_t count) { m_bytes.insert(m_bytes.end(), count, value); }

    // Overwrites a field written earlier (a length that is known only at the end).
    void PatchU16BE(size_t offset, uint16_t value) { Patch(offset, value, 2, true); }
    void PatchU32BE(size_t offset, uint32_t value) { Patch(offset, value, 4, true); }
    void PatchU32LE(size_t offset, uint32_t value) { Patch(offset, value, 4, false); }

private:
    void Put(uint64_t value, int n, bool bigEndian)
    {
        for (int i = 0; i < n; ++i) {
            const int shift = 8 * (bigEndian ? n - 1 - i : i);
            m_bytes.push_back(uint8_t(value >> shift));
        }
    }

    void Patch(size_t offset, uint64_t value, int n, bool bigEndian)
    {
        for (int i = 0; i < n; ++i) {
            const int shift = 8 * (bigEndian ? n - 1 - i : i);
            m_bytes.at(offset + size_t(i)) = uint8_t(value >> shift);
        }
    }

    std::vector<uint8_t> m_bytes;
};

} // namespace vx
