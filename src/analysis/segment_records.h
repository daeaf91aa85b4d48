#pragma once
// Records of the finger segmentation: the reduced geometry that every step works on, the segment block that
// labelling fills and the crease cut reshapes, and the work planes and outputs the steps are handed.
//
// Positions inside the segmentation are cells of a reduced plane: the image divided by the model's reduction
// divisor, padded by a margin of 60 / divisor cells on every side. The margins stay 0.

#include "imaging/segment_records.h"

#include <array>
#include <cstdint>
#include <span>

namespace vx {

// One image size reduced by a divisor, with the margins round it (all integer divisions).
struct ReducedPlane
{
    int imageWidth = 0; // W: the image the plane stands for
    int imageHeight = 0;
    int divisor = 1;     // d
    int innerWidth = 0;  // W / d
    int innerHeight = 0; // H / d
    int margin = 0;      // 60 / d, the same for rows and columns
    int width = 0;       // innerWidth + 2 margin: the row stride of a reduced plane
    int height = 0;

    static ReducedPlane From(int imageWidth, int imageHeight, int divisor);

    int PlaneSize() const { return width * height; }
    int ImageSize() const { return imageWidth * imageHeight; }
    bool IsInner(int x, int y) const { return x >= margin && y >= margin && x < width - margin && y < height - margin; }
    // False for a geometry whose margins leave no inner area (a divisor above the image, a zero size).
    bool IsUsable() const { return innerWidth > 0 && innerHeight > 0 && margin >= 1; }
};

struct SegmentPoint
{
    int16_t x = 0;
    int16_t y = 0;
};

// The segment records are the image engine's (FingerSegment, FingerSegmentBlock); these read and write their
// point words. Corners run 0 to 3; labelling writes the axis-aligned box (min x, min y), (max x, min y),
// (max x, max y), (min x, max y), the crease cut a box turned along the finger.
inline SegmentPoint PointOf(const int16_t (&point)[2])
{
    return {point[0], point[1]};
}
inline void SetPoint(int16_t (&point)[2], SegmentPoint value)
{
    point[0] = value.x;
    point[1] = value.y;
}
inline SegmentPoint CornerOf(const FingerSegment& segment, int k)
{
    return {segment.corners[2 * k], segment.corners[2 * k + 1]};
}
inline std::array<SegmentPoint, 4> CornersOf(const FingerSegment& segment)
{
    return {CornerOf(segment, 0), CornerOf(segment, 1), CornerOf(segment, 2), CornerOf(segment, 3)};
}
inline void SetCorners(FingerSegment& segment, const std::array<SegmentPoint, 4>& corners)
{
    for (int k = 0; k < 4; ++k) {
        segment.corners[2 * k] = corners[size_t(k)].x;
        segment.corners[2 * k + 1] = corners[size_t(k)].y;
    }
}

constexpr int kMaxSegments = FingerSegmentBlock::kMaxSegments;

// Labels run 1..99; the labelling gives up when a hundredth region would be kept.
constexpr int kLabelLimit = 100;

// The reduced planes one segmentation works on. Every plane holds at least the plane size of the geometry in
// use; the integral images are 32-bit sums whose wrapping keeps window differences exact.
struct SegmentationPlanes
{
    std::span<uint8_t> grey;            // the reduced image, stretched in place
    std::span<uint8_t> unstretchedGrey; // the reduced image before the stretch
    std::span<uint8_t> mask;            // 255 finger, 0 background
    std::span<uint8_t> maskWork;        // hole filling's copy; holds the final mask after a build
    std::span<uint8_t> label;           // each kept region carries its label
    std::span<uint8_t> scratch;         // the morphology's copy of its input, the box clean-up's marks
    std::span<uint8_t> perLabel;        // kLabelLimit planes after each other; plane 0 is never written
    std::span<uint16_t> fillStack;      // (x, y) pairs; 16 pairs per cell
    std::span<uint32_t> integralSum;
    std::span<uint32_t> integralSquares;
    int planeStride = 0; // bytes from one per-label plane to the next

    std::span<uint8_t> LabelPlane(int labelValue) const
    {
        return perLabel.subspan(size_t(labelValue) * size_t(planeStride), size_t(planeStride));
    }
};

constexpr int kMaxSegmentImages = 4;

// Where the segment images go. Slot i starts at byte i * W * H of the geometry in use; each buffer holds four
// slots of the largest image.
struct SegmentOutputs
{
    std::span<uint8_t> images;     // segment image i, width_i x height_i, rows after each other
    std::span<uint8_t> canvases;   // W x H, segment image i centred, the rest as the caller left it
    std::span<uint8_t> labelImage; // W x H: the label plane at full size, then the sharpening's copy
    std::array<int, kMaxSegmentImages> widths{};
    std::array<int, kMaxSegmentImages> heights{};
    std::array<int, kMaxSegmentImages> sizes{};
};

} // namespace vx
