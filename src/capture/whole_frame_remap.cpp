#include "capture/whole_frame_remap.h"

#include <algorithm>
#include <cstddef>

namespace vx::capture {

namespace {

constexpr uint32_t kNoSource = 0xFFFFFFFFu;

int Bilinear(const uint8_t* f, uint32_t p, int w, int rowWeight, int columnWeight)
{
    return (rowWeight * columnWeight * f[p] + rowWeight * (32 - columnWeight) * f[p + 1] +
            (32 - rowWeight) * columnWeight * f[p + w] + (32 - rowWeight) * (32 - columnWeight) * f[p + w + 1]) >>
           10;
}

} // namespace

void RemapWholeFrameType6(const uint32_t* map, const uint8_t* frame, int frameWidth, int frameHeight,
                          const WholeFrameRegion& region, uint8_t* out, int outWidth, int outHeight)
{
    const int w = frameWidth, h = frameHeight;
    if (w < 2 || h < 2)
        return;
    const int x0 = std::max(outWidth * region.left / w, 0), x1 = std::min(outWidth * region.right / w, outWidth);
    const int y0 = std::max(outHeight * region.top / h, 0), y1 = std::min(outHeight * region.bottom / h, outHeight);
    const uint32_t lastTopLeft = static_cast<uint32_t>(w * h - w - 2); // p + w + 1 is the last pixel
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const uint32_t word = map[static_cast<size_t>(y) * outWidth + x];
            const uint32_t p = word >> 10;
            if (word == kNoSource || p > lastTopLeft)
                continue;
            const int v = Bilinear(frame, p, w, static_cast<int>(word & 31u), static_cast<int>((word >> 5) & 31u));
            out[static_cast<size_t>(y) * outWidth + x] = static_cast<uint8_t>(255 - v);
        }
    }
}

} // namespace vx::capture
