/*
 * Runs the template extraction of CVXMTAlgorithm on generated images and checks single stages
 * against plain loops or hand-computed values. The extraction tests share a pattern: MakeMatcher
 * gives an initialised matcher, a ridge fixture or noise gives the image, and the returned 1 or 0
 * is checked before the template is read. The padding and majority filters are static and need no
 * matcher, while the segment tests first point the matcher at records of their own.
 */
#include "matcher/gabor_cell.h"
#include "matcher/padded_geometry.h"
#include "matcher/vxmt_algorithm.h"
#include "ridge_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

namespace vx {
namespace {

std::unique_ptr<CVXMTAlgorithm> MakeMatcher()
{
    auto matcher = std::make_unique<CVXMTAlgorithm>();
    matcher->VXMT_Init();
    return matcher;
}

// With no points the result stays 1e9, so a distance limit fails instead of passing by accident. A
// point is not used up by a match, so two minutiae may share one; the upper limit on the count
// catches such extras.
double DistanceToNearest(const std::vector<test::RidgePoint>& points, uint32_t word)
{
    double best = 1e9;
    for (const test::RidgePoint& p : points)
        best = std::min(best, std::hypot(p.x - MinutiaX(word), p.y - MinutiaY(word)));
    return best;
}

TEST(Extraction, FindsEachSingularityOfTheFixtureAndNothingElse)
{
    auto matcher = MakeMatcher();
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        const test::RidgeFixture fixture = test::MakeRidgeFixture({.seed = seed});
        // The count limits below rest on the fixture having exactly 30 points, so this is settled
        // first.
        ASSERT_EQ(30u, fixture.points.size());
        MinutiaTemplate result;
        ASSERT_EQ(1, matcher->VXMT_ExtractTemplate(fixture.image.Data(), &result, 400, 500));
        // Seed 4 puts one point where the ridges crowd it out; the others show all 30.
        EXPECT_GE(result.count, seed == 4 ? 29u : 30u) << "seed " << seed;
        EXPECT_LE(result.count, 30u) << "seed " << seed;
        for (uint32_t i = 0; i < result.count; ++i) {
            EXPECT_LE(DistanceToNearest(fixture.points, result.minutiae[i]), 8.0) << "seed " << seed;
            if (i > 0) {
                // Minutiae come out in rising order of direction, and equal directions are
                // allowed.
                EXPECT_LE(MinutiaDirection(result.minutiae[i - 1]), MinutiaDirection(result.minutiae[i]));
            }
        }
    }
}

TEST(Extraction, EitherPolarityGivesTheSameTemplate)
{
    auto matcher = MakeMatcher();
    test::RidgeFixture fixture = test::MakeRidgeFixture({.seed = 2});
    MinutiaTemplate asItIs;
    ASSERT_EQ(1, matcher->VXMT_ExtractTemplate(fixture.image.Data(), &asItIs, 400, 500));
    // The same buffer is inverted in place, so both extractions see one print and differ in
    // polarity alone.
    for (int i = 0; i < 400 * 500; ++i)
        fixture.image.Data()[i] = uint8_t(255 - fixture.image.Data()[i]);
    MinutiaTemplate inverted;
    ASSERT_EQ(1, matcher->VXMT_ExtractTemplate(fixture.image.Data(), &inverted, 400, 500));
    // Covers the count and the minutiae in use, at four bytes each: 124 bytes for 30 minutiae.
    // Entries past the count are left out, since they need not agree. A different count already
    // shows in the first four bytes.
    EXPECT_EQ(0, std::memcmp(&asItIs, &inverted, 4 + 4 * asItIs.count));
    EXPECT_EQ(asItIs.clarity, inverted.clarity);
}

// Images that hold no print, or sizes the buffers do not take, give 0 and leave the template as it was.
TEST(Extraction, ImagesWithoutAPrintOrOfUnsupportedSizeGiveNoTemplate)
{
    auto matcher = MakeMatcher();
    struct Case
    {
        const char* name;
        int width;
        int height;
        uint8_t fill;
    };
    // 2016 is the largest side taken. The blank image of that size fails for want of a print,
    // those with a side of 2017 for their size.
    const Case cases[] = {
        {"blank", 400, 500, 255},           {"black", 400, 500, 0},       {"1 x 1", 1, 1, 128},
        {"largest blank", 2016, 2016, 255}, {"2017 wide", 2017, 64, 128}, {"2017 high", 64, 2017, 128},
    };
    for (const Case& c : cases) {
        const Plane image(c.width, c.height, c.fill);
        MinutiaTemplate result;
        // A marker that no extraction would give, since a template holds at most 255 minutiae; if
        // it survives, the count was not touched.
        result.count = 12345;
        EXPECT_EQ(0, matcher->VXMT_ExtractTemplate(image.Data(), &result, c.width, c.height)) << c.name;
        EXPECT_EQ(12345u, result.count) << c.name;
    }
}

// Noise up to the largest size, a faint image and a 400 x 500 print (whose last block row reaches past the
// padding) run to an answer under the sanitizers.
TEST(Extraction, LargestNoisyFaintAndUnevenImagesRunToAnAnswer)
{
    // One matcher and one template serve all sizes in turn, so a small image also runs on whatever
    // a 2016 x 2016 one left behind.
    auto matcher = MakeMatcher();
    MinutiaTemplate result;
    // The fixed seed makes the noise the same in each run. The images are drawn from one sequence,
    // so adding or moving a size changes all later images.
    std::mt19937 random(7);
    const auto noise = [&](int width, int height) {
        Plane image(width, height);
        for (int i = 0; i < width * height; ++i)
            image.Data()[i] = uint8_t(random());
        return image;
    };
    for (const ImageSize size : {ImageSize{400, 500}, ImageSize{2016, 2016}}) {
        const Plane image = noise(size.width, size.height);
        EXPECT_EQ(1, matcher->VXMT_ExtractTemplate(image.Data(), &result, size.width, size.height));
        EXPECT_EQ(255u, result.count); // more candidates than a template holds: the first 255 stay
    }
    // Thin and tiny shapes, where the stages' grids have little or no interior: too small for 9 minutiae.
    for (const ImageSize size : {ImageSize{2, 3}, ImageSize{7, 9}, ImageSize{17, 5}, ImageSize{33, 40},
                                 ImageSize{2016, 1}, ImageSize{1, 2016}}) {
        const Plane image = noise(size.width, size.height);
        EXPECT_EQ(0, matcher->VXMT_ExtractTemplate(image.Data(), &result, size.width, size.height))
            << size.width << " x " << size.height;
    }
    const Plane strip = noise(2016, 40);
    EXPECT_EQ(1, matcher->VXMT_ExtractTemplate(strip.Data(), &result, 2016, 40));

    test::RidgeFixture faint = test::MakeRidgeFixture({.seed = 3});
    // Squeezes the grey range 0 to 255 into 200 to 255: 0 becomes 200, 128 becomes 227 and 255
    // stays.
    for (int i = 0; i < 400 * 500; ++i)
        faint.image.Data()[i] = uint8_t(200 + faint.image.Data()[i] * 55 / 255);
    // The answer is not checked on purpose: either result will do for a faint image, as long as
    // the run ends cleanly.
    matcher->VXMT_ExtractTemplate(faint.image.Data(), &result, 400, 500);

    const test::RidgeFixture odd = test::MakeRidgeFixture({.width = 397, .height = 503, .seed = 3});
    EXPECT_EQ(1, matcher->VXMT_ExtractTemplate(odd.image.Data(), &result, 397, 503));
}

// GaborFilterCell must equal GaborFilterCellPlain bit for bit, for 13 periods and 64 direction
// codes. The two take the kernel in different forms, GaborRows and GaborKernel, so this also
// checks that both forms hold the same filter.
TEST(Extraction, VectorGaborFilterGivesThePlainLoopsSums)
{
    const MatcherTables& tables = SharedMatcherTables();
    constexpr int W = 64;
    std::vector<uint8_t> padded(W * W);
    std::mt19937 random(11);
    for (uint8_t& v : padded)
        v = uint8_t(random());
    padded[20 * W + 20] = 255; // extremes reach every tap
    std::vector<int32_t> plain(W * W);
    std::vector<int32_t> vector(W * W);
    for (int period = 4; period <= 16; ++period)
        for (int code = 0; code < 256; code += 4) {
            // Cells start at y 8, 20, 32 and 44 and at x 8 to 40 in steps of 4. The limits keep y
            // + 11 and x + 20 inside the 64 x 64 plane.
            for (int y = 8; y + 4 + 7 < W; y += 12)
                for (int x = 8; x + 4 + 7 + 9 < W; x += 4) {
                    GaborFilterCellPlain(padded.data(), W, y, x, tables.GaborKernel(period, code), plain.data());
                    GaborFilterCell(padded.data(), W, y, x, tables.GaborRows(period, code), vector.data());
                }
            // Whole planes are compared, so a write outside the intended cells shows too. They are
            // not cleared between kernels, which is harmless because both filters get the same
            // calls.
            ASSERT_EQ(plain, vector) << "period " << period << " code " << code;
        }
}

TEST(Extraction, MajorityFilterCountsEachNeighbourhoodAsItStandsWhenItsPixelIsReached)
{
    // Odd sizes and densities about the majority; values other than 255 count as unset.
    const int sizes[][2] = {{1, 1}, {7, 5}, {33, 17}};
    std::mt19937 random(5);
    for (const auto& size : sizes)
        for (int percent : {30, 55, 80}) {
            // The border is filled with random values as well: edge pixels read it as neighbours,
            // and the filter must leave it unchanged.
            const PaddedGeometry g(size[0], size[1]);
            std::vector<uint8_t> image(size_t(g.W) * g.H);
            for (uint8_t& v : image)
                v = int(random() % 100) < percent ? 255 : uint8_t(random() % 3);
            std::vector<uint8_t> plain = image;
            for (int y = g.kPadding; y < g.EndRow(); ++y)
                for (int x = g.kPadding; x < g.EndColumn(); ++x) {
                    int set = 0;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx)
                            set += plain[size_t(y + dy) * g.W + x + dx] == 255;
                    // Writing in place is the point here: the pixels above and to the left are
                    // already filtered when they are counted, the others are not. A version
                    // working from a copy would give other results. The pixel counts itself, so 5
                    // of 9 is the majority.
                    plain[size_t(y) * g.W + x] = set >= 5 ? 255 : 0;
                }
            CVXMTAlgorithm::VXMT_MajorityFilter(image.data(), size[0], size[1]);
            ASSERT_EQ(plain, image) << size[0] << " x " << size[1] << ", " << percent << " %";
        }
}

TEST(Extraction, PaddingTurnsTheGroundToZero)
{
    // Mostly bright ground with a dark print: inverted after padding, so the fill 255 becomes 0.
    std::vector<uint8_t> image(8 * 8, 250);
    // Index 9 is row 1, column 1. With 16 pixels of padding on each side it moves to row 17,
    // column 17, where 255 - 10 gives 245.
    image[9] = 10;
    std::vector<uint8_t> padded(40 * 40);
    CVXMTAlgorithm::VXMT_PadImage(image.data(), padded.data(), 8, 8);
    EXPECT_EQ(0, padded[0]);
    EXPECT_EQ(5, padded[16 * 40 + 16]);
    EXPECT_EQ(245, padded[17 * 40 + 17]);

    // A uniform image is padded with 0 and not inverted.
    std::fill(image.begin(), image.end(), 77);
    CVXMTAlgorithm::VXMT_PadImage(image.data(), padded.data(), 8, 8);
    EXPECT_EQ(0, padded[0]);
    EXPECT_EQ(77, padded[16 * 40 + 16]);
}

// Index 1 selects the second record. The label set beforehand must survive, and the mask, filled
// with 7, must be cleared to 0 even though no segment is found. The width fits right - left kept
// in 16 bits: 0 - 34464 + 65536 = 31072.
TEST(SegmentGeometry, AnEmptySegmentShowsTheStartValues)
{
    auto matcher = MakeMatcher();
    SegmentGeometry records[2];
    records[1].label = 9;
    matcher->m_pSegmentGeometry = records;
    matcher->m_nSegmentIndex = 1;
    std::vector<uint8_t> image(50 * 40, 0);
    std::vector<uint8_t> mask(50 * 40, 7);
    EXPECT_EQ(1, matcher->VXMT_MeasureSegmentGeometry(image.data(), mask.data(), 50, 40));
    EXPECT_EQ(9, records[1].label);
    EXPECT_EQ(31072, records[1].width);
    EXPECT_EQ(34464, records[1].left);
    EXPECT_EQ(0, records[1].right);
    EXPECT_EQ(0, records[1].highRow);
    EXPECT_EQ(0, records[1].lowRow);
    EXPECT_EQ(std::vector<uint8_t>(50 * 40, 0), mask);
}

TEST(SegmentGeometry, MeasuresTheWidestRowAndTheRowRange)
{
    auto matcher = MakeMatcher();
    SegmentGeometry record;
    matcher->m_pSegmentGeometry = &record;
    // Rows 5..349 hold a bar of columns 10..29, widest (columns 8..35) at row 100; code 0 is background.
    constexpr int width = 50;
    constexpr int height = 360;
    std::vector<uint8_t> image(width * height, 0);
    for (int y = 5; y < 350; ++y)
        for (int x = 10; x < 30; ++x)
            image[y * width + x] = 1;
    for (int x = 8; x < 36; ++x)
        image[100 * width + x] = 1;
    std::vector<uint8_t> mask(width * height);
    matcher->VXMT_MeasureSegmentGeometry(image.data(), mask.data(), width, height);
    EXPECT_EQ(8, record.left);
    // The right edge is exclusive: the last column is 35, and 36 - 8 gives the width 28.
    EXPECT_EQ(36, record.right);
    EXPECT_EQ(28, record.width);
    // The high row is expected at 299 although the bar runs on to row 349, so it is not simply the
    // last row of the segment.
    EXPECT_EQ(299, record.highRow);
    EXPECT_EQ(5, record.lowRow);
    // Segment pixels are marked 128 in the mask and background is 0.
    EXPECT_EQ(128, mask[100 * width + 8]);
    EXPECT_EQ(0, mask[4 * width + 10]);
}

} // namespace
} // namespace vx
