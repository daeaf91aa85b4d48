// Shading into the 10-bit work image and the tone compression fitted to its brightest block. The
// compression pulls every level toward the block's typical level by a limited amount; the tone table
// keeps its inverse so that a later step can undo it after smoothing.
#include "imaging/reconstruction/sbd_alg.h"
#include "imaging/reconstruction/work_region.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vx {

using recon::Region;
using recon::RegionForm;

namespace {

constexpr int kLevels = 1024;
constexpr int kMaxLevel = kLevels - 1;
constexpr double kBlockPixels = 2601.0; // 51 x 51
constexpr double kHalfTopCount = 520.2; // 20 % of the block, type 14
constexpr double kTumarToneLimit = 20.0;
constexpr int kIdentityBlockMean = 255;

uint16_t Shade(int v, float gain)
{
    return uint16_t(std::clamp(v + int(float(v) * gain), 0, kMaxLevel));
}

// The statistics of the brightest block that shape the mapping.
struct BlockLevels
{
    int typical = 0; // M: mean of the levels from |B - P| up
    int lowest = kMaxLevel;
    int highest = 0;
    int top = kMaxLevel; // T: the level above which the top count lies
    int64_t pixels = 0;
};

BlockLevels MeasureBlock(const int32_t* h, int blockMean, double topCount)
{
    BlockLevels b;
    int mode = 0;
    for (int i = 0; i < kLevels; ++i) {
        b.pixels += h[i];
        if (h[i] > h[mode])
            mode = i;
        if (h[i] > 0) {
            b.lowest = std::min(b.lowest, i);
            b.highest = i;
        }
    }
    int64_t weighted = 0, counted = 0;
    for (int i = std::abs(blockMean - mode); i < kLevels; ++i) {
        weighted += int64_t(i) * h[i];
        counted += h[i];
    }
    b.typical = counted > 0 ? int(weighted / counted) : 0;
    int64_t accumulated = 0;
    for (int i = kMaxLevel; i >= 0; --i) {
        accumulated += h[i];
        if (double(accumulated) > topCount) {
            b.top = i;
            break;
        }
    }
    return b;
}

// f(i) of the compression. Where a term's denominator is 0 (all block pixels on one side of M, or T = 0)
// the level keeps its value.
int CompressedLevel(int i, const BlockLevels& b, double g)
{
    const int M = b.typical, T = b.top;
    double f = double(i);
    if (i > M && b.highest != M) {
        const double span = double(b.highest - M);
        if (i > T)
            f = i - (i - M) * g / span;
        else if (T != 0)
            f = i - ((i * g / T) * (i - M)) / span;
    } else if (i < M && b.lowest != M) {
        const double span = double(M - b.lowest);
        if (i > T)
            f = i + (M - i) * g / span;
        else if (T != 0)
            f = i + ((i * g / T) * (M - i)) / span + 0.5;
    }
    return std::clamp(int(f), 0, kMaxLevel);
}

// Entry k: the smallest level that maps to k; levels that none maps to take the rounded mean of their
// nearest defined neighbours (filled entries count as defined for the ones after them).
void InvertMapping(const int32_t* mapping, int32_t* table)
{
    std::fill(table, table + kLevels, -1);
    for (int i = 0; i < kLevels; ++i)
        if (table[mapping[i]] == -1 || table[mapping[i]] > i)
            table[mapping[i]] = i;
    int nextDefined[kLevels];
    int next = -1;
    for (int k = kMaxLevel; k >= 0; --k) {
        nextDefined[k] = next;
        if (table[k] != -1)
            next = k;
    }
    for (int k = 0; k < kLevels; ++k) {
        if (table[k] != -1)
            continue;
        const int below = k > 0 ? table[k - 1] : -1;
        const int above = nextDefined[k] >= 0 ? table[nextDefined[k]] : -1;
        if (below != -1 && above != -1)
            table[k] = int((below + above) / 2.0 + 0.5);
        else
            table[k] = below != -1 ? below : above;
    }
}

void IdentityTable(int32_t* table)
{
    for (int i = 0; i < kLevels; ++i)
        table[i] = i;
}

// Fits the mapping to the block histogram, writes it into `mapping` and its inverse into the tone table.
void FitToneCompression(const int32_t* histogram, int blockMean, double limit, double topCount, int32_t* mapping,
                        int32_t* toneTable)
{
    const BlockLevels b = MeasureBlock(histogram, blockMean, topCount);
    if (b.pixels == 0) {
        IdentityTable(mapping);
        IdentityTable(toneTable);
        return;
    }
    const double g = std::min({double(b.typical - b.lowest), double(b.highest - b.typical), limit});
    for (int i = 0; i < kLevels; ++i)
        mapping[i] = CompressedLevel(i, b, g);
    InvertMapping(mapping, toneTable);
}

void MapInPlace(uint16_t* image, size_t count, const int32_t* mapping)
{
    for (size_t i = 0; i < count; ++i)
        image[i] = uint16_t(mapping[std::min<int>(image[i], kMaxLevel)]);
}

// The same for an image that is 0 outside `lit`.
void MapLitPart(uint16_t* image, int width, int height, const Region& lit, const int32_t* mapping)
{
    const uint16_t unlit = uint16_t(mapping[0]);
    for (int y = 0; y < height; ++y) {
        uint16_t* row = image + size_t(y) * size_t(width);
        if (y < lit.y0 || y >= lit.y1) {
            std::fill(row, row + width, unlit);
            continue;
        }
        std::fill(row, row + lit.x0, unlit);
        MapInPlace(row + lit.x0, size_t(lit.x1 - lit.x0), mapping);
        std::fill(row + lit.x1, row + width, unlit);
    }
}

} // namespace

PlaneGeometry CSBD_Alg::WorkFrame() const
{
    return IsRolled() ? m_crop : m_raw;
}

bool CSBD_Alg::IsRolled() const
{
    return m_pProps != nullptr && m_pProps->request.imageType == 1;
}

void CSBD_Alg::ShadeAndToneMap(const uint16_t* src, uint16_t* dst, int32_t width, int32_t height, Region lit)
{
    const PlaneGeometry frame = WorkFrame();
    if (width <= 0 || height <= 0 || width > frame.width || height > frame.height)
        return;
    // A rolled frame is a crop of the sensor: its gains lie crop-row steps of 27 rows down and centred
    // horizontally. Flat frames are the whole sensor and take the gains where they are.
    const bool rolled = IsRolled();
    const int rowOffset = rolled && m_pProps != nullptr ? m_pProps->finishing.property36Value * 27 : 0;
    const int columnOffset = rolled ? (m_raw.width - m_crop.width) / 2 : 0;
    // An unlit pixel shades to 0 whatever its gain.
    lit = recon::ClipToImage(lit, width, height);
    std::memset(dst, 0, size_t(width) * size_t(height) * sizeof(uint16_t));
    for (int y = lit.y0; y < lit.y1; ++y) {
        const int gainRow = y + rowOffset;
        const bool rowInMap = gainRow >= 0 && gainRow < m_raw.height;
        const uint16_t* in = src + size_t(y) * width;
        uint16_t* out = dst + size_t(y) * width;
        for (int x = lit.x0; x < lit.x1; ++x) {
            const int gainColumn = x + columnOffset;
            const float g = rowInMap && gainColumn >= 0 && gainColumn < m_raw.width
                                ? m_meanGain[size_t(gainRow) * m_raw.width + gainColumn]
                                : 0.0f;
            out[x] = Shade(in[x], g);
        }
    }
    int32_t histogram[kLevels];
    const BrightestBlock block = FindBrightestBlock10(dst, histogram, lit);
    if (block.mean == kIdentityBlockMean) {
        IdentityTable(m_toneTable.data());
        return;
    }
    int32_t mapping[kLevels];
    FitToneCompression(histogram, block.mean, TextParameter(2), TextParameter(3) * kBlockPixels, mapping,
                       m_toneTable.data());
    MapLitPart(dst, width, height, lit, mapping);
}

namespace {

// The floor plane value under a pixel: the reduced cell that holds it, inside the plane's margin.
struct FloorLookup
{
    const uint8_t* plane;
    ReducedGeometry reduced;
    int frameWidth, frameHeight;

    int At(int x, int y) const
    {
        if (plane == nullptr || frameWidth <= 0 || frameHeight <= 0)
            return 0;
        const int row = y * reduced.height / frameHeight + reduced.marginRow;
        const int column = x * reduced.width / frameWidth + reduced.marginCol;
        return plane[size_t(row) * size_t(reduced.paddedWidth) + size_t(column)];
    }
};

} // namespace

void CSBD_Alg::ShadeAndToneMapTumar(const uint8_t* src, uint16_t* dst)
{
    const bool rolled = IsRolled();
    const PlaneGeometry frame = WorkFrame();
    std::memset(dst, 0, size_t(frame.size) * sizeof(uint16_t));
    const Region r = recon::FingerRegion(m_pFrameInfo, rolled, RegionForm::Widened, frame.width, frame.height);
    // Rolled frames take the gains 100 rows down per crop-row step, centred horizontally.
    const int rowOffset = rolled && m_pProps != nullptr ? m_pProps->finishing.property36Value * 100 : 0;
    const int columnOffset = rolled ? (m_raw.width - m_crop.width) / 2 : 0;
    for (int y = r.y0; y < r.y1; ++y) {
        const int gainRow = y + rowOffset;
        const bool rowInMap = gainRow >= 0 && gainRow < m_raw.height;
        for (int x = r.x0; x < r.x1; ++x) {
            const size_t i = size_t(y) * frame.width + x;
            const int gainColumn = x + columnOffset;
            if (src[i] != 0)
                dst[i] = Shade(src[i], rowInMap && gainColumn >= 0 && gainColumn < m_raw.width
                                           ? m_meanGain[size_t(gainRow) * m_raw.width + gainColumn]
                                           : 0.0f);
        }
    }
    int32_t histogram[kLevels];
    int32_t mapping[kLevels];
    const BrightestBlock block = FindBrightestBlock10(dst, histogram);
    FitToneCompression(histogram, block.mean, kTumarToneLimit, TextParameter(3) * kBlockPixels, mapping,
                       m_toneTable.data());

    // The work image leaves the tone step at 8 bits above the local background.
    const FloorLookup floor{m_pFloorPlane, rolled ? m_reducedRoll : m_reducedFinal, frame.width, frame.height};
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x) {
            const size_t i = size_t(y) * frame.width + x;
            dst[i] = uint16_t(std::max(0, std::min(mapping[std::min<int>(dst[i], kMaxLevel)], 255) - floor.At(x, y)));
        }
}

void CSBD_Alg::ShadeAndToneMapHalf(const uint16_t* src, uint16_t* dst, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0 || int64_t(width) * height > int64_t(m_halfMeanGain14.size()))
        return;
    const size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; ++i)
        dst[i] = Shade(src[i], m_halfMeanGain14[i]);
    int32_t histogram[kLevels];
    const BrightestBlock block = FindBrightestBlockHalf10(dst, histogram);
    if (block.mean == kIdentityBlockMean) {
        IdentityTable(m_toneTable.data());
        return;
    }
    int32_t mapping[kLevels];
    FitToneCompression(histogram, block.mean, double(m_nFloor), kHalfTopCount, mapping, m_toneTable.data());
    MapInPlace(dst, count, mapping);
}

void CSBD_Alg::ApplyToneLut(const uint16_t* src, uint16_t* dst)
{
    const PlaneGeometry frame = WorkFrame();
    const Region r = recon::FingerRegion(m_pFrameInfo, IsRolled(), RegionForm::Widened, frame.width, frame.height);
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x) {
            const size_t i = size_t(y) * frame.width + x;
            dst[i] = uint16_t(std::clamp(m_toneTable[std::min<int>(src[i], kMaxLevel)], 0, kMaxLevel));
        }
}

} // namespace vx
