// The image steps of the reconstruction pipelines. Each step family is written once, over an image, an
// area and its constants; the members of CSBD_Alg only choose those for their image (the work frame, the
// half-size frame of type 14 or the enlarged image of types 4, 12 and 13).
#include "imaging/reconstruction/plane_steps.h"
#include "imaging/reconstruction/sbd_alg.h"
#include "imaging/reconstruction/work_region.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vx {

using recon::AreaIntegral;
using recon::Region;
using recon::RegionForm;

namespace {

constexpr int kLevels = 1024;

template <typename Pixel> int NeighbourSum(const Pixel* p, int stride)
{
    return p[-stride - 1] + p[-stride] + p[-stride + 1] + p[-1] + p[1] + p[stride - 1] + p[stride] + p[stride + 1];
}

template <typename Pixel> void CopyImage(const Pixel* src, Pixel* dst, int width, int height)
{
    std::memcpy(dst, src, size_t(width) * size_t(height) * sizeof(Pixel));
}

// A plane of the engine and the area a step works on.
struct StepImage
{
    int width, height;
    Region area;
};

// ---------------------------------------------------------------------------------------------------------
// Rare bright levels: isolated bright specks (dust, hot pixels) take the mean of their neighbours.

constexpr int kFirstCountedLevel = 16; // darker levels are background and never count

void RemoveRareLevels(const uint16_t* src, uint16_t* dst, const StepImage& image, double limitPercent)
{
    CopyImage(src, dst, image.width, image.height);
    const Region& a = image.area;
    int32_t histogram[kLevels] = {};
    for (int y = a.y0; y < a.y1; ++y)
        for (int x = a.x0; x < a.x1; ++x)
            ++histogram[std::min<int>(src[size_t(y) * image.width + x], kLevels - 1)];
    int64_t total = 0;
    int top = 0;
    for (int v = 0; v < kLevels; ++v) {
        total += v >= kFirstCountedLevel ? histogram[v] : 0;
        top = histogram[v] > 0 ? v : top;
    }
    if (total == 0)
        return; // a blank area has no rare level
    const int threshold = std::max(0, int(top - top * 0.2));
    bool rare[kLevels];
    for (int v = 0; v < kLevels; ++v)
        rare[v] = v >= threshold && double(histogram[v]) * 100.0 / double(total) <= limitPercent;
    for (int y = a.y0; y < a.y1; ++y)
        for (int x = a.x0; x < a.x1; ++x) {
            const size_t i = size_t(y) * image.width + x;
            if (rare[std::min<int>(src[i], kLevels - 1)])
                dst[i] = uint16_t(NeighbourSum(src + i, image.width) / 8);
        }
}

// ---------------------------------------------------------------------------------------------------------
// Adaptive smoothing: bright (valley) pixels of flat neighbourhoods are pulled toward their neighbours'
// mean; ridged detail (standard deviation over 115 levels) is left alone.

struct SmoothingBuffers
{
    uint32_t* sums;
    uint32_t* squares;
};

float SmoothingWeight(int v, uint32_t sum, uint32_t squares)
{
    const float mean = float(sum) / 25.0f;
    const float variance = float(squares) / 25.0f - mean * mean;
    const float detail = variance < 225.0f ? 0.0f : variance > 13225.0f ? 1.0f : (std::sqrt(variance) - 15.0f) / 100.0f;
    return (1.0f - detail) * std::min(float(v) / 255.0f, 1.0f);
}

void SmoothIn(const uint16_t* src, uint16_t* dst, const StepImage& image, bool halfStrength, SmoothingBuffers buffers)
{
    CopyImage(src, dst, image.width, image.height);
    const Region& a = image.area;
    AreaIntegral sums(buffers.sums, a);
    AreaIntegral squares(buffers.squares, a);
    sums.Build(src, image.width, recon::Identity);
    squares.Build(src, image.width, recon::Square);
    for (int y = a.y0; y < a.y1; ++y)
        for (int x = a.x0; x < a.x1; ++x) {
            const size_t i = size_t(y) * image.width + x;
            const int v = src[i];
            if (v == 0)
                continue; // weight 0: the pixel stays as it is
            const float g =
                SmoothingWeight(v, sums.Window(x - 3, x + 2, y - 3, y + 2), squares.Window(x - 3, x + 2, y - 3, y + 2));
            const int neighbours = NeighbourSum(src + i, image.width);
            if (halfStrength)
                dst[i] = uint16_t(int(float(neighbours / 8) * g + (2.0f - g) * float(v)) / 2);
            else
                dst[i] = uint16_t(float(int(float(neighbours) * 0.125f + 0.5f)) * g + (1.0f - g) * float(v));
        }
}

// ---------------------------------------------------------------------------------------------------------
// Ridge darkening: pixels below the mean of the 9 x 9 window ending at (x + 4, y + 4) get darker, the
// lighter ones less. Never brightens.

void DarkenIn(const uint8_t* src, uint8_t* dst, const StepImage& image, double strength, uint32_t* sumsBuffer)
{
    CopyImage(src, dst, image.width, image.height);
    if (strength == 0.0)
        return;
    const Region& a = image.area;
    AreaIntegral sums(sumsBuffer, a);
    sums.Build(src, image.width, recon::Identity);
    for (int y = a.y0; y < a.y1; ++y) {
        const int r0 = std::max(0, y - 5), r1 = std::min(image.height - 1, y + 4);
        for (int x = a.x0; x < a.x1; ++x) {
            const size_t i = size_t(y) * image.width + x;
            const int v = src[i];
            const int c0 = std::max(0, x - 5), c1 = std::min(image.width - 1, x + 4);
            const int cells = (c1 - c0) * (r1 - r0);
            if (v == 0 || cells <= 0)
                continue;
            // The window sum is unsigned 32-bit, so an unsigned 32-bit division gives what a 64-bit one
            // would, without the 64-bit division's library call of a 32-bit build.
            const int mean = int(sums.Window(c0, c1, r0, r1) / uint32_t(cells));
            if (v < mean)
                dst[i] = uint8_t(std::max(0, v + int((1.0 - v / 255.0) * (v - mean) * strength)));
        }
    }
}

} // namespace

// A lit pixel with at least 7 dark neighbours of 8 is noise.
void ClearIsolatedPixels(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, Region area)
{
    area = area.Within(1, width - 1, 1, height - 1);
    for (int y = area.y0; y < area.y1; ++y)
        for (int x = area.x0; x < area.x1; ++x) {
            const uint8_t* p = src + size_t(y) * width + x;
            if (*p == 0)
                continue;
            const int zeros = (p[-width - 1] == 0) + (p[-width] == 0) + (p[-width + 1] == 0) + (p[-1] == 0) +
                              (p[1] == 0) + (p[width - 1] == 0) + (p[width] == 0) + (p[width + 1] == 0);
            if (zeros >= 7)
                dst[size_t(y) * width + x] = 0;
        }
}

namespace {

// ---------------------------------------------------------------------------------------------------------
// White stretch: the brightest block's top level P moves to the white ceiling C, levels above it
// saturate, and the levels below its 12.5 % (or 25 %) level Q are scaled to meet the shifted part.

struct StretchCounts
{
    double p; // pixels of the block above the top level
    double q; // pixels above the level where scaling begins
};

constexpr StretchCounts kStretchTarven = {122.412, 2550.25}; // 1.2 % and 25 % of 101 x 101
constexpr StretchCounts kStretchNarrow = {61.206, 1275.125}; // 0.6 % and 12.5 % of 101 x 101
constexpr StretchCounts kStretchHalf = {15.606, 325.125};    // 0.6 % and 12.5 % of 51 x 51
constexpr int kStretchBlock = 101;
constexpr int kTarvenCentralBorder = 100;
constexpr int kTarvenSpotPixels = 11; // a level above P this common in the centre is a real bright spot

// The first level, scanning down from 255, at which the accumulated count exceeds `count`; -1 when none.
int LevelAbove(const int32_t* histogram, double count)
{
    int64_t accumulated = 0;
    for (int level = 255; level >= 0; --level) {
        accumulated += histogram[level];
        if (double(accumulated) > count)
            return level;
    }
    return -1;
}

struct WhiteLevels
{
    int p = 0;
    int q = -1; // -1: no level reached the count
};

WhiteLevels ScanWhiteLevels(const int32_t* histogram, const StretchCounts& counts)
{
    WhiteLevels w;
    w.p = std::max(LevelAbove(histogram, counts.p), 0);
    w.q = LevelAbove(histogram, counts.q);
    return w;
}

// The stretch table; false when the fallback applies. Entries are kept within 0..255: with a ceiling
// below P the shifted levels would go negative and wrap to white.
bool MakeWhiteTable(const WhiteLevels& w, int ceiling, bool testsScale, uint8_t* table)
{
    if (w.q < 4)
        return false;
    const int k = w.q - 3;
    const float scale = float(ceiling - w.p + k) / float(k);
    if (testsScale && scale < 1.0f)
        return false;
    int entries[256];
    for (int level = w.p + 1; level <= 255; ++level)
        entries[level] = std::min(255, level + ceiling - w.p);
    for (int level = k; level <= w.p; ++level)
        entries[level] = level + ceiling - w.p;
    for (int level = 0; level < k; ++level)
        entries[level] = int(float(level) * scale);
    for (int level = 0; level < 256; ++level)
        table[level] = uint8_t(std::clamp(entries[level], 0, 255));
    return true;
}

void ApplyTable(const uint8_t* src, uint8_t* dst, int width, const Region& area, const uint8_t* table)
{
    for (int y = area.y0; y < area.y1; ++y)
        for (int x = area.x0; x < area.x1; ++x)
            dst[size_t(y) * width + x] = table[src[size_t(y) * width + x]];
}

// The fallback of the members that clear their output: the area is copied as it is.
void CopyArea(const uint8_t* src, uint8_t* dst, int width, const Region& area)
{
    for (int y = area.y0; y < area.y1; ++y)
        if (area.x1 > area.x0)
            std::memcpy(dst + size_t(y) * width + area.x0, src + size_t(y) * width + area.x0,
                        size_t(area.x1 - area.x0));
}

// The stretch of the members that clear their output first and work in one area.
void StretchInArea(const uint8_t* src, uint8_t* dst, const StepImage& image, const WhiteLevels& w, int ceiling,
                   bool testsScale, const Region& fallbackArea)
{
    std::memset(dst, 0, size_t(image.width) * size_t(image.height));
    uint8_t table[256];
    if (MakeWhiteTable(w, ceiling, testsScale, table))
        ApplyTable(src, dst, image.width, image.area, table);
    else
        CopyArea(src, dst, image.width, fallbackArea);
}

// A fallback area whose right column is inclusive, clipped to the image.
Region InclusiveColumns(const Region& r, int width)
{
    return {r.x0, std::min(r.x1 + 1, width), r.y0, r.y1};
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Members

void CSBD_Alg::RemoveRareBrightLevels(const uint16_t* src, uint16_t* dst)
{
    const PlaneGeometry f = WorkFrame();
    const Region area = recon::FingerRegion(m_pFrameInfo, IsRolled(), RegionForm::Widened, f.width, f.height)
                            .Within(1, f.width - 1, 1, f.height - 1);
    RemoveRareLevels(src, dst, {f.width, f.height, area}, 0.1);
}

void CSBD_Alg::RemoveRareBrightLevelsHalf(const uint16_t* src, uint16_t* dst)
{
    const PlaneGeometry f = m_half;
    const Region area = recon::FingerRegion(m_pFrameInfo, IsRolled(), RegionForm::Plain, f.width, f.height)
                            .Within(1, f.width - 1, 1, f.height - 1);
    RemoveRareLevels(src, dst, {f.width, f.height, area}, m_dGainFactor);
}

// Unlit pixels count only at level 0, which decides nothing, and stay 0: the lit part alone is read.
void RemoveRareBrightLevelsEnlarged(const uint16_t* src, uint16_t* dst, int32_t width2, int32_t height2, Region lit)
{
    const Region area = recon::Intersection(Region{5, width2 - 5, 5, height2 - 5}, lit);
    RemoveRareLevels(src, dst, {width2, height2, area}, 0.1);
}

void CSBD_Alg::SmoothAdaptive(const uint16_t* src, uint16_t* dst)
{
    const PlaneGeometry f = WorkFrame();
    const Region area = recon::FingerRegion(m_pFrameInfo, IsRolled(), RegionForm::Widened, f.width, f.height)
                            .Within(3, f.width - 2, 3, f.height - 2);
    SmoothIn(src, dst, {f.width, f.height, area}, false, {m_pIntegral, reinterpret_cast<uint32_t*>(m_work32A.data())});
}

void CSBD_Alg::SmoothAdaptiveHalf(const uint16_t* src, uint16_t* dst)
{
    const PlaneGeometry f = m_half;
    const Region area = recon::FingerRegion(m_pFrameInfo, IsRolled(), RegionForm::Plain, f.width, f.height)
                            .Within(3, f.width - 2, 3, f.height - 2);
    SmoothIn(src, dst, {f.width, f.height, area}, false, {m_pIntegral, reinterpret_cast<uint32_t*>(m_work32A.data())});
}

// Unlit pixels add nothing to a window's sums and stay as they are: the lit part alone is read.
void CSBD_Alg::SmoothAdaptiveEnlarged(const uint16_t* src, uint16_t* dst, int32_t width, int32_t height, Region lit)
{
    const Region area = recon::Intersection(Region{5, width - 5, 5, height - 5}, lit);
    SmoothIn(src, dst, {width, height, area}, true, {m_pIntegral, reinterpret_cast<uint32_t*>(m_work32A.data())});
}

void CSBD_Alg::DarkenRidges(const uint8_t* src, uint8_t* dst)
{
    const PlaneGeometry f = WorkFrame();
    const Region area = recon::FingerRegion(m_pFrameInfo, IsRolled(), RegionForm::Widened, f.width, f.height);
    DarkenIn(src, dst, {f.width, f.height, area}, TextParameter(5), m_pIntegral);
}

void CSBD_Alg::DarkenRidgesHalf(const uint8_t* src, uint8_t* dst)
{
    const Region area = recon::FingerRegion(m_pFrameInfo, IsRolled(), RegionForm::Plain, m_half.width, m_half.height);
    DarkenIn(src, dst, {m_half.width, m_half.height, area}, TextParameter(5), m_pIntegral);
}

void CSBD_Alg::DarkenRidgesEnlarged(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, Region lit)
{
    DarkenIn(src, dst, {width, height, recon::ClipToImage(lit, width, height)}, TextParameter(5), m_pIntegral);
}

void CSBD_Alg::RemoveIsolatedPixels(const uint8_t* src, uint8_t* dst)
{
    const PlaneGeometry f = WorkFrame();
    CopyImage(src, dst, f.width, f.height);
    ClearIsolatedPixels(src, dst, f.width, f.height,
                        recon::FingerRegion(m_pFrameInfo, IsRolled(), RegionForm::Doubled, f.width, f.height));
}

void CSBD_Alg::StretchWhite(const uint8_t* src, uint8_t* dst)
{
    const PlaneGeometry f = WorkFrame();
    CopyImage(src, dst, f.width, f.height);
    int32_t histogram[256];
    FindBrightestBlock(src, histogram, kStretchBlock);
    const WhiteLevels w = ScanWhiteLevels(histogram, kStretchTarven);

    // A bright spot in the centre of the frame that lies above the block's top level keeps the white
    // ceiling below saturation.
    int32_t central[256] = {};
    for (int y = kTarvenCentralBorder; y < f.height - kTarvenCentralBorder; ++y)
        for (int x = kTarvenCentralBorder; x < f.width - kTarvenCentralBorder; ++x)
            ++central[src[size_t(y) * f.width + x]];
    const bool spotAboveTop =
        std::any_of(central + w.p + 1, central + 256, [](int32_t n) { return n >= kTarvenSpotPixels; });
    uint8_t table[256];
    if (MakeWhiteTable(w, spotAboveTop ? 235 : 255, true, table))
        ApplyTable(src, dst, f.width, Region{0, f.width, 0, f.height}, table);
}

void CSBD_Alg::StretchWhiteTumar(const uint8_t* src, uint8_t* dst)
{
    const PlaneGeometry f = WorkFrame();
    const Region area = recon::FingerRegion(m_pFrameInfo, IsRolled(), RegionForm::Widened, f.width, f.height);
    int32_t histogram[256];
    FindBrightestBlock(src, histogram, kStretchBlock);
    WhiteLevels w = ScanWhiteLevels(histogram, kStretchNarrow);
    // With device property 404 the stretch reaches further down by the white factor.
    if (m_pProps != nullptr && m_pProps->finishing.property404Flag != 0 && w.q >= 0) {
        const int lowering = ((15 * w.q) / 200) * int(m_fWhiteOffset);
        w.q -= lowering;
        w.p = std::max(w.p - lowering, w.q);
    }
    StretchInArea(src, dst, {f.width, f.height, area}, w, m_nWhiteLevel, false, InclusiveColumns(area, f.width));
}

// Level 0 stretches to 0 and the fallback copies 0: the lit part alone is read.
void CSBD_Alg::StretchWhiteEnlarged(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, Region lit)
{
    int32_t histogram[256];
    FindBrightestBlockEnlarged(src, width, height, histogram, lit);
    const WhiteLevels w = ScanWhiteLevels(histogram, kStretchNarrow);
    const Region area = recon::Intersection(Region{32, width - 32, 32, height - 32}, lit);
    const Region fallbackArea = recon::Intersection(Region{32, width - 31, 32, height - 32}, lit);
    StretchInArea(src, dst, {width, height, area}, w, m_nWhiteLevel, true, fallbackArea);
}

void CSBD_Alg::StretchWhiteHalf(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height)
{
    const Region area = recon::FingerRegion(m_pFrameInfo, IsRolled(), RegionForm::Plain, width, height);
    int32_t histogram[256];
    FindBrightestBlockSized(src, width, height, histogram);
    const WhiteLevels w = ScanWhiteLevels(histogram, kStretchHalf);
    StretchInArea(src, dst, {width, height, area}, w, m_nWhiteLevel, true, InclusiveColumns(area, width));
}

// ---------------------------------------------------------------------------------------------------------
// Preview steps of type 11

void CSBD_Alg::EqualizeLocalMean(const uint8_t* src, uint8_t* dst)
{
    const int width = m_raw.width / 2, height = m_raw.height / 2;
    CopyImage(src, dst, width, height);
    const Region region = recon::FingerRegion(m_pFrameInfo, IsRolled(), RegionForm::Plain, width, height);
    AreaIntegral sums(m_pIntegral, region);
    sums.Build(src, width, recon::Identity);
    const Region area = region.Within(5, width - 5, 5, height - 5);
    // The sum of the 8 x 8 window over 81: a strong pull toward black, weaker on light pixels. Black pixels
    // stay black.
    const auto pullDown = [&](size_t i, uint32_t window) {
        const int v = src[i];
        const int pull = (v - int(window)) / 81;
        if (pull < 0)
            dst[i] = uint8_t(std::max(0, v + (((255 - v) * pull) >> 10)));
    };
    // Windows that lie wholly inside the summed region are read from two rows of sums without the bounds
    // checks of the general lookup.
    const int innerX0 = std::max(area.x0, region.x0 + 4), innerX1 = std::min(area.x1, region.x1 - 4);
    for (int y = area.y0; y < area.y1; ++y) {
        const size_t row = size_t(y) * width;
        const bool innerRow = y - 4 >= region.y0 && y + 4 < region.y1 && innerX0 < innerX1;
        const int x0 = innerRow ? innerX0 : area.x1, x1 = innerRow ? innerX1 : area.x1;
        for (int x = area.x0; x < x0; ++x)
            if (src[row + x] != 0)
                pullDown(row + x, sums.Window(x - 4, x + 4, y - 4, y + 4));
        if (innerRow) {
            const uint32_t* above = sums.Row(y - 4);
            const uint32_t* below = sums.Row(y + 4);
            for (int x = x0; x < x1; ++x)
                if (src[row + x] != 0)
                    pullDown(row + x, below[x + 4] - below[x - 4] - above[x + 4] + above[x - 4]);
        }
        for (int x = x1; x < area.x1; ++x)
            if (src[row + x] != 0)
                pullDown(row + x, sums.Window(x - 4, x + 4, y - 4, y + 4));
    }
}

void CSBD_Alg::BoostBrightness(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height)
{
    double percent = TextParameter(4);
    int32_t histogram[256];
    FindBrightestBlockSized(src, width, height, histogram);
    const int level = std::max(LevelAbove(histogram, 260.1), 0); // 10 % of the 51 x 51 block
    if (level > 160)
        percent -= (level - 160) * (percent / 95.0); // the boost fades out toward white
    // A black block gives no level to scale by: the frame stays as it is.
    const double gain = level > 0 ? std::trunc(level * percent / 100.0 + level) / level : 1.0;
    uint8_t table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = uint8_t(std::clamp(int(i * gain), 0, 255));
    const size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; ++i)
        dst[i] = table[src[i]];
}

} // namespace vx
