// Calibration and per-pixel conditioning of the families whose image is not rebuilt by CSBD_Alg.
#include "imaging/image_steps.h"
#include "imaging/vx_algorithm.h"

#include <array>
#include <cmath>
#include <cstring>
#include <functional>

namespace vx {

using steps::ClampByte;
using steps::ClipRect;
using steps::Rect;

namespace {

// Dark offsets by contrast setting 0..34.
constexpr uint8_t kDarkOffsets[35] = {11, 11, 11, 11, 11, 11, 11, 12, 12, 12, 12, 12, 12, 12, 12, 13, 13, 13,
                                      13, 13, 13, 13, 14, 14, 14, 14, 14, 14, 15, 15, 16, 16, 17, 17, 18};

constexpr int kGainShift = 10; // gains in 1/1024

// A flat-field gain: ((ref - v) x 1024) / v, of which the low 16 bits are kept.
int16_t FlatFieldGain(int reference, int v)
{
    if (v <= 0)
        return 0;
    const int32_t gain = ((reference - v) * 1024) / v;
    return int16_t(uint16_t(uint32_t(gain) & 0xFFFFu));
}

uint8_t GainCorrected(int v, int gain)
{
    return ClampByte(v + ((gain * v) >> kGainShift));
}

// The largest pixel below limit in a block (0 when none); limit 256 takes every pixel.
int BlockMaximumBelow(const uint8_t* frame, int stride, int x0, int y0, int width, int height, int limit)
{
    int best = 0;
    for (int y = y0; y < y0 + height; ++y)
        for (int x = x0; x < x0 + width; ++x) {
            const int v = frame[size_t(y) * stride + x];
            if (v < limit && v > best)
                best = v;
        }
    return best;
}

// The smallest of the four corner blocks' values.
int CornerDarkLevel(const uint8_t* frame, int width, int height, int blockWidth, int blockHeight, int limit)
{
    const int bw = std::min(blockWidth, width);
    const int bh = std::min(blockHeight, height);
    if (bw <= 0 || bh <= 0)
        return 0;
    const int right = width - bw;
    const int bottom = height - bh;
    return std::min({BlockMaximumBelow(frame, width, 0, 0, bw, bh, limit),
                     BlockMaximumBelow(frame, width, right, 0, bw, bh, limit),
                     BlockMaximumBelow(frame, width, 0, bottom, bw, bh, limit),
                     BlockMaximumBelow(frame, width, right, bottom, bw, bh, limit)});
}

int DarkOffsetFor(int contrast)
{
    return kDarkOffsets[std::clamp(contrast, 0, 34)];
}

// How far a 64 x 64 area of the frame rises above the background: the sum of each pixel's excess over the
// background at the same index. (Summing the pixels' own values would count the sensor's black level, which
// the background already removes, once for every pixel that noise lifts above it: on a noisy sensor the dark
// level would then follow the black level and swallow a faint finger.)
int64_t ExcessAreaSum(const uint8_t* frame, const uint8_t* background, int width, int height, int x0, int y0)
{
    int64_t sum = 0;
    for (int y = std::max(y0, 0); y < std::min(y0 + 64, height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x0 + 64, width); ++x) {
            const size_t i = size_t(y) * width + x;
            sum += std::max(0, frame[i] - background[i]);
        }
    return sum;
}

// Builds the LUT of a reduced-plane histogram stretch and maps the inner area through it.
void StretchInnerArea(uint8_t* plane, const ReducedGeometry& g)
{
    int histogram[256] = {};
    for (int r = g.marginRow; r < g.marginRow + g.height; ++r)
        for (int c = g.marginCol; c < g.marginCol + g.width; ++c)
            ++histogram[plane[size_t(r) * g.paddedWidth + c]];
    const int clip = int(double(g.width) * double(g.height) * 0.001);
    uint8_t lut[256] = {};

    int low = 0;
    int below = 0;
    for (int v = 0; v < 256; ++v) {
        if (below > clip) {
            low = v;
            break;
        }
        lut[v] = 0;
        below += histogram[v];
    }
    int high = 255;
    int above = 0;
    for (int v = 255; v >= 0; --v) {
        if (above > clip) {
            high = v;
            break;
        }
        lut[v] = 255;
        above += histogram[v];
        if (v < low) {
            high = 255;
            break;
        }
    }
    const double scale = high == low ? 0.0 : 255.0 / double(high - low);
    for (int v = low; v <= high; ++v)
        lut[v] = uint8_t(std::min(255, int(double(v - low) * scale)));
    // An empty platen stays black: level 0 never becomes a finger.
    lut[0] = 0;
    for (int r = g.marginRow; r < g.marginRow + g.height; ++r) {
        uint8_t* row = plane + size_t(r) * g.paddedWidth;
        for (int c = g.marginCol; c < g.marginCol + g.width; ++c)
            row[c] = lut[row[c]];
    }
}

// Gain-corrects the non-zero pixels of the region (inclusive, clipped to the plane); dst is 0 elsewhere.
void ApplyGainInRegion(const uint8_t* src, uint8_t* dst, const PlaneGeometry& plane, Rect region, const int16_t* gain)
{
    std::memset(dst, 0, size_t(plane.size));
    const Rect r = ClipRect(region, 0, plane.width - 1, 0, plane.height - 1);
    for (int y = r.top; y <= r.bottom; ++y)
        for (int x = r.left; x <= r.right; ++x) {
            const size_t i = size_t(y) * plane.width + x;
            if (src[i] != 0)
                dst[i] = GainCorrected(src[i], gain[i]);
        }
}

// Pixels of the hot-pixel step in [first, last] of one row, whose rows above and below are read too. The
// neighbour sum is made in 16 bits from sums of three pixels a column, a stretch of the row at a time and with
// a select, not a branch, a pixel: the compiler turns both loops into vector code.
void RemoveHotPixelsInRow(const uint8_t* row, int width, int first, int last, int brightness, int threshold,
                          uint8_t* out)
{
    constexpr int kStretch = 512;
    std::array<uint16_t, kStretch + 2> columns;
    const uint8_t* above = row - width;
    const uint8_t* below = row + width;
    for (int start = first; start <= last; start += kStretch) {
        const int count = std::min(last - start + 1, kStretch);
        // columns[i] sums column start - 1 + i; pixel start + i reads columns[i .. i + 2].
        for (int i = 0; i < count + 2; ++i) {
            const int x = start - 1 + i;
            columns[size_t(i)] = uint16_t(above[x] + row[x] + below[x]);
        }
        for (int i = 0; i < count; ++i) {
            const uint16_t centre = row[start + i];
            const uint16_t neighbours =
                uint16_t(columns[size_t(i)] + columns[size_t(i) + 1] + columns[size_t(i) + 2] - centre);
            const uint16_t mean = neighbours >> 3;
            out[start + i] = uint8_t(centre >= brightness && centre > mean + threshold ? mean : centre);
        }
    }
}

// A pixel at or above the finger brightness that stands out of its neighbours' mean by a margin that grows
// with the brightness (10 to 30) takes the mean. The region is inclusive, kept one pixel off the edge.
void RemoveHotPixelsInRegion(const uint8_t* src, uint8_t* dst, const PlaneGeometry& plane, const FrameInfo& info)
{
    const int width = plane.width;
    std::memcpy(dst, src, size_t(plane.size));
    const int b = info.brightness;
    const int threshold = std::clamp(b * 30 / 128, 10, 30);
    const Rect r = ClipRect(steps::RegionOf(info), 1, width - 2, 1, plane.height - 2);
    for (int y = r.top; y <= r.bottom; ++y)
        RemoveHotPixelsInRow(src + size_t(y) * width, width, r.left, r.right, b, threshold, dst + size_t(y) * width);
}

// Maps the pixels above `floor` inside the region through the table; the others are copied as they are (the
// callers' dst holds src there already, or 0 where src is 0). Right and bottom bounds are exclusive.
void MapThroughTableInRegion(const uint8_t* src, uint8_t* dst, const PlaneGeometry& plane, Rect region,
                             const uint8_t* lut, int floor)
{
    // The floor folded into a copy of the table: one lookup a pixel, and no branch.
    std::array<uint8_t, 256> mapped;
    for (int value = 0; value < 256; ++value)
        mapped[size_t(value)] = value > floor ? lut[value] : uint8_t(value);
    const Rect r = ClipRect(region, 0, plane.width, 0, plane.height);
    for (int y = r.top; y < r.bottom; ++y) {
        const uint8_t* in = src + size_t(y) * plane.width;
        uint8_t* out = dst + size_t(y) * plane.width;
        for (int x = r.left; x < r.right; ++x)
            out[x] = mapped[in[x]];
    }
}

bool HasNoRegion(const FrameInfo& info)
{
    return info.roiLeft == info.roiRight && info.roiTop == info.roiBottom;
}

int SelectContrastTable(int level, int fallback, const std::function<int(int table)>& meanWith);
void StretchWhitePoint(const uint8_t* src, uint8_t* dst, int32_t count, int32_t level, bool noRegion);

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Flat-field gain tables

void CVxAlgorithm::Image_BuildIntegral(const uint8_t* image, int32_t stride, int32_t top, int32_t bottom, int32_t left,
                                       int32_t right)
{
    // Stored window-relative, rows of (right - left + 1) sums.
    const int width = right - left + 1;
    const int height = bottom - top + 1;
    if (width <= 0 || height <= 0 || int64_t(width) * height > int64_t(m_pIntegral.size()))
        return;
    uint32_t* out = m_pIntegral.data();
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = image + size_t(top + y) * stride + left;
        uint32_t rowSum = 0;
        for (int x = 0; x < width; ++x) {
            rowSum += row[x];
            out[size_t(y) * width + x] = rowSum + (y > 0 ? out[size_t(y - 1) * width + x] : 0u);
        }
    }
}

int32_t CVxAlgorithm::Calib_MaxBlockMean(const uint8_t* image, int32_t stride, int32_t top, int32_t bottom,
                                         int32_t left, int32_t right)
{
    const int rows = stride > 0 ? m_geom.raw.size / stride : 0;
    top = std::max(top, 0);
    left = std::max(left, 0);
    bottom = std::min(bottom, rows - 1);
    right = std::min(right, stride - 1);
    const int width = right - left + 1;
    if (width <= 0 || bottom < top)
        return 0;
    Image_BuildIntegral(image, stride, top, bottom, left, right);
    auto at = [&](int y, int x) { return m_pIntegral[size_t(y - top) * width + (x - left)]; };
    uint32_t best = 0;
    for (int cy = top + 6; cy < bottom - 5; cy += 2)
        for (int cx = left + 6; cx < right - 5; cx += 2) {
            const uint32_t sum = at(cy + 5, cx + 5) - at(cy - 6, cx + 5) - at(cy + 5, cx - 6) + at(cy - 6, cx - 6);
            best = std::max(best, sum);
        }
    return int32_t(best / 121);
}

void CVxAlgorithm::Calib_BuildGainTables(const uint8_t* whiteFrame)
{
    const int Wr = m_geom.raw.width;
    const int Hr = m_geom.raw.height;
    const int q = m_geom.final.width / 4;
    const int reference = Calib_MaxBlockMean(whiteFrame, Wr, Hr / 2 - q, Hr / 2 + q, Wr / 2 - q, Wr / 2 + q);
    for (int i = 0; i < m_geom.raw.size; ++i)
        m_pRawGain[i] = FlatFieldGain(reference, whiteFrame[i]);
    if (m_nDeviceType == 8 || m_nDeviceType == 11)
        return;

    // The white frame in the final geometry, through the model's undistortion.
    std::vector<uint8_t> finalWhite(size_t(m_geom.final.size), 0);
    m_frameInfo.roiLeft = 0;
    m_frameInfo.roiRight = Wr - 1;
    m_frameInfo.roiTop = 0;
    m_frameInfo.roiBottom = Hr - 1;
    if (m_nDeviceType == 7 || m_nDeviceType == 14)
        Orvello_Undistort(whiteFrame, finalWhite.data());
    else if (m_nDeviceType == 1 || m_nDeviceType == 5)
        Image_Undistort(whiteFrame, finalWhite.data());
    else if (m_nDeviceType == 6)
        Image_UndistortType6(whiteFrame, finalWhite.data());
    else
        std::memcpy(finalWhite.data(), whiteFrame, size_t(std::min(m_geom.final.size, m_geom.raw.size)));
    for (int i = 0; i < m_geom.final.size; ++i)
        m_pFinalGain[i] = FlatFieldGain(reference, finalWhite[size_t(i)]);
}

// ---------------------------------------------------------------------------------------------------------
// Dark levels

void CVxAlgorithm::Image_EstimateDarkLevel(const uint8_t* frame)
{
    m_frameInfo.darkLevel = CornerDarkLevel(frame, m_geom.raw.width, m_geom.raw.height, 64, 73, 60);
}

void CVxAlgorithm::Orvello_EstimateDarkLevel(const uint8_t* binnedFrame)
{
    const bool quarter = m_pModel->state.tofLevel == 1;
    const int s = quarter ? 4 : 2;
    m_frameInfo.darkLevel = CornerDarkLevel(binnedFrame, m_geom.raw.width / s, m_geom.raw.height / s, quarter ? 16 : 32,
                                            quarter ? 18 : 36, 60);
}

void CVxAlgorithm::Image_EstimateDarkLevelCorners(const uint8_t* frame)
{
    m_frameInfo.darkLevel = CornerDarkLevel(frame, m_geom.raw.width, m_geom.raw.height, 50, 50, 256);
}

void CVxAlgorithm::Image_EstimateDarkLevelBackground(const uint8_t* frame)
{
    if (m_pBackgroundFrame.empty())
        return;
    const bool turned = m_pProps->finishing.rawImageMode != 0;
    const int width = turned ? m_geom.raw.height : m_geom.raw.width;
    const int height = turned ? m_geom.raw.width : m_geom.raw.height;
    const uint8_t* background = m_pBackgroundFrame.data();
    auto estimate = [&](int row0, int row1) {
        const int64_t smallest = std::min({ExcessAreaSum(frame, background, width, height, 0, row0),
                                           ExcessAreaSum(frame, background, width, height, width - 64, row0),
                                           ExcessAreaSum(frame, background, width, height, 0, row1),
                                           ExcessAreaSum(frame, background, width, height, width - 64, row1)});
        return int(smallest / 4096) + 5;
    };
    m_frameInfo.darkLevel = estimate(0, height / 2 - 74);
    m_frameInfo.darkLevel = std::max(m_frameInfo.darkLevel, estimate(height / 2 + 10, height - 64));
}

// ---------------------------------------------------------------------------------------------------------
// Dark offset and background

void CVxAlgorithm::Image_SubtractDarkOffset(const uint8_t* src, uint8_t* dst, int32_t count, int32_t contrast)
{
    int offset = std::min(DarkOffsetFor(contrast), m_frameInfo.darkLevel);
    if (m_nDeviceType == 7)
        offset += 5;
    for (int32_t i = 0; i < count; ++i)
        dst[i] = uint8_t(std::max(0, src[i] - offset));
}

void CVxAlgorithm::Orvello_SubtractDarkOffset(const uint8_t* src, uint8_t* dst, int32_t contrast)
{
    const int s = m_pModel->state.tofLevel == 1 ? 4 : 2;
    const int count = (m_geom.raw.height / s) * (m_geom.raw.width / s);
    const int offset = std::min(DarkOffsetFor(contrast), m_frameInfo.darkLevel);
    for (int i = 0; i < count; ++i)
        dst[i] = uint8_t(std::max(0, src[i] - offset));
}

void CVxAlgorithm::Image_SubtractBackground(const uint8_t* src, uint8_t* dst, int32_t count, int32_t offset)
{
    const uint8_t* background = m_pBackgroundFrame.data();
    count = std::min<int32_t>(count, int32_t(m_pBackgroundFrame.size()));
    for (int32_t i = 0; i < count; ++i)
        dst[i] = uint8_t(std::max(0, src[i] - background[i] - offset));
}

void CVxAlgorithm::Image_SubtractBackgroundFixed(const uint8_t* src, uint8_t* dst, int32_t count)
{
    Image_SubtractBackground(src, dst, count, 10);
}

void CVxAlgorithm::Image_SubtractBackgroundColumns(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height)
{
    if (m_pBackgroundDiff.empty() || int64_t(width) * height > int64_t(m_pBackgroundDiff.size()) ||
        width > int32_t(m_pColumnSums.size()))
        return;
    const uint8_t* background = m_pBackgroundFrame.data();
    int32_t* difference = m_pBackgroundDiff.data();
    std::fill(m_pColumnSums.begin(), m_pColumnSums.begin() + width, 0);
    std::fill(m_pColumnCounts.begin(), m_pColumnCounts.begin() + width, int16_t(0));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t i = size_t(y) * width + x;
            difference[i] = int(src[i]) - int(background[i]) - 5;
            if (difference[i] < 0) {
                m_pColumnSums[x] += difference[i];
                ++m_pColumnCounts[x];
            }
        }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int n = m_pColumnCounts[x];
            // c <= 0: half the mean shortfall of the column's pixels below the background.
            const int correction = n > 0 ? m_pColumnSums[x] / (2 * n) : 0;
            const int d = difference[size_t(y) * width + x];
            dst[size_t(y) * width + x] = d > 0 ? uint8_t(std::min(255, d - correction)) : 0;
        }
}

int32_t CVxAlgorithm::Image_SubtractBackgroundRotate(uint8_t* workFrame, uint8_t* dst, int32_t width, int32_t height)
{
    const int64_t count = int64_t(width) * height;
    if (m_pBackgroundFrame.empty() || count <= 0 || count > int64_t(m_pBackgroundFrame.size()))
        return 0;
    const uint8_t* background = m_pBackgroundFrame.data();
    const int dark = m_frameInfo.darkLevel;
    for (int64_t i = 0; i < count; ++i)
        workFrame[i] = uint8_t(std::max(0, workFrame[i] - background[i] - dark));
    // The sensor delivers the frame turned: `width` rows of `height` pixels. Output row r is the work
    // frame's column r read upward from its last row; its first 8 rows are dropped.
    std::memset(dst, 0, size_t(count));
    for (int r = 0; r < height; ++r)
        for (int k = 0; k < width - 8; ++k)
            dst[size_t(r) * width + k] = workFrame[size_t(width - 1 - k) * height + r];
    return 0;
}

void RemoveColumnOffsets(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return;
    const int sampleRows[5] = {1, 30, height / 2, height - 32, height - 2};
    for (int x = 0; x < width; ++x) {
        int samples[5];
        for (int s = 0; s < 5; ++s) {
            int best = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                const int y = std::clamp(sampleRows[s] + dy, 0, height - 1);
                best = std::max<int>(best, src[size_t(y) * width + x]);
            }
            samples[s] = best;
        }
        // Two passes of selection sort bring the two smallest forward; the level is the second.
        for (int pass = 0; pass < 2; ++pass)
            for (int j = pass + 1; j < 5; ++j)
                if (samples[j] < samples[pass])
                    std::swap(samples[j], samples[pass]);
        const int level = samples[1];
        for (int y = 0; y < height; ++y)
            dst[size_t(y) * width + x] = ClampByte(src[size_t(y) * width + x] - level - 5);
    }
}

void CVxAlgorithm::Image_ClearNoiseOutsideFinger(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height)
{
    std::memcpy(dst, src, size_t(width) * size_t(height));
    const ReducedGeometry& g = m_geom.reducedFinal;
    if (g.width <= 0 || g.height <= 0 || width < 3 || height < 3)
        return;
    const int d = g.divisor;
    for (int r = g.marginRow; r < g.marginRow + g.height; ++r)
        for (int c = g.marginCol; c < g.marginCol + g.width; ++c) {
            if (m_pLabelPlane[size_t(r) * g.paddedWidth + c] != 0)
                continue;
            const int y0 = (r - g.marginRow) * height / g.height + 2;
            const int x0 = (c - g.marginCol) * width / g.width + 2;
            // The last blocks would reach past the frame; keep them inside with a ring of neighbours.
            for (int y = std::max(y0, 1); y < std::min(y0 + d, height - 1); ++y)
                for (int x = std::max(x0, 1); x < std::min(x0 + d, width - 1); ++x) {
                    const uint8_t* p = src + size_t(y) * width + x;
                    if (*p == 0)
                        continue;
                    const int empty = (p[-width - 1] == 0) + (p[-width] == 0) + (p[-width + 1] == 0) + (p[-1] == 0) +
                                      (p[1] == 0) + (p[width - 1] == 0) + (p[width] == 0) + (p[width + 1] == 0);
                    if (empty > 4)
                        dst[size_t(y) * width + x] = 0;
                }
        }
}

void CVxAlgorithm::Image_StretchReduced(uint8_t* plane)
{
    StretchInnerArea(plane, m_geom.reducedFinal);
}

void CVxAlgorithm::Image_StretchReducedZoom2(uint8_t* plane)
{
    StretchInnerArea(plane, m_geom.reducedRoll);
}

// ---------------------------------------------------------------------------------------------------------
// Gains, hot and defective pixels

void CVxAlgorithm::Image_ApplyGainInRoi(const uint8_t* src, uint8_t* dst)
{
    ApplyGainInRegion(src, dst, m_geom.raw, steps::RegionOf(m_frameInfo), m_pRawGain.data());
}

void CVxAlgorithm::Enhanced_ApplyGain(const uint8_t* src, uint8_t* dst, FrameInfo record)
{
    ApplyGainInRegion(src, dst, m_geom.final, steps::RegionOf(record), m_pFinalGain.data());
}

void CVxAlgorithm::Orvello_ApplyGain(const uint8_t* src, uint8_t* dst)
{
    const int s = m_pModel->state.tofLevel == 1 ? 4 : 2;
    const int width = m_geom.raw.width / s;
    const int height = m_geom.raw.height / s;
    std::memset(dst, 0, size_t(width) * size_t(height));
    Rect r = steps::RegionOf(m_frameInfo);
    r = ClipRect({r.left / s, r.right / s, r.top / s, r.bottom / s}, 1, width - 1, 1, height - 1);
    for (int y = r.top; y <= r.bottom; ++y)
        for (int x = r.left; x <= r.right; ++x) {
            const size_t i = size_t(y) * width + x;
            const size_t rawIndex = size_t(s * y) * m_geom.raw.width + size_t(s * x);
            if (src[i] != 0 && rawIndex < m_pRawGain.size())
                dst[i] = GainCorrected(src[i], m_pRawGain[rawIndex]);
        }
}

void CVxAlgorithm::Image_RemoveHotPixels(const uint8_t* src, uint8_t* dst)
{
    RemoveHotPixelsInRegion(src, dst, m_geom.raw, m_frameInfo);
}

void CVxAlgorithm::Enhanced_RemoveHotPixels(const uint8_t* src, uint8_t* dst, FrameInfo record)
{
    RemoveHotPixelsInRegion(src, dst, m_geom.final, record);
}

void CVxAlgorithm::Image_CorrectDefectPixels(const uint8_t* src, uint8_t* dst)
{
    const bool cropped = m_nDeviceType == 12 && m_pProps->request.imageType == 1;
    const int stride = cropped ? m_geom.crop.width : m_geom.raw.width;
    const int height = cropped ? m_geom.crop.height : m_geom.raw.height;
    std::memcpy(dst, src, size_t(stride) * size_t(height));
    const int offsetX = cropped ? (m_geom.raw.width - m_geom.crop.width) / 2 : 0;
    const int offsetY = cropped ? 27 * m_pProps->finishing.property36Value : 0;
    auto inside = [&](int x, int y) { return x >= 0 && x < stride && y >= 0 && y < height; };
    const int count = std::min<int>(m_nDefectCount, int(m_defectTable.size()));
    for (int e = 0; e < count; ++e) {
        const DefectPixelEntry& entry = m_defectTable[size_t(e)];
        const int x = entry.x - offsetX;
        const int y = entry.y - offsetY;
        if (entry.neighbourCount == 0 || !inside(x, y))
            continue;
        // Only neighbours inside the (cropped) frame count; with none the pixel stays.
        int sum = 0;
        int used = 0;
        for (int k = 0; k < std::min<int>(entry.neighbourCount, 8); ++k) {
            const int nx = entry.neighbours[2 * k] - offsetX;
            const int ny = entry.neighbours[2 * k + 1] - offsetY;
            if (inside(nx, ny)) {
                sum += src[size_t(ny) * stride + nx];
                ++used;
            }
        }
        if (used > 0)
            dst[size_t(y) * stride + x] = uint8_t(sum / used);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Contrast tables

void CVxAlgorithm::Image_BuildContrastTables()
{
    for (int k = 0; k < kContrastTables; ++k) {
        const float exponent = 1.0f + float(k) / 12.0f;
        for (int i = 0; i < 256; ++i) {
            const float base = float(255 - i) / 255.0f;
            const float power = float(std::pow(double(base), double(exponent)));
            m_pContrastTables[size_t(k) * 256 + i] = uint8_t(255 - int(power * 255.0f));
        }
    }
}

void CVxAlgorithm::Image_ApplyContrastTable(const uint8_t* src, uint8_t* dst, int32_t table)
{
    const bool cropped =
        m_nDeviceType == 4 || m_nDeviceType == 11 || m_nDeviceType == 12 || m_nDeviceType == 13 || m_nDeviceType == 14;
    const PlaneGeometry& g = cropped ? m_geom.crop : m_geom.raw;
    std::memcpy(dst, src, size_t(g.size));
    int floor = 0;
    if (m_nDeviceType == 11)
        floor = m_pSbd->m_nContrastFloor;
    else if (cropped)
        floor = 5;
    MapThroughTableInRegion(src, dst, g, steps::RegionOf(m_frameInfo), ContrastTable(table), floor);
}

// Outside the finger region everything becomes 0, and every pixel above 0 is mapped whatever the model.
void CVxAlgorithm::Enhanced_ApplyContrastTable(const uint8_t* src, uint8_t* dst, int32_t table, FrameInfo record)
{
    std::memset(dst, 0, size_t(m_geom.final.size));
    MapThroughTableInRegion(src, dst, m_geom.final, steps::RegionOf(record), ContrastTable(table), 0);
}

const uint8_t* CVxAlgorithm::ContrastTable(int32_t table) const
{
    return m_pContrastTables.data() + size_t(std::clamp(table, 0, kContrastTables - 1)) * 256;
}

int32_t GetForegroundMean(const uint8_t* image, int32_t count)
{
    int64_t sum = 0;
    int64_t n = 0;
    for (int32_t i = 0; i < count; ++i)
        if (image[i] >= 11) {
            sum += image[i];
            ++n;
        }
    return n > 0 ? int32_t(sum / n) : 0;
}

int32_t CVxAlgorithm::Image_SelectContrastTable(const uint8_t* src, uint8_t* work, int32_t count, int32_t level,
                                                int32_t fallback)
{
    return SelectContrastTable(level, fallback, [&](int table) {
        Image_ApplyContrastTable(src, work, table);
        return GetForegroundMean(work, count);
    });
}

int32_t CVxAlgorithm::Enhanced_SelectContrastTable(const uint8_t* src, uint8_t* work, int32_t count, int32_t level,
                                                   int32_t fallback, FrameInfo record)
{
    return SelectContrastTable(level, fallback, [&](int table) {
        Enhanced_ApplyContrastTable(src, work, table, record);
        return GetForegroundMean(work, count);
    });
}

namespace {

// Two probes (tables L + 10 and L + 20) give the slope of the foreground mean over the table index; the
// index that reaches the target 7 L + 90 is estimated from them, probed and corrected once.
int SelectContrastTable(int level, int fallback, const std::function<int(int table)>& meanWith)
{
    level = std::clamp(level, -5, 5);
    const int target = 90 + 7 * level;
    const int k1 = level + 10;
    const int k2 = level + 20;
    const int m1 = meanWith(k1);
    const int m2 = meanWith(k2);
    double slope = (m2 - m1) / 10.0;
    if (slope == 0.0)
        return fallback;
    // The estimate starts from table 20 whatever the level.
    const int k = std::clamp(20 + int(std::trunc((target - m2) / slope + 0.5)), 0, CVxAlgorithm::kContrastTables - 1);
    const int m3 = meanWith(k);
    if (k < k1)
        slope = (m2 - m3) / 10.0;
    if (slope == 0.0)
        return fallback;
    return std::clamp(k + int(std::trunc((target - m3) / slope + 0.5)), 0, CVxAlgorithm::kContrastTables - 1);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Final-geometry steps

void CVxAlgorithm::Image_SmoothInRoi(const uint8_t* src, uint8_t* dst)
{
    const int Wf = m_geom.final.width;
    std::memcpy(dst, src, size_t(m_geom.final.size));
    const Rect scaled = steps::ScaleRegion(m_frameInfo, m_geom.raw.width, m_geom.raw.height, Wf, m_geom.final.height);
    // Exclusive right and bottom; neighbours stay inside the image.
    const Rect r = ClipRect(scaled, 1, Wf - 1, 1, m_geom.final.height - 1);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const uint8_t* p = src + size_t(y) * Wf + x;
            if (*p != 0)
                dst[size_t(y) * Wf + x] =
                    uint8_t((64 * *p + 4 * steps::CrossSum(p, Wf) + steps::DiagonalSum(p, Wf)) / 84);
        }
}

void CVxAlgorithm::Image_StretchWhitePoint(const uint8_t* src, uint8_t* dst, int32_t count, int32_t level)
{
    StretchWhitePoint(src, dst, count, level, HasNoRegion(m_frameInfo));
}

void CVxAlgorithm::Enhanced_StretchWhitePoint(const uint8_t* src, uint8_t* dst, int32_t count, int32_t level,
                                              FrameInfo record)
{
    StretchWhitePoint(src, dst, count, level, HasNoRegion(record));
}

namespace {

// Four partial counts: a frame is mostly runs of one level, and counting them all into one bin makes
// every increment wait for the one before.
void CountLevels(const uint8_t* pixels, int32_t count, int (&histogram)[256])
{
    int partial[4][256] = {};
    int32_t at = 0;
    for (; at + 4 <= count; at += 4) {
        ++partial[0][pixels[at]];
        ++partial[1][pixels[at + 1]];
        ++partial[2][pixels[at + 2]];
        ++partial[3][pixels[at + 3]];
    }
    for (; at < count; ++at)
        ++partial[0][pixels[at]];
    for (int v = 0; v < 256; ++v)
        histogram[v] = partial[0][v] + partial[1][v] + partial[2][v] + partial[3][v];
}

// The white point is the level above which just over 100 pixels lie; it is lifted to 230 + 5 L.
void StretchWhitePoint(const uint8_t* src, uint8_t* dst, int32_t count, int32_t level, bool noRegion)
{
    const auto unchanged = [&] { std::memcpy(dst, src, size_t(std::max(count, 0))); };
    if (noRegion)
        return unchanged();
    int histogram[256];
    CountLevels(src, count, histogram);
    int point = -1;
    int atOrAbove = 0;
    for (int v = 255; v >= 0; --v) {
        atOrAbove += histogram[v];
        if (atOrAbove > 100) {
            point = v;
            break;
        }
    }
    const int target = 230 + 5 * level;
    if (point < 11 || point >= target)
        return unchanged();
    uint8_t lut[256];
    for (int i = 0; i < 256; ++i)
        lut[i] = i >= point ? uint8_t(std::min(target, 255)) : uint8_t(std::min(255, i * target / point));
    for (int32_t i = 0; i < count; ++i)
        dst[i] = lut[src[i]];
}

} // namespace

void SharpenLaplacian(const uint8_t* src, int32_t width, int32_t height, uint8_t* dst)
{
    std::memcpy(dst, src, size_t(std::max(width, 0)) * size_t(std::max(height, 0)));
    for (int y = 1; y < height - 1; ++y)
        for (int x = 1; x < width - 1; ++x) {
            const uint8_t* p = src + size_t(y) * width + x;
            if (*p != 0)
                dst[size_t(y) * width + x] = ClampByte(2 * *p - steps::CrossSum(p, width) / 4);
        }
}

void InvertImage(const uint8_t* src, uint8_t* dst, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        dst[i] = uint8_t(255 - src[i]);
}

} // namespace vx
