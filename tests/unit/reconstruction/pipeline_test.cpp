// The result chains of the newer sensors on synthetic sensor frames: ridges kept, light evened out, no
// line at the finger region's edges, no memory of an earlier frame, and hostile frames handled.
#include "sensor_scene.h"

#include "support/synthetic/synthetic_print.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>

namespace vx {
namespace {

using test::MakeScene;
using test::Reconstruct;
using test::ResultImage;
using test::Scene;

void WriteForViewing(const std::string& name, const ResultImage& image)
{
    const char* folder = std::getenv("VX_TEST_IMAGE_DIR");
    if (folder != nullptr && *folder != '\0')
        synthetic::WritePgm((std::filesystem::path(folder) / (name + ".pgm")).string(),
                            ConstImageView(image.pixels.data(), image.width, image.height));
}

struct Box
{
    int x0, x1, y0, y1; // exclusive upper bounds
};

Box LitBox(const ResultImage& image)
{
    Box b{image.width, 0, image.height, 0};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.pixels[size_t(y) * image.width + x] > 0)
                b = {std::min(b.x0, x), std::max(b.x1, x + 1), std::min(b.y0, y), std::max(b.y1, y + 1)};
    return b;
}

// Ridge period along the rows of the middle third of the finger, over the middle half of each row:
// the row's length over its crossings of its own mean from below.
double RidgePeriod(const ResultImage& image)
{
    const Box b = LitBox(image);
    const int h = b.y1 - b.y0, w = b.x1 - b.x0;
    double periods = 0.0;
    int rows = 0;
    for (int y = b.y0 + h / 3; y < b.y1 - h / 3; y += 4) {
        const uint8_t* row = image.pixels.data() + size_t(y) * image.width;
        const int x0 = b.x0 + w / 4, x1 = b.x1 - w / 4;
        const double mean = std::accumulate(row + x0, row + x1, 0.0) / (x1 - x0);
        int crossings = 0;
        for (int x = x0 + 1; x < x1; ++x)
            crossings += row[x - 1] < mean && row[x] >= mean;
        if (crossings > 0) {
            periods += double(x1 - x0) / crossings;
            ++rows;
        }
    }
    return rows > 0 ? periods / rows : 0.0;
}

// Ridge level (the mean of the brightest quarter of lit pixels) in a band of columns of the finger.
double RidgeLevel(const ResultImage& image, double from, double to)
{
    const Box b = LitBox(image);
    std::vector<int> lit;
    for (int y = b.y0 + (b.y1 - b.y0) / 4; y < b.y1 - (b.y1 - b.y0) / 4; ++y)
        for (int x = b.x0 + int((b.x1 - b.x0) * from); x < b.x0 + int((b.x1 - b.x0) * to); ++x)
            if (const int v = image.pixels[size_t(y) * image.width + x]; v > 0)
                lit.push_back(v);
    std::sort(lit.begin(), lit.end());
    if (lit.empty())
        return 0.0;
    return std::accumulate(lit.begin() + ptrdiff_t(lit.size() * 3 / 4), lit.end(), 0.0) / double(lit.size() / 4 + 1);
}

double Evenness(const ResultImage& image)
{
    return RidgeLevel(image, 0.65, 0.85) / RidgeLevel(image, 0.15, 0.35);
}

// The scene's frame less the sensor's dark level (the level of its empty platen), as the measures above
// take lit pixels for finger.
ResultImage Frame(const Scene& scene)
{
    ResultImage frame{scene.frame, scene.engine->m_geom.raw.width, scene.engine->m_geom.raw.height};
    const uint8_t dark = *std::min_element(frame.pixels.begin(), frame.pixels.end());
    for (uint8_t& v : frame.pixels)
        v = uint8_t(v - dark);
    return frame;
}

struct TypeRow
{
    int deviceType;
    double outputPerRawPixel; // how the result chain scales the frame
    bool shades;
};

// Type 11 remaps 2 x 979 raw columns onto 1600, type 14 the 1024 columns of its camera onto 400.
constexpr TypeRow kTypes[] = {
    {4, 1.0, true},  {6, 1.0, true},   {11, 1600.0 / 1958.0, true},
    {12, 1.0, true}, {13, 1.0, false}, {14, 400.0 / 1024.0, true},
};

TEST(Pipelines, PrintKeepsItsRidgesAndUnevenLightComesOutEven)
{
    for (const TypeRow& row : kTypes) {
        SCOPED_TRACE(row.deviceType);
        // The same print under even light and under light that falls to half toward the right: the
        // print's own shading cancels in the comparison.
        Scene even = MakeScene({.deviceType = row.deviceType, .seed = 3});
        Scene uneven = MakeScene({.deviceType = row.deviceType, .seed = 3, .falloff = 0.5});
        const ResultImage evenResult = Reconstruct(even, even.frame);
        const ResultImage result = Reconstruct(uneven, uneven.frame);
        WriteForViewing("uneven_type" + std::to_string(row.deviceType), result);

        const double inputPeriod = RidgePeriod(Frame(uneven));
        const double expectedPeriod = inputPeriod * row.outputPerRawPixel;
        EXPECT_NEAR(RidgePeriod(result), expectedPeriod, 0.15 * expectedPeriod);
        // Ridges come out with full contrast.
        EXPECT_GT(RidgeLevel(result, 0.2, 0.8), 200.0);
        const double before = Evenness(Frame(uneven)) / Evenness(Frame(even));
        const double after = Evenness(result) / Evenness(evenResult);
        EXPECT_LT(before, 0.8);
        if (row.shades) {
            EXPECT_GT(after, 0.95) << "before " << before;
        }
        std::printf("type %d: ridge period %.2f (expected %.2f), right/left ridge level %.3f before, %.3f after\n",
                    row.deviceType, RidgePeriod(result), expectedPeriod, before, after);
    }
}

TEST(Pipelines, UniformFrameShowsNoLineAlongTheRegionEdges)
{
    for (const TypeRow& row : kTypes) {
        SCOPED_TRACE(row.deviceType);
        Scene scene = MakeScene({.deviceType = row.deviceType, .seed = 3, .uniformLevel = 100});
        const ResultImage result = Reconstruct(scene, scene.frame);
        WriteForViewing("uniform_type" + std::to_string(row.deviceType), result);
        // Inside the lit area, past the soft ramp of its outermost two rows and columns, every row and
        // column looks like its neighbours: a line, bright or dark, would stand out against their mean.
        const Box b = LitBox(result);
        ASSERT_GT(b.x1 - b.x0, 20);
        auto columnMean = [&](int x) {
            double sum = 0;
            for (int y = b.y0 + 10; y < b.y1 - 10; ++y)
                sum += result.pixels[size_t(y) * result.width + x];
            return sum / (b.y1 - b.y0 - 20);
        };
        auto rowMean = [&](int y) {
            double sum = 0;
            for (int x = b.x0 + 10; x < b.x1 - 10; ++x)
                sum += result.pixels[size_t(y) * result.width + x];
            return sum / (b.x1 - b.x0 - 20);
        };
        for (int x = b.x0 + 2; x < b.x1 - 2; ++x)
            EXPECT_LT(std::abs(columnMean(x) - (columnMean(x - 1) + columnMean(x + 1)) / 2), 20.0) << "column " << x;
        for (int y = b.y0 + 2; y < b.y1 - 2; ++y)
            EXPECT_LT(std::abs(rowMean(y) - (rowMean(y - 1) + rowMean(y + 1)) / 2), 20.0) << "row " << y;
    }
}

TEST(Pipelines, ResultDoesNotDependOnTheFrameBefore)
{
    for (const TypeRow& row : kTypes) {
        SCOPED_TRACE(row.deviceType);
        Scene a = MakeScene({.deviceType = row.deviceType, .seed = 5, .falloff = 0.3});
        const Scene b = MakeScene({.deviceType = row.deviceType, .seed = 9, .fingerCount = 2});
        const FrameInfo regionA = a.region;
        const ResultImage first = Reconstruct(a, a.frame);
        a.region = b.region;
        Reconstruct(a, b.frame);
        a.region = regionA;
        const ResultImage again = Reconstruct(a, a.frame);
        EXPECT_TRUE(first.pixels == again.pixels);
    }
}

TEST(Pipelines, BlackUniformAndSaturatedFramesGoThrough)
{
    for (const TypeRow& row : kTypes)
        for (int level : {0, 100, 255}) {
            SCOPED_TRACE(testing::Message() << "type " << row.deviceType << " level " << level);
            Scene scene = MakeScene({.deviceType = row.deviceType, .uniformLevel = level});
            const ResultImage result = Reconstruct(scene, scene.frame);
            ASSERT_FALSE(result.pixels.empty());
            if (level == 0) {
                EXPECT_EQ(*std::max_element(result.pixels.begin(), result.pixels.end()), 0);
            }
        }
}

TEST(Pipelines, RolledFramesOfTheCropGoThrough)
{
    for (int type : {4, 11, 12}) {
        SCOPED_TRACE(type);
        Scene scene = MakeScene({.deviceType = type, .seed = 4});
        CVxAlgorithm& e = *scene.engine;
        e.m_pProps->request.imageType = 1;
        e.m_pProps->finishing.property36Value = 9; // the lowest crop row: gains past the map are 0
        const PlaneGeometry crop = e.m_geom.crop;
        std::vector<uint8_t> frame(size_t(crop.size));
        for (int y = 0; y < crop.height; ++y)
            for (int x = 0; x < crop.width; ++x)
                frame[size_t(y) * crop.width + x] = uint8_t(60 + 40 * ((x + y) / 5 % 2));
        scene.region = FrameInfo{};
        scene.region.roiLeft = 0, scene.region.roiRight = crop.width;
        scene.region.roiTop = 0, scene.region.roiBottom = crop.height;
        const ResultImage result = Reconstruct(scene, frame);
        EXPECT_GT(*std::max_element(result.pixels.begin(), result.pixels.end()), 0);
    }
}

TEST(Pipelines, RimbaTakesTheWholeFrameAsItsRegion)
{
    Scene scene = MakeScene({.deviceType = 13, .seed = 2});
    Reconstruct(scene, scene.frame);
    const FrameInfo& info = scene.engine->m_frameInfo;
    EXPECT_EQ(info.roiLeft, 1);
    EXPECT_EQ(info.roiTop, 1);
    EXPECT_EQ(info.roiRight, 400 / 2 - 1);
    EXPECT_EQ(info.roiBottom, 500 / 2 - 1);
}

TEST(Pipelines, FlatZeph7ResultIgnoresTheCropRow)
{
    Scene scene = MakeScene({.deviceType = 12, .seed = 6, .falloff = 0.4});
    const ResultImage atRow0 = Reconstruct(scene, scene.frame);
    scene.props->finishing.property36Value = 9;
    const ResultImage atRow9 = Reconstruct(scene, scene.frame);
    EXPECT_TRUE(atRow0.pixels == atRow9.pixels);
}

} // namespace
} // namespace vx
