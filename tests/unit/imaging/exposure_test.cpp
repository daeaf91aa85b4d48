#include "engine_fixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace vx {
namespace {

using test::MakeEngine;

// A small sensor model: the finger's brightness from its reflectance and the operating point.
struct Loop
{
    int deviceType;
    const char* name;
    std::function<int(CVxAlgorithm&, ExposureSettings&)> control;
    std::function<int(const CaptureProperties&, const ExposureSettings&, double)> sensor;
    int lo, hi;
};

int ContrastSensor(const CaptureProperties& p, const ExposureSettings&, double reflectance)
{
    return int(reflectance * (10 + p.sensor.contrast) / 20.0);
}

// Exposure, contrast and the second setting all brighten.
int StagedSensor(const CaptureProperties& p, const ExposureSettings&, double reflectance)
{
    const double exposure = std::min(p.sensor.exposureTime, 3000) / 3000.0;
    return int(reflectance * (10 + p.sensor.contrast) / 20.0 * exposure * (1.0 + (p.sensor.leVoltage - 9) / 6.0));
}

int OrvelloSensor(const CaptureProperties& p, const ExposureSettings&, double reflectance)
{
    return int(reflectance * (10 + p.sensor.contrast) / 20.0 * p.sensor.exposureTime / 1279.0 * p.sensor.leVoltage /
               11.0);
}

// A larger film voltage code gives a darker image; the gain brightens.
int FilmSensor(const CaptureProperties&, const ExposureSettings& s, double reflectance)
{
    return int(reflectance * (300 - s.voltage) / 100.0 * s.gain / 80.0);
}

int CameraSensor(const CaptureProperties&, const ExposureSettings& s, double reflectance)
{
    return int(reflectance * (300 - s.voltage) / 100.0 * s.exposure / 1260.0 * s.gain / 840.0);
}

ExposureSettings FilmSettings(int lo, int hi)
{
    ExposureSettings s;
    s.startGain = 80;
    s.gain = 80;
    s.startVoltage = 200;
    s.voltage = 200;
    s.voltageMax = 255;
    s.voltageMin = 100;
    s.targetLow = lo;
    s.targetHigh = hi;
    s.fingerCount = 1;
    return s;
}

ExposureSettings CameraSettings(int lo, int hi)
{
    ExposureSettings s = FilmSettings(lo, hi);
    s.startGain = s.gain = 840;
    s.gainMax = 1792;
    s.startExposure = s.exposure = 1260;
    s.exposureMin = 100;
    s.exposureMax = 6144;
    return s;
}

// Runs the loop for a finger of the given reflectance; returns the last brightness and the lock.
std::pair<int, int> RunLoop(const Loop& loop, double reflectance)
{
    auto f = MakeEngine(loop.deviceType);
    CVxAlgorithm& e = *f.engine;
    CaptureProperties& props = *e.m_pProps;
    props.request.imageType = 2;
    props.request.fingerCount = 1;
    ExposureSettings settings =
        loop.deviceType == 14 ? CameraSettings(loop.lo, loop.hi) : FilmSettings(loop.lo, loop.hi);
    e.m_nTouchGate = 1;
    int locked = 0;
    int brightness = 0;
    for (int frame = 0; frame < 300 && !locked; ++frame) {
        brightness = std::clamp(loop.sensor(props, settings, reflectance), 0, 255);
        FrameInfo& info = e.m_frameInfo;
        // The platen is empty on the first frames: the controller starts from its start values.
        const bool arrived = frame >= 3;
        if (!arrived) {
            info.bFingerPresent = 0;
            info.fingerCount = 0;
            info.fingerArea = 0;
            loop.control(e, settings);
            continue;
        }
        info.bFingerPresent = 1;
        info.fingerCount = 1;
        info.fingerArea = 20000;
        info.presentCount = 20000;
        info.detectCount = 3000;
        info.centroidX = 400;
        info.centroidY = 350;
        info.brightness = brightness;
        locked = loop.control(e, settings);
    }
    return {brightness, locked};
}

class ExposureLoop : public ::testing::TestWithParam<Loop>
{
};

TEST_P(ExposureLoop, BringsADimAndABrightFingerIntoTheWindowAndLocks)
{
    const Loop& loop = GetParam();
    for (double reflectance : {35.0, 150.0}) {
        const auto [brightness, locked] = RunLoop(loop, reflectance);
        EXPECT_GE(brightness, loop.lo) << loop.name << " reflectance " << reflectance;
        EXPECT_LE(brightness, loop.hi) << loop.name << " reflectance " << reflectance;
        EXPECT_EQ(locked, 1) << loop.name << " reflectance " << reflectance;
    }
}

const Loop kLoops[] = {
    {1, "Tarven", [](CVxAlgorithm& e, ExposureSettings&) { return e.Exposure_ControlTarven(85, 40, e.m_pProps, 50); },
     ContrastSensor, 40, 85},
    {1, "TarvenStaged",
     [](CVxAlgorithm& e, ExposureSettings&) { return e.Exposure_ControlTarvenStaged(85, 40, e.m_pProps, 50); },
     StagedSensor, 40, 85},
    {7, "Orvello", [](CVxAlgorithm& e, ExposureSettings&) { return e.Orvello_AutoExposure(85, 40, e.m_pProps, 60); },
     OrvelloSensor, 40, 85},
    {4, "Type4", [](CVxAlgorithm& e, ExposureSettings&) { return e.Exposure_ControlType4(120, 60, e.m_pProps, 50); },
     ContrastSensor, 60, 120},
    {14, "Type14", [](CVxAlgorithm& e, ExposureSettings& s) { return e.Exposure_ControlType14(&s, 60, nullptr); },
     CameraSensor, 40, 55},
    {13, "Rimba", [](CVxAlgorithm& e, ExposureSettings& s) { return e.Rimba_AutoExposure(&s, 60, nullptr); },
     FilmSensor, 60, 100},
    {12, "Zeph7", [](CVxAlgorithm& e, ExposureSettings& s) { return e.Exposure_ControlZeph7(&s, 50, nullptr); },
     FilmSensor, 45, 80},
    {12, "Zeph7Atof",
     [](CVxAlgorithm& e, ExposureSettings& s) {
         return e.Exposure_ControlZeph7Atof(nullptr, &s, 50, 0, nullptr, 1000);
     },
     FilmSensor, 45, 80},
    {12, "Zeph7B", [](CVxAlgorithm& e, ExposureSettings& s) { return e.Exposure_ControlZeph7B(&s, 50, nullptr); },
     FilmSensor, 45, 80},
    {12, "Zeph7C", [](CVxAlgorithm& e, ExposureSettings& s) { return e.Exposure_ControlZeph7C(&s, 50, nullptr); },
     FilmSensor, 45, 80},
    {12, "Zeph7D", [](CVxAlgorithm& e, ExposureSettings& s) { return e.Exposure_ControlZeph7D(&s, 50, nullptr); },
     FilmSensor, 45, 80},
    {11, "TumarA", [](CVxAlgorithm& e, ExposureSettings& s) { return e.Exposure_ControlTumarA(&s, 60, nullptr); },
     FilmSensor, 50, 85},
    {11, "TumarB", [](CVxAlgorithm& e, ExposureSettings& s) { return e.Exposure_ControlTumarB(&s, 60, nullptr); },
     FilmSensor, 50, 85},
    {11, "TumarC", [](CVxAlgorithm& e, ExposureSettings& s) { return e.Exposure_ControlTumarC(&s, 60, nullptr); },
     FilmSensor, 50, 85},
    {11, "TumarD", [](CVxAlgorithm& e, ExposureSettings& s) { return e.Exposure_ControlTumarD(&s, 60, nullptr); },
     FilmSensor, 50, 85},
};

INSTANTIATE_TEST_SUITE_P(Controllers, ExposureLoop, ::testing::ValuesIn(kLoops),
                         [](const ::testing::TestParamInfo<Loop>& p) { return std::string(p.param.name); });

TEST(ExposureControl, TarvenStepsByOneWithin29AndByTwoFrom30)
{
    for (const auto& [brightness, expected] : {std::pair{11, 22}, std::pair{10, 23}}) {
        auto f = MakeEngine(1);
        CVxAlgorithm& e = *f.engine;
        e.m_pProps->sensor.contrast = 21;
        FrameInfo& info = e.m_frameInfo;
        info.stepGate = -1;
        info.fingerCount = 0;
        info.fingerArea = 5000;
        info.brightness = brightness;
        e.Exposure_ControlTarven(85, 40, e.m_pProps, 50);
        EXPECT_EQ(e.m_pProps->sensor.contrast, expected) << "brightness " << brightness;
    }
}

TEST(ExposureControl, TarvenResetsToTheDefaultContrastWhenTheFingerLeaves)
{
    auto f = MakeEngine(1);
    CVxAlgorithm& e = *f.engine;
    e.m_pProps->sensor.contrast = 5;
    e.m_frameInfo.fingerArea = 50;
    EXPECT_EQ(e.Exposure_ControlTarven(85, 40, e.m_pProps, 50), 0);
    EXPECT_EQ(e.m_pProps->sensor.contrast, f.records->model.defaults.defaultContrast);
    EXPECT_EQ(e.m_frameInfo.stepGate, 2);
}

TEST(ExposureControl, RimbaSteadyInWindowFingerLocksOnItsEleventhFrameAt60Ms)
{
    auto f = MakeEngine(13);
    CVxAlgorithm& e = *f.engine;
    ExposureSettings s = FilmSettings(60, 100);
    int lockedAt = 0;
    for (int frame = 1; frame <= 20 && lockedAt == 0; ++frame) {
        FrameInfo& info = e.m_frameInfo;
        info.bFingerPresent = 1;
        info.fingerCount = 1;
        info.fingerArea = 20000;
        info.centroidX = 200;
        info.centroidY = 250;
        info.brightness = 80;
        if (e.Rimba_AutoExposure(&s, 60, nullptr))
            lockedAt = frame;
    }
    EXPECT_EQ(lockedAt, 11);
}

TEST(ExposureControl, TouchReadingHoldsOrRaisesTheFilmOfZeph7B)
{
    struct Case
    {
        int reading, brightness, expectedVoltage;
    };
    // Above 3000 the film is darkened by 3 without a step; above 2500 with the finger in the window it
    // holds; otherwise the ordinary brightening step (d < 30: 4) applies.
    for (const Case c : {Case{3500, 30, 203}, Case{2600, 60, 200}, Case{1000, 30, 196}}) {
        auto f = MakeEngine(12);
        CVxAlgorithm& e = *f.engine;
        e.m_pProps->other.property408Flag = 1;
        e.m_nTouchValue = c.reading;
        ExposureSettings s = FilmSettings(45, 80);
        FrameInfo& info = e.m_frameInfo;
        info.bFingerPresent = 1;
        info.fingerCount = 1;
        info.prevFingerCount = 1;
        info.fingerArea = 20000;
        info.stepGate = 0;
        info.brightness = c.brightness;
        e.Exposure_ControlZeph7B(&s, 50, nullptr);
        EXPECT_EQ(s.voltage, c.expectedVoltage) << "reading " << c.reading;
    }
}

TEST(ExposureControl, TumarMovesOnToTheGainAtTheFilmLimit)
{
    auto f = MakeEngine(11);
    CVxAlgorithm& e = *f.engine;
    ExposureSettings s = FilmSettings(50, 85);
    s.voltage = s.voltageMin;
    FrameInfo& info = e.m_frameInfo;
    for (int frame = 0; frame < 40; ++frame) {
        info.bFingerPresent = 1;
        info.fingerCount = 1;
        info.fingerArea = 20000;
        info.brightness = 10;
        e.Exposure_ControlTumarA(&s, 60, nullptr);
    }
    EXPECT_EQ(s.gain, 95);
    EXPECT_EQ(s.voltage, s.voltageMin);
    EXPECT_EQ(info.stageFlag, 1);
}

TEST(ExposureControl, Type14ExposureStepKeepsTheDirectionButPausesAfterThreeChanges)
{
    auto f = MakeEngine(14);
    CVxAlgorithm& e = *f.engine;
    ExposureSettings s = CameraSettings(40, 55);
    s.exposure = 1000; // away from the start exposure: brightening lengthens it
    FrameInfo& info = e.m_frameInfo;
    info.bFingerPresent = 1;
    info.fingerCount = info.prevFingerCount = 1;
    info.fingerArea = 20000;
    info.brightness = 20;
    info.stepDirection = -1;
    info.directionChanges = 3;
    info.framesSinceStep = 2;
    e.Exposure_ControlType14(&s, 60, nullptr);
    EXPECT_EQ(s.exposure, 1160);
    EXPECT_EQ(info.stepDirection, -1);
    EXPECT_EQ(info.directionChanges, 3);
    EXPECT_EQ(info.framesSinceStep, 2);
    EXPECT_EQ(info.stepGate, 1) << "the next frame takes no step";
}

TEST(ExposureControl, Zeph7AtofFloorOnAnEmptyPlatenIsPartOfTheStep)
{
    // The film is held at 144 right after the step, so the setting counts as unchanged from then on.
    auto f = MakeEngine(12);
    CVxAlgorithm& e = *f.engine;
    e.m_pProps->request.fingerCount = 1;
    ExposureSettings s = FilmSettings(45, 80);
    s.voltage = 120;
    FrameInfo& info = e.m_frameInfo;
    for (int frame = 0; frame < 3; ++frame)
        e.Exposure_ControlZeph7Atof(nullptr, &s, 50, 0, nullptr, 1000);
    EXPECT_EQ(s.voltage, 144);
    EXPECT_EQ(info.framesAtContrast, 2);
}

TEST(ExposureControl, RimbaDarkensAFingerHeldTooBrightUpToItsLimitAndNeverLocks)
{
    auto f = MakeEngine(13);
    CVxAlgorithm& e = *f.engine;
    ExposureSettings s = FilmSettings(60, 100);
    s.startVoltage = 151;
    std::vector<int> values;
    int locked = 0;
    for (int frame = 0; frame < 20; ++frame) {
        FrameInfo& info = e.m_frameInfo;
        info.bFingerPresent = frame > 0 ? 1 : 0;
        info.fingerCount = 1;
        info.fingerArea = 20000;
        info.centroidX = 200;
        info.centroidY = 250;
        info.brightness = 130; // 30 above the window: the middle step
        locked |= e.Rimba_AutoExposure(&s, 60, nullptr);
        if (values.empty() || values.back() != s.voltage)
            values.push_back(s.voltage);
    }
    const std::vector<int> expected = {151, 159, 167, 175, 183, 191, 199, 207, 215, 223, 231, 239, 247, 255};
    EXPECT_EQ(values, expected);
    EXPECT_EQ(locked, 0);
}

} // namespace
} // namespace vx
