#include "engine_fixtures.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

using test::MakeEngine;

std::vector<uint8_t> Rectangle(int width, int height, int x0, int x1, int y0, int y1, uint8_t level)
{
    std::vector<uint8_t> frame(size_t(width) * size_t(height), 0);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            frame[size_t(y) * width + x] = level;
    return frame;
}

TEST(FingerDetection, TarvenDetectorMeasuresAnEvenFinger)
{
    auto f = MakeEngine(1);
    CVxAlgorithm& e = *f.engine;
    const auto frame = Rectangle(1088, 1022, 400, 699, 300, 699, 70);
    EXPECT_EQ(e.Finger_IsPresent(frame.data(), 100), 1);
    int32_t area = 0, x = 0, y = 0;
    EXPECT_EQ(e.Finger_Detect(frame.data(), &area, &x, &y), 70);
    EXPECT_EQ(area, 2552);
    EXPECT_EQ(x, 462);
    EXPECT_EQ(y, 427);
    EXPECT_EQ(e.m_frameInfo.roiLeft, 371);
    EXPECT_EQ(e.m_frameInfo.roiRight, 723);
    EXPECT_EQ(e.m_frameInfo.roiTop, 276);
    EXPECT_EQ(e.m_frameInfo.roiBottom, 724);
}

TEST(FingerDetection, RimbaReducedDetectorTakesTheDarkOffset)
{
    auto f = MakeEngine(13);
    CVxAlgorithm& e = *f.engine;
    const auto frame = Rectangle(400, 500, 100, 299, 100, 399, 90);
    int32_t area = 0, x = 0, y = 0, mean = 0, bright = 0;
    EXPECT_EQ(e.Finger_DetectReduced(frame.data(), &area, &x, &y, &mean, &bright), 80);
    EXPECT_EQ(area, 2016);
    EXPECT_EQ(x, 257);
    EXPECT_EQ(y, 307);
    EXPECT_EQ(e.m_frameInfo.roiLeft, 20);
    EXPECT_EQ(e.m_frameInfo.roiRight, 183);
    EXPECT_EQ(e.m_frameInfo.roiTop, 4);
    EXPECT_EQ(e.m_frameInfo.roiBottom, 243);
    EXPECT_EQ(e.m_pSbd->m_nFingerMeanLevel, 80);
    EXPECT_GT(e.m_pSbd->m_nFingerPixelCount, 0);
    EXPECT_EQ(e.Finger_IsPresentReduced(frame.data(), 100), 1);
    EXPECT_GT(e.m_frameInfo.presentCount, 100);
}

TEST(FingerDetection, EmptyPlatenIsNoFingerOnEveryMember)
{
    for (int type : {1, 4, 7, 11, 12, 13, 14}) {
        auto f = MakeEngine(type);
        CVxAlgorithm& e = *f.engine;
        const std::vector<uint8_t> black(size_t(e.m_geom.frameBufferSize), 0);
        const uint8_t* p = black.data();
        int32_t area = -1, x = 0, y = 0, extra = -1, extra2 = -1;
        const int presence[8] = {e.Finger_IsPresent(p, 100),           e.Finger_IsPresentType14(p, 100),
                                 e.Finger_IsPresentReduced(p, 100),    e.Finger_IsPresentZeph7(p, 100),
                                 e.Finger_IsPresentZeph7Zoom2(p, 100), e.Finger_IsPresentTumar(p, 100),
                                 e.Finger_IsPresentTumarZoom2(p, 100), e.Finger_IsPresentType4Zoom2(p, 100)};
        for (int result : presence)
            EXPECT_EQ(result, 0) << "type " << type;
        EXPECT_EQ(e.m_frameInfo.presentCount, 0);
        const int detected[9] = {e.Finger_Detect(p, &area, &x, &y),
                                 e.Orvello_DetectFinger(p, &area, &x, &y),
                                 e.Orvello_DetectFingerBinned(p, &area, &x, &y),
                                 e.Finger_DetectType14(p, &area, &x, &y, &extra),
                                 e.Finger_DetectReduced(p, &area, &x, &y, &extra, &extra2),
                                 e.Finger_DetectReducedZoom2(p, &area, &x, &y, &extra),
                                 e.Finger_DetectTumar(p, &area, &x, &y, &extra),
                                 e.Finger_DetectTumarZoom2(p, &area, &x, &y, &extra),
                                 e.Finger_DetectValdorin(p, &area, &x, &y)};
        for (int result : detected)
            EXPECT_EQ(result, 0) << "type " << type;
        EXPECT_EQ(area, 0);
        EXPECT_EQ(x, -1);
        EXPECT_EQ(y, -1);
        const FrameInfo& info = e.m_frameInfo;
        EXPECT_EQ(info.roiLeft + info.roiRight + info.roiTop + info.roiBottom, 4) << "type " << type;
    }
}

TEST(FingerDetection, FingerAtTheEdgesKeepsTheRegionInsideTheFrame)
{
    auto f = MakeEngine(1);
    CVxAlgorithm& e = *f.engine;
    const auto frame = test::DrawEdgeToEdgeFinger(1088, 1022);
    int32_t area = 0, x = 0, y = 0;
    EXPECT_GT(e.Finger_Detect(frame.data(), &area, &x, &y), 0);
    EXPECT_EQ(e.m_frameInfo.roiLeft, 1);
    EXPECT_EQ(e.m_frameInfo.roiTop, 1);
    EXPECT_EQ(e.m_frameInfo.roiRight, 1088 - 2);
    EXPECT_EQ(e.m_frameInfo.roiBottom, 1022 - 2);
}

TEST(FingerDetection, SmallFingerReportsItsAreaButNoBrightness)
{
    auto f = MakeEngine(1);
    CVxAlgorithm& e = *f.engine;
    // About 9 x 7 reduced cells: the threshold of the 3 x 3 means grows the mask by a ring, the erosion
    // takes it off again, and fewer than 100 cells remain.
    const auto frame = Rectangle(1088, 1022, 500, 500 + 9 * 1088 / 160 - 1, 500, 500 + 7 * 1022 / 150 - 1, 90);
    int32_t area = 0, x = 0, y = 0;
    EXPECT_EQ(e.Finger_Detect(frame.data(), &area, &x, &y), 0);
    EXPECT_GT(area, 0);
    EXPECT_LT(area, 100);
    EXPECT_EQ(x, -1);
}

} // namespace
} // namespace vx
