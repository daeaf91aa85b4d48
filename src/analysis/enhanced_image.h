#pragma once
// The enhanced image of an image that the library delivered earlier (ridges dark, final size): its finger
// region is analysed afresh, it is conditioned by the twins of the result steps, enhanced and segmented into
// at most four fingers. The results lie in the device engine's enhanced-image buffers until the next call.
//
// The path writes the engine's enhanced-image buffers, its gradient and weight maps and its first segment
// block, which a running capture also writes: the caller must not run it while the device captures.

#include "analysis/image_combination.h"
#include "imaging/vx_algorithm.h"

#include <array>

namespace vx {

// Which finger-region analysis and input chain a model's images take.
enum class EnhancedImageFamily
{
    Tarven,   // types 1, 5, 6
    Valdorin, // types 2, 3
    Orvello,  // types 7, 14
};

struct EnhancementSettings
{
    int brightnessOffset = 0; // device property 13, -5 to 5
    int enhancementLevel = 0; // the capture engine's current enhancement level: the contrast table fallback
};

struct EnhancedImage
{
    ImageRecord image; // the input record with the enhanced buffer and level 3
    int segmentCount = 0;
    std::array<ImageRecord, kMaxSegmentImages> segments{};     // pitch minus the width, the input's level
    std::array<SegmentCorners, kMaxSegmentImages> positions{}; // final-image pixels, y from the bottom
};

// 0 for an image that can be enhanced; 203 for one already enhanced (level 3); -1 for another level (negative
// ones too) or a size other than the final size.
int CheckEnhancedImageInput(const ImageRecord& input, const PlaneGeometry& finalSize);

// The whole path. Reads the final size's bytes of input.buffer, which the caller has made sure are readable.
// Returns as the check, and with 0 fills `out`; an image without a finger gives no segments and an all-white
// enhanced image. Throws std::bad_alloc when the work buffers cannot be had.
int MakeEnhancedImage(CVxAlgorithm& engine, EnhancedImageFamily family, const ImageRecord& input,
                      const EnhancementSettings& settings, EnhancedImage& out);

// The segmentation of an enhanced image (ridges bright) into the engine's enhanced segment slots and
// canvases, on planes of its own; `block` receives the records, the engine's first segment block the records
// as they were before the crease cut. Returns the count, at most 4.
int Enhanced_SegmentFingers(CVxAlgorithm& engine, const uint8_t* image, FingerSegmentBlock& block);

} // namespace vx
