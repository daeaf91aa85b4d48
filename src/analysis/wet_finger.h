#pragma once
// Wet-finger detection: a wet finger leaves large smooth, bright patches where the ridges run together. The
// image (ridges bright) is stretched, then its 12 x 12 windows on a 6-pixel step are counted that are about
// as bright as the finger or brighter and vary little; as many as the threshold of the wet-finger level make
// the finger wet (601).
#include "imaging/vx_algorithm.h"

#include <cstdint>
#include <span>

namespace vx {

inline constexpr int kWetFinger = 601;

// Median of three (pixel, right, below), then a stretch between the 5 % tails of that histogram; the high
// end is never below 50. In place.
void WetFinger_StretchFrame(uint8_t* pixels, int width, int height);

// The test of one image (ridges bright, width x height bytes; not changed). The work copy and the integral
// images live in the reconstruction engine's buffers, so the image may hold at most WetFingerWorkSize()
// pixels: a larger one answers -1. *count receives the wet windows. 0 dry, 601 wet.
int WetFinger_Check(CVxAlgorithm& engine, const uint8_t* pixels, int width, int height, int* count);
int64_t WetFingerWorkSize(const CVxAlgorithm& engine);

// The test on each of n segment images (image i at images + i x the final image size, or the roll size for
// rolled captures); the per-finger codes and counts go to the model record's wet-finger words. 601 when any
// finger is wet.
int WetFinger_CheckInCapture(CVxAlgorithm& engine, const uint8_t* images, std::span<const int32_t> widths,
                             std::span<const int32_t> heights, int n);

} // namespace vx
