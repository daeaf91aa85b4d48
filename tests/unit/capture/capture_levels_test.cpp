// The shared rules of the touch-on-finger averages, the enhancement level and the half-frame brightness.
#include "capture/capture_levels.h"

#include <gtest/gtest.h>

#include <vector>

namespace vx::capture {
namespace {

TEST(CaptureLevels, AveragesLeaveOutEmptySamplesAndTheFirstFiveOfMany)
{
    struct Case
    {
        const char* what;
        std::vector<int> samples;
        int expected;
    } cases[] = {
        {"none above 0", {0, -3, 0}, 77},
        {"three kept", {10, 0, 20, 30}, 20},
        {"five kept", {1, 2, 3, 4, 5}, 3},
        {"8 of 10 kept: the last 3", {9, 9, 0, 9, 9, 9, 0, 10, 20, 30}, 20},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AverageKeptSamples(c.samples, 77), c.expected) << c.what;
}

TEST(CaptureLevels, TheEnhancementLevelMovesHalfWayToItsTarget)
{
    EXPECT_EQ(NextEnhancementLevel(12, 80, 0, 0, 27, 0), 12);
    EXPECT_EQ(NextEnhancementLevel(12, 200, 0, 0, 27, 0), 6) << "a target of -28 is clamped to 0";
    EXPECT_EQ(NextEnhancementLevel(12, 0, 5, 0, 27, 0), 12) << "no finger: the centre";
    EXPECT_EQ(NextEnhancementLevel(12, 80, 0, 30, 27, 60), 10) << "a high contrast at the full step";
    EXPECT_EQ(NextEnhancementLevel(40, 1, 5, 0, 27, 0), 44) << "the target stops at 47";
}

TEST(CaptureLevels, HalfBrightnessSplitsAtRow384AndLeavesTheLastTenColumnsOut)
{
    constexpr int kWidth = 40;
    constexpr int kHeight = 400;
    std::vector<uint8_t> frame(kWidth * kHeight, 10);
    for (int y = 384; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            frame[y * kWidth + x] = x >= kWidth - 10 ? 255 : 50;
    double means[2] = {};
    MeanHalfBrightness(frame.data(), kWidth, kHeight, means);
    EXPECT_DOUBLE_EQ(means[0], 10.0);
    EXPECT_DOUBLE_EQ(means[1], 50.0);
}

} // namespace
} // namespace vx::capture
