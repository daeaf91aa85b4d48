// Per-finger geometry for the finger segmentation: widest row, extent and the joint-crease band.
#include "matcher/vxmt_algorithm.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vx {
namespace {

constexpr int kHighRowLimit = 300;
constexpr uint8_t kFingerMark = 128;
constexpr int kCreaseMinOrientation = 66; // the crease runs across the finger: codes 66..190
constexpr int kCreaseMaxOrientation = 190;
constexpr int kCreaseMaxSpread = 24;
constexpr int kHistory = 3;

struct RowExtent
{
    int left = 100000; // the start value shows through (truncated) on an empty image
    int right = 0;
    int widest = 0;
    int highRow = 0;
    int lowRow = 0;
};

// Scans from the largest y down, so highRow takes the first marked row below 300 and lowRow ends
// at the smallest marked y. A highRow of 0 doubles as "not set yet".
RowExtent MeasureRows(const uint8_t* image, uint8_t* mask, int width, int height)
{
    RowExtent extent;
    int candidate = 0;
    for (int y = height - 1; y >= 0; --y) {
        const uint8_t* row = image + size_t(y) * width;
        int count = 0;
        int first = 0;
        for (int x = 0; x < width; ++x) {
            if (row[x] == 0)
                continue;
            extent.lowRow = y;
            if (extent.highRow == 0 && y < kHighRowLimit)
                extent.highRow = y;
            if (count++ == 0)
                first = x;
            mask[size_t(y) * width + x] = kFingerMark;
        }
        // The strict test keeps the first of equally wide rows; count is the number of nonzero
        // pixels, gaps left out.
        if (count > extent.widest) {
            extent.widest = count;
            extent.left = first;
            candidate = first + count;
        }
        extent.right = std::max(extent.right, candidate);
    }
    return extent;
}

} // namespace

int CVXMTAlgorithm::VXMT_MeasureSegmentGeometry(const uint8_t* image, uint8_t* mask, int width, int height)
{
    std::memset(mask, 0, size_t(width) * size_t(height));
    const RowExtent extent = MeasureRows(image, mask, width, height);
    // On an empty image this is -100000, which puts the lower bound of the row test at 200000,
    // beyond the image's rows, and stores a width of 31072 after the cut to 16 bits.
    const int fingerWidth = extent.right - extent.left;
    const int bandTop = extent.highRow - fingerWidth;

    int history[kHistory] = {};
    int historyCount = 0;
    bool bandSet = false;
    int creaseStart = 0;
    int creaseEnd = 0;
    for (int y = 0; y < height; ++y) {
        // With highRow 280 and a finger width of 100 this admits rows 76..176 and those from 280
        // up.
        if (!(y + 4 >= extent.highRow - 2 * fingerWidth && (y + 4 <= bandTop || y >= extent.highRow)))
            continue;
        const uint8_t* row = image + size_t(y) * width;
        // Orientations wrap around, so they are averaged as sine and cosine sums; halving the
        // 512-step angle returns to the code scale.
        int sumSin = 0;
        int sumCos = 0;
        int count = 0;
        for (int x = 0; x < width; ++x)
            if (row[x] != 0) {
                sumSin += m_tables->sin2[row[x]];
                sumCos += m_tables->cos2[row[x]];
                ++count;
            }
        const int mean = VXMT_Atan512(sumSin, sumCos) >> 1;
        // A row without marked pixels also ends here: VXMT_Atan512(0, 0) is 128, so its mean is
        // 64, below 66.
        if (mean < kCreaseMinOrientation || mean > kCreaseMaxOrientation) {
            historyCount = 0;
            continue;
        }
        int64_t squares = 0;
        for (int x = 0; x < width; ++x)
            if (row[x] != 0) {
                const int difference = (VXMT_Atan512(m_tables->sin2[row[x]], m_tables->cos2[row[x]]) >> 1) - mean;
                squares += difference * difference;
            }
        const int spread = count == 0 ? 0 : int(std::sqrt(double(squares / count)));
        // Three accepted rows fill the history before a further row is judged, and a reset makes
        // the filling start over.
        if (historyCount < kHistory) {
            history[historyCount++] = spread;
            continue;
        }
        const int meanSpread = (spread + history[2] + history[1]) / 3;
        history[1] = history[2];
        history[2] = spread;
        if (meanSpread > kCreaseMaxSpread) {
            historyCount = 0;
            continue;
        }
        if (!bandSet) {
            creaseStart = y;
            bandSet = true;
        }
        // The end moves on through later qualifying rows while y + 4 stays below bandTop, so
        // rejected rows between start and end count as part of the band.
        if (y + 4 < bandTop)
            creaseEnd = y;
    }

    if (m_pSegmentGeometry != nullptr) {
        SegmentGeometry& record = m_pSegmentGeometry[m_nSegmentIndex];
        record.width = uint16_t(fingerWidth);
        // A band that starts too high for creaseEnd to follow has an end of 0 and gets height 0.
        record.creaseHeight = uint16_t(creaseEnd >= creaseStart ? creaseEnd - creaseStart + 1 : 0);
        record.highRow = uint16_t(extent.highRow);
        record.lowRow = uint16_t(extent.lowRow);
        record.left = uint16_t(extent.left);
        record.right = uint16_t(extent.right);
        record.creaseEnd = uint16_t(creaseEnd);
        record.creaseStart = uint16_t(creaseStart);
    }
    return 1;
}

} // namespace vx
