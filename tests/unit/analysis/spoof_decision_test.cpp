#include "analysis/spoof_decision.h"

#include "VexoriaStatus.h"
#include "common/device_model.h"
#include "matcher/vxmt_algorithm.h"
#include "support/synthetic/synthetic_print.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vx {
namespace {

// A stand-in library that records the canvas it is shown and answers a set prediction.
struct Recorder
{
    float prediction = 0.5f;
    std::vector<uint8_t> canvas;
    int width = 0;
    int height = 0;
    std::vector<std::string> lines;

    LivenessAccess Access(bool loaded = true, bool usable = true)
    {
        LivenessAccess access;
        access.loaded = loaded;
        if (usable)
            access.predict = [this](const uint8_t* pixels, int w, int h) {
                canvas.assign(pixels, pixels + static_cast<size_t>(w) * h);
                width = w;
                height = h;
                return prediction;
            };
        access.clockMs = [] { return 0.0; };
        access.trace = [this](int, const char* line) { lines.emplace_back(line); };
        return access;
    }
    bool Traced(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

TEST(SpoofScore, TheImageIsCentredOnAWhiteCanvasTurnedOverForBottomUpRows)
{
    std::vector<uint8_t> image(320 * 480);
    for (int y = 0; y < 480; ++y)
        std::fill_n(image.begin() + y * 320, 320, static_cast<uint8_t>(y % 200));
    Recorder recorder;
    recorder.prediction = 0.4564f;
    int score = -1;
    ASSERT_EQ(RES_GetSpoofScore(recorder.Access(), image.data(), 320, 480, 320, &score), 0);
    EXPECT_EQ(score, 456);
    ASSERT_EQ(recorder.width, 400);
    ASSERT_EQ(recorder.height, 537);
    const auto at = [&](int x, int y) { return recorder.canvas[static_cast<size_t>(y) * 400 + x]; };
    EXPECT_EQ(at(39, 100), 255);
    EXPECT_EQ(at(40, 28), 0);
    EXPECT_EQ(at(359, 28 + 199), 199);
    EXPECT_EQ(at(360, 100), 255);
    EXPECT_EQ(at(100, 27), 255);
    EXPECT_EQ(at(100, 28 + 480), 255);

    ASSERT_EQ(RES_GetSpoofScore(recorder.Access(), image.data(), 320, 480, -320, &score), 0);
    EXPECT_EQ(at(40, 536 - 28), 0) << "the whole canvas turned over";
    EXPECT_EQ(at(40, 536 - 28 - 199), 199);
    EXPECT_TRUE(recorder.Traced("[PAD/Spoof] REAL SCORE = 0.456400"));
}

TEST(SpoofScore, LargeImagesScaleTheCanvas)
{
    std::vector<uint8_t> image(1000 * 1000, 7);
    Recorder recorder;
    int score = 0;
    ASSERT_EQ(RES_GetSpoofScore(recorder.Access(), image.data(), 1000, 1000, 1000, &score), 0);
    EXPECT_EQ(recorder.width, 2500);
    EXPECT_EQ(recorder.height, 2500);
}

TEST(SpoofScore, RefusalsLeaveTheScoreAlone)
{
    std::vector<uint8_t> image(16, 0);
    const struct
    {
        bool loaded, usable;
        int width, expected;
        const char* line;
    } cases[] = {
        {false, true, 4, VXRA_ERR_PAD_DISABLED, "Exit VXRA_IsSpoofFingerDetected () - Spoof Library Not loaded"},
        {true, true, 2000, VXRA_ERR_INVALID_PARAMETER,
         "Exit VXRA_IsSpoofFingerDetected () - Invalid Width/height of ImageData"},
        {true, true, 0, VXRA_ERR_INVALID_PARAMETER,
         "Exit VXRA_IsSpoofFingerDetected () - Invalid Width/height of ImageData"},
        {true, false, 4, VXRA_ERR_MISSING_RESOURCE, "Exit VXRA_IsSpoofFingerDetected () - Spoof library not found "},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        int score = 1234;
        EXPECT_EQ(RES_GetSpoofScore(recorder.Access(c.loaded, c.usable), image.data(), c.width, 4, 4, &score),
                  c.expected);
        EXPECT_EQ(score, 1234);
        EXPECT_TRUE(recorder.Traced(c.line)) << c.line;
    }
}

AlgorithmParamRecord ThresholdsOnly()
{
    AlgorithmParamRecord record;
    const int thresholds[] = {457, 619, 782, 857, 933, 997};
    std::copy(std::begin(thresholds), std::end(thresholds), record.scoreThreshold);
    return record;
}

// The TUMAR tables of the minutiae and AT1 tests.
AlgorithmParamRecord WithTumarTests()
{
    AlgorithmParamRecord record = ThresholdsOnly();
    SpoofTestBounds& minutiae = record.tests[1];
    minutiae.enabled = 1;
    const int minLower[] = {20, 20, 20, 28, 35}, minUpper[] = {130, 130, 130, 103, 96};
    std::copy(std::begin(minLower), std::end(minLower), minutiae.lower);
    std::copy(std::begin(minUpper), std::end(minUpper), minutiae.upper);
    SpoofTestBounds& at1 = record.tests[3];
    at1.enabled = 1;
    const int atLower[] = {20000, 20000, 20000, 23000, 25000}, atUpper[] = {30000, 30000, 30000, 29000, 28000};
    std::copy(std::begin(atLower), std::end(atLower), at1.lower);
    std::copy(std::begin(atUpper), std::end(atUpper), at1.upper);
    return record;
}

struct Decision
{
    int status;
    int isSpoof;
};

Decision Decide(Recorder& recorder, const SpoofSetup& setup, const SpoofMeasures& measures, int width = 320,
                int lookup = 0, bool loaded = true, int minutiaeCount = 50, int minutiaeStatus = 0)
{
    std::vector<uint8_t> image(static_cast<size_t>(std::max(width, 1)) * 480, 128);
    const SpoofImage spoofImage{image.data(), width, 480};
    const MinutiaeCounter counter = [&](const SpoofImage&, int* count) {
        *count = minutiaeCount;
        return minutiaeStatus;
    };
    int isSpoof = -1;
    const int status =
        DLL_IsSpoofFingerDetected(recorder.Access(loaded), 7, lookup, setup, measures, spoofImage, counter, &isSpoof);
    return {status, isSpoof};
}

TEST(SpoofDecision, TheScoreMeetsTheThresholdOfTheLevel)
{
    const AlgorithmParamRecord params = ThresholdsOnly();
    const SpoofSetup setup{1, 3, &params};
    const SpoofMeasures tarven{kDeviceTypeTarven};
    Recorder recorder;
    recorder.prediction = 0.781f;
    EXPECT_EQ(Decide(recorder, setup, tarven).isSpoof, 1);
    recorder.prediction = 0.782f;
    const Decision live = Decide(recorder, setup, tarven);
    EXPECT_EQ(live.status, 0);
    EXPECT_EQ(live.isSpoof, 0);
    EXPECT_TRUE(recorder.Traced("[PAD/Spoof] Level = 3, Thres = 782, Score = 782, Final: LIVE"));
    EXPECT_TRUE(recorder.Traced("Enter  VXRA_IsSpoofFingerDetected (handle=7)"));
    EXPECT_TRUE(recorder.Traced("Exit  VXRA_IsSpoofFingerDetected"));
}

TEST(SpoofDecision, RefusalsComeInTheirOrderAndAFailedScoreIsNeverLive)
{
    const AlgorithmParamRecord params = ThresholdsOnly();
    const SpoofMeasures tarven{kDeviceTypeTarven};
    Recorder recorder;
    recorder.prediction = 1.0f;
    // No library: -700 before the handle's -204.
    EXPECT_EQ(Decide(recorder, {1, 3, &params}, tarven, 320, VXRA_ERR_NOT_INITIALIZED, false).status,
              VXRA_ERR_PAD_DISABLED);
    EXPECT_EQ(Decide(recorder, {1, 3, &params}, tarven, 320, VXRA_ERR_NOT_INITIALIZED).status,
              VXRA_ERR_NOT_INITIALIZED);
    recorder.lines.clear();
    EXPECT_EQ(Decide(recorder, {0, 3, &params}, tarven).status, VXRA_ERR_PAD_DISABLED);
    EXPECT_TRUE(recorder.Traced("Exit VXRA_IsSpoofFingerDetected () - Spoof Property is disabled."));
    EXPECT_FALSE(std::any_of(recorder.lines.begin(), recorder.lines.end(),
                             [](const std::string& l) { return l.find("Level =") != std::string::npos; }));
    const Decision wide = Decide(recorder, {1, 3, &params}, tarven, 2000);
    EXPECT_EQ(wide.status, VXRA_ERR_INVALID_PARAMETER);
    EXPECT_EQ(wide.isSpoof, 1);
}

TEST(SpoofDecision, TumarTestsUseTheBoundsOfTheLevelAndLevelSixThoseOfLevelFive)
{
    const AlgorithmParamRecord params = WithTumarTests();
    SpoofMeasures tumar{kDeviceTypeTumar};
    tumar.calibrationVersion = 6;
    tumar.capacitanceAT1 = 26000;
    Recorder recorder;
    recorder.prediction = 1.0f;
    const struct
    {
        int level, minutiae, isSpoof;
    } cases[] = {{3, 19, 1}, {3, 20, 0}, {5, 35, 0}, {5, 97, 1}, {6, 35, 0}, {6, 96, 0}, {6, 34, 1}};
    for (const auto& c : cases) {
        const Decision d = Decide(recorder, {1, c.level, &params}, tumar, 320, 0, true, c.minutiae);
        EXPECT_EQ(d.status, 0);
        EXPECT_EQ(d.isSpoof, c.isSpoof) << "level " << c.level << ", " << c.minutiae << " minutiae";
    }
    recorder.lines.clear();
    tumar.capacitanceAT1 = 19999;
    EXPECT_EQ(Decide(recorder, {1, 3, &params}, tumar).isSpoof, 1);
    EXPECT_TRUE(recorder.Traced("[PAD/Spoof] Test Capacitance AT1: 19999 (between 20000 and 30000) FAKE"));
    EXPECT_FALSE(std::any_of(recorder.lines.begin(), recorder.lines.end(), [](const std::string& l) {
        return l.find("Test Minutiae") != std::string::npos;
    })) << "no test runs after a spoof was found";
    EXPECT_TRUE(recorder.Traced("[PAD/Spoof] Level = 3, Thres = 782, Score = 1000, Final: FAKE"));

    const Decision blank =
        Decide(recorder, {1, 3, &params}, SpoofMeasures{kDeviceTypeTumar}, 320, 0, true, 0, VXRA_ERR_EXTRACTION);
    EXPECT_EQ(blank.status, VXRA_ERR_EXTRACTION);
    EXPECT_EQ(blank.isSpoof, 1);
}

TEST(MinutiaeCount, APrintIsCountedAndImagesThatDoNotFitTheWorkPlanesAreRefused)
{
    CVXMTAlgorithm matcher;
    matcher.VXMT_Init();
    const Plane print = synthetic::MakeFlatPrint(61).image;
    const int rawSize = print.Width() * print.Height();
    std::vector<uint8_t> raw(static_cast<size_t>(rawSize)), inverted(static_cast<size_t>(rawSize));
    int count = -1;
    ASSERT_EQ(DLL_GetMinutiaeCount({print.Data(), print.Width(), print.Height()}, matcher, raw.data(), inverted.data(),
                                   rawSize, &count),
              0);
    EXPECT_GE(count, 20);
    EXPECT_LE(count, 130);

    std::vector<uint8_t> blank(static_cast<size_t>(rawSize), 255);
    EXPECT_EQ(DLL_GetMinutiaeCount({blank.data(), print.Width(), print.Height()}, matcher, raw.data(), inverted.data(),
                                   rawSize, &count),
              VXRA_ERR_EXTRACTION);
    EXPECT_EQ(count, 0);
    for (const SpoofImage& tooLarge : {SpoofImage{blank.data(), 2000, 10}, SpoofImage{blank.data(), 0, 10},
                                       SpoofImage{blank.data(), print.Width(), print.Height() + 1}})
        EXPECT_EQ(DLL_GetMinutiaeCount(tooLarge, matcher, raw.data(), inverted.data(), rawSize, &count),
                  VXRA_ERR_INVALID_PARAMETER);
}

} // namespace
} // namespace vx
