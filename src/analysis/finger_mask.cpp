/*
 * Turns a grey capture into a reduced mask of 0 and 255 that marks finger cells. BuildFingerMask
 * thresholds against local brightness and PrepareGeometryMask against one global level; both start
 * with ReduceForSegmentation, then set cells, fill holes and trim the result. The steps share the
 * caller's planes and work in place, so their order matters: thresholding only sets cells and
 * relies on the mask having been cleared by the reduction. The maskWork plane is first the
 * workspace of the hole fill and later takes a copy of the mask. The scratch plane is overwritten
 * by several steps and carries nothing between them.
 */
#include "analysis/finger_mask.h"

#include "analysis/plane_operations.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vx {
namespace {

ImageView PlaneView(std::span<uint8_t> plane, const ReducedPlane& geometry)
{
    return {plane.data(), geometry.width, geometry.height};
}

void CopyPlane(std::span<uint8_t> destination, std::span<const uint8_t> source, const ReducedPlane& geometry)
{
    std::memcpy(destination.data(), source.data(), size_t(geometry.PlaneSize()));
}

// The 1 2 1 / 2 4 2 / 1 2 1 sample at (column, row). Neighbours are addressed by their linear index, so the
// one left of column 0 is the last pixel of the row before; an index outside the image drops its weight.
int WeightedSample(ConstImageView image, int column, int row)
{
    static constexpr int kWeights[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};
    const int64_t width = image.Width();
    const int64_t pixels = width * image.Height();
    int sum = 0;
    int weights = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int64_t index = (row + dy) * width + column + dx;
            if (index < 0 || index >= pixels)
                continue;
            sum += kWeights[dy + 1][dx + 1] * image.At(int(index % width), int(index / width));
            weights += kWeights[dy + 1][dx + 1];
        }
    // The divisor is the weight actually used, so borders are not darkened. At (0, 0) the row
    // above and the linear index -1 drop out, leaving 4 + 2 + 1 + 2 + 1 = 10 instead of 16. The
    // centre lies inside the image, so the divisor is never 0.
    return sum / weights;
}

// Visits the cells inside the margin, row by row. Visitors that read a 3 x 3 neighbourhood do no
// bounds check of their own and need a margin of at least 1.
template <typename Visit> void ForEachInner(const ReducedPlane& geometry, Visit visit)
{
    for (int y = geometry.margin; y < geometry.height - geometry.margin; ++y)
        for (int x = geometry.margin; x < geometry.width - geometry.margin; ++x)
            visit(x, y);
}

struct BrightStatistics
{
    int mean = 0;  // of the inner cells above 10
    int count = 0; // cells above 10
};

// Cells of 10 or less count in neither the sum nor the number, so dark background does not pull
// the mean down. With no brighter cell both fields stay 0, which the callers take as nothing to
// segment.
BrightStatistics InnerBrightStatistics(std::span<const uint8_t> plane, const ReducedPlane& geometry)
{
    int64_t sum = 0;
    BrightStatistics statistics;
    ForEachInner(geometry, [&](int x, int y) {
        const int v = plane[size_t(y * geometry.width + x)];
        if (v > 10) {
            sum += v;
            ++statistics.count;
        }
    });
    if (statistics.count > 0)
        statistics.mean = int(sum / statistics.count);
    return statistics;
}

int CountInnerSet(std::span<const uint8_t> plane, const ReducedPlane& geometry)
{
    int count = 0;
    ForEachInner(geometry, [&](int x, int y) { count += plane[size_t(y * geometry.width + x)] == 255; });
    return count;
}

// Inclusive integral images (sum and sum of squares of every cell at or above and left of it).
class IntegralWindows
{
public:
    // Builds both tables from the grey plane as it is now, in storage that belongs to the planes;
    // a later change to grey is not seen. The running row sum plus the entry directly above gives
    // the inclusive sum in one pass.
    IntegralWindows(const SegmentationPlanes& planes, const ReducedPlane& geometry)
        : m_sum(planes.integralSum), m_squares(planes.integralSquares), m_width(geometry.width),
          m_height(geometry.height)
    {
        for (int y = 0; y < m_height; ++y) {
            uint32_t rowSum = 0;
            uint32_t rowSquares = 0;
            for (int x = 0; x < m_width; ++x) {
                const uint32_t v = planes.grey[size_t(y * m_width + x)];
                rowSum += v;
                rowSquares += v * v;
                const size_t at = size_t(y * m_width + x);
                m_sum[at] = rowSum + (y > 0 ? m_sum[at - size_t(m_width)] : 0u);
                m_squares[at] = rowSquares + (y > 0 ? m_squares[at - size_t(m_width)] : 0u);
            }
        }
    }

    // Sums over columns left..right and rows top..bottom (inclusive, clipped to the plane).
    uint32_t Sum(int left, int top, int right, int bottom) const { return Window(m_sum, left, top, right, bottom); }
    uint32_t Squares(int left, int top, int right, int bottom) const
    {
        return Window(m_squares, left, top, right, bottom);
    }

private:
    uint32_t Window(std::span<const uint32_t> integral, int left, int top, int right, int bottom) const
    {
        // Only the right and bottom edges need clamping: a left or top edge before the plane makes
        // the lookup return 0, which is the sum of no cells.
        right = std::min(right, m_width - 1);
        bottom = std::min(bottom, m_height - 1);
        auto at = [&](int x, int y) { return x < 0 || y < 0 ? 0u : integral[size_t(y * m_width + x)]; };
        // Unsigned arithmetic wraps modulo 2^32, so the result is right even if a table entry or
        // an intermediate difference has wrapped, as long as the window's own sum fits. The
        // largest used here, 81 x 255 x 255 = 5267025, does.
        return at(right, bottom) - at(left - 1, bottom) - at(right, top - 1) + at(left - 1, top - 1);
    }

    std::span<uint32_t> m_sum;
    std::span<uint32_t> m_squares;
    int m_width;
    int m_height;
};

struct LocalStatistics
{
    int mean = 0;      // M: the 20 x 20 window x-9..x+10 (its first row and column left out)
    int mean9 = 0;     // m9
    int deviation = 0; // sd of the 9 x 9 window
    int mean3 = 0;     // m3
};

LocalStatistics MeasureAround(const IntegralWindows& windows, const ReducedPlane& geometry, int x, int y)
{
    LocalStatistics local;
    const int y0 = std::max(y - 9, 0);
    const int y1 = std::min(y + 10, geometry.height - 1);
    const int x0 = std::max(x - 9, 0);
    const int x1 = std::min(x + 10, geometry.width - 1);
    // Matches the cells summed on the next line, which starts at x0 + 1 and y0 + 1. Away from the
    // edges that is 19 x 19 = 361; at x = 0 the columns are 1..10, so 10 across.
    const int cells = (y1 - y0) * (x1 - x0);
    local.mean = cells > 0 ? int(windows.Sum(x0 + 1, y0 + 1, x1, y1) / uint32_t(cells)) : 0;
    // The divisor stays 81 even where the window is clipped, so cells beyond the plane count as
    // black. The 3 x 3 mean below does the same with 9.
    local.mean9 = int(windows.Sum(x - 4, y - 4, x + 4, y + 4) / 81u);
    const float variance =
        float(windows.Squares(x - 4, y - 4, x + 4, y + 4)) / 81.0f - float(local.mean9 * local.mean9);
    // An even window gives a variance of 0, and float rounding could take it just below; the test
    // keeps a negative value out of the square root.
    local.deviation = variance > 0.0f ? int(std::sqrt(variance)) : 0;
    local.mean3 = int(windows.Sum(x - 1, y - 1, x + 1, y + 1) / 9u);
    return local;
}

// M / k with k = sd x base / m9, or the base alone when either is 0.
double ScaledThreshold(const LocalStatistics& local, double base)
{
    // Strong local contrast lowers the threshold and flat areas raise it. With M = 50, m9 = 60, sd
    // = 30 and base 1.75, k is 0.875 and the threshold 57.1; with m9 = 200 and sd = 1, k is
    // 0.00875 and the quotient 5714, which CellThreshold clamps to 100.
    const double divisor =
        local.mean9 != 0 && local.deviation != 0 ? double(local.deviation) * base / double(local.mean9) : base;
    return double(local.mean) / divisor;
}

// Threshold by the brightness class of the window mean, and the level compared with it.
int CellThreshold(const LocalStatistics& local, int* compared)
{
    const int m = local.mean;
    int& level = *compared;
    level = local.mean3;
    double threshold = 0.0;
    if (m < 10) {
        // In the two darkest classes the level is moved by 2, up where the surroundings vary
        // strongly and down where they are flat. It may become negative, which is harmless because
        // the threshold is at least 3.
        level = local.deviation > 15 ? local.mean3 + 2 : local.mean3 - 2;
        // The division is done in integers before the conversion: m9 = 9 and sd = 16 give 81 / 16
        // = 5. A cell there with m3 = 4 has level 6 and is set.
        threshold = local.mean9 != 0 && local.deviation != 0 ? double((local.mean9 * local.mean9) / local.deviation)
                                                             : double(m) / 2.5;
    } else if (m < 20) {
        level = local.deviation > 10 ? local.mean3 + 2 : local.mean3 - 2;
        threshold = ScaledThreshold(local, 2.3);
    } else if (m < 30) {
        threshold = ScaledThreshold(local, 2.15);
    } else if (m < 40) {
        threshold = double(m) / 1.8;
    } else if (m < 80) {
        threshold = ScaledThreshold(local, 1.75);
    } else {
        threshold = double(m) / 1.5;
    }
    // Clamped as a double: a tiny k gives a quotient beyond any integer.
    return int(std::trunc(std::clamp(threshold, 3.0, 100.0)));
}

} // namespace

// Only sets cells, never clears them, so the mask must be zero beforehand. The returned value is
// the threshold of the last inner cell visited, not one that held for the whole plane.
int ThresholdAgainstLocalMean(const ReducedPlane& geometry, const SegmentationPlanes& planes)
{
    const IntegralWindows windows(planes, geometry);
    int threshold = 10; // when no inner cell is measured
    ForEachInner(geometry, [&](int x, int y) {
        int level = 0;
        threshold = CellThreshold(MeasureAround(windows, geometry, x, y), &level);
        if (level >= threshold)
            planes.mask[size_t(y * geometry.width + x)] = 255;
    });
    return threshold;
}

// Inner cells that the background fill cannot reach are holes enclosed by finger.
void FillHoles(const ReducedPlane& geometry, const SegmentationPlanes& planes)
{
    // The fill runs on a copy because it overwrites the background it reaches. What is still 0
    // afterwards is neither finger nor reachable background.
    CopyPlane(planes.maskWork, planes.mask, geometry);
    FillBackground(PlaneView(planes.maskWork, geometry), planes.fillStack);
    ForEachInner(geometry, [&](int x, int y) {
        const size_t at = size_t(y * geometry.width + x);
        if (planes.maskWork[at] == 0)
            planes.mask[at] = 255;
    });
}

void OpenMask(const ReducedPlane& geometry, const SegmentationPlanes& planes)
{
    const ImageView mask = PlaneView(planes.mask, geometry);
    // Eroding first removes specks before the dilation can grow them back; the other order would
    // join them to their surroundings instead.
    Erode3x3(mask, planes.scratch);
    Dilate3x3(mask, planes.scratch);
    ErodeByCount(mask, planes.scratch);
}

namespace {

// Faint fingers break up into ridges; a 14 x 14 closing joins them again.
void CloseFaintFinger(const ReducedPlane& geometry, const SegmentationPlanes& planes)
{
    const ImageView mask = PlaneView(planes.mask, geometry);
    DilateSquare14(mask, planes.scratch);
    ErodeSquare(mask, planes.scratch, 15);
}

// Returns the sum of the nine cells, not their mean; callers divide or compare with a scaled
// limit. The position must be at least one cell from the plane's edge.
int Mean3x3Sum(std::span<const uint8_t> plane, const ReducedPlane& geometry, int x, int y)
{
    int sum = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            sum += plane[size_t((y + dy) * geometry.width + x + dx)];
    return sum;
}

int GlobalThreshold(int mean, int deviceType)
{
    const double relative = double(mean) / 255.0;
    // The cube keeps the threshold at its floor for dark and middling means: 100 gives 15, raised
    // to 30, while 200 gives 123. The device adjustments come after the clamp, so type 2 ends in
    // 15..64 and type 7 at exactly 30.
    int threshold = std::clamp(int(256.0 * relative * relative * relative), 30, 128);
    if (deviceType == 2)
        threshold /= 2;
    if (deviceType == 7)
        threshold = std::min(threshold, 30);
    return threshold;
}

int NeighbourSum(std::span<const uint8_t> plane, const ReducedPlane& geometry, int x, int y)
{
    return Mean3x3Sum(plane, geometry, x, y) - plane[size_t(y * geometry.width + x)];
}

// A cell with four or more set neighbours lies between ridges of one finger.
void FillGapsBetweenRidges(const ReducedPlane& geometry, const SegmentationPlanes& planes)
{
    CopyPlane(planes.scratch, planes.mask, geometry);
    ForEachInner(geometry, [&](int x, int y) {
        const size_t at = size_t(y * geometry.width + x);
        // Set cells are 255, so four of them sum to 1020 and three to 765. Reading the copy keeps
        // cells filled in this pass from counting as neighbours of the next ones.
        if (planes.scratch[at] < 255 && NeighbourSum(planes.scratch, geometry, x, y) > 1019)
            planes.mask[at] = 255;
    });
}

// An inner cell stays only when it and its eight neighbours are all set.
void ErodeInner(const ReducedPlane& geometry, const SegmentationPlanes& planes)
{
    // Testing against a copy limits the loss to one cell; in place, each cleared cell would clear
    // the next. Margin cells are 0 in the mask, so the outermost inner ring is always cleared.
    CopyPlane(planes.scratch, planes.mask, geometry);
    ForEachInner(geometry, [&](int x, int y) {
        bool full = true;
        for (int dy = -1; dy <= 1 && full; ++dy)
            for (int dx = -1; dx <= 1 && full; ++dx)
                full = planes.scratch[size_t((y + dy) * geometry.width + x + dx)] != 0;
        planes.mask[size_t(y * geometry.width + x)] = full ? 255 : 0;
    });
}

} // namespace

void ReduceForSegmentation(ConstImageView image, const ReducedPlane& geometry, const SegmentationPlanes& planes)
{
    const size_t cells = size_t(geometry.PlaneSize());
    std::memset(planes.mask.data(), 0, cells);
    std::memset(planes.maskWork.data(), 0, cells);
    std::memset(planes.grey.data(), 0, cells);
    for (int k = 0; k < geometry.innerHeight; ++k) {
        // Scales with truncation, in 64 bits so the product cannot overflow. With 500 image rows
        // and 125 inner rows, k = 3 samples row 12 and the last, k = 124, row 496, so the index
        // stays inside the image.
        const int row = int(int64_t(k) * geometry.imageHeight / geometry.innerHeight);
        for (int j = 0; j < geometry.innerWidth; ++j) {
            const int column = int(int64_t(j) * geometry.imageWidth / geometry.innerWidth);
            planes.grey[size_t((geometry.margin + k) * geometry.width + geometry.margin + j)] =
                uint8_t(WeightedSample(image, column, row));
        }
    }
    // Must come before the stretch, which rewrites grey in place.
    CopyPlane(planes.unstretchedGrey, planes.grey, geometry);
    StretchReducedB(PlaneView(planes.grey, geometry), geometry);
}

void StretchReducedB(ImageView plane, const ReducedPlane& geometry)
{
    int64_t histogram[256] = {};
    ForEachInner(geometry, [&](int x, int y) { ++histogram[plane.At(x, y)]; });
    // One thousandth of the inner cells may be cut off at either end: 160 x 160 cells allow 25.
    const int64_t clip = int64_t(0.001 * double(geometry.innerWidth) * double(geometry.innerHeight));

    int low = 0;
    // The level's own cells are added only after the test, so low is the first level with more
    // than clip cells strictly below it. With a clip of 25 and 30 cells at level 0, low becomes 1.
    for (int64_t below = 0, v = 0; v < 256; below += histogram[v], ++v)
        if (below > clip) {
            low = int(v);
            break;
        }
    int high = 255;
    for (int64_t above = 0, v = 255; v >= low; above += histogram[v], --v)
        if (above > clip) {
            high = int(v);
            break;
        }
    int64_t total = 0;
    for (int v = low; v <= high; ++v)
        total += histogram[v];
    const int range = high - low;
    // Also catches a plane of one single level: if all cells are 100, low becomes 101, high stays
    // 255 and no cell lies between them, so the plane is left as it is.
    if (total == 0 || range <= 0)
        return;

    uint8_t map[256];
    int64_t cumulative = 0;
    for (int v = 0; v < 256; ++v) {
        if (v < low) {
            map[v] = 0;
        } else if (v > high) {
            map[v] = 255;
        } else {
            cumulative += histogram[v];
            // A linear stretch multiplied by total / cumulative, which is at least 1 and so
            // brightens. For low 0, high 100, total 1000 and 800 cells up to level 50, the result
            // is 159 where the linear stretch gives 127. The quotient can pass 255, hence the cap;
            // a cumulative count of 0 means no cell has that level.
            map[v] = cumulative == 0
                         ? 0
                         : uint8_t(std::min<int64_t>(255, (255 * int64_t(v - low) * total / cumulative) / range));
        }
    }
    ForEachInner(geometry, [&](int x, int y) { plane.At(x, y) = map[plane.At(x, y)]; });
}

void BuildFingerMask(ConstImageView image, const ReducedPlane& geometry, const SegmentationPlanes& planes)
{
    ReduceForSegmentation(image, geometry, planes);
    // Taken from the stretched grey and not measured again, so the later test for closing still
    // uses these values even if the block mask has changed the plane.
    const BrightStatistics bright = InnerBrightStatistics(planes.grey, geometry);
    if (bright.count == 0)
        return;
    if (bright.mean < 80 && bright.count < 1500) {
        const ImageView grey = PlaneView(planes.grey, geometry);
        BlockForegroundMask(grey, grey);
    }
    ThresholdAgainstLocalMean(geometry, planes);
    FillHoles(geometry, planes);
    OpenMask(geometry, planes);
    // Copied before the size check, so that on the early return maskWork holds the mask and not
    // the remains of the hole fill.
    CopyPlane(planes.maskWork, planes.mask, geometry);
    if (CountInnerSet(planes.mask, geometry) < 100)
        return;
    if (bright.mean < 60 && bright.count < 1200)
        CloseFaintFinger(geometry, planes);
    CopyPlane(planes.maskWork, planes.mask, geometry);
}

void PrepareGeometryMask(ConstImageView image, const ReducedPlane& geometry, const SegmentationPlanes& planes,
                         int deviceType)
{
    ReduceForSegmentation(image, geometry, planes);
    const BrightStatistics bright = InnerBrightStatistics(planes.grey, geometry);
    if (bright.count == 0)
        return;
    const int threshold = GlobalThreshold(bright.mean, deviceType);
    ForEachInner(geometry, [&](int x, int y) {
        if (Mean3x3Sum(planes.grey, geometry, x, y) / 9 >= threshold)
            planes.mask[size_t(y * geometry.width + x)] = 255;
    });
    // Gaps are closed before the hole fill, since an opening in a ridge would let the background
    // fill in. The erosion comes last, as an earlier one would widen those gaps.
    FillGapsBetweenRidges(geometry, planes);
    FillHoles(geometry, planes);
    ErodeInner(geometry, planes);
    if (CountInnerSet(planes.mask, geometry) < 100)
        return;
    CopyPlane(planes.maskWork, planes.mask, geometry);
}

} // namespace vx
