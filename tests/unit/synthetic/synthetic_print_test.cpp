#include "support/synthetic/synthetic_print.h"

#include "support/temp_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace vx::synthetic {
namespace {

double MeanOver(const Plane& image, int left, int top, int size)
{
    double sum = 0.0;
    for (int y = top; y < top + size; ++y) {
        for (int x = left; x < left + size; ++x) {
            sum += image.At(x, y);
        }
    }
    return sum / (size * size);
}

// Crossings of the block mean along rows and along columns give the ridge frequency across each axis; together
// they give the frequency across the ridges, whatever their direction.
double BlockRidgePeriod(const Plane& image, int left, int top, int size)
{
    const double mean = MeanOver(image, left, top, size);
    auto smoothed = [&](int x, int y) { return image.At(x, y) + image.At(x + 1, y) + image.At(x, y + 1) - 3 * mean; };
    int rowCrossings = 0;
    int columnCrossings = 0;
    for (int a = 0; a < size - 1; ++a) {
        for (int b = 0; b < size - 2; ++b) {
            rowCrossings += (smoothed(left + b, top + a) > 0) != (smoothed(left + b + 1, top + a) > 0);
            columnCrossings += (smoothed(left + a, top + b) > 0) != (smoothed(left + a, top + b + 1) > 0);
        }
    }
    const double samples = double(size - 1) * double(size - 2);
    const double fx = rowCrossings / (2.0 * samples);
    const double fy = columnCrossings / (2.0 * samples);
    return 1.0 / std::sqrt(fx * fx + fy * fy);
}

double MedianRidgePeriod(const SyntheticPrint& print)
{
    constexpr int kBlock = 32;
    std::vector<double> periods;
    for (const FingerPlacement& finger : print.fingers) {
        const double reach = 0.55 * finger.halfWidth;
        for (double dy = -reach; dy + kBlock <= reach; dy += kBlock) {
            for (double dx = -reach; dx + kBlock <= reach; dx += kBlock) {
                const int left = int(finger.centre.x + dx);
                const int top = int(finger.centre.y + dy);
                if (left >= 0 && top >= 0 && left + kBlock < print.image.Width() &&
                    top + kBlock < print.image.Height()) {
                    periods.push_back(BlockRidgePeriod(print.image, left, top, kBlock));
                }
            }
        }
    }
    std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
    return periods[periods.size() / 2];
}

TEST(SyntheticPrint, ASeedAlwaysDrawsTheSamePrint)
{
    const SyntheticPrint first = MakeFlatPrint(7);
    const SyntheticPrint again = MakeFlatPrint(7);
    const SyntheticPrint other = MakeFlatPrint(8);
    ASSERT_EQ(first.image.Size(), (ImageSize{400, 500}));
    EXPECT_TRUE(std::equal(first.image.Data(), first.image.Data() + 400 * 500, again.image.Data()));
    EXPECT_FALSE(std::equal(first.image.Data(), first.image.Data() + 400 * 500, other.image.Data()));
    EXPECT_EQ(first.fingers[0].minutiae.size(), again.fingers[0].minutiae.size());
}

TEST(SyntheticPrint, DarkRidgesOfAboutNinePixelsOnWhite)
{
    for (uint32_t seed : {1u, 2u, 3u}) {
        const SyntheticPrint print = MakeFlatPrint(seed);
        SCOPED_TRACE(seed);
        EXPECT_EQ(print.image.At(0, 0), 255);
        EXPECT_EQ(print.image.At(399, 499), 255);
        const FingerPlacement& finger = print.fingers.at(0);
        const auto [darkest, lightest] = std::minmax_element(print.image.Data(), print.image.Data() + 400 * 500);
        EXPECT_LT(*darkest, 80);
        EXPECT_EQ(*lightest, 255);
        const double centreMean = MeanOver(print.image, int(finger.centre.x) - 32, int(finger.centre.y) - 32, 64);
        EXPECT_GT(centreMean, 90);
        EXPECT_LT(centreMean, 190);
        const double period = MedianRidgePeriod(print);
        EXPECT_GT(period, 8.0);
        EXPECT_LT(period, 10.5);
    }
}

TEST(SyntheticPrint, MinutiaeAndCoreLieOnTheFinger)
{
    const SyntheticPrint print = MakeRolledPrint(4);
    ASSERT_EQ(print.fingers.size(), 1u);
    const FingerPlacement& finger = print.fingers[0];
    EXPECT_GT(finger.halfWidth, 1.5 * MakeFlatPrint(4).fingers[0].halfWidth);
    EXPECT_GE(finger.minutiae.size(), 40u);
    auto onFinger = [&](Point p) {
        return std::fabs(p.x - finger.centre.x) < finger.halfWidth &&
               std::fabs(p.y - finger.centre.y) < 1.2 * finger.halfHeight;
    };
    EXPECT_TRUE(onFinger(finger.core));
    for (const Minutia& minutia : finger.minutiae) {
        EXPECT_TRUE(onFinger(minutia.position));
        EXPECT_TRUE(minutia.turn == 1 || minutia.turn == -1);
    }
}

TEST(SyntheticPrint, SlapShowsItsFingersLeftToRightWithTheirCreases)
{
    for (int count : {2, 3, 4}) {
        SCOPED_TRACE(count);
        const SyntheticPrint print = MakeSlapPrint(5, count);
        ASSERT_EQ(print.fingers.size(), size_t(count));
        for (size_t i = 1; i < print.fingers.size(); ++i) {
            EXPECT_GT(print.fingers[i].centre.x, print.fingers[i - 1].centre.x + 250);
        }
        for (const FingerPlacement& finger : print.fingers) {
            EXPECT_GT(finger.crease.y, finger.centre.y + 150);
            // The crease is a pale band across the finger's axis, between ridged skin above and below it.
            const int x = int(finger.crease.x);
            const int y = int(finger.crease.y);
            const double crease = MeanOver(print.image, x - 2, y - 2, 5);
            EXPECT_GT(crease, 235);
            EXPECT_LT(MeanOver(print.image, x - 16, y - 70, 32), 200);
            EXPECT_LT(MeanOver(print.image, x - 16, y + 40, 32), 200);
        }
    }
}

TEST(SyntheticPrint, SlapFingersOnANarrowPlatenLeaveAGapBetweenThem)
{
    // Laid out as on a four-finger platen, two fingers on a single-finger platen would run into each other.
    for (int count : {2, 3}) {
        SCOPED_TRACE(count);
        const SyntheticPrint print = MakeSlapPrint(5, count, 800, 750);
        ASSERT_EQ(print.fingers.size(), size_t(count));
        for (size_t i = 1; i < print.fingers.size(); ++i) {
            const FingerPlacement& left = print.fingers[i - 1];
            const FingerPlacement& right = print.fingers[i];
            EXPECT_GT(right.centre.x - right.halfWidth, left.centre.x + left.halfWidth + 20);
        }
        EXPECT_GT(print.fingers.front().centre.x - print.fingers.front().halfWidth, 0);
        EXPECT_LT(print.fingers.back().centre.x + print.fingers.back().halfWidth, 800);
    }
}

TEST(SyntheticPrint, SizesBelowOneGiveAnEmptyImage)
{
    EXPECT_EQ(MakePrint({1, Impression::Flat, 0, 500, 1}).image.Width(), 0);
    EXPECT_EQ(MakePrint({1, Impression::Slap, 1600, -1, 4}).image.Height(), 0);
}

TEST(SyntheticPrint, PgmHoldsTheRowsInViewOrder)
{
    Plane plane(3, 2);
    for (int i = 0; i < 6; ++i) {
        plane.Data()[i] = uint8_t(10 * i);
    }
    const std::filesystem::path path = vx::test::UniqueTempPath("vx_synthetic_test", ".pgm");
    ASSERT_TRUE(WritePgm(path.string(), plane.View().Flipped()));
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string header = "P5\n3 2\n255\n";
    ASSERT_EQ(bytes.size(), header.size() + 6);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + long(header.size())), header);
    const std::vector<char> pixels(bytes.begin() + long(header.size()), bytes.end());
    EXPECT_EQ(pixels, (std::vector<char>{30, 40, 50, 0, 10, 20}));
    std::filesystem::remove(path);
    EXPECT_FALSE(WritePgm(path.string(), ConstImageView()));
}

} // namespace
} // namespace vx::synthetic
