#pragma once
// Two measures of a finished finger image that use no device state: the work behind the capture engine's
// Main_GetNFIQScore and Main_GetImageWidth members.
//
// Images are 8-bit grey, rows without gaps, 500 pixels per inch.

#include <cstdint>

namespace vx {

// The quality class 1 (best) .. 5 of an image whose rows run from the top of the finger downward.
// 0 with *score set; -500 (VXRA_ERR_NFIQ) for any failure of the estimator, an empty image and one with too
// few minutiae included (not class 5), with *score unchanged. bitsPerPixel must be 8.
int Main_GetNFIQScore(const uint8_t* pixels, int width, int height, int bitsPerPixel, int* score);

// The width of a dark finger on a light ground, in whole millimetres, from the outermost columns whose mean
// darkness (255 - grey) exceeds 10. *millimetres is 0 first; 0 with the width, -1 (VXRA_ERR_INVALID_PARAMETER)
// when a side is below 1 or a pointer is null, -10 when no finger is found (no such column, or only one).
// The distance is last - first columns at 50.8 micrometres a pixel, whatever the image's real resolution.
int Main_GetImageWidth(const uint8_t* pixels, int width, int height, int* millimetres);

} // namespace vx
