#pragma once
// Operations on whole reduced planes (rows after each other, width x height bytes) shared by the mask
// builders and the labelling. Each morphology step copies its input into the scratch buffer first and writes
// the plane; the scratch buffer holds at least width x height bytes.

#include "common/image_view.h"

#include <cstdint>
#include <span>

namespace vx {

// Four-connected fill of `from` with `to`, seeded at (x, y), over the whole plane (margins included). The
// stack holds (x, y) pairs of 16 bits; a neighbour at -1 wraps to 65535 there and fails the bounds test.
// Returns the number of pixels changed; 0 when from equals to, which could never end.
int FloodFill(ImageView plane, std::span<uint16_t> stack, int x, int y, uint8_t from, uint8_t to);

// Every 0 pixel four-connected to (0, 0) becomes 128, so that holes enclosed by finger stay 0.
void FillBackground(ImageView plane, std::span<uint16_t> stack);

// Pixels off the border: cleared when any of the eight neighbours is 0.
void Erode3x3(ImageView plane, std::span<uint8_t> scratch);
// Pixels off the border: set to 255 when any of the eight neighbours is 255.
void Dilate3x3(ImageView plane, std::span<uint8_t> scratch);
// Pixels off the border: cleared when more than three of the eight neighbours are 0.
void ErodeByCount(ImageView plane, std::span<uint8_t> scratch);
// Cleared when any pixel of the lopsided window of 2 (size / 2) rows and columns, one more above and left of
// the centre than below and right, is 0 (size 15 looks at 14 x 14 pixels). Pixels nearer the edge stay.
void ErodeSquare(ImageView plane, std::span<uint8_t> scratch, int size);
// Set to 255 when the lopsided 14 x 14 window (rows y-7..y+6, columns x-7..x+6) holds a 255; pixels at
// least 7 from the top and left edge and 8 from the bottom and right edge.
void DilateSquare14(ImageView plane, std::span<uint8_t> scratch);

// Contrast stretch in tiles of (width / 16) x (height / 16): each tile spread to 0..255 between its own min
// and max. Pixels beyond the 16 x 16 whole tiles become 0. Returns 1, or 0 with the destination unchanged
// when the plane is below 16 x 16 or memory is short. Plane and destination may be the same.
int BlockForegroundMask(ConstImageView plane, ImageView destination);

} // namespace vx
