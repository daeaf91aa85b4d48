#include "imaging/fenda_frames.h"

#include <gtest/gtest.h>

#include <vector>

namespace vx {
namespace {

// A marked pixel of the sent lines lands where the picture has it.
TEST(FendaFrames, BothTurnsPutTheSentLinesUpright)
{
    constexpr int kLines = 5, kLineBytes = 3;
    std::vector<uint8_t> sent(kLines * kLineBytes, 0), frame(kLines * kLineBytes, 0);
    sent[1 * kLineBytes + 0] = 200; // line 1, byte 0
    Fenda_TurnDeviceFrame(sent.data(), kLines, kLineBytes, frame.data());
    EXPECT_EQ(frame[(kLineBytes - 1) * kLines + (kLines - 1 - 1)], 200) << "type 8: across the anti-diagonal";
    std::fill(frame.begin(), frame.end(), 0);
    Fenda9_TurnDeviceFrame(sent.data(), kLines, kLineBytes, frame.data());
    EXPECT_EQ(frame[(kLineBytes - 1) * kLines + 1], 200) << "type 9: line x is column x, its first byte the bottom";
}

TEST(FendaFrames, ASpikeTakesTheMeanOfItsNeighboursAndTheLevelsStretch)
{
    std::vector<uint8_t> source(9, 25), frame(9, 0);
    source[4] = 250;
    source[0] = 0; // eight neighbours summing to 175
    frame = source;
    Fenda9_RemoveSpikes(source.data(), frame.data(), 3, 3);
    EXPECT_EQ(frame[4], 175 / 8);
    source[4] = 9; // not bright enough to be a spike
    frame = source;
    Fenda9_RemoveSpikes(source.data(), frame.data(), 3, 3);
    EXPECT_EQ(frame[4], 9);

    std::vector<uint8_t> levels = {0, 5, 6, 110, 214, 215, 255};
    Fenda9_StretchLevels(levels.data(), int(levels.size()));
    EXPECT_EQ(levels, (std::vector<uint8_t>{0, 0, 1, 127, 253, 255, 255}));
}

TEST(FendaFrames, SmoothingWeighsTheCentreAndKeepsTheBorder)
{
    std::vector<uint8_t> source(9, 0), frame(9, 7);
    source[4] = 28;
    source[1] = 28; // an edge neighbour
    Fenda9_Smooth(source.data(), frame.data(), 3, 3);
    EXPECT_EQ(frame[4], (8 * 28 + 4 * 28) / 28);
    EXPECT_EQ(frame[0], 7);
}

} // namespace
} // namespace vx
