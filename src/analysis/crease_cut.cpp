#include "analysis/crease_cut.h"

#include "analysis/finger_labelling.h"
#include "analysis/slap_creases.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vx {
namespace {

// The boxes have always been built with this value; with an exact pi the erase step's tangent at 0 and 180
// degrees no longer fits an int.
constexpr double kPi = 3.141592;

double Radians(double degrees)
{
    return degrees * kPi / 180.0;
}

int16_t Coordinate(double value)
{
    return int16_t(std::clamp(std::trunc(value), double(INT16_MIN), double(INT16_MAX)));
}

// Cell profiles of one record, allocated once per call at 10 H and 10 W entries (later steps of the slap
// path read far past 2 H) and cleared per record.
struct AxisProfiles
{
    std::vector<int32_t> axial, axialSmooth, cross, crossSmooth, crossCount;

    AxisProfiles(const ReducedPlane& geometry)
        : axial(size_t(10 * geometry.height)), axialSmooth(axial.size()), cross(size_t(10 * geometry.width)),
          crossSmooth(cross.size()), crossCount(cross.size())
    {
    }
    void Clear()
    {
        for (auto* profile : {&axial, &axialSmooth, &cross, &crossSmooth, &crossCount})
            std::fill(profile->begin(), profile->end(), 0);
    }
};

// The record's frame: axis direction (sin a, cos a) with a = 90 - theta, cross direction (sin b, cos b) with
// b = 180 - theta.
struct AxisFrame
{
    double cx, cy;
    double sinA, cosA, sinB, cosB;

    explicit AxisFrame(const FingerSegment& segment)
        : cx(segment.centreX), cy(segment.centreY), sinA(std::sin(Radians(90.0 - segment.orientation))),
          cosA(std::cos(Radians(90.0 - segment.orientation))), sinB(std::sin(Radians(180.0 - segment.orientation))),
          cosB(std::cos(Radians(180.0 - segment.orientation)))
    {
    }
    SegmentPoint Along(double u) const { return {Coordinate(cx + u * sinA), Coordinate(cy + u * cosA)}; }
    SegmentPoint Across(double v) const { return {Coordinate(cx + v * sinB), Coordinate(cy + v * cosB)}; }
    SegmentPoint At(double u, double v) const
    {
        return {Coordinate(cx + u * sinA + v * cosA), Coordinate(cy + u * cosA - v * sinA)};
    }
};

// What the second slap cut asks of the walks besides the sums: every counted cell inverted in `marks`, the
// nearest and farthest cross step that counted, and axial cells left as sums.
struct MarkedWalk
{
    std::span<uint8_t> marks;
    int nearestStep = INT_MAX;
    int farthestStep = INT_MIN;
};

// Walks across the finger from one axis point, adding the grey value of every cell of the segment to the
// axial cell and to the cross cells. Returns the cells that counted.
int WalkAcross(const AxisFrame& frame, int x, int y, int axialCell, const FingerSegment& segment,
               const ReducedPlane& geometry, const SegmentationPlanes& planes, AxisProfiles& profiles,
               MarkedWalk* marked)
{
    int counted = 0;
    const int width = geometry.width;
    for (int s = 0; s < width / 2; ++s) {
        const int sides[2][3] = {{int(x + s * frame.sinB), int(y + s * frame.cosB), width + s},
                                 {int(x - s * frame.sinB), int(y - s * frame.cosB), width - 1 - s}};
        for (const auto& side : sides) {
            const int qx = side[0], qy = side[1];
            if (!geometry.IsInner(qx, qy) || planes.label[size_t(qy * width + qx)] != segment.label)
                continue;
            const int grey = planes.grey[size_t(qy * width + qx)];
            profiles.axial[size_t(axialCell)] += grey;
            profiles.cross[size_t(side[2])] += grey;
            ++profiles.crossCount[size_t(side[2])];
            ++counted;
            if (marked != nullptr) {
                marked->marks[size_t(qy * width + qx)] = uint8_t(255 - grey);
                marked->nearestStep = std::min(marked->nearestStep, s);
                marked->farthestStep = std::max(marked->farthestStep, s);
            }
        }
    }
    return counted;
}

// Axial cells hold the mean grey value across the finger at each position along the axis, rising from the
// +axis end (cell H - 1 - d) through the centre (cell H) to the -axis end; cross cells the mean along it.
// A marked walk divides each axial sum by twice the cross reach of the whole record instead, so that a
// narrow stretch of the finger shows as a dip.
void BuildProfiles(const AxisFrame& frame, const FingerSegment& segment, const ReducedPlane& geometry,
                   const SegmentationPlanes& planes, AxisProfiles& profiles, MarkedWalk* marked = nullptr)
{
    const int height = geometry.height;
    const int width = geometry.width;
    for (int d = 0; d < height - 2 * geometry.margin; ++d) {
        for (const int sign : {1, -1}) {
            const int x = int(frame.cx + sign * d * frame.sinA);
            const int y = int(frame.cy + sign * d * frame.cosA);
            if (!geometry.IsInner(x, y))
                continue;
            const int cell = sign > 0 ? height - 1 - d : height + d;
            const int counted = WalkAcross(frame, x, y, cell, segment, geometry, planes, profiles, marked);
            if (counted > 0 && marked == nullptr)
                profiles.axial[size_t(cell)] /= counted;
        }
    }
    for (int i = 0; i < 2 * width; ++i)
        if (profiles.crossCount[size_t(i)] > 0)
            profiles.cross[size_t(i)] /= profiles.crossCount[size_t(i)];
    profiles.axial[size_t(height)] = (profiles.axial[size_t(height - 1)] + profiles.axial[size_t(height + 1)]) / 2;
    profiles.cross[size_t(width)] = (profiles.cross[size_t(width - 1)] + profiles.cross[size_t(width + 1)]) / 2;
    if (marked != nullptr && marked->farthestStep > marked->nearestStep)
        for (int i = 0; i < 2 * height; ++i)
            profiles.axial[size_t(i)] /= 2 * (marked->farthestStep - marked->nearestStep);
    for (int i = 2; i <= 2 * width - 3; ++i)
        profiles.crossSmooth[size_t(i)] =
            (profiles.cross[size_t(i - 1)] + profiles.cross[size_t(i)] + profiles.cross[size_t(i + 1)]) / 3;
    for (int i = 2; i <= 2 * height - 3; ++i)
        profiles.axialSmooth[size_t(i)] =
            (profiles.axial[size_t(i - 1)] + profiles.axial[size_t(i)] + profiles.axial[size_t(i + 1)]) / 3;
}

struct Extent
{
    int first;
    int last;
};

// First and last cells above 5 between 2 and 2n - 2; `none` where there is none.
Extent FindExtent(const std::vector<int32_t>& smooth, int n, Extent none)
{
    Extent extent = none;
    for (int i = 2; i < 2 * n - 2; ++i)
        if (smooth[size_t(i)] > 5) {
            extent.first = i;
            break;
        }
    for (int i = 2 * n - 2; i >= 2; --i)
        if (smooth[size_t(i)] > 5) {
            extent.last = i;
            break;
        }
    return extent;
}

// The same, with 2 and 2n - 2 where there is none.
Extent FindExtent(const std::vector<int32_t>& smooth, int n)
{
    return FindExtent(smooth, n, {2, 2 * n - 2});
}

// The second of two consecutive cells from `first` on whose value lies in 0 .. limit(i) - 1; `end` when there
// are none.
template <typename Limit> int SecondOfTwoBelow(const std::vector<int32_t>& axial, int first, int end, Limit limit)
{
    int below = 0;
    for (int i = first; i < end; ++i) {
        const int value = axial[size_t(i)];
        if (value >= 0 && value < limit(i)) {
            if (++below >= 2)
                return i;
        } else {
            below = 0;
        }
    }
    return end;
}

// The crease: the second of two consecutive cells below the level threshold, which rises by a third of the
// level range every 30 cells past the search start. The end of the profile when none is found.
int FindCrease(const std::vector<int32_t>& axial, int start, int end, int width)
{
    const int wide = std::max(width, 50);
    int low = 1000000;
    int high = -1;
    for (int i = start + width; i < end; ++i) {
        low = std::min(low, axial[size_t(i)]);
        high = std::max(high, axial[size_t(i)]);
    }
    const int third = (high - low) / 3;
    const double searchStart = start + 1.5 * wide;
    if (searchStart > end)
        return end;
    return SecondOfTwoBelow(axial, start + int(std::floor(1.5 * wide)), end, [&](int i) {
        const int step = i < searchStart + 30 ? 2 : i < searchStart + 60 ? 3 : i < searchStart + 90 ? 4 : 5;
        return low + step * third;
    });
}

// A box longer or wider than the inner plane is pulled in equally at both ends.
int Overhang(int length, int inner)
{
    return length + 1 > inner ? int((length + 1 - inner) * 0.5 + 0.5) : 0;
}

// The box's ends in axis units (u along, v across) from the segment's centre.
struct BoxEnds
{
    int uTip, uCrease, vLeft, vRight;
};

// The box from the profile cells of its tip, crease and sides, pulled in where it overhangs the plane.
BoxEnds BoxOf(const ReducedPlane& geometry, int left, int right, int tip, int crease)
{
    const int alongShift = Overhang(std::abs(crease - tip), geometry.innerHeight);
    const int acrossShift = Overhang(std::abs(right - left), geometry.innerWidth);
    return {geometry.height - tip - alongShift, geometry.height - crease + alongShift,
            left - geometry.width + acrossShift, right - geometry.width - acrossShift};
}

void WriteBox(FingerSegment& segment, const AxisFrame& frame, BoxEnds ends)
{
    const auto [uTip, uCrease, vLeft, vRight] = ends;
    SetPoint(segment.axisStart, frame.Along(uTip));
    SetPoint(segment.axisEnd, frame.Along(uCrease));
    SetPoint(segment.crossStart, frame.Across(vLeft));
    SetPoint(segment.crossEnd, frame.Across(vRight));
    SetPoint(segment.axisMid, {int16_t((segment.axisStart[0] + segment.axisEnd[0]) / 2),
                               int16_t((segment.axisStart[1] + segment.axisEnd[1]) / 2)});
    SetCorners(segment,
               {frame.At(uTip, vRight), frame.At(uTip, vLeft), frame.At(uCrease, vLeft), frame.At(uCrease, vRight)});
}

// Erases the segment's cells on the far side of the crease line (through the axis end, across the finger).
void EraseBeyondCrease(const FingerSegment& segment, const ReducedPlane& geometry, const SegmentationPlanes& planes)
{
    const double angle = Radians(double(segment.orientation) - 90.0);
    const double cosine = std::cos(angle);
    const double tangent = std::sin(angle) / cosine;
    for (int y = geometry.margin; y < geometry.height - geometry.margin; ++y)
        for (int x = geometry.margin; x < geometry.width - geometry.margin; ++x) {
            uint8_t& cell = planes.label[size_t(y * geometry.width + x)];
            if (cell != segment.label)
                continue;
            const double line = cosine == 0.0 ? double(segment.axisEnd[1])
                                              : std::trunc(tangent * (x - segment.axisEnd[0]) + segment.axisEnd[1]);
            if (double(y) < line)
                cell = 0;
        }
}

// What a cut rule sees of one record: the finger's extent along the axis and its width across.
struct CutInputs
{
    int start = 0;
    int end = 0;
    int width = 0;
    int maxLength = 0;   // fixed-length cut: the longest box, in cells
    int planeHeight = 0; // H: the axial profile runs 0 .. 2H
    bool rolled = false;
};

using CutRule = int (*)(const std::vector<int32_t>& axial, const CutInputs& in);

int CreaseCut(const std::vector<int32_t>& axial, const CutInputs& in)
{
    return FindCrease(axial, in.start, in.end, in.width);
}

int FixedLengthCut(const std::vector<int32_t>&, const CutInputs& in)
{
    const int wide = std::max(in.width, 50);
    return std::min(in.start + std::min(int(1.8f * float(wide)), in.maxLength), in.end);
}

// The enhanced image's levels: its range over the whole smoothed profile, and a threshold step by the
// brightest level (a quarter of the range on rolled prints).
int EnhancedLevelStep(int low, int high, bool rolled)
{
    if (rolled)
        return (high - low) / 4;
    return high < 50 ? 5 : high < 75 ? 10 : high < 100 ? 15 : 20;
}

// The crease on an enhanced image: the second of two consecutive cells below the level threshold, which
// rises by one step every 50 cells from 50 cells past the tip. The end of the profile when none is found.
int EnhancedCreaseCut(const std::vector<int32_t>& axial, const CutInputs& in)
{
    int low = INT_MAX;
    int high = INT_MIN;
    for (int i = 2; i <= 2 * in.planeHeight - 3; ++i) {
        low = std::min(low, axial[size_t(i)]);
        high = std::max(high, axial[size_t(i)]);
    }
    const int step = EnhancedLevelStep(low, high, in.rolled);
    return SecondOfTwoBelow(axial, in.start + 50, in.end, [&](int i) {
        const int k = i < in.start + 100 ? 1 : i < in.start + 150 ? 2 : i < in.start + 200 ? 3 : 4;
        return low + k * step;
    });
}

// How a family of cuts finds the crease and where its box ends.
struct CutStyle
{
    CutRule rule = CreaseCut;
    bool emptyAxisSearchesNothing = false; // no finger along the axis: extent 2H .. 0, so no search runs
    int creaseCells = 2;
};

void CutEachRecord(FingerSegmentBlock& block, const ReducedPlane& geometry, const SegmentationPlanes& planes,
                   const CutStyle& style, CutInputs inputs)
{
    if (block.count == 0 || !geometry.IsUsable())
        return;
    inputs.planeHeight = geometry.height;
    const Extent noAxis =
        style.emptyAxisSearchesNothing ? Extent{2 * geometry.height, 0} : Extent{2, 2 * geometry.height - 2};
    AxisProfiles profiles(geometry);
    for (int i = 0; i < block.count; ++i) {
        FingerSegment& segment = block.segments[size_t(i)];
        const AxisFrame frame(segment);
        profiles.Clear();
        BuildProfiles(frame, segment, geometry, planes, profiles);
        const Extent across = FindExtent(profiles.crossSmooth, geometry.width);
        const Extent along = FindExtent(profiles.axialSmooth, geometry.height, noAxis);
        inputs.start = along.first;
        inputs.end = along.last;
        inputs.width = across.last + 1 - (across.first - 1);
        const int cut = style.rule(profiles.axialSmooth, inputs);
        // The box reaches a cell beyond each side and the tip, and creaseCells beyond the crease.
        WriteBox(segment, frame,
                 BoxOf(geometry, across.first - 1, across.last + 1, along.first - 1, cut + style.creaseCells));
        EraseBeyondCrease(segment, geometry, planes);
    }
}

// Each cell from..to of `profile` becomes `cell(copy, i)` of a copy taken before, the other cells stay.
template <typename Cell> void Renew(std::vector<int32_t>& profile, int from, int to, Cell cell)
{
    const std::vector<int32_t> before = profile;
    for (int i = from; i <= to; ++i)
        profile[size_t(i)] = cell(before, i);
}

int MeanOfFive(const std::vector<int32_t>& p, int i)
{
    return (p[size_t(i - 2)] + p[size_t(i - 1)] + p[size_t(i)] + p[size_t(i + 1)] + p[size_t(i + 2)]) / 5;
}

int MedianOfFive(const std::vector<int32_t>& p, int i)
{
    std::array<int32_t, 5> cells{p[size_t(i - 2)], p[size_t(i - 1)], p[size_t(i)], p[size_t(i + 1)], p[size_t(i + 2)]};
    std::nth_element(cells.begin(), cells.begin() + 2, cells.end());
    return cells[2];
}

// The axial profile the second cut reads: half the level, smoothed, three median passes against single
// bright or dark ridges, smoothed again.
std::vector<int32_t> CutProfileOf(const std::vector<int32_t>& axial, int height)
{
    std::vector<int32_t> profile(axial.size());
    std::transform(axial.begin(), axial.end(), profile.begin(), [](int32_t v) { return v / 2; });
    const int last = 2 * height - 4;
    Renew(profile, 3, last, MeanOfFive);
    for (int pass = 0; pass < 3; ++pass)
        Renew(profile, 3, last, MedianOfFive);
    Renew(profile, 3, last, MeanOfFive);
    return profile;
}

int Times(float factor, int value)
{
    return int(factor * float(value));
}

// The finger's grey level between the tip and two widths down, at most 255.
int LevelOf(const std::vector<int32_t>& profile, int start, int width)
{
    const int from = start + Times(0.4f, width);
    const int to = start + Times(2.0f, width);
    int64_t sum = 0;
    for (int i = from; i < to; ++i)
        sum += profile[size_t(i)];
    return int(std::min<int64_t>(sum / (to - from + 1), 255));
}

// What the matcher measured for one record, in the axial profile's terms.
struct MeasuredCrease
{
    int rows = 0;    // the finger's measured length
    int bandFar = 0; // distances from the tip to the crease band's ends, 0 without a band
    int bandNear = 0;
    int distance = -1; // the crease's distance from the tip, -1 when none was found
    int valleys = -1;  // valleys of the width profile, -1 when none were looked for
    int longest = 0;   // 2.2 of the measured width: no finger is longer
};

MeasuredCrease MeasuredCreaseOf(const SegmentGeometry& measure, const CreaseTables& tables, size_t index)
{
    MeasuredCrease crease;
    crease.rows = measure.highRow - measure.lowRow + 1;
    if (measure.creaseEnd != 0 && measure.creaseStart != 0) {
        crease.bandFar = measure.highRow - measure.creaseEnd - 2;
        crease.bandNear = measure.highRow - measure.creaseStart - 2;
    }
    crease.distance = tables.distance[index];
    crease.valleys = tables.valleys[index];
    crease.longest = int(double(2.2f) * (measure.right - measure.left));
    return crease;
}

// The cut of the second slap pass from the profile's own crease and the matcher's: a finger about as long as
// the matcher measured it takes the matcher's crease, a longer one takes it only where the band reaches far
// enough. A cut too near the tip or beyond 2.2 widths falls back to 1.5 widths.
int DecideCut(int profileCut, int start, int end, int width, const MeasuredCrease& crease)
{
    const int reach = std::min(Times(2.2f, width), crease.bandNear);
    const int matched = start + 2 + crease.distance;
    int cut = profileCut;
    if (crease.rows <= crease.longest && crease.rows - reach <= 10)
        cut = crease.valleys >= 0 ? matched : end + 2;
    else if (reach - crease.bandFar >= 3 && crease.distance >= Times(1.2f, width))
        cut = matched;
    const int fallback = start + Times(1.5f, width);
    if (crease.distance > crease.longest)
        cut = fallback;
    if (cut < start + 10 || cut > start + Times(2.2f, width))
        cut = fallback;
    return cut;
}

} // namespace

void CutAlongAxis(FingerSegmentBlock& block, const ReducedPlane& geometry, const SegmentationPlanes& planes)
{
    CutEachRecord(block, geometry, planes, CutStyle{}, CutInputs{});
}

void CutAlongAxisEnhanced(FingerSegmentBlock& block, const ReducedPlane& geometry, const SegmentationPlanes& planes,
                          bool rolled)
{
    const CutStyle style{.rule = EnhancedCreaseCut, .emptyAxisSearchesNothing = true, .creaseCells = 1};
    CutEachRecord(block, geometry, planes, style, CutInputs{.rolled = rolled});
}

void CutAlongAxisSlap(FingerSegmentBlock& block, const ReducedPlane& geometry, const SegmentationPlanes& planes,
                      int maxLength)
{
    CutEachRecord(block, geometry, planes, CutStyle{.rule = FixedLengthCut}, CutInputs{.maxLength = maxLength});
    for (int i = 0; i < block.count; ++i)
        block.segments[size_t(i)].orientation =
            uint16_t(MeasureOrientation(block.segments[size_t(i)], geometry, planes.label));
}

void CutAlongAxisSlapB(FingerSegmentBlock& block, const ReducedPlane& geometry, const SegmentationPlanes& planes,
                       std::span<const SegmentGeometry> measures, const CreaseTables& tables, bool boxCleanup)
{
    if (block.count == 0 || !geometry.IsUsable())
        return;
    const size_t records = std::min({size_t(block.count), measures.size(), size_t(kCreaseTableSize)});
    std::copy_n(planes.grey.begin(), geometry.PlaneSize(), planes.unstretchedGrey.begin());
    AxisProfiles profiles(geometry);
    for (size_t i = 0; i < records; ++i) {
        FingerSegment& segment = block.segments[i];
        if (boxCleanup && segment.orientation < 20)
            segment.orientation += 90;
        else if (boxCleanup && segment.orientation >= 161)
            segment.orientation -= 90;
        const AxisFrame frame(segment);
        profiles.Clear();
        MarkedWalk marked{planes.unstretchedGrey};
        BuildProfiles(frame, segment, geometry, planes, profiles, &marked);
        const Extent across = FindExtent(profiles.crossSmooth, geometry.width);
        if (across.first == 2 || across.last == 2 * geometry.width - 2)
            continue; // the finger fills the cross profile, or there is none: the box stays
        int left = across.first + 1, right = across.last - 1;
        const int width = std::max(right - left, 50);
        const Extent along = FindExtent(profiles.axialSmooth, geometry.height);
        const std::vector<int32_t> profile = CutProfileOf(profiles.axial, geometry.height);
        const int level = LevelOf(profile, along.first, width);
        int start = along.first;
        int cut = start + Times(1.7f, width);
        Seg_AnalyzeAxisProfile(cut, start, Times(1.2f, width), Times(2.2f, width), level, width, profile);
        cut = DecideCut(cut, start, along.last, width, MeasuredCreaseOf(measures[i], tables, i));
        if (level < 20) { // a faint finger: its box keeps the cells at its rim
            left = across.first, right = across.last;
            --start, ++cut;
        }
        WriteBox(segment, frame, BoxOf(geometry, left, right, start, cut));
    }
}

void CleanSegmentBoxes(FingerSegmentBlock& block, const ReducedPlane& geometry, const SegmentationPlanes& planes)
{
    for (int i = 0; i < block.count; ++i) {
        FingerSegment& segment = block.segments[size_t(i)];
        int minX = INT_MAX, maxX = INT_MIN, minY = INT_MAX, maxY = INT_MIN;
        for (const SegmentPoint& corner : CornersOf(segment)) {
            minX = std::min<int>(minX, corner.x);
            maxX = std::max<int>(maxX, corner.x);
            minY = std::min<int>(minY, corner.y);
            maxY = std::max<int>(maxY, corner.y);
        }
        const int top = segment.orientation >= 45 && segment.orientation <= 134 ? segment.axisEnd[1] : minY;
        // The marks are found straight away; the scratch plane is not needed to hold them.
        int minRow = INT_MAX, maxRow = INT_MIN, minCol = INT_MAX, maxCol = INT_MIN;
        for (int y = std::max(top, 0); y <= std::min(maxY, geometry.height - 1); ++y)
            for (int x = std::max(minX, 0); x <= std::min(maxX, geometry.width - 1); ++x)
                if (planes.label[size_t(y * geometry.width + x)] == segment.label) {
                    minRow = std::min(minRow, y);
                    maxRow = std::max(maxRow, y);
                    minCol = std::min(minCol, x);
                    maxCol = std::max(maxCol, x);
                }
        if (minRow == INT_MAX)
            return;
        const int left = minCol - 1, right = maxCol + 1, topRow = minRow - 2, bottomRow = maxRow + 1;
        const int16_t midRow = int16_t((topRow + bottomRow) / 2);
        const int16_t midCol = int16_t((left + right) / 2);
        SetPoint(segment.axisStart, {midCol, int16_t(bottomRow)});
        SetPoint(segment.axisEnd, {midCol, int16_t(topRow)});
        SetPoint(segment.crossStart, {int16_t(left), midRow});
        SetPoint(segment.crossEnd, {int16_t(right), midRow});
        SetPoint(segment.axisMid, {midCol, midRow});
        SetCorners(segment,
                   {SegmentPoint{int16_t(right), int16_t(bottomRow)}, SegmentPoint{int16_t(left), int16_t(bottomRow)},
                    SegmentPoint{int16_t(left), int16_t(topRow)}, SegmentPoint{int16_t(right), int16_t(topRow)}});
        segment.pixelCount = uint16_t((bottomRow - topRow) * (right - left));
    }
}

} // namespace vx
