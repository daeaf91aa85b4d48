#pragma once
// Coded data: bits fill bytes from the most significant end, and every data byte FF is followed by a 00 so
// that FF with anything else is a marker, which ends the data.

#include "common/byte_writer.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace vx::wsq {

class BitWriter
{
public:
    explicit BitWriter(ByteWriter& out) : m_out(out) {}

    // The low `count` bits of `bits`, most significant first; count is at most 16.
    void Put(uint32_t bits, int count)
    {
        m_pending = (m_pending << count) | (bits & ((1u << count) - 1));
        m_pendingCount += count;
        while (m_pendingCount >= 8) {
            m_pendingCount -= 8;
            Byte(uint8_t(m_pending >> m_pendingCount));
        }
        m_pending &= (1u << m_pendingCount) - 1;
    }

    // Fills the last byte with 1 bits.
    void Finish()
    {
        if (m_pendingCount > 0)
            Put((1u << (8 - m_pendingCount)) - 1, 8 - m_pendingCount);
    }

private:
    void Byte(uint8_t value)
    {
        m_out.U8(value);
        if (value == 0xFF)
            m_out.U8(0x00);
    }

    ByteWriter& m_out;
    uint32_t m_pending = 0;
    int m_pendingCount = 0;
};

class BitReader
{
public:
    BitReader(std::span<const uint8_t> bytes, size_t position) : m_bytes(bytes), m_position(position) {}

    // Tops the buffer up to at least 57 bits, unless the data reach a marker or their end.
    void Refill()
    {
        while (m_count <= 56 && !m_stopped) {
            if (m_position >= m_bytes.size()) {
                m_stopped = true;
                break;
            }
            const uint8_t value = m_bytes[m_position];
            if (value == 0xFF) {
                if (m_position + 1 >= m_bytes.size() || m_bytes[m_position + 1] != 0x00) {
                    m_stopped = true;
                    break;
                }
                ++m_position;
            }
            ++m_position;
            m_buffer |= uint64_t(value) << (56 - m_count);
            m_count += 8;
        }
    }

    int Available() const { return m_count; }
    // The next n bits (1..32) without taking them; the caller has checked Available().
    uint32_t Peek(int n) const { return uint32_t(m_buffer >> (64 - n)); }
    void Consume(int n)
    {
        m_buffer <<= n;
        m_count -= n;
    }

    // The next n bits (at most 16), or false when the data end first.
    bool Raw(int n, uint32_t& value)
    {
        Refill();
        if (n > m_count)
            return false;
        value = Peek(n);
        Consume(n);
        return true;
    }

    // At a restart marker: the unfinished bits before it are dropped and reading goes on after it.
    bool SkipRestartMarker()
    {
        if (!m_stopped || m_position + 1 >= m_bytes.size() || (m_bytes[m_position + 1] & 0xF8) != 0xB0)
            return false;
        m_position += 2;
        m_buffer = 0;
        m_count = 0;
        m_stopped = false;
        return true;
    }

    // Where the marker after the data starts (or the end of the bytes).
    size_t Position() const { return m_position; }

private:
    std::span<const uint8_t> m_bytes;
    size_t m_position;
    uint64_t m_buffer = 0; // m_count valid bits, from the top
    int m_count = 0;
    bool m_stopped = false;
};

} // namespace vx::wsq
