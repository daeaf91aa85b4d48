#pragma once
// Segmentation drivers: the mask, the labelling and the crease cut run in order on a result image, the
// fingers to keep are chosen and put in order along the hand, and each finger's segment image is cut out
// along its box. Images are ridges bright (before the delivery inversion), rows as the buffer holds them.

#include "analysis/segment_records.h"
#include "common/image_view.h"

namespace vx {

// What the capture asks of the segmentation.
struct SegmentationSettings
{
    int imageType = 2;       // 1 rolled, 2 flat single, 3 flat two, 4 flat four, 5 flat three fingers
    int expectedFingers = 1; // of the capture: above 1, segment pixels near another finger stay black
    int deviceType = 0;
    bool boxCleanup = false; // axis-aligned boxes, copied straight from the image
};

// The model's two reduced geometries: final images and rolled images.
struct SegmentationGeometry
{
    ReducedPlane final;
    ReducedPlane roll;

    // Labelling, cut and extraction follow the image type; the mask follows the roll size only on ZEPH-7,
    // whose roll and final sizes differ.
    const ReducedPlane& ForImage(const SegmentationSettings& settings) const
    {
        return settings.imageType == 1 ? roll : final;
    }
    const ReducedPlane& ForMask(const SegmentationSettings& settings) const
    {
        return settings.imageType == 1 && settings.deviceType == 12 ? roll : final;
    }
};

// Expected finger count of an image type: 4, 2, 3, else 1.
int ExpectedFingers(int imageType);

// Segments a result image into at most four fingers: fills the block and the segment outputs (slots
// 0..count-1; the caller clears the slots first and inverts them afterwards). Returns the finger count.
int SegmentFinalImage(ConstImageView image, const SegmentationGeometry& geometry, const SegmentationSettings& settings,
                      const SegmentationPlanes& planes, FingerSegmentBlock& block, SegmentOutputs& outputs);

// The same for the finger-geometry check, on its own block. Always the final geometry and the flat rules,
// whatever the device captured last; every surviving record is ordered and the first four kept. With
// `boxesOnly` it stops before the segment images.
int SegmentForGeometry(ConstImageView image, const SegmentationGeometry& geometry, const SegmentationSettings& settings,
                       const SegmentationPlanes& planes, FingerSegmentBlock& block, SegmentOutputs& outputs,
                       bool boxesOnly);

// An enhanced image (final size) on planes of its own: the geometry check's mask, labelled from the mask's
// work copy, every region of at least 500 cells, pieces on another's axis removed (the block as it is then
// goes to `suppressed`), the enhanced crease cut, no box clean-up and no selection by finger count; the first
// four records left to right are cut out. Planes need no per-label planes and no integral images.
int SegmentEnhancedImage(ConstImageView image, const ReducedPlane& reduced, const SegmentationSettings& settings,
                         const SegmentationPlanes& planes, FingerSegmentBlock& block, SegmentOutputs& outputs,
                         FingerSegmentBlock& suppressed);

// TUMAR rolled captures: the warped mask and grey plane (roll-plane size) handed in take the place of the
// mask build; one finger, its box widened over every set cell of the mask. 0 at once for flat captures.
int SegmentZoom2(std::span<const uint8_t> mask, std::span<const uint8_t> grey, ConstImageView image,
                 const SegmentationGeometry& geometry, const SegmentationSettings& settings,
                 const SegmentationPlanes& planes, FingerSegmentBlock& block, SegmentOutputs& outputs);

// TUMAR flat captures: the warped mask and grey plane (final reduced size) are labelled by the slap
// labeller, ordered, merged along the axes, cut at a fixed length past each tip and then again at the crease
// that the matcher's orientation field and the finger's width profile show; the expected fingers are kept
// left to right and their segment images cut out. Rolled captures keep one finger, highest first.
int SegmentSlap(std::span<const uint8_t> mask, std::span<const uint8_t> grey, ConstImageView image,
                const SegmentationGeometry& geometry, const SegmentationSettings& settings,
                const SegmentationPlanes& planes, FingerSegmentBlock& block, SegmentOutputs& outputs);
// Keeps the first e records that count (e by image type) and orders the first four left to right by their
// box centres turned into the hand's own frame.
void SelectFingers(FingerSegmentBlock& block, int expectedFingers);
void OrderAlongHand(FingerSegmentBlock& block);

struct SegmentImageSize
{
    int width = 0;
    int height = 0;
};

// Finger `segment`'s image, sampled along its box (or, with box clean-up, copied from it) into `out`, which
// holds W x H bytes and is cleared first. `labelImage` (W x H) is work space.
SegmentImageSize ExtractSegmentImage(ConstImageView image, const ReducedPlane& geometry,
                                     std::span<const uint8_t> labelPlane, const FingerSegment& segment,
                                     const SegmentationSettings& settings, std::span<uint8_t> out,
                                     std::span<uint8_t> labelImage);

} // namespace vx
