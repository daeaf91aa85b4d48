#pragma once
// Scalar quantisation of the subbands: the encoder's design of bin widths from the subbands' variances and a
// target bit rate, and the mapping of coefficients to indices and back.

#include "kits/wsq/wsq_tree.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace vx::wsq {

struct QuantTable
{
    double binCentre = 0.44;
    std::array<double, kSubbandCount> width{};     // Q: 0 when the subband is not in the data
    std::array<double, kSubbandCount> zeroWidth{}; // Z: the width of the bin around 0

    bool Coded(int subband) const { return subband < kCodedSubbandCount && width[size_t(subband)] > 0; }
};

// Bin widths for the transformed image at `bitRate` bits per pixel (above 0).
QuantTable DesignBins(const std::vector<float>& coefficients, const WaveletTree& tree, double bitRate);

// The number of indices the coded subbands hold.
int64_t CodedIndexCount(const WaveletTree& tree, const QuantTable& table);

// The indices in file order: coded subbands by rising number, each row by row.
std::vector<int32_t> Quantize(const std::vector<float>& coefficients, const WaveletTree& tree, const QuantTable& table);

// The inverse: coefficients back in their places, into an image of zeros (which the subbands that are not
// coded keep). `indices` holds exactly CodedIndexCount values.
void Dequantize(std::span<const int32_t> indices, const WaveletTree& tree, const QuantTable& table,
                std::vector<float>& coefficients);

} // namespace vx::wsq
