/*
 * Runs segmentation and roll stitching through a CVxAlgorithm built from a hand-made device model
 * and request, and checks the engine's own members as well as the returned values. The images are
 * bright ridges on black here, not inverted as a delivered image would be.
 */
#include "analysis/engine_binding.h"

#include "finger_fixtures.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

// An 800 x 750 model reduced by 5, as the image combination's engine has it.
DeviceModelInfo Model800x750(int deviceType)
{
    DeviceModelInfo model;
    model.identity.deviceType = deviceType;
    FrameGeometry& g = model.geometry;
    g.rawWidth = g.cropWidth = g.imageWidth = g.rollWidth = 800;
    g.rawHeight = g.cropHeight = g.imageHeight = g.rollHeight = 750;
    g.rawSize = g.cropSize = g.imageSize = g.rollSize = 800 * 750;
    g.reductionDivisor = 5;
    return model;
}

TEST(EngineBinding, ResultSegmentationFillsTheEnginesBlockAndSegmentSizes)
{
    DeviceModelInfo model = Model800x750(1);
    CaptureProperties props;
    props.request.imageType = 3;
    props.request.fingerCount = 2;
    // The engine is given the addresses of model and props, so both are declared first and outlive
    // it.
    CVxAlgorithm engine(&model, &props);
    Plane image(800, 750);
    test::DrawFinger(image, {250, 400});
    test::DrawFinger(image, {550, 350});
    ASSERT_EQ(Seg_SegmentFinalImage(engine, image.Data()), 2);
    EXPECT_EQ(engine.m_segmentBlocks[0].count, 2);
    EXPECT_NEAR(engine.m_segments.width[0], 212, 8);
    EXPECT_NEAR(engine.m_segments.height[1], 336, 8);
    EXPECT_EQ(engine.m_segments.size[0], engine.m_segments.width[0] * engine.m_segments.height[0]);
    // The geometry check after a rolled capture still takes both fingers.
    props.request.imageType = 1;
    EXPECT_EQ(Seg_SegmentForGeometry(engine, image.Data(), true), 2);
    EXPECT_EQ(engine.m_segmentBlocks[1].count, 2);
}

TEST(EngineBinding, RollCompositorWorksOnTheEnginesPlanes)
{
    DeviceModelInfo model = Model800x750(1);
    CaptureProperties props;
    props.request.imageType = 1;
    CVxAlgorithm engine(&model, &props);
    int counter = 2;
    engine.m_pRollFrameCounter = &counter;
    RollCompositor roll = MakeRollCompositor(engine);
    // Set to a non-zero value so that the reset has something to clear.
    engine.m_nInvalidAreaCode = 514;
    Roll_Reset(engine, roll);
    EXPECT_EQ(engine.m_nInvalidAreaCode, 0);
    std::vector<uint8_t> frame(800 * 750);
    int completed = 0;
    for (int left = 200; left <= 400; left += 10, ++counter) {
        std::fill(frame.begin(), frame.end(), 0);
        // The texture depends on absolute coordinates, so overlapping strips agree and a stitched
        // pixel can be compared exactly.
        for (int y = 75; y < 675; ++y)
            for (int x = left; x < left + 200; ++x)
                frame[size_t(y * 800 + x)] = uint8_t(test::RidgeTexture(x, y));
        int now = 0;
        EXPECT_EQ(roll.ProcessFrame(frame, counter, {1, {left, left + 200, 75, 675}, 0}, now), -1);
        completed += now;
    }
    EXPECT_EQ(completed, 1);
    std::fill(frame.begin(), frame.end(), 0);
    int now = 0;
    ASSERT_EQ(roll.ProcessFrame(frame, counter, {0, {}, 0}, now), 0);
    EXPECT_EQ(engine.m_roll.result[size_t(400 * 800 + 500)], test::RidgeTexture(500, 400));
    // Column 300 lies outside the last strip (400 to 599) and the frame was zeroed before the
    // call, so its texture can only come from the finished roll being written back into the
    // caller's frame.
    EXPECT_EQ(frame[size_t(400 * 800 + 300)], test::RidgeTexture(300, 400));
}

} // namespace
} // namespace vx
