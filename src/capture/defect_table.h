#pragma once
// The defect mask of the film sensors: stored as one bit a pixel (the most significant bit of each byte
// first, a set bit marks a defective pixel), used as one byte a pixel (255 defective, 0 good), and turned
// into the table of defective pixels with the neighbours that may stand in for them.

#include "imaging/segment_records.h"

#include <cstdint>
#include <vector>

namespace vx::capture {

// n bits into n bytes of 0 or 255. 0 (nothing written) for a null pointer or an n that is negative or not a
// multiple of 8; 1 otherwise.
int UnpackMaskBits(const uint8_t* bits, uint8_t* bytes, int n);
// The inverse: bit 7 - k of each output byte is the lowest bit of input byte k of its group of eight.
int PackMaskBits(const uint8_t* bytes, uint8_t* bits, int n);

// One entry per pixel whose mask byte is 255, in row-major order, with the good pixels of its 3 x 3
// neighbourhood (rows dy -1, 0, 1, columns dx -1, 0, 1 within each). The scanners' tables never use a
// neighbour in the last row or the last column, and stored tables rely on that: those are left out too.
std::vector<DefectPixelEntry> BuildDefectTable(const uint8_t* mask, int width, int height);

} // namespace vx::capture
