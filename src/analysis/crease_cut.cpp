#include "analysis/crease_cut.h"

#include "analysis/finger_labelling.h"

#include <algorithm>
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

// Walks across the finger from one axis point, adding the grey value of every cell of the segment to the
// axial cell and to the cross cells. Returns the cells that counted.
int WalkAcross(const AxisFrame& frame, int x, int y, int axialCell, const FingerSegment& segment,
               const ReducedPlane& geometry, const SegmentationPlanes& planes, AxisProfiles& profiles)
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
        }
    }
    return counted;
}

// Axial cells hold the mean grey value across the finger at each position along the axis, rising from the
// +axis end (cell H - 1 - d) through the centre (cell H) to the -axis end; cross cells the mean along it.
void BuildProfiles(const AxisFrame& frame, const FingerSegment& segment, const ReducedPlane& geometry,
                   const SegmentationPlanes& planes, AxisProfiles& profiles)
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
            const int counted = WalkAcross(frame, x, y, cell, segment, geometry, planes, profiles);
            if (counted > 0)
                profiles.axial[size_t(cell)] /= counted;
        }
    }
    for (int i = 0; i < 2 * width; ++i)
        if (profiles.crossCount[size_t(i)] > 0)
            profiles.cross[size_t(i)] /= profiles.crossCount[size_t(i)];
    profiles.axial[size_t(height)] = (profiles.axial[size_t(height - 1)] + profiles.axial[size_t(height + 1)]) / 2;
    profiles.cross[size_t(width)] = (profiles.cross[size_t(width - 1)] + profiles.cross[size_t(width + 1)]) / 2;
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

// `creaseCells`: how many cells beyond the crease cell the box ends.
void WriteBox(FingerSegment& segment, const AxisFrame& frame, const ReducedPlane& geometry, Extent across, Extent along,
              int cut, int creaseCells)
{
    const int width = across.last + 1 - (across.first - 1);
    const int alongShift = Overhang(std::abs(cut - along.first + creaseCells + 1), geometry.innerHeight);
    const int acrossShift = Overhang(std::abs(width), geometry.innerWidth);
    const int uTip = geometry.height - (along.first - 1) - alongShift;
    const int uCrease = geometry.height - (cut + creaseCells) + alongShift;
    const int vLeft = (across.first - 1) - geometry.width + acrossShift;
    const int vRight = (across.last + 1) - geometry.width - acrossShift;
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
        const Extent across = FindExtent(profiles.crossSmooth, geometry.width, {2, 2 * geometry.width - 2});
        const Extent along = FindExtent(profiles.axialSmooth, geometry.height, noAxis);
        inputs.start = along.first;
        inputs.end = along.last;
        inputs.width = across.last + 1 - (across.first - 1);
        const int cut = style.rule(profiles.axialSmooth, inputs);
        WriteBox(segment, frame, geometry, across, along, cut, style.creaseCells);
        EraseBeyondCrease(segment, geometry, planes);
    }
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
