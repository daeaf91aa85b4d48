/*
 * Correlates a 15 x 15 kernel with the pixels around each position of a 4 x 4 cell and writes the
 * 16 sums at the same coordinates of the response image. The two entry points expect different
 * kernel layouts, rows 15 or 16 taps apart, so their kernel arrays are not interchangeable. With
 * SSE2 the 16-tap form computes the four sums of a cell row together; otherwise both forms run the
 * same scalar loop.
 */
#include "matcher/gabor_cell.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vx {
namespace {

constexpr int kCellSide = 4;
constexpr int kRadius = 7;
constexpr int kSide = 2 * kRadius + 1;
constexpr int kRowTaps = 16;

// Plain loop over kernel rows that lie rowTaps apart.
void FilterCellPlain(const uint8_t* padded, int W, int y, int x, const int16_t* kernel, int rowTaps, int32_t* response)
{
    for (int yy = y; yy < y + kCellSide; ++yy)
        for (int xx = x; xx < x + kCellSide; ++xx) {
            int32_t sum = 0;
            for (int r = 0; r < kSide; ++r) {
                // The centre tap (r = q = 7) falls on (yy, xx); at yy = 7, r = 0 already reads row
                // 0.
                const uint8_t* pixels = padded + (yy + r - kRadius) * W + xx - kRadius;
                const int16_t* taps = kernel + r * rowTaps;
                for (int q = 0; q < kSide; ++q)
                    sum += taps[q] * pixels[q];
            }
            response[yy * W + xx] = sum;
        }
}

} // namespace

void GaborFilterCellPlain(const uint8_t* padded, int W, int y, int x, const int16_t* kernel, int32_t* response)
{
    FilterCellPlain(padded, W, y, x, kernel, kSide, response);
}

#if defined(__SSE2__)

namespace {

// (sum of a, sum of b, sum of c, sum of d) from four vectors of partial sums.
__m128i HorizontalSums(__m128i a, __m128i b, __m128i c, __m128i d)
{
    // Interleaving before adding gives ab = (a0+a2, b0+b2, a1+a3, b1+b3), so one more interleave
    // and add completes all four totals.
    const __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
    const __m128i cd = _mm_add_epi32(_mm_unpacklo_epi32(c, d), _mm_unpackhi_epi32(c, d));
    return _mm_add_epi32(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd));
}

// One kernel row against the 16 pixels that start at pixels, added to the sums.
__m128i AddRowProducts(__m128i sums, const uint8_t* pixels, __m128i tapsLow, __m128i tapsHigh)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
    // Zero-extension keeps pixels above 127 positive in the signed multiply, which also adds
    // neighbouring products into 32-bit lanes.
    const __m128i low = _mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), tapsLow);
    const __m128i high = _mm_madd_epi16(_mm_unpackhi_epi8(bytes, zero), tapsHigh);
    return _mm_add_epi32(sums, _mm_add_epi32(low, high));
}

} // namespace

void GaborFilterCell(const uint8_t* padded, int W, int y, int x, const int16_t* kernelRows, int32_t* response)
{
    for (int yy = y; yy < y + kCellSide; ++yy) {
        __m128i sums[kCellSide] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
        for (int r = 0; r < kSide; ++r) {
            const uint8_t* pixels = padded + (yy + r - kRadius) * W + x - kRadius;
            const __m128i tapsLow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kernelRows + r * kRowTaps));
            const __m128i tapsHigh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kernelRows + r * kRowTaps + 8));
            // Pixel x + i loads columns x + i - 7 to x + i + 8, one past its window, so that
            // column must be readable and its tap 0.
            for (int i = 0; i < kCellSide; ++i)
                sums[i] = AddRowProducts(sums[i], pixels + i, tapsLow, tapsHigh);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(response + yy * W + x),
                         HorizontalSums(sums[0], sums[1], sums[2], sums[3]));
    }
}

#else

void GaborFilterCell(const uint8_t* padded, int W, int y, int x, const int16_t* kernelRows, int32_t* response)
{
    // The stride steps over the 16th tap without reading it.
    FilterCellPlain(padded, W, y, x, kernelRows, kRowTaps, response);
}

#endif

} // namespace vx
