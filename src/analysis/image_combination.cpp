/*
 * Copies two half images side by side onto one canvas and, in the extended form, cuts the fingers
 * out of each half. CombineImage checks its input, fills the canvas and lays each half at its own
 * height. CombineImageEx calls it first, then runs each half inverted through a temporary
 * segmentation engine and hands on the finger images with their corners moved to canvas
 * coordinates. One Placement drives both the copying and the corners, so the two agree on where a
 * half lies.
 */
#include "analysis/image_combination.h"

#include "analysis/engine_binding.h"
#include "analysis/segmentation.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace vx {
namespace {

constexpr int kCombinedWidth = 2 * kCombinedHalfWidth;
constexpr int kCombinedHeight = 1500;
constexpr size_t kHalfSize = size_t(kCombinedHalfWidth) * kCombinedHalfHeight;

struct Placement
{
    const ImageRecord* left = nullptr;
    const ImageRecord* right = nullptr;
    int leftShift = 0; // buffer rows from the start of the buffer (the bottom of the image)
    int rightShift = 0;
};

bool IsHalf(const ImageRecord& image)
{
    return image.buffer != nullptr && image.width == kCombinedHalfWidth && image.height == kCombinedHalfHeight;
}

// In both orders the first image is shifted by 375 rows and the second by 187; the order only
// decides which side each takes. The highest row reached is 375 + 750 = 1125, inside the canvas of
// 1500.
bool Place(const ImageRecord& first, const ImageRecord& second, int order, Placement& placement)
{
    if (order == 0)
        placement = {&second, &first, 187, 375};
    else if (order == 1)
        placement = {&first, &second, 375, 187};
    else
        return false;
    return true;
}

// Each row of 800 bytes lands a whole canvas row of 1600 further on, so the column offset has to
// be 0 or 800 for a half to keep to its own side.
void CopyHalf(const ImageRecord& half, int shift, int columnOffset, std::span<uint8_t> buffer)
{
    for (int r = 0; r < kCombinedHalfHeight; ++r)
        std::memcpy(buffer.data() + size_t(shift + r) * kCombinedWidth + size_t(columnOffset),
                    half.buffer + size_t(r) * kCombinedHalfWidth, kCombinedHalfWidth);
}

// The temporary engine of the extended form: an 800 x 750 model of device type 1 reduced by 5 (160 x 150
// cells, margins 12), segmenting as a two-finger capture. Its raw and crop frames are 800 x 750 too: the
// mask's scratch plane and integral buffers are sized from the raw frame.
struct HalfEngine
{
    DeviceModelInfo model;
    CaptureProperties properties;
    // Declared last so that it is destroyed before the model and properties whose addresses it was
    // given.
    std::unique_ptr<CVxAlgorithm> engine;

    HalfEngine()
    {
        model.identity.deviceType = 1;
        FrameGeometry& g = model.geometry;
        g.rawWidth = g.cropWidth = g.imageWidth = g.rollWidth = kCombinedHalfWidth;
        g.rawHeight = g.cropHeight = g.imageHeight = g.rollHeight = kCombinedHalfHeight;
        g.rawSize = g.cropSize = g.imageSize = g.rollSize = int(kHalfSize);
        g.reductionDivisor = 5;
        properties.request.imageType = 3;
        properties.request.fingerCount = 2;
        engine = std::make_unique<CVxAlgorithm>(&model, &properties);
    }
};

// Must describe the same plane as the geometry set in HalfEngine, because PlaceCorners converts
// that engine's cells with it.
const ReducedPlane kHalfPlane = ReducedPlane::From(kCombinedHalfWidth, kCombinedHalfHeight, 5);

void InvertInto(const uint8_t* source, std::span<uint8_t> destination)
{
    for (size_t i = 0; i < destination.size(); ++i)
        destination[i] = uint8_t(255 - source[i]);
}

void InvertInPlace(std::span<uint8_t> pixels)
{
    for (uint8_t& v : pixels)
        v = uint8_t(255 - v);
}

// A cell is 5 pixels wide and high: cell x 52 less the margin 12 is 40 cells, so x = columnOffset
// + 200. The y axis runs against the buffer rows, hence the subtraction from the image height.
SegmentCorners PlaceCorners(const FingerSegment& segment, const ReducedPlane& geometry, int columnOffset, int rowBase)
{
    SegmentCorners corners;
    for (size_t k = 0; k < 4; ++k) {
        const SegmentPoint cell = CornerOf(segment, int(k));
        corners[k].x = int16_t(columnOffset + (cell.x - geometry.margin) * geometry.imageWidth / geometry.innerWidth);
        corners[k].y = int16_t(rowBase + geometry.imageHeight -
                               (cell.y - geometry.margin) * geometry.imageHeight / geometry.innerHeight);
    }
    return corners;
}

void DeliverSegment(const CVxAlgorithm& engine, int index, int columnOffset, int rowBase, CombinedSegments& segments)
{
    const int n = segments.count;
    const int width = engine.m_segments.width[index];
    const int height = engine.m_segments.height[index];
    const size_t bytes = size_t(width) * size_t(height);
    // A finger too large for its buffer is passed over without raising the count, so the next one
    // takes the same slot and images and positions stay paired.
    if (segments.buffers[size_t(n)].size() < bytes)
        return;
    std::memcpy(segments.buffers[size_t(n)].data(), engine.m_segments.images.data() + size_t(index) * kHalfSize, bytes);
    ImageRecord& image = segments.images[size_t(n)];
    image = {segments.buffers[size_t(n)].data(), width, height, 500.0, 500.0, 0.0, -width, 8, 0, 1, 0};
    segments.positions[size_t(n)] =
        PlaceCorners(engine.m_segmentBlocks[0].segments[index], kHalfPlane, columnOffset, rowBase);
    ++segments.count;
}

} // namespace

int CombineImage(const ImageRecord& first, const ImageRecord& second, int order, ImageRecord& out,
                 std::span<uint8_t> combinationBuffer)
{
    Placement placement;
    // Every check comes before the first write, which keeps the output record and the buffer
    // untouched on -1.
    if (!IsHalf(first) || !IsHalf(second) || !Place(first, second, order, placement) ||
        combinationBuffer.size() < kCombinationBufferSize)
        return -1;
    const ImageRecord& left = *placement.left;
    out.bitsPerPixel = left.bitsPerPixel;
    out.format = left.format;
    out.isFinal = left.isFinal;
    out.frameTime = left.frameTime;
    out.resolutionX = left.resolutionX;
    out.resolutionY = left.resolutionY;
    out.pitch = left.pitch + placement.right->pitch;
    out.width = kCombinedWidth;
    out.height = kCombinedHeight;
    out.buffer = combinationBuffer.data();
    // Runs before the halves are read, so neither half may lie in the combination buffer, and
    // `out` must not be one of the input records.
    std::fill(combinationBuffer.begin(), combinationBuffer.begin() + kCombinationBufferSize, uint8_t(255));
    CopyHalf(left, placement.leftShift, 0, combinationBuffer);
    CopyHalf(*placement.right, placement.rightShift, kCombinedHalfWidth, combinationBuffer);
    return 0;
}

int CombineImageEx(const ImageRecord& first, const ImageRecord& second, int order, ImageRecord& out,
                   std::span<uint8_t> combinationBuffer, CombinedSegments& segments)
{
    segments.count = 0;
    const int combined = CombineImage(first, second, order, out, combinationBuffer);
    if (combined != 0)
        return combined;
    Placement placement;
    Place(first, second, order, placement);
    try {
        HalfEngine half;
        CVxAlgorithm& engine = *half.engine;
        std::vector<uint8_t> inverted(kHalfSize);
        const struct
        {
            const ImageRecord* half;
            int shift;
            int columnOffset;
        } passes[] = {{placement.left, placement.leftShift, 0},
                      {placement.right, placement.rightShift, kCombinedHalfWidth}};
        for (const auto& pass : passes) {
            // The segmentation expects bright ridges on a dark ground, the reverse of the halves;
            // its finger images are inverted back before delivery.
            InvertInto(pass.half->buffer, inverted);
            const int count = Seg_SegmentFinalImage(engine, inverted.data());
            InvertInPlace(std::span<uint8_t>(engine.m_segments.images).first(size_t(count) * kHalfSize));
            InvertInPlace(std::span<uint8_t>(engine.m_segmentsEx.images).first(size_t(count) * kHalfSize));
            // Canvas rows left above the half once y is counted downward: 1500 - 187 - 750 = 563,
            // or 375 for the shift of 375.
            const int rowBase = kCombinedHeight - pass.shift - kCombinedHalfHeight;
            for (int i = 0; i < count && segments.count < kMaxSegmentImages; ++i)
                DeliverSegment(engine, i, pass.columnOffset, rowBase, segments);
        }
    } catch (const std::bad_alloc&) {
        // The combined image is already complete in `out` at this point and stays there; only the
        // segments are given up.
        segments.count = 0;
        return -2;
    }
    return 0;
}

} // namespace vx
