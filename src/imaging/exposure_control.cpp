// Exposure and gain controllers. All share one skeleton: a reset when the finger leaves, a restart when
// the finger count changes, a step toward the brightness window with a delay and a limit on direction
// changes, a settling rule, and a lock test whose pass is the automatic-capture trigger. The members
// differ in what they step, by how much, when they may step and what the lock requires.
#include "imaging/vx_algorithm.h"

#include <algorithm>
#include <cstdlib>

namespace vx {

namespace {

enum class Member
{
    Tarven,
    TarvenStaged,
    Orvello,
    Type4,
    Type14,
    Rimba,
    Zeph7,
    Zeph7Atof,
    Zeph7B,
    Zeph7C,
    Zeph7D,
    TumarA,
    TumarB,
    TumarC,
    TumarD
};

// The minimum lock time: the capture properties hold none, and the set-up never asks for another.
constexpr int kMinimumLockMs = 600;

bool IsContrastMember(Member m)
{
    return m == Member::Tarven || m == Member::TarvenStaged || m == Member::Orvello || m == Member::Type4;
}
bool IsTumar(Member m)
{
    return m == Member::TumarA || m == Member::TumarB || m == Member::TumarC || m == Member::TumarD;
}
bool IsTouchVariant(Member m)
{
    return m == Member::Zeph7B || m == Member::Zeph7C || m == Member::Zeph7D || m == Member::TumarB ||
           m == Member::TumarC || m == Member::TumarD;
}
bool UsesRuleR(Member m)
{
    return m == Member::Zeph7 || m == Member::Rimba || m == Member::Type14;
}

// Three-level distances below or above the window: d < 30, 30 <= d < 45, d >= 45.
int Level(int distance)
{
    return distance < 30 ? 0 : (distance < 45 ? 1 : 2);
}

// The operating point that a controller steps, wherever it lives.
struct OperatingPoint
{
    int* contrast = nullptr; // contrast members: contrast; settings members: gain (word 15)
    int* value = nullptr;    // second setting, or the controlled value (word 14)
    int* exposure = nullptr;
};

struct Controller
{
    CVxAlgorithm& engine;
    FrameInfo& f;
    Member member;
    int lo, hi, frameMs;
    CaptureProperties* props;
    ExposureSettings* settings; // null for the contrast members
    OperatingPoint point;
    int b;
    bool stepHeld = false; // the touch sensor holds the operating point on this frame
    int touchReading = -1; // the analog touch reading of the ZEPH-7 analog controller

    bool InWindow() const { return b >= lo && b <= hi; }
    bool Rolled() const { return props->request.imageType == 1; }
    int Count() const { return f.fingerCount; }
};

// A restart on a change of the finger count keeps the frame counter (frames since the finger arrived);
// a reset clears it too.
void ClearControllerFields(Controller& c, bool frameCounterToo)
{
    FrameInfo& f = c.f;
    f.framesSinceStep = 0;
    f.bLocked = 0;
    f.bSettled = 0;
    f.stepDirection = 0;
    f.directionChanges = 0;
    f.framesAtContrast = 0;
    f.msAtContrast = 0;
    f.framesWithCount = 0;
    if (frameCounterToo)
        f.frameCounter = 0;
    f.stageFlag = 0;
    f.nearFloorCount = 0;
    f.emptyPresentCount = 0;
    c.engine.m_nLastProcessedCount = 0;
}

void RememberOperatingPoint(Controller& c)
{
    c.f.prevContrast = c.point.contrast ? *c.point.contrast : 0;
    c.f.prevValue = c.point.value ? *c.point.value : 0;
    c.f.prevExposure = c.point.exposure ? *c.point.exposure : 0;
}

// Table A: when the reset applies, and the start values.
bool ResetApplies(const Controller& c)
{
    const FrameInfo& f = c.f;
    switch (c.member) {
    case Member::Tarven:
    case Member::Orvello:
    case Member::Type4:
        return f.fingerArea < 100;
    case Member::Zeph7B:
    case Member::TumarB:
        return f.bLocked == 0 && f.bFingerPresent == 0 && f.touchFlag == 0;
    case Member::Zeph7C:
    case Member::Zeph7D:
    case Member::TumarD:
        return c.engine.m_nTouchGate == 0 && f.bFingerPresent == 0;
    case Member::TumarC:
        return c.engine.m_nTouchGate == 0;
    case Member::Zeph7Atof:
        return false;
    default:
        return f.bFingerPresent == 0;
    }
}

void ApplyStartValues(Controller& c)
{
    const int defaultContrast = c.engine.m_pModel->defaults.defaultContrast;
    SensorSettings& sensor = c.props->sensor;
    switch (c.member) {
    case Member::Tarven:
        sensor.contrast = defaultContrast;
        break;
    case Member::TarvenStaged:
        sensor.contrast = defaultContrast;
        sensor.leVoltage = 9;
        sensor.exposureTime = 3000;
        break;
    case Member::Orvello:
        sensor.contrast = defaultContrast;
        sensor.leVoltage = 11;
        sensor.exposureTime = 1279;
        break;
    case Member::Type4:
        sensor.contrast = defaultContrast;
        c.f.bLargeAreaSkipped = 0;
        break;
    case Member::Type14:
        c.settings->exposure = c.settings->startExposure;
        c.settings->gain = c.settings->startGain;
        c.settings->voltage = c.settings->startVoltage;
        break;
    case Member::Zeph7C:
    case Member::Zeph7D:
        c.settings->gain = c.settings->startGain;
        c.settings->voltage = 240;
        break;
    case Member::TumarD:
        c.settings->gain = c.settings->startGain;
        c.settings->voltage = 255;
        break;
    default:
        c.settings->gain = c.settings->startGain;
        c.settings->voltage = c.settings->startVoltage;
        break;
    }
}

int Reset(Controller& c)
{
    ApplyStartValues(c);
    ClearControllerFields(c, true);
    c.f.stepGate = c.member == Member::Type4 ? 1 : 2;
    c.f.prevFingerCount = c.f.fingerCount;
    RememberOperatingPoint(c);
    return 0;
}

int HoldLimit(const Controller& c)
{
    switch (c.member) {
    case Member::Tarven:
    case Member::TarvenStaged:
    case Member::Orvello: {
        const bool raise = c.Count() > 0 && c.f.fingerArea > c.props->limits.minFingerArea * c.Count() &&
                           c.b < 3 * c.props->sensor.contrast + 10;
        return raise ? 60 : 5;
    }
    case Member::Type4: {
        const bool raise = c.Count() > 0 && c.f.fingerArea > c.props->limits.minFingerArea * c.Count() &&
                           c.b < 3 * c.props->sensor.contrast + 10;
        return raise ? 10 : 2;
    }
    default:
        return 3;
    }
}

// Table B: may a step be taken on this frame (besides the delay)?
bool StepAllowed(const Controller& c)
{
    const FrameInfo& f = c.f;
    const bool locked = f.bLocked != 0;
    const bool framesReached = c.settings != nullptr && f.frameCounter >= c.settings->minFrames;
    switch (c.member) {
    case Member::Tarven:
        return !locked && f.directionChanges < 5;
    case Member::TarvenStaged:
        return f.directionChanges < 5;
    case Member::Orvello:
        return !locked && f.directionChanges < 5;
    case Member::Type4:
        return f.directionChanges < 3;
    case Member::Type14:
    case Member::Rimba:
    case Member::Zeph7:
    case Member::Zeph7Atof:
    case Member::TumarA:
        return (!locked || c.Rolled()) && framesReached && f.directionChanges < 6;
    case Member::TumarB:
        return !(locked && c.InWindow()) && framesReached;
    default:
        return !(locked && !c.Rolled() && c.InWindow()) && framesReached;
    }
}

bool DelaysAfterThreeChanges(Member m)
{
    return m != Member::Tarven && m != Member::Type4;
}

int AreaLimit(const Controller& c)
{
    switch (c.member) {
    case Member::Tarven:
    case Member::Type4:
        return INT32_MAX;
    case Member::TarvenStaged:
    case Member::Orvello:
        return 200;
    default:
        return 200 * c.Count();
    }
}

// Rule R: the base step from the share of bright finger cells.
int BaseStep(const Controller& c)
{
    static constexpr int kSteps[] = {12, 10, 8, 4, 3, 2, 1};
    static constexpr int kStepsType14[] = {48, 40, 32, 16, 8, 4, 2};
    const FrameInfo& f = c.f;
    if (!(f.presentCount > f.detectCount && f.fingerArea >= 500 * c.Count()))
        return 4;
    const int ratio = f.presentCount > 0 ? f.detectCount * 100 / f.presentCount : 0;
    const int band = std::min(ratio / 10, 6);
    return c.member == Member::Type14 ? kStepsType14[band] : kSteps[band];
}

// --- Table C: the steps ------------------------------------------------------------------------------

void StepTarven(Controller& c, bool brighten, int d)
{
    int& contrast = c.props->sensor.contrast;
    const int step = d < 30 ? 1 : 2;
    contrast = brighten ? std::min(contrast + step, 27) : std::max(contrast - step, 0);
}

void StepType4(Controller& c, bool brighten)
{
    int& contrast = c.props->sensor.contrast;
    if (brighten) {
        contrast = std::min(contrast + (c.b <= c.lo - 25 ? 3 : 1), 34);
        return;
    }
    contrast = std::max(contrast - (c.b < c.hi + 25 ? 1 : 3), 0);
}

void StepTarvenStaged(Controller& c, bool brighten, int d)
{
    SensorSettings& s = c.props->sensor;
    FrameInfo& f = c.f;
    const int step = d < 30 ? 1 : 2;
    if (brighten) {
        if (s.exposureTime < 3000) {
            s.exposureTime = std::min(s.exposureTime + 100, 3000);
        } else if (s.leVoltage >= 15) {
            f.stageFlag = 1;
            s.contrast = std::min(s.contrast + step, 27);
        } else if (f.stageFlag == 0 && s.contrast >= 27) {
            s.leVoltage = std::min(s.leVoltage + 1, 15);
            f.stepGate = 3;
        } else {
            s.contrast = std::min(s.contrast + step, 27);
        }
        return;
    }
    if (s.leVoltage <= 9)
        f.stageFlag = 1;
    if (s.leVoltage > 9 && f.stageFlag == 0)
        s.leVoltage = std::max(s.leVoltage - 1, 9);
    else if (s.contrast > 0)
        s.contrast = std::max(s.contrast - step, 0);
    else if (s.exposureTime > 1280)
        s.exposureTime = std::max(s.exposureTime - 100, 1280);
}

void StepOrvello(Controller& c, bool brighten, int d)
{
    SensorSettings& s = c.props->sensor;
    FrameInfo& f = c.f;
    if (brighten) {
        if (s.exposureTime < 1279) {
            s.exposureTime = std::min(s.exposureTime + 100, 1279);
        } else if (s.leVoltage >= 15 || f.stageFlag != 0) {
            f.stageFlag = 1;
            s.contrast = std::min(s.contrast + (d < 25 ? 2 : 3), 34);
        } else {
            s.leVoltage = std::min(s.leVoltage + 1, 15);
        }
        return;
    }
    if (s.leVoltage < 12)
        f.stageFlag = 1;
    if (s.leVoltage >= 12 && f.stageFlag == 0)
        s.leVoltage = std::max(s.leVoltage - 1, 11);
    else if (s.contrast > 0)
        s.contrast = std::max(s.contrast - (c.b < c.hi + 25 ? 2 : 3), 0);
    else if (s.exposureTime > 255)
        s.exposureTime = std::max(s.exposureTime - 100, 255);
}

// Value steps of the film-voltage members: a larger value is darker.
struct ValueSteps
{
    int brighten[3], brightenHalved[3], darken[3], darkenHalved[3];
};

ValueSteps ValueStepsOf(const Controller& c)
{
    switch (c.member) {
    case Member::Zeph7:
    case Member::Rimba: {
        const int s = BaseStep(c);
        const bool halve = c.member == Member::Zeph7;
        return {{s, s + 2, s + 4},
                {halve ? s / 2 : s, halve ? (s + 2) / 2 : s + 2, halve ? (s + 4) / 2 : s + 4},
                {4, 8, 12},
                {4, 8, 12}};
    }
    case Member::TumarA:
        return {{3, 6, 9}, {1, 2, 3}, {2, 4, 6}, {1, 2, 3}};
    case Member::TumarB:
        return {{2, 4, 6}, {1, 2, 3}, {2, 4, 6}, {1, 2, 3}};
    case Member::TumarC:
    case Member::TumarD:
        return {{4, 8, 12}, {1, 2, 3}, {2, 4, 6}, {1, 2, 3}};
    default:
        return {{4, 8, 12}, {2, 4, 6}, {4, 8, 12}, {4, 8, 12}};
    }
}

void StepValue(Controller& c, bool brighten, int d)
{
    ExposureSettings& s = *c.settings;
    const ValueSteps steps = ValueStepsOf(c);
    const bool halved = c.Rolled() && c.f.bLocked != 0;
    const int level = Level(d);
    if (IsTumar(c.member)) {
        // The second stage: at a limit of the value the gain moves instead, until the next restart.
        if (brighten && s.voltage <= s.voltageMin)
            c.f.stageFlag = 1;
        if (!brighten && s.voltage >= s.voltageMax)
            c.f.stageFlag = 1;
        if (c.f.stageFlag != 0) {
            const int gainStep = d < 30 ? 1 : 2;
            s.gain = brighten ? std::min(s.gain + gainStep, 95) : std::max(s.gain - gainStep, 65);
            return;
        }
    }
    if (brighten)
        s.voltage = std::max(s.voltage - (halved ? steps.brightenHalved : steps.brighten)[level], s.voltageMin);
    else
        s.voltage = std::min(s.voltage + (halved ? steps.darkenHalved : steps.darken)[level], s.voltageMax);
}

void StepType14(Controller& c, bool brighten, int d)
{
    ExposureSettings& s = *c.settings;
    const int level = Level(d);
    if (!brighten) {
        static constexpr int kValue[3] = {6, 12, 18};
        static constexpr int kExposure[3] = {80, 160, 224};
        s.voltage += kValue[level];
        if (s.voltage > s.voltageMax) {
            s.voltage = s.voltageMax;
            s.exposure = std::max(s.exposure - kExposure[level], s.exposureMin);
        }
        return;
    }
    static constexpr int kLonger[3] = {160, 320, 448};
    static constexpr int kGain[3] = {80, 160, 224};
    if (s.exposure != s.startExposure) {
        s.exposure = std::min(s.exposure + kLonger[level], s.exposureMax);
        return;
    }
    const int base = BaseStep(c);
    const int step[3] = {base, base + 4, base + 8};
    s.voltage = std::max(s.voltage - step[level], s.voltageMin);
    if (s.voltage == s.voltageMin)
        s.gain = std::min(s.gain + kGain[level], s.gainMax);
}

// Takes a step toward the window; returns false when none was taken.
bool TakeStep(Controller& c)
{
    const bool brighten = c.b < c.lo;
    bool darken = c.b > c.hi;
    if (c.member == Member::Type4) {
        const int contrast = c.props->sensor.contrast;
        const bool raisedEdge = contrast >= 12 && contrast <= 33 && c.b < c.lo + 20;
        if (brighten || raisedEdge) {
            StepType4(c, true);
            return true;
        }
        if (darken)
            StepType4(c, false);
        return darken;
    }
    if (!brighten && !darken)
        return false;
    const int d = brighten ? c.lo - c.b : c.b - c.hi;
    switch (c.member) {
    case Member::Tarven:
        StepTarven(c, brighten, d);
        break;
    case Member::TarvenStaged:
        StepTarvenStaged(c, brighten, d);
        break;
    case Member::Orvello:
        StepOrvello(c, brighten, d);
        break;
    case Member::Type14:
        StepType14(c, brighten, d);
        break;
    default:
        StepValue(c, brighten, d);
        break;
    }
    return true;
}

// keepsDirection: the type-14 exposure step leaves the direction, its changes and the in-window counter
// as they were; the pause after three changes still follows it.
void NoteStep(Controller& c, bool brightening, bool keepsDirection)
{
    FrameInfo& f = c.f;
    const int direction = brightening ? 1 : -1;
    const bool reversed = brightening ? f.stepDirection < 1 : f.stepDirection >= 0;
    if (!keepsDirection) {
        f.framesSinceStep = 0;
        if (reversed) {
            f.stepDirection = direction;
            ++f.directionChanges;
        }
    }
    if (DelaysAfterThreeChanges(c.member) && f.directionChanges >= 3)
        f.stepGate = 1;
}

bool OperatingPointUnchanged(const Controller& c)
{
    const FrameInfo& f = c.f;
    switch (c.member) {
    case Member::Tarven:
    case Member::Orvello:
    case Member::Type4:
        return *c.point.contrast == f.prevContrast;
    case Member::TarvenStaged:
        return *c.point.contrast == f.prevContrast && *c.point.exposure == f.prevExposure;
    default:
        return *c.point.contrast == f.prevContrast && *c.point.value == f.prevValue;
    }
}

bool HoldPending(const Controller& c, int holdLimit)
{
    const int holdMs = holdLimit * (c.member == Member::Type4 ? 60 : c.frameMs);
    return c.f.framesAtContrast < holdLimit && c.f.msAtContrast <= holdMs;
}

// Table D.
bool LockPasses(Controller& c)
{
    const FrameInfo& f = c.f;
    const int count = c.Count();
    const int areaChange = std::abs(f.fingerArea - f.prevFingerArea);
    const int dx = std::abs(f.centroidX - f.prevCentroidX);
    const int dy = std::abs(f.centroidY - f.prevCentroidY);
    if (IsContrastMember(c.member)) {
        const bool base =
            f.fingerArea >= c.props->limits.minFingerArea * std::max(count, 1) && areaChange < 201 && dx < 3 && dy < 3;
        if (c.member == Member::Type4)
            return base && f.framesWithCount > 8;
        return base && int64_t(f.framesWithCount) * c.frameMs > kMinimumLockMs;
    }
    const int perFinger = std::max(count, 1);
    const int64_t elapsed = int64_t(f.frameCounter) * c.frameMs;
    bool pass = count == c.settings->fingerCount && f.fingerArea >= 500 * perFinger && areaChange <= 200 * perFinger &&
                elapsed > 600;
    if (c.settings->presetExposure != 0)
        pass = pass && elapsed > kMinimumLockMs;
    const bool nearFloor = f.nearFloorCount >= 4;
    switch (c.member) {
    case Member::Zeph7:
        return pass && c.InWindow() && dx < 3 && dy < 3 && f.framesSinceStep > 4;
    case Member::Zeph7Atof:
        return pass && c.InWindow() && dx < 3 && dy < 3;
    case Member::Rimba:
    case Member::Type14:
        return pass && c.InWindow() && dx < 6 && dy < 6 && f.framesSinceStep > 0;
    case Member::Zeph7B:
        return pass && (c.InWindow() || nearFloor) && f.framesSinceStep > 4;
    case Member::Zeph7C:
    case Member::Zeph7D:
        return pass && c.InWindow() && f.framesSinceStep > 4;
    case Member::TumarB:
        return pass && (c.InWindow() || nearFloor);
    default:
        return pass && c.InWindow();
    }
}

int Finish(Controller& c)
{
    FrameInfo& f = c.f;
    f.prevFingerArea = f.fingerArea;
    f.prevCentroidX = f.centroidX;
    f.prevCentroidY = f.centroidY;
    return f.bLocked;
}

// Touch-on-finger rules of the ZEPH-7 B and TUMAR B controllers; true when no step is to be taken.
bool TouchHoldsStep(Controller& c)
{
    if (c.props->other.property408Flag != 1)
        return false;
    const int reading = c.engine.m_nTouchValue;
    ExposureSettings& s = *c.settings;
    if ((c.b < 10 && reading > 1800) || reading > 3000) {
        s.voltage = std::min(s.voltage + 3, s.voltageMax);
        return true;
    }
    return c.InWindow() && reading > 2500;
}

// After the step: with no finger counted the film of the ZEPH-7 D and analog controllers is not left
// brighter than 144 (the analog one only while its touch reading shows the platen covered).
void HoldEmptyPlatenFloor(Controller& c)
{
    const int expected = c.props->request.fingerCount;
    const bool applies =
        c.member == Member::Zeph7D || (c.member == Member::Zeph7Atof && c.touchReading >= 50 * expected + 220);
    if (applies && c.f.bLocked == 0 && c.Count() == 0 && c.settings->voltage < 145)
        c.settings->voltage = 144;
}

// Steps 3 to 9 of the skeleton.
int SettleAndLock(Controller& c)
{
    FrameInfo& f = c.f;
    const int holdLimit = HoldLimit(c);
    f.requiredStableFrames = holdLimit;
    --f.stepGate;
    ++f.framesWithCount;

    if ((c.member == Member::Zeph7C || c.member == Member::Zeph7D)) {
        // These process a frame only once the stable-frame counter has passed the last one processed.
        if (f.framesWithCount <= c.engine.m_nLastProcessedCount)
            return Finish(c);
        c.engine.m_nLastProcessedCount = f.framesWithCount;
    }

    bool stepped = false;
    if (c.member == Member::Zeph7B || c.member == Member::TumarB)
        c.stepHeld = TouchHoldsStep(c);
    if (f.stepGate < 0 && !c.stepHeld && StepAllowed(c)) {
        const bool brightening = c.b < c.lo || (c.member == Member::Type4 && c.props->sensor.contrast >= 12 &&
                                                c.props->sensor.contrast <= 33 && c.b < c.lo + 20);
        const bool keepsDirection =
            c.member == Member::Type14 && c.b < c.lo && c.settings->exposure != c.settings->startExposure;
        stepped = TakeStep(c);
        if (stepped)
            NoteStep(c, brightening, keepsDirection);
    }
    HoldEmptyPlatenFloor(c);

    if (OperatingPointUnchanged(c) && std::abs(f.fingerArea - f.prevFingerArea) <= AreaLimit(c)) {
        ++f.framesAtContrast;
        f.msAtContrast += c.frameMs;
    } else {
        f.framesAtContrast = 0;
        f.msAtContrast = 0;
    }
    RememberOperatingPoint(c);

    const bool unsettled = !c.InWindow() && f.bSettled == 0;
    if (unsettled) {
        if (HoldPending(c, holdLimit))
            return Finish(c);
    } else {
        const int before = f.framesSinceStep;
        if (c.member == Member::Orvello) {
            f.framesSinceStep = 2;
            if (c.InWindow()) {
                f.bSettled = 1;
                f.stepGate = -1;
            }
        } else {
            ++f.framesSinceStep;
            if (before >= 1 && c.InWindow()) {
                f.bSettled = 1;
                f.stepGate = -1;
            }
        }
        const bool settledNow = f.bSettled != 0 && f.stepGate < 0 && f.framesSinceStep > 1;
        if (!settledNow && HoldPending(c, holdLimit))
            return Finish(c);
    }
    if (LockPasses(c)) {
        f.bLocked = 1;
        f.prevFingerCount = f.fingerCount;
        if (c.member == Member::Orvello)
            f.brightnessAtLock = c.b;
    }
    return Finish(c);
}

// Steps 1 and 2, with the extra rules of single members that come before them.
int RunController(Controller& c)
{
    FrameInfo& f = c.f;
    if (c.member == Member::Orvello) {
        f.areaChange = std::abs(f.fingerArea - f.prevFingerArea);
        f.centroidXChange = std::abs(f.centroidX - f.prevCentroidX);
        f.centroidYChange = std::abs(f.centroidY - f.prevCentroidY);
    }
    if (UsesRuleR(c.member)) {
        const int ratio = f.presentCount > 0 ? f.detectCount * 100 / f.presentCount : 0;
        if (f.presentCount > f.detectCount && f.fingerArea >= 500 * c.Count() && c.Count() != c.settings->fingerCount &&
            ratio > 40 && c.b > 25) {
            c.settings->voltage = std::min(c.settings->voltage + 8, c.settings->voltageMax);
            return 0;
        }
    }
    if (c.member == Member::TumarB || c.member == Member::TumarC || c.member == Member::TumarD)
        c.settings->tofVoltage = c.settings->voltage;
    if ((c.member == Member::Zeph7C || c.member == Member::Zeph7D) && c.engine.m_nTouchGate == 0 &&
        f.bFingerPresent != 0)
        return f.bLocked;
    if (ResetApplies(c))
        return Reset(c);
    if (c.member == Member::Type4 && f.bLargeAreaSkipped == 0 && f.fingerArea >= 501) {
        // One frame is skipped when a large finger first arrives.
        f.bLargeAreaSkipped = 1;
        return 0;
    }
    if (c.member == Member::TumarA && f.emptyPresentCount < 3 && f.bFingerPresent == 1 && f.fingerArea < 100) {
        if (++f.emptyPresentCount == 3)
            c.settings->voltage = std::max(c.settings->voltage - 16, 201);
        return 0;
    }
    if (c.settings != nullptr && !IsContrastMember(c.member))
        ++f.frameCounter;
    if (f.fingerCount != f.prevFingerCount) {
        const int previousCount = f.prevFingerCount;
        f.prevFingerCount = f.fingerCount;
        ClearControllerFields(c, false);
        if (IsTouchVariant(c.member) && f.fingerCount == 0) {
            f.frameCounter = 0;
            c.settings->voltage = c.member == Member::TumarD ? 255
                                  : (c.member == Member::Zeph7C || c.member == Member::Zeph7D)
                                      ? 240
                                      : c.settings->startVoltage;
        }
        if (c.member == Member::Zeph7C || c.member == Member::Zeph7D) {
            if (previousCount == c.props->request.imageType)
                c.settings->voltage = std::min(c.settings->voltage + 50, 240);
            return 0;
        }
    }
    return SettleAndLock(c);
}

Controller MakeContrastController(CVxAlgorithm& e, Member member, int upper, int lower, CaptureProperties* props,
                                  int frameMs)
{
    Controller c{e, e.m_frameInfo, member, lower, upper, frameMs, props, nullptr, {}, e.m_frameInfo.brightness};
    c.point = {&props->sensor.contrast, &props->sensor.leVoltage, &props->sensor.exposureTime};
    return c;
}

Controller MakeSettingsController(CVxAlgorithm& e, Member member, ExposureSettings* s, int frameMs)
{
    Controller c{e,       e.m_frameInfo, member, s->targetLow, s->targetHigh,
                 frameMs, e.m_pProps,    s,      {},           e.m_frameInfo.brightness};
    c.point = {&s->gain, &s->voltage, &s->exposure};
    return c;
}

void CountNearFloor(Controller& c)
{
    FrameInfo& f = c.f;
    const bool nearFloor = c.b * 10 >= c.lo * 8 && c.b < c.lo && c.settings->voltage == c.settings->voltageMin;
    f.nearFloorCount = nearFloor ? f.nearFloorCount + 1 : std::max(f.nearFloorCount - 1, 0);
}

int RunSettingsController(CVxAlgorithm& e, Member member, ExposureSettings* settings, int frameMs, int32_t* ready,
                          int touchReading = -1)
{
    Controller c = MakeSettingsController(e, member, settings, frameMs);
    c.touchReading = touchReading;
    if (ready != nullptr)
        *ready = 0;
    if (member == Member::Zeph7B || member == Member::TumarB)
        CountNearFloor(c);
    const int locked = RunController(c);
    if (ready != nullptr)
        *ready = locked;
    return locked;
}

} // namespace

int32_t CVxAlgorithm::Exposure_ControlTarven(int32_t upper, int32_t lower, CaptureProperties* props, int32_t frameMs)
{
    Controller c = MakeContrastController(*this, Member::Tarven, upper, lower, props, frameMs);
    return RunController(c);
}

int32_t CVxAlgorithm::Exposure_ControlTarvenStaged(int32_t upper, int32_t lower, CaptureProperties* props,
                                                   int32_t frameMs)
{
    Controller c = MakeContrastController(*this, Member::TarvenStaged, upper, lower, props, frameMs);
    return RunController(c);
}

int32_t CVxAlgorithm::Orvello_AutoExposure(int32_t upper, int32_t lower, CaptureProperties* props, int32_t frameMs)
{
    Controller c = MakeContrastController(*this, Member::Orvello, upper, lower, props, frameMs);
    return RunController(c);
}

int32_t CVxAlgorithm::Exposure_ControlType4(int32_t upper, int32_t lower, CaptureProperties* props, int32_t frameMs)
{
    Controller c = MakeContrastController(*this, Member::Type4, upper, lower, props, frameMs);
    return RunController(c);
}

int32_t CVxAlgorithm::Exposure_ControlType14(ExposureSettings* settings, int32_t frameMs, int32_t* ready)
{
    return RunSettingsController(*this, Member::Type14, settings, frameMs, ready);
}
int32_t CVxAlgorithm::Rimba_AutoExposure(ExposureSettings* settings, int32_t frameMs, int32_t* ready)
{
    return RunSettingsController(*this, Member::Rimba, settings, frameMs, ready);
}
int32_t CVxAlgorithm::Exposure_ControlZeph7(ExposureSettings* settings, int32_t frameMs, int32_t* ready)
{
    return RunSettingsController(*this, Member::Zeph7, settings, frameMs, ready);
}
int32_t CVxAlgorithm::Exposure_ControlZeph7B(ExposureSettings* settings, int32_t frameMs, int32_t* ready)
{
    return RunSettingsController(*this, Member::Zeph7B, settings, frameMs, ready);
}
int32_t CVxAlgorithm::Exposure_ControlZeph7C(ExposureSettings* settings, int32_t frameMs, int32_t* ready)
{
    return RunSettingsController(*this, Member::Zeph7C, settings, frameMs, ready);
}
int32_t CVxAlgorithm::Exposure_ControlZeph7D(ExposureSettings* settings, int32_t frameMs, int32_t* ready)
{
    return RunSettingsController(*this, Member::Zeph7D, settings, frameMs, ready);
}
int32_t CVxAlgorithm::Exposure_ControlTumarA(ExposureSettings* settings, int32_t frameMs, int32_t* ready)
{
    return RunSettingsController(*this, Member::TumarA, settings, frameMs, ready);
}
int32_t CVxAlgorithm::Exposure_ControlTumarB(ExposureSettings* settings, int32_t frameMs, int32_t* ready)
{
    return RunSettingsController(*this, Member::TumarB, settings, frameMs, ready);
}
int32_t CVxAlgorithm::Exposure_ControlTumarC(ExposureSettings* settings, int32_t frameMs, int32_t* ready)
{
    return RunSettingsController(*this, Member::TumarC, settings, frameMs, ready);
}
int32_t CVxAlgorithm::Exposure_ControlTumarD(ExposureSettings* settings, int32_t frameMs, int32_t* ready)
{
    return RunSettingsController(*this, Member::TumarD, settings, frameMs, ready);
}

int32_t CVxAlgorithm::Exposure_ControlZeph7Atof(uint8_t* frame, ExposureSettings* settings, int32_t frameMs,
                                                int32_t frameSize, int32_t* ready, int32_t touchReading)
{
    FrameInfo& f = m_frameInfo;
    ExposureSettings& s = *settings;
    if (ready != nullptr)
        *ready = 0;
    const int expected = m_pProps->request.fingerCount;
    const int lowReading = 80 * expected + 220;
    if (f.bLocked == 0 && touchReading < lowReading) {
        if (s.tofFrames++ == 0)
            return 0;
        // A second low reading: the controller starts again from a dark film.
        s.tofGate = 1;
        s.tofFrames = 1;
        s.startVoltage = 255;
        if (frame != nullptr && frameSize > 0)
            std::fill(frame, frame + frameSize, uint8_t(0));
        s.gain = s.startGain;
        s.voltage = 255;
        Controller c = MakeSettingsController(*this, Member::Zeph7Atof, settings, frameMs);
        ClearControllerFields(c, true);
        return 0;
    }
    if (touchReading >= lowReading) {
        s.tofFrames = 0;
        if (f.bLocked == 0 && s.tofGate == 1) {
            s.tofGate = 0;
            s.voltage = touchReading < 500 ? 240 : (touchReading < 700 ? 224 : 208);
            return 0;
        }
    }
    return RunSettingsController(*this, Member::Zeph7Atof, settings, frameMs, ready, touchReading);
}

} // namespace vx
