#pragma once
// The finger geometry check: whether the fingertips of two neighbouring fingers of a flat two- or
// four-finger image stand as the claimed fingers of one hand stand, judged in a frame turned with the
// hand. A four-finger image is judged by its middle two fingers.

#include "analysis/segment_records.h"
#include "common/image_view.h"
#include "imaging/vx_algorithm.h"

#include <cstdint>

namespace vx {

// Finger-position masks the check accepts: image type 3 (two fingers) and 4 (four fingers).
constexpr uint32_t kGeometryPairMasks[] = {0x0003, 0x000C, 0x00C0, 0x0300};
constexpr uint32_t kGeometryHandMasks[] = {0x000F, 0x03C0};

// 0 for a mask that the image type accepts; -3 for an image type other than 3 and 4; -1 for another mask.
int CheckGeometryMask(uint32_t positions, int imageType);

// The verdict on segments found in an image of `geometry.final`'s size: 1 when the fingertip edges (corners 0
// and 1) of the judged pair stand as the mask claims, else 0. Needs two segments (three for a hand mask).
int JudgeFingerGeometry(const FingerSegmentBlock& block, const ReducedPlane& geometry, uint32_t positions);

// The whole check on a caller's image (ridges dark, as delivered; rows in the library's order), segmented
// with the device's engine into its second segment block. Sets `valid` to 0 first. Returns 0 with the
// verdict; -3 or -1 as CheckGeometryMask; -1 for an image that is not the model's final size (the engine's
// planes hold no other); -602 when fewer than two fingers are found, or only two for a four-finger mask.
// Must not overlap a capture's segmentation on the same engine. Throws std::bad_alloc for the inverted copy.
int IsValidFingerGeometry(CVxAlgorithm& engine, ConstImageView image, uint32_t positions, int imageType, int& valid);

} // namespace vx
