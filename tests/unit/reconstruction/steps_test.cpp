// Tone compression and the image steps of the reconstruction, on small hand-made images.
#include "sensor_scene.h"

#include "imaging/reconstruction/plane_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace vx {
namespace {

using test::MakeScene;
using test::Scene;

// On type 11 the bounds are in half-size pixels, so 0 to width / 2 covers the whole raw frame. The
// upper bounds are exclusive, as in the region that the scene brings along.
void SetRegion(FrameInfo& info, int x0, int x1, int y0, int y1)
{
    info.roiLeft = x0, info.roiRight = x1, info.roiTop = y0, info.roiBottom = y1;
}

struct Engine
{
    // Declared ahead of the references and sizes because members are initialised in declaration
    // order: e and sbd bind to objects that scene owns, and width and height are read through e.
    Scene scene;
    CVxAlgorithm& e;
    CSBD_Alg& sbd;
    int width, height;

    // The seed is fixed and the falloff stays at its default of 0, so the light is 1 across the
    // frame and the uniformity mask is an even 200.
    explicit Engine(int type)
        : scene(MakeScene({.deviceType = type, .seed = 1})), e(*scene.engine), sbd(*e.m_pSbd),
          width(e.m_geom.raw.width), height(e.m_geom.raw.height)
    {
    }
    // Index into a raw-size plane. Half-size and enlarged planes have another row length, so the
    // tests index those with their own width.
    size_t At(int x, int y) const { return size_t(y) * width + x; }
};

TEST(ToneCompression, BlankBrightAndUniformBlocksLeaveTheShadedImageAndAnIdentityTable)
{
    for (int level : {0, 100, 255}) {
        SCOPED_TRACE(level);
        // A new engine per level, so that the table of one level cannot answer for the next.
        Engine t(12);
        const std::vector<uint16_t> src(size_t(t.width) * t.height, uint16_t(level));
        // The preset 7 is none of the tested levels, so a pixel left unwritten lowers the count
        // below.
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
    // Sorted order together with the two end checks puts the entries in between into 0..1023 as
    // well. Equal neighbours are allowed.
    EXPECT_TRUE(std::is_sorted(table.begin(), table.end()));
    EXPECT_GE(table.front(), 0);
    EXPECT_LE(table.back(), 1023);
    // The address of v gives its index, which is why the lambda takes it by reference. An identity
    // table would pass the checks above although no tone had been compressed.
    EXPECT_FALSE(std::all_of(table.begin(), table.end(), [&](int32_t v) { return v == (&v - table.data()); }));
}

TEST(ImageSteps, TumarWhiteStretchUnderALowCeilingNeverTurnsDarkPixelsWhite)
{
    Engine t(11);
    SetRegion(t.e.m_frameInfo, 0, t.width / 2, 0, t.height / 2);
    // A small spot at 250 in a block of 40: P = 250 lies far above a ceiling of 100.
    std::vector<uint8_t> src(size_t(t.width) * t.height, 40), dst(src.size());
    // The spot is 10 x 10 raw pixels, while the region above is given in half-size ones.
    for (int y = 960; y < 970; ++y)
        for (int x = 1020; x < 1030; ++x)
            src[t.At(x, y)] = 250;
    t.sbd.m_nWhiteLevel = 100;
    t.sbd.StretchWhiteTumar(src.data(), dst.data());
    // The background of 40 goes down to black, and the spot ends exactly at the ceiling instead of
    // passing it.
    EXPECT_EQ(dst[t.At(500, 500)], 0);
    EXPECT_EQ(dst[t.At(1025, 965)], 100);

    // A block without a 12.5 % level of 4 or more: the region is copied, up to the frame's last column.
    std::fill(src.begin(), src.end(), uint8_t(2));
    // dst still holds the first stretch, with its 0 at (500, 500), so equality needs a fresh
    // write.
    t.sbd.StretchWhiteTumar(src.data(), dst.data());
    EXPECT_TRUE(dst == src);
}

TEST(ImageSteps, BrightnessBoostOfABlackFrameIsACopy)
{
    Engine t(11);
    const int w = t.width / 2, h = t.height / 2;
    // These planes are half-size. The preset 9 makes a step that returns early on black without
    // writing fail.
    std::vector<uint8_t> src(size_t(w) * h, 0), dst(src.size(), 9);
    t.sbd.BoostBrightness(src.data(), dst.data(), w, h);
    EXPECT_TRUE(dst == src);
    std::fill(src.begin(), src.end(), uint8_t(100)); // L = 100: gain trunc(100 x 0.4 + 100) / 100
    t.sbd.BoostBrightness(src.data(), dst.data(), w, h);
    // 100 x 0.4 + 100 = 140 is a gain of 1.4, which takes level 100 to 140.
    EXPECT_EQ(dst[0], 140);
}

TEST(ImageSteps, RareLevelOfOnePerMilleIsReplacedAndOfTwoIsKept)
{
    Engine t(11);
    // The widened region is 50 x 20 = 1000 pixels.
    SetRegion(t.e.m_frameInfo, 100, 123, 100, 108);
    // Doubled to raw pixels the region is 46 x 16, and four more in each direction give 50 x 20.
    // One copy is then exactly 1 per mille and two are 2, the two sides of the limit.
    for (int copies : {1, 2}) {
        std::vector<uint16_t> src(size_t(t.width) * t.height, 500), dst(src.size());
        // The copies lie at x = 210 and 220 in row 208, both inside the doubled region of 200..246
        // by 200..216.
        for (int i = 0; i < copies; ++i)
            src[t.At(210 + 10 * i, 208)] = 900;
        t.sbd.RemoveRareBrightLevels(src.data(), dst.data());
        // The single 900 takes on the 500 that surrounds it.
        EXPECT_EQ(dst[t.At(210, 208)], copies == 1 ? 500 : 900) << copies;
    }
}

TEST(ImageSteps, IsolatedPixelNeedsSevenDarkNeighbours)
{
    Engine t(11);
    SetRegion(t.e.m_frameInfo, 0, t.width / 2, 0, t.height / 2);
    std::vector<uint8_t> src(size_t(t.width) * t.height, 0), dst(src.size());
    src[t.At(100, 100)] = 200;                                                       // 8 dark neighbours
    // In a touching pair the other pixel is the one bright neighbour, so both still count as
    // isolated.
    src[t.At(300, 300)] = 200, src[t.At(301, 300)] = 200;                            // 7 each
    // The three form an L in which each pixel touches the other two, leaving 8 - 2 = 6 dark
    // neighbours, one too few for removal.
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
    // A plain copy would pass the per-pixel check, so at least one pixel has to come out darker.
    bool darkened = false;
    for (size_t i = 0; i < dst.size(); ++i) {
        ASSERT_LE(dst[i], t.scene.frame[i]) << i;
        darkened |= dst[i] < t.scene.frame[i];
    }
    EXPECT_TRUE(darkened);
    // The setting stays in the engine, hence its change after the first run. dst holds darkened
    // pixels by then, which the second run must overwrite with the frame's own.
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
    // The half-size plane is 100 throughout, so a difference between edge and inner pixels comes
    // from the windows and not from the picture.
    std::vector<uint8_t> half(size_t(w) * h, 100), out(half.size());
    tumar.sbd.EqualizeLocalMean(half.data(), out.data());
    const int inner = out[size_t(200) * w + 200];
    EXPECT_LT(inner, 100);
    // Column 299 is the region's last, since the bound 300 is exclusive. Its pixels must change,
    // but by no more than the inner one.
    for (int y = 100; y < 300; ++y) {
        ASSERT_LT(out[size_t(y) * w + 299], 100) << y;
        ASSERT_GE(out[size_t(y) * w + 299], inner) << y;
    }
    for (int x = 100; x < 300; ++x)
        ASSERT_LT(out[size_t(299) * w + x], 100) << x;
}

// The result chain of the enlarged types reads only the lit part of each image; over a frame that is 0
// outside its lit region every step gives what it gives over the whole image, also where the enlarged
// image's border mirrors lit pixels and where nothing is lit.
TEST(ImageSteps, ChainOverTheLitRegionGivesTheWholeImagesResult)
{
    Engine t(12);
    const int w = t.width, h = t.height;
    // The enlargement is 1.65 with 64 pixels added for the border, truncated to whole pixels: a
    // width of 1600 would give 2640 + 64 = 2704.
    const int width2 = int(w * 1.65 + 64.0), height2 = int(h * 1.65 + 64.0);
    const size_t enlarged = size_t(width2) * height2;
    t.sbd.m_nWhiteLevel = 255;
    // One region in the interior, a small one, one at the top left and one at the bottom right
    // corner, where the border mirrors lit pixels, and an empty one.
    const recon::Region regions[] = {
        {500, 1100, 250, 800}, {700, 740, 400, 440}, {0, 400, 0, 300}, {1300, w, 700, h}, {}};
    for (const recon::Region& region : regions) {
        SCOPED_TRACE(testing::Message() << region.x0 << ".." << region.x1 << " x " << region.y0 << ".." << region.y1);
        std::vector<uint16_t> frame(size_t(w) * h, 0);
        // Diagonal bands five pixels wide alternate between 200 and a texture of 40..136, so no
        // lit pixel is 0. At (500, 250) the band number is 750 / 5 = 150, even, giving 200; at
        // (505, 250) it is 151, giving 40 + 4285 % 97 = 57.
        for (int y = region.y0; y < region.y1; ++y)
            for (int x = region.x0; x < region.x1; ++x)
                frame[t.At(x, y)] = uint16_t((x + y) / 5 % 2 == 0 ? 200 : 40 + (x * 7 + y * 3) % 97);
        // The partial results start at 9, so what the region call leaves unwritten outside its
        // region shows up as a difference.
        std::vector<uint16_t> whole(frame.size()), part(frame.size(), 9);
        t.sbd.ShadeAndToneMap(frame.data(), whole.data(), w, h);
        // A copy, because the next call rewrites the engine's table.
        const std::vector<int32_t> wholeTable = t.sbd.m_toneTable;
        t.sbd.ShadeAndToneMap(frame.data(), part.data(), w, h, region);
        ASSERT_TRUE(part == whole);
        ASSERT_TRUE(t.sbd.m_toneTable == wholeTable);

        std::vector<uint16_t> wholeUp(enlarged), partUp(enlarged, 9);
        ResizeUpWithBorder(frame.data(), w, h, wholeUp.data(), width2, height2);
        // The returned region is in enlarged coordinates, and the later steps take it as their lit
        // part. The loop below checks what they rely on: outside it the enlarged image is 0.
        const recon::Region lit = ResizeUpWithBorder(frame.data(), w, h, partUp.data(), width2, height2, region);
        ASSERT_TRUE(partUp == wholeUp);
        for (int y = 0; y < height2; ++y)
            for (int x = 0; x < width2; ++x) {
                if (x < lit.x0 || x >= lit.x1 || y < lit.y0 || y >= lit.y1) {
                    ASSERT_EQ(wholeUp[size_t(y) * width2 + x], 0) << x << ", " << y;
                }
            }

        std::vector<uint16_t> wholeRare(enlarged), partRare(enlarged, 9);
        RemoveRareBrightLevelsEnlarged(wholeUp.data(), wholeRare.data(), width2, height2);
        RemoveRareBrightLevelsEnlarged(partUp.data(), partRare.data(), width2, height2, lit);
        ASSERT_TRUE(partRare == wholeRare);
        // The smoothing writes back into the two enlarged planes, so from here they hold its
        // result.
        t.sbd.SmoothAdaptiveEnlarged(wholeRare.data(), wholeUp.data(), width2, height2);
        t.sbd.SmoothAdaptiveEnlarged(partRare.data(), partUp.data(), width2, height2, lit);
        ASSERT_TRUE(partUp == wholeUp);

        std::vector<uint8_t> bytes(enlarged), wholeDark(enlarged), partDark(enlarged, 9);
        // Levels above 255 are capped before the narrowing; a bare cast would turn 256 into 0.
        std::transform(wholeUp.begin(), wholeUp.end(), bytes.begin(),
                       [](uint16_t v) { return uint8_t(std::min<int>(v, 255)); });
        t.sbd.DarkenRidgesEnlarged(bytes.data(), wholeDark.data(), width2, height2);
        t.sbd.DarkenRidgesEnlarged(bytes.data(), partDark.data(), width2, height2, lit);
        ASSERT_TRUE(partDark == wholeDark);
        std::vector<uint8_t> wholeWhite(enlarged), partWhite(enlarged, 9);
        t.sbd.StretchWhiteEnlarged(wholeDark.data(), wholeWhite.data(), width2, height2);
        t.sbd.StretchWhiteEnlarged(partDark.data(), partWhite.data(), width2, height2, lit);
        ASSERT_TRUE(partWhite == wholeWhite);
        std::vector<uint8_t> wholeOut(frame.size()), partOut(frame.size(), 9);
        ResizeDownFromBorder(wholeWhite.data(), width2, height2, wholeOut.data(), w, h);
        ResizeDownFromBorder(partWhite.data(), width2, height2, partOut.data(), w, h, lit);
        EXPECT_TRUE(partOut == wholeOut);
        // Two black images would compare equal too, so a lit region must leave something bright.
        // The empty region is exempt, as its frame is black.
        if (!region.Empty()) {
            EXPECT_GT(std::count_if(wholeOut.begin(), wholeOut.end(), [](uint8_t v) { return v > 0; }), 0);
        }
    }
}

} // namespace
} // namespace vx
