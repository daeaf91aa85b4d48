// FENDA exposure state machines. Each frame either finds no finger (reset), lowers the contrast of a too
// bright image, switches a too dark finger to the long exposure, or decides that the image can be taken.
// All divisions truncate toward zero, as the sensor presets were tuned with.
#include "imaging/fenda_exposure.h"

#include <algorithm>
#include <cstdlib>

namespace vx {

namespace {

// A previous count that no real count comes near: the first frame with a finger never looks steady.
constexpr int32_t kNoPreviousCount = 100000000;

constexpr int32_t kType8LongExposure = 10;
constexpr int32_t kType8LongThreshold = 6;
constexpr int32_t kType9DefaultExposure = 1152;
constexpr int32_t kType9LongExposure = 2176;
constexpr int32_t kType9LongThreshold = 11;
constexpr int32_t kStartThreshold = 4;
constexpr int32_t kFullContrast = 34;

// The contrast code of the gain registers, and back.
int32_t ContrastCode(int32_t contrast)
{
    return 7 * contrast + 17;
}

struct Frame
{
    int32_t M, R, B; // area mean, reference level, bright mean
    int32_t S;       // mid + high count
    int32_t change;  // S against the previous frame's
    int32_t all;     // low + mid + high count
};

Frame Measure(const FendaExposureRecord& r)
{
    Frame f;
    f.M = r.areaMean;
    f.R = r.referenceLevel;
    f.B = r.brightMean;
    f.S = r.midCount + r.highCount;
    f.change = f.S - (r.prevMidCount + r.prevHighCount);
    f.all = r.lowCount + r.midCount + r.highCount;
    return f;
}

void ForgetPreviousCounts(FendaExposureRecord& r)
{
    r.prevMidCount = kNoPreviousCount;
    r.prevHighCount = kNoPreviousCount;
    r.prevAreaMean = kNoPreviousCount;
}

void KeepCountsForNextFrame(FendaExposureRecord& r)
{
    r.prevMidCount = r.midCount;
    r.prevHighCount = r.highCount;
    r.prevAreaMean = r.areaMean;
}

bool IsSteady(const Frame& f)
{
    return std::abs(f.change) < f.S / 5;
}

// The finger is clearly brighter than the reference and not only in the band.
bool FingerStandsOut(const Frame& f)
{
    return f.R < f.M && f.M >= 5 && f.M - f.R >= 2;
}

// ---- Type 8 ----

void ResetType8(FendaExposureRecord& r, CaptureProperties& props)
{
    int32_t& g = props.sensor.contrast;
    if (r.frameCounter == 1 || (r.fingerFrames == 0 && g != r.lastContrast)) {
        r.bContrastChanged = 1;
        r.lastContrast = g;
    }
    r.darkFrames = 0;
    r.fingerFrameThreshold = kStartThreshold;
    r.steadyFrames = 0;
    ForgetPreviousCounts(r);
    r.fingerFrames = 0;
    // A bright band on an empty platen: the gain code falls to two thirds.
    if (r.referenceLevel > 120 && g > 2) {
        const int32_t code = ContrastCode(g);
        r.bDimmed = 1;
        g = std::max(2, (code - code / 3 - 17) / 7);
    }
}

// Lowers the contrast of a too bright image. The brightness term can be negative (a bright mean just above
// 120); the step then would raise the contrast past its range, so the result stays within 2..g.
int32_t DimmedContrast(int32_t g, const Frame& f)
{
    const int32_t code = ContrastCode(g);
    int32_t base = code / 3;
    if (f.M > 120)
        base += 3 * (f.M - 120);
    else if (f.B > 120)
        base += 3 * (f.B - 150);
    const int32_t lowered = g - (std::min(code / 2, base) - 17) / 7;
    return std::clamp(lowered, 2, g);
}

enum class Next
{
    Decide,     // go to the threshold test
    Return,     // the result is set
    KeepCounts, // store the counts and go on
};

// Step of a finger that is barely brighter than the reference, or the settling tests.
Next SettleType8(FendaExposureRecord& r, CaptureProperties& props, const Frame& f, int32_t* reprogram, int32_t& result)
{
    int32_t& g = props.sensor.contrast;
    if (f.M - f.R <= 20) {
        if (r.darkFrames > 0 && props.sensor.fendaExposureWord < kType8LongExposure) {
            props.sensor.fendaExposureWord = kType8LongExposure;
            r.fingerFrameThreshold = kType8LongThreshold;
            *reprogram = 1;
        }
        ++r.darkFrames;
        return Next::Decide;
    }
    if (IsSteady(f))
        ++r.steadyFrames;
    if (f.B > 120 && g > 0) {
        g = std::max(g - 4, 0);
        result = kFendaGoOn;
        return Next::Return;
    }
    if (r.steadyFrames > 1 || (f.S > 35000 && f.R < 30) || (r.fingerFrames > 1 && f.S > 20000 && f.R < 10)) {
        result = kFendaTakeImage;
        return Next::Return;
    }
    return Next::Decide;
}

Next DecideType8(FendaExposureRecord& r, CaptureProperties& props, const Frame& f, int32_t& result)
{
    if (r.fingerFrames < r.fingerFrameThreshold)
        return Next::KeepCounts;
    const bool bandBrighter = r.bandMidCount > r.midCount && r.bandHighCount > r.highCount;
    if (!FingerStandsOut(f) || bandBrighter) {
        r.fingerFrames = r.fingerFrameThreshold - 1;
        return Next::KeepCounts;
    }
    int32_t& g = props.sensor.contrast;
    if (f.B <= 120 || g <= 0) {
        result = kFendaTakeImage;
    } else {
        g = std::max(g - 4, 0);
        result = kFendaGoOn;
    }
    return Next::Return;
}

// ---- Type 9 ----

void ResetType9(FendaExposureRecord& r, CaptureProperties& props)
{
    r.darkFrames = 0;
    r.steadyFrames = 0;
    r.fingerFrames = 0;
    r.confirmCounter = 0;
    r.brightAtZeroCounter = 0;
    r.fingerFrameThreshold = kStartThreshold;
    props.sensor.fendaExposureWord = kType9DefaultExposure;
    props.sensor.contrast = kFullContrast;
    ForgetPreviousCounts(r);
    if (r.referenceLevel > 100) {
        r.bDimmed = 1;
        props.sensor.contrast = kFullContrast - kFullContrast / 3;
    }
}

// Dark-finger step or the settling tests; returns true when the result is set.
bool SettleType9(FendaExposureRecord& r, CaptureProperties& props, const Frame& f, int32_t* reprogram, int32_t& result)
{
    if (f.M - f.R <= 30) {
        if (r.darkFrames > 2 && props.sensor.fendaExposureWord < kType9LongExposure) {
            props.sensor.fendaExposureWord = kType9LongExposure;
            r.fingerFrameThreshold = kType9LongThreshold;
            *reprogram = 1;
        }
        ++r.darkFrames;
        return false;
    }
    if (IsSteady(f))
        ++r.steadyFrames;
    if ((r.steadyFrames > 1 && f.S > 15000) || (f.S > 35000 && f.R < 30) ||
        (r.fingerFrames > 1 && f.S > 25000 && f.R < 10)) {
        result = kFendaTakeImage;
        return true;
    }
    return false;
}

Next DecideType9(FendaExposureRecord& r, const CaptureProperties& props, const Frame& f, int32_t& result)
{
    if (r.fingerFrames < r.fingerFrameThreshold)
        return Next::KeepCounts;
    if (!FingerStandsOut(f)) {
        r.fingerFrames = r.fingerFrameThreshold - 2;
        result = kFendaGoOn;
        return Next::Return;
    }
    if (r.fingerFrames <= 3 || f.B >= 120) {
        if (f.B > 120 && props.sensor.contrast == 0 && r.brightAtZeroCounter++ > 1) {
            result = kFendaTakeImage;
            return Next::Return;
        }
        return Next::KeepCounts;
    }
    const bool longExposureFilled =
        r.darkFrames > 0 && f.all > 7500 && props.sensor.fendaExposureWord == kType9LongExposure;
    if (longExposureFilled || f.S > 12000 || f.all > 20000) {
        result = kFendaTakeImage;
        return Next::Return;
    }
    return Next::KeepCounts;
}

} // namespace

bool Fenda_FingerSeemsPresent(const FendaExposureRecord& r)
{
    const int32_t M = r.areaMean, R = r.referenceLevel;
    const bool bandHighBelowArea = 3 * r.bandHighCount < r.highCount;
    const bool midBeyondBand =
        2 * r.bandMidCount < r.midCount &&
        (r.bandMidCount >= 20 ? bandHighBelowArea
                              : bandHighBelowArea && r.bandLowCount + r.bandLowCount / 8 < r.lowCount);
    return (M + M / 3 > 2 * R && M > 4) || (R > 80 && M - R > 10) || midBeyondBand ||
           (r.highCount > 1600 && 2 * r.bandHighCount < r.highCount);
}

bool Fenda9_FingerSeemsPresent(const FendaExposureRecord& r)
{
    return r.brightMean > 10 && r.areaMean - r.referenceLevel > 10 && r.lowCount + r.midCount + r.highCount > 500;
}

int32_t Fenda_ExposureControl(FendaExposureRecord* record, CaptureProperties* props, int32_t* reprogram)
{
    FendaExposureRecord& r = *record;
    *reprogram = 0;
    ++r.frameCounter;
    if (!Fenda_FingerSeemsPresent(r)) {
        ResetType8(r, *props);
        return kFendaNoFinger;
    }
    ++r.fingerFrames;
    const Frame f = Measure(r);
    int32_t& g = props->sensor.contrast;
    int32_t result = kFendaGoOn;
    const bool tooBright = g > 2 && (f.R > 120 || f.M > 120 || f.B > 150);
    if (tooBright)
        g = DimmedContrast(g, f);
    const bool decideNow = tooBright || (g <= 2 && f.M > 120);
    if (!decideNow && SettleType8(r, *props, f, reprogram, result) == Next::Return)
        return result;
    if (DecideType8(r, *props, f, result) == Next::Return)
        return result;
    KeepCountsForNextFrame(r);
    return kFendaGoOn;
}

int32_t Fenda9_ExposureControl(FendaExposureRecord* record, CaptureProperties* props, int32_t* reprogram)
{
    FendaExposureRecord& r = *record;
    *reprogram = 0;
    ++r.frameCounter;
    if (!Fenda9_FingerSeemsPresent(r)) {
        ResetType9(r, *props);
        return kFendaNoFinger;
    }
    if (++r.confirmCounter < 2)
        return kFendaGoOn;
    ++r.fingerFrames;
    const Frame f = Measure(r);
    int32_t& g = props->sensor.contrast;
    int32_t result = kFendaGoOn;
    const bool tooBright = g > 0 && (f.M > 100 || f.B > 120);
    if (tooBright)
        g = std::max(g - 2 * g / 5 - 1, 0);
    const bool decideNow = tooBright || (g <= 0 && f.M > 100);
    if (!decideNow && SettleType9(r, *props, f, reprogram, result))
        return result;
    if (DecideType9(r, *props, f, result) == Next::Return)
        return result;
    KeepCountsForNextFrame(r);
    return kFendaGoOn;
}

void ResetFendaExposureRecord(FendaExposureRecord& record, int32_t deviceType)
{
    const int32_t dimmed = record.bDimmed;
    record = FendaExposureRecord{};
    record.prevLowCount = kNoPreviousCount;
    ForgetPreviousCounts(record);
    if (deviceType == 8)
        record.bDimmed = dimmed;
}

} // namespace vx
