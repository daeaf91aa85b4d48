/*
 * Drives the engine's stability trigger and its finger quality rating without any image
 * processing, by writing the frame info, the label plane, the reduced frame and the segment block
 * directly. Finger_IsStable is called once per frame and depends on what the engine remembers from
 * earlier calls. Finger_EvaluateQuality finds the fingers through their labels, writes four
 * quality words by slot and can take back the trigger it is given. Each test builds its own
 * engine, so no history leaks between them.
 */
#include "engine_fixtures.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

using test::MakeEngine;

void SteadyFinger(FrameInfo& f, int area)
{
    // The tests call this before each frame, so the results can differ just through the area
    // passed in and the state the engine carries over.
    f.fingerCount = 1;
    f.fingerArea = area;
    f.centroidX = 400;
    f.centroidY = 300;
    f.brightness = 60;
}

TEST(FingerQuality, StableFingerTriggersOnTheFourthFrameAt100Ms)
{
    auto f = MakeEngine(1);
    CVxAlgorithm& e = *f.engine;
    const CaptureProperties& props = *e.m_pProps;
    std::vector<int> results;
    for (int frame = 0; frame < 5; ++frame) {
        SteadyFinger(e.m_frameInfo, 5000);
        results.push_back(e.Finger_IsStable(85, 40, &props, 100));
    }
    // The trigger is not a single pulse: it comes on at the fourth frame and is still on at the
    // fifth.
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 1, 1}));
}

TEST(FingerQuality, AreaChangeOf201BlocksTheTriggerAnd200DoesNot)
{
    for (int change : {200, 201}) {
        auto f = MakeEngine(1);
        CVxAlgorithm& e = *f.engine;
        int last = 0;
        for (int frame = 0; frame < 6; ++frame) {
            // The area alternates between 5000 and 5000 + change, so each frame differs from the
            // one before by exactly the change. Six frames are two more than a steady finger
            // needs.
            SteadyFinger(e.m_frameInfo, 5000 + (frame % 2) * change);
            last = e.Finger_IsStable(85, 40, e.m_pProps, 100);
        }
        EXPECT_EQ(last, change == 200 ? 1 : 0) << change;
    }
}

// Two labelled fingers in the reduced planes, left and right, each a block of stretched level `level`.
void PlaceFingers(CVxAlgorithm& e, int level, int leftColumn)
{
    const ReducedGeometry& g = e.m_geom.reducedFinal;
    std::fill(e.m_pLabelPlane.begin(), e.m_pLabelPlane.end(), uint8_t(0));
    std::fill(e.m_pReducedFrame.begin(), e.m_pReducedFrame.end(), uint8_t(0));
    // Columns and rows are those of the padded plane, so the margins are added to reach the
    // picture itself. The left finger is placed by the caller and the right one starts at three
    // quarters of the width.
    const int columns[2] = {leftColumn, g.marginCol + 3 * g.width / 4};
    for (int finger = 0; finger < 2; ++finger)
        for (int r = g.marginRow + 50; r < g.marginRow + 90; ++r)
            for (int c = columns[finger]; c < columns[finger] + 20; ++c) {
                const size_t i = size_t(r) * g.paddedWidth + size_t(c);
                e.m_pLabelPlane[i] = uint8_t(finger + 1);
                e.m_pReducedFrame[i] = uint8_t(level);
            }
    FingerSegmentBlock& block = e.m_segmentBlocks[0];
    block = FingerSegmentBlock{};
    block.count = 2;
    // The labels must match the values written into the label plane, where 0 is background.
    block.segments[0].label = 1;
    block.segments[1].label = 2;
}

TEST(FingerQuality, TwoSteadyFingersAreFairThenGoodAtTheTake)
{
    auto f = MakeEngine(1);
    CVxAlgorithm& e = *f.engine;
    PlaceFingers(e, 100, e.m_geom.reducedFinal.marginCol + 20);
    FrameInfo& info = e.m_frameInfo;
    info.fingerCount = 2;
    // The limit is 1.5 times 1100 for each finger: 2 * 1100 * 3 / 2 = 3300. An area of 3301 is
    // just above it, while the 3300 used further down rates the finger 3.
    info.fingerArea = 2 * 1100 * 3 / 2 + 1;
    int32_t trigger = 0;
    // Starting from 9 shows that the unused middle words are really written as 0. The left finger
    // reports in word 0 and the right one in word 3.
    int32_t words[4] = {9, 9, 9, 9};
    e.Finger_EvaluateQuality(&info, &trigger, e.m_pProps, words, 0, 0);
    EXPECT_EQ(std::vector<int>(words, words + 4), (std::vector<int>{2, 0, 0, 2}));
    trigger = 1;
    e.Finger_EvaluateQuality(&info, &trigger, e.m_pProps, words, 0, 0);
    EXPECT_EQ(std::vector<int>(words, words + 4), (std::vector<int>{1, 0, 0, 1}));
    ASSERT_EQ(e.m_fingerBlobs.size(), 2u);
    EXPECT_LT(e.m_fingerBlobs[0]->centreX, e.m_fingerBlobs[1]->centreX);

    info.fingerArea = 2 * 1100 * 3 / 2; // not above 1.5 x the minimum
    trigger = 0;
    e.Finger_EvaluateQuality(&info, &trigger, e.m_pProps, words, 0, 0);
    EXPECT_EQ(words[0], 3);
    info.fingerCount = 0;
    e.Finger_EvaluateQuality(&info, &trigger, e.m_pProps, words, 0, 0);
    EXPECT_EQ(std::vector<int>(words, words + 4), (std::vector<int>{0, 0, 0, 0}));
}

TEST(FingerQuality, FingerAtTheLeftEdgeIsMarkedAndStopsTheTake)
{
    auto f = MakeEngine(1);
    CVxAlgorithm& e = *f.engine;
    // The finger begins in the very first picture column; 20 columns further in, as in the test
    // above, it is not marked.
    PlaceFingers(e, 100, e.m_geom.reducedFinal.marginCol);
    FrameInfo& info = e.m_frameInfo;
    info.fingerCount = 2;
    info.fingerArea = 5000;
    info.framesWithCount = 7;
    int32_t trigger = 1;
    int32_t words[4] = {};
    e.Finger_EvaluateQuality(&info, &trigger, e.m_pProps, words, 0, 1);
    EXPECT_EQ(words[0], 5);
    EXPECT_EQ(words[3], 1);
    // The edge finger cancels the take through the caller's variable and restarts the frame count
    // from 7 to 0, although the other finger is rated good.
    EXPECT_EQ(trigger, 0);
    EXPECT_EQ(info.framesWithCount, 0);
    EXPECT_EQ(e.m_nInvalidAreaCode, 0) << "the warning needs the capture-ready flag";
    info.bLocked = 1;
    // The first call cleared the trigger, so it must be set again before the second one.
    trigger = 1;
    e.Finger_EvaluateQuality(&info, &trigger, e.m_pProps, words, 0, 1);
    EXPECT_EQ(e.m_nInvalidAreaCode, 513);
}

TEST(FingerQuality, FingersCrowdedToTheRightAreShiftedBackSoThatTheLastSlotIsThree)
{
    auto f = MakeEngine(1);
    CVxAlgorithm& e = *f.engine;
    const ReducedGeometry& g = e.m_geom.reducedFinal;
    std::fill(e.m_pLabelPlane.begin(), e.m_pLabelPlane.end(), uint8_t(0));
    std::fill(e.m_pReducedFrame.begin(), e.m_pReducedFrame.end(), uint8_t(0));
    FingerSegmentBlock& block = e.m_segmentBlocks[0];
    block = FingerSegmentBlock{};
    block.count = 4;
    for (int finger = 0; finger < 4; ++finger) {
        block.segments[finger].label = int16_t(finger + 1);
        // Each finger is three columns wide with one empty column before the next, so the four
        // blobs stay apart.
        const int column = g.marginCol + 3 * g.width / 4 + 4 * finger; // all in the last quarter
        for (int r = g.marginRow + 60; r < g.marginRow + 80; ++r)
            for (int c = column; c < column + 3; ++c) {
                e.m_pLabelPlane[size_t(r) * g.paddedWidth + c] = uint8_t(finger + 1);
                e.m_pReducedFrame[size_t(r) * g.paddedWidth + c] = 100;
            }
    }
    FrameInfo& info = e.m_frameInfo;
    info.fingerCount = 4;
    // 8800 is above the limit of 4 * 1100 * 3 / 2 = 6600, so the area does not lower the rating to
    // 3.
    info.fingerArea = 4 * 1100 * 2;
    int32_t trigger = 0;
    int32_t words[4] = {};
    e.Finger_EvaluateQuality(&info, &trigger, e.m_pProps, words, 0, 0);
    ASSERT_EQ(e.m_fingerBlobs.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(e.m_fingerBlobs[size_t(i)]->slot, i);
    EXPECT_EQ(std::vector<int>(words, words + 4), (std::vector<int>{2, 2, 2, 2}));
}

} // namespace
} // namespace vx
