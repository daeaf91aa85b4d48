// Extraction, first stages: padding and polarity, median and contrast stretch, foreground mask, block contrast.
#include "matcher/padded_geometry.h"
#include "matcher/vxmt_algorithm.h"

#include <algorithm>
#include <cstring>

namespace vx {
namespace {

constexpr uint8_t kBackground = 255; // mask value of a background quarter cell

// Fraction of pixels clipped to black and to white by the stretch.
constexpr double kDarkClip = 0.3;
constexpr double kBrightClip = 0.05;

// Gradient-energy thresholds of the foreground test.
constexpr double kThresholdBase = 55000.0;
constexpr double kThresholdPerMeanEnergy = 8.71;
constexpr int kThresholdCeiling = 49000;
constexpr int kThresholdFloor = 26500;
constexpr int kThresholdFloorValue = 26000; // a floor hit jumps below the floor itself

constexpr int kMinBlockRange = 10;
constexpr int kMaxBlockRange = 246;

uint8_t Median3(uint8_t a, uint8_t b, uint8_t c)
{
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// Level table of the stretch: the darkest 30 % go to 0, the brightest 5 % to 255, the rest spread linearly.
void BuildStretchMap(const int64_t* histogram, int64_t clipLow, int64_t clipHigh, uint8_t* map)
{
    int lo = 0;
    int64_t passed = 0;
    while (lo <= 255 && passed <= clipLow) {
        map[lo] = 0;
        passed += histogram[lo];
        ++lo;
    }
    if (lo > 255)
        return; // nearly all pixels at 255 (a blank image): everything is 0

    int hi = 255;
    passed = 0;
    while (true) {
        if (hi == lo) {
            hi = 255;
            break;
        }
        if (passed > clipHigh)
            break;
        map[hi] = 255;
        passed += histogram[hi];
        --hi;
    }
    const double factor = hi == lo ? 0.0 : 255.0 / double(hi - lo);
    for (int level = lo; level <= hi; ++level)
        map[level] = uint8_t(std::min(255, int((level - lo) * factor)));
}

} // namespace

void CVXMTAlgorithm::VXMT_PadImage(const uint8_t* image, uint8_t* padded, int width, int height)
{
    const PaddedGeometry g(width, height);
    int64_t histogram[256] = {};
    const size_t pixels = size_t(width) * size_t(height);
    for (size_t i = 0; i < pixels; ++i)
        ++histogram[image[i]];
    int lo = 0;
    int hi = 0;
    if (pixels > 0) {
        lo = int(std::find_if(histogram, histogram + 256, [](int64_t n) { return n != 0; }) - histogram);
        hi = 255 - int(std::find_if(std::rbegin(histogram), std::rend(histogram), [](int64_t n) { return n != 0; }) -
                       std::rbegin(histogram));
    }

    // The ground is the band (dark or bright) holding more pixels; it becomes 0.
    uint8_t fill = 0;
    if (lo != hi) {
        const int band = (lo + hi) / 5;
        int64_t dark = 0;
        int64_t bright = 0;
        for (int level = lo; level <= std::min(lo + band - 1, 255); ++level)
            dark += histogram[level];
        for (int level = hi - band; level <= hi; ++level)
            bright += histogram[level];
        fill = dark > bright ? 0 : 255;
    }

    std::memset(padded, fill, size_t(g.W) * size_t(g.H));
    for (int y = 0; y < height; ++y)
        std::memcpy(padded + size_t(y + PaddedGeometry::kPadding) * g.W + PaddedGeometry::kPadding,
                    image + size_t(y) * width, size_t(width));
    if (fill == 255)
        for (size_t i = 0; i < size_t(g.W) * size_t(g.H); ++i)
            padded[i] = uint8_t(255 - padded[i]);
}

void CVXMTAlgorithm::VXMT_StretchContrast(uint8_t* padded, int width, int height)
{
    const PaddedGeometry g(width, height);
    const int64_t pixels = int64_t(width) * height;
    const auto clipLow = int64_t(double(pixels) * kDarkClip);
    const auto clipHigh = int64_t(double(pixels) * kBrightClip);

    // In row order the right and lower neighbours are still unfiltered, so the median works in place.
    int64_t histogram[256] = {};
    for (int y = g.kPadding; y < g.EndRow(); ++y) {
        uint8_t* row = padded + size_t(y) * g.W;
        const uint8_t* below = row + g.W;
        for (int x = g.kPadding; x < g.EndColumn(); ++x) {
            row[x] = Median3(row[x], row[x + 1], below[x]);
            ++histogram[row[x]];
        }
    }

    uint8_t map[256] = {};
    BuildStretchMap(histogram, clipLow, clipHigh, map);
    for (int y = g.kPadding; y < g.EndRow(); ++y) {
        uint8_t* row = padded + size_t(y) * g.W;
        for (int x = g.kPadding; x < g.EndColumn(); ++x)
            row[x] = map[row[x]];
    }
}

namespace {

template <typename Pixel> struct HalfPlane
{
    Pixel* pixels;
    int width;  // W / 2
    int height; // H / 2

    Pixel& At(int row, int column) const { return pixels[row * width + column]; }
};

// 2 x 2 means of the image area; pixels outside it stay 0.
void HalveImage(const uint8_t* padded, const PaddedGeometry& g, const HalfPlane<uint8_t>& half)
{
    std::memset(half.pixels, 0, size_t(half.width) * half.height);
    for (int y = g.kPadding; y < g.EndRow(); y += 2) {
        const uint8_t* row = padded + size_t(y) * g.W;
        for (int x = g.kPadding; x < g.EndColumn(); x += 2)
            half.At(y / 2, x / 2) = uint8_t((row[x] + row[x + 1] + row[x + g.W] + row[x + g.W + 1]) >> 2);
    }
}

// Squared differences to the lower and right neighbours, from 8 on in groups of four positions (so up to three
// past N2 - 9). Returns their sum, which passes 32 bits on large prints.
int64_t ComputeGradientEnergy(const HalfPlane<const uint8_t>& half, const HalfPlane<uint32_t>& energy)
{
    std::memset(energy.pixels, 0, sizeof(uint32_t) * size_t(energy.width) * energy.height);
    const auto groupedSpan = [](int n2) { return n2 <= 16 ? 0 : 4 * ((n2 - 16 + 3) / 4); };
    int64_t total = 0;
    for (int r = 8; r < 8 + groupedSpan(half.height); ++r)
        for (int c = 8; c < 8 + groupedSpan(half.width); ++c) {
            const int down = half.At(r, c) - half.At(r + 1, c);
            const int right = half.At(r, c) - half.At(r, c + 1);
            energy.At(r, c) = uint32_t(down * down + right * right);
            total += energy.At(r, c);
        }
    return total;
}

// Busier prints need more energy in a window to count as finger.
int EnergyThreshold(int64_t total, const PaddedGeometry& g)
{
    const int64_t mean = total / (int64_t(g.W) * g.H / 4);
    const int threshold = int(kThresholdBase - double(mean) * kThresholdPerMeanEnergy);
    if (threshold > kThresholdCeiling)
        return kThresholdCeiling;
    if (threshold < kThresholdFloor)
        return kThresholdFloorValue;
    return threshold;
}

// 9 x 9 window sums at every second half pixel; the sum moves two columns a step from the window at column 8,
// which itself is never tested. A window above the threshold makes its quarter cell finger.
void MarkTexturedCells(const HalfPlane<const uint32_t>& energy, int threshold, uint8_t* mask, int cellColumns)
{
    const auto columnSum = [&](int r, int c) {
        int64_t sum = 0;
        for (int dr = -4; dr <= 4; ++dr)
            sum += energy.At(r + dr, c);
        return sum;
    };
    for (int r = 8; r < energy.height - 8; r += 2) {
        int64_t window = 0;
        for (int c = 4; c <= 12; ++c)
            window += columnSum(r, c);
        for (int c = 10; c < energy.width - 8; c += 2) {
            window += columnSum(r, c + 3) + columnSum(r, c + 4) - columnSum(r, c - 6) - columnSum(r, c - 5);
            if (window > threshold)
                mask[(r / 2) * cellColumns + c / 2] = 0;
        }
    }
}

} // namespace

void CVXMTAlgorithm::VXMT_SegmentForeground(const uint8_t* padded, uint8_t* mask, int width, int height)
{
    if (!AllocateExtractionBuffers())
        return;
    const PaddedGeometry g(width, height);
    const HalfPlane<uint8_t> half{m_half.data(), g.W / 2, g.H / 2};
    const HalfPlane<uint32_t> energy{m_energy.data(), g.W / 2, g.H / 2};
    std::memset(mask, kBackground, size_t(g.CellColumns()) * g.CellRows());
    HalveImage(padded, g, half);
    const int64_t total = ComputeGradientEnergy({half.pixels, half.width, half.height}, energy);
    MarkTexturedCells({energy.pixels, energy.width, energy.height}, EnergyThreshold(total, g), mask, g.CellColumns());
    FillBackgroundHoles(mask, g.CellColumns(), g.CellRows());
}

// Background not connected to the corner cell is a hole in the finger and becomes finger.
void CVXMTAlgorithm::FillBackgroundHoles(uint8_t* mask, int cellColumns, int cellRows)
{
    uint8_t* reached = m_maskCopy.data();
    std::memcpy(reached, mask, size_t(cellColumns) * cellRows);
    uint16_t* stack = m_fillStack.data();
    size_t depth = 0;
    const auto push = [&](int row, int column) {
        if (row < 0 || column < 0 || row >= cellRows || column >= cellColumns)
            return;
        uint8_t& cell = reached[row * cellColumns + column];
        if (cell != kBackground)
            return;
        cell = 0; // marked when pushed, so each cell enters the stack once
        stack[depth++] = uint16_t(row);
        stack[depth++] = uint16_t(column);
    };
    push(0, 0);
    while (depth > 0) {
        const int column = stack[--depth];
        const int row = stack[--depth];
        push(row - 1, column);
        push(row + 1, column);
        push(row, column - 1);
        push(row, column + 1);
    }
    for (int i = 0; i < cellColumns * cellRows; ++i)
        if (reached[i] == kBackground)
            mask[i] = 0;
}

void CVXMTAlgorithm::VXMT_NormalizeBlockContrast(uint8_t* padded, const uint8_t* mask, int width, int height)
{
    if (!AllocateExtractionBuffers())
        return;
    const PaddedGeometry g(width, height);
    uint8_t* copy = m_paddedCopy.data();
    std::memcpy(copy, padded, size_t(g.W) * g.H);
    for (int y0 = g.kPadding; y0 < g.EndRow(); y0 += 16)
        for (int x0 = g.kPadding; x0 < g.EndColumn(); x0 += 16) {
            // The 32 x 32 window around the block, clipped to the padded image.
            int lo = 255;
            int hi = 0;
            for (int y = y0 - 8; y <= std::min(y0 + 23, g.H - 1); ++y)
                for (int x = x0 - 8; x <= std::min(x0 + 23, g.W - 1); ++x) {
                    lo = std::min<int>(lo, copy[size_t(y) * g.W + x]);
                    hi = std::max<int>(hi, copy[size_t(y) * g.W + x]);
                }
            const int range = hi - lo;
            if (range < kMinBlockRange || range >= kMaxBlockRange)
                continue;
            const uint8_t* stretch = m_tables->stretchTable[range - kMinBlockRange];
            for (int y = y0; y < y0 + 16; ++y)
                for (int x = x0; x < x0 + 16; ++x)
                    if (mask[g.CellOf(y, x)] != kBackground)
                        padded[size_t(y) * g.W + x] = stretch[copy[size_t(y) * g.W + x] - lo];
        }
}

} // namespace vx
