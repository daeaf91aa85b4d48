#include "analysis/tumar_segmentation.h"

#include "tumar_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace vx {
namespace {

using test::TumarEngine;

TEST(TumarSegmentation, TheWarpedMaskKeepsWhatLiesAbove250AndCellsWithoutASourceStayEmpty)
{
    TumarEngine t;
    CVxAlgorithm& a = *t.engine;
    const ReducedGeometry& g = a.m_geom.reducedFinal;
    const int wf = t.model.geometry.imageWidth;
    const int rawWidth = t.model.geometry.rawWidth;
    std::fill(a.m_pSbd->m_finalRemap.begin(), a.m_pSbd->m_finalRemap.end(), 0xFFFFFFFFu);
    // Final pixels of two reduced cells take their value from raw pixels whose cells hold 250 and 251 all
    // round; weights 31/32 and 1/32 give back the cell value exactly.
    struct Case
    {
        int cellX, cellY, level, expected;
    };
    const Case cases[] = {{40, 40, 250, 0}, {80, 40, 251, 255}};
    for (const Case& c : cases) {
        const int finalX = (c.cellX - g.marginCol) * 5, finalY = (c.cellY - g.marginRow) * 5;
        const int rawX = (c.cellX - g.marginCol) * rawWidth / g.width;
        const int rawY = (c.cellY - g.marginRow) * t.model.geometry.rawHeight / g.height;
        a.m_pSbd->m_finalRemap[size_t(finalY) * wf + finalX] = uint32_t(rawY * rawWidth + rawX) << 10 | 31u << 5 | 31u;
        for (int dy = -1; dy <= 2; ++dy)
            for (int dx = -1; dx <= 2; ++dx) {
                const size_t at = size_t(c.cellY + dy) * g.paddedWidth + c.cellX + dx;
                a.m_pReducedMask[at] = uint8_t(c.level);
                a.m_pReducedFrame[at] = uint8_t(c.level / 2);
            }
    }
    std::vector<uint8_t> mask(size_t(g.PlaneSize()), 7), grey(size_t(g.PlaneSize()), 7);
    Seg_MapMaskThroughLensMap(a, mask, grey);
    for (const Case& c : cases) {
        const size_t at = size_t(c.cellY) * g.paddedWidth + c.cellX;
        EXPECT_EQ(mask[at], c.expected) << c.level;
        EXPECT_EQ(grey[at], c.level / 2) << c.level;
    }
    EXPECT_EQ(std::count(mask.begin(), mask.end(), 255), 1) << "every other cell has no source";
    EXPECT_EQ(std::count_if(grey.begin(), grey.end(), [](uint8_t v) { return v != 0; }), 2);
}

// A half-size frame: dark, with bright ridges in a rectangle of the given half-frame pixels.
std::vector<uint8_t> HalfFrameWithFinger(int left, int top, int right, int bottom)
{
    std::vector<uint8_t> half(size_t(1028) * 964, 4);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            half[size_t(y) * 1028 + x] = (y / 5) % 2 ? 160 : 60;
    return half;
}

TEST(TumarSegmentation, TheFingerMaskMeasuresTheFingerAndItsRegionInHalfFrameUnits)
{
    TumarEngine t;
    CVxAlgorithm& a = *t.engine;
    int area = 0, cx = 0, cy = 0;
    const std::vector<uint8_t> finger = HalfFrameWithFinger(300, 200, 500, 600);
    EXPECT_GT(Finger_SegmentTumar(a, finger.data(), &area, &cx, &cy), 0);
    EXPECT_GT(area, 1000);
    const FrameInfo& roi = a.m_frameInfo;
    EXPECT_NEAR(roi.roiLeft, 300 - 30, 12);
    EXPECT_NEAR(roi.roiRight, 500 + 36, 12);
    EXPECT_NEAR(roi.roiTop, 200 - 46, 12);
    EXPECT_NEAR(roi.roiBottom, 600 + 46, 12);
    // The centre is in reduced cells times the divisor, margins included.
    EXPECT_NEAR(cx, (400 * 320 / 1028 + 12) * 5, 30);
    EXPECT_NEAR(cy, (400 * 300 / 964 + 12) * 5, 30);

    // A finger at the left edge keeps the region's lower bound; a speck is no finger.
    const std::vector<uint8_t> atEdge = HalfFrameWithFinger(0, 200, 200, 600);
    Finger_SegmentTumar(a, atEdge.data(), &area, &cx, &cy);
    EXPECT_EQ(a.m_frameInfo.roiLeft, 1);
    const std::vector<uint8_t> speck = HalfFrameWithFinger(500, 500, 520, 520);
    EXPECT_EQ(Finger_SegmentTumar(a, speck.data(), &area, &cx, &cy), 0);
    EXPECT_LT(area, 100);
}

} // namespace
} // namespace vx
