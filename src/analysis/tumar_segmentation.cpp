/*
 * Builds a mask of the finger on a small grid of cells from the half-size frame, then carries such
 * a mask into the geometry of the final image and cuts the fingers out there. Finger_SegmentTumar
 * shades, stretches, thresholds and cleans the grid and writes the region of interest into the
 * engine's FrameInfo, which Seg_BackgroundMean reads, so it has to run first.
 * Seg_MapMaskThroughLensMap produces warped planes of the kind that the two segmenters take. The
 * working planes come from the engine, so a new run overwrites the previous one.
 */
#include "analysis/tumar_segmentation.h"

#include "analysis/analysis_settings.h"
#include "analysis/engine_binding.h"
#include "analysis/finger_mask.h"
#include "analysis/plane_operations.h"
#include "analysis/segmentation.h"

#include <algorithm>
#include <cstring>

namespace vx {
namespace {

constexpr int kDarkSource = 10;      // half-frame levels below this are no light at all
constexpr int kSmallestRegion = 301; // cells; smaller regions are noise
// Labels 1..254: label 255 would fill 255 with 255, which never ends.
constexpr int kLastLabel = 254;
constexpr int kLeastFingerCells = 100;
constexpr int kBrightCell = 9; // unstretched level above which a cell counts for the brightness
constexpr int kBandCells = 5;  // a column or row of the region holds more cells than this at the threshold
constexpr int kWarpedMaskLevel = 250;

ImageView PlaneOf(std::span<uint8_t> plane, const ReducedPlane& geometry)
{
    return ImageView(plane.data(), geometry.width, geometry.height);
}

// Margin cells are never visited and keep what they held, so a plane has to be cleared beforehand
// if its margin is to be 0.
template <typename Visit> void ForEachInnerCell(const ReducedPlane& g, Visit visit)
{
    for (int y = g.margin; y < g.height - g.margin; ++y)
        for (int x = g.margin; x < g.width - g.margin; ++x)
            visit(x, y, size_t(y) * size_t(g.width) + size_t(x));
}

// Nearest sample of the half-size frame, shaded by its half-size gain map.
void ReduceHalfFrame(const CSBD_Alg& sbd, const uint8_t* halfFrame, const ReducedPlane& g, std::span<uint8_t> grey)
{
    const int halfWidth = sbd.m_raw.width / 2;
    const int halfHeight = sbd.m_raw.height / 2;
    ForEachInnerCell(g, [&](int x, int y, size_t at) {
        // The margin comes off before scaling: with 200 inner rows for 800 half-frame rows, the
        // cell 10 rows inside the margin reads row 40.
        const int row = (y - g.margin) * halfHeight / g.innerHeight;
        const int column = (x - g.margin) * halfWidth / g.innerWidth;
        const size_t source = size_t(row) * size_t(halfWidth) + size_t(column);
        const int v = halfFrame[source];
        // Pixels beyond the end of the gain map count as gain 0, so without a map only the dark
        // level is subtracted.
        const int gain = source < sbd.m_halfGain.size() ? sbd.m_halfGain[source] : 0;
        // The gain is in 1/1024 of the level: v = 100 with gain 512 gives 100 - 10 + 50 = 140.
        // Without the clamp a high gain would wrap around in the byte.
        grey[at] = v < kDarkSource ? 0 : uint8_t(std::clamp(v - kDarkSource + gain * v / 1024, 0, 255));
    });
}

// Keeps the regions of at least kSmallestRegion cells: each region is labelled, a small one filled back to
// 0 (its label used again); mask cells left without a label are cleared.
void KeepLargeRegions(const ReducedPlane& g, const SegmentationPlanes& planes)
{
    // Labelling works on a copy, because the fills replace the 255 that marks a cell as not yet
    // labelled, while later steps need the mask itself as 0 or 255.
    std::memcpy(planes.label.data(), planes.mask.data(), size_t(g.PlaneSize()));
    const ImageView label = PlaneOf(planes.label, g);
    int labels = 0;
    for (int y = g.margin; y < g.height - g.margin && labels < kLastLabel; ++y)
        for (int x = g.margin; x < g.width - g.margin && labels < kLastLabel; ++x) {
            if (label.At(x, y) != 255)
                continue;
            const uint8_t next = uint8_t(labels + 1);
            // The size is known only once the region is filled. With regions of 500, 200 and 400
            // cells, the first takes label 1, the second is filled with 2 and wiped to 0, and the
            // third takes 2.
            if (FloodFill(label, planes.fillStack, x, y, 255, next) < kSmallestRegion)
                FloodFill(label, planes.fillStack, x, y, next, 0);
            else
                ++labels;
        }
    ForEachInnerCell(g, [&](int, int, size_t at) {
        if (planes.label[at] == 0)
            planes.mask[at] = 0;
    });
}

// The brightness stays 0 and the centre -1 when no mask cell is above kBrightCell, however large
// the area is.
struct FingerStatistics
{
    int area = 0;
    int brightness = 0;
    int centreX = -1;
    int centreY = -1;
};

FingerStatistics MeasureFinger(CSBD_Alg& sbd, const ReducedPlane& g, const SegmentationPlanes& planes)
{
    FingerStatistics stats;
    int64_t sum = 0, count = 0, brightSum = 0, brightCount = 0, xSum = 0, ySum = 0;
    ForEachInnerCell(g, [&](int x, int y, size_t at) {
        if (planes.mask[at] != 255)
            return;
        ++stats.area;
        // The level is taken from before the stretch, which would make a dim finger look like a
        // bright one.
        const int v = planes.unstretchedGrey[at];
        sum += v;
        ++count;
        if (v > kBrightCell) {
            brightSum += v;
            ++brightCount;
            // The centre is the mean position of the bright cells alone: with divisor 4, cells at
            // x = 50 and x = 60 give (200 + 240) / 2 = 220.
            xSum += g.divisor * x;
            ySum += g.divisor * y;
        }
    });
    // This mean covers all mask cells, dark ones too, and is stored even when the caller then
    // rejects the finger as too small.
    sbd.m_nFingerMeanLevel = count > 0 ? int(sum / count) : 0;
    sbd.m_nFingerPixelCount = int(count);
    if (brightCount > 0) {
        stats.brightness = int(brightSum / brightCount);
        stats.centreX = int(xSum / brightCount);
        stats.centreY = int(ySum / brightCount);
    }
    return stats;
}

// The region of interest in half raw-frame units: the first and last columns and rows of the stretched plane
// with more than kBandCells cells at or above the threshold, widened by the finger's usual overhang.
void RegionOfInterest(FrameInfo& info, const CSBD_Alg& sbd, const ReducedPlane& g, std::span<const uint8_t> grey,
                      int threshold)
{
    // The counts come from the stretched grey plane and not from the mask, so light that the
    // cleaning steps removed can still widen the region.
    std::vector<int> columns(size_t(g.width), 0), rows(size_t(g.height), 0);
    ForEachInnerCell(g, [&](int x, int y, size_t at) {
        if (grey[at] >= threshold) {
            ++columns[size_t(x)];
            ++rows[size_t(y)];
        }
    });
    const auto first = [](const std::vector<int>& counts) {
        return int(std::find_if(counts.begin(), counts.end(), [](int n) { return n > kBandCells; }) - counts.begin());
    };
    // The distance from the hit to rend() is its index plus one, hence the - 1. Without a hit the
    // result is -1, but then first() has returned the size and the test below leaves the function.
    const auto last = [](const std::vector<int>& counts) {
        return int(counts.rend() - std::find_if(counts.rbegin(), counts.rend(), [](int n) { return n > kBandCells; })) -
               1;
    };
    const int c0 = first(columns), c1 = last(columns), r0 = first(rows), r1 = last(rows);
    if (c0 >= g.width || r0 >= g.height)
        return;
    const int halfWidth = sbd.m_raw.width / 2;
    const int halfHeight = sbd.m_raw.height / 2;
    // With 4 half-frame pixels per cell and a margin of 4, columns 24 to 104 become 20 * 4 - 30 =
    // 50 and 100 * 4 + 36 = 436. The clamps keep the widened edges within the half frame.
    info.roiLeft = std::max(1, (c0 - g.margin) * halfWidth / g.innerWidth - 30);
    info.roiRight = std::min(halfWidth - 1, (c1 - g.margin) * halfWidth / g.innerWidth + 36);
    info.roiTop = std::max(1, (r0 - g.margin) * halfHeight / g.innerHeight - 46);
    info.roiBottom = std::min(halfHeight - 1, (r1 - g.margin) * halfHeight / g.innerHeight + 46);
}

bool HasPlanes(const SegmentationPlanes& planes)
{
    return !planes.grey.empty() && !planes.unstretchedGrey.empty() && !planes.mask.empty() &&
           !planes.maskWork.empty() && !planes.label.empty() && !planes.scratch.empty() && !planes.fillStack.empty() &&
           !planes.integralSum.empty() && !planes.integralSquares.empty();
}

// The raw frame and the reduced plane that stand for each other in the geometry of the image type.
struct WarpGeometry
{
    ReducedPlane plane;
    int imageWidth, imageHeight; // the final (or roll) image
    int columnShift;             // rolled: the roll image lies centred in the final width
    // The frame that the cells are spread over and the raw column where it begins: a crop 800 wide
    // in a raw frame 1600 wide begins at 400.
    int sourceWidth, sourceHeight, sourceShift;
};

WarpGeometry WarpGeometryOf(const CVxAlgorithm& engine)
{
    const FrameGeometry& g = engine.m_pModel->geometry;
    const SegmentationGeometry planes = SegmentationGeometryOf(*engine.m_pModel);
    if (engine.m_pProps->request.imageType == 1)
        return {planes.roll,
                g.rollWidth,
                g.rollHeight,
                (g.imageWidth - g.rollWidth) / 2,
                g.cropWidth,
                g.cropHeight,
                (g.rawWidth - g.cropWidth) / 2};
    return {planes.final, g.imageWidth, g.imageHeight, 0, g.rawWidth, g.rawHeight, 0};
}

} // namespace

int Finger_SegmentTumar(CVxAlgorithm& engine, const uint8_t* halfFrame, int* area, int* centreX, int* centreY)
{
    CSBD_Alg& sbd = *engine.m_pSbd;
    const ReducedPlane g = SegmentationGeometryOf(*engine.m_pModel).final;
    const SegmentationPlanes planes = SegmentationPlanesOf(engine);
    FrameInfo& info = engine.m_frameInfo;
    *area = 0;
    *centreX = *centreY = -1;
    // The outputs take their no-finger values before the first return, so that an early exit
    // leaves no region or statistics of the previous frame in the engine.
    sbd.m_nFingerMeanLevel = sbd.m_nFingerPixelCount = 0;
    info.roiLeft = info.roiRight = info.roiTop = info.roiBottom = 1;
    if (!HasPlanes(planes) || !g.IsUsable())
        return 0;
    for (std::span<uint8_t> plane : {planes.grey, planes.mask, planes.label})
        std::fill_n(plane.begin(), g.PlaneSize(), uint8_t{0});

    ReduceHalfFrame(sbd, halfFrame, g, planes.grey);
    // The copy has to come before the stretch, which changes the grey plane in place;
    // MeasureFinger reads the copy, RegionOfInterest the stretched plane.
    std::memcpy(planes.unstretchedGrey.data(), planes.grey.data(), size_t(g.PlaneSize()));
    engine.Image_StretchReduced(planes.grey.data());
    // The threshold belongs to stretched levels, so it is only meaningful against planes.grey.
    const int lastThreshold = ThresholdAgainstLocalMean(g, planes);
    // Small regions go before holes are filled: a ring of 200 noise cells around 150 empty ones
    // would otherwise grow to 350 and pass as large.
    KeepLargeRegions(g, planes);
    FillHoles(g, planes);
    OpenMask(g, planes);
    std::memcpy(planes.maskWork.data(), planes.mask.data(), size_t(g.PlaneSize()));

    const FingerStatistics stats = MeasureFinger(sbd, g, planes);
    *area = stats.area;
    // The area is already reported here, so a caller may see 60 cells together with brightness 0
    // and centre -1.
    if (stats.area < kLeastFingerCells)
        return 0;
    *centreX = stats.centreX;
    *centreY = stats.centreY;
    RegionOfInterest(info, sbd, g, planes.grey, lastThreshold);
    return stats.brightness;
}

int Seg_BackgroundMean(CVxAlgorithm& engine, const uint8_t* rawFrame, const uint8_t* mask)
{
    const WarpGeometry w = WarpGeometryOf(engine);
    const FrameInfo& info = engine.m_frameInfo;
    // Flat regions are in half raw-frame units, rolled ones in cropped-frame pixels.
    const int unit = engine.m_pProps->request.imageType == 1 ? 1 : 2;
    int64_t sum = 0, count = 0;
    ForEachInnerCell(w.plane, [&](int x, int y, size_t at) {
        if (mask[at] != 0)
            return;
        const int row = (y - w.plane.margin) * w.sourceHeight / w.plane.innerHeight;
        const int column = (x - w.plane.margin) * w.sourceWidth / w.plane.innerWidth;
        // Both ends belong to the region: on a flat capture roiTop = 50 lets in raw rows from 100
        // on.
        if (row < unit * info.roiTop || row > unit * info.roiBottom || column < unit * info.roiLeft ||
            column > unit * info.roiRight)
            return;
        sum += rawFrame[size_t(row) * size_t(w.sourceWidth) + size_t(column)];
        ++count;
    });
    return count > 0 ? int(sum / count) : 0;
}

void Seg_MapMaskThroughLensMap(CVxAlgorithm& engine, std::span<uint8_t> mask, std::span<uint8_t> grey)
{
    const CSBD_Alg& sbd = *engine.m_pSbd;
    const WarpGeometry w = WarpGeometryOf(engine);
    const ReducedPlane& p = w.plane;
    const size_t cells = size_t(p.PlaneSize());
    // The fill stops at the shorter of plane and span, so a span that is too small is still
    // cleared before the size test below ends the call.
    std::fill_n(mask.begin(), std::min(cells, mask.size()), uint8_t{0});
    std::fill_n(grey.begin(), std::min(cells, grey.size()), uint8_t{0});
    const std::span<const uint8_t> reducedMask(engine.m_pReducedMask.data(), cells);
    const std::span<const uint8_t> reducedGrey(engine.m_pReducedFrame.data(), cells);
    const int rawWidth = engine.m_pModel->geometry.rawWidth;
    if (mask.size() < cells || grey.size() < cells || rawWidth <= 0 || engine.m_pReducedMask.size() < cells)
        return;
    ForEachInnerCell(p, [&](int x, int y, size_t at) {
        const int row = (y - p.margin) * w.imageHeight / p.innerHeight;
        const int column = (x - p.margin) * w.imageWidth / p.innerWidth + w.columnShift;
        // The remap table has rows of the final width for rolled captures too, which is why the
        // column was shifted: with widths 800 and 600, roll column 10 is table column 110.
        const size_t index = size_t(row) * size_t(engine.m_pModel->geometry.imageWidth) + size_t(column);
        if (index >= sbd.m_finalRemap.size())
            return;
        const uint32_t entry = sbd.m_finalRemap[index];
        // This has to be tested before unpacking, since the marker would otherwise decode to a raw
        // pixel index like any other.
        if (entry == 0xFFFFFFFFu)
            return; // no source
        // The entry holds the raw pixel index above two 5-bit weights. At a raw width of 1000,
        // index 25300 is column 300 of row 25.
        const uint32_t source = entry >> 10;
        const int a = int((entry >> 5) & 31);
        const int b = int(entry & 31);
        const int sx = int(source % uint32_t(rawWidth)) - w.sourceShift;
        const int sy = int(source / uint32_t(rawWidth));
        const int px = int(double(sx) * p.innerWidth / w.sourceWidth + p.margin + 0.5);
        const int py = int(double(sy) * p.innerHeight / w.sourceHeight + p.margin + 0.5);
        // The blend also reads px + 1 and py + 1, so the last column and row cannot be a starting
        // cell.
        if (px < 1 || py < 1 || px >= p.width - 1 || py >= p.height - 1)
            return;
        const auto blend = [&](std::span<const uint8_t> plane) {
            const auto P = [&](int cx, int cy) { return int(plane[size_t(cy) * size_t(p.width) + size_t(cx)]); };
            // a is the weight of column px and b that of row py, each out of 32, so the four
            // products add up to 1024 and the shift by 10 divides by that. For a = 8 and b = 16
            // they are 384, 384, 128 and 128.
            return ((32 - a) * (b * P(px + 1, py) + (32 - b) * P(px + 1, py + 1)) +
                    a * (b * P(px, py) + (32 - b) * P(px, py + 1))) >>
                   10;
        };
        // Nearly all the weight must lie on mask cells: one zero neighbour of weight 16 still
        // gives 251 and passes, weight 17 gives 250 and clears the cell. This keeps the warped
        // mask from growing at its edge.
        mask[at] = blend(reducedMask) > kWarpedMaskLevel ? 255 : 0;
        grey[at] = uint8_t(blend(reducedGrey));
    });
}

namespace {

int SegmentWarped(CVxAlgorithm& engine, std::span<const uint8_t> mask, std::span<const uint8_t> grey,
                  const uint8_t* finalImage, bool slap)
{
    const SegmentationGeometry geometry = SegmentationGeometryOf(*engine.m_pModel);
    const SegmentationSettings settings = SegmentationSettingsOf(*engine.m_pModel, *engine.m_pProps);
    const ReducedPlane& reduced = geometry.ForImage(settings);
    const SegmentationPlanes planes = SegmentationPlanesOf(engine);
    SegmentOutputs outputs = SegmentOutputsOf(engine);
    FingerSegmentBlock& block = engine.m_segmentBlocks[0];
    const size_t slot = size_t(reduced.ImageSize());
    // The image and canvas buffers need room for four full-size slots. On this exit only the block
    // is reset; the sizes in engine.m_segments keep their earlier values, so the returned 0 is
    // what counts.
    if (finalImage == nullptr || !HasPlanes(planes) || outputs.images.size() < 4 * slot ||
        outputs.canvases.size() < 4 * slot || outputs.labelImage.size() < slot) {
        block = FingerSegmentBlock{};
        return 0;
    }
    const ConstImageView image(finalImage, reduced.imageWidth, reduced.imageHeight);
    const int count = slap ? SegmentSlap(mask, grey, image, geometry, settings, planes, block, outputs)
                           : SegmentZoom2(mask, grey, image, geometry, settings, planes, block, outputs);
    // All slots are copied, not just the fingers found, so the engine's sizes match what the
    // segmenter left in its outputs.
    for (size_t i = 0; i < kMaxSegmentImages; ++i) {
        engine.m_segments.width[i] = outputs.widths[i];
        engine.m_segments.height[i] = outputs.heights[i];
        engine.m_segments.size[i] = outputs.sizes[i];
    }
    return count;
}

} // namespace

// The flag passed on picks only the segmenter; the plane and image size follow the settings of the
// engine's request, so mask, grey and finalImage must have that geometry.
int Seg_SegmentSlap(CVxAlgorithm& engine, std::span<const uint8_t> mask, std::span<const uint8_t> grey,
                    const uint8_t* finalImage)
{
    return SegmentWarped(engine, mask, grey, finalImage, true);
}

int Seg_SegmentZoom2(CVxAlgorithm& engine, std::span<const uint8_t> mask, std::span<const uint8_t> grey,
                     const uint8_t* finalImage)
{
    return SegmentWarped(engine, mask, grey, finalImage, false);
}

} // namespace vx
