// The type-6 whole-frame preview: weights, the finger region, and words that must not be followed.
#include "capture/whole_frame_remap.h"

#include <gtest/gtest.h>

#include <vector>

namespace vx::capture {
namespace {

constexpr int kFrameWidth = 8;
constexpr int kFrameHeight = 6;
constexpr int kOut = 4; // a 4 x 4 output

uint32_t Word(int index, int columnWeight, int rowWeight)
{
    return uint32_t(index) << 10 | uint32_t(columnWeight) << 5 | uint32_t(rowWeight);
}

// A frame whose four pixels at (1, 1) differ: 40 top-left, 80 top-right, 120 bottom-left, 200 bottom-right.
std::vector<uint8_t> Frame()
{
    std::vector<uint8_t> frame(kFrameWidth * kFrameHeight, 0);
    frame[1 * kFrameWidth + 1] = 40;
    frame[1 * kFrameWidth + 2] = 80;
    frame[2 * kFrameWidth + 1] = 120;
    frame[2 * kFrameWidth + 2] = 200;
    return frame;
}

std::vector<uint8_t> Remap(const std::vector<uint32_t>& map, const WholeFrameRegion& region)
{
    const std::vector<uint8_t> frame = Frame();
    std::vector<uint8_t> out(kOut * kOut, 255);
    RemapWholeFrameType6(map.data(), frame.data(), kFrameWidth, kFrameHeight, region, out.data(), kOut, kOut);
    return out;
}

constexpr WholeFrameRegion kWholeFrame{0, kFrameWidth, 0, kFrameHeight};

TEST(WholeFrameRemap, WeightsOfTheFourSourcePixels)
{
    const int at = 1 * kFrameWidth + 1;
    std::vector<uint32_t> map(kOut * kOut, 0xFFFFFFFFu);
    map[0] = Word(at, 31, 31); // (961 x 40 + 31 x 80 + 31 x 120 + 1 x 200) / 1024
    map[1] = Word(at, 0, 0);   // the bottom-right pixel alone
    map[2] = Word(at, 16, 16); // the mean
    const std::vector<uint8_t> out = Remap(map, kWholeFrame);
    EXPECT_EQ(out[0], 255 - (961 * 40 + 31 * 80 + 31 * 120 + 200) / 1024);
    EXPECT_EQ(out[1], 255 - 200);
    EXPECT_EQ(out[2], 255 - (40 + 80 + 120 + 200) / 4);
}

TEST(WholeFrameRemap, PixelsWithoutASourceOrBeyondTheFrameStayAsTheyWere)
{
    std::vector<uint32_t> map(kOut * kOut, Word(1 * kFrameWidth + 1, 0, 0));
    map[0] = 0xFFFFFFFFu;
    map[1] = Word(kFrameWidth * kFrameHeight - kFrameWidth - 1, 0, 0); // p + w + 1 is one past the frame
    map[2] = 0xFFFFFC00u;                                              // an index far outside
    map[3] = Word(kFrameWidth * kFrameHeight - kFrameWidth - 2, 0, 0); // the last pixel is the bottom-right one
    const std::vector<uint8_t> out = Remap(map, kWholeFrame);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 255);
    EXPECT_EQ(out[2], 255);
    EXPECT_EQ(out[3], 255 - 0);
    EXPECT_EQ(out[4], 255 - 200);
}

TEST(WholeFrameRemap, OutsideTheScaledFingerRegionTheOutputIsLeftWhite)
{
    const std::vector<uint32_t> map(kOut * kOut, Word(1 * kFrameWidth + 1, 0, 0));
    // Frame columns 2..6 and rows 3..6 scale to output columns 1..3 and rows 2..4 (bounds exclusive).
    const std::vector<uint8_t> out = Remap(map, {2, 6, 3, 6});
    for (int y = 0; y < kOut; ++y)
        for (int x = 0; x < kOut; ++x)
            EXPECT_EQ(out[y * kOut + x], x >= 1 && x < 3 && y >= 2 ? 255 - 200 : 255) << x << "," << y;
}

} // namespace
} // namespace vx::capture
