// Remap tables and the geometric steps of the reconstruction.
#include "sensor_scene.h"

#include "imaging/reconstruction/plane_steps.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vx {
namespace {

using test::MakeScene;
using test::Scene;

struct Word
{
    uint32_t source;
    int wx, wy;
};

Word Split(uint32_t word)
{
    return {word >> 10, int((word >> 5) & 31u), int(word & 31u)};
}

TEST(RemapTables, TumarCentreMapsBelowTheFrameCentreAndTheModelFollowsTheFirmware)
{
    Scene scene = MakeScene({.deviceType = 11, .seed = 1});
    CVxAlgorithm& e = *scene.engine;
    const std::vector<uint32_t>& table = e.m_pSbd->m_finalRemap;
    ASSERT_EQ(table.size(), 2400001u); // one word per final pixel and the cache's check word
    const auto columnAt = [&](int x, int y) { return int(Split(table[size_t(y) * 1600 + x]).source % 2056); };

    e.m_pModel->identity.firmwareVersion = 0x03000000;
    e.Tumar_BuildUndistortMap();
    const Word centre = Split(table[size_t(750) * 1600 + 800]);
    EXPECT_EQ(centre.source, 1993292u); // raw pixel (1028, 969): 5 rows below the frame's centre
    EXPECT_EQ(centre.wx, 16);
    EXPECT_EQ(centre.wy, 16);
    EXPECT_EQ(columnAt(1200, 750), 1521); // the polynomial

    e.m_pModel->identity.firmwareVersion = 0x0300FFFF;
    e.Tumar_BuildUndistortMap();
    EXPECT_EQ(columnAt(1200, 750), 1521);
    e.m_pModel->identity.firmwareVersion = 0x03010000;
    e.Tumar_BuildUndistortMap();
    EXPECT_EQ(columnAt(1200, 750), 1517); // the 11-point table
}

TEST(RemapTables, Type14CentreIsTheHalfFrameCentreAndWeightsFitTheirFields)
{
    Scene scene = MakeScene({.deviceType = 14, .seed = 1});
    const std::vector<uint32_t>& table = scene.engine->m_pSbd->m_finalRemap14;
    ASSERT_EQ(table.size(), 200001u);
    const Word centre = Split(table[size_t(250) * 400 + 200]);
    EXPECT_EQ(centre.source, uint32_t(304 * 512 + 256));
    EXPECT_EQ(centre.wx, 16);
    EXPECT_EQ(centre.wy, 16);
    for (size_t i = 0; i + 1 < table.size(); ++i) {
        if (table[i] != 0xFFFFFFFFu) {
            ASSERT_LT(Split(table[i]).source, 512u * 608u) << i;
        }
    }
}

TEST(RemapTables, OutputPixelsWithoutASourceKeepTheirFill)
{
    Scene scene = MakeScene({.deviceType = 11, .seed = 1});
    CVxAlgorithm& e = *scene.engine;
    CSBD_Alg& sbd = *e.m_pSbd;
    // A far centre offset widens the view past the raw frame; a word past the frame's end
    // (a damaged cache file) must not be read either.
    e.m_nPpiHor = -1000;
    e.Tumar_BuildUndistortMap();
    sbd.m_finalRemap[0] = 0xFFFFFC00u;
    const std::vector<uint8_t> frame(size_t(e.m_geom.raw.size), 90);
    e.m_frameInfo = FrameInfo{};
    e.m_frameInfo.roiRight = e.m_geom.raw.width / 2;
    e.m_frameInfo.roiBottom = e.m_geom.raw.height / 2;
    std::vector<uint8_t> out(size_t(e.m_geom.final.size));
    const auto countOf = [&](uint8_t v) { return std::count(out.begin(), out.end(), v); };
    const long noSource = std::count(sbd.m_finalRemap.begin(), sbd.m_finalRemap.end() - 1, 0xFFFFFFFFu) + 1;
    ASSERT_GT(noSource, 1000);

    sbd.RemapBilinearInRoi(frame.data(), out.data());
    EXPECT_EQ(countOf(0), noSource);
    sbd.RemapCubic(frame.data(), out.data());
    EXPECT_EQ(countOf(0), noSource);
    sbd.RemapInverted(frame.data(), out.data());
    EXPECT_EQ(countOf(255), noSource);
    EXPECT_EQ(countOf(255 - 90), long(out.size()) - noSource);
}

TEST(RemapTables, AdaptiveRemapOfAnEvenFrameIsEven)
{
    Scene scene = MakeScene({.deviceType = 11, .seed = 1});
    CVxAlgorithm& e = *scene.engine;
    const std::vector<uint8_t> frame(size_t(e.m_geom.raw.size), 120);
    e.m_frameInfo = FrameInfo{};
    e.m_frameInfo.roiLeft = 200, e.m_frameInfo.roiRight = 800;
    e.m_frameInfo.roiTop = 200, e.m_frameInfo.roiBottom = 800;
    std::vector<uint8_t> out(size_t(e.m_geom.final.size));
    e.m_pSbd->RemapAdaptive(frame.data(), out.data());
    const int Wf = e.m_geom.final.width;
    // The mapped region (2 x0 Wf / W .. 2 x1 Wf / W) is 120 throughout, up to its right and bottom edges.
    for (int y = 2 * 200 * 1500 / 1928; y < 2 * 800 * 1500 / 1928; ++y)
        for (int x = 2 * 200 * Wf / 2056; x < 2 * 800 * Wf / 2056; ++x)
            ASSERT_EQ(out[size_t(y) * Wf + x], 120) << x << ", " << y;
}

TEST(PlaneSteps, EnlargementAndReductionKeepAnEvenImageAndItsSize)
{
    constexpr int w = 120, h = 100;
    const int width2 = int(w * 1.65 + 64), height2 = int(h * 1.65 + 64);
    std::vector<uint16_t> src(size_t(w) * h, 300), enlarged(size_t(width2) * height2, 0);
    ResizeUpWithBorder(src.data(), w, h, enlarged.data(), width2, height2);
    EXPECT_TRUE(std::all_of(enlarged.begin(), enlarged.end(), [](uint16_t v) { return v == 300; }));

    std::vector<uint8_t> bytes(enlarged.size(), 77), reduced(size_t(w) * h, 0);
    ResizeDownFromBorder(bytes.data(), width2, height2, reduced.data(), w, h);
    EXPECT_TRUE(std::all_of(reduced.begin(), reduced.end(), [](uint8_t v) { return v == 77; }));
}

TEST(PlaneSteps, DecimationKeepsEverySecondPixelOfEverySecondRow)
{
    const std::vector<uint8_t> src = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    std::vector<uint8_t> dst(2, 0);
    Downsample2x(src.data(), dst.data(), 5, 3); // the odd last column and row have no place
    EXPECT_EQ(dst, (std::vector<uint8_t>{1, 3}));
}

} // namespace
} // namespace vx
