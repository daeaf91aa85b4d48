#pragma once
// Small rules that several scanner families share, portable so that they can be checked on their own: the
// average of touch-on-finger samples, the enhancement level that the live views adapt, and the brightness of
// the two halves of a frame.

#include <cstdint>
#include <span>

namespace vx::capture {

// The average of the samples above 0: none gives `current`; up to 5 their integer mean; from 6 on the mean of
// those after the first 5, which the sensor needs to settle.
int AverageKeptSamples(std::span<const int> samples, int current);

// The next enhancement level (0..47) from the last one and the frame: the finger brightness of the detection
// (0 when none), property 13 (-5..5), the contrast and its threshold, and the step word of the frame info.
int NextEnhancementLevel(int level, int fingerBrightness, int property13, int contrast, int threshold, int stepWord);

// The mean of rows 0..383 and of rows 384..height-1, each over columns 0..width-11. Needs more than 384 rows.
void MeanHalfBrightness(const uint8_t* frame, int width, int height, double out[2]);

} // namespace vx::capture
