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

// Numbers the regions of the label plane 1, 2, ... in scan order; regions of at most minRegion cells are
// erased and their number used again. Returns the count, or kLabelLimit when the limit was reached.
int NumberRegions(const ReducedPlane& geometry, const SegmentationPlanes& planes, int minRegion)
{
    const ImageView label = LabelView(planes, geometry);
    int counter = 0;
    for (int y = geometry.margin; y < geometry.height - geometry.margin; ++y)
        for (int x = geometry.margin; x < geometry.width - geometry.margin; ++x) {
            if (label.At(x, y) == 255) {
                ++counter;
                if (FloodFill(label, planes.fillStack, x, y, 255, uint8_t(counter)) <= minRegion) {
                    FloodFill(label, planes.fillStack, x, y, uint8_t(counter), 0);
                    --counter;
                }
            }
            if (counter >= kLabelLimit)
                return kLabelLimit;
        }
    return counter;
}

// Measures region L into the next record (or erases it when too few of its cells lie inside) and writes
// its per-label plane.
void RecordRegion(FingerSegmentBlock& block, const ReducedPlane& geometry, const SegmentationPlanes& planes,
                  int labelValue, int minRegion)
{
    const std::span<uint8_t> own = planes.LabelPlane(labelValue);
    std::memset(own.data(), 0, own.size());
    int64_t sumX = 0;
    int64_t sumY = 0;
    int count = 0;
    int minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
    ForEachInner(geometry, [&](int x, int y) {
        const size_t at = size_t(y * geometry.width + x);
        if (planes.label[at] != labelValue)
            return;
        sumX += x;
        sumY += y;
        ++count;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
        own[at] = uint8_t(labelValue);
    });
    if (count < minRegion) {
        ForEachInner(geometry, [&](int x, int y) {
            uint8_t& cell = planes.label[size_t(y * geometry.width + x)];
            if (cell == labelValue)
                cell = 0;
        });
        return;
    }
    FingerSegment& segment = block.segments[block.count++];
    segment.centreX = int16_t(sumX / count);
    segment.centreY = int16_t(sumY / count);
    segment.label = uint16_t(labelValue);
    segment.pixelCount = uint16_t(count);
    SetCorners(segment, {SegmentPoint{int16_t(minX), int16_t(minY)}, SegmentPoint{int16_t(maxX), int16_t(minY)},
                         SegmentPoint{int16_t(maxX), int16_t(maxY)}, SegmentPoint{int16_t(minX), int16_t(maxY)}});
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
    int sxx = 0, syy = 0, sxy = 0;
    ForEachInner(geometry, [&](int x, int y) {
        if (labelPlane[size_t(y * geometry.width + x)] != segment.label)
            return;
        const int dx = x - segment.centreX;
        const int dy = y - segment.centreY;
        const int r = int(std::sqrt(double(dx * dx + dy * dy)));
        if (r == 0)
            return;
        const int a = 10 * dx / r;
        const int b = 10 * dy / r;
        sxx += a * a;
        syy += b * b;
        sxy += a * b;
    });
    return ToDegrees(Atan512(2 * sxy, sxx - syy));
}

int LabelSegments(FingerSegmentBlock& block, const ReducedPlane& geometry, const SegmentationPlanes& planes,
                  int minRegion)
{
    if (!geometry.IsUsable())
        return 0;
    std::memcpy(planes.label.data(), planes.mask.data(), size_t(geometry.PlaneSize()));
    const int regions = NumberRegions(geometry, planes, minRegion);
    if (regions >= kLabelLimit)
        return 3;
    for (int labelValue = 1; labelValue <= regions; ++labelValue)
        RecordRegion(block, geometry, planes, labelValue, minRegion);
    for (int i = 0; i < block.count; ++i)
        block.segments[size_t(i)].orientation =
            uint16_t(MeasureOrientation(block.segments[size_t(i)], geometry, planes.label));
    return block.count;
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
    std::array<int, kMaxSegments> key{};
    for (int i = 0; i < block.count; ++i) {
        const FingerSegment& segment = block.segments[size_t(i)];
        key[size_t(i)] = RotateAboutMean(block, segment.centreX, segment.centreY).y;
    }
    for (int i = 0; i + 1 < block.count; ++i)
        for (int j = i + 1; j < block.count; ++j)
            if (key[size_t(i)] < key[size_t(j)]) {
                std::swap(block.segments[size_t(i)], block.segments[size_t(j)]);
                std::swap(key[size_t(i)], key[size_t(j)]);
            }
}

void MergeAlongAxis(FingerSegmentBlock& block)
{
    std::array<bool, kMaxSegments> keep{};
    std::fill(keep.begin(), keep.begin() + block.count, true);
    for (int i = 0; i + 1 < block.count; ++i) {
        if (!keep[size_t(i)])
            continue;
        const FingerSegment& base = block.segments[size_t(i)];
        for (int j = i + 1; j < block.count; ++j) {
            const FingerSegment& other = block.segments[size_t(j)];
            if (!keep[size_t(j)])
                continue;
            int direction =
                int(std::atan2(double(other.centreY - base.centreY), double(other.centreX - base.centreX)) / kDegree);
            if (direction < 0)
                direction += 180;
            if (std::abs(direction - int(base.orientation)) <= 10)
                keep[size_t(j)] = false;
        }
    }
    int kept = 0;
    for (int i = 0; i < block.count; ++i)
        if (keep[size_t(i)])
            block.segments[size_t(kept++)] = block.segments[size_t(i)];
    block.count = uint16_t(kept);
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
