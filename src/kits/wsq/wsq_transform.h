#pragma once
// The wavelet transform: every node of the tree is split into four quadrants by a pair of filters along its
// rows and then along its columns, and joined again in the reverse order. Lines are extended at their ends by
// mirroring, as the file format fixes, so that any length from 1 up works.

#include "kits/wsq/wsq_tree.h"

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

// Splits nodes 0 to 19 of an image (width x height floats, rows without gaps) in place.
void ForwardTransform(std::vector<float>& image, const WaveletTree& tree, const FilterBank& filters);
// Joins nodes 19 down to 0: the inverse of ForwardTransform with the same filters.
void InverseTransform(std::vector<float>& image, const WaveletTree& tree, const FilterBank& filters);

} // namespace vx::wsq
