/*
 * Checks the image conditioning steps of CVxAlgorithm: gain tables, dark level and offset,
 * contrast, hot and defect pixels, undistortion and resizing. MakeEngine builds an engine for a
 * numbered device type, which fixes the frame sizes and some per-type rules. The steps share state
 * in the engine rather than passing it along, so a test first fills the members a step reads, such
 * as m_frameInfo with its region, dark level and brightness, or the tables built by a Calib_
 * method, and then calls that one step. Expected values are worked out by hand from tiny changes
 * to even frames.
 */
#include "engine_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace vx {
namespace {

using test::MakeEngine;

TEST(Conditioning, ContrastTablesLiftTheDarkTones)
{
    auto f = MakeEngine(1);
    f.engine->Image_BuildContrastTables();
    // The tables lie one after another, 256 bytes each, so table n maps value v at n * 256 + v.
    // Higher tables lift more: 128 becomes 192 in table 12 and 224 in table 24.
    const uint8_t* t = f.engine->m_pContrastTables.data();
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(t[i], i) << "table 0 is the identity";
    EXPECT_EQ(t[12 * 256 + 64], 112);
    EXPECT_EQ(t[12 * 256 + 128], 192);
    EXPECT_EQ(t[24 * 256 + 128], 224);
    EXPECT_EQ(t[47 * 256 + 64], 194);
}

TEST(Conditioning, GainInTheRegionEvensOutTheWhiteFrame)
{
    auto f = MakeEngine(2); // 800 x 750, plain copy to the final geometry
    CVxAlgorithm& e = *f.engine;
    const int W = 800, H = 750;
    std::vector<uint8_t> mask(size_t(W * H), 200), frame(size_t(W * H), 80);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < 150; ++x) {
            mask[size_t(y * W + x)] = 100;
            frame[size_t(y * W + x)] = 40;
        }
    // The gain is the shortfall from the reference level in 1024ths: where the mask is 100 instead
    // of 200 it is (200 - 100) * 1024 / 100 = 1024. Applied to the frame, 40 + 40 * 1024 / 1024 =
    // 80, the same as the columns with no shortfall.
    e.Calib_BuildGainTables(mask.data());
    e.m_frameInfo.roiLeft = 0;
    e.m_frameInfo.roiRight = W - 1;
    e.m_frameInfo.roiTop = 0;
    e.m_frameInfo.roiBottom = H - 1;
    std::vector<uint8_t> out(size_t(W * H));
    e.Image_ApplyGainInRoi(frame.data(), out.data());
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 80; }));
}

TEST(Conditioning, GainsKeepTheLow16BitsOfTheQuotient)
{
    auto f = MakeEngine(2);
    CVxAlgorithm& e = *f.engine;
    std::vector<uint8_t> white(800 * 750, 255);
    // (255 - 1) * 1024 / 1 does not fit the signed 16-bit entry, and 260096 - 4 * 65536 leaves
    // -2048. The second pixel checks that a white level of 0 is not divided by.
    white[0] = 1;   // 260,096 -> -2,048
    white[1] = 0;   // no gain
    white[2] = 128; // about double
    e.Calib_BuildGainTables(white.data());
    EXPECT_EQ(e.m_pRawGain[0], -2048);
    EXPECT_EQ(e.m_pRawGain[1], 0);
    EXPECT_EQ(e.m_pRawGain[2], (127 * 1024) / 128);
    EXPECT_EQ(e.m_pRawGain[3], 0);
}

// The VALDORIN dark level measures how far the lit frame rises above the background away from the finger:
// the sensor's black level, which both frames share, is not part of it, however the noise falls.
TEST(Conditioning, TheBackgroundDarkLevelIsTheRiseOverTheBackground)
{
    // The expected levels equal 5 plus the mean rise of the brighter half, with dips counted as 0.
    // A rise of 2 on every second pixel has a mean of 1 and gives 6; a lower half rising by 8 has
    // a mean of 4 and gives 9, whatever the upper half does.
    struct Case
    {
        const char* what;
        int blackLevel;
        int upperRise, lowerRise; // added to every second pixel of the upper and the lower half
        int expected;
    };
    for (const Case c : {Case{"same frame", 40, 0, 0, 5}, Case{"noise", 40, 2, 2, 6},
                         Case{"no black level", 0, 2, 2, 6}, Case{"lower half brighter", 40, 2, 8, 9}}) {
        auto f = MakeEngine(2);
        CVxAlgorithm& e = *f.engine;
        const int width = e.m_geom.raw.width, height = e.m_geom.raw.height;
        // The background sits 2 above the black level so that the dips of 2 below it stay at or
        // above 0 even when the black level is 0; a uint8_t would wrap to 254 otherwise.
        std::fill(e.m_pBackgroundFrame.begin(), e.m_pBackgroundFrame.end(), uint8_t(c.blackLevel + 2));
        std::vector<uint8_t> frame(e.m_pBackgroundFrame.size());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int rise = y < height / 2 ? c.upperRise : c.lowerRise;
                const int fall = rise != 0 ? 2 : 0; // the other pixels dip below the background
                // The checkerboard gives both halves an equal share of rising and dipping pixels,
                // so a plain average of the noise case would be 0 and hide the rise.
                frame[size_t(y) * width + x] = uint8_t(c.blackLevel + 2 + ((x + y) % 2 ? rise : -fall));
            }
        e.Image_EstimateDarkLevelBackground(frame.data());
        EXPECT_EQ(e.m_frameInfo.darkLevel, c.expected) << c.what;
    }
}

TEST(Conditioning, DarkOffsetComesFromTheTableCappedByTheDarkLevel)
{
    struct Case
    {
        int type, contrast, darkLevel, expectedOffset;
    };
    // The first two rows show the offset growing with contrast, from 11 to 18. The third caps 18
    // at the dark level of 9. Type 7 is not capped: its offset stays at 14 with the same dark
    // level.
    for (const Case c : {Case{1, 34, 40, 18}, Case{1, 0, 40, 11}, Case{1, 34, 9, 9}, Case{7, 34, 9, 14}}) {
        auto f = MakeEngine(c.type);
        f.engine->m_frameInfo.darkLevel = c.darkLevel;
        const uint8_t src[3] = {100, 5, 255};
        uint8_t dst[3];
        f.engine->Image_SubtractDarkOffset(src, dst, 3, c.contrast);
        EXPECT_EQ(dst[0], 100 - c.expectedOffset) << "type " << c.type << " contrast " << c.contrast;
        // The pixel of 5 is smaller than the offsets in the table, so the subtraction must stop at
        // 0 instead of wrapping.
        EXPECT_EQ(dst[1], std::max(0, 5 - c.expectedOffset));
    }
}

TEST(Conditioning, DarkLevelIsTheSmallestCornerMaximumBelow60)
{
    auto f = MakeEngine(1);
    std::vector<uint8_t> frame(1088 * 1022, 70); // every corner pixel at or above 60: dark level 0
    f.engine->Image_EstimateDarkLevel(frame.data());
    EXPECT_EQ(f.engine->m_frameInfo.darkLevel, 0);
    std::fill(frame.begin(), frame.end(), 20);
    // The last pixel, in the bottom right corner, is darker than its surroundings, so that
    // corner's maximum remains 20; the smallest pixel would wrongly give 12. The 30 raises the top
    // left maximum, which loses to the other corners' 20.
    frame[1088 * 1021 + 1087] = 12;
    frame[5] = 30;
    f.engine->Image_EstimateDarkLevel(frame.data());
    EXPECT_EQ(f.engine->m_frameInfo.darkLevel, 20);
}

TEST(Conditioning, StretchKeepsAnEmptyPlatenBlackAndLiftsAnEvenLevelToWhite)
{
    auto f = MakeEngine(1);
    CVxAlgorithm& e = *f.engine;
    const ReducedGeometry& g = e.m_geom.reducedFinal;
    // The frame is rebuilt before each stretch because the stretch works in place. Only the inner
    // area gets the level; the margin around it is 0, as padding.
    auto fillInner = [&](uint8_t v) {
        std::fill(e.m_pReducedFrame.begin(), e.m_pReducedFrame.end(), uint8_t(0));
        for (int r = g.marginRow; r < g.marginRow + g.height; ++r)
            for (int c = g.marginCol; c < g.marginCol + g.width; ++c)
                e.m_pReducedFrame[size_t(r * g.paddedWidth + c)] = v;
    };
    const size_t centre = size_t((g.marginRow + 10) * g.paddedWidth + g.marginCol + 10);
    // An even frame has no contrast to stretch. An all-zero one must come out as 0, while an even
    // level of 70 becomes full white.
    fillInner(0);
    e.Image_StretchReduced(e.m_pReducedFrame.data());
    EXPECT_EQ(e.m_pReducedFrame[centre], 0);
    fillInner(70);
    e.Image_StretchReduced(e.m_pReducedFrame.data());
    EXPECT_EQ(e.m_pReducedFrame[centre], 255);
}

TEST(Conditioning, ColumnLevelIsTheSecondSmallestSample)
{
    const int W = 1, H = 100;
    std::vector<uint8_t> src(H, 60), dst(H);
    // The column is sampled at five heights. Each sample is set together with the rows directly
    // above and below it, so the value holds over three rows, and rows 1 and 98 still fit into the
    // 100.
    const int rows[5] = {1, 30, 50, 68, 98};
    const int samples[5] = {3, 9, 4, 50, 7};
    for (int s = 0; s < 5; ++s)
        for (int dy = -1; dy <= 1; ++dy)
            src[size_t(rows[s] + dy)] = uint8_t(samples[s]);
    src[40] = 100;
    RemoveColumnOffsets(src.data(), dst.data(), W, H);
    // Sorted, the samples are 3, 4, 7, 9 and 50. The second smallest, 4, is the column level, so
    // one dark outlier does not decide it. A further 5 is taken off: 100 - 4 - 5 = 91.
    EXPECT_EQ(dst[40], 100 - 4 - 5);
}

TEST(Conditioning, WhitePointStretchesTheLevelAbove100PixelsToTheTarget)
{
    auto f = MakeEngine(1);
    CVxAlgorithm& e = *f.engine;
    e.m_frameInfo.roiLeft = 0;
    e.m_frameInfo.roiRight = 10;
    std::vector<uint8_t> src(1000, 50), dst(1000);
    // 101 pixels at 200 are just enough for more than 100 pixels to reach that level, which makes
    // it the white point.
    for (int i = 0; i < 101; ++i)
        src[size_t(i)] = 200;
    e.Image_StretchWhitePoint(src.data(), dst.data(), 1000, 0);
    EXPECT_EQ(dst[0], 230);
    // Everything is scaled by the same ratio, 230 / 200, so 50 becomes 57 after truncation. With a
    // last argument of 5 the brightest pixels reach 255.
    EXPECT_EQ(dst[500], 50 * 230 / 200);
    e.Image_StretchWhitePoint(src.data(), dst.data(), 1000, 5);
    EXPECT_EQ(dst[0], 255);
    std::vector<uint8_t> few(100, 200), copy(100);
    e.Image_StretchWhitePoint(few.data(), copy.data(), 100, 0);
    EXPECT_EQ(copy, few) << "fewer than 101 pixels: a copy";
}

// Over a row several thousand pixels wide: single and paired hot pixels, at the region's first and last
// column too, take their neighbours' mean; one within the margin, or under the finger brightness, stays.
TEST(Conditioning, HotPixelsTakeTheirNeighboursMeanAlongTheWholeRow)
{
    auto f = MakeEngine(11); // 2056 x 1928
    CVxAlgorithm& e = *f.engine;
    const int W = 2056, H = 1928, y = 700;
    std::vector<uint8_t> src(size_t(W) * H, 100), dst(src.size());
    auto at = [&](std::vector<uint8_t>& image, int x) -> uint8_t& { return image[size_t(y) * W + size_t(x)]; };
    // The region keeps one pixel off the frame edge, so 1 and 2054 are its first and last columns
    // in a row of 2056. Columns 511 and 513 enclose 512, which is checked below to stay at 100
    // between two hot neighbours.
    const int single[] = {1, 511, 513, 1030, 2054};
    for (int x : single)
        at(src, x) = 200;
    // The result is 900 / 8 = 112 for both. The means must be taken from the source: if column
    // 1201 saw the already corrected 112 at column 1200, it would become 101.
    at(src, 1200) = at(src, 1201) = 200; // each has one hot neighbour: mean (7 * 100 + 200) / 8
    src[size_t(y + 3) * W] = 200;        // outside the region, which keeps one pixel off the edge
    at(src, 1500) = 123;                 // 100 + the margin of 23, not above it
    e.m_frameInfo.roiLeft = 0;
    e.m_frameInfo.roiRight = W - 1;
    e.m_frameInfo.roiTop = 0;
    e.m_frameInfo.roiBottom = H - 1;
    e.m_frameInfo.brightness = 100;
    e.Image_RemoveHotPixels(src.data(), dst.data());
    for (int x : single)
        EXPECT_EQ(at(dst, x), 100) << "column " << x;
    EXPECT_EQ(at(dst, 1200), 112);
    EXPECT_EQ(at(dst, 1201), 112);
    EXPECT_EQ(dst[size_t(y + 3) * W], 200);
    EXPECT_EQ(at(dst, 1500), 123);
    EXPECT_EQ(at(dst, 512), 100);

    // One above the brightest pixel, so nothing qualifies as finger and the output must equal the
    // input, hot pixels included.
    e.m_frameInfo.brightness = 201;
    e.Image_RemoveHotPixels(src.data(), dst.data());
    EXPECT_EQ(dst, src) << "no pixel reaches the finger brightness";
}

// The cropped types keep the pixels at or below a floor of 5 as they are; outside the region nothing changes.
TEST(Conditioning, ContrastTableMapsOnlyThePixelsAboveTheFloorInsideTheRegion)
{
    auto f = MakeEngine(4); // 800 x 750
    CVxAlgorithm& e = *f.engine;
    e.Image_BuildContrastTables();
    const uint8_t* table = e.m_pContrastTables.data() + 12 * 256;
    std::vector<uint8_t> src(800 * 750, 128), dst(src.size());
    // 5 is the floor itself and must stay as it is; 6 is the first value that goes through the
    // table.
    const uint8_t levels[] = {0, 5, 6, 128, 255};
    for (size_t i = 0; i < std::size(levels); ++i)
        src[10 * 800 + 10 + i] = levels[i];
    // With exclusive right and bottom bounds, this region is row 10, columns 10 to 19. The five
    // test levels occupy columns 10 to 14.
    e.m_frameInfo.roiLeft = 10;
    e.m_frameInfo.roiRight = 20;
    e.m_frameInfo.roiTop = 10;
    e.m_frameInfo.roiBottom = 11;
    e.Image_ApplyContrastTable(src.data(), dst.data(), 12);
    for (size_t i = 0; i < std::size(levels); ++i)
        EXPECT_EQ(dst[10 * 800 + 10 + i], levels[i] > 5 ? table[levels[i]] : levels[i]) << int(levels[i]);
    EXPECT_EQ(dst[10 * 800 + 20], 128) << "the right bound is exclusive";
    EXPECT_EQ(dst[9 * 800 + 10], 128);
    EXPECT_EQ(dst[11 * 800 + 10], 128) << "the bottom bound is exclusive";
}

TEST(Conditioning, InvertIsItsOwnInverseInPlace)
{
    std::vector<uint8_t> image = {0, 1, 128, 255};
    // Source and destination are the same buffer, which the call has to allow; each byte v becomes
    // 255 - v.
    InvertImage(image.data(), image.data(), 4);
    EXPECT_EQ(image, (std::vector<uint8_t>{255, 254, 127, 0}));
}

TEST(Conditioning, DefectPixelTakesTheMeanOfItsNeighboursInsideTheCroppedFrame)
{
    auto f = MakeEngine(12);
    CVxAlgorithm& e = *f.engine;
    e.m_pProps->request.imageType = 1;
    e.m_pProps->finishing.property36Value = 1; // the crop starts 27 rows down
    // Defect coordinates are stored for the 1600-wide frame, while the image handed in is its
    // middle 800 columns. A table position is therefore reduced by 400 columns and 27 rows: (405,
    // 32) is pixel (5, 5) of the crop.
    const int Wc = 800, offsetX = (1600 - 800) / 2;
    std::vector<uint8_t> src(size_t(Wc) * 750, 10), dst(src.size());
    src[size_t(5 * Wc + 6)] = 40;
    DefectPixelEntry inside;
    inside.x = uint16_t(offsetX + 5);
    inside.y = 27 + 5;
    inside.neighbourCount = 3;
    // Neighbours are stored as x, y pairs. The first two map to (6, 5) with value 40 and (4, 5)
    // with value 10; the third would land on row 20 - 27 = -7. The mean is then taken over the two
    // inside, 50 / 2 = 25, not over neighbourCount.
    const uint16_t neighbours[6] = {uint16_t(offsetX + 6), 27 + 5, uint16_t(offsetX + 4), 27 + 5,
                                    uint16_t(offsetX + 5), 20};
    std::copy(neighbours, neighbours + 6, inside.neighbours); // the third lies above the crop
    DefectPixelEntry alone = inside;
    alone.x = uint16_t(offsetX + 100);
    alone.neighbours[0] = alone.neighbours[2] = alone.neighbours[4] = uint16_t(offsetX + 100);
    alone.neighbours[1] = alone.neighbours[3] = alone.neighbours[5] = 10;
    src[size_t(5 * Wc + 100)] = 99;
    e.m_defectTable = {inside, alone};
    // The count is kept apart from the table and has to be set together with it.
    e.m_nDefectCount = 2;
    e.Image_CorrectDefectPixels(src.data(), dst.data());
    EXPECT_EQ(dst[size_t(5 * Wc + 5)], (40 + 10) / 2);
    EXPECT_EQ(dst[size_t(5 * Wc + 100)], 99) << "no neighbour inside the window: the pixel stays";
}

TEST(Undistortion, TarvenMapTakesTheCentreFromTheMiddleOfTheRawFrame)
{
    auto f = MakeEngine(1);
    CVxAlgorithm& e = *f.engine;
    e.Calib_BuildUndistortMap();
    // A map word packs the source column in the top 11 bits, the source row in the next 11, and
    // two 5-bit weights below. The entry for the middle of the 800 x 750 output must point at
    // column 544, row 511, with both weights at 16, halfway.
    const uint32_t word = e.m_pUndistortMap[size_t(375 * 800 + 400)];
    EXPECT_EQ(int(word >> 21), (1088 - 4) / 2 + 2);
    EXPECT_EQ(int((word >> 10) & 0x7FF), (1022 - 4) / 2 + 2);
    EXPECT_EQ(int((word >> 5) & 31), 16);
    EXPECT_EQ(int(word & 31), 16);
    for (size_t i = 0; i < 800 * 750; ++i) {
        const uint32_t w = e.m_pUndistortMap[i];
        // All ones means that the pixel has no source. Other words must point inside the raw
        // frame, or the remap would read beyond its buffer.
        ASSERT_TRUE(w == 0xFFFFFFFFu || (int(w >> 21) < 1088 && int((w >> 10) & 0x7FF) < 1022));
    }
}

// The type-6 words hold the source index: the four sources are weighted by the word's 5-bit weights, a source
// in the last column reads that column again for its right neighbours, and a word beyond the frame or without a
// source leaves its pixel 0.
TEST(Undistortion, Type6RemapWeightsTheFourSourcesOfTheIndexInTheWord)
{
    auto f = MakeEngine(6); // 1088 x 1022 to 800 x 750
    CVxAlgorithm& e = *f.engine;
    const int W = 1088, H = 1022;
    std::vector<uint8_t> src(size_t(W) * H, 0), dst(800 * 750, 99);
    auto put = [&](int x, int y, uint8_t value) { src[size_t(y) * W + size_t(x)] = value; };
    put(100, 200, 200);
    put(101, 200, 100);
    put(100, 201, 50);
    put(101, 201, 10);
    // This is the clamped neighbour for the fourth case, whose zero weights select the lower right
    // source. Column W does not exist, so column W - 1 of row 301 is read again; running on in
    // memory would hit the next row, which is 0.
    put(W - 1, 301, 77);
    // The index takes the upper 22 bits; 1088 * 1022 = 1111936 fits easily. A larger wx favours
    // the left column and a larger wy the upper row, out of 32 each, hence the shift by 10. The
    // third case gives (2800 * 16 + 1040 * 16) >> 10 = 60.
    auto word = [](uint32_t index, uint32_t wx, uint32_t wy) { return index << 10 | wx << 5 | wy; };
    const struct
    {
        uint32_t word;
        int expected;
    } cases[] = {
        {word(200 * W + 100, 31, 31), ((1 * 50 + 31 * 200) * 31 + (1 * 10 + 31 * 100) * 1) >> 10},
        {word(200 * W + 100, 0, 0), 10},
        {word(200 * W + 100, 16, 8), ((24 * 50 + 8 * 200) * 16 + (24 * 10 + 8 * 100) * 16) >> 10},
        {word(300 * W + W - 1, 0, 0), 77},
        {word(uint32_t(W) * H, 31, 31), 0},
        {0xFFFFFFFFu, 0},
    };
    // Words outside the listed cases have no source. The output starts at 99, so the zeros
    // expected below must have been written.
    std::fill(e.m_pUndistortMap6.begin(), e.m_pUndistortMap6.end(), 0xFFFFFFFFu);
    for (size_t i = 0; i < std::size(cases); ++i)
        e.m_pUndistortMap6[i] = cases[i].word;
    e.m_frameInfo.roiLeft = 0;
    e.m_frameInfo.roiRight = W - 1;
    e.m_frameInfo.roiTop = 0;
    e.m_frameInfo.roiBottom = H - 1;
    e.Image_UndistortType6(src.data(), dst.data());
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(dst[i], cases[i].expected) << "case " << i;
}

// Whole rows of random words, among them sources in the last column and row, beyond the frame and none: each
// pixel of the region is the bilinear value of its word with the edge reads clamped, whatever its neighbours
// in the row; outside the region the pixels stay 0.
TEST(Undistortion, Type6RemapOfWholeRowsGivesEachWordsOwnValue)
{
    auto f = MakeEngine(6); // 1088 x 1022 to 800 x 750
    CVxAlgorithm& e = *f.engine;
    const int W = 1088, H = 1022, Wf = 800, Hf = 750;
    // A fixed seed gives the same words on each run, so a failing pixel can be reproduced.
    std::mt19937 random(6);
    std::vector<uint8_t> src(size_t(W) * H);
    for (uint8_t& v : src)
        v = uint8_t(random());
    // Limiting both coordinates repeats the last row and column for the reads at x + 1 and y + 1.
    const auto at = [&](int x, int y) { return int(src[size_t(std::min(y, H - 1)) * W + size_t(std::min(x, W - 1))]); };
    // A plain one-pixel version of the remap to compare with. Words without a source or with an
    // index beyond the frame give 0 before any pixel is read.
    const auto expected = [&](uint32_t word) {
        const uint32_t index = word >> 10;
        if (word == 0xFFFFFFFFu || index >= uint32_t(W * H))
            return 0;
        const int x = int(index % W), y = int(index / W), wx = int(word >> 5 & 31), wy = int(word & 31);
        return (((32 - wy) * at(x, y + 1) + wy * at(x, y)) * wx +
                ((32 - wy) * at(x + 1, y + 1) + wy * at(x + 1, y)) * (32 - wx)) >>
               10;
    };
    for (uint32_t& word : e.m_pUndistortMap6) {
        // Out of 100 words, about 5 point to the last column, 5 to the last row, 3 beyond the
        // frame and 3 (kinds 13 to 15) nowhere. The beyond-frame index stops at 0x3FFFFE, so it
        // cannot combine with full weights into the no-source word.
        const uint32_t kind = random() % 100;
        uint32_t index = random() % uint32_t(W * H);
        if (kind < 5)
            index = (index / W) * W + W - 1; // last column
        else if (kind < 10)
            index = (H - 1) * W + index % W; // last row
        else if (kind < 13)
            index = W * H + random() % (0x3FFFFFu - W * H); // beyond the frame
        word = kind >= 13 && kind < 16 ? 0xFFFFFFFFu : index << 10 | (random() & 0x3FFu);
    }
    std::vector<uint8_t> dst(size_t(Wf) * Hf, 99);
    e.m_frameInfo.roiLeft = 0;
    e.m_frameInfo.roiRight = W - 1;
    e.m_frameInfo.roiTop = 0;
    e.m_frameInfo.roiBottom = H - 1;
    e.Image_UndistortType6(src.data(), dst.data());
    for (size_t i = 0; i < dst.size(); ++i)
        ASSERT_EQ(dst[i], expected(e.m_pUndistortMap6[i])) << "pixel " << i;

    // The region is given in raw columns and scaled by 800 / 1088: 136 becomes 100, and 689
    // becomes 506.6, cut to 506. Both ends belong to the region.
    e.m_frameInfo.roiLeft = 136;  // final column 100
    e.m_frameInfo.roiRight = 689; // final column 506
    e.Image_UndistortType6(src.data(), dst.data());
    for (int y = 0; y < Hf; y += 7)
        for (int x = 0; x < Wf; ++x) {
            const size_t i = size_t(y) * Wf + size_t(x);
            // dst still holds the full-width result of the first call, so the zeros outside
            // columns 100 to 506 show that the remap clears what it does not draw.
            ASSERT_EQ(dst[i], x >= 100 && x <= 506 ? expected(e.m_pUndistortMap6[i]) : 0) << x << ", " << y;
        }
}

TEST(Undistortion, ResizeReusesItsTablesUntilASizeChanges)
{
    auto f = MakeEngine(1);
    CVxAlgorithm& e = *f.engine;
    std::vector<uint8_t> src(100 * 100), dst(200 * 200);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = uint8_t(i % 100);
    e.Image_ResizeBilinear(src.data(), 100, 100, dst.data(), 200, 200);
    EXPECT_EQ(e.m_resize.columnWeight[0], 0);
    // Doubling the width puts output column 1 at source position 0.5, and 64 is half of a full
    // weight of 128.
    EXPECT_EQ(e.m_resize.columnWeight[1], 64);
    EXPECT_EQ(e.m_resize.key[3], 200);
    EXPECT_EQ(dst[1], 0); // half-way between 0 and 1, truncated
    EXPECT_EQ(dst[2], 1);
    e.Image_ResizeBilinear(src.data(), 100, 100, dst.data(), 2049, 10);
    // Had the refused call rebuilt the tables, the stored size would now be 2049 or 10. The check
    // has to come before the key is changed, or the next call would trust tables that do not match
    // it.
    EXPECT_EQ(e.m_resize.key[3], 200) << "a target beyond 2048 is refused";
}

} // namespace
} // namespace vx
