#pragma once
// Small helpers that the image steps of the engine share: clamping, the finger region and its scaling.

#include "imaging/reconstruction/frame_info.h"

#include <algorithm>
#include <cstdint>

namespace vx::steps {

inline uint8_t ClampByte(int value)
{
    return uint8_t(std::clamp(value, 0, 255));
}

// A rectangle of pixels, bounds inclusive.
struct Rect
{
    int left = 0, right = -1, top = 0, bottom = -1;
    bool Empty() const { return right < left || bottom < top; }
};

// The finger region of FrameInfo as written there.
inline Rect RegionOf(const FrameInfo& info)
{
    return {info.roiLeft, info.roiRight, info.roiTop, info.roiBottom};
}

// Keeps a rectangle inside columns lo..hiX and rows lo..hiY (inclusive).
inline Rect ClipRect(Rect r, int loX, int hiX, int loY, int hiY)
{
    r.left = std::max(r.left, loX);
    r.right = std::min(r.right, hiX);
    r.top = std::max(r.top, loY);
    r.bottom = std::min(r.bottom, hiY);
    return r;
}

// Raw-frame region to final-image coordinates (x * Wf / Wr, y * Hf / Hr, truncating).
inline Rect ScaleRegion(const FrameInfo& info, int rawWidth, int rawHeight, int finalWidth, int finalHeight)
{
    if (rawWidth <= 0 || rawHeight <= 0)
        return {};
    return {int(int64_t(info.roiLeft) * finalWidth / rawWidth), int(int64_t(info.roiRight) * finalWidth / rawWidth),
            int(int64_t(info.roiTop) * finalHeight / rawHeight),
            int(int64_t(info.roiBottom) * finalHeight / rawHeight)};
}

// Sum of the eight neighbours of pixel p in an image of the given stride.
inline int NeighbourSum(const uint8_t* p, int stride)
{
    return p[-stride - 1] + p[-stride] + p[-stride + 1] + p[-1] + p[1] + p[stride - 1] + p[stride] + p[stride + 1];
}

inline int CrossSum(const uint8_t* p, int stride)
{
    return p[-stride] + p[stride] + p[-1] + p[1];
}

inline int DiagonalSum(const uint8_t* p, int stride)
{
    return p[-stride - 1] + p[-stride + 1] + p[stride - 1] + p[stride + 1];
}

} // namespace vx::steps
