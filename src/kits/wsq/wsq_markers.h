#pragma once
// Markers of the WSQ stream and its scaled numbers (an integer and a power of ten).

#include "common/byte_reader.h"
#include "common/byte_writer.h"

#include <cmath>
#include <cstdint>

namespace vx::wsq {

enum Marker : uint16_t
{
    kStartOfImage = 0xFFA0,
    kEndOfImage = 0xFFA1,
    kFrame = 0xFFA2,
    kBlock = 0xFFA3,
    kFilterTaps = 0xFFA4,
    kQuantTable = 0xFFA5,
    kHuffmanTables = 0xFFA6,
    kRestartInterval = 0xFFA7,
    kComment = 0xFFA8,
};

inline constexpr int kHuffmanTableSlots = 8;
// A segment's length counts itself, so its body is at most this long.
inline constexpr size_t kLargestSegmentBody = 65533;

// A non-negative value as v / 10^e, with the largest e that keeps v below `largest`; values of `largest` and
// more cannot be written.
inline void WriteScaled(ByteWriter& out, double value, bool wide)
{
    const double largest = wide ? 4294967295.0 : 65535.0;
    int exponent = 0;
    double scaled = value;
    if (value > 0)
        while (exponent < 255 && scaled * 10 < largest) {
            scaled *= 10;
            ++exponent;
        }
    const auto integer = uint32_t(std::llround(value * std::pow(10.0, exponent)));
    out.U8(uint8_t(exponent));
    if (wide)
        out.U32BE(integer);
    else
        out.U16BE(uint16_t(integer));
}

inline double ReadScaled(ByteReader& in, bool wide)
{
    const int exponent = in.U8();
    const double integer = wide ? double(in.U32BE()) : double(in.U16BE());
    return integer / std::pow(10.0, exponent);
}

} // namespace vx::wsq
