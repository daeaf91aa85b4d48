/*
 * Tests the shading correction that the engine reaches through m_pSbd. Calibrate turns a
 * uniformity mask into gain maps, and ApplyGain then applies them to a frame inside the region
 * held in the engine's frame info, so both the calibration and the region must be set before an
 * evenness check. The other tests look at the floor, the limits of the maps and the parameters
 * kept as text.
 */
#include "engine_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vx {
namespace {

using test::MakeEngine;

// An uneven illumination: bright in the centre, falling toward the corners.
std::vector<uint8_t> Illumination(int width, int height, int peak)
{
    std::vector<uint8_t> mask(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // In a corner dx and dy are both about 0.5, so the factor is 1 - 0.9 * 0.5 = 0.55 and
            // a peak of 200 falls to about 110. The mask never reaches zero.
            const double dx = double(x - width / 2) / width, dy = double(y - height / 2) / height;
            mask[size_t(y) * width + x] = uint8_t(peak * (1.0 - 0.9 * (dx * dx + dy * dy)));
        }
    return mask;
}

void WholeRegion(FrameInfo& info, int width, int height)
{
    // The right and bottom limits are exclusive.
    info.roiLeft = 0;
    info.roiRight = width;
    info.roiTop = 0;
    info.roiBottom = height;
}

std::pair<int, int> Range(const std::vector<uint8_t>& image, size_t count)
{
    // Takes at least one pixel, since both iterators are dereferenced. The result is int, so the
    // limits print as numbers and not as characters.
    const auto [lo, hi] = std::minmax_element(image.begin(), image.begin() + ptrdiff_t(count));
    return {*lo, *hi};
}

TEST(Shading, FrameShadedLikeItsUniformityMaskComesOutEven)
{
    for (int type : {6, 13}) {
        auto f = MakeEngine(type);
        CVxAlgorithm& e = *f.engine;
        CSBD_Alg& sbd = *e.m_pSbd;
        const int W = e.m_geom.raw.width, H = e.m_geom.raw.height;
        const std::vector<uint8_t> mask = Illumination(W, H, 200);
        sbd.Calibrate(mask.data());
        e.m_pProps->request.imageType = 2;
        // Types 4, 12 and 13 keep the region in half-size units.
        WholeRegion(e.m_frameInfo, type == 6 ? W : W / 2, type == 6 ? H : H / 2);
        std::vector<uint8_t> out(size_t(W) * H);
        // The mask serves as the frame too, so the right gain lifts each pixel to one common
        // level; the allowed spread of 2 leaves room for rounding.
        sbd.ApplyGain(mask.data(), out.data(), 0, 0);
        const auto [inputLo, inputHi] = Range(mask, mask.size());
        const auto [lo, hi] = Range(out, out.size());
        // Guards against an input that was even from the start.
        EXPECT_GT(inputHi - inputLo, 30) << "type " << type;
        EXPECT_LE(hi - lo, 2) << "type " << type << ": " << lo << ".." << hi;
    }
}

TEST(Shading, HalfSizeMapEvensOutAPreviewFrameOfTumar)
{
    auto f = MakeEngine(11);
    CVxAlgorithm& e = *f.engine;
    CSBD_Alg& sbd = *e.m_pSbd;
    const int W = e.m_geom.raw.width, H = e.m_geom.raw.height;
    const std::vector<uint8_t> mask = Illumination(W, H, 200);
    sbd.Calibrate(mask.data());
    // Calibration takes the full-size mask, but the frame to correct has half the width and
    // height.
    const std::vector<uint8_t> half = test::HalfSize(mask, W, H);
    WholeRegion(e.m_frameInfo, W / 2, H / 2);
    std::vector<uint8_t> out(half.size());
    sbd.ApplyGain(half.data(), out.data(), 0, 0);
    const auto [lo, hi] = Range(out, out.size());
    EXPECT_LE(hi - lo, 2) << lo << ".." << hi;
}

TEST(Shading, FloorIsAThresholdAndAnOffsetAndOutsideTheRegionIsZero)
{
    auto f = MakeEngine(13);
    CVxAlgorithm& e = *f.engine;
    CSBD_Alg& sbd = *e.m_pSbd;
    e.m_pProps->request.imageType = 2;
    std::vector<uint8_t> src(400 * 500, 4), out(src.size());
    src[0] = 5;
    src[1] = 9;
    // Index 300 is column 300 of row 0, and 400 * 300 is column 0 of row 300. Both lie beyond the
    // 200 columns and rows of the doubled region, where a 9 would otherwise give 4.
    src[300] = 9;
    src[size_t(400 * 300)] = 9;
    e.m_frameInfo.roiLeft = 0;
    e.m_frameInfo.roiRight = 100; // 0..199 raw columns
    e.m_frameInfo.roiTop = 0;
    e.m_frameInfo.roiBottom = 100;
    sbd.ApplyGain(src.data(), out.data(), 5, 0);
    EXPECT_EQ(out[0], 0);
    // With a floor of 5, 9 becomes 4 and 5 becomes 0, while 4 is held at 0 instead of wrapping
    // round to 255.
    EXPECT_EQ(out[1], 4);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[300], 0) << "right of the doubled region";
    EXPECT_EQ(out[size_t(400 * 300)], 0) << "outside the doubled region";
}

TEST(Shading, CalibrationMapsSaturateAndIgnoreDeadPixels)
{
    auto f = MakeEngine(11);
    CSBD_Alg& sbd = *f.engine->m_pSbd;
    const int W = f.engine->m_geom.raw.width, H = f.engine->m_geom.raw.height;
    std::vector<uint8_t> mask(size_t(W) * H, 200);
    // The gain is (200 - value) / value, so a zero pixel would divide by zero; it must get gain 0.
    mask[0] = 0;
    mask[2] = 1; // gain (200 - 1) / 1 = 199: beyond the 16-bit map
    mask[size_t(W) + 1] = 255;
    sbd.Calibrate(mask.data());
    EXPECT_EQ(sbd.m_meanGain[0], 0.0f);
    EXPECT_EQ(sbd.m_meanGain[5], 0.0f) << "a flat mask needs no gain";
    // Half-size pixel 1 comes from raw pixel 2, and 199 * 1024 = 203776 is cut to the largest
    // 16-bit value.
    EXPECT_EQ(sbd.m_halfGain[1], 32767);
    // Pixels brighter than the target get a negative gain: -55 / 255 * 1024 is about -220.9,
    // truncated toward zero to -220.
    EXPECT_EQ(sbd.m_halfGainPaired[size_t(W / 2) + 1], int16_t(std::trunc((200.0f - 255.0f) / 255.0f * 1024.0f)));
    EXPECT_EQ(sbd.m_halfGainPaired[1], 0) << "paired pixel (1, 0) takes raw pixel (1, 0)";
}

TEST(Shading, TextParametersIgnoreTheLocale)
{
    auto f = MakeEngine(11);
    CSBD_Alg& sbd = *f.engine->m_pSbd;
    // Under a locale with a decimal comma, strtod would stop at the point and read 0.2 as 0.
    EXPECT_DOUBLE_EQ(sbd.TextParameter(3), 0.2);
    EXPECT_DOUBLE_EQ(sbd.TextParameter(4), 40.0);
    sbd.SetTextParameter(5, 0.5);
    EXPECT_STREQ(sbd.m_szParam5, "0.5");
    EXPECT_DOUBLE_EQ(sbd.TextParameter(5), 0.5);
    EXPECT_EQ(sbd.m_nGainMode, 2);
    EXPECT_EQ(sbd.m_nContrastFloor, 20);
    EXPECT_EQ(sbd.m_nDarkLevel, 7);
}

} // namespace
} // namespace vx
