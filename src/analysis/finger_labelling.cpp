#include "analysis/finger_labelling.h"

#include "analysis/plane_operations.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

namespace vx {
namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

// 1024 tan(2 pi j / 512), truncated, with the three entries the counter has always used in place of the
// computed ones and the last one open-ended.
std::array<int64_t, 129> BuildTanTable()
{
    std::array<int64_t, 129> table{};
    for (int j = 0; j < 128; ++j)
        table[size_t(j)] = int64_t(1024.0 * std::tan(2.0 * std::numbers::pi * j / 512.0));
    table[64] = 1023;
    table[122] = 13881;
    table[126] = 41712;
    table[127] = 83436;
    table[128] = INT_MAX;
    return table;
}

const std::array<int64_t, 129>& TanTable()
{
    static const std::array<int64_t, 129> table = BuildTanTable();
    return table;
}

int ToDegrees(int angle512)
{
    return angle512 * 180 / 512;
}

ImageView LabelView(const SegmentationPlanes& planes, const ReducedPlane& geometry)
{
    return {planes.label.data(), geometry.width, geometry.height};
}

template <typename Visit> void ForEachInner(const ReducedPlane& geometry, Visit visit)
{
    for (int y = geometry.margin; y < geometry.height - geometry.margin; ++y)
        for (int x = geometry.margin; x < geometry.width - geometry.margin; ++x)
            visit(x, y);
}

// The second moments of a region's directions from its centre, each direction scaled to length 10.
struct OrientationSums
{
    int sxx = 0, syy = 0, sxy = 0;

    void Add(int dx, int dy)
    {
        const int r = int(std::sqrt(double(dx * dx + dy * dy)));
        if (r == 0)
            return;
        const int a = 10 * dx / r;
        const int b = 10 * dy / r;
        sxx += a * a;
        syy += b * b;
        sxy += a * b;
    }
    int Degrees() const { return ToDegrees(Atan512(2 * sxy, sxx - syy)); }
};

// The rows a labelling scan visits, in order, from `first` to `last` inclusive; columns are always the inner
// ones, left to right.
struct RowOrder
{
    int first = 0;
    int last = 0;
    int step = 1;

    bool Done(int y) const { return y == last + step; }
};

RowOrder TopDown(const ReducedPlane& geometry)
{
    return {geometry.margin, geometry.height - geometry.margin - 1, 1};
}

// The slap labeller's rows: from the first margin row below the inner area up to the second inner row, one
// row lower than the inner area at both ends.
RowOrder BottomUp(const ReducedPlane& geometry)
{
    return {geometry.height - geometry.margin, geometry.margin + 1, -1};
}

enum class SmallRegions
{
    Erased,
    MergedWhenTouching, // those of at most kSlapMergeLimit cells join a label they touch; the rest are erased
};

// How one labeller numbers, closes and records its regions.
struct LabellingRules
{
    RowOrder rows;
    SmallRegions smallRegions = SmallRegions::Erased;
    bool closeRegions = false; // grow every label into its 7 x 7 neighbourhood, then erode 7 x 7
    int pixelCap = INT_MAX;    // a record stops after the row in which its count passes this
};

constexpr int kSlapMergeLimit = 100;
constexpr int kSlapPixelCap = 6000;
constexpr int kGrowRadius = 3; // 7 x 7 windows
constexpr int kSlapErosionSize = 7;

bool IsOtherLabel(uint8_t value, int labelValue)
{
    return value != 0 && value != 255 && value != labelValue;
}

// A label that an eight-neighbour of one of the region's cells carries (two cells share a 2 x 2 window
// exactly when they are eight-neighbours), the first in scan order; 0 when the region touches none.
uint8_t TouchingLabel(ConstImageView label, int labelValue)
{
    for (int y = 0; y < label.Height(); ++y)
        for (int x = 0; x < label.Width(); ++x) {
            if (label.At(x, y) != labelValue)
                continue;
            for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, label.Height() - 1); ++ny)
                for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, label.Width() - 1); ++nx)
                    if (IsOtherLabel(label.At(nx, ny), labelValue))
                        return label.At(nx, ny);
        }
    return 0;
}

// What a region that was too small to keep becomes: 0, or under the merge rule the label it touches.
uint8_t SmallRegionValue(ConstImageView label, int labelValue, int filled, SmallRegions rule)
{
    if (rule == SmallRegions::MergedWhenTouching && filled <= kSlapMergeLimit)
        return TouchingLabel(label, labelValue);
    return 0;
}

// Numbers the regions of the label plane 1, 2, ... in scan order; regions of at most minRegion cells are
// erased (or merged) and their number used again. Returns the count, or kLabelLimit when the limit was reached.
int NumberRegions(const ReducedPlane& geometry, const SegmentationPlanes& planes, int minRegion,
                  const LabellingRules& rules)
{
    const ImageView label = LabelView(planes, geometry);
    int counter = 0;
    for (int y = rules.rows.first; !rules.rows.Done(y); y += rules.rows.step)
        for (int x = geometry.margin; x < geometry.width - geometry.margin; ++x) {
            if (label.At(x, y) == 255) {
                ++counter;
                const int filled = FloodFill(label, planes.fillStack, x, y, 255, uint8_t(counter));
                if (filled <= minRegion) {
                    const uint8_t value = SmallRegionValue(label, counter, filled, rules.smallRegions);
                    FloodFill(label, planes.fillStack, x, y, uint8_t(counter), value);
                    --counter;
                }
            }
            if (counter >= kLabelLimit)
                return kLabelLimit;
        }
    return counter;
}

enum WindowFlags : uint8_t
{
    kHoldsLabel = 1,
    kHoldsOther = 2,
};

// For every cell at least kGrowRadius from the left and right edge, whether the seven cells of its row
// round it hold the label and whether they hold another one.
void MarkRowWindows(ConstImageView label, std::span<uint8_t> flags, int labelValue)
{
    const int width = label.Width();
    for (int y = 0; y < label.Height(); ++y) {
        const uint8_t* row = label.Row(y);
        for (int x = kGrowRadius; x < width - kGrowRadius; ++x) {
            uint8_t held = 0;
            for (int wx = x - kGrowRadius; wx <= x + kGrowRadius; ++wx)
                held |= row[wx] == labelValue ? kHoldsLabel : IsOtherLabel(row[wx], labelValue) ? kHoldsOther : 0;
            flags[size_t(y * width + x)] = held;
        }
    }
}

// Every cell at least kGrowRadius from the edge whose 7 x 7 window held the label and no other label
// before this label's turn takes the label. The row flags are taken before any cell changes, so the label
// spreads by three cells and no further.
void SpreadLabel(ImageView label, std::span<uint8_t> flags, int labelValue)
{
    const int width = label.Width();
    MarkRowWindows(label, flags, labelValue);
    for (int y = kGrowRadius; y < label.Height() - kGrowRadius; ++y)
        for (int x = kGrowRadius; x < width - kGrowRadius; ++x) {
            uint8_t held = 0;
            for (int wy = y - kGrowRadius; wy <= y + kGrowRadius; ++wy)
                held |= flags[size_t(wy * width + x)];
            if (held == kHoldsLabel)
                label.At(x, y) = uint8_t(labelValue);
        }
}

// Closes each region without letting two regions meet: the labels spread in turn (later ones see the growth
// of earlier ones), then the plane is eroded. The scratch plane holds the row flags, then the erosion's copy.
void CloseRegions(const ReducedPlane& geometry, const SegmentationPlanes& planes, int regions)
{
    const ImageView label = LabelView(planes, geometry);
    for (int labelValue = 1; labelValue <= regions; ++labelValue)
        SpreadLabel(label, planes.scratch, labelValue);
    ErodeSquare(label, planes.scratch, kSlapErosionSize);
}

// The sums of one region's counted cells.
struct RegionSums
{
    int64_t sumX = 0;
    int64_t sumY = 0;
    int count = 0;
    int minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
    bool capped = false; // the count passed the cap in an earlier row: no further cell counts

    void Add(int x, int y)
    {
        sumX += x;
        sumY += y;
        ++count;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
};

using RegionTable = std::array<RegionSums, kLabelLimit>;

// Sums every region's cells in one scan, in the rules' row order; a region's count stops growing after the
// row in which it passes the cap. The per-label planes receive the counted cells.
void SumRegions(const ReducedPlane& geometry, const SegmentationPlanes& planes, int regions,
                const LabellingRules& rules, RegionTable& sums)
{
    // Planes without per-label planes (the enhanced-image path) get none written.
    if (!planes.perLabel.empty())
        for (int labelValue = 1; labelValue <= regions; ++labelValue)
            std::memset(planes.LabelPlane(labelValue).data(), 0, size_t(planes.planeStride));
    for (int y = rules.rows.first; !rules.rows.Done(y); y += rules.rows.step) {
        for (int labelValue = 1; labelValue <= regions; ++labelValue)
            sums[size_t(labelValue)].capped |= sums[size_t(labelValue)].count > rules.pixelCap;
        for (int x = geometry.margin; x < geometry.width - geometry.margin; ++x) {
            const size_t at = size_t(y * geometry.width + x);
            const int labelValue = planes.label[at];
            if (labelValue == 0 || labelValue > regions || sums[size_t(labelValue)].capped)
                continue;
            sums[size_t(labelValue)].Add(x, y);
            if (!planes.perLabel.empty())
                planes.LabelPlane(labelValue)[at] = uint8_t(labelValue);
        }
    }
}

// A record for every region with enough cells, in label order; the cells of the others are erased.
void RecordRegions(FingerSegmentBlock& block, const ReducedPlane& geometry, const SegmentationPlanes& planes,
                   int regions, int minRegion, const RegionTable& sums)
{
    std::array<bool, kLabelLimit> erased{};
    for (int labelValue = 1; labelValue <= regions; ++labelValue) {
        const RegionSums& r = sums[size_t(labelValue)];
        if (r.count == 0 || r.count < minRegion) {
            erased[size_t(labelValue)] = true;
            continue;
        }
        FingerSegment& segment = block.segments[block.count++];
        segment.centreX = int16_t(r.sumX / r.count);
        segment.centreY = int16_t(r.sumY / r.count);
        segment.label = int16_t(labelValue);
        segment.pixelCount = int16_t(r.count);
        SetCorners(segment,
                   {SegmentPoint{int16_t(r.minX), int16_t(r.minY)}, SegmentPoint{int16_t(r.maxX), int16_t(r.minY)},
                    SegmentPoint{int16_t(r.maxX), int16_t(r.maxY)}, SegmentPoint{int16_t(r.minX), int16_t(r.maxY)}});
    }
    ForEachInner(geometry, [&](int x, int y) {
        uint8_t& cell = planes.label[size_t(y * geometry.width + x)];
        if (cell <= regions && erased[cell])
            cell = 0;
    });
}

// Every record's orientation from all cells of its label, in one scan.
void MeasureOrientations(FingerSegmentBlock& block, const ReducedPlane& geometry, std::span<const uint8_t> labelPlane)
{
    std::array<int, kLabelLimit> recordOf;
    recordOf.fill(-1);
    for (int i = 0; i < block.count; ++i)
        recordOf[size_t(block.segments[size_t(i)].label)] = i;
    std::array<OrientationSums, kLabelLimit> sums{};
    ForEachInner(geometry, [&](int x, int y) {
        const uint8_t labelValue = labelPlane[size_t(y * geometry.width + x)];
        if (labelValue >= kLabelLimit || recordOf[labelValue] < 0)
            return;
        const FingerSegment& segment = block.segments[size_t(recordOf[labelValue])];
        sums[labelValue].Add(x - segment.centreX, y - segment.centreY);
    });
    for (int i = 0; i < block.count; ++i)
        block.segments[size_t(i)].orientation = int16_t(sums[size_t(block.segments[size_t(i)].label)].Degrees());
}

int Label(FingerSegmentBlock& block, const ReducedPlane& geometry, const SegmentationPlanes& planes, int minRegion,
          const LabellingRules& rules)
{
    if (!geometry.IsUsable())
        return 0;
    std::memcpy(planes.label.data(), planes.mask.data(), size_t(geometry.PlaneSize()));
    const int regions = NumberRegions(geometry, planes, minRegion, rules);
    if (regions >= kLabelLimit)
        return 3;
    if (rules.closeRegions)
        CloseRegions(geometry, planes, regions);
    RegionTable sums{};
    SumRegions(geometry, planes, regions, rules, sums);
    RecordRegions(block, geometry, planes, regions, minRegion, sums);
    MeasureOrientations(block, geometry, planes.label);
    return block.count;
}

using TurnedCentres = std::array<SegmentPoint, kMaxSegments>;

TurnedCentres TurnCentres(const FingerSegmentBlock& block)
{
    TurnedCentres turned{};
    for (int i = 0; i < block.count; ++i)
        turned[size_t(i)] =
            RotateAboutMean(block, block.segments[size_t(i)].centreX, block.segments[size_t(i)].centreY);
    return turned;
}

// Exchange sort by falling turned y; equal keys stay in their order.
void SortByFallingTurnedY(FingerSegmentBlock& block, TurnedCentres& turned)
{
    for (int i = 0; i + 1 < block.count; ++i)
        for (int j = i + 1; j < block.count; ++j)
            if (turned[size_t(i)].y < turned[size_t(j)].y) {
                std::swap(block.segments[size_t(i)], block.segments[size_t(j)]);
                std::swap(turned[size_t(i)], turned[size_t(j)]);
            }
}

using KeepFlags = std::array<bool, kMaxSegments>;

// Moves the kept records to the front in their order; the count becomes the number kept.
void KeepOnly(FingerSegmentBlock& block, const KeepFlags& keep)
{
    int kept = 0;
    for (int i = 0; i < block.count; ++i)
        if (keep[size_t(i)])
            block.segments[size_t(kept++)] = block.segments[size_t(i)];
    block.count = uint16_t(kept);
}

constexpr int kStackedAcross = 35; // turned x closer than this: one finger above the other
constexpr int kCompactionRow = 50;

// Of two records that lie less than kStackedAcross apart across the hand, the one lower along it (smaller
// turned y) is set aside; once record i itself is set aside it is compared no further.
void SetAsideStacked(FingerSegmentBlock& block, const TurnedCentres& turned)
{
    for (int i = 0; i + 1 < block.count; ++i) {
        FingerSegment& upper = block.segments[size_t(i)];
        for (int j = i + 1; j < block.count && upper.dropped == 0; ++j) {
            FingerSegment& lower = block.segments[size_t(j)];
            if (lower.dropped != 0 || std::abs(turned[size_t(i)].x - turned[size_t(j)].x) >= kStackedAcross)
                continue;
            if (turned[size_t(i)].y < turned[size_t(j)].y)
                upper.dropped = 1;
            else if (turned[size_t(i)].y > turned[size_t(j)].y)
                lower.dropped = 1;
        }
    }
}

bool AllCentresBelowRow(const FingerSegmentBlock& block, int row)
{
    return std::all_of(block.segments, block.segments + block.count,
                       [row](const FingerSegment& segment) { return segment.centreY < row; });
}

constexpr int kAxisTolerance = 10; // degrees
constexpr int kBesideAcross = 50;  // the slap merge spares a piece more than this to the side...
constexpr int kBesideAlong = 25;   // ...and less than this along y

// Whether `other`'s centre lies within kAxisTolerance degrees of `base`'s axis. The direction is taken in
// 0..180 and compared without wrapping: orientation 2 and direction 178 differ by 176.
bool LiesOnAxis(const FingerSegment& base, const FingerSegment& other)
{
    int direction =
        int(std::atan2(double(other.centreY - base.centreY), double(other.centreX - base.centreX)) / kDegree);
    if (direction < 0)
        direction += 180;
    return std::abs(direction - int(base.orientation)) <= kAxisTolerance;
}

bool LiesBeside(const FingerSegment& base, const FingerSegment& other)
{
    return std::abs(other.centreX - base.centreX) > kBesideAcross &&
           std::abs(other.centreY - base.centreY) < kBesideAlong;
}

// Clears the flag of every kept record that lies on the axis of an earlier kept record (unless `sparesBeside`
// and it lies beside it).
void MarkAlongAxis(const FingerSegmentBlock& block, KeepFlags& keep, bool sparesBeside)
{
    for (int i = 0; i + 1 < block.count; ++i) {
        if (!keep[size_t(i)])
            continue;
        const FingerSegment& base = block.segments[size_t(i)];
        for (int j = i + 1; j < block.count; ++j) {
            const FingerSegment& other = block.segments[size_t(j)];
            if (keep[size_t(j)] && LiesOnAxis(base, other) && !(sparesBeside && LiesBeside(base, other)))
                keep[size_t(j)] = false;
        }
    }
}

} // namespace

int Atan512(int y, int x)
{
    if (x == 0)
        return y < 0 ? 384 : 128;
    if (y == 0)
        return x < 0 ? 256 : 0;
    const int64_t t = std::llabs(1024 * int64_t(y) / int64_t(x));
    const auto& table = TanTable();
    int k = 128;
    for (int j = 0; j < 128; ++j)
        if (t < table[size_t(j) + 1]) {
            k = j;
            break;
        }
    if (y > 0)
        return x > 0 ? k : 256 - k;
    return x < 0 ? 256 + k : 512 - k;
}

int MeasureOrientation(const FingerSegment& segment, const ReducedPlane& geometry, std::span<const uint8_t> labelPlane)
{
    OrientationSums sums;
    ForEachInner(geometry, [&](int x, int y) {
        if (labelPlane[size_t(y * geometry.width + x)] == segment.label)
            sums.Add(x - segment.centreX, y - segment.centreY);
    });
    return sums.Degrees();
}

int LabelSegments(FingerSegmentBlock& block, const ReducedPlane& geometry, const SegmentationPlanes& planes,
                  int minRegion)
{
    return Label(block, geometry, planes, minRegion, {.rows = TopDown(geometry)});
}

int LabelSegmentsSlap(FingerSegmentBlock& block, const ReducedPlane& geometry, const SegmentationPlanes& planes,
                      int minRegion)
{
    return Label(block, geometry, planes, minRegion,
                 {.rows = BottomUp(geometry),
                  .smallRegions = SmallRegions::MergedWhenTouching,
                  .closeRegions = true,
                  .pixelCap = kSlapPixelCap});
}

void MeanOrientation(FingerSegmentBlock& block, bool zeroMeansUpright)
{
    if (block.count == 0)
        return;
    int64_t sumX = 0, sumY = 0;
    double s = 0.0, c = 0.0;
    for (int i = 0; i < block.count; ++i) {
        const FingerSegment& segment = block.segments[size_t(i)];
        sumX += segment.centreX;
        sumY += segment.centreY;
        const double doubled = 2.0 * segment.orientation * kDegree;
        s += std::sin(doubled) * uint16_t(segment.pixelCount) * 10.0;
        c += std::cos(doubled) * uint16_t(segment.pixelCount) * 10.0;
    }
    block.meanX = int16_t(sumX / block.count);
    block.meanY = int16_t(sumY / block.count);
    s /= block.count;
    c /= block.count;
    block.meanOrientation = uint16_t(ToDegrees(Atan512(int(s), int(c))));
    if (zeroMeansUpright && block.meanOrientation == 0 && s != 0.0 && c != 0.0)
        block.meanOrientation = 90;
}

SegmentPoint RotateAboutMean(const FingerSegmentBlock& block, int x, int y)
{
    const double angle = (block.meanOrientation - 90) * kDegree;
    const double dx = x - block.meanX;
    const double dy = y - block.meanY;
    return {int16_t(int(dx * std::cos(angle) + dy * std::sin(angle)) + block.meanX),
            int16_t(int(dy * std::cos(angle) - dx * std::sin(angle)) + block.meanY)};
}

void NormalizeRotation(FingerSegmentBlock& block)
{
    TurnedCentres turned = TurnCentres(block);
    SortByFallingTurnedY(block, turned);
}

void NormalizeRotationSlap(FingerSegmentBlock& block)
{
    TurnedCentres turned = TurnCentres(block);
    SortByFallingTurnedY(block, turned);
    SetAsideStacked(block, turned);
    if (!AllCentresBelowRow(block, kCompactionRow)) {
        KeepFlags keep{};
        for (int i = 0; i < block.count; ++i)
            keep[size_t(i)] = block.segments[size_t(i)].dropped == 0;
        KeepOnly(block, keep);
        turned = TurnCentres(block); // the header is unchanged, so each record keeps its key
    }
    SortByFallingTurnedY(block, turned);
}

void MergeAlongAxis(FingerSegmentBlock& block)
{
    KeepFlags keep{};
    std::fill(keep.begin(), keep.begin() + block.count, true);
    MarkAlongAxis(block, keep, false);
    KeepOnly(block, keep);
}

void MergeAlongAxisSlap(FingerSegmentBlock& block)
{
    KeepFlags keep{};
    for (int i = 0; i < block.count; ++i)
        keep[size_t(i)] = block.segments[size_t(i)].dropped == 0;
    MarkAlongAxis(block, keep, true);
    for (int i = 0; i < block.count; ++i)
        block.segments[size_t(i)].dropped = keep[size_t(i)] ? 0 : 1;
    std::stable_partition(block.segments, block.segments + block.count,
                          [](const FingerSegment& segment) { return segment.dropped == 0; });
}

int CountFingers(FingerSegmentBlock& block, const ReducedPlane& geometry, const SegmentationPlanes& planes,
                 int minRegion)
{
    block = FingerSegmentBlock{};
    const int labelled = LabelSegments(block, geometry, planes, minRegion);
    if (labelled == 0 || labelled == 1) {
        block.meanOrientation = block.count > 0 ? block.segments[0].orientation : 0;
        return labelled;
    }
    MeanOrientation(block, true);
    NormalizeRotation(block);
    MergeAlongAxis(block);
    if (block.count == 0)
        return 0;
    int64_t sumX = 0, sumY = 0;
    double s = 0.0, c = 0.0;
    for (int i = 0; i < block.count; ++i) {
        const FingerSegment& segment = block.segments[size_t(i)];
        sumX += segment.centreX;
        sumY += segment.centreY;
        s += std::sin(2.0 * segment.orientation * kDegree);
        c += std::cos(2.0 * segment.orientation * kDegree);
    }
    block.meanX = int16_t(sumX / block.count);
    block.meanY = int16_t(sumY / block.count);
    block.meanOrientation =
        uint16_t(ToDegrees(Atan512(int(s * 10000.0 / block.count), int(c * 10000.0 / block.count))));
    return block.count;
}

} // namespace vx
