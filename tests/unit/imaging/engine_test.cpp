#include "engine_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

// The replaced operators pair malloc with free, which the compiler cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Counts the allocations of image-sized blocks while a frame step runs.
namespace {
std::atomic<bool> g_counting{false};
std::atomic<int> g_largeAllocations{0};
std::atomic<int> g_failLargeAllocation{-1}; // index of the image-sized allocation that fails, -1 none
std::atomic<int> g_largeSeen{0};
constexpr size_t kImageSized = 4096;
} // namespace

void* operator new(size_t size)
{
    if (g_counting && size >= kImageSized)
        ++g_largeAllocations;
    if (g_failLargeAllocation >= 0 && size >= kImageSized && g_largeSeen++ == g_failLargeAllocation)
        throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}

namespace vx {
namespace {

using test::EngineFixture;
using test::MakeEngine;

TEST(ImageEngine, ReducedGeometryOfAnImageOf800By750)
{
    const EngineFixture f = MakeEngine(1);
    const ReducedGeometry& g = f.engine->m_geom.reducedFinal;
    EXPECT_EQ(g.divisor, 5);
    EXPECT_EQ(g.width, 160);
    EXPECT_EQ(g.height, 150);
    EXPECT_EQ(g.marginRow, 12);
    EXPECT_EQ(g.paddedWidth, 184);
    EXPECT_EQ(g.paddedHeight, 174);
    EXPECT_EQ(MakeReducedGeometry(2, 800, 750).marginCol, 30);
}

TEST(ImageEngine, WritesTheScaleWordsOfTheModel)
{
    const EngineFixture tarven = MakeEngine(1); // 1088 x 1022
    EXPECT_EQ(tarven.records->model.geometry.widthScale, 120);
    EXPECT_EQ(tarven.records->model.geometry.sizeScale, 100000);
    const EngineFixture tumar = MakeEngine(11); // 2056 x 1928: R x 100,000 needs 64 bits
    EXPECT_EQ(tumar.records->model.geometry.sizeScale, int32_t(int64_t(2056) * 1928 * 100000 / 1111936));
}

TEST(ImageEngine, HasACipherExactlyForTheEncryptingTypes)
{
    for (int type = 1; type <= 14; ++type) {
        const EngineFixture f = MakeEngine(type);
        const bool encrypting = type == 1 || type == 5 || type == 6 || type == 11 || type == 13;
        EXPECT_EQ(f.engine->HasCipher(), encrypting) << "type " << type;
        EXPECT_EQ(f.engine->m_pBestFrame != nullptr, type != 11) << "type " << type;
        EXPECT_NE(f.engine->m_pSbd, nullptr);
        EXPECT_GE(f.engine->m_pSbd->m_work32A.size(), f.engine->m_pSbd->IntegralEntries());
        EXPECT_NE(f.engine->m_pSbd->m_pIntegral, nullptr) << "type " << type;
    }
}

TEST(ImageEngine, DeliveryAndSegmentBuffersStartWhite)
{
    const EngineFixture f = MakeEngine(5);
    const CVxAlgorithm& e = *f.engine;
    EXPECT_EQ(e.m_pDeliveryImage.size(), size_t(800 * 750));
    EXPECT_TRUE(std::all_of(e.m_pDeliveryImage.begin(), e.m_pDeliveryImage.end(), [](uint8_t v) { return v == 255; }));
    EXPECT_EQ(e.m_segments.images.size(), size_t(4 * 800 * 750));
    EXPECT_GE(e.m_pRawFrame.size(), size_t(1088 * 1022));
}

TEST(ImageEngine, OpenReportsOutOfMemoryAsMinusTwo)
{
    // Each buffer in turn fails; what was built before it is released (the leak check sees the rest).
    test::ModelFixture records = test::MakeModel(1);
    std::unique_ptr<CVxAlgorithm> engine;
    for (int failing : {0, 5, 20, 40}) {
        g_largeSeen = 0;
        g_failLargeAllocation = failing;
        EXPECT_EQ(CreateAlgorithmEngine(&records.model, &records.props, engine), -2) << failing;
        g_failLargeAllocation = -1;
        EXPECT_EQ(engine, nullptr);
    }
    test::ModelFixture good = test::MakeModel(11);
    EXPECT_EQ(CreateAlgorithmEngine(&good.model, &good.props, engine), 0);
    EXPECT_NE(engine, nullptr);
}

// --- Every step of each family on one frame ---------------------------------------------------------------

struct Frames
{
    std::vector<uint8_t> raw, half, crop, modelHalf;
    mutable std::vector<uint8_t> view = std::vector<uint8_t>(640 * 480); // the live view's target
};

Frames MakeFrames(const CVxAlgorithm& e, const std::vector<uint8_t>& raw)
{
    const EngineGeometry& g = e.m_geom;
    Frames f;
    f.raw = raw;
    f.raw.resize(size_t(e.m_geom.frameBufferSize), 0);
    f.half = test::HalfSize(raw, g.raw.width, g.raw.height);
    f.half.resize(f.raw.size(), 0);
    f.crop = test::Crop(raw, g.raw.width, g.crop.width, g.crop.height);
    f.crop.resize(f.raw.size(), 0);
    if (g.halfRaw.size > 0) {
        const std::vector<uint8_t> frame = test::DrawFinger(g.halfRaw.width, g.halfRaw.height, 0, 0, 1, 1);
        f.modelHalf = raw[size_t(raw.size() / 2)] == 255 ? std::vector<uint8_t>(size_t(g.halfRaw.size), 255)
                                                         : test::HalfSize(raw, g.raw.width, g.raw.height);
        f.modelHalf.resize(f.raw.size(), 0);
    } else {
        f.modelHalf = f.half;
    }
    return f;
}

void InitialiseTables(CVxAlgorithm& e, int type, const std::vector<uint8_t>& white)
{
    e.Image_BuildContrastTables();
    if (type == 1 || type == 5)
        e.Calib_BuildUndistortMap();
    if (type == 6)
        e.Calib_BuildUndistortMapType6();
    if (type == 7 || type == 14)
        e.Orvello_BuildUndistortMap();
    if (type == 8) {
        e.Fenda_BuildScaleTables();
        e.Fenda_BuildSaturationReference();
    }
    if (type == 9)
        e.Fenda9_BuildScaleTables();
    e.Calib_BuildGainTables(white.data());
    if (type == 14)
        e.m_pSbd->CalibrateHalf(white.data());
    else
        e.m_pSbd->Calibrate(white.data());
    if (!e.m_pDefectMask.empty()) {
        DefectPixelEntry entry;
        entry.x = 10;
        entry.y = 10;
        entry.neighbourCount = 2;
        entry.neighbours[0] = 9;
        entry.neighbours[1] = 10;
        entry.neighbours[2] = 60000; // outside every frame: not averaged
        entry.neighbours[3] = 10;
        e.m_defectTable.assign(1, entry);
        e.m_nDefectCount = 1;
    }
}

void RunDetectors(CVxAlgorithm& e, const Frames& f, ExposureSettings& settings)
{
    FrameInfo& info = e.m_frameInfo;
    int32_t extra = 0, extra2 = 0;
    info.bFingerPresent = e.Finger_IsPresent(f.raw.data(), 100);
    e.Finger_IsPresentReduced(f.raw.data(), 100);
    e.Finger_IsPresentZeph7(f.raw.data(), 100);
    e.Finger_IsPresentZeph7Zoom2(f.crop.data(), 100);
    e.Finger_IsPresentTumar(f.half.data(), 100);
    e.Finger_IsPresentTumarZoom2(f.crop.data(), 100);
    e.Finger_IsPresentType4Zoom2(f.crop.data(), 100);
    e.Finger_IsPresentType14(f.modelHalf.data(), 100);
    e.Orvello_DetectFingerBinned(f.half.data(), &info.fingerArea, &info.centroidX, &info.centroidY);
    e.Finger_DetectType14(f.modelHalf.data(), &info.fingerArea, &info.centroidX, &info.centroidY, &extra);
    e.Finger_DetectReducedZoom2(f.crop.data(), &info.fingerArea, &info.centroidX, &info.centroidY, &extra);
    e.Finger_DetectTumar(f.half.data(), &info.fingerArea, &info.centroidX, &info.centroidY, &extra);
    e.Finger_DetectTumarZoom2(f.crop.data(), &info.fingerArea, &info.centroidX, &info.centroidY, &extra);
    e.Finger_DetectReduced(f.raw.data(), &info.fingerArea, &info.centroidX, &info.centroidY, &extra, &extra2);
    e.Finger_DetectValdorin(f.raw.data(), &info.fingerArea, &info.centroidX, &info.centroidY);
    e.Orvello_DetectFinger(f.raw.data(), &info.fingerArea, &info.centroidX, &info.centroidY);
    info.brightness = e.Finger_Detect(f.raw.data(), &info.fingerArea, &info.centroidX, &info.centroidY);
    info.fingerCount = info.fingerArea >= 100 ? 1 : 0;
    info.detectCount = extra2;

    CaptureProperties& props = *e.m_pProps;
    for (int frame = 0; frame < 3; ++frame) {
        e.Exposure_ControlTarven(85, 40, &props, 50);
        e.Exposure_ControlTarvenStaged(85, 40, &props, 50);
        e.Orvello_AutoExposure(85, 40, &props, 60);
        e.Exposure_ControlType4(85, 40, &props, 50);
        e.Exposure_ControlType14(&settings, 60, &extra);
        e.Rimba_AutoExposure(&settings, 60, &extra);
        e.Exposure_ControlZeph7(&settings, 60, &extra);
        e.Exposure_ControlZeph7Atof(e.m_pWorkImageB.data(), &settings, 60, e.m_geom.raw.size, &extra, 400);
        e.Exposure_ControlZeph7B(&settings, 60, &extra);
        e.Exposure_ControlZeph7C(&settings, 60, &extra);
        e.Exposure_ControlZeph7D(&settings, 60, &extra);
        e.Exposure_ControlTumarA(&settings, 60, &extra);
        e.Exposure_ControlTumarB(&settings, 60, &extra);
        e.Exposure_ControlTumarC(&settings, 60, &extra);
        e.Exposure_ControlTumarD(&settings, 60, &extra);
        int32_t trigger = e.Finger_IsStable(85, 40, &props, 50);
        int32_t quality[4] = {};
        e.Finger_EvaluateQuality(&info, &trigger, &props, quality, 1, 1);
    }
}

void RunConditioning(CVxAlgorithm& e, const Frames& f)
{
    const int R = e.m_geom.raw.size;
    const int F = e.m_geom.final.size;
    const int W = e.m_geom.raw.width, H = e.m_geom.raw.height;
    uint8_t* a = e.m_pWorkImageA.data();
    uint8_t* b = e.m_pWorkImageB.data();
    uint8_t* c = e.m_pWorkImageC.data();
    uint8_t* out = e.m_pPreviewImage.data();
    e.Image_EstimateDarkLevel(f.raw.data());
    e.Image_EstimateDarkLevelCorners(f.raw.data());
    e.Image_EstimateDarkLevelBackground(f.raw.data());
    e.Orvello_EstimateDarkLevel(f.half.data());
    e.Image_SubtractDarkOffset(f.raw.data(), a, R, 34);
    e.Orvello_SubtractDarkOffset(f.half.data(), b, 20);
    if (!e.m_pBackgroundFrame.empty()) {
        e.Image_SubtractBackground(f.raw.data(), b, R, 5);
        e.Image_SubtractBackgroundFixed(f.raw.data(), b, R);
        e.Image_SubtractBackgroundColumns(f.raw.data(), b, W, H);
        std::copy(f.raw.begin(), f.raw.begin() + R, c);
        e.Image_SubtractBackgroundRotate(c, b, W, H);
    }
    RemoveColumnOffsets(f.raw.data(), b, W, H);
    e.Image_ClearNoiseOutsideFinger(f.raw.data(), b, W, H);
    e.Image_CorrectDefectPixels(f.raw.data(), b);
    e.Image_ApplyGainInRoi(f.raw.data(), a);
    e.Orvello_ApplyGain(f.half.data(), b);
    e.Image_RemoveHotPixels(a, b);
    e.Image_ApplyContrastTable(b, a, 20);
    const int table = e.Image_SelectContrastTable(b, c, R, 5, 20);
    e.Image_ApplyContrastTable(b, a, table);
    e.Image_Undistort(a, out);
    e.Image_UndistortType6(a, out);
    e.Orvello_Undistort(a, out);
    e.Orvello_UndistortBinned(f.half.data(), out);
    e.Image_UndistortWholeFrame(f.raw.data(), out);
    e.Orvello_UndistortWholeFrame(f.raw.data(), out);
    e.Orvello_UndistortWholeFrameB(f.half.data(), out);
    e.Fenda_ScaleToFinal(f.raw.data(), out);
    std::copy(f.raw.begin(), f.raw.begin() + std::min(R, F), out);
    e.Image_SmoothInRoi(out, a);
    e.Image_StretchWhitePoint(a, out, F, 5);
    e.Image_EnhanceFinal(out, a, b);
    SharpenLaplacian(a, e.m_geom.final.width, e.m_geom.final.height, out);
    InvertImage(out, out, F);
    e.Image_ResizeBilinear(out, e.m_geom.final.width, e.m_geom.final.height, f.view.data(), 640, 480);
    CSBD_Alg& sbd = *e.m_pSbd;
    sbd.ApplyGain(f.raw.data(), a, 5, 0);
    sbd.ApplyGain(f.half.data(), a, 10, 1);
    sbd.ApplyGainCropped(f.crop.data(), a, 5);
    int32_t histogram[1024];
    sbd.FindBrightestBlock(f.raw.data(), histogram, 51);
    sbd.FindBrightestBlockHalf(f.modelHalf.data(), histogram);
    sbd.FindBrightestBlockSized(f.raw.data(), W, H, histogram);
    sbd.FindBrightestBlockEnlarged(f.raw.data(), W, H, histogram);
    sbd.FindBrightestBlock10(sbd.m_workA.data(), histogram);
}

// The FENDA steps in the capture engine's orders; on other types they do nothing.
void RunFendaSteps(CVxAlgorithm& e, const Frames& f)
{
    FrameInfo& info = e.m_frameInfo;
    FendaExposureRecord& record = e.m_fendaRecord;
    uint8_t* area = e.m_pWorkImageB.data();
    int32_t reprogram = 0;
    e.Fenda_FrameStatistics(f.raw.data(), &record);
    e.Fenda_ExtractActiveArea(f.raw.data(), area, &info.centroidX, &info.centroidY);
    info.brightness = record.brightMean;
    info.fingerCount = e.Fenda_IsFingerTouching(area);
    Fenda_ExposureControl(&record, e.m_pProps, &reprogram);
    e.Fenda9_PreviewStatistics(f.raw.data(), &record);
    e.Fenda9_RegionStatistics(f.raw.data(), &info.centroidX, &info.centroidY);
    Fenda9_ExposureControl(&record, e.m_pProps, &reprogram);
    info.fingerCount = 1;
    std::copy(f.raw.begin(), f.raw.begin() + e.m_geom.raw.size, area);
    e.Fenda_MakeResultImage(area, e.m_pPreviewImage.data());
}

class EveryDeviceType : public ::testing::TestWithParam<int>
{
};

TEST_P(EveryDeviceType, BlackSaturatedAndEdgeToEdgeFramesGoThroughEveryStepWithoutAllocating)
{
    const int type = GetParam();
    EngineFixture fixture = MakeEngine(type);
    CVxAlgorithm& e = *fixture.engine;
    const EngineGeometry& g = e.m_geom;
    ExposureSettings settings;
    settings.startGain = 95;
    settings.startVoltage = 200;
    settings.voltageMax = 255;
    settings.voltageMin = 100;
    settings.targetLow = 50;
    settings.targetHigh = 85;
    settings.fingerCount = 1;
    settings.exposureMax = 6144;
    settings.gainMax = 1792;
    InitialiseTables(e, type, std::vector<uint8_t>(size_t(g.frameBufferSize), 200));

    const std::vector<std::vector<uint8_t>> frames = {std::vector<uint8_t>(size_t(g.raw.size), 0),
                                                      std::vector<uint8_t>(size_t(g.raw.size), 255),
                                                      test::DrawEdgeToEdgeFinger(g.raw.width, g.raw.height)};
    for (int imageType : {4, 1}) {
        e.m_pProps->request.imageType = imageType;
        e.m_pProps->request.fingerCount = 1;
        for (const auto& raw : frames) {
            const Frames f = MakeFrames(e, raw);
            e.m_frameInfo = FrameInfo{};
            g_largeAllocations = 0;
            g_counting = true;
            RunDetectors(e, f, settings);
            RunConditioning(e, f);
            RunFendaSteps(e, f);
            g_counting = false;
            EXPECT_EQ(g_largeAllocations.load(), 0) << "type " << type << ", image type " << imageType;
        }
    }
    e.m_frameInfo = FrameInfo{};
    const Frames black = MakeFrames(e, frames[0]);
    e.m_pProps->request.imageType = 4;
    int32_t area = -5, x = 0, y = 0;
    EXPECT_EQ(e.Finger_IsPresent(black.raw.data(), 100), 0);
    EXPECT_EQ(e.Finger_Detect(black.raw.data(), &area, &x, &y), 0);
    EXPECT_EQ(area, 0);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(e.m_frameInfo.roiLeft, 1);
    EXPECT_EQ(e.m_frameInfo.roiBottom, 1);
}

INSTANTIATE_TEST_SUITE_P(Types, EveryDeviceType, ::testing::Range(1, 15));

} // namespace
} // namespace vx
