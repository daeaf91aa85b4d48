#pragma once
// Where a source image goes in a fixed-size output: scaled down to fit with its aspect ratio, never enlarged,
// centred.

namespace vx {

struct FittedImage
{
    int x0 = 0;        // left margin, computed from `width` before it is rounded down
    int y0 = 0;        // top margin
    int width = 0;     // fitted width
    int drawWidth = 0; // fitted width rounded down to a multiple of 4: the columns actually drawn
    int height = 0;    // fitted height
};

// Sizes must be at least 1 (and the output at most 2048; the caller checks). drawWidth or height may come
// out 0 for a very thin source: then nothing but the background is drawn.
FittedImage FitImage(int sourceWidth, int sourceHeight, int outputWidth, int outputHeight);

} // namespace vx
