#include "analysis/finger_measures.h"

#include "kits/nfiq/nfiq.h"

#include <VexoriaStatus.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vx {
namespace {

// A column belongs to the finger when its mean darkness, in whole grey levels, is above this.
constexpr int64_t kFingerColumnDarkness = 10;
// Micrometres a pixel at 500 pixels per inch; the width is taken in this order of operations.
constexpr double kMicrometresPerPixel = 50.8;

// Mean of 255 - grey down each column, truncated to whole grey levels.
std::vector<int64_t> ColumnDarkness(const uint8_t* pixels, int width, int height)
{
    std::vector<int64_t> darkness(size_t(width), 0);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = pixels + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x)
            darkness[size_t(x)] += 255 - row[x];
    }
    for (int64_t& column : darkness)
        column /= height;
    return darkness;
}

} // namespace

int Main_GetNFIQScore(const uint8_t* pixels, int width, int height, int bitsPerPixel, int* score)
{
    if (score == nullptr)
        return VXRA_ERR_NFIQ;
    int classFound = 0;
    float confidence = 0;
    if (comp_nfiq(&classFound, &confidence, pixels, width, height, bitsPerPixel) != kNfiqOk)
        return VXRA_ERR_NFIQ;
    *score = classFound;
    return 0;
}

int Main_GetImageWidth(const uint8_t* pixels, int width, int height, int* millimetres)
{
    if (millimetres == nullptr)
        return VXRA_ERR_INVALID_PARAMETER;
    *millimetres = 0;
    if (pixels == nullptr || width < 1 || height < 1)
        return VXRA_ERR_INVALID_PARAMETER;
    const std::vector<int64_t> darkness = ColumnDarkness(pixels, width, height);
    int first = width;
    int last = 0;
    for (int x = 0; x < width; ++x) {
        if (darkness[size_t(x)] <= kFingerColumnDarkness)
            continue;
        first = std::min(first, x);
        last = x;
    }
    if (first >= last)
        return VXRA_ERR_COMMAND; // -10: no finger for the width measure
    *millimetres = int(std::trunc((last - first) * kMicrometresPerPixel / 1000.0));
    return 0;
}

} // namespace vx
