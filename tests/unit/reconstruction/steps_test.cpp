// Tone compression and the image steps of the reconstruction, on small hand-made images.
#include "sensor_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace vx {
namespace {

using test::MakeScene;
using test::Scene;

void SetRegion(FrameInfo& info, int x0, int x1, int y0, int y1)
{
    info.roiLeft = x0, info.roiRight = x1, info.roiTop = y0, info.roiBottom = y1;
}

struct Engine
{
    Scene scene;
    CVxAlgorithm& e;
    CSBD_Alg& sbd;
    int width, height;

    explicit Engine(int type)
        : scene(MakeScene({.deviceType = type, .seed = 1})), e(*scene.engine), sbd(*e.m_pSbd),
          width(e.m_geom.raw.width), height(e.m_geom.raw.height)
    {
    }
    size_t At(int x, int y) const { return size_t(y) * width + x; }
};

TEST(ToneCompression, BlankBrightAndUniformBlocksLeaveTheShadedImageAndAnIdentityTable)
{
    for (int level : {0, 100, 255}) {
        SCOPED_TRACE(level);
        Engine t(12);
        const std::vector<uint16_t> src(size_t(t.width) * t.height, uint16_t(level));
        std::vector<uint16_t> dst(src.size(), 7);
        t.sbd.ShadeAndToneMap(src.data(), dst.data(), t.width, t.height); // the scene's mask shades nothing here
        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ(t.sbd.m_toneTable[size_t(i)], i) << i;
        EXPECT_EQ(std::count(dst.begin(), dst.end(), uint16_t(level)), ptrdiff_t(dst.size()));
    }
}

TEST(ToneCompression, ToneTableOfAPrintIsAFullRisingInverse)
{
    Engine t(12);
    t.e.m_frameInfo = t.scene.region;
    std::vector<uint16_t> src(t.scene.frame.begin(), t.scene.frame.end()), dst(src.size());
    t.sbd.ShadeAndToneMap(src.data(), dst.data(), t.width, t.height);
    const std::vector<int32_t>& table = t.sbd.m_toneTable;
    EXPECT_TRUE(std::is_sorted(table.begin(), table.end()));
    EXPECT_GE(table.front(), 0);
    EXPECT_LE(table.back(), 1023);
    EXPECT_FALSE(std::all_of(table.begin(), table.end(), [&](int32_t v) { return v == (&v - table.data()); }));
}

TEST(ImageSteps, TumarWhiteStretchUnderALowCeilingNeverTurnsDarkPixelsWhite)
{
    Engine t(11);
    SetRegion(t.e.m_frameInfo, 0, t.width / 2, 0, t.height / 2);
    // A small spot at 250 in a block of 40: P = 250 lies far above a ceiling of 100.
    std::vector<uint8_t> src(size_t(t.width) * t.height, 40), dst(src.size());
    for (int y = 960; y < 970; ++y)
        for (int x = 1020; x < 1030; ++x)
            src[t.At(x, y)] = 250;
    t.sbd.m_nWhiteLevel = 100;
    t.sbd.StretchWhiteTumar(src.data(), dst.data());
    EXPECT_EQ(dst[t.At(500, 500)], 0);
    EXPECT_EQ(dst[t.At(1025, 965)], 100);

    // A block without a 12.5 % level of 4 or more: the region is copied, up to the frame's last column.
    std::fill(src.begin(), src.end(), uint8_t(2));
    t.sbd.StretchWhiteTumar(src.data(), dst.data());
    EXPECT_TRUE(dst == src);
}

TEST(ImageSteps, BrightnessBoostOfABlackFrameIsACopy)
{
    Engine t(11);
    const int w = t.width / 2, h = t.height / 2;
    std::vector<uint8_t> src(size_t(w) * h, 0), dst(src.size(), 9);
    t.sbd.BoostBrightness(src.data(), dst.data(), w, h);
    EXPECT_TRUE(dst == src);
    std::fill(src.begin(), src.end(), uint8_t(100)); // L = 100: gain trunc(100 x 0.4 + 100) / 100
    t.sbd.BoostBrightness(src.data(), dst.data(), w, h);
    EXPECT_EQ(dst[0], 140);
}

TEST(ImageSteps, RareLevelOfOnePerMilleIsReplacedAndOfTwoIsKept)
{
    Engine t(11);
    // The widened region is 50 x 20 = 1000 pixels.
    SetRegion(t.e.m_frameInfo, 100, 123, 100, 108);
    for (int copies : {1, 2}) {
        std::vector<uint16_t> src(size_t(t.width) * t.height, 500), dst(src.size());
        for (int i = 0; i < copies; ++i)
            src[t.At(210 + 10 * i, 208)] = 900;
        t.sbd.RemoveRareBrightLevels(src.data(), dst.data());
        EXPECT_EQ(dst[t.At(210, 208)], copies == 1 ? 500 : 900) << copies;
    }
}

TEST(ImageSteps, IsolatedPixelNeedsSevenDarkNeighbours)
{
    Engine t(11);
    SetRegion(t.e.m_frameInfo, 0, t.width / 2, 0, t.height / 2);
    std::vector<uint8_t> src(size_t(t.width) * t.height, 0), dst(src.size());
    src[t.At(100, 100)] = 200;                                                       // 8 dark neighbours
    src[t.At(300, 300)] = 200, src[t.At(301, 300)] = 200;                            // 7 each
    src[t.At(500, 500)] = 200, src[t.At(501, 500)] = 200, src[t.At(500, 501)] = 200; // 6 for the corner pixel
    t.sbd.RemoveIsolatedPixels(src.data(), dst.data());
    EXPECT_EQ(dst[t.At(100, 100)], 0);
    EXPECT_EQ(dst[t.At(300, 300)], 0);
    EXPECT_EQ(dst[t.At(500, 500)], 200);
}

TEST(ImageSteps, RidgeDarkeningNeverBrightensAndStrengthZeroChangesNothing)
{
    Engine t(6);
    t.e.m_frameInfo = t.scene.region;
    std::vector<uint8_t> dst(t.scene.frame.size());
    t.sbd.DarkenRidges(t.scene.frame.data(), dst.data());
    bool darkened = false;
    for (size_t i = 0; i < dst.size(); ++i) {
        ASSERT_LE(dst[i], t.scene.frame[i]) << i;
        darkened |= dst[i] < t.scene.frame[i];
    }
    EXPECT_TRUE(darkened);
    t.sbd.SetTextParameter(5, 0.0);
    t.sbd.DarkenRidges(t.scene.frame.data(), dst.data());
    EXPECT_TRUE(dst == t.scene.frame);
}

TEST(ImageSteps, WindowsAtTheRegionsRightEdgeSumOnlyWhatLiesInside)
{
    // An even region: the darkening finds every pixel at its local mean up to the region's edges, and the
    // local-mean equalisation pulls its edge pixels less than its inner ones, never not at all.
    Engine t(6);
    SetRegion(t.e.m_frameInfo, 100, 300, 100, 300);
    std::vector<uint8_t> src(size_t(t.width) * t.height, 0), dst(src.size());
    for (int y = 98; y < 602; ++y)
        for (int x = 98; x < 602; ++x)
            src[t.At(x, y)] = 100;
    t.sbd.DarkenRidges(src.data(), dst.data());
    EXPECT_TRUE(dst == src);

    Engine tumar(11);
    const int w = tumar.width / 2, h = tumar.height / 2;
    SetRegion(tumar.e.m_frameInfo, 100, 300, 100, 300);
    std::vector<uint8_t> half(size_t(w) * h, 100), out(half.size());
    tumar.sbd.EqualizeLocalMean(half.data(), out.data());
    const int inner = out[size_t(200) * w + 200];
    EXPECT_LT(inner, 100);
    for (int y = 100; y < 300; ++y) {
        ASSERT_LT(out[size_t(y) * w + 299], 100) << y;
        ASSERT_GE(out[size_t(y) * w + 299], inner) << y;
    }
    for (int x = 100; x < 300; ++x)
        ASSERT_LT(out[size_t(299) * w + x], 100) << x;
}

} // namespace
} // namespace vx
