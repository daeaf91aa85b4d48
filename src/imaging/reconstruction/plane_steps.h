#pragma once
// Reconstruction steps that need nothing of the engine but the planes they are given. Planes are
// row-major without gaps; source and destination are distinct.

#include "imaging/reconstruction/work_region.h"

#include <cstdint>

namespace vx {

// A lit region of an image is a rectangle outside which every pixel is 0. The steps below map an unlit
// neighbourhood to 0, so they skip the unlit part of an image and give the same image as over the whole.

// Enlarges a 16-bit w x h image into width2 x height2 (the pipelines use trunc(w x 1.65 + 64) and
// trunc(h x 1.65 + 64)): bilinear inside a 32-pixel border, which then mirrors the inner rows and columns.
// Returns the lit region of the enlarged image (the border whole where it mirrors lit pixels).
// Enlarged widths above 4096 (none of the models comes near) are refused and leave dst as it was.
recon::Region ResizeUpWithBorder(const uint16_t* src, int32_t w, int32_t h, uint16_t* dst, int32_t width2,
                                 int32_t height2, recon::Region lit = recon::kWholeImage);
// The way back: the inner part of an 8-bit width2 x height2 image, bilinear, into w x h.
void ResizeDownFromBorder(const uint8_t* src, int32_t width2, int32_t height2, uint8_t* dst, int32_t w, int32_t h,
                          recon::Region lit = recon::kWholeImage);
// Keeps every second pixel of every second row: (w / 2) x (h / 2) pixels.
void Downsample2x(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h);
// Replaces rare bright levels of an enlarged 10-bit image by the mean of their neighbours.
void RemoveRareBrightLevelsEnlarged(const uint16_t* src, uint16_t* dst, int32_t width2, int32_t height2,
                                    recon::Region lit = recon::kWholeImage);

// Clears, in dst, the lit pixels of src inside the region (and one pixel inside the image's edges) that
// have at least 7 unlit neighbours of 8.
void ClearIsolatedPixels(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, recon::Region region);

} // namespace vx
