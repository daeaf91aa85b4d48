// Extraction: orientation field and ridge-period map with the ridge-clarity sum.
#include "matcher/padded_geometry.h"
#include "matcher/vxmt_algorithm.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vx {
namespace {

constexpr uint8_t kBackground = 255;
constexpr int kOrientationCell = 12; // gradient cells of 12 x 12 padded pixels, offset by 4
constexpr int kOrientationOffset = 4;
constexpr int kSmoothingRadius = 4; // quarter cells: a 9 x 9 window
constexpr int kSegmentSmoothingPasses = 3;

constexpr int kProfileSamples = 41;    // across the ridges
constexpr int kProfileHalfLength = 10; // along the ridges: 21 pixels a sample
constexpr int kMaxLag = 32;
constexpr int kMinPeriod = 4;
constexpr int kMaxPeriod = 16;
constexpr int kLongPeriod = 11;
constexpr int kDefaultPeriod = 9;
constexpr int kHolePasses = 10;

// Ridge-clarity contributions of one block's autocorrelation contrast.
constexpr int kWeakContrast = 1000;
constexpr int kStrongContrast = 5000;
constexpr int kStrongContrastClarity = 156;

bool IsValidPeriod(int value)
{
    return value >= kMinPeriod && value <= kMaxPeriod;
}

} // namespace

void CVXMTAlgorithm::VXMT_ComputeOrientation(const uint8_t* padded, const uint8_t* mask, uint8_t* orientation,
                                             int width, int height)
{
    const PaddedGeometry g(width, height);
    const int cellColumns = g.W / kOrientationCell;
    const int cellRows = g.H / kOrientationCell;
    std::memset(orientation, 0, size_t(g.CellColumns()) * g.CellRows());
    uint8_t* coarse = m_coarse.data();
    std::memset(coarse, 0, size_t(g.CellColumns()) * g.CellRows());
    int32_t* sumXY = m_accumulatorXY.data();
    int32_t* sumXX = m_accumulatorXX.data();
    std::fill_n(sumXY, size_t(cellColumns) * cellRows, 0);
    std::fill_n(sumXX, size_t(cellColumns) * cellRows, 0);

    // Doubled-angle gradient moments per cell (3 x 3 Prewitt gradients).
    for (int y = g.kPadding; y < g.EndRow(); ++y) {
        const uint8_t* above = padded + size_t(y - 1) * g.W;
        const uint8_t* row = above + g.W;
        const uint8_t* below = row + g.W;
        const int cellRow = (y - kOrientationOffset) / kOrientationCell;
        for (int x = g.kPadding; x < g.EndColumn(); ++x) {
            const int gx = (above[x + 1] - above[x - 1]) + (row[x + 1] - row[x - 1]) + (below[x + 1] - below[x - 1]);
            const int gy = (below[x - 1] - above[x - 1]) + (below[x] - above[x]) + (below[x + 1] - above[x + 1]);
            const int cell = cellRow * cellColumns + (x - kOrientationOffset) / kOrientationCell;
            sumXY[cell] += 2 * gx * gy;
            sumXX[cell] += gx * gx - gy * gy;
        }
    }

    for (int cy = 1; cy <= cellRows - 2; ++cy)
        for (int cx = 1; cx <= cellColumns - 2; ++cx) {
            int64_t a = 0;
            int64_t b = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    a += sumXY[(cy + dy) * cellColumns + cx + dx];
                    b += sumXX[(cy + dy) * cellColumns + cx + dx];
                }
            const auto code = uint8_t(VXMT_Atan512(int(a >> 10), int(b >> 10)) >> 1);
            for (int qy = 3 * cy + 1; qy <= 3 * cy + 3; ++qy)
                std::memset(coarse + size_t(qy) * g.CellColumns() + 3 * cx + 1, code, 3);
        }
    SmoothOrientationField(mask, coarse, orientation, width, height);
}

void CVXMTAlgorithm::VXMT_ComputeSegmentOrientation(const uint8_t* padded, const uint8_t* mask, uint8_t* orientation,
                                                    int width, int height)
{
    VXMT_ComputeOrientation(padded, mask, orientation, width, height);
    const PaddedGeometry g(width, height);
    const size_t cells = size_t(g.CellColumns()) * g.CellRows();
    for (int pass = 1; pass < kSegmentSmoothingPasses; ++pass) {
        std::memcpy(m_coarse.data(), orientation, cells);
        SmoothOrientationField(mask, m_coarse.data(), orientation, width, height);
    }
}

// Mean doubled-angle vector over the finger cells of a 9 x 9 window; background cells stay 0. The window
// sums are kept per column over nine rows and slid along the row, so each cell is added in once.
void CVXMTAlgorithm::SmoothOrientationField(const uint8_t* mask, const uint8_t* coarse, uint8_t* orientation, int width,
                                            int height) const
{
    constexpr int kWindow = 2 * kSmoothingRadius + 1;
    const PaddedGeometry g(width, height);
    const int columns = g.CellColumns();
    const int rows = g.CellRows();
    if (columns < kWindow || rows < kWindow)
        return;
    std::vector<int> sinColumns(size_t(columns), 0), cosColumns(size_t(columns), 0);
    const auto addRow = [&](int y, int sign) {
        for (int x = 0; x < columns; ++x)
            if (const size_t at = size_t(y) * columns + x; mask[at] != kBackground) {
                sinColumns[size_t(x)] += sign * m_tables->sin2[coarse[at]];
                cosColumns[size_t(x)] += sign * m_tables->cos2[coarse[at]];
            }
    };
    for (int y = 0; y < kWindow - 1; ++y)
        addRow(y, 1);
    for (int qy = kSmoothingRadius; qy <= rows - 1 - kSmoothingRadius; ++qy) {
        addRow(qy + kSmoothingRadius, 1);
        int ys = 1, xs = 1;
        for (int x = 0; x < kWindow - 1; ++x)
            ys += sinColumns[size_t(x)], xs += cosColumns[size_t(x)];
        for (int qx = kSmoothingRadius; qx <= columns - 1 - kSmoothingRadius; ++qx) {
            ys += sinColumns[size_t(qx + kSmoothingRadius)];
            xs += cosColumns[size_t(qx + kSmoothingRadius)];
            if (mask[qy * columns + qx] != kBackground)
                orientation[qy * columns + qx] = uint8_t(VXMT_Atan512(ys, xs) >> 1);
            ys -= sinColumns[size_t(qx - kSmoothingRadius)];
            xs -= cosColumns[size_t(qx - kSmoothingRadius)];
        }
        addRow(qy - kSmoothingRadius, -1);
    }
}

int CVXMTAlgorithm::VXMT_EstimateRidgePeriod(const uint8_t* padded, const uint8_t* mask, const uint8_t* orientation,
                                             uint8_t* period, int width, int height)
{
    const PaddedGeometry g(width, height);
    std::memset(period, 0, size_t(g.BlockColumns()) * g.BlockRows());
    int clarity = 0;
    for (int y0 = g.kPadding; y0 < g.EndRow(); y0 += 16)
        for (int x0 = g.kPadding; x0 < g.EndColumn(); x0 += 16) {
            const int cy = y0 + 8;
            const int cx = x0 + 8;
            if (mask[g.CellOf(cy, cx)] == kBackground)
                continue;
            const int code = orientation[g.CellOf(cy, cx)];
            const int c = m_tables->cos512[code];
            const int s = m_tables->sin512[code];

            // Grey profile across the ridges, each sample the mean of a short line along them.
            int32_t sample[kProfileSamples];
            for (int t = 0; t < kProfileSamples; ++t) {
                const int u = t - kProfileSamples / 2;
                int sum = 0;
                int count = 0;
                for (int v = -kProfileHalfLength; v <= kProfileHalfLength; ++v) {
                    const int column = cx + ((u * c - v * s) >> 10);
                    const int row = cy + ((u * s + v * c) >> 10);
                    if (row < g.kPadding || row > g.EndRow() || column < g.kPadding || column > g.EndColumn())
                        continue;
                    sum += padded[size_t(row) * g.W + column];
                    ++count;
                }
                sample[t] = count == 0 ? 0 : sum / count;
            }

            int32_t autocorrelation[kProfileSamples];
            for (int lag = 0; lag < kProfileSamples; ++lag) {
                int32_t sum = 0;
                for (int i = 0; i + lag < kProfileSamples; ++i)
                    sum += sample[i] * sample[i + lag];
                autocorrelation[lag] = sum / (kProfileSamples - lag);
            }
            period[(y0 >> 4) * g.BlockColumns() + (x0 >> 4)] = uint8_t(VXMT_FindProfilePeak(autocorrelation, clarity));
        }
    VXMT_SmoothPeriodMap(period, width, height, m_periodScratch.data());
    return clarity;
}

namespace {

// Whether lag k is a turning point of the autocorrelation, judged on the next five lags. beyond(p, q) tells
// whether p lies further than q in the sought direction (higher for a peak, lower for a valley).
template <typename Beyond> bool IsTurningPoint(const int32_t* acf, int k, Beyond beyond)
{
    const int32_t a = acf[k];
    for (int j = 1; j <= 5; ++j) {
        const int32_t next = acf[k + j];
        const int32_t after = acf[k + j + 1];
        if (beyond(next, a))
            return false; // the curve goes on past a: no turning point here
        if (j == 5)
            return beyond(a, next) && !beyond(after, next);
        if (beyond(a, next) && !beyond(after, next))
            return true;
    }
    return false;
}

} // namespace

int CVXMTAlgorithm::VXMT_FindProfilePeak(const int32_t* acf, int& clarity) const
{
    int32_t peak = -999999999;
    int32_t valley = 999999999;
    int lag = 0;
    bool peakFound = false;
    bool valleyFound = false;
    const auto above = [](int32_t n, int32_t a) { return n > a; };
    const auto below = [](int32_t n, int32_t a) { return n < a; };
    for (int k = 1; k <= kMaxLag && !(peakFound && valleyFound); ++k) {
        const int32_t a = acf[k];
        if (a >= acf[k - 1]) {
            // A peak counts only after a valley.
            if (a > acf[k - 1] && valleyFound && IsTurningPoint(acf, k, above)) {
                peak = a;
                lag = k;
                peakFound = true;
            }
        } else if (!valleyFound && IsTurningPoint(acf, k, below)) {
            valley = a;
            valleyFound = true;
        }
    }

    const int32_t contrast = std::max(peak - valley, 0);
    if (contrast > kStrongContrast) {
        clarity += kStrongContrastClarity;
    } else {
        clarity += contrast >> 5;
        if (contrast <= kWeakContrast)
            return 0;
    }
    return std::clamp(lag, kMinPeriod, kMaxPeriod);
}

namespace {

struct PeriodGrid
{
    uint8_t* values;
    int columns;
    int rows;

    uint8_t& At(int row, int column) const { return values[row * columns + column]; }
};

// Mean of the valid periods among the 8 neighbours of an interior block; count gets their number.
int MeanOfValidNeighbours(const PeriodGrid& grid, int row, int column, int& count)
{
    int sum = 0;
    count = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int value = grid.At(row + dy, column + dx);
            if ((dy != 0 || dx != 0) && IsValidPeriod(value)) {
                sum += value;
                ++count;
            }
        }
    return count == 0 ? 0 : sum / count;
}

template <typename Visit> void ForEachInteriorBlock(const PeriodGrid& grid, Visit visit)
{
    for (int row = 1; row <= grid.rows - 2; ++row)
        for (int column = 1; column <= grid.columns - 2; ++column)
            visit(row, column);
}

// Periods of 11 and more are replaced by their neighbours' mean (0 with fewer than 3 valid neighbours).
void ReplaceLongPeriods(const PeriodGrid& map, const PeriodGrid& copy)
{
    std::memcpy(copy.values, map.values, size_t(map.columns) * map.rows);
    ForEachInteriorBlock(map, [&](int row, int column) {
        if (copy.At(row, column) < kLongPeriod)
            return;
        int count = 0;
        const int mean = MeanOfValidNeighbours(copy, row, column, count);
        map.At(row, column) = uint8_t(count < 3 ? 0 : mean);
    });
}

// A period more than 1 off its neighbours' mean becomes that mean.
void ReplaceOutliers(const PeriodGrid& map, const PeriodGrid& copy)
{
    std::memcpy(copy.values, map.values, size_t(map.columns) * map.rows);
    ForEachInteriorBlock(map, [&](int row, int column) {
        int count = 0;
        const int mean = MeanOfValidNeighbours(copy, row, column, count);
        if (count > 2 && std::abs(copy.At(row, column) - mean) > 1)
            map.At(row, column) = uint8_t(mean);
    });
}

// In place: a zero block with more than 2 nonzero values around it takes their mean. Returns the zeros left.
int FillPeriodHoles(const PeriodGrid& map, int zeros)
{
    for (int pass = 0; pass < kHolePasses && zeros > 0; ++pass)
        ForEachInteriorBlock(map, [&](int row, int column) {
            if (map.At(row, column) != 0)
                return;
            int sum = 0;
            int count = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (map.At(row + dy, column + dx) != 0) {
                        sum += map.At(row + dy, column + dx);
                        ++count;
                    }
            if (count > 2) {
                map.At(row, column) = uint8_t(sum / count);
                --zeros;
            }
        });
    return zeros;
}

} // namespace

void CVXMTAlgorithm::VXMT_SmoothPeriodMap(uint8_t* period, int width, int height, uint8_t* scratch) const
{
    const PaddedGeometry g(width, height);
    const PeriodGrid map{period, g.BlockColumns(), g.BlockRows()};
    const PeriodGrid copy{scratch, g.BlockColumns(), g.BlockRows()};
    ReplaceLongPeriods(map, copy);
    ReplaceOutliers(map, copy);

    int sum = 0;
    int nonzero = 0;
    int zeros = 0;
    ForEachInteriorBlock(map, [&](int row, int column) {
        const int value = map.At(row, column);
        sum += value;
        nonzero += value != 0;
        zeros += value == 0;
    });
    const int fallback = nonzero == 0 ? kDefaultPeriod : sum / nonzero;
    FillPeriodHoles(map, zeros);
    ReplaceLongPeriods(map, copy);
    ReplaceOutliers(map, copy);

    for (int i = 0; i < map.columns * map.rows; ++i) {
        const int value = period[i];
        period[i] = uint8_t(value == 0 ? fallback : std::clamp(value, kMinPeriod, kMaxPeriod));
    }
}

} // namespace vx
