#pragma once
// The packed minutiae template that the extractor writes and the matcher reads (1028 bytes, little-endian).

#include <cstdint>

namespace vx {

struct MinutiaTemplate
{
    static constexpr int kMaxMinutiae = 255;

    uint32_t count = 0;                   // minutiae n, 0..255; the matcher reads only the low byte
    uint32_t minutiae[kMaxMinutiae] = {}; // n words sorted by direction, see the accessors below
    uint8_t clarity = 0;                  // ridge clarity 0..15
    uint8_t reserved[3] = {};
};
static_assert(sizeof(MinutiaTemplate) == 1028);

// Minutia word: bit 31 type (1 bifurcation, 0 ridge ending), bits 20..30 column, bits 9..19 row (rows count
// from the edge that the image's first row lies on), bits 0..8 direction in degrees 0..359.
constexpr bool MinutiaIsBifurcation(uint32_t word)
{
    return (word >> 31) != 0;
}
constexpr int MinutiaX(uint32_t word)
{
    return int((word >> 20) & 0x7FF);
}
constexpr int MinutiaY(uint32_t word)
{
    return int((word >> 9) & 0x7FF);
}
constexpr int MinutiaDirection(uint32_t word)
{
    return int(word & 0x1FF);
}

// One finger segment's measures (nine u16 words), filled by CVXMTAlgorithm::VXMT_MeasureSegmentGeometry.
struct SegmentGeometry
{
    uint16_t label = 0;        // written by the caller
    uint16_t width = 0;        // right - left
    uint16_t creaseHeight = 0; // creaseEnd - creaseStart + 1, or 0
    uint16_t highRow = 0;      // largest row below 300 holding a finger pixel
    uint16_t lowRow = 0;       // smallest row holding a finger pixel
    uint16_t left = 0;         // first finger column of the widest row
    uint16_t right = 0;        // left + pixel count of the widest row
    uint16_t creaseEnd = 0;    // last row of the joint-crease band
    uint16_t creaseStart = 0;  // first row of the joint-crease band
};
static_assert(sizeof(SegmentGeometry) == 18);

} // namespace vx
