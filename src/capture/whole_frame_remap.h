#pragma once
// The type-6 live view at preview level 0: its lens map applied straight to the frame, in place of the
// conditioning chain. Portable.

#include <cstdint>

namespace vx::capture {

// A finger region in frame pixels, inclusive bounds as the analysis writes them.
struct WholeFrameRegion
{
    int left, right, top, bottom;
};

// Writes the inverted bilinear value of each map word (index << 10 | b << 5 | a: a the row weight and b the
// column weight of the top-left source pixel, in 1/32) for the output pixels of the region scaled to the
// output; other output pixels are left as they are. A word of all ones, or one whose four source pixels
// would leave the frame, leaves its pixel as it is too: the caller fills the output white first.
void RemapWholeFrameType6(const uint32_t* map, const uint8_t* frame, int frameWidth, int frameHeight,
                          const WholeFrameRegion& region, uint8_t* out, int outWidth, int outHeight);

} // namespace vx::capture
