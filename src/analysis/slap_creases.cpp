#include "analysis/slap_creases.h"

#include "matcher/vxmt_algorithm.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace vx {
namespace {

// The boxes have always been turned with this value of pi.
constexpr double kPi = 3.141592;
// 256 orientation codes a half turn, as the single-precision factor that has always been used.
constexpr double kCodesPerDegree = 1.4222222566604614;
constexpr int kMatcherPaddingCells = 4; // the matcher's 16 pixels of padding, in quarter cells
constexpr uint8_t kMatcherBackground = 255;
// The slap's reduced planes divide the final image by 5 and have margins of 12 cells: a crease band end at
// row 12 is one the matcher never set.
constexpr int kReductionDivisor = 5;
constexpr int kUnsetBandRow = 12;
constexpr int kRectangleWidening = 30; // quarter cells added across the finger, so that its rim is sampled
constexpr size_t kMaxValleys = 127;
constexpr int kWidthCeiling = 255;

// Quarter-size coordinates of the final image, from reduced cells (integer arithmetic).
struct QuarterScale
{
    const ReducedPlane& reduced;
    int width, height;

    int X(int x) const { return (x - reduced.margin) * width / reduced.innerWidth; }
    int Y(int y) const { return (y - reduced.margin) * height / reduced.innerHeight; }
    double Distance(const int16_t (&a)[2], const int16_t (&b)[2]) const
    {
        return std::hypot(double(X(a[0]) - X(b[0])), double(Y(a[1]) - Y(b[1])));
    }
};

// The matcher's foreground: the quarter cells that lie on any record's region (0 in the matcher's terms),
// the rest and the padding background.
void FillMatcherMask(CVXMTAlgorithm& matcher, const FingerSegmentBlock& block, const ReducedPlane& reduced,
                     const SegmentationPlanes& planes, const QuarterScale& quarter)
{
    const int columns = (reduced.imageWidth + 2 * CVXMTAlgorithm::kPadding) / 4;
    const int rows = (reduced.imageHeight + 2 * CVXMTAlgorithm::kPadding) / 4;
    uint8_t* mask = matcher.ForegroundMask();
    std::fill_n(mask, size_t(columns) * size_t(rows), kMatcherBackground);
    for (int r = 0; r < quarter.height; ++r)
        for (int c = 0; c < quarter.width; ++c) {
            const int x = reduced.margin + 4 * c / kReductionDivisor;
            const int y = reduced.margin + 4 * r / kReductionDivisor;
            const size_t at = size_t(y) * size_t(reduced.width) + size_t(x);
            const bool finger = std::any_of(block.segments, block.segments + block.count,
                                            [&](const FingerSegment& s) { return planes.LabelPlane(s.label)[at]; });
            if (finger)
                mask[size_t(r + kMatcherPaddingCells) * columns + size_t(c + kMatcherPaddingCells)] = 0;
        }
}

// The orientation codes of the whole final image at quarter size.
Plane OrientationOf(CVXMTAlgorithm& matcher, ConstImageView image, const QuarterScale& quarter)
{
    matcher.VXMT_PadImage(image.Data(), matcher.PaddedImage(), image.Width(), image.Height());
    matcher.VXMT_ComputeSegmentOrientation(matcher.PaddedImage(), matcher.ForegroundMask(), matcher.OrientationField(),
                                           image.Width(), image.Height());
    const int columns = (image.Width() + 2 * CVXMTAlgorithm::kPadding) / 4;
    Plane orientation(quarter.width, quarter.height, 0);
    for (int r = 0; r < quarter.height; ++r)
        std::copy_n(matcher.OrientationField() + size_t(r + kMatcherPaddingCells) * columns + kMatcherPaddingCells,
                    quarter.width, orientation.Row(r));
    return orientation;
}

// The finger's rectangle turned upright out of the orientation codes (fingertip towards the larger rows),
// its codes turned with it, placed with its corner at a third of the width and a quarter of the height.
// Only samples on the finger's own region are written, and its label beside them.
struct UprightFinger
{
    Plane codes;
    Plane labels;
};

void SampleRotatedRect(const Plane& source, UprightFinger& out, int centreX, int centreY, int rectWidth, int rectLength,
                       int angle, std::span<const uint8_t> labelPlane, const ReducedPlane& reduced)
{
    const double turn = (angle - 90) * kPi / 180.0;
    const double cosine = std::cos(turn), sine = std::sin(turn);
    const int codeShift = int((angle - 90) * kCodesPerDegree);
    const int left = out.codes.Width() / 3, top = out.codes.Height() / 4;
    for (int r = 0; r < rectLength && top + r < out.codes.Height(); ++r)
        for (int c = 0; c < rectWidth && left + c < out.codes.Width(); ++c) {
            const double dx = c - rectWidth / 2, dy = r - rectLength / 2;
            const int sx = int(std::floor(centreX + dx * cosine - dy * sine));
            const int sy = int(std::floor(centreY + dx * sine + dy * cosine));
            if (sx < 0 || sy < 0 || sx >= source.Width() || sy >= source.Height())
                continue;
            const int rx = sx * 4 / kReductionDivisor + reduced.margin;
            const int ry = sy * 4 / kReductionDivisor + reduced.margin;
            if (rx >= reduced.width || ry >= reduced.height)
                continue;
            const uint8_t label = labelPlane[size_t(ry) * size_t(reduced.width) + size_t(rx)];
            if (label == 0)
                continue;
            const uint8_t code = source.At(sx, sy);
            out.codes.At(left + c, top + r) = code == 0 ? 0 : uint8_t(code - codeShift);
            out.labels.At(left + c, top + r) = label;
        }
}

// The matcher's record in reduced units (the measure works on quarter cells).
SegmentGeometry ToReduced(const SegmentGeometry& q, const ReducedPlane& reduced, const QuarterScale& quarter)
{
    const double across = double(reduced.innerWidth) / quarter.width;
    const double along = double(reduced.innerHeight) / quarter.height;
    const auto column = [&](uint16_t v) { return uint16_t(v * across); };
    const auto row = [&](uint16_t v) { return uint16_t(v * along); };
    SegmentGeometry g = q;
    g.width = column(q.width);
    g.left = column(q.left);
    g.right = column(q.right);
    g.creaseHeight = row(q.creaseHeight);
    g.highRow = row(q.highRow);
    g.lowRow = row(q.lowRow);
    g.creaseEnd = row(q.creaseEnd);
    g.creaseStart = row(q.creaseStart);
    return g;
}

// Rows of the upright finger in plane rows (reduced units plus the margin): its far end, its tip and the
// crease band the matcher found.
struct FingerRows
{
    int low, high, bandStart, bandEnd;

    bool InBand(int row) const { return row >= bandStart && row <= bandEnd; }
};

// The finger's width at each plane row from its far end (cell 0) to its tip, smoothed over five rows.
std::vector<int> WidthProfile(const Plane& labels, const ReducedPlane& reduced, const QuarterScale& quarter,
                              const FingerRows& rows)
{
    const int n = std::max(rows.high - rows.low + 1, 1);
    std::vector<int> width(size_t(n), 0);
    for (int y = std::max(rows.low, reduced.margin); y < std::min(rows.high, reduced.height - reduced.margin); ++y) {
        const uint8_t* source = labels.Row(quarter.Y(y));
        int first = -1, last = -1;
        for (int x = reduced.margin; x < reduced.width - reduced.margin; ++x)
            if (source[quarter.X(x)] != 0) {
                first = first < 0 ? x : first;
                last = x;
            }
        width[size_t(y - rows.low)] = std::clamp(last - first, 0, kWidthCeiling);
    }
    const std::vector<int> raw = width;
    for (int i = 3; i <= n - 4; ++i)
        width[size_t(i)] =
            (raw[size_t(i - 2)] + raw[size_t(i - 1)] + raw[size_t(i)] + raw[size_t(i + 1)] + raw[size_t(i + 2)]) / 5;
    return width;
}

// Valleys of the width profile inside the band, scanned from the tip: a dip whose far side rises again by more
// than one above its bottom. Positions are cells, the ceiling of the bottom's mean.
std::vector<int> FindValleys(const std::vector<int>& width, const FingerRows& rows)
{
    std::vector<int> valleys;
    bool started = false, open = false;
    int count = 0, levelSum = 0, positionSum = 0;
    for (int i = int(width.size()) - 1; i >= 1; --i) {
        if (!rows.InBand(rows.low + i))
            continue;
        const int current = width[size_t(i)], next = width[size_t(i - 1)];
        if (!started && current == 0)
            continue;
        started = true;
        if (next < current) {
            open = true;
            count = 1, levelSum = next, positionSum = i - 1;
        } else if (next == current && open) {
            if (next == 0 && count >= 2) { // the finger has ended: wait for it to start again
                open = started = false;
                continue;
            }
            ++count, levelSum += next, positionSum += i - 1;
        } else if (next > current && open && next > levelSum / count + 1) {
            const int position = (positionSum + count - 1) / count;
            if (rows.InBand(rows.low + position) && valleys.size() < kMaxValleys)
                valleys.push_back(position);
            open = false;
        }
    }
    return valleys;
}

// The crease among the valleys and the band's middle: the first of the narrowest. 0 when that is the far end.
int NarrowestCandidate(const std::vector<int>& width, const std::vector<int>& valleys, const FingerRows& rows)
{
    std::vector<int> candidates = valleys;
    candidates.push_back((rows.bandStart + rows.bandEnd) / 2 - rows.low);
    int best = -1;
    for (const int p : candidates)
        if (p >= 0 && p < int(width.size()) && (best < 0 || width[size_t(p)] < width[size_t(best)]))
            best = p;
    return std::max(best, 0);
}

// Without a valley: the narrowest row of the band, when it is clearly narrower than the band's mean and lies
// beyond the first four rows.
void TakeNarrowestRow(const std::vector<int>& width, const FingerRows& rows, bool valleysFound, int narrow,
                      int32_t& distance, int32_t& valleys)
{
    const int n = int(width.size());
    int sum = 0, count = 0, smallest = INT_MAX, position = -1;
    for (int i = n - 1; i >= 0; --i) {
        if (!rows.InBand(rows.low + i))
            continue;
        sum += width[size_t(i)];
        ++count;
        if (width[size_t(i)] > 0 && width[size_t(i)] < smallest)
            smallest = width[size_t(i)], position = i;
    }
    if (count == 0 || position < 0 || std::abs(sum / count - smallest) <= 1 || position <= 4)
        return;
    distance = n - position;
    if (!valleysFound && width[size_t(position)] <= narrow)
        valleys = 0;
}

void MeasureWidthProfile(const std::vector<int>& width, const FingerRows& rows, int32_t& distance, int32_t& valleys)
{
    int bandSum = 0, bandCells = 0;
    for (size_t i = 0; i < width.size(); ++i)
        if (rows.InBand(rows.low + int(i)))
            bandSum += width[i], ++bandCells;
    const int bandMean = bandCells > 0 ? bandSum / bandCells : 0;
    const int narrow = int(0.75f * float(bandMean));
    std::vector<int> found;
    if (rows.bandEnd != kUnsetBandRow && rows.bandStart != kUnsetBandRow && rows.bandEnd - rows.bandStart > 2)
        found = FindValleys(width, rows);
    if (!found.empty()) {
        valleys = int32_t(found.size());
        if (const int p = NarrowestCandidate(width, found, rows); p > 0) {
            distance = int32_t(width.size()) - p;
            return;
        }
    }
    TakeNarrowestRow(width, rows, !found.empty(), narrow, distance, valleys);
}

} // namespace

void MeasureCreasesWithMatcher(CVXMTAlgorithm& matcher, ConstImageView image, const FingerSegmentBlock& block,
                               const ReducedPlane& geometry, const SegmentationPlanes& planes,
                               std::span<SegmentGeometry> measures, CreaseTables& tables)
{
    const size_t records = std::min({size_t(block.count), measures.size(), size_t(kCreaseTableSize)});
    if (records == 0 || image.Pitch() != image.Width() || image.Width() > CVXMTAlgorithm::kMaxImageSide ||
        image.Height() > CVXMTAlgorithm::kMaxImageSide || !geometry.IsUsable())
        return;
    const QuarterScale quarter{geometry, image.Width() / 4, image.Height() / 4};
    std::vector<SegmentGeometry> own(records);
    matcher.m_pSegmentGeometry = own.data();
    matcher.VXMT_Init();
    FillMatcherMask(matcher, block, geometry, planes, quarter);
    const Plane orientation = OrientationOf(matcher, image, quarter);
    UprightFinger upright{Plane(quarter.width, quarter.height, 0), Plane(quarter.width, quarter.height, 0)};
    std::vector<uint8_t> workMask(size_t(quarter.width) * size_t(quarter.height));
    for (size_t i = 0; i < records; ++i) {
        const FingerSegment& s = block.segments[i];
        const int length = 2 * int(quarter.Distance(s.axisStart, s.axisEnd));
        const int across = int(quarter.Distance(s.crossStart, s.crossEnd)) + kRectangleWidening;
        upright.codes = Plane(quarter.width, quarter.height, 0);
        upright.labels = Plane(quarter.width, quarter.height, 0);
        SampleRotatedRect(orientation, upright, quarter.X(s.axisMid[0]), quarter.Y(s.axisMid[1]), across, length,
                          s.orientation, planes.LabelPlane(s.label), geometry);
        matcher.m_nSegmentIndex = int32_t(i);
        own[i].label = uint16_t(s.label);
        matcher.VXMT_MeasureSegmentGeometry(upright.codes.Row(0), workMask.data(), quarter.width, quarter.height);
        measures[i] = ToReduced(own[i], geometry, quarter);
        const FingerRows rows{measures[i].lowRow + geometry.margin, measures[i].highRow + geometry.margin,
                              measures[i].creaseStart + geometry.margin, measures[i].creaseEnd + geometry.margin};
        MeasureWidthProfile(WidthProfile(upright.labels, geometry, quarter, rows), rows, tables.distance[i],
                            tables.valleys[i]);
    }
    matcher.m_pSegmentGeometry = nullptr;
}

namespace {

// Peaks and valleys of the axial profile, scanned from the far end of the window towards the tip.
struct ProfileScan
{
    static constexpr size_t kMaxMarks = 128;

    std::vector<int> peaks, peakLevels, valleys;
    bool rising = false, peakOpen = false;
    int topCount = 0, topPositions = 0, topLevels = 0;
    int bottomCount = 0, bottomPositions = 0, bottomLevels = 0;

    void OpenBottom(int position, int level) { bottomCount = 1, bottomPositions = position, bottomLevels = level; }
    // A peak recorded too early is dropped again: the scan then looks for the rise anew.
    void TakePeakBack()
    {
        if (!peaks.empty())
            peaks.pop_back(), peakLevels.pop_back();
        peakOpen = false;
        topCount = topPositions = topLevels = 0;
        bottomCount = bottomPositions = bottomLevels = 0;
        rising = true;
    }
    void Step(int position, int current, int next);
};

void ProfileScan::Step(int position, int current, int next)
{
    if (!peakOpen) {
        if (current < next) {
            rising = true;
            topCount = 1, topPositions = position, topLevels = next;
        } else if (rising && current == next && topCount > 0) {
            ++topCount, topPositions += position, topLevels += next;
        } else if (rising && next < current && topCount > 0) {
            if (peaks.size() < kMaxMarks)
                peaks.push_back(topPositions / topCount), peakLevels.push_back(topLevels / topCount);
            peakOpen = true, rising = false;
            OpenBottom(position, next);
        }
        return;
    }
    if (next < current) {
        OpenBottom(position, next);
    } else if (next == current) {
        if (topLevels - next == 1 && !peaks.empty())
            TakePeakBack();
        else
            ++bottomCount, bottomPositions += position, bottomLevels += next;
    } else if (topLevels / topCount - bottomLevels / bottomCount == 1 && !peaks.empty()) {
        TakePeakBack();
    } else if (next > bottomLevels / bottomCount + 1) {
        if (valleys.size() < kMaxMarks)
            valleys.push_back((bottomPositions + bottomCount - 1) / bottomCount);
        peakOpen = false;
    }
}

} // namespace

void Seg_AnalyzeAxisProfile(int& cut, int& start, int nearLimit, int farLimit, int level, int width,
                            std::span<const int32_t> profile)
{
    const auto at = [&](int i) { return i >= 0 && size_t(i) < profile.size() ? profile[size_t(i)] : 0; };
    ProfileScan scan;
    bool found = false;
    for (int i = start + farLimit - 5; i > start + nearLimit; --i) {
        if (!found && at(i) < 1)
            continue;
        if (!found)
            found = true, cut = i;
        scan.Step(i - 1, at(i), at(i - 1));
    }
    if (!scan.peaks.empty() && scan.peakLevels.back() - scan.bottomLevels == 1)
        scan.TakePeakBack();
    if (!scan.valleys.empty()) {
        // The valley farthest from the tip weighs most.
        const int n = int(scan.valleys.size());
        int weighted = 0, weights = 0;
        for (int k = 0; k < n; ++k)
            weighted += (n - k) * scan.valleys[size_t(k)], weights += n - k;
        start -= 2;
        if (weights > 0)
            cut = weighted / weights + 1;
        return;
    }
    if (!found) { // nothing of the finger in the window: its end lies nearer the tip
        int i = start + nearLimit;
        while (i > start + width && at(i) < 1)
            --i;
        cut = i + 2;
        start += 2;
        return;
    }
    const int dark = int(0.35f * float(level));
    for (int i = start + nearLimit + 1; i < start + farLimit; ++i)
        if (at(i - 1) >= 0 && at(i - 1) < dark && at(i) >= 0 && at(i) < dark) {
            cut = i;
            break;
        }
    int limit = 0;
    if (scan.peaks.empty()) {
        limit = int(1.7f * float(width) + float(start));
    } else {
        int sum = 0;
        for (const int p : scan.peaks)
            sum += p;
        const int meanPeak = sum / int(scan.peaks.size());
        limit = int((float(start) + float(2 * meanPeak) + 1.8f * float(width)) / 3.0f);
    }
    cut = cut <= limit ? cut + 3 : limit;
    start += 2;
}

} // namespace vx
