#pragma once
// The Gabor filter's inner loop: the 16 responses of one quarter cell (4 x 4 padded pixels) under one 15 x 15
// kernel. The vector form gives exactly the plain loop's sums: all terms are integers and no partial sum can
// leave 32 bits (|kernel| <= 10000, pixels <= 255, 225 taps).

#include <cstdint>

namespace vx {

// padded: the padded image with W columns; (y, x): the cell's top-left pixel, at least 7 from every edge.
// kernel: 15 x 15 taps, row-major. response: the padded-size response image.
void GaborFilterCellPlain(const uint8_t* padded, int W, int y, int x, const int16_t* kernel, int32_t* response);

// The same with kernel rows of 16 taps (the last one 0); SSE2 where the build has it, else the plain loop.
void GaborFilterCell(const uint8_t* padded, int W, int y, int x, const int16_t* kernelRows, int32_t* response);

} // namespace vx
