#pragma once
// The TUMAR result's finger analysis on a device's engine. The finger mask is built straight from the
// reconstruction engine's half-size frame (not from the final image), the background around the finger is
// measured on the raw frame, and mask and grey plane are carried through the lens map into the geometry of
// the final image, where the slap or the rolled segmentation labels them.
#include "imaging/vx_algorithm.h"

#include <span>

namespace vx {

// The reduced finger mask of the half-size frame (W/2 x H/2 of the reconstruction engine's raw geometry,
// ridges bright), with the finger's area and centre (reduced cells times the divisor, -1 without finger
// pixels) and the region of interest of FrameInfo in half raw-frame units. Returns the finger brightness, 0
// for fewer than 100 finger cells. Also leaves the mean raw level of the finger cells in the reconstruction
// engine's finger statistics.
int Finger_SegmentTumar(CVxAlgorithm& engine, const uint8_t* halfFrame, int* area, int* centreX, int* centreY);

// The mean raw level of the background cells (mask 0) whose raw pixel lies inside the region of interest;
// 0 without any. For rolled captures the frame is the cropped one.
int Seg_BackgroundMean(CVxAlgorithm& engine, const uint8_t* rawFrame, const uint8_t* mask);

// The engine's reduced mask and grey plane carried through the final remap table into two reduced planes of
// the same geometry (cleared first): a cell takes the interpolated value at the raw position its final
// pixel comes from; the mask keeps what lies above 250. Cells without a source stay 0.
void Seg_MapMaskThroughLensMap(CVxAlgorithm& engine, std::span<uint8_t> mask, std::span<uint8_t> grey);

// The slap segmentation of a TUMAR flat result: labels the warped planes, cuts each finger at its first
// joint crease (at most 2.2 widths past its tip), keeps the expected fingers left to right and cuts out
// their segment images. Returns the finger count, 0..4.
int Seg_SegmentSlap(CVxAlgorithm& engine, std::span<const uint8_t> mask, std::span<const uint8_t> grey,
                    const uint8_t* finalImage);

// The rolled variant on the roll geometry: one finger, its box widened over the whole mask.
int Seg_SegmentZoom2(CVxAlgorithm& engine, std::span<const uint8_t> mask, std::span<const uint8_t> grey,
                     const uint8_t* finalImage);

} // namespace vx
