#pragma once
// The FENDA frames as the sensors send them, turned upright. Type 8 sends its frame reflected across the
// anti-diagonal; type 9 sends it turned by 90 degrees and is despiked, stretched and smoothed on arrival.
// Rows without gaps; source and destination distinct.

#include <cstdint>

namespace vx {

// `lines` lines of `lineBytes` bytes into `lineBytes` rows of `lines`: row i, column j takes line
// lines - 1 - j, byte lineBytes - 1 - i.
void Fenda_TurnDeviceFrame(const uint8_t* received, int lines, int lineBytes, uint8_t* frame);

// Type 9: `width` lines of `height` bytes into `height` rows of `width`: row height - 1 - y, column x takes
// line x, byte y.
void Fenda9_TurnDeviceFrame(const uint8_t* received, int width, int height, uint8_t* frame);
// A pixel above 9 that is brighter than the sum of its eight neighbours in `source` becomes their mean in
// `frame`; the border stays.
void Fenda9_RemoveSpikes(const uint8_t* source, uint8_t* frame, int width, int height);
// v -> min(max(v - 5, 0), 210) x 255 / 210, in place.
void Fenda9_StretchLevels(uint8_t* frame, int count);
// (8 centre + 4 x each edge neighbour + each corner) / 28 of `source` into `frame`; the border stays.
void Fenda9_Smooth(const uint8_t* source, uint8_t* frame, int width, int height);
// The whole arrival of a type 9 frame: turned into `frame`, then filtered; `received` is overwritten.
void Fenda9_PrepareFrame(uint8_t* received, int width, int height, uint8_t* frame);

} // namespace vx
