// Extraction: Gabor filtering, directional binarisation and the valley and ridge images.
#include "matcher/gabor_cell.h"
#include "matcher/padded_geometry.h"
#include "matcher/vxmt_algorithm.h"

#include <cstring>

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

// Sum of the response along one line through (y, x), shifted by (dy, dx). 64-bit: seven responses can pass
// 32 bits on an extreme image.
int64_t LineSum(const int32_t* response, int W, int y, int x, const Offset* line, int dy, int dx)
{
    int64_t sum = 0;
    for (int i = 0; i < 7; ++i)
        sum += response[(y + line[i].row + dy) * W + x + line[i].column + dx];
    return sum;
}

// In place, top to bottom and left to right: the left and upper neighbours are already filtered.
void MajorityFilter(uint8_t* image, const PaddedGeometry& g)
{
    for (int y = g.kPadding; y < g.EndRow(); ++y)
        for (int x = g.kPadding; x < g.EndColumn(); ++x) {
            int set = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    set += image[(y + dy) * g.W + x + dx] == kSet;
            image[y * g.W + x] = set >= kMajority ? kSet : 0;
        }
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
                for (int x = x0; x < x0 + 4; ++x) {
                    const int64_t centre = LineSum(response, g.W, y, x, line, 0, 0);
                    const int64_t ahead = LineSum(response, g.W, y, x, line, sy, sx);
                    const int64_t behind = LineSum(response, g.W, y, x, line, -sy, -sx);
                    if (2 * centre < ahead + behind)
                        valley[y * g.W + x] = kSet;
                }
        }
    MajorityFilter(valley, g);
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
