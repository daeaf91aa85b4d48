#pragma once
// Joins the two 800 x 750 halves of a four-finger slap into one 1600 x 1500 image on a white canvas, the
// halves at different heights so that the fingers line up as on a four-finger platen, and (extended form)
// segments the joined fingers as a four-finger result would.
//
// Buffers are the caller's: the combination buffer of 4 MiB and four segment buffers of 600,000 bytes. The
// halves are read as 750 rows of 800 bytes from their buffer pointer, as the scanners deliver them (bottom
// row first); their pitch only adds up to the output's.

#include "analysis/segment_records.h"

#include <array>
#include <cstdint>
#include <span>

namespace vx {

// The fields of the interface's image record.
struct ImageRecord
{
    uint8_t* buffer = nullptr;
    int width = 0;
    int height = 0;
    double resolutionX = 0.0;
    double resolutionY = 0.0;
    double frameTime = 0.0;
    int pitch = 0;
    int bitsPerPixel = 0;
    int format = 0;
    int isFinal = 0;
    int processingLevel = 0;
};

constexpr int kCombinedHalfWidth = 800;
constexpr int kCombinedHalfHeight = 750;
constexpr size_t kCombinationBufferSize = 4194304;
constexpr size_t kCombinedSegmentBufferSize = 600000;

// Four box corners in combined-image pixels, y counted as the height minus the buffer row.
using SegmentCorners = std::array<SegmentPoint, 4>;

struct CombinedSegments
{
    std::array<std::span<uint8_t>, kMaxSegmentImages> buffers; // 600,000 bytes each
    std::array<ImageRecord, kMaxSegmentImages> images;
    std::array<SegmentCorners, kMaxSegmentImages> positions;
    int count = 0;
};

// Order 0: the left half is the second image, 187 rows up, the right half the first, 375 rows up; order 1
// the other way round. Returns 0, or -1 (nothing written) for a half not 800 x 750 or another order. The
// processing-level word of `out` stays as the caller had it.
int CombineImage(const ImageRecord& first, const ImageRecord& second, int order, ImageRecord& out,
                 std::span<uint8_t> combinationBuffer);

// CombineImage, then each half segmented as a two-finger capture, left half first: one segment image and one
// corner record per finger, at most four in all (later ones are dropped). Returns 0 or -1 (count 0), or -2
// when the work buffers cannot be had.
int CombineImageEx(const ImageRecord& first, const ImageRecord& second, int order, ImageRecord& out,
                   std::span<uint8_t> combinationBuffer, CombinedSegments& segments);

} // namespace vx
