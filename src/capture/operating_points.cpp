/*
 * Chooses the start values of the preview and full exposure records from the device type, image
 * type, firmware and touch settings. FillStartOperatingPoints rejects unknown types and hands over
 * to one filler per model, which writes straight into the caller's records. Fillers that set both
 * records complete one, copy it whole to the other and then adjust what differs, so assignments
 * must stay on their side of the copy. What concerns more than the records goes back to the caller
 * in OperatingPointChanges.
 */
#include "capture/operating_points.h"

namespace vx::capture {

namespace {

constexpr int kTypeTumar = 11;
constexpr int kTypeZeph7 = 12;
constexpr int kTypeRimba = 13;
constexpr int kTypeCamera = 14;

constexpr uint32_t kTumarFirmware2 = 0x02000000;
constexpr uint32_t kTumarFirmware3 = 0x03000000;
constexpr uint32_t kTumarFirmware32 = 0x03020000;
constexpr uint32_t kZeph7NewFirmware = 0x01000000;

// The gain and the zone that every controller of these models resets to.
constexpr int kStartGain = 95;
constexpr int kPreviewExposure = 4096;
constexpr int kFullExposure = 3000;
constexpr int kStartZone = 1;
constexpr int kStartZoneSize = 15;

// The flag decides, not the value, so a fixed voltage of 0 also replaces the listed one.
int StartVoltage(const OperatingPointInputs& in, int listed)
{
    return in.fixedVoltage ? in.fixedVoltageValue : listed;
}

void SetWindow(ExposureSettings& s, const int (&window)[2])
{
    s.targetLow = window[0];
    s.targetHigh = window[1];
}

void SetZone(ExposureSettings& s, int zone, int zoneSize)
{
    s.startZone = s.zone = zone;
    s.startZoneSize = s.zoneSize = zoneSize;
}

void SetExposure(ExposureSettings& s, int exposure)
{
    s.startExposure = s.exposure = exposure;
}

// The common flat start of ZEPH-7 and RIMBA: the preview phase, then the full frames at exposure 3000.
void FillFlatPair(const OperatingPointInputs& in, int voltage, int voltageMin, ExposureSettings& preview,
                  ExposureSettings& full)
{
    preview.presetExposure = 0;
    preview.tofFrames = 1;
    preview.voltageMax = 255;
    preview.voltageMin = voltageMin;
    SetWindow(preview, in.flatWindow);
    preview.fingerCount = in.fingerCount;
    preview.startVoltage = preview.voltage = voltage;
    preview.startGain = preview.gain = kStartGain;
    SetExposure(preview, kPreviewExposure);
    SetZone(preview, kStartZone, kStartZoneSize);
    preview.enabled = 1;
    preview.rollMode = 0;
    preview.minFrames = 0;
    // The copy replaces all of full, including fields not set above, which then take preview's
    // values. The exposure of 3000 has to be set afterwards or it would be overwritten with 4096.
    full = preview;
    SetExposure(full, kFullExposure);
    SetZone(full, kStartZone, kStartZoneSize);
}

int Zeph7LowVoltage(const OperatingPointInputs& in)
{
    return in.firmware >= kZeph7NewFirmware ? 199 : 175;
}

OperatingPointChanges FillZeph7(const OperatingPointInputs& in, ExposureSettings& preview, ExposureSettings& full)
{
    if (in.imageType != 1) {
        const int voltage = in.analogTouch && in.touchOnFinger ? 240 : Zeph7LowVoltage(in);
        FillFlatPair(in, StartVoltage(in, voltage), 64, preview, full);
        return {.filled = true};
    }
    // Rolls need touchForRolls on top of the two conditions for flats. With only those two set, a
    // flat starts at 240 while a roll stays at 199 or 175, depending on firmware.
    const int voltage = in.analogTouch && in.touchOnFinger && in.touchForRolls ? 255 : Zeph7LowVoltage(in);
    full.presetExposure = 0;
    full.tofFrames = 1;
    full.voltageMax = 255;
    full.voltageMin = 64;
    SetWindow(full, in.rollWindow);
    full.fingerCount = 1;
    full.startVoltage = full.voltage = StartVoltage(in, voltage);
    full.enabled = 1;
    full.rollMode = 1;
    full.minFrames = 0;
    // Gain, exposure and zone are not assigned for these rolls: full keeps what the caller passed
    // in, and the copy gives preview the same values.
    preview = full;
    return {.filled = true, .clearReducedMode = true};
}

// Does not look at the image type, so rolls get the flat pair too, with rollMode 0 and the flat
// window.
OperatingPointChanges FillRimba(const OperatingPointInputs& in, ExposureSettings& preview, ExposureSettings& full)
{
    FillFlatPair(in, StartVoltage(in, 159), 0, preview, full);
    return {.filled = true};
}

// Fills only the full record; preview is not passed in and stays as the caller had it. The
// contrast is returned rather than stored in the record.
OperatingPointChanges FillCamera(const OperatingPointInputs& in, ExposureSettings& full)
{
    constexpr int kCameraVoltage = 152;
    constexpr int kCameraGain = 840;
    constexpr int kCameraExposure = 1260;
    constexpr int kCameraContrast = 11;
    full.presetExposure = 0;
    full.tofFrames = 1;
    full.voltageMax = 185;
    full.voltageMin = 114;
    full.targetLow = 40;
    full.targetHigh = 55;
    full.startVoltage = StartVoltage(in, kCameraVoltage);
    full.voltage = kCameraVoltage;
    full.startGain = full.gain = kCameraGain;
    full.gainMin = 80;
    full.gainMax = 1792;
    SetExposure(full, kCameraExposure);
    full.exposureMin = 100;
    full.exposureMax = 6144;
    full.enabled = 1;
    full.rollMode = 0;
    full.minFrames = 0;
    full.fingerCount = in.fingerCount;
    return {.filled = true, .defaultContrast = kCameraContrast};
}

// TUMAR limits by firmware: from 3.0.0 the film runs lower.
void SetTumarLimits(const OperatingPointInputs& in, ExposureSettings& s)
{
    const bool third = in.firmware >= kTumarFirmware3;
    s.presetExposure = 0;
    s.voltageMax = third ? 223 : 255;
    s.voltageMin = third ? 48 : 64;
    s.tofLevelA = 136;
}

int TumarPlainVoltage(const OperatingPointInputs& in)
{
    return in.firmware >= kTumarFirmware2 || in.tumarPlVariant ? 224 : 201;
}

void FillTumarFlat(const OperatingPointInputs& in, ExposureSettings& preview, ExposureSettings& full)
{
    const bool third = in.firmware >= kTumarFirmware3;
    const bool latest = in.firmware >= kTumarFirmware32;
    const bool variant49 = in.property49 == 1;
    const bool touch = in.analogTouch && in.touchOnFinger;
    SetTumarLimits(in, preview);
    preview.tofLevelB = 112;
    SetWindow(preview, in.flatWindow);
    preview.fingerCount = in.fingerCount;
    // With touch, firmware below 3.0 starts at 255, 3.0 up to 3.2 at 223, and 3.2 onwards at 255
    // again. Without touch the plain voltage of 224 or 201 applies. A fixed voltage overrides all
    // of these.
    preview.startVoltage = StartVoltage(in, touch ? (!third || latest ? 255 : 223) : TumarPlainVoltage(in));
    preview.voltage = latest ? 255 : preview.startVoltage;
    preview.startGain = preview.gain = kStartGain;
    // Only firmware 3.0 and later with property 49 other than 1 gets the longer pair, 4944 here
    // and 3848 for full; the rest use 4096 and 3000. Both conditions must change together, as one
    // is the negation of the other.
    SetExposure(preview, !third || variant49 ? kPreviewExposure : 4944);
    SetZone(preview, kStartZone, kStartZoneSize);
    preview.enabled = 1;
    preview.rollMode = 0;
    preview.minFrames = 0;
    full = preview;
    SetExposure(full, third && !variant49 ? 3848 : kFullExposure);
    SetZone(full, kStartZone, kStartZoneSize);
    // Set after the copy so that preview keeps its levels of 136 and 112.
    full.tofLevelA = 89;
    full.tofLevelB = 56;
}

void FillTumarRoll(const OperatingPointInputs& in, ExposureSettings& preview, ExposureSettings& full)
{
    const bool third = in.firmware >= kTumarFirmware3;
    const bool touch = in.analogTouch && in.touchOnFinger && in.touchForRolls;
    SetTumarLimits(in, full);
    // Rolls start in zone 0 with size 5, where flats use zone 1 with size 15.
    SetZone(full, 0, 5);
    full.tofLevelB = 72;
    SetWindow(full, in.rollWindow);
    full.fingerCount = 1;
    full.startVoltage = full.voltage = StartVoltage(in, touch ? (third ? 223 : 255) : TumarPlainVoltage(in));
    full.startGain = full.gain = kStartGain;
    SetExposure(full, kFullExposure);
    full.enabled = 1;
    full.rollMode = 1;
    full.minFrames = 0;
    // Copies in the opposite direction to the flat case: full is the finished record here, and
    // whatever preview held before is lost.
    preview = full;
}

OperatingPointChanges FillTumar(const OperatingPointInputs& in, ExposureSettings& preview, ExposureSettings& full)
{
    if (in.imageType == 1)
        FillTumarRoll(in, preview, full);
    else
        FillTumarFlat(in, preview, full);
    return {.filled = true};
}

} // namespace

OperatingPointChanges FillStartOperatingPoints(const OperatingPointInputs& in, ExposureSettings& preview,
                                               ExposureSettings& full)
{
    // Tested before the device type, so an image type outside 1 to 5 leaves both records untouched
    // and returns filled false for every model.
    if (in.imageType < 1 || in.imageType > 5)
        return {};
    switch (in.deviceType) {
    case kTypeTumar:
        return FillTumar(in, preview, full);
    case kTypeZeph7:
        return FillZeph7(in, preview, full);
    case kTypeRimba:
        return FillRimba(in, preview, full);
    case kTypeCamera:
        return FillCamera(in, full);
    default:
        return {};
    }
}

} // namespace vx::capture
