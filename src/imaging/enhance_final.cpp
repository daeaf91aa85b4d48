// Final-image enhancement of the TARVEN, VALDORIN and ORVELLO results: impulse removal weighted by the
// gradient energy, then alternating sharpening and smoothing, all inside the finger region.
#include "imaging/image_steps.h"
#include "imaging/vx_algorithm.h"

#include <cstring>

namespace vx {

using steps::ClampByte;
using steps::Rect;

namespace {

struct EnhanceContext
{
    int width;
    Rect region; // final coordinates, inclusive, at least one pixel inside the border
    uint8_t* work;
    uint8_t* dst;
    const uint8_t* weight;
    int size;
};

int BlendToward(int mean, int centre, int weight)
{
    return ((255 - weight) * mean + weight * centre) / 255;
}

// Bright impulses: brighter than their neighbours' mean by at least half the mean level, with at most
// one brighter neighbour.
void RemoveBrightImpulses(const EnhanceContext& c, int meanLevel)
{
    for (int y = c.region.top; y <= c.region.bottom; ++y)
        for (int x = c.region.left; x <= c.region.right; ++x) {
            const size_t i = size_t(y) * c.width + x;
            const uint8_t* p = c.work + i;
            const int centre = *p;
            const int mean = steps::NeighbourSum(p, c.width) / 8;
            const int brighter = (p[-c.width - 1] > centre) + (p[-c.width] > centre) + (p[-c.width + 1] > centre) +
                                 (p[-1] > centre) + (p[1] > centre) + (p[c.width - 1] > centre) +
                                 (p[c.width] > centre) + (p[c.width + 1] > centre);
            if (centre > mean && centre - meanLevel / 2 - mean >= 0 && brighter <= 1)
                c.dst[i] = uint8_t(BlendToward(mean, centre, c.weight[i]));
        }
}

void RemoveDarkImpulses(const EnhanceContext& c)
{
    for (int y = c.region.top; y <= c.region.bottom; ++y)
        for (int x = c.region.left; x <= c.region.right; ++x) {
            const size_t i = size_t(y) * c.width + x;
            const uint8_t* p = c.work + i;
            const int centre = *p;
            const int mean = steps::NeighbourSum(p, c.width) / 8;
            const int darker = (p[-c.width - 1] < centre) + (p[-c.width] < centre) + (p[-c.width + 1] < centre) +
                               (p[-1] < centre) + (p[1] < centre) + (p[c.width - 1] < centre) + (p[c.width] < centre) +
                               (p[c.width + 1] < centre);
            if (centre < mean && darker <= 4)
                c.dst[i] = uint8_t(BlendToward(mean, centre, c.weight[i]));
        }
}

// Unsharp step against the 32-8-1 mean; negative differences count half (rounded down).
void Sharpen(const EnhanceContext& c, int gain)
{
    for (int y = c.region.top; y <= c.region.bottom; ++y)
        for (int x = c.region.left; x <= c.region.right; ++x) {
            const size_t i = size_t(y) * c.width + x;
            if (c.dst[i] >= 255)
                continue;
            const uint8_t* p = c.work + i;
            const int centre = *p;
            const int mean = (32 * centre + 8 * steps::CrossSum(p, c.width) + steps::DiagonalSum(p, c.width)) / 68;
            const int e = centre - mean;
            const int step = e >= 0 ? e : (e >> 1);
            c.dst[i] = ClampByte(centre + gain * step);
        }
}

void Smooth(const EnhanceContext& c)
{
    for (int y = c.region.top; y <= c.region.bottom; ++y)
        for (int x = c.region.left; x <= c.region.right; ++x) {
            const size_t i = size_t(y) * c.width + x;
            const uint8_t* p = c.work + i;
            c.dst[i] = uint8_t((16 * *p + 8 * steps::CrossSum(p, c.width) + steps::DiagonalSum(p, c.width)) / 52);
        }
}

void Commit(const EnhanceContext& c)
{
    std::memcpy(c.work, c.dst, size_t(c.size));
}

// The buffers of one enhancement: the final image's size, the engine's gradient and weight maps.
struct EnhanceBuffers
{
    int width;
    int height;
    uint32_t* energy;
    uint8_t* weight;
};

// `region` is in final-image pixels, not yet kept off the edge; an empty finger region copies the image.
void EnhanceInRegion(const uint8_t* src, uint8_t* dst, uint8_t* work, const EnhanceBuffers& buffers, const FrameInfo& f,
                     Rect unclipped)
{
    const int Wf = buffers.width;
    const int Hf = buffers.height;
    const int F = Wf * Hf;
    const Rect region = steps::ClipRect(unclipped, 1, Wf - 2, 1, Hf - 2);
    if ((f.roiLeft == f.roiRight && f.roiTop == f.roiBottom) || region.Empty()) {
        std::memcpy(dst, src, size_t(F));
        return;
    }

    // Ridges bright inside the region; M is the mean level of the non-white work pixels.
    std::memset(work, 255, size_t(F));
    int64_t levelSum = 0;
    int64_t levelCount = 0;
    for (int y = region.top; y <= region.bottom; ++y)
        for (int x = region.left; x <= region.right; ++x) {
            const size_t i = size_t(y) * Wf + x;
            work[i] = uint8_t(255 - src[i]);
            if (work[i] < 245) {
                levelSum += work[i];
                ++levelCount;
            }
        }
    std::memcpy(dst, work, size_t(F));
    const int meanLevel = levelCount > 0 ? int(levelSum / levelCount) : 0;

    uint32_t* energy = buffers.energy;
    uint32_t lowest = UINT32_MAX;
    uint32_t highest = 0;
    for (int y = region.top; y <= region.bottom; ++y)
        for (int x = region.left; x <= region.right; ++x) {
            const uint8_t* p = src + size_t(y) * Wf + x;
            const int gx = (p[-Wf + 1] + p[1] + p[Wf + 1]) - (p[-Wf - 1] + p[-1] + p[Wf - 1]);
            const int gy = (p[Wf - 1] + p[Wf] + p[Wf + 1]) - (p[-Wf - 1] + p[-Wf] + p[-Wf + 1]);
            const uint32_t e = uint32_t(gx * gx + gy * gy);
            energy[size_t(y) * Wf + x] = e;
            lowest = std::min(lowest, e);
            highest = std::max(highest, e);
        }
    if (highest == lowest) {
        std::memcpy(dst, src, size_t(F));
        return;
    }
    uint8_t* weight = buffers.weight;
    for (int y = region.top; y <= region.bottom; ++y)
        for (int x = region.left; x <= region.right; ++x) {
            const size_t i = size_t(y) * Wf + x;
            weight[i] = uint8_t((uint64_t(energy[i] - lowest) * 63 / (highest - lowest)) * 4);
        }

    const EnhanceContext c{Wf, region, work, dst, weight, F};
    RemoveBrightImpulses(c, meanLevel);
    Commit(c);
    RemoveDarkImpulses(c);
    Commit(c);
    for (int pass = 0; pass < 2; ++pass) {
        Sharpen(c, 2);
        Commit(c);
        Smooth(c);
        Commit(c);
    }
    Sharpen(c, 6);
    InvertImage(dst, dst, F);
}

} // namespace

void CVxAlgorithm::Image_EnhanceFinal(const uint8_t* src, uint8_t* dst, uint8_t* work)
{
    const PlaneGeometry& g = m_geom.final;
    const EnhanceBuffers buffers{g.width, g.height, m_pGradientMap.data(), m_pWeightMap.data()};
    EnhanceInRegion(src, dst, work, buffers, m_frameInfo,
                    steps::ScaleRegion(m_frameInfo, m_geom.raw.width, m_geom.raw.height, g.width, g.height));
}

// The record's region is already in final-image pixels.
void CVxAlgorithm::Enhanced_EnhanceFinal(const uint8_t* src, uint8_t* dst, uint8_t* work, int32_t width, int32_t height,
                                         FrameInfo record)
{
    const EnhanceBuffers buffers{width, height, m_pGradientMap.data(), m_pWeightMap.data()};
    EnhanceInRegion(src, dst, work, buffers, record, steps::RegionOf(record));
}

} // namespace vx
