/*
 * Judges a finger image as wet when enough small windows of it are both bright and smooth, with
 * little ridge contrast left. WetFinger_Check stretches a copy of the image, builds integral
 * tables of levels and squares, counts the wet windows and compares the count with the threshold
 * of the configured level. WetFinger_CheckInCapture does this for each finger of a capture and
 * records the results in the model state. The copy and the tables lie in work buffers of the
 * engine's CSBD_Alg, so a check destroys what these held.
 */
#include "analysis/wet_finger.h"

#include <algorithm>
#include <cstring>

namespace vx {
namespace {

constexpr double kTailFraction = 0.05;
constexpr int kLowestWhite = 50; // the stretch's high end, at least
constexpr int kBrightFloor = 5;  // stretched levels above this count for the finger's mean
constexpr int kWindow = 12;
// Half a window, so neighbouring windows overlap and a smooth patch is not missed for lying across
// a border.
constexpr int kStep = 6;
constexpr float kSmoothBase = 2500.0f;
constexpr float kSmoothSlope = 500.0f;

// Level table of the stretch from the median-filtered histogram: each tail of up to `clip` pixels goes to
// black or white, the levels between them are spread over 0..255.
void StretchTable(const int64_t (&histogram)[256], int64_t clip, uint8_t (&table)[256])
{
    std::fill(std::begin(table), std::end(table), uint8_t{0});
    int lo = 0;
    int64_t running = 0;
    // running holds the pixels below v, so lo is the first level with more than clip pixels
    // beneath it. With clip 10 and counts 6 and 8 at levels 0 and 1, lo is 2.
    for (int v = 0; v < 256; running += histogram[v], ++v)
        if (running > clip) {
            lo = v;
            break;
        }
    int hi = 255;
    running = 0;
    for (int v = 255; v >= 0; running += histogram[v], --v) {
        if (running > clip) {
            // The floor keeps a dark image from being stretched to full white; the loop at the end
            // then rewrites the levels up to 50 that this walk had set to 255.
            hi = std::max(v, kLowestWhite);
            break;
        }
        if (v < lo - 1)
            break; // the walks met without the high tail filling up: hi stays 255
        // The level where the walks meet is white only when it is bright at all: an empty platen must not
        // turn white and count as wet.
        table[v] = v == lo - 1 && v <= kLowestWhite ? 0 : 255;
    }
    // With lo = 40 and hi = 200 the factor is 1.59375, so level 120 becomes 127. When hi is below
    // lo the loop does not run and the values of the walks stand.
    const double factor = hi > lo ? 255.0 / double(hi - lo) : 0.0;
    for (int v = lo; v <= hi; ++v)
        table[v] = uint8_t(std::min(255, int((v - lo) * factor)));
}

struct Integrals
{
    std::span<uint32_t> sum, squares;
    int width;
    // The tables include their own pixel, so the result covers columns x0 + 1..x1 and rows y0 +
    // 1..y1. The squares of a white image pass 32 bits beyond 66051 pixels, yet the unsigned
    // differences stay right, because a window's own sum is far smaller.
    uint32_t Window(std::span<const uint32_t> s, int x0, int y0, int x1, int y1) const
    {
        const auto at = [&](int x, int y) { return s[size_t(y) * size_t(width) + size_t(x)]; };
        return at(x1, y1) - at(x0, y1) - at(x1, y0) + at(x0, y0);
    }
};

int CountWetWindows(const uint8_t* copy, int width, int height, const Integrals& integrals)
{
    int64_t brightSum = 0, brightCount = 0;
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i)
        if (copy[i] > kBrightFloor) {
            brightSum += copy[i];
            ++brightCount;
        }
    const int mean = brightCount > 0 ? int(brightSum / brightCount) : 0;
    // No pixel is above the floor; returning here also avoids dividing by a zero mean below.
    if (mean == 0)
        return 0;
    int wet = 0;
    for (int y0 = 0; y0 < height; y0 += kStep) {
        const int y1 = std::min(y0 + kWindow, height - 1);
        for (int x0 = 0; x0 < width; x0 += kStep) {
            const int x1 = std::min(x0 + kWindow, width - 1);
            const int area = (x1 - x0) * (y1 - y0);
            // Windows are cut at the last column and row, and one that starts there has no area.
            if (area <= 0)
                continue;
            const float m = float(integrals.Window(integrals.sum, x0, y0, x1, y1)) / float(area);
            const float variance = float(integrals.Window(integrals.squares, x0, y0, x1, y1)) / float(area) - m * m;
            // The brighter the window, the smoother it must be. With a finger mean of 120 a window
            // needs a mean of at least 80; at 120 its variance must be below 2000, at 180 below
            // 1750.
            if (m >= float(2 * mean / 3) && variance < kSmoothBase - float(int(m * kSmoothSlope / float(mean))))
                ++wet;
        }
    }
    return wet;
}

int ThresholdInForce(const CaptureProperties& props)
{
    const WetFingerSettings& wet = props.wetFinger;
    // A level outside the table takes the nearest entry, so level 0 uses the first threshold.
    const int level = std::clamp(wet.wetFingerLevel, 1, kWetFingerLevelCount);
    return wet.wetFingerThresholds[level - 1];
}

} // namespace

void WetFinger_StretchFrame(uint8_t* pixels, int width, int height)
{
    if (width < 1 || height < 1)
        return;
    int64_t histogram[256] = {};
    // The tail size comes from all pixels, though the last row and column, which have no full set
    // of neighbours, are missing from the histogram; they still pass through the table.
    const int64_t clip = int64_t(double(width) * double(height) * kTailFraction);
    // Each median reads the three values before any of them was replaced: the row below is untouched yet,
    // and the right neighbour is read before the pixel itself is written.
    for (int y = 0; y + 1 < height; ++y)
        for (int x = 0; x + 1 < width; ++x) {
            uint8_t* p = pixels + size_t(y) * size_t(width) + size_t(x);
            const uint8_t a = p[0], b = p[1], c = p[width];
            // This is the middle of the three values: 200, 40 and 60 give 60, so a single bright
            // speck vanishes.
            const uint8_t median = std::max(std::min(a, b), std::min(std::max(a, b), c));
            p[0] = median;
            ++histogram[median];
        }
    uint8_t table[256];
    StretchTable(histogram, clip, table);
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i)
        pixels[i] = table[pixels[i]];
}

int64_t WetFingerWorkSize(const CVxAlgorithm& engine)
{
    const CSBD_Alg& sbd = *engine.m_pSbd;
    // Without the integral buffer the limit is 0, and WetFinger_Check refuses every image that is
    // not empty.
    const int64_t integral = sbd.m_pIntegral != nullptr ? int64_t(sbd.IntegralEntries()) : 0;
    // The copy takes one byte per pixel, so each 16-bit entry holds two.
    const int64_t copy = int64_t(sbd.m_workB.size()) * int64_t(sizeof(uint16_t));
    return std::min({int64_t(sbd.m_nWorkSize), integral, int64_t(sbd.m_work32A.size()), copy});
}

int WetFinger_Check(CVxAlgorithm& engine, const uint8_t* pixels, int width, int height, int* count)
{
    *count = 0;
    // An empty image follows the same rule as a count of 0, which reaches the threshold only when
    // that is 0 or less.
    if (width < 1 || height < 1)
        return ThresholdInForce(*engine.m_pProps) > 0 ? 0 : kWetFinger;
    if (int64_t(width) * int64_t(height) > WetFingerWorkSize(engine))
        return -1;
    CSBD_Alg& sbd = *engine.m_pSbd;
    uint8_t* copy = reinterpret_cast<uint8_t*>(sbd.m_workB.data());
    const size_t pixelCount = size_t(width) * size_t(height);
    std::memcpy(copy, pixels, pixelCount);
    WetFinger_StretchFrame(copy, width, height);
    const Integrals integrals{std::span<uint32_t>(sbd.m_pIntegral, pixelCount),
                              std::span<uint32_t>(reinterpret_cast<uint32_t*>(sbd.m_work32A.data()), pixelCount),
                              width};
    for (int y = 0; y < height; ++y) {
        uint32_t rowSum = 0, rowSquares = 0;
        for (int x = 0; x < width; ++x) {
            const size_t at = size_t(y) * size_t(width) + size_t(x);
            rowSum += copy[at];
            rowSquares += uint32_t(copy[at]) * copy[at];
            integrals.sum[at] = rowSum + (y > 0 ? integrals.sum[at - size_t(width)] : 0u);
            integrals.squares[at] = rowSquares + (y > 0 ? integrals.squares[at - size_t(width)] : 0u);
        }
    }
    *count = CountWetWindows(copy, width, height, integrals);
    return *count >= ThresholdInForce(*engine.m_pProps) ? kWetFinger : 0;
}

int WetFinger_CheckInCapture(CVxAlgorithm& engine, const uint8_t* images, std::span<const int32_t> widths,
                             std::span<const int32_t> heights, int n)
{
    ModelState& state = engine.m_pModel->state;
    std::fill(std::begin(state.wetFingerStatus), std::end(state.wetFingerStatus), 0);
    std::fill(std::begin(state.wetBlockCounts), std::end(state.wetBlockCounts), 0);
    const FrameGeometry& g = engine.m_pModel->geometry;
    // Images lie in slots of fixed size whatever their own width and height, so the step must not
    // be computed from these.
    const size_t stride = size_t(engine.m_pProps->request.imageType == 1 ? g.rollSize : g.imageSize);
    int result = 0;
    for (int i = 0; i < std::min(n, kMaxFingers); ++i) {
        int count = 0;
        const int code =
            WetFinger_Check(engine, images + size_t(i) * stride, widths[size_t(i)], heights[size_t(i)], &count);
        // A check that returns -1 for an image too large for the work buffers is recorded as not
        // wet, with count 0.
        state.wetFingerStatus[i] = code == kWetFinger ? kWetFinger : 0;
        state.wetBlockCounts[i] = count;
        if (code == kWetFinger)
            result = kWetFinger;
    }
    return result;
}

} // namespace vx
