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
QuantTable DesignBins(const Coefficients& coefficients, const WaveletTree& tree, double bitRate);

// The number of indices the coded subbands hold.
int64_t CodedIndexCount(const WaveletTree& tree, const QuantTable& table);

// The bin indices of `count` coefficients of subband k.
void QuantizeRow(const QuantTable& table, int subband, const float* coefficients, int count, int32_t* indices);

// Puts decoded indices back as coefficients, in file order, into an image of zeros (which the subbands that
// are not coded, and runs of zero indices, keep). Refuses any index beyond the coded subbands.
class Dequantizer
{
public:
    Dequantizer(Coefficients& coefficients, const WaveletTree& tree, const QuantTable& table);

    bool Skip(size_t count); // a run of zero indices
    bool Put(int32_t index);
    bool Complete() const { return m_band == m_bands.size(); }

private:
    struct Band
    {
        Rect rect;
        float width;
        float halfZero;
        float centre;
    };

    void NextRow();

    float* m_image;
    int m_stride;
    std::vector<Band> m_bands;
    size_t m_band = 0;
    int m_x = 0;
    int m_y = 0;
};

} // namespace vx::wsq
