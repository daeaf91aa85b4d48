#include "kits/nfiq/block_features.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace vx::nfiq {
namespace {

// A block holds print when its grey levels spread at least this far (standard deviation, grey levels).
constexpr double kPrintContrast = 12.0;
// Coherence of the gradients in the 3 x 3 blocks round a block: 0 for no direction, 1 for parallel ridges.
constexpr double kCoherentDirection = 0.35;
// Share of the ridge profile's variance carried by one wave of a ridge period (0 .. 1).
constexpr double kClearWave = 0.30;
// Below this agreement of the doubled-angle directions of a block and its neighbours the flow bends sharply.
constexpr double kStraightFlow = 0.85;
// Ridge periods at 500 pixels per inch, in pixels: from fine children's ridges to coarse worn ones.
constexpr int kShortestPeriod = 5;
constexpr int kLongestPeriod = 15;
// The ridge profile is taken across a window of this half width round the block's centre, in pixels.
constexpr int kProfileRadius = 16;
constexpr double kBlockAreaSquareMillimetres = (kBlockSize * 0.0508) * (kBlockSize * 0.0508);

struct BlockGrid
{
    int columns = 0;
    int rows = 0;
    int Count() const { return columns * rows; }
};

// Sums of the squared gradients of one block: the structure tensor before averaging.
// Whole numbers: a block's 256 products stay below 256 * 255^2, and the nine blocks of a window below 2^28.
struct GradientMoments
{
    int32_t xx = 0;
    int32_t yy = 0;
    int32_t xy = 0;

    GradientMoments& operator+=(const GradientMoments& other)
    {
        xx += other.xx;
        yy += other.yy;
        xy += other.xy;
        return *this;
    }
};

using RidgeProfileSamples = std::array<double, 2 * kProfileRadius + 1>;

// One cosine and sine wave a ridge period, sampled across the profile; built once per image, because the
// C runtime's trigonometry is slow on the 32-bit target.
struct WaveTable
{
    static constexpr int kPeriods = kLongestPeriod - kShortestPeriod + 1;
    std::array<RidgeProfileSamples, kPeriods> cosines{};
    std::array<RidgeProfileSamples, kPeriods> sines{};

    WaveTable()
    {
        for (int p = 0; p < kPeriods; ++p) {
            const double step = 2 * std::numbers::pi / (kShortestPeriod + p);
            for (size_t i = 0; i < cosines[0].size(); ++i) {
                cosines[size_t(p)][i] = std::cos(step * double(i));
                sines[size_t(p)][i] = std::sin(step * double(i));
            }
        }
    }
};

// What every block's measure reads.
struct ImageMeasures
{
    ConstImageView image;
    BlockGrid grid;
    std::vector<GradientMoments> moments;
    WaveTable waves;
};

struct BlockMeasure
{
    bool print = false;
    bool good = false;
    // The ridge direction as a doubled-angle unit vector, so that opposite directions agree.
    double doubledCos = 0;
    double doubledSin = 0;
};

// The moments of one block's part of an image row: sums held in registers, added to the block once.
GradientMoments RowMoments(const uint8_t* above, const uint8_t* row, const uint8_t* below, int first, int end)
{
    GradientMoments sums;
    for (int x = first; x < end; ++x) {
        const int32_t gx = int32_t(row[x + 1]) - int32_t(row[x - 1]);
        const int32_t gy = int32_t(below[x]) - int32_t(above[x]);
        sums.xx += gx * gx;
        sums.yy += gy * gy;
        sums.xy += gx * gy;
    }
    return sums;
}

std::vector<GradientMoments> SumGradientMoments(ConstImageView image, const BlockGrid& grid)
{
    std::vector<GradientMoments> moments(size_t(grid.Count()));
    const int width = grid.columns * kBlockSize;
    const int height = grid.rows * kBlockSize;
    const int end = std::min(width, image.Width() - 1);
    for (int y = 1; y < std::min(height, image.Height() - 1); ++y) {
        const uint8_t* above = image.Row(y - 1);
        const uint8_t* row = image.Row(y);
        const uint8_t* below = image.Row(y + 1);
        GradientMoments* blockRow = &moments[size_t(y / kBlockSize) * size_t(grid.columns)];
        for (int column = 0; column * kBlockSize < end; ++column)
            blockRow[column] += RowMoments(above, row, below, std::max(1, column * kBlockSize),
                                           std::min(end, (column + 1) * kBlockSize));
    }
    return moments;
}

GradientMoments WindowMoments(const std::vector<GradientMoments>& moments, const BlockGrid& grid, int column, int row)
{
    GradientMoments sum;
    for (int r = std::max(0, row - 1); r <= std::min(grid.rows - 1, row + 1); ++r)
        for (int c = std::max(0, column - 1); c <= std::min(grid.columns - 1, column + 1); ++c)
            sum += moments[size_t(r) * size_t(grid.columns) + size_t(c)];
    return sum;
}

// Of one block: whole-number sums, as 256 squares of grey levels stay below 2^24.
double StandardDeviation(ConstImageView block)
{
    int32_t sum = 0;
    int32_t squares = 0;
    for (int y = 0; y < block.Height(); ++y) {
        const uint8_t* row = block.Row(y);
        for (int x = 0; x < block.Width(); ++x) {
            sum += row[x];
            squares += int32_t(row[x]) * row[x];
        }
    }
    const double count = double(block.Width()) * double(block.Height());
    const double mean = sum / count;
    return std::sqrt(std::max(0.0, squares / count - mean * mean));
}

// Bins of whole shifted distances: a pixel of the profile window lies within kProfileRadius * sqrt(2) of the
// centre, so its shifted distance stays between 9 and 56. The profile reads bins kProfileRadius up; a distance
// outside them all would go to the last bin, which it does not read either.
constexpr int kShiftedBins = 4 * kProfileRadius;

// Sums and counts of grey levels by whole shifted distance, one set for each of a few rows in flight.
template <int kRows> struct DistanceBins
{
    std::array<std::array<int, kShiftedBins>, kRows> sums{};
    std::array<std::array<int, kShiftedBins>, kRows> counts{};
};

// Adds kRows rows from `first` on to their bins, with no test of the bin a pixel. Each row steps its distance
// along the row by the same additions as a row alone would, so every pixel keeps its bin; the rows go side by
// side because each addition waits for the one before, and several such chains run at once.
template <int kRows>
void AddRowsToBins(ConstImageView image, int first, int left, int right, const double (&startDistances)[kRows],
                   double acrossX, DistanceBins<kRows>& bins)
{
    const uint8_t* rows[kRows];
    double distances[kRows];
    for (int k = 0; k < kRows; ++k) {
        rows[k] = image.Row(first + k);
        distances[k] = startDistances[k];
    }
    for (int x = left; x <= right; ++x)
        for (int k = 0; k < kRows; ++k) {
            const size_t bin = std::min(size_t(int(distances[k])), size_t(kShiftedBins - 1));
            bins.sums[size_t(k)][bin] += rows[k][x];
            ++bins.counts[size_t(k)][bin];
            distances[k] += acrossX;
        }
}

// Grey levels averaged along the ridges, as a function of the distance across them.
RidgeProfileSamples RidgeProfile(ConstImageView image, int centreX, int centreY, double acrossX, double acrossY)
{
    constexpr int kRowsInFlight = 4;
    // Distances are rounded half up to whole pixels; the shift keeps them positive (they stay above
    // -kProfileRadius * sqrt(2)), so that truncation rounds.
    constexpr double kRoundingShift = 2 * kProfileRadius + 0.5;
    const int top = std::max(0, centreY - kProfileRadius);
    const int bottom = std::min(image.Height() - 1, centreY + kProfileRadius - 1);
    const int left = std::max(0, centreX - kProfileRadius);
    const int right = std::min(image.Width() - 1, centreX + kProfileRadius - 1);
    const auto startDistance = [&](int y) {
        return (left - centreX) * acrossX + (y - centreY) * acrossY + kRoundingShift;
    };
    DistanceBins<kRowsInFlight> bins;
    int y = top;
    for (; y + kRowsInFlight - 1 <= bottom; y += kRowsInFlight) {
        double starts[kRowsInFlight];
        for (int k = 0; k < kRowsInFlight; ++k)
            starts[k] = startDistance(y + k);
        AddRowsToBins(image, y, left, right, starts, acrossX, bins);
    }
    DistanceBins<1> lastRows;
    for (; y <= bottom; ++y)
        AddRowsToBins(image, y, left, right, {startDistance(y)}, acrossX, lastRows);

    RidgeProfileSamples profile{};
    for (size_t i = 0; i < profile.size(); ++i) {
        const size_t bin = i + kProfileRadius;
        int sum = lastRows.sums[0][bin];
        int count = lastRows.counts[0][bin];
        for (int k = 0; k < kRowsInFlight; ++k) {
            sum += bins.sums[size_t(k)][bin];
            count += bins.counts[size_t(k)][bin];
        }
        profile[i] = count > 0 ? double(sum) / count : 0;
    }
    return profile;
}

// The largest share of the profile's variance that one sine wave of a ridge period explains.
double WaveClarity(const RidgeProfileSamples& profile, const WaveTable& waves)
{
    double mean = 0;
    for (const double value : profile)
        mean += value;
    mean /= double(profile.size());
    double variance = 0;
    for (const double value : profile)
        variance += (value - mean) * (value - mean);
    if (variance <= 0)
        return 0;
    double best = 0;
    for (int p = 0; p < WaveTable::kPeriods; ++p) {
        double re = 0;
        double im = 0;
        for (size_t i = 0; i < profile.size(); ++i) {
            re += (profile[i] - mean) * waves.cosines[size_t(p)][i];
            im += (profile[i] - mean) * waves.sines[size_t(p)][i];
        }
        best = std::max(best, 2 * (re * re + im * im) / (double(profile.size()) * variance));
    }
    return std::min(best, 1.0);
}

BlockMeasure MeasureBlock(const ImageMeasures& measures, int column, int row)
{
    BlockMeasure measure;
    const ConstImageView block = measures.image.Sub(column * kBlockSize, row * kBlockSize, kBlockSize, kBlockSize);
    measure.print = StandardDeviation(block) >= kPrintContrast;
    if (!measure.print)
        return measure;
    const GradientMoments window = WindowMoments(measures.moments, measures.grid, column, row);
    const double twiceXy = 2.0 * window.xy;
    const double difference = double(window.xx) - double(window.yy);
    const double strength = std::hypot(difference, twiceXy);
    const double energy = double(window.xx) + double(window.yy);
    if (strength <= 0 || energy <= 0)
        return measure;
    // The gradients point across the ridges; their doubled angle is the ridge direction's plus a half turn.
    measure.doubledCos = difference / strength;
    measure.doubledSin = twiceXy / strength;
    const double coherence = strength / energy;
    const double acrossAngle = 0.5 * std::atan2(twiceXy, difference);
    const RidgeProfileSamples profile =
        RidgeProfile(measures.image, column * kBlockSize + kBlockSize / 2, row * kBlockSize + kBlockSize / 2,
                     std::cos(acrossAngle), std::sin(acrossAngle));
    measure.good = coherence >= kCoherentDirection && WaveClarity(profile, measures.waves) >= kClearWave;
    return measure;
}

bool FlowBends(const std::vector<BlockMeasure>& measures, const BlockGrid& grid, int column, int row)
{
    double sumCos = 0;
    double sumSin = 0;
    int count = 0;
    for (int r = std::max(0, row - 1); r <= std::min(grid.rows - 1, row + 1); ++r)
        for (int c = std::max(0, column - 1); c <= std::min(grid.columns - 1, column + 1); ++c) {
            const BlockMeasure& neighbour = measures[size_t(r) * size_t(grid.columns) + size_t(c)];
            if (!neighbour.print)
                continue;
            sumCos += neighbour.doubledCos;
            sumSin += neighbour.doubledSin;
            ++count;
        }
    // A block alone at the edge of the print says nothing about the flow.
    return count >= 4 && std::hypot(sumCos, sumSin) / count < kStraightFlow;
}

int LargestGoodRegion(const std::vector<BlockMeasure>& measures, const BlockGrid& grid)
{
    std::vector<bool> visited(measures.size(), false);
    std::vector<int> pending;
    int largest = 0;
    for (int start = 0; start < grid.Count(); ++start) {
        if (!measures[size_t(start)].good || visited[size_t(start)])
            continue;
        int size = 0;
        pending.assign(1, start);
        visited[size_t(start)] = true;
        while (!pending.empty()) {
            const int index = pending.back();
            pending.pop_back();
            ++size;
            const int column = index % grid.columns;
            const int row = index / grid.columns;
            const std::array<std::array<int, 2>, 4> neighbours{
                {{column - 1, row}, {column + 1, row}, {column, row - 1}, {column, row + 1}}};
            for (const auto& [c, r] : neighbours) {
                if (c < 0 || r < 0 || c >= grid.columns || r >= grid.rows)
                    continue;
                const int next = r * grid.columns + c;
                if (measures[size_t(next)].good && !visited[size_t(next)]) {
                    visited[size_t(next)] = true;
                    pending.push_back(next);
                }
            }
        }
        largest = std::max(largest, size);
    }
    return largest;
}

} // namespace

BlockCounts CountBlocks(ConstImageView image)
{
    const BlockGrid grid{image.Width() / kBlockSize, image.Height() / kBlockSize};
    BlockCounts counts;
    counts.blocks = grid.Count();
    if (counts.blocks == 0)
        return counts;
    const ImageMeasures imageMeasures{image, grid, SumGradientMoments(image, grid), WaveTable()};
    std::vector<BlockMeasure> measures(size_t(grid.Count()));
    for (int row = 0; row < grid.rows; ++row)
        for (int column = 0; column < grid.columns; ++column)
            measures[size_t(row) * size_t(grid.columns) + size_t(column)] = MeasureBlock(imageMeasures, column, row);
    for (int row = 0; row < grid.rows; ++row)
        for (int column = 0; column < grid.columns; ++column) {
            const BlockMeasure& measure = measures[size_t(row) * size_t(grid.columns) + size_t(column)];
            counts.printBlocks += measure.print;
            counts.goodBlocks += measure.good;
            counts.curvedBlocks += measure.print && FlowBends(measures, grid, column, row);
        }
    counts.largestGoodRegion = LargestGoodRegion(measures, grid);
    return counts;
}

QualityFeatures FeaturesOf(const BlockCounts& counts)
{
    QualityFeatures features;
    if (counts.printBlocks == 0)
        return features;
    features.goodShare = double(counts.goodBlocks) / counts.printBlocks;
    features.curvedShare = double(counts.curvedBlocks) / counts.printBlocks;
    features.unbrokenArea = counts.largestGoodRegion * kBlockAreaSquareMillimetres;
    return features;
}

} // namespace vx::nfiq
