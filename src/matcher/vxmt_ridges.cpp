// Extraction: Gabor filtering, directional binarisation and the valley and ridge images.
#include "matcher/gabor_cell.h"
#include "matcher/padded_geometry.h"
#include "matcher/vxmt_algorithm.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vx {
namespace {

constexpr uint8_t kBackground = 255;
constexpr uint8_t kSet = 255;
constexpr int kMajority = 5; // of the 9 pixels of a 3 x 3 neighbourhood

struct Offset
{
    int8_t row;
    int8_t column;
};

// Seven-point lines along the ridge for 12 directions, 15 degrees apart.
constexpr Offset kLineOffsets[12][7] = {
    {{-3, 0}, {-2, 0}, {-1, 0}, {0, 0}, {1, 0}, {2, 0}, {3, 0}},
    {{-3, 1}, {-2, 1}, {-1, 0}, {0, 0}, {1, 0}, {2, -1}, {3, -1}},
    {{-3, 2}, {-2, 1}, {-1, 1}, {0, 0}, {1, -1}, {2, -1}, {3, -2}},
    {{-3, 3}, {-2, 2}, {-1, 1}, {0, 0}, {1, -1}, {2, -2}, {3, -3}},
    {{-2, 3}, {-1, 2}, {-1, 1}, {0, 0}, {1, -1}, {1, -2}, {2, -3}},
    {{-1, 3}, {-1, 2}, {0, 1}, {0, 0}, {0, -1}, {1, -2}, {1, -3}},
    {{0, -3}, {0, -2}, {0, -1}, {0, 0}, {0, 1}, {0, 2}, {0, 3}},
    {{-1, -3}, {-1, -2}, {0, -1}, {0, 0}, {0, 1}, {1, 2}, {1, 3}},
    {{-2, -3}, {-1, -2}, {-1, -1}, {0, 0}, {1, 1}, {1, 2}, {2, 3}},
    {{-3, -3}, {-2, -2}, {-1, -1}, {0, 0}, {1, 1}, {2, 2}, {3, 3}},
    {{-3, -2}, {-2, -1}, {-1, -1}, {0, 0}, {1, 1}, {2, 1}, {3, 2}},
    {{-3, -1}, {-2, -1}, {-1, 0}, {0, 0}, {1, 0}, {2, 1}, {3, 1}},
};

#if defined(__SSE2__)

// The four 32-bit lanes of v widened to 64 bits and added to the sums of lanes 0, 1 (low) and 2, 3 (high).
void AddWidened(__m128i v, __m128i& low, __m128i& high)
{
    const __m128i sign = _mm_srai_epi32(v, 31);
    low = _mm_add_epi64(low, _mm_unpacklo_epi32(v, sign));
    high = _mm_add_epi64(high, _mm_unpackhi_epi32(v, sign));
}

// The line test of the four pixels x .. x + 3 of a row, which share a cell and so a direction: bit i is set
// for a valley at x + i, where the line through the pixel sums less than the mean of the two lines beside it.
// The sums run in 64-bit lanes: seven responses can pass 32 bits on an extreme image.
int ValleysOfFour(const int32_t* response, int W, int y, int x, const Offset* line, int sy, int sx)
{
    const auto load = [](const int32_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    const int side = sy * W + sx;
    __m128i centreLow = _mm_setzero_si128(), centreHigh = _mm_setzero_si128();
    __m128i sidesLow = _mm_setzero_si128(), sidesHigh = _mm_setzero_si128();
    for (int i = 0; i < 7; ++i) {
        const int32_t* at = response + (y + line[i].row) * W + x + line[i].column;
        AddWidened(load(at), centreLow, centreHigh);
        AddWidened(load(at + side), sidesLow, sidesHigh);
        AddWidened(load(at - side), sidesLow, sidesHigh);
    }
    // 2 centre - (ahead + behind) is negative in a valley: its sign bit is the top bit of the lane.
    const __m128i low = _mm_sub_epi64(_mm_add_epi64(centreLow, centreLow), sidesLow);
    const __m128i high = _mm_sub_epi64(_mm_add_epi64(centreHigh, centreHigh), sidesHigh);
    return _mm_movemask_pd(_mm_castsi128_pd(low)) | _mm_movemask_pd(_mm_castsi128_pd(high)) << 2;
}

#else

// The same test a pixel at a time. Sum of the response along one line through (y, x), shifted by (dy, dx). 64-bit:
// seven responses can pass 32 bits on an extreme image.
int64_t LineSum(const int32_t* response, int W, int y, int x, const Offset* line, int dy, int dx)
{
    int64_t sum = 0;
    for (int i = 0; i < 7; ++i)
        sum += response[(y + line[i].row + dy) * W + x + line[i].column + dx];
    return sum;
}

// The line test of one pixel: a valley when its line sums less than the mean of the two beside it.
bool InValley(const int32_t* response, int W, int y, int x, const Offset* line, int sy, int sx)
{
    const int64_t centre = LineSum(response, W, y, x, line, 0, 0);
    const int64_t ahead = LineSum(response, W, y, x, line, sy, sx);
    const int64_t behind = LineSum(response, W, y, x, line, -sy, -sx);
    return 2 * centre < ahead + behind;
}

int ValleysOfFour(const int32_t* response, int W, int y, int x, const Offset* line, int sy, int sx)
{
    int valleys = 0;
    for (int i = 0; i < 4; ++i)
        valleys |= int(InValley(response, W, y, x + i, line, sy, sx)) << i;
    return valleys;
}

#endif

// The valleys of one row of a cell, pixels x .. x + 3.
void MarkValleysOfFour(const int32_t* response, int W, int y, int x, const Offset* line, int sy, int sx,
                       uint8_t* valley)
{
    const int valleys = ValleysOfFour(response, W, y, x, line, sy, sx);
    for (int i = 0; i < 4; ++i)
        if (valleys & (1 << i))
            valley[y * W + x + i] = kSet;
}

} // namespace

void CVXMTAlgorithm::VXMT_GaborFilter(const uint8_t* padded, const uint8_t* mask, const uint8_t* orientation,
                                      const uint8_t* period, int32_t* response, int width, int height)
{
    const PaddedGeometry g(width, height);
    std::memset(response, 0, sizeof(int32_t) * size_t(g.W) * g.H);
    const int columns = g.CellColumns();
    for (int qy = 4; qy <= g.CellRows() - 5; ++qy)
        for (int qx = 4; qx <= columns - 5; ++qx) {
            if (mask[qy * columns + qx] == kBackground)
                continue;
            const int ridgePeriod = period[(qy >> 2) * g.BlockColumns() + (qx >> 2)];
            const int code = orientation[qy * columns + qx];
            GaborFilterCell(padded, g.W, 4 * qy, 4 * qx, m_tables->GaborRows(ridgePeriod, code), response);
        }
}

void CVXMTAlgorithm::VXMT_BinariseDirectional(const int32_t* response, const uint8_t* mask, const uint8_t* orientation,
                                              uint8_t* valley, int width, int height)
{
    const PaddedGeometry g(width, height);
    std::memset(valley, 0, size_t(g.W) * g.H);
    for (int y0 = g.kPadding; y0 < g.EndRow(); y0 += 4)
        for (int x0 = g.kPadding; x0 < g.EndColumn(); x0 += 4) {
            const int cell = g.CellOf(y0, x0);
            if (mask[cell] == kBackground)
                continue;
            // The line test compares the line through a pixel with two lines about 4 pixels to either side.
            const int code = orientation[cell];
            const int sx = m_tables->step4Cos[code];
            const int sy = m_tables->step4Sin[code];
            const Offset* line = kLineOffsets[m_tables->step4Index[code]];
            for (int y = y0; y < y0 + 4; ++y)
                MarkValleysOfFour(response, g.W, y, x0, line, sy, sx, valley);
        }
    VXMT_MajorityFilter(valley, width, height);
}

// In place, top to bottom and left to right: the left and upper neighbours are already filtered. The set
// pixels of each column's three rows are counted once and slide along the row; the count of the column
// left behind follows the pixel just filtered in it.
void CVXMTAlgorithm::VXMT_MajorityFilter(uint8_t* image, int width, int height)
{
    const PaddedGeometry g(width, height);
    for (int y = g.kPadding; y < g.EndRow(); ++y) {
        uint8_t* row = image + y * g.W;
        const auto setInColumn = [&](int x) {
            return int(row[x - g.W] == kSet) + int(row[x] == kSet) + int(row[x + g.W] == kSet);
        };
        int left = setInColumn(g.kPadding - 1);
        int centre = setInColumn(g.kPadding);
        for (int x = g.kPadding; x < g.EndColumn(); ++x) {
            const int right = setInColumn(x + 1);
            const bool wasSet = row[x] == kSet;
            const bool set = left + centre + right >= kMajority;
            row[x] = set ? kSet : 0;
            left = centre - int(wasSet) + int(set);
            centre = right;
        }
    }
}

void CVXMTAlgorithm::ExtractRidgeImage(const uint8_t* mask, const uint8_t* valley, uint8_t* ridge, int width,
                                       int height) const
{
    const PaddedGeometry g(width, height);
    std::memset(ridge, 0, size_t(g.W) * g.H);
    for (int y = g.kPadding; y < g.EndRow(); ++y)
        for (int x = g.kPadding; x < g.EndColumn(); ++x)
            if (mask[g.CellOf(y, x)] != kBackground)
                ridge[y * g.W + x] = uint8_t(255 - valley[y * g.W + x]);
}

} // namespace vx
