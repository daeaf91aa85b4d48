/*
 * Runs a drawn finger through the engine's whole result chain and checks the look of the final 800
 * x 750 image at three brightness adjustments. The tables are built first, then three work images
 * are passed from step to step, each step reading what the one before it wrote.
 */
#include "engine_fixtures.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

// The TARVEN result chain as the capture engine runs it: gain in the region, hot pixels, the contrast
// table chosen for the brightness adjustment, the undistortion, the white point, the enhancement and the
// inversion to dark ridges.
std::vector<uint8_t> TarvenResult(int brightnessAdjustment)
{
    auto f = test::MakeEngine(1);
    CVxAlgorithm& e = *f.engine;
    const int W = 1088, H = 1022, R = W * H, F = 800 * 750;
    e.Image_BuildContrastTables();
    e.Calib_BuildUndistortMap();
    e.Calib_BuildGainTables(std::vector<uint8_t>(size_t(R), 200).data());
    const std::vector<uint8_t> frame = test::DrawFinger(W, H, W / 2, H / 2, 250, 350);
    int32_t area = 0;
    e.m_frameInfo.brightness = e.Finger_Detect(frame.data(), &area, &e.m_frameInfo.centroidX, &e.m_frameInfo.centroidY);
    // ASSERT_GT cannot be used here, because it returns without a value and this function returns
    // a vector.
    EXPECT_GT(area, 1100);
    uint8_t* a = e.m_pWorkImageA.data();
    uint8_t* b = e.m_pWorkImageB.data();
    uint8_t* c = e.m_pWorkImageC.data();
    e.Image_ApplyGainInRoi(frame.data(), a);
    e.Image_RemoveHotPixels(a, b);
    const int table = e.Image_SelectContrastTable(b, c, R, brightnessAdjustment, 20);
    e.Image_ApplyContrastTable(b, a, table);
    // From here on the image has F pixels instead of the raw R, so the later steps must be given
    // F.
    e.Image_Undistort(a, b);
    e.Image_StretchWhitePoint(b, c, F, brightnessAdjustment);
    std::vector<uint8_t> result(static_cast<size_t>(F));
    // Work image a is free again at this point, since its content was already undistorted into b.
    e.Image_EnhanceFinal(c, result.data(), a);
    InvertImage(result.data(), result.data(), F);
    return result;
}

double Mean(const std::vector<uint8_t>& image, int x0, int x1, int y0, int y1, int width)
{
    // The ranges exclude x1 and y1 and must not be empty, or the division is by zero.
    double sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            sum += image[size_t(y) * width + x];
    return sum / double((x1 - x0) * (y1 - y0));
}

TEST(ResultChain, TarvenResultHasDarkRidgesOnWhiteAndFollowsTheBrightnessAdjustment)
{
    std::vector<double> means;
    for (int level = -5; level <= 5; level += 5) {
        const std::vector<uint8_t> result = TarvenResult(level);
        EXPECT_EQ(result[0], 255) << "outside the finger";
        EXPECT_EQ(result[size_t(800 * 750 - 1)], 255);
        int darkest = 255;
        // Row 375 is the middle of the 750 rows, and the 100 columns lie around the centre column
        // 400.
        for (int x = 350; x < 450; ++x)
            darkest = std::min<int>(darkest, result[size_t(375 * 800 + x)]);
        EXPECT_LT(darkest, 128) << "ridges are dark";
        means.push_back(Mean(result, 300, 500, 250, 500, 800));
    }
    // Either direction is accepted as long as the three means are in order. Equal means would pass
    // this too, so the check below demands that the two ends differ.
    EXPECT_TRUE((means[0] >= means[1] && means[1] >= means[2]) || (means[0] <= means[1] && means[1] <= means[2]))
        << means[0] << " " << means[1] << " " << means[2];
    EXPECT_NE(means[0], means[2]);
}

} // namespace
} // namespace vx
