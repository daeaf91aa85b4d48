#include "engine_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vx {
namespace {

using test::EngineFixture;
using test::MakeEngine;

// ---- Exposure state machines ----

struct Sensor
{
    FendaExposureRecord record;
    CaptureProperties props;
    int32_t reprogram = -1;

    explicit Sensor(int type)
    {
        ResetFendaExposureRecord(record, type);
        props.sensor.contrast = 34;
        props.sensor.fendaExposureWord = type == 8 ? 6 : 1152;
    }
    void Frame(int areaMean, int reference, int brightMean, int mid, int high = 0, int low = 0)
    {
        record.areaMean = areaMean;
        record.referenceLevel = reference;
        record.brightMean = brightMean;
        record.lowCount = low;
        record.midCount = mid;
        record.highCount = high;
    }
    int32_t Step8() { return Fenda_ExposureControl(&record, &props, &reprogram); }
    int32_t Step9() { return Fenda9_ExposureControl(&record, &props, &reprogram); }
};

TEST(FendaExposure, TooBrightFingerLowersTheContrastAndNeverRaisesIt)
{
    Sensor bright(8);
    bright.Frame(130, 10, 130, 5000);
    EXPECT_EQ(bright.Step8(), kFendaGoOn);
    EXPECT_EQ(bright.props.sensor.contrast, 20); // code 255: min(127, 85 + 30) - 17 = 98, 14 steps down

    // A bright band with a bright mean just above 120 makes the brightness term negative.
    Sensor band(8);
    band.Frame(100, 125, 125, 0, 2000);
    EXPECT_EQ(band.Step8(), kFendaGoOn);
    EXPECT_EQ(band.props.sensor.contrast, 34);

    Sensor floor(8);
    floor.props.sensor.contrast = 2;
    floor.Frame(200, 10, 200, 5000);
    floor.Step8();
    EXPECT_EQ(floor.props.sensor.contrast, 2);
}

TEST(FendaExposure, EmptyPlatenResetsAndABrightBandDimsTheContrast)
{
    const struct
    {
        int contrast, reference, expected, dimmed;
    } cases[] = {{3, 121, 2, 1}, {34, 121, 21, 1}, {2, 121, 2, 0}, {34, 120, 34, 0}};
    for (const auto& c : cases) {
        Sensor s(8);
        s.props.sensor.contrast = c.contrast;
        s.record.fingerFrames = 3;
        s.Frame(0, c.reference, 0, 0);
        EXPECT_EQ(s.Step8(), kFendaNoFinger);
        EXPECT_EQ(s.props.sensor.contrast, c.expected) << "contrast " << c.contrast;
        EXPECT_EQ(s.record.bDimmed, c.dimmed);
        EXPECT_EQ(s.record.fingerFrames, 0);
        EXPECT_EQ(s.record.prevMidCount, 100000000);
    }
}

TEST(FendaExposure, CaptureStartKeepsOnlyType8sDimmedFlag)
{
    for (int type : {8, 9}) {
        FendaExposureRecord r;
        r.bDimmed = 1;
        r.fingerFrames = 5;
        r.fingerFrameThreshold = 11;
        r.lastContrast = 3;
        ResetFendaExposureRecord(r, type);
        EXPECT_EQ(r.bDimmed, type == 8 ? 1 : 0);
        EXPECT_EQ(r.fingerFrames, 0);
        EXPECT_EQ(r.fingerFrameThreshold, 4);
        EXPECT_EQ(r.lastContrast, 34);
        EXPECT_EQ(r.prevHighCount, 100000000);
        EXPECT_EQ(r.prevAreaMean, 100000000);
    }
}

TEST(FendaExposure, DarkFingerSwitchesToTheLongExposureOnce)
{
    Sensor s8(8);
    std::vector<int> switched;
    for (int frame = 1; frame <= 5; ++frame) {
        s8.Frame(101, 90, 100, 3000); // barely above the reference
        EXPECT_EQ(s8.Step8(), kFendaGoOn);
        if (s8.reprogram == 1)
            switched.push_back(frame);
    }
    EXPECT_EQ(switched, std::vector<int>{2});
    EXPECT_EQ(s8.props.sensor.fendaExposureWord, 10);
    EXPECT_EQ(s8.record.fingerFrameThreshold, 6);

    Sensor s9(9);
    switched.clear();
    for (int frame = 1; frame <= 8; ++frame) {
        s9.Frame(40, 20, 40, 400, 0, 200);
        s9.Step9();
        if (s9.reprogram == 1)
            switched.push_back(frame);
    }
    EXPECT_EQ(switched, std::vector<int>{5}); // the fourth dark frame after the confirming one
    EXPECT_EQ(s9.props.sensor.fendaExposureWord, 2176);
    EXPECT_EQ(s9.record.fingerFrameThreshold, 11);
}

TEST(FendaExposure, SteadyFingerIsTakenOnItsThirdFrame)
{
    Sensor s(8);
    std::vector<int32_t> results;
    for (int frame = 0; frame < 3; ++frame) {
        s.Frame(100, 10, 100, 5000);
        results.push_back(s.Step8());
    }
    EXPECT_EQ(results, (std::vector<int32_t>{kFendaGoOn, kFendaGoOn, kFendaTakeImage}));
}

TEST(FendaExposure, Type9TakesOnceTheFingerFramesReachTheThreshold)
{
    const struct
    {
        int contrast, brightMean, midCount;
        std::vector<int32_t> results;
    } cases[] = {{34, 100, 13000, {1, 1, 1, 1, 2}},      // enough bright pixels on the fourth counted frame
                 {0, 130, 600, {1, 1, 1, 1, 1, 1, 2}},   // bright at contrast 0: the third time at the threshold
                 {34, 100, 600, {1, 1, 1, 1, 1, 1, 1}}}; // too few pixels: it goes on
    for (const auto& c : cases) {
        Sensor s(9);
        s.props.sensor.contrast = c.contrast;
        std::vector<int32_t> results;
        for (size_t frame = 0; frame < c.results.size(); ++frame) {
            s.Frame(90, 10, c.brightMean, c.midCount, 0, 1000);
            results.push_back(s.Step9());
        }
        EXPECT_EQ(results, c.results) << "contrast " << c.contrast << ", bright mean " << c.brightMean;
    }
}

TEST(FendaExposure, Type9ConfirmsFirstAndResetsToItsDefaults)
{
    Sensor s(9);
    s.Frame(100, 10, 90, 20000, 0, 1000);
    EXPECT_EQ(s.Step9(), kFendaGoOn);
    EXPECT_EQ(s.record.fingerFrames, 0);
    EXPECT_EQ(s.Step9(), kFendaGoOn); // the second frame counts; a fifth of 20,000 is not steady yet
    EXPECT_EQ(s.record.fingerFrames, 1);

    s.props.sensor.contrast = 5;
    s.props.sensor.fendaExposureWord = 2176;
    s.Frame(0, 101, 0, 0);
    EXPECT_EQ(s.Step9(), kFendaNoFinger);
    EXPECT_EQ(s.props.sensor.contrast, 23);
    EXPECT_EQ(s.props.sensor.fendaExposureWord, 1152);
    EXPECT_EQ(s.record.confirmCounter, 0);
}

// ---- Statistics, centroid and touch ----

TEST(FendaStatistics, Type8CountsTheSensingAreaAgainstTheReferenceBand)
{
    EngineFixture f = MakeEngine(8);
    CVxAlgorithm& e = *f.engine;
    const int Wr = e.m_geom.raw.width, Hr = e.m_geom.raw.height, stride = Hr + 72;
    std::vector<uint8_t> device(size_t(Wr + 20) * stride, 0);
    for (int y = 20; y < Wr + 20; ++y)
        for (int x = 0; x < stride; ++x)
            device[size_t(y) * stride + x] = x < 55 ? 30 : (x >= 72 ? 100 : 0);
    FendaExposureRecord& r = e.m_fendaRecord;
    r.prevMidCount = 77; // every frame starts from zero words
    e.Fenda_FrameStatistics(device.data(), &r);
    EXPECT_EQ(r.referenceLevel, 30);
    EXPECT_EQ(e.m_frameInfo.darkLevel, 30);
    EXPECT_EQ(r.areaMean, 100);
    EXPECT_EQ(r.brightMean, 100);
    EXPECT_EQ(r.midCount, Wr * Hr);
    EXPECT_EQ(r.bandLowCount, 16 * 55 * Wr / 2);
    EXPECT_EQ(r.prevMidCount, 0);

    std::fill(device.begin(), device.end(), 0);
    e.Fenda_FrameStatistics(device.data(), &r);
    EXPECT_EQ(r.brightMean, 0);
    EXPECT_EQ(r.areaMean, 0);
}

TEST(FendaStatistics, Type9TakesTheDarkestCornerAndKeepsThePreviousCounts)
{
    EngineFixture f = MakeEngine(9);
    CVxAlgorithm& e = *f.engine;
    const int Wr = e.m_geom.raw.width, Hr = e.m_geom.raw.height;
    std::vector<uint8_t> frame(size_t(Wr) * Hr, 120);
    const int corners[4][3] = {{0, 0, 45}, {Wr - 8, 0, 50}, {0, Hr - 8, 35}, {Wr - 8, Hr - 8, 55}};
    for (const auto& c : corners)
        for (int y = c[1]; y < c[1] + 8; ++y)
            for (int x = c[0]; x < c[0] + 8; ++x)
                frame[size_t(y) * Wr + x] = uint8_t(c[2]);
    FendaExposureRecord& r = e.m_fendaRecord;
    r.midCount = 1234;
    r.areaMean = 66;
    e.Fenda9_PreviewStatistics(frame.data(), &r);
    EXPECT_EQ(r.referenceLevel, 35);
    EXPECT_EQ(e.m_frameInfo.darkLevel, 35);
    EXPECT_EQ(r.prevMidCount, 1234);
    EXPECT_EQ(r.prevAreaMean, 66);
    EXPECT_EQ(r.brightMean, r.areaMean);
    EXPECT_GT(r.midCount, 500);
    EXPECT_TRUE(Fenda9_FingerSeemsPresent(r));
}

TEST(FendaStatistics, CentroidIsReportedAgainstTheDeviceFrameBorders)
{
    EngineFixture f = MakeEngine(8);
    CVxAlgorithm& e = *f.engine;
    const int Wr = e.m_geom.raw.width, Hr = e.m_geom.raw.height, stride = Wr + 20;
    std::vector<uint8_t> frame(size_t(Hr + 72) * stride, 0);
    for (int y = 100; y < 110; ++y)
        for (int x = 10; x < 20; ++x)
            frame[size_t(y) * stride + x] = 200;
    e.m_fendaRecord.brightMean = 50;
    std::vector<uint8_t> area(size_t(Wr) * Hr, 1);
    int32_t x = 0, y = 0;
    e.Fenda_ExtractActiveArea(frame.data(), area.data(), &x, &y);
    EXPECT_EQ(x, -550 / 100); // sum of (column - 20) over 100 pixels, truncated toward zero
    EXPECT_EQ(y, 3250 / 100);
    EXPECT_EQ(area[size_t(105) * Wr + 15], 200);
    EXPECT_EQ(area[0], 0);
}

TEST(FendaStatistics, SaturationLikeTheEmptyPlatensIsNoTouch)
{
    EngineFixture f = MakeEngine(8);
    CVxAlgorithm& e = *f.engine;
    e.Fenda_BuildSaturationReference();
    const int Wr = e.m_geom.raw.width, Hr = e.m_geom.raw.height;
    EXPECT_EQ(e.m_pSaturationReference[0], 255);
    EXPECT_EQ(e.m_pSaturationReference[size_t(Hr / 2) * Wr + Wr / 2], 0);

    // Two saturated squares outside the ellipse and two inside, balanced over both halves both ways.
    std::vector<uint8_t> image(size_t(Wr) * Hr, 90);
    auto square = [&](int left, int top, int size = 20) {
        for (int y = top; y < top + size; ++y)
            for (int x = left; x < left + size; ++x)
                image[size_t(y) * Wr + x] = 255;
    };
    square(0, 0);
    square(Wr - 20, Hr - 20);
    square(Wr / 2 + 5, Hr / 2 - 25);
    square(Wr / 2 - 25, Hr / 2 + 5);
    e.m_fendaRecord.areaMean = 100;
    e.m_fendaRecord.referenceLevel = 10;
    EXPECT_EQ(e.Fenda_CompareSaturation(image.data()), 1);
    EXPECT_EQ(e.Fenda_IsFingerTouching(image.data()), 0);

    square(Wr / 2 - 40, Hr / 2 - 70, 40); // three times as much inside as outside
    EXPECT_EQ(e.Fenda_CompareSaturation(image.data()), 0);
    EXPECT_EQ(e.Fenda_IsFingerTouching(image.data()), 1);
    std::fill(image.begin(), image.end(), 255);
    EXPECT_EQ(e.Fenda_CompareSaturation(image.data()), 0);
}

// ---- Result steps ----

TEST(FendaResultSteps, ShadingTableHasItsKnotsAndItsStoredBytes)
{
    const uint8_t* t = Fenda_ShadingTable();
    auto at = [&](int x, int y) { return int(t[size_t(y) * kFendaFinalWidth + x]); };
    const int row176[] = {81, 67, 58, 53, 50, 50, 50, 53, 58, 67, 81};
    for (int k = 0; k < 11; ++k)
        EXPECT_EQ(at(24 * (k + 1), 176), row176[k]) << "column " << 24 * (k + 1);
    const int column144[] = {103, 76, 61, 53, 50, 50, 53, 61, 76, 103};
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(at(144, 32 * (k + 1)), column144[k]) << "row " << 32 * (k + 1);
    EXPECT_EQ(at(1, 1), 191);
    EXPECT_EQ(at(286, 350), 191);
    const uint8_t firstRow[] = {196, 0, 92, 0, 208, 245, 95, 3};
    EXPECT_TRUE(std::equal(firstRow, firstRow + 8, t));
    EXPECT_EQ(std::count(t, t + kFendaFinalSize, 50), 2449);
    EXPECT_EQ(*std::min_element(t, t + kFendaFinalSize), 0);
    EXPECT_EQ(*std::max_element(t, t + kFendaFinalSize), 245);
}

TEST(FendaResultSteps, ShadingBrightensTheEdgesAndKeepsThePolarity)
{
    EngineFixture f = MakeEngine(8);
    CVxAlgorithm& e = *f.engine;
    std::vector<uint8_t> src(kFendaFinalSize, 100), dst(kFendaFinalSize, 0);
    auto at = [&](int x, int y) { return int(dst[size_t(y) * kFendaFinalWidth + x]); };
    e.Fenda_ApplyShadingTable(src.data(), dst.data());
    EXPECT_EQ(at(144, 176), 100);
    EXPECT_EQ(at(24, 176), 100 + 31 * 100 / 96);
    // Mostly bright: corrected inverted (245 - v) and inverted back.
    std::fill(src.begin(), src.end(), 240);
    e.Fenda_ApplyShadingTable(src.data(), dst.data());
    EXPECT_EQ(at(144, 176), 250);
    EXPECT_EQ(at(24, 176), 255 - (5 + 31 * 5 / 96));
}

TEST(FendaResultSteps, TransposeClearsThePlaneAndTurnsTheImage)
{
    std::vector<uint8_t> image(kFendaFinalSize), plane(kFendaPlaneSize, 7);
    for (int i = 0; i < kFendaFinalSize; ++i)
        image[size_t(i)] = uint8_t(i % 251);
    Fenda_TransposeImage(image.data(), plane.data());
    EXPECT_EQ(plane[0], 0);
    EXPECT_EQ(plane[size_t(20) * kFendaPlaneStride + 370], 0);
    const int r = 200, c = 100;
    EXPECT_EQ(plane[size_t(16 + c) * kFendaPlaneStride + 16 + r], image[size_t(r) * kFendaFinalWidth + c]);
}

TEST(FendaResultSteps, StretchOfDarkAndOfSaturatedPlanes)
{
    std::vector<uint8_t> image(kFendaFinalSize), plane(kFendaPlaneSize);
    for (int i = 0; i < kFendaFinalSize; ++i)
        image[size_t(i)] = i < 30000 ? uint8_t(i % 2) : uint8_t(2 + i % 200);
    Fenda_TransposeImage(image.data(), plane.data());
    Fenda_StretchPlane(plane.data());
    const uint8_t* data = plane.data() + 16 * kFendaPlaneStride + 16;
    EXPECT_EQ(*std::max_element(data, data + 352), 255);
    for (int i = 0; i < 352; ++i) {
        if (image[size_t(i) * kFendaFinalWidth] <= 1) {
            EXPECT_EQ(data[i], 0);
        }
    }

    std::fill(image.begin(), image.end(), 255);
    Fenda_TransposeImage(image.data(), plane.data());
    Fenda_StretchPlane(plane.data());
    EXPECT_TRUE(std::all_of(data, data + 352, [](uint8_t v) { return v == 255; }));
}

// A ring of ridges round a flat centre, in the padded plane.
std::vector<uint8_t> RingPlane(int inner, int outer)
{
    std::vector<uint8_t> plane(kFendaPlaneSize, 0);
    for (int y = 16; y < 304; ++y)
        for (int x = 16; x < 368; ++x) {
            const double r = std::hypot(y - 160.0, x - 192.0);
            if (r >= inner && r < outer)
                plane[size_t(y) * kFendaPlaneStride + x] = ((x / 4 + y / 4) % 2) ? 255 : 0;
        }
    return plane;
}

TEST(FendaResultSteps, ForegroundMaskFillsHolesAndLeavesTheGround)
{
    EngineFixture f = MakeEngine(8);
    CVxAlgorithm& e = *f.engine;
    std::vector<uint8_t> mask(kFendaMaskSize, 7);
    const std::vector<uint8_t> ring = RingPlane(50, 110);
    e.Fenda_ForegroundMask(ring.data(), mask.data(), 100, 10, &e.m_fendaMaskWork);
    EXPECT_EQ(mask[40 * kFendaMaskWidth + 48], 0); // the flat centre is a hole inside the finger
    EXPECT_EQ(mask[40 * kFendaMaskWidth + 48 + 20], 0);
    EXPECT_EQ(mask[2 * kFendaMaskWidth + 2], 255);
    EXPECT_EQ(mask[40 * kFendaMaskWidth + 90], 255);

    const std::vector<uint8_t> black(kFendaPlaneSize, 0);
    e.Fenda_ForegroundMask(black.data(), mask.data(), 100, 10, &e.m_fendaMaskWork);
    EXPECT_EQ(std::count(mask.begin(), mask.end(), 255), kFendaMaskSize);
}

TEST(FendaResultSteps, Type8ResultIsWhiteOutsideTheFingersMask)
{
    EngineFixture f = MakeEngine(8);
    CVxAlgorithm& e = *f.engine;
    e.Image_BuildContrastTables();
    e.Fenda_BuildScaleTables();
    const int Wr = e.m_geom.raw.width, Hr = e.m_geom.raw.height;
    std::vector<uint8_t> image(kFendaFinalSize, 0);

    std::vector<uint8_t> frame = test::DrawFinger(Wr, Hr, Wr / 2, Hr / 2, Wr / 4, Hr / 3);
    e.m_frameInfo.fingerCount = 0;
    EXPECT_EQ(e.Fenda_MakeResultImage(frame.data(), image.data()), 0);
    EXPECT_EQ(std::count(image.begin(), image.end(), 255), kFendaFinalSize);

    e.m_frameInfo.fingerCount = 1;
    e.m_frameInfo.brightness = 60;
    e.m_frameInfo.darkLevel = 5;
    e.m_fendaRecord.areaMean = 100;
    e.m_fendaRecord.referenceLevel = 10;
    EXPECT_EQ(e.Fenda_MakeResultImage(frame.data(), image.data()), 1);
    InvertImage(image.data(), image.data(), kFendaFinalSize); // as the capture engine delivers it
    auto at = [&](int x, int y) { return int(image[size_t(y) * kFendaFinalWidth + x]); };
    for (int y : {0, 20, 331, 351})
        for (int x : {0, 20, 267, 287})
            EXPECT_EQ(at(x, y), 255) << x << ", " << y;
    int dark = 0, light = 0;
    for (int y = 140; y < 210; ++y)
        for (int x = 110; x < 180; ++x) {
            dark += at(x, y) < 100;
            light += at(x, y) > 160;
        }
    EXPECT_GT(dark, 800); // ridges and valleys both show in the finger
    EXPECT_GT(light, 800);
}

TEST(FendaScaling, NegativeResolutionCorrectionsStayInsideTheFrame)
{
    EngineFixture f = MakeEngine(9);
    CVxAlgorithm& e = *f.engine;
    e.m_nPpiHor = -5;
    e.m_nPpiVer = -7;
    e.Fenda9_BuildScaleTables();
    const int Wr = e.m_geom.raw.width, Hr = e.m_geom.raw.height;
    for (int i = 0; i < kFendaFinalHeight; ++i) {
        EXPECT_GE(e.m_pFendaRow0[size_t(i)], 0);
        EXPECT_LE(e.m_pFendaRow1[size_t(i)], (Hr - 1) * Wr);
    }
    for (int j = 0; j < kFendaFinalWidth; ++j) {
        EXPECT_GE(e.m_pFendaCol0[size_t(j)], 0);
        EXPECT_LE(e.m_pFendaCol1[size_t(j)], Wr - 1);
    }
    EXPECT_EQ(e.m_pFendaRow0[0], 0);
}

} // namespace
} // namespace vx
