#pragma once
// Regions and integral images shared by the reconstruction steps. A region is a pixel rectangle with
// exclusive upper bounds (x0 <= x < x1, y0 <= y < y1), always clipped to the image it is used on.

#include "imaging/reconstruction/frame_info.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>

namespace vx::recon {

struct Region
{
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;

    bool Empty() const { return x1 <= x0 || y1 <= y0; }
    // Keeps the region inside columns lo..hi - 1 and rows lo..hi - 1 of each axis.
    Region Within(int loX, int hiX, int loY, int hiY) const
    {
        return {std::max(x0, loX), std::min(x1, hiX), std::max(y0, loY), std::min(y1, hiY)};
    }
};

// How the finger region of FrameInfo is taken. Flat captures of the newer sensors keep it in half-size
// units, so the steps on full frames double it; rolled captures keep it in crop pixels and use it as is.
enum class RegionForm
{
    Plain,   // x0 .. x1
    Doubled, // 2 x0 .. 2 x1
    Widened, // 2 x0 - 2 .. 2 x1 + 2
};

// Every pixel of any image, once clipped to it: the lit part of an image about which nothing is known.
inline constexpr Region kWholeImage{0, INT_MAX, 0, INT_MAX};

inline Region ClipToImage(Region r, int width, int height)
{
    r.x0 = std::clamp(r.x0, 0, std::max(width, 0));
    r.x1 = std::clamp(r.x1, 0, std::max(width, 0));
    r.y0 = std::clamp(r.y0, 0, std::max(height, 0));
    r.y1 = std::clamp(r.y1, 0, std::max(height, 0));
    return r;
}

inline Region Intersection(const Region& a, const Region& b)
{
    return a.Within(b.x0, b.x1, b.y0, b.y1);
}

// The finger region in the given form, clipped to width x height. Rolled captures always use the plain form.
inline Region FingerRegion(const FrameInfo* info, bool rolled, RegionForm form, int width, int height)
{
    if (info == nullptr)
        return {};
    Region r{info->roiLeft, info->roiRight, info->roiTop, info->roiBottom};
    if (!rolled && form != RegionForm::Plain) {
        const int widen = form == RegionForm::Widened ? 2 : 0;
        r = {2 * r.x0 - widen, 2 * r.x1 + widen, 2 * r.y0 - widen, 2 * r.y1 + widen};
    }
    return ClipToImage(r, width, height);
}

// A summed-area table over one area of an image: I(x, y) is the sum over the area's columns up to x and
// rows up to y. Lookups left of or above the area are 0; lookups right of or below it read the last summed
// column and row, so that a window reaching out of the area sums only what lies inside it. The sums wrap in
// 32 bits unsigned: a window's sum, taken as a difference, stays exact while it is below 2^32.
class AreaIntegral
{
public:
    AreaIntegral(uint32_t* buffer, const Region& area) : m_sums(buffer), m_area(area), m_stride(area.x1 - area.x0) {}

    template <typename Pixel, typename Value> void Build(const Pixel* image, int imageStride, Value value)
    {
        for (int y = m_area.y0; y < m_area.y1; ++y) {
            const Pixel* row = image + size_t(y) * size_t(imageStride);
            uint32_t* out = m_sums + size_t(y - m_area.y0) * size_t(m_stride);
            const uint32_t* above = y > m_area.y0 ? out - m_stride : nullptr;
            uint32_t rowSum = 0;
            for (int x = m_area.x0; x < m_area.x1; ++x) {
                rowSum += value(row[x]);
                out[x - m_area.x0] = rowSum + (above != nullptr ? above[x - m_area.x0] : 0u);
            }
        }
    }

    uint32_t At(int x, int y) const
    {
        if (x < m_area.x0 || y < m_area.y0 || m_area.Empty())
            return 0;
        x = std::min(x, m_area.x1 - 1) - m_area.x0;
        y = std::min(y, m_area.y1 - 1) - m_area.y0;
        return m_sums[size_t(y) * size_t(m_stride) + size_t(x)];
    }

    // The sums of row y of the area, indexed by image column.
    const uint32_t* Row(int y) const { return m_sums + ptrdiff_t(y - m_area.y0) * m_stride - m_area.x0; }

    // Sum over columns xa + 1 .. xb and rows ya + 1 .. yb.
    uint32_t Window(int xa, int xb, int ya, int yb) const
    {
        if (xa >= m_area.x0 && ya >= m_area.y0 && xb < m_area.x1 && yb < m_area.y1) {
            const uint32_t* above = Row(ya);
            const uint32_t* below = Row(yb);
            return below[xb] - below[xa] - above[xb] + above[xa];
        }
        return At(xb, yb) - At(xa, yb) - At(xb, ya) + At(xa, ya);
    }

private:
    uint32_t* m_sums;
    Region m_area;
    int m_stride;
};

inline uint32_t Identity(uint32_t v)
{
    return v;
}

inline uint32_t Square(uint32_t v)
{
    return v * v;
}

} // namespace vx::recon
