// Finger-region analysis of a delivered image for the enhanced-image path: the image is sampled into a
// reduced plane, thresholded against its own brightness, and the finger's area, centroid and region are
// written into the caller's record. The engine's FrameInfo and planes stay as the capture left them.
#include "imaging/vx_algorithm.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace vx {
namespace {

constexpr int kBrightCell = 10;        // cells above this count toward the mean level
constexpr int kMinFingerCells = 100;   // a smaller eroded mask is no finger
constexpr int kRegionLineCells = 5;    // a region edge needs more cells than this at the threshold
constexpr int kRegionWidening = 30;    // pixels added round the region, except on ORVELLO
constexpr int kSetNeighbourSum = 1020; // four set neighbours fill a gap between ridges

// Where the analysis samples its image and how it maps the region back.
struct AnalysisSource
{
    const uint8_t* image = nullptr;
    int stride = 0;      // row pitch of the image
    int sampleWidth = 0; // the image columns and rows that the inner plane spans
    int sampleHeight = 0;
    int regionScale = 0; // plane cells to image pixels: x regionScale / inner width, rows as columns
    int widening = 0;
    int maxRight = 0;
    int maxBottom = 0;
};

class ReducedPlanes
{
public:
    explicit ReducedPlanes(const ReducedGeometry& g)
        : geometry(g), mask(Cells()), work(Cells()), grey(Cells()), unstretched(Cells())
    {
    }

    size_t Cells() const { return size_t(geometry.PlaneSize()); }
    size_t At(int row, int column) const { return size_t(row) * geometry.paddedWidth + column; }
    int FirstRow() const { return geometry.marginRow; }
    int EndRow() const { return geometry.marginRow + geometry.height; }
    int FirstColumn() const { return geometry.marginCol; }
    int EndColumn() const { return geometry.marginCol + geometry.width; }

    template <typename Visit> void ForEachInner(Visit visit) const
    {
        for (int r = FirstRow(); r < EndRow(); ++r)
            for (int c = FirstColumn(); c < EndColumn(); ++c)
                visit(r, c, At(r, c));
    }

    int Sum3x3(const std::vector<uint8_t>& plane, int row, int column) const
    {
        int sum = 0;
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc)
                sum += plane[At(row + dr, column + dc)];
        return sum;
    }

    const ReducedGeometry geometry;
    std::vector<uint8_t> mask;        // P1
    std::vector<uint8_t> work;        // P0: copies of the mask
    std::vector<uint8_t> grey;        // C: stretched
    std::vector<uint8_t> unstretched; // D
};

// Nearest sample of each inner cell.
void SampleImage(const AnalysisSource& source, ReducedPlanes& planes)
{
    const ReducedGeometry& g = planes.geometry;
    planes.ForEachInner([&](int r, int c, size_t at) {
        const int64_t y = int64_t(r - g.marginRow) * source.sampleHeight / g.height;
        const int64_t x = int64_t(c - g.marginCol) * source.sampleWidth / g.width;
        planes.grey[at] = source.image[size_t(y) * size_t(source.stride) + size_t(x)];
    });
    planes.unstretched = planes.grey;
}

// trunc((M / 255)^3 x 255) of the mean M of the bright cells, 5..250; 0 when no cell is bright.
int MaskThreshold(const ReducedPlanes& planes)
{
    int64_t sum = 0;
    int64_t count = 0;
    planes.ForEachInner([&](int, int, size_t at) {
        if (planes.grey[at] > kBrightCell) {
            sum += planes.grey[at];
            ++count;
        }
    });
    if (count == 0)
        return 0;
    const double relative = double(sum / count) / 255.0;
    return std::clamp(int(relative * relative * relative * 255.0), 5, 250);
}

// Threshold of the 3 x 3 means, gaps between ridges filled, then eroded: the finger cells.
int BuildMask(ReducedPlanes& planes, int threshold)
{
    planes.ForEachInner([&](int r, int c, size_t at) {
        if (planes.Sum3x3(planes.grey, r, c) / 9 >= threshold)
            planes.mask[at] = 255;
    });
    planes.work = planes.mask;
    planes.ForEachInner([&](int r, int c, size_t at) {
        if (planes.work[at] < 255 && planes.Sum3x3(planes.work, r, c) - planes.work[at] >= kSetNeighbourSum)
            planes.mask[at] = 255;
    });
    planes.work = planes.mask;
    int area = 0;
    planes.ForEachInner([&](int r, int c, size_t at) {
        bool full = true;
        for (int dr = -1; dr <= 1 && full; ++dr)
            for (int dc = -1; dc <= 1 && full; ++dc)
                full = planes.work[planes.At(r + dr, c + dc)] != 0;
        planes.mask[at] = full ? 255 : 0;
        area += full;
    });
    planes.work = planes.mask;
    return area;
}

// Centroid (reduced cells times d) and mean unstretched level of the finger cells at the threshold.
int MeasureFinger(const ReducedPlanes& planes, int threshold, FrameInfo& record)
{
    const int d = planes.geometry.divisor;
    int64_t sumX = 0, sumY = 0, sumLevel = 0, count = 0;
    planes.ForEachInner([&](int r, int c, size_t at) {
        if (planes.work[at] == 0 || planes.unstretched[at] < threshold)
            return;
        sumX += int64_t(d) * c;
        sumY += int64_t(d) * r;
        sumLevel += planes.unstretched[at];
        ++count;
    });
    if (count == 0)
        return 0;
    record.centroidX = int32_t(sumX / count);
    record.centroidY = int32_t(sumY / count);
    return int(sumLevel / count);
}

bool ColumnIsEdge(const ReducedPlanes& planes, int column, int threshold)
{
    int cells = 0;
    for (int r = planes.FirstRow(); r < planes.EndRow(); ++r)
        cells += planes.grey[planes.At(r, column)] >= threshold;
    return cells > kRegionLineCells;
}

bool RowIsEdge(const ReducedPlanes& planes, int row, int threshold)
{
    int cells = 0;
    for (int c = planes.FirstColumn(); c < planes.EndColumn(); ++c)
        cells += planes.grey[planes.At(row, c)] >= threshold;
    return cells > kRegionLineCells;
}

// The first index from `from` to `to` (either way, inclusive) that is an edge; -1 when none is.
template <typename IsEdge> int FirstEdge(int from, int to, IsEdge isEdge)
{
    const int step = from <= to ? 1 : -1;
    for (int i = from; i != to + step; i += step)
        if (isEdge(i))
            return i;
    return -1;
}

// Rows are mapped with the column factor too, as the region has always been found. A side without an edge
// keeps its 1.
void FindRegion(const ReducedPlanes& planes, int threshold, const AnalysisSource& source, FrameInfo& record)
{
    const ReducedGeometry& g = planes.geometry;
    auto toPixels = [&](int cell, int margin) { return int(int64_t(cell - margin) * source.regionScale / g.width); };
    const auto column = [&](int c) { return ColumnIsEdge(planes, c, threshold); };
    const auto row = [&](int r) { return RowIsEdge(planes, r, threshold); };
    const int columnEnd = g.paddedWidth - g.marginCol;
    const int rowEnd = g.paddedHeight - g.marginRow;
    if (const int c = FirstEdge(g.marginCol, columnEnd, column); c >= 0)
        record.roiLeft = std::max(1, toPixels(c, g.marginCol) - source.widening);
    if (const int c = FirstEdge(columnEnd, g.marginCol, column); c >= 0)
        record.roiRight = std::min(source.maxRight, toPixels(c, g.marginCol) + source.widening);
    if (const int r = FirstEdge(g.marginRow, rowEnd, row); r >= 0)
        record.roiTop = std::max(1, toPixels(r, g.marginRow) - source.widening);
    if (const int r = FirstEdge(rowEnd, g.marginRow, row); r >= 0)
        record.roiBottom = std::min(source.maxBottom, toPixels(r, g.marginRow) + source.widening);
}

void ClearRecord(FrameInfo& record)
{
    record = FrameInfo{};
    record.centroidX = record.centroidY = -1;
    record.roiLeft = record.roiRight = record.roiTop = record.roiBottom = 1;
}

int AnalyzeFinalFrame(CVxAlgorithm& engine, const AnalysisSource& source, FrameInfo& record)
{
    ClearRecord(record);
    const ReducedGeometry& g = engine.m_geom.reducedFinal;
    if (g.width <= 0 || g.height <= 0 || g.marginRow < 1 || g.marginCol < 1)
        return 0;
    ReducedPlanes planes(g);
    SampleImage(source, planes);
    engine.Image_StretchReduced(planes.grey.data());
    const int threshold = MaskThreshold(planes);
    if (threshold == 0)
        return 0;
    record.fingerArea = BuildMask(planes, threshold);
    if (record.fingerArea < kMinFingerCells)
        return 0;
    const int brightness = MeasureFinger(planes, threshold, record);
    if (brightness == 0)
        return 0;
    FindRegion(planes, threshold, source, record);
    return brightness;
}

AnalysisSource FinalSource(const EngineGeometry& geometry, const uint8_t* image, int widening)
{
    const PlaneGeometry& f = geometry.final;
    return {image, f.width, f.width, f.height, f.width, widening, f.width - 2, f.height - 2};
}

} // namespace

int32_t CVxAlgorithm::Finger_AnalyzeFinalFrame(const uint8_t* image, FrameInfo* record)
{
    return AnalyzeFinalFrame(*this, FinalSource(m_geom, image, kRegionWidening), *record);
}

int32_t CVxAlgorithm::Finger_AnalyzeFinalFrameOrvello(const uint8_t* image, FrameInfo* record)
{
    return AnalyzeFinalFrame(*this, FinalSource(m_geom, image, 0), *record);
}

// VALDORIN images are read at the raw size, which on these models is the final size.
int32_t CVxAlgorithm::Finger_AnalyzeFinalFrameValdorin(const uint8_t* image, FrameInfo* record)
{
    const PlaneGeometry& r = m_geom.raw;
    const AnalysisSource source{image, r.width, r.width, r.height, r.width, kRegionWidening, r.width - 2, r.height - 2};
    return AnalyzeFinalFrame(*this, source, *record);
}

} // namespace vx
