#pragma once
// The wavelet transform: every node of the tree is split into four quadrants by a pair of filters along its
// rows and then along its columns, and joined again in the reverse order. Lines are extended at their ends by
// mirroring, as the file format fixes, so that any length from 1 up works.

#include "kits/wsq/wsq_tree.h"

#include <cstdint>
#include <vector>

namespace vx::wsq {

// A pair of symmetric analysis filters, stored as their right halves from the centre outward. The full lengths
// are both odd (the encoder's 9/7 pair) or both even (found in files from other encoders).
struct FilterBank
{
    int lowLength = 0;
    int highLength = 0;
    std::vector<double> low;
    std::vector<double> high;

    bool Even() const { return lowLength % 2 == 0; }
};

// The 9/7 pair the encoder uses and writes into its files.
FilterBank StandardFilters();

// The encoder's input: 8-bit pixels, rows without gaps, which stand for (level - shift) / scale.
struct NormalisedPixels
{
    const uint8_t* pixels;
    float shift;
    float scale;

    float Level(uint8_t pixel) const { return (float(pixel) - shift) / scale; }
};

// Splits nodes 0 to 19 of the image into `coefficients` (width x height floats, rows without gaps), which
// need not be initialised: the first split reads the pixels and writes every value before it is read.
void ForwardTransform(const NormalisedPixels& input, Coefficients& coefficients, const WaveletTree& tree,
                      const FilterBank& filters);
// Joins nodes 19 down to 0: the inverse of ForwardTransform with the same filters.
void InverseTransform(Coefficients& image, const WaveletTree& tree, const FilterBank& filters);

} // namespace vx::wsq
