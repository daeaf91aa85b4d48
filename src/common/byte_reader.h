#pragma once
// A cursor over bytes that came from outside (device memory, cache files, WSQ streams). Every read checks
// the bounds; a read past the end sets the failed flag, returns 0 and leaves the cursor at the end, so a
// parser can read a whole record and test Ok() once.

#include <cstddef>
#include <cstdint>
#include <span>

namespace vx {

class ByteReader
{
public:
    ByteReader(const uint8_t* data, size_t size) : m_data(data), m_size(data ? size : 0) {}
    explicit ByteReader(std::span<const uint8_t> bytes) : ByteReader(bytes.data(), bytes.size()) {}

    bool Ok() const { return !m_failed; }
    size_t Position() const { return m_position; }
    size_t Remaining() const { return m_size - m_position; }
    size_t Size() const { return m_size; }

    uint8_t U8() { return Have(1) ? m_data[m_position++] : 0; }

    uint16_t U16BE() { return uint16_t(Take(2, true)); }
    uint32_t U32BE() { return uint32_t(Take(4, true)); }
    uint16_t U16LE() { return uint16_t(Take(2, false)); }
    uint32_t U32LE() { return uint32_t(Take(4, false)); }
    int16_t I16LE() { return int16_t(U16LE()); }
    int32_t I32LE() { return int32_t(U32LE()); }

    // The next n bytes, or an empty span (and failure) when fewer are left.
    std::span<const uint8_t> Bytes(size_t n)
    {
        if (!Have(n))
            return {};
        std::span<const uint8_t> bytes(m_data + m_position, n);
        m_position += n;
        return bytes;
    }

    bool Skip(size_t n)
    {
        if (!Have(n))
            return false;
        m_position += n;
        return true;
    }

    bool Seek(size_t position)
    {
        if (position > m_size) {
            Fail();
            return false;
        }
        m_position = position;
        return true;
    }

    void Fail()
    {
        m_failed = true;
        m_position = m_size;
    }

private:
    bool Have(size_t n)
    {
        if (m_failed || n > m_size - m_position) {
            Fail();
            return false;
        }
        return true;
    }

    uint64_t Take(size_t n, bool bigEndian)
    {
        if (!Have(n))
            return 0;
        uint64_t value = 0;
        for (size_t i = 0; i < n; ++i) {
            const uint64_t byte = m_data[m_position + (bigEndian ? i : n - 1 - i)];
            value = (value << 8) | byte;
        }
        m_position += n;
        return value;
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
    bool m_failed = false;
};

} // namespace vx
