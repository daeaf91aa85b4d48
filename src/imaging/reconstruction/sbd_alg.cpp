/*
 * Turns a uniformity mask into per-pixel gain maps, applies them to 8-bit frames and finds the
 * brightest square block of an image. The constructor sizes the buffers from the device model.
 * Calibrate or CalibrateHalf then takes the mask's central mean and the 80 % level of its
 * brightest block and writes the maps, which ApplyGain and ApplyGainCropped read for later frames.
 * The block searches share one template that builds its sums in m_pIntegral, so a search
 * overwrites that buffer and m_pScratchPlane, its byte view. Device type 11 needs
 * SetIntegralBuffer before its first calibration or search.
 */
#include "imaging/reconstruction/sbd_alg.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace vx {

using recon::AreaIntegral;
using recon::Region;

namespace {

constexpr int kMaskBorder = 100;      // the central mean ignores this border of the mask
constexpr int kCalibrationBlock = 51; // block of the 80 % level
constexpr int kHalfGainUnit = 1024;   // 1024 = +100 %
constexpr int kHalfGainLimit = 32767; // never -32768, so that a negated gain still fits

struct TextDefaults
{
    int deviceType;
    const char* params[4]; // parameters 2 to 5
};

// Parameter 2 tone limit, 3 top fraction, 4 boost percentage, 5 darkening strength.
constexpr TextDefaults kTextDefaults[] = {
    {11, {"40.0", "0.2", "40.0", "1"}},
    {13, {"15.0", "0.2", "2.0", "0"}},
    {4, {"1.0", "0.2", "2.0", "1"}},
    {14, {"40.0", "0.2", "3.0", "0.5"}},
};
// Used for a device type without a row above, in the same order: parameters 2 to 5.
constexpr const char* kOtherTextDefaults[4] = {"10", "1", "0", "1"};

// Negative sizes become 0, so a size of 0 is the one test for an absent geometry.
PlaneGeometry MakeGeometry(int32_t width, int32_t height)
{
    PlaneGeometry g;
    g.width = std::max(width, 0);
    g.height = std::max(height, 0);
    g.size = g.width * g.height;
    return g;
}

// The finger region of FrameInfo, clipped to an image of width x height; loops run x0 <= x < x1.
struct PixelRegion
{
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};

// The scale converts the region's units to image pixels: roiLeft 30 with scale 2 starts at column
// 60. Without a FrameInfo the region is empty, and a right edge left of the left edge also makes
// the callers' loops run zero times.
PixelRegion ClipRegion(const FrameInfo* info, int scale, int width, int height)
{
    PixelRegion r;
    if (info == nullptr)
        return r;
    r.x0 = std::clamp(info->roiLeft * scale, 0, width);
    r.x1 = std::clamp(info->roiRight * scale, 0, width);
    r.y0 = std::clamp(info->roiTop * scale, 0, height);
    r.y1 = std::clamp(info->roiBottom * scale, 0, height);
    return r;
}

uint8_t ClampByte(int value)
{
    return uint8_t(std::clamp(value, 0, 255));
}

// Shading by a float gain map: a pixel below the floor becomes 0, the others v + trunc(v x gain) - floor.
// No branch a pixel, so that the compiler makes vector code of it: a platen's noise around the floor would
// mispredict every other branch, and the vector float steps round as the scalar ones do.
void ShadeRowByFloatGain(const uint8_t* src, const float* gain, int count, int floor, uint8_t* out)
{
    for (int x = 0; x < count; ++x) {
        const int v = src[x];
        const int shaded = std::min(std::max(v + int(float(v) * gain[x]) - floor, 0), 255);
        // The mask is needed as well as the clamp, because a large gain can lift a pixel that
        // started below the floor: v = 15, gain 1.0 and floor 20 give 15 + 15 - 20 = 10, yet the
        // result must be 0.
        const int kept = -int(v >= floor); // all ones, or none below the floor (a select would stay a branch)
        out[x] = uint8_t(shaded & kept);
    }
}

struct BlockSearch
{
    int width;
    int height;
    int n;      // block side
    int border; // centres lie r + border .. dim - border + 1 - r (exclusive)
    int bins;   // histogram bins
};

// The image is 0 outside `lit`: a block that misses it has the sum 0 and never becomes the best, so only
// the blocks that meet it are summed.
template <typename Pixel>
BrightestBlock SearchBrightestBlock(const Pixel* image, const BlockSearch& s, uint32_t* integral, size_t capacity,
                                    int32_t* histogram, Region lit = recon::kWholeImage)
{
    // Cleared before the early return, so a refused search still hands back a valid, empty
    // histogram with mean 0.
    std::fill(histogram, histogram + s.bins, 0);
    BrightestBlock best;
    // The capacity counts entries of the integral buffer; an image with more pixels than that is
    // not searched at all.
    if (s.width <= 0 || s.height <= 0 || size_t(s.width) * size_t(s.height) > capacity)
        return best;
    lit = recon::ClipToImage(lit, s.width, s.height);
    AreaIntegral sums(integral, lit);
    sums.Build(image, s.width, recon::Identity);
    // The side n must be odd: a window spans 2r + 1 pixels while the mean divides by n x n, and
    // the two agree only for odd n (51 gives r = 25 and 2601 pixels).
    const int r = s.n / 2;
    const uint32_t blockArea = uint32_t(s.n) * uint32_t(s.n);
    // With width 1000, n = 51 and border 101 the centres run from 126 to 874, so the blocks cover
    // columns 101 to 899.
    const Region centres =
        Region{r + s.border, s.width - (s.border - 1) - r, r + s.border, s.height - (s.border - 1) - r}.Within(
            lit.x0 - r, lit.x1 + r, lit.y0 - r, lit.y1 + r);
    // A block's whole mean passes the best one exactly when its sum reaches the next mean's block sum, so
    // the sums are compared and a mean is divided out only for a new best.
    uint64_t nextBestSum = blockArea;
    // Example with 2601 pixels: a sum of 520200 gives mean 200 and raises the bar to 201 x 2601 =
    // 522801. Blocks of equal whole mean do not replace the first one found in row order. Since
    // the bar starts at one block area, a block with a mean below 1 never wins.
    const auto consider = [&](int x, int y, uint32_t sum) {
        if (sum >= nextBestSum) {
            best.mean = int(sum / blockArea);
            best.column = x;
            best.row = y;
            nextBestSum = (uint64_t(best.mean) + 1) * blockArea;
        }
    };
    const auto window = [&](int x, int y) { return sums.Window(x - r - 1, x + r, y - r - 1, y + r); };
    // The blocks that lie wholly inside the lit region (all of them when it is the whole image) are summed
    // from two rows of the integral without the window's bounds checks.
    const Region inner = centres.Within(lit.x0 + r + 1, lit.x1 - r, lit.y0 + r + 1, lit.y1 - r);
    // The two clamps split a row into checked, unchecked and checked parts that meet without gap
    // or overlap, even when the inner range is empty. The inner std::max keeps each clamp's upper
    // bound from falling below its lower one, which std::clamp requires.
    const int innerBegin = std::clamp(inner.x0, centres.x0, std::max(centres.x0, centres.x1));
    const int innerEnd = std::clamp(inner.x1, innerBegin, std::max(innerBegin, centres.x1));
    for (int y = centres.y0; y < centres.y1; ++y) {
        if (y < inner.y0 || y >= inner.y1) {
            for (int x = centres.x0; x < centres.x1; ++x)
                consider(x, y, window(x, y));
            continue;
        }
        // The inner range starts r + 1 past the lit edge, so row y - r - 1 and column x - r - 1
        // still lie inside the lit region. The four-corner difference is unsigned, so a wrap in an
        // intermediate step cancels out.
        const uint32_t* above = sums.Row(y - r - 1);
        const uint32_t* below = sums.Row(y + r);
        int x = centres.x0;
        for (; x < innerBegin; ++x)
            consider(x, y, window(x, y));
        for (; x < innerEnd; ++x)
            consider(x, y, below[x + r] - below[x - r - 1] - above[x + r] + above[x - r - 1]);
        for (; x < centres.x1; ++x)
            consider(x, y, window(x, y));
    }
    // If no block won, the centre is still (0, 0) and moves to (r, r) here, with the mean left at
    // 0; the histogram is then that of the corner block. In an image narrower than the block the
    // centre can turn negative, which is why the loops below test each row and column.
    best.column = std::min(std::max(best.column, r), s.width - r - 2);
    best.row = std::min(std::max(best.row, r), s.height - r - 2);
    for (int y = best.row - r; y <= best.row + r; ++y) {
        if (y < 0 || y >= s.height)
            continue;
        for (int x = best.column - r; x <= best.column + r; ++x) {
            // Values beyond the last bin are counted in it, so a 16-bit pixel above 1023 cannot
            // write past a histogram of 1024 bins.
            if (x >= 0 && x < s.width)
                ++histogram[std::min<int>(image[size_t(y) * size_t(s.width) + size_t(x)], s.bins - 1)];
        }
    }
    return best;
}

// The weight is 1 at distance 0 and 0 at distances 1 and 2, so a sample that falls exactly on a
// pixel returns that pixel. Halfway between pixels the four weights are -0.175, 0.675, 0.675 and
// -0.175, which add up to 1.
float CubicWeight(float t)
{
    // Cubic convolution with the parameter a = -1.4, in single precision.
    const float a = std::fabs(t);
    if (a < 1.0f)
        return 0.6f * a * a * a - 1.6f * a * a + 1.0f;
    if (a < 2.0f)
        return -1.4f * a * a * a + 7.0f * a * a - 11.2f * a + 5.6f;
    return 0.0f;
}

} // namespace

// The answer decides the buffer sizes: for these types the constructor allocates the two enlarged
// planes and gives the work planes the enlarged size, while any other type, such as 11, works at
// raw size.
bool CSBD_Alg::IsEnlargedType(int32_t deviceType)
{
    switch (deviceType) {
    case 2:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 12:
    case 13:
    case 14:
        return true;
    default:
        return false;
    }
}

// The model must not be null, as it is read at once, while props is only stored here and is tested
// before use by the methods below. The order of the steps matters: IntegralEntries reads the work
// size and the reduced geometries, so both are set before the buffers that it sizes.
CSBD_Alg::CSBD_Alg(const DeviceModelInfo* model, const CaptureProperties* props)
    : m_pModel(model), m_pProps(props), m_nDeviceType(model->identity.deviceType)
{
    m_raw = MakeGeometry(model->geometry.rawWidth, model->geometry.rawHeight);
    if (m_nDeviceType == 14)
        m_half = MakeGeometry(model->geometry.halfRawWidth, model->geometry.halfRawHeight);
    m_final = MakeGeometry(model->geometry.imageWidth, model->geometry.imageHeight);
    m_roll = MakeGeometry(model->geometry.rollWidth, model->geometry.rollHeight);
    m_crop = MakeGeometry(model->geometry.cropWidth, model->geometry.cropHeight);
    m_reducedFinal = MakeReducedGeometry(model->geometry.reductionDivisor, m_final.width, m_final.height);
    m_reducedRoll = MakeReducedGeometry(model->geometry.reductionDivisor, m_roll.width, m_roll.height);

    if (IsEnlargedType(m_nDeviceType)) {
        // A raw frame of 1000 x 1000 gives about 1714 x 1714 = 2937796 pixels.
        m_nEnlargedSize = int32_t((m_raw.width * 1.65 + 64.0) * (m_raw.height * 1.65 + 64.0));
        m_enlargedA.assign(size_t(m_nEnlargedSize), 0);
        m_enlargedB.assign(size_t(m_nEnlargedSize), 0);
    }
    m_nWorkSize = IsEnlargedType(m_nDeviceType) ? m_nEnlargedSize : m_raw.size;

    const size_t work = size_t(m_nWorkSize);
    m_workA.assign(work, 0);
    m_workB.assign(work, 0);
    m_toneTable.assign(1024, 0);
    m_peakGain.assign(size_t(m_raw.size), 0.0f);
    m_meanGain.assign(size_t(m_raw.size), 0.0f);
    // A quarter of the raw size is enough for odd dimensions too, because both halves round down:
    // 5 x 5 pixels give 6 entries for a 2 x 2 map.
    m_halfGain.assign(size_t(m_raw.size / 4), 0);
    // For other types the paired map stays empty, and WriteHalfGainMaps and ApplyGain use that
    // emptiness as their test.
    if (m_nDeviceType == 11)
        m_halfGainPaired.assign(size_t(m_raw.size / 4), 0);
    if (m_nDeviceType == 14) {
        m_halfPeakGain14.assign(size_t(m_half.size), 0.0f);
        m_halfMeanGain14.assign(size_t(m_half.size), 0.0f);
        m_finalRemap14.assign(size_t(m_final.size) + 1, 0);
    }
    // Every type gets the integral buffer and both 32-bit work buffers: the segmentation of result
    // images uses them on every model, also where the reconstruction itself does not.
    m_work32A.assign(IntegralEntries(), 0);
    m_work32B.assign(IntegralEntries(), 0);
    // For type 11 m_pIntegral stays null after construction until the owner passes a buffer.
    if (m_nDeviceType != 11) {
        m_integral.assign(IntegralEntries(), 0);
        SetIntegralBuffer(m_integral.data());
    }
    m_finalRemap.assign(size_t(m_final.size) + 1, 0);
    m_rollRemap.assign(size_t(m_roll.size) + 1, 0);
    m_kernel.assign(size_t(kKernelRows) * kKernelColumns, 0.0f);
    // This is a view of work plane B, not a buffer of its own: writing 8-bit pixels here destroys
    // the 10-bit values there, and the reverse. It must be set after m_workB has its final size,
    // since a reallocation would leave it dangling.
    m_pFramePlane = reinterpret_cast<uint8_t*>(m_workB.data());

    const TextDefaults* defaults = nullptr;
    for (const TextDefaults& row : kTextDefaults)
        if (row.deviceType == m_nDeviceType)
            defaults = &row;
    // Parameter 1 starts as "0" for every type; the table supplies the other four, so type 13
    // starts with 0, 15.0, 0.2, 2.0 and 0.
    std::strcpy(m_szParam[0], "0");
    for (int i = 0; i < 4; ++i)
        std::strcpy(m_szParam[i + 1], defaults ? defaults->params[i] : kOtherTextDefaults[i]);
}

CSBD_Alg::~CSBD_Alg() = default;

size_t CSBD_Alg::IntegralEntries() const
{
    // At least one entry is always requested, so the buffers exist even when the geometries are
    // empty.
    const int32_t planes = std::max(m_reducedFinal.PlaneSize(), m_reducedRoll.PlaneSize());
    return size_t(std::max({m_nWorkSize, m_raw.size, m_crop.size, planes, 1}));
}

void CSBD_Alg::SetIntegralBuffer(uint32_t* integral)
{
    // Both pointers must change together, because the scratch plane is the same memory read as
    // bytes. The buffer stays the caller's and must outlive its use here.
    m_pIntegral = integral;
    m_pScratchPlane = reinterpret_cast<uint8_t*>(integral);
}

void CSBD_Alg::SetReducedGeometry(const ReducedGeometry& finalGeometry, const ReducedGeometry& rollGeometry)
{
    // No buffer is resized here, although IntegralEntries follows the new planes and the searches
    // take it as their capacity. The integral buffer in use must therefore hold the new count as
    // well.
    m_reducedFinal = finalGeometry;
    m_reducedRoll = rollGeometry;
}

// ---------------------------------------------------------------------------------------------------------
// Text parameters

double CSBD_Alg::TextParameter(int index) const
{
    if (index < 1 || index > 5)
        return 0.0;
    const char* text = m_szParam[index - 1];
    // The length is bounded by the field, so a text that fills all 16 characters without a
    // terminator is not read past its end.
    const char* end = text + strnlen(text, kTextParamLength);
    while (text < end && *text == ' ')
        ++text;
    // std::from_chars accepts neither leading spaces nor a plus sign, so both are skipped by hand.
    // It stops at the first character that does not fit, so "40.0x" reads as 40.
    if (text < end && *text == '+')
        ++text;
    double value = 0.0;
    if (std::from_chars(text, end, value).ec != std::errc())
        return 0.0;
    return value;
}

void CSBD_Alg::SetTextParameter(int index, double value)
{
    if (index < 1 || index > 5)
        return;
    // One character is kept back for the terminator. A value too long for the other 15 leaves an
    // empty text, which TextParameter reads as 0. Only one decimal survives: 0.04 is stored as
    // "0.0" and reads back as 0.
    char* text = m_szParam[index - 1];
    auto result = std::to_chars(text, text + kTextParamLength - 1, value, std::chars_format::fixed, 1);
    *(result.ec == std::errc() ? result.ptr : text) = '\0';
}

// ---------------------------------------------------------------------------------------------------------
// Calibration

int CSBD_Alg::CentralMean(const uint8_t* mask, int width, int height) const
{
    int64_t sum = 0;
    int64_t count = 0;
    // Both sides must exceed 200 pixels for a centre to remain; a smaller mask yields the fixed
    // mean 200 below. A 300 x 300 mask is averaged over columns and rows 100 to 199.
    if (width - kMaskBorder > kMaskBorder && height - kMaskBorder > kMaskBorder) {
        for (int y = kMaskBorder; y <= height - kMaskBorder - 1; ++y) {
            const uint8_t* row = mask + size_t(y) * size_t(width);
            for (int x = kMaskBorder; x <= width - kMaskBorder - 1; ++x) {
                sum += row[x];
                ++count;
            }
        }
    }
    return count == 0 ? 200 : int(sum / count);
}

int CSBD_Alg::Level80(const int32_t* histogram, int blockMean) const
{
    // Only pixels at or above the block mean count. With 500 pixels at 200, 250 at 201, 250 at 202
    // and a mean of 200, the limit is 800; the running count goes 500, 750, 1000, so the level is
    // 202. An empty histogram never passes its limit of 0 and yields 255.
    int64_t atOrAbove = 0;
    for (int v = blockMean; v < 256; ++v)
        atOrAbove += histogram[v];
    const double limit = 0.8 * double(atOrAbove);
    int64_t running = 0;
    for (int level = blockMean; level < 256; ++level) {
        running += histogram[level];
        if (double(running) > limit)
            return level;
    }
    return 255;
}

// The gain is the relative change that brings a mask pixel to the mean: with mean 200, a pixel of
// 160 gets 0.25 and one of 250 gets -0.2. A mask pixel of 0 gets gain 0, which avoids the division
// and makes an all-zero mask mean no shading.
void CSBD_Alg::WriteMeanGain(const uint8_t* mask, int width, int height, int mean, float* gain) const
{
    const size_t size = size_t(width) * size_t(height);
    for (size_t i = 0; i < size; ++i) {
        const float v = float(mask[i]);
        gain[i] = mask[i] == 0 ? 0.0f : (float(mean) - v) / v;
    }
}

// With the clamp, mask pixels above the level keep gain 0 and are left as they are; without it,
// level 200 and a pixel of 250 give -0.2.
void CSBD_Alg::WritePeakGain(const uint8_t* mask, int size, int level80, bool clampAtZero, float* gain) const
{
    for (int i = 0; i < size; ++i) {
        const float v = float(mask[i]);
        float excess = float(level80) - v;
        if (clampAtZero)
            excess = std::max(0.0f, excess);
        gain[i] = mask[i] == 0 ? 0.0f : excess / v;
    }
}

namespace {

// A gain of 0.25 is stored as 256. A very dark mask pixel can exceed the range: mean 200 over a
// pixel of 1 gives gain 199, or 203776, which is held at 32767, just under 32 times the pixel
// value.
int16_t HalfGainEntry(float gain)
{
    const double scaled = std::trunc(double(gain * float(kHalfGainUnit)));
    return int16_t(std::clamp(scaled, double(-kHalfGainLimit), double(kHalfGainLimit)));
}

} // namespace

// Reads m_meanGain, so WriteMeanGain must run first. The plain map takes half-size pixel (x, y)
// from raw pixel (2x, 2y). In the paired map, half-size column 3 belongs to the pair starting at 2
// and comes from raw column 5, where the plain map takes column 6.
void CSBD_Alg::WriteHalfGainMaps()
{
    const int halfWidth = m_raw.width / 2;
    const int halfHeight = m_raw.height / 2;
    const float* mean = m_meanGain.data();
    for (int y = 0; y < halfHeight; ++y)
        for (int x = 0; x < halfWidth; ++x)
            m_halfGain[size_t(y) * halfWidth + x] = HalfGainEntry(mean[size_t(2 * y) * m_raw.width + 2 * x]);
    if (m_halfGainPaired.empty())
        return;
    // Frames that keep pixel pairs: half-size pixel (x + dx, y + dy) of an even pair comes from raw pixel
    // (2x + dx, 2y + dy).
    for (int y = 0; y < halfHeight; y += 2)
        for (int x = 0; x < halfWidth; x += 2)
            for (int dy = 0; dy < 2 && y + dy < halfHeight; ++dy)
                for (int dx = 0; dx < 2 && x + dx < halfWidth; ++dx)
                    m_halfGainPaired[size_t(y + dy) * halfWidth + x + dx] =
                        HalfGainEntry(mean[size_t(2 * y + dy) * m_raw.width + 2 * x + dx]);
}

// Reads m_finalRemap as it stands, so the final table must be built before this runs. If the
// geometries do not fit, the roll table keeps its former contents.
void CSBD_Alg::DeriveRollRemap()
{
    // The middle roll-width columns and the top roll-height rows of the final table, referred to the
    // cropped frame, whose columns start (W - Wc) / 2 into the raw frame.
    const int cropOffset = (m_raw.width - m_crop.width) / 2;
    const int columnShift = (m_final.width - m_roll.width) / 2;
    if (m_raw.width <= 0 || m_roll.height > m_final.height || columnShift < 0)
        return;
    for (int y = 0; y < m_roll.height; ++y) {
        for (int x = 0; x < m_roll.width; ++x) {
            const uint32_t e = m_finalRemap[size_t(y) * m_final.width + x + columnShift];
            uint32_t out = 0xFFFFFFFFu;
            if (e != 0xFFFFFFFFu) {
                // The upper 22 bits hold the source index, the lower 10 the two weights, which are
                // carried over unchanged. With a raw width of 1000 and a crop width of 800 the
                // offset is 100: source 5350 is row 5, column 350, which becomes column 250 and
                // crop index 5 x 800 + 250 = 4250. Sources outside the crop are marked as having
                // none.
                const uint32_t source = e >> 10;
                const int sy = int(source / uint32_t(m_raw.width));
                const int sx = int(source % uint32_t(m_raw.width)) - cropOffset;
                if (sx >= 0 && sx < m_crop.width && sy < m_crop.height)
                    out = ((uint32_t(sy) * uint32_t(m_crop.width) + uint32_t(sx)) << 10) | (e & 0x3FFu);
            }
            m_rollRemap[size_t(y) * m_roll.width + x] = out;
        }
    }
}

// Row r, phase j holds the weight at distance (r - 2) - j / 32. Phase 16 gives 0, -0.175, 0.675,
// 0.675 and -0.175 for the five rows. Rows are kKernelColumns apart although only the first 33
// entries of each are written.
void CSBD_Alg::FillKernelTable()
{
    for (int r = 0; r < kKernelRows; ++r)
        for (int j = 0; j < kKernelPhases; ++j)
            m_kernel[size_t(r) * kKernelColumns + j] = CubicWeight(float(r - 2) - float(j) / 32.0f);
}

// Expects one byte per raw pixel. The mean gain comes before the half-size maps that are sampled
// from it. With an empty raw geometry nothing is written, the roll and kernel tables included.
void CSBD_Alg::Calibrate(const uint8_t* mask)
{
    if (m_raw.size == 0)
        return;
    const int mean = CentralMean(mask, m_raw.width, m_raw.height);
    WriteMeanGain(mask, m_raw.width, m_raw.height, mean, m_meanGain.data());

    int32_t histogram[256];
    const BlockSearch search{m_raw.width, m_raw.height, kCalibrationBlock, 101, 256};
    const BrightestBlock block = SearchBrightestBlock(mask, search, m_pIntegral, IntegralEntries(), histogram);
    WritePeakGain(mask, m_raw.size, Level80(histogram, block.mean), true, m_peakGain.data());

    WriteHalfGainMaps();
    DeriveRollRemap();
    FillKernelTable();
}

// Does nothing unless the half geometry is set, which the constructor does for type 14 alone. It
// writes only the two half-size float maps; the roll and kernel tables are left to Calibrate.
void CSBD_Alg::CalibrateHalf(const uint8_t* mask)
{
    if (m_half.size == 0)
        return;
    const int mean = CentralMean(mask, m_half.width, m_half.height);
    WriteMeanGain(mask, m_half.width, m_half.height, mean, m_halfMeanGain14.data());

    int32_t histogram[256];
    const BrightestBlock block = FindBrightestBlockHalf(mask, histogram);
    // This peak map keeps negative gains: the camera's pixels above the 80 % level are darkened.
    WritePeakGain(mask, m_half.size, Level80(histogram, block.mean), false, m_halfPeakGain14.data());
}

// ---------------------------------------------------------------------------------------------------------
// Shading of 8-bit frames

void CSBD_Alg::ApplyGain(const uint8_t* src, uint8_t* dst, int32_t floor, int32_t paired)
{
    // This branch applies no gain: a pixel of 50 with floor 20 becomes 30. As in the branches
    // below, the output is cleared before the source is read, so src and dst must not overlap.
    if (m_pProps != nullptr && m_pProps->request.imageType == 1) {
        std::fill(dst, dst + m_crop.size, uint8_t(0));
        const PixelRegion r = ClipRegion(m_pFrameInfo, 1, m_crop.width, m_crop.height);
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x) {
                const int v = src[size_t(y) * m_crop.width + x];
                if (v >= floor)
                    dst[size_t(y) * m_crop.width + x] = ClampByte(v - floor);
            }
        return;
    }
    if (m_nDeviceType == 4 || m_nDeviceType == 12 || m_nDeviceType == 13 || m_nDeviceType == 6) {
        // Types 4, 12 and 13 keep the region in half-size units; type 6 in raw pixels.
        const bool doubled = m_nDeviceType != 6;
        // Type 6 is raised toward the 80 % level and never darkened by the map; the other three
        // types are pulled to the central mean from both sides.
        const float* gain = m_nDeviceType == 6 ? m_peakGain.data() : m_meanGain.data();
        std::fill(dst, dst + m_raw.size, uint8_t(0));
        const PixelRegion r = ClipRegion(m_pFrameInfo, doubled ? 2 : 1, m_raw.width, m_raw.height);
        for (int y = r.y0; y < r.y1; ++y) {
            const size_t first = size_t(y) * m_raw.width + r.x0;
            ShadeRowByFloatGain(src + first, gain + first, r.x1 - r.x0, floor, dst + first);
        }
        return;
    }
    // Remaining types take a half-size frame and the integer map. A request for the paired map
    // falls back to the plain one where no paired map exists.
    const int halfWidth = m_raw.width / 2;
    const int halfHeight = m_raw.height / 2;
    const int16_t* gain = paired != 0 && !m_halfGainPaired.empty() ? m_halfGainPaired.data() : m_halfGain.data();
    std::fill(dst, dst + m_raw.size / 4, uint8_t(0));
    const PixelRegion r = ClipRegion(m_pFrameInfo, 1, halfWidth, halfHeight);
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x) {
            const size_t i = size_t(y) * halfWidth + x;
            const int v = src[i];
            // The right shift rounds negative products down, while the float path truncates toward
            // zero: gain -204 on a pixel of 103 gives -21 here, where a float gain of -0.2 gives
            // -20.
            if (v >= floor)
                dst[i] = ClampByte(v + ((int(gain[i]) * v) >> 10) - floor);
        }
}

void CSBD_Alg::ApplyGainCropped(const uint8_t* src, uint8_t* dst, int32_t floor)
{
    std::fill(dst, dst + m_crop.size, uint8_t(0));
    const int cropRow = m_pProps != nullptr ? m_pProps->finishing.property36Value : 0;
    // Moves the lookup down to the raw rows that the crop covers: a property value of 3 means row
    // 300 for type 11 and row 81 for type 12. Other types start at row 0.
    const int rowOffset = m_nDeviceType == 11 ? cropRow * 100 : m_nDeviceType == 12 ? cropRow * 27 : 0;
    // The crop is centred in the raw width, the same offset that DeriveRollRemap uses, so gains
    // and remap agree on the columns.
    const int columnOffset = (m_raw.width - m_crop.width) / 2;
    const PixelRegion r = ClipRegion(m_pFrameInfo, 1, m_crop.width, m_crop.height);
    for (int y = r.y0; y < r.y1; ++y) {
        const int gainRow = y + rowOffset;
        const bool rowInMap = gainRow >= 0 && gainRow < m_raw.height;
        for (int x = r.x0; x < r.x1; ++x) {
            const int v = src[size_t(y) * m_crop.width + x];
            if (v < floor)
                continue;
            const int gainColumn = x + columnOffset;
            // A crop row beyond the sensor has no gain: the pixel only loses the floor.
            const float g = rowInMap && gainColumn >= 0 && gainColumn < m_raw.width
                                ? m_meanGain[size_t(gainRow) * m_raw.width + gainColumn]
                                : 0.0f;
            dst[size_t(y) * m_crop.width + x] = ClampByte(v + int(float(v) * g) - floor);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Brightest-block searches

PlaneGeometry CSBD_Alg::BlockGeometry() const
{
    // The searches take both the size and the row stride from here, so the image passed in must
    // have the geometry that the current request selects.
    return m_pProps != nullptr && m_pProps->request.imageType == 1 ? m_crop : m_raw;
}

// The image must not lie in the integral buffer or its scratch view, since building the sums would
// overwrite it while it is being read.
BrightestBlock CSBD_Alg::FindBrightestBlock(const uint8_t* image, int32_t* histogram, int32_t n)
{
    const PlaneGeometry g = BlockGeometry();
    return SearchBrightestBlock(image, BlockSearch{g.width, g.height, n, 101, 256}, m_pIntegral, IntegralEntries(),
                                histogram);
}

// The histogram needs 1024 entries here, against 256 for the 8-bit searches.
BrightestBlock CSBD_Alg::FindBrightestBlock10(const uint16_t* image, int32_t* histogram, Region lit)
{
    const PlaneGeometry g = BlockGeometry();
    return SearchBrightestBlock(image, BlockSearch{g.width, g.height, 51, 101, 1024}, m_pIntegral, IntegralEntries(),
                                histogram, lit);
}

// The smaller border of 51 suits the half-size frame: with 51-pixel blocks the centres start at 76
// instead of 126.
BrightestBlock CSBD_Alg::FindBrightestBlockHalf(const uint8_t* image, int32_t* histogram)
{
    return SearchBrightestBlock(image, BlockSearch{m_half.width, m_half.height, 51, 51, 256}, m_pIntegral,
                                IntegralEntries(), histogram);
}

BrightestBlock CSBD_Alg::FindBrightestBlockHalf10(const uint16_t* image, int32_t* histogram)
{
    return SearchBrightestBlock(image, BlockSearch{m_half.width, m_half.height, 51, 51, 1024}, m_pIntegral,
                                IntegralEntries(), histogram);
}

BrightestBlock CSBD_Alg::FindBrightestBlockSized(const uint8_t* image, int32_t width, int32_t height,
                                                 int32_t* histogram)
{
    return SearchBrightestBlock(image, BlockSearch{width, height, 51, 51, 256}, m_pIntegral, IntegralEntries(),
                                histogram);
}

// The caller gives the size of the enlarged image. If it has more pixels than IntegralEntries, the
// result is mean 0 with an empty histogram. Blocks are 101 pixels wide here, so r is 50 and the
// centres start at 151.
BrightestBlock CSBD_Alg::FindBrightestBlockEnlarged(const uint8_t* image, int32_t width, int32_t height,
                                                    int32_t* histogram, Region lit)
{
    return SearchBrightestBlock(image, BlockSearch{width, height, 101, 101, 256}, m_pIntegral, IntegralEntries(),
                                histogram, lit);
}

} // namespace vx
