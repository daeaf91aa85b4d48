/*
 * Turns wavelet coefficients into small integer bin indices and back. For encoding, DesignBins
 * measures the variance and peak of each subband, derives relative bin widths from the variances,
 * and scales them by one common factor to meet the bit rate; QuantizeRow then applies the
 * resulting table row by row. For decoding, a Dequantizer walks the coded subbands in ascending
 * order, row by row, and writes each index back as a coefficient. Both directions rely on the same
 * QuantTable, in which a width of 0 marks a subband that is left out.
 */
#include "kits/wsq/wsq_quantizer.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vx::wsq {
namespace {

// The low subbands get narrow bins; above them the share of the image each subband stands for sets its weight.
constexpr int kLowSubbands = 4;
// Being above 1, this also keeps log(v) positive in RelativeWidths, so a kept subband never gets
// an infinite or negative width.
constexpr double kDropVariance = 1.01;
// Compared with the sum of the low subbands' central variances, not with each one.
constexpr double kCentralVarianceLimit = 20000.0;
constexpr double kZeroBinRatio = 1.2;
// Indices stay within signed 16 bits, which other decoders keep them in.
constexpr double kLargestIndex = 32000.0;
// Bin widths must stay below 65535 to be written at all.
constexpr double kWidestBin = 50000.0;

// The table has eight entries, for k = 52 to 59; a larger k would read past it.
double BandWeight(int k) // A[k]
{
    static constexpr double kHigh[] = {1.32, 1.08, 1.42, 1.08, 1.32, 1.42, 1.08, 1.08};
    return k >= 52 ? kHigh[k - 52] : 1.0;
}

// The shares for k = 0 to 59 add up to 3/4: 4/1024 + 47/256 + 9/16. The step to 1/16 comes at k =
// 51, one before BandWeight's table starts.
double ImageShare(int k) // f[k]
{
    return k < 4 ? 1.0 / 1024 : k < 51 ? 1.0 / 256 : 1.0 / 16;
}

struct Moments
{
    int64_t count = 0;
    double sum = 0;
    double sumOfSquares = 0;

    // Sample variance from running sums: the values 1, 2, 3 give sum 6 and squares 14, so (14 -
    // 36/3) / 2 = 1. Counts 0 and 1 are handled apart because the divisions would be by zero.
    double Variance() const
    {
        if (count == 0)
            return 0;
        if (count == 1)
            return sumOfSquares;
        return (sumOfSquares - sum * sum / double(count)) / double(count - 1);
    }
};

struct SubbandStatistics
{
    Moments whole;
    Moments central;
    double largestMagnitude = 0;
};

// The central window leaves out the borders, where a print usually has no ridges.
Rect CentralWindow(const Rect& r)
{
    // Integer division rounds down, so a 64 by 64 band gives a 48 by 28 window at offset (8, 18),
    // while a band one pixel wide gives an empty window.
    return {r.x + r.width / 8, r.y + 9 * r.height / 32, 3 * r.width / 4, 7 * r.height / 16};
}

// Four running sums side by side (two registers of two doubles), so that the additions need not wait for each
// other.
void AddRun(Moments& moments, const float* values, int count)
{
    double sum[4] = {};
    double squares[4] = {};
    int i = 0;
#if defined(__SSE2__)
    __m128d sumLow = _mm_setzero_pd(), sumHigh = _mm_setzero_pd();
    __m128d squaresLow = _mm_setzero_pd(), squaresHigh = _mm_setzero_pd();
    for (; i + 4 <= count; i += 4) {
        const __m128 four = _mm_loadu_ps(values + i);
        const __m128d low = _mm_cvtps_pd(four);
        // The conversion reads just the lower two floats, so the upper two are moved down first.
        const __m128d high = _mm_cvtps_pd(_mm_movehl_ps(four, four));
        sumLow = _mm_add_pd(sumLow, low);
        sumHigh = _mm_add_pd(sumHigh, high);
        squaresLow = _mm_add_pd(squaresLow, _mm_mul_pd(low, low));
        squaresHigh = _mm_add_pd(squaresHigh, _mm_mul_pd(high, high));
    }
    _mm_storeu_pd(sum, sumLow);
    _mm_storeu_pd(sum + 2, sumHigh);
    _mm_storeu_pd(squares, squaresLow);
    _mm_storeu_pd(squares + 2, squaresHigh);
#endif
    // Here i is a multiple of 4, so i % 4 carries on in the same lanes the registers used; without
    // SSE2 this loop fills the same four lanes from the start.
    for (; i < count; ++i) {
        sum[i % 4] += values[i];
        squares[i % 4] += double(values[i]) * values[i];
    }
    moments.sum += (sum[0] + sum[1]) + (sum[2] + sum[3]);
    moments.sumOfSquares += (squares[0] + squares[1]) + (squares[2] + squares[3]);
}

float LargestMagnitude(const float* values, int count)
{
    float largest = 0;
    int i = 0;
#if defined(__SSE2__)
    // The greatest is the same in whatever order the values are compared.
    const __m128 signBit = _mm_set1_ps(-0.0f);
    __m128 largestFour = _mm_setzero_ps();
    for (; i + 4 <= count; i += 4)
        largestFour = _mm_max_ps(largestFour, _mm_andnot_ps(signBit, _mm_loadu_ps(values + i)));
    float four[4];
    _mm_storeu_ps(four, largestFour);
    largest = std::max(std::max(four[0], four[1]), std::max(four[2], four[3]));
#endif
    for (; i < count; ++i) {
        const float magnitude = std::abs(values[i]);
        largest = magnitude > largest ? magnitude : largest;
    }
    return largest;
}

// AddRun accumulates sums but no counts; they are set from the areas at the end, and Variance() is
// meaningless until then.
SubbandStatistics Measure(const Coefficients& coefficients, int stride, const Rect& band)
{
    SubbandStatistics stats;
    const Rect window = CentralWindow(band);
    for (int y = band.y; y < band.y + band.height; ++y) {
        const float* row = coefficients.data() + ptrdiff_t(y) * stride;
        AddRun(stats.whole, row + band.x, band.width);
        if (y >= window.y && y < window.y + window.height)
            AddRun(stats.central, row + window.x, window.width);
        stats.largestMagnitude = std::max(stats.largestMagnitude, double(LargestMagnitude(row + band.x, band.width)));
    }
    stats.whole.count = band.Area();
    stats.central.count = window.Area();
    return stats;
}

// Central-window variances, unless the low subbands are quiet there or a window is too small to measure.
std::array<double, kCodedSubbandCount> Variances(const std::array<SubbandStatistics, kCodedSubbandCount>& stats)
{
    double lowCentral = 0;
    for (int k = 0; k < kLowSubbands; ++k)
        lowCentral += stats[size_t(k)].central.Variance();
    // The choice is made for all subbands together: a single window with fewer than two values
    // switches every subband to its whole-area variance.
    bool useCentral = lowCentral >= kCentralVarianceLimit;
    for (const SubbandStatistics& s : stats)
        useCentral = useCentral && s.central.count >= 2;
    std::array<double, kCodedSubbandCount> variance{};
    for (int k = 0; k < kCodedSubbandCount; ++k)
        variance[size_t(k)] = useCentral ? stats[size_t(k)].central.Variance() : stats[size_t(k)].whole.Variance();
    return variance;
}

// For a subband that is not kept, relative and sigma stay 0, so kept must be checked before
// dividing by them or taking logarithms.
struct BinDesign
{
    std::array<bool, kCodedSubbandCount> kept{};       // not dropped for a low variance
    std::array<double, kCodedSubbandCount> relative{}; // U[k]
    std::array<double, kCodedSubbandCount> sigma{};
};

BinDesign RelativeWidths(const std::array<double, kCodedSubbandCount>& variance)
{
    BinDesign design;
    for (int k = 0; k < kCodedSubbandCount; ++k) {
        const double v = variance[size_t(k)];
        design.kept[size_t(k)] = v >= kDropVariance;
        if (!design.kept[size_t(k)])
            continue;
        design.sigma[size_t(k)] = std::sqrt(v);
        // A higher variance gives a narrower relative bin: with weight 1, v = 100 gives 10 /
        // 4.605, about 2.17.
        design.relative[size_t(k)] = k < kLowSubbands ? 1.0 : 10.0 / (BandWeight(k) * std::log(v));
    }
    return design;
}

// The common factor q that spends the bit rate over the subbands in play; a subband whose bins would be wider
// than five deviations leaves the play (it keeps its wide bins), and q is worked out again without it.
double CommonFactor(const BinDesign& design, double bitRate)
{
    std::array<bool, kCodedSubbandCount> inPlay = design.kept;
    double q = 1.0;
    // Ends because each further round has removed at least one subband. If none is left, the last
    // q stands, or 1 if none was kept to begin with.
    for (;;) {
        double share = 0;
        double logProduct = 0;
        for (int k = 0; k < kCodedSubbandCount; ++k) {
            if (!inPlay[size_t(k)])
                continue;
            share += ImageShare(k);
            logProduct += ImageShare(k) * std::log(design.sigma[size_t(k)] / design.relative[size_t(k)]);
        }
        if (share == 0)
            return q;
        // Divides by the share-weighted geometric mean of sigma / relative. One subband with share
        // 1/16, sigma 10 and relative width 2 at 0.125 bits per pixel gives 0.4 * 2^(2 - 1) / 5 =
        // 0.16, hence bins of 2 / 0.16 = 12.5, below the limit of 50.
        q = 0.4 * std::pow(2.0, bitRate / share - 1.0) / std::exp(logProduct / share);
        bool removed = false;
        for (int k = 0; k < kCodedSubbandCount; ++k) {
            if (inPlay[size_t(k)] && design.relative[size_t(k)] / q >= 5.0 * design.sigma[size_t(k)]) {
                inPlay[size_t(k)] = false;
                removed = true;
            }
        }
        if (!removed)
            return q;
    }
}

} // namespace

QuantTable DesignBins(const Coefficients& coefficients, const WaveletTree& tree, double bitRate)
{
    // Node 0 spans the whole image, so its width is the distance between rows for every subband.
    const int stride = tree.nodes[0].rect.width;
    std::array<SubbandStatistics, kCodedSubbandCount> stats;
    for (int k = 0; k < kCodedSubbandCount; ++k)
        stats[size_t(k)] = Measure(coefficients, stride, tree.subbands[size_t(k)]);
    const BinDesign design = RelativeWidths(Variances(stats));
    const double q = CommonFactor(design, bitRate);
    QuantTable table;
    for (int k = 0; k < kCodedSubbandCount; ++k) {
        if (!design.kept[size_t(k)])
            continue;
        double width = design.relative[size_t(k)] / q;
        // A peak of 64000 needs bins at least 2 wide. The cap follows and has the last word; at
        // 50000 the zero bin is 60000 wide, still below 65535.
        width = std::max(width, stats[size_t(k)].largestMagnitude / kLargestIndex);
        width = std::min(width, kWidestBin);
        table.width[size_t(k)] = width;
        table.zeroWidth[size_t(k)] = kZeroBinRatio * width;
    }
    return table;
}

int64_t CodedIndexCount(const WaveletTree& tree, const QuantTable& table)
{
    int64_t count = 0;
    for (int k = 0; k < kCodedSubbandCount; ++k)
        if (table.Coded(k))
            count += tree.subbands[size_t(k)].Area();
    return count;
}

// The subband must be coded, since its width is a divisor. With width 10 and zero width 12, 27
// becomes int(21 / 10) + 1 = 3, -27 becomes -3, and anything from -6 to 6 becomes 0.
void QuantizeRow(const QuantTable& table, int subband, const float* coefficients, int count, int32_t* indices)
{
    const float width = float(table.width[size_t(subband)]);
    const float halfZero = float(table.zeroWidth[size_t(subband)] / 2);
    int x = 0;
#if defined(__SSE2__)
    // The same operations as below, four at a time.
    const __m128 widths = _mm_set1_ps(width);
    const __m128 halfZeros = _mm_set1_ps(halfZero);
    const __m128 signBit = _mm_set1_ps(-0.0f);
    for (; x + 4 <= count; x += 4) {
        const __m128 c = _mm_loadu_ps(coefficients + x);
        const __m128 magnitude = _mm_andnot_ps(signBit, c);
        const __m128i bin =
            _mm_add_epi32(_mm_cvttps_epi32(_mm_div_ps(_mm_sub_ps(magnitude, halfZeros), widths)), _mm_set1_epi32(1));
        // The mask is all ones, that is -1, where c is negative; xor and then subtracting it
        // negates those lanes and leaves the others alone.
        const __m128i negative = _mm_castps_si128(_mm_cmplt_ps(c, _mm_setzero_ps()));
        const __m128i signedBin = _mm_sub_epi32(_mm_xor_si128(bin, negative), negative);
        // Inside the zero bin the computed number means nothing, so this mask clears it to 0.
        const __m128i outsideZeroBin = _mm_castps_si128(_mm_cmpgt_ps(magnitude, halfZeros));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(indices + x), _mm_and_si128(signedBin, outsideZeroBin));
    }
#endif
    for (; x < count; ++x) {
        // Truncation is the floor of the bin number above the zero bin (and the ceiling below it).
        const float c = coefficients[x];
        const float magnitude = std::abs(c);
        const int32_t bin = int32_t((magnitude - halfZero) / width) + 1;
        indices[x] = magnitude > halfZero ? (c < 0 ? -bin : bin) : 0;
    }
}

// Keeps a raw pointer into the coefficients, which must outlive this object and not be
// reallocated. Empty subbands are left out, so NextRow never lands on a band without rows or
// columns.
Dequantizer::Dequantizer(Coefficients& coefficients, const WaveletTree& tree, const QuantTable& table)
    : m_image(coefficients.data()), m_stride(tree.nodes[0].rect.width)
{
    for (int k = 0; k < kCodedSubbandCount; ++k)
        if (table.Coded(k) && tree.subbands[size_t(k)].Area() > 0)
            m_bands.push_back({tree.subbands[size_t(k)], float(table.width[size_t(k)]),
                               float(table.zeroWidth[size_t(k)] / 2), float(table.binCentre)});
}

void Dequantizer::NextRow()
{
    m_x = 0;
    if (++m_y == m_bands[m_band].rect.height) {
        m_y = 0;
        ++m_band;
    }
}

// Crosses rows and bands as needed: at x = 3 of a row of 5, a run of 4 uses up the 2 left and
// stops at x = 2 of the next row. A run ending exactly at the last coefficient succeeds.
bool Dequantizer::Skip(size_t count)
{
    while (count > 0) {
        if (Complete())
            return false;
        const size_t rest = size_t(m_bands[m_band].rect.width - m_x);
        if (count < rest) {
            m_x += int(count);
            return true;
        }
        count -= rest;
        NextRow();
    }
    return true;
}

bool Dequantizer::Put(int32_t index)
{
    if (Complete())
        return false;
    const Band& band = m_bands[m_band];
    const float p = float(index);
    // Undoes QuantizeRow to a point inside the bin: with width 10, half zero bin 6 and centre
    // 0.44, index 3 covers 26 to 36 and gives 2.56 * 10 + 6 = 31.6.
    const float value = index > 0   ? (p - band.centre) * band.width + band.halfZero
                        : index < 0 ? (p + band.centre) * band.width - band.halfZero
                                    : 0.0f;
    m_image[ptrdiff_t(band.rect.y + m_y) * m_stride + band.rect.x + m_x] = value;
    // Moving on at once keeps m_x below the row width between calls, and makes Complete() true
    // right after the last index.
    if (++m_x == band.rect.width)
        NextRow();
    return true;
}

} // namespace vx::wsq
