#include "analysis/wet_finger.h"

#include "tumar_engine.h"

#include <gtest/gtest.h>

#include <vector>

namespace vx {
namespace {

// A TUMAR's engine: its reconstruction buffers hold the work copy and the integral images.
using test::TumarEngine;

std::vector<uint8_t> Uniform(int width, int height, uint8_t value)
{
    return std::vector<uint8_t>(size_t(width) * size_t(height), value);
}

TEST(WetFinger, SmoothBrightWindowsCountAgainstTheThresholdOfTheLevel)
{
    TumarEngine t;
    std::vector<uint8_t> stripes(400 * 500);
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 400; ++x)
            stripes[size_t(y) * 400 + x] = ((x + y) / 4) % 2 ? 255 : 0;
    struct Case
    {
        const char* what;
        std::vector<uint8_t> pixels;
        int width, height, level;
        int code, windows;
    };
    // Ridges bright: a uniform 155 is the caller's uniform 100 inverted, and stretches to all white.
    const Case cases[] = {
        {"144 smooth windows at level 3", Uniform(72, 72, 155), 72, 72, 3, 0, 144},
        {"169 smooth windows at level 3", Uniform(78, 78, 155), 78, 78, 3, 601, 169},
        {"169 smooth windows at level 4", Uniform(78, 78, 155), 78, 78, 4, 0, 169},
        {"ridges and valleys", stripes, 400, 500, 3, 0, 0},
        {"an empty platen stays dark", Uniform(400, 500, 0), 400, 500, 3, 0, 0},
        {"a faint uniform image", Uniform(400, 500, 30), 400, 500, 3, 0, 0},
    };
    for (const Case& c : cases) {
        t.props.wetFinger.wetFingerLevel = c.level;
        int windows = -1;
        EXPECT_EQ(WetFinger_Check(*t.engine, c.pixels.data(), c.width, c.height, &windows), c.code) << c.what;
        EXPECT_EQ(windows, c.windows) << c.what;
    }
}

TEST(WetFinger, AnImageLargerThanTheWorkBuffersIsRefusedBeforeAnyCopy)
{
    TumarEngine t;
    int windows = -1;
    const uint8_t pixel = 0;
    // Only the size is looked at: a copy of 3000 x 3000 would overrun the work copy and the integral images.
    EXPECT_EQ(WetFinger_Check(*t.engine, &pixel, 3000, 3000, &windows), -1);
    EXPECT_EQ(windows, 0);
    EXPECT_LT(WetFingerWorkSize(*t.engine), int64_t(3000) * 3000);
    EXPECT_GE(WetFingerWorkSize(*t.engine), int64_t(1600) * 1500);
}

TEST(WetFinger, TheStretchNeverMapsTheHighEndBelowFifty)
{
    std::vector<uint8_t> ramp(100 * 100);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = uint8_t(10 + (i % 100) / 5); // 10..29
    WetFinger_StretchFrame(ramp.data(), 100, 100);
    // Stretched as if its top were 50: no pixel becomes white.
    EXPECT_LT(*std::max_element(ramp.begin(), ramp.end()), 255);
}

TEST(WetFinger, TheCaptureTestMarksEachWetFingerInTheModelRecord)
{
    TumarEngine t;
    t.props.request.imageType = 3;
    const size_t slot = size_t(t.model.geometry.imageSize);
    std::vector<uint8_t> segments(2 * slot, 0);
    std::fill_n(segments.begin() + slot, 200 * 200, uint8_t{155});
    const int32_t widths[] = {200, 200};
    const int32_t heights[] = {200, 200};
    EXPECT_EQ(WetFinger_CheckInCapture(*t.engine, segments.data(), widths, heights, 2), 601);
    EXPECT_EQ(t.model.state.wetFingerStatus[0], 0);
    EXPECT_EQ(t.model.state.wetFingerStatus[1], 601);
    EXPECT_EQ(t.model.state.wetFingerStatus[2], 0);
    EXPECT_GT(t.model.state.wetBlockCounts[1], 150);
}

} // namespace
} // namespace vx
