// The touch-on-finger sensor of a TUMAR (device type 11) and, from firmware 3.0, the finger's pressure: the
// readings (a capacitive count by command 0x29, analog levels in the FPGA), the thresholds that follow the
// film's voltage code, the touch decision with its smoothing and adaptive baselines, the per-frame routines
// that add touch and press decisions to the common analysis, and the platen checks that judge by them.

#include "capture/main_capture.h"

#include "capture/capture_levels.h"
#include "imaging/vx_algorithm.h"

#include "VexoriaStatus.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace vx::capture {

namespace {

constexpr uint8_t kCommandTouchCount = 0x29;
constexpr uint8_t kCommandTouchSwitch = 0x2A;
constexpr uint8_t kCommandFilmCode = 0x77;
constexpr uint8_t kFpgaAnalogLevel = 0x60; // 0x60 high, 0x61 low
constexpr uint8_t kFpgaAnalogBase = 0x66;  // 0x66 high, 0x67 low
constexpr uint8_t kFpgaTouchState = 0x6F;  // 0 while touched, else 3
constexpr uint8_t kFpgaPreviewTouch = 0x56;
constexpr uint32_t kCountTimeoutMs = 1000;
constexpr uint32_t kRegisterTimeoutMs = 5000;

constexpr int kFirmware30 = 0x03000000;
constexpr int kFirmware31 = 0x03010000;
constexpr int kFirmware32 = 0x03020000;
constexpr int kFirmware321 = 0x03020100;

constexpr int kNoThreshold = 65535;
constexpr int kLargestCount = 4096;
constexpr int kLargestReading = 10000;
constexpr int kKeptLow = 20001; // analog readings outside this range are not kept
constexpr int kKeptHigh = 29999;
constexpr int kIdleCode = 255;
constexpr int kPressedCode = 223;
constexpr int kRollPressedCode = 0xDF;
constexpr int kSampleGapMs = 30;
constexpr int kSettleMs = 100;
constexpr int kClearPressure = 250;      // firmware 3.0 to 3.2: a pressure above this holds the platen
constexpr int kPlainClearPressure = 350; // from 3.2 without adaptive mode

namespace CalState {
// Tells where a baseline came from, for calState and atofCalState alike. The value also has an
// effect: while calState is FromCalibration, _IsFingerOnTOF_Tumar leaves out the extra margin on
// flat captures.
enum : int
{
    FromCalibration = 4,
    StartAverage = 1,
    ClearAverage = 3,
    LoweredByFrame = 2,
};
} // namespace CalState

// Linear interpolation over falling voltage-code knots: the first segment with knot[i] >= v >= knot[i + 1].
int Interpolate(std::span<const int> codes, std::span<const int> values, int v)
{
    // For codes {222, 206} with values {624, 720}, v = 214 lies halfway, so t is 0.5 and the
    // result is 672. On a shared knot both segments agree. A v outside the whole range gives
    // kNoThreshold. The codes must fall strictly, or the division would be by zero.
    for (size_t i = 0; i + 1 < codes.size(); ++i) {
        if (codes[i] >= v && v >= codes[i + 1]) {
            const float t = float(codes[i] - v) / float(codes[i] - codes[i + 1]);
            return uint16_t(int(float(values[i]) * (1.0f - t) + float(values[i + 1]) * t));
        }
    }
    return kNoThreshold;
}

bool Kept(int reading)
{
    return reading >= kKeptLow && reading <= kKeptHigh;
}

// The adaptive margin of an image type.
int AlphaOf(int imageType)
{
    // _IsFingerOnTOF_Tumar adds this to its limit in adaptive mode, on rolls and on firmware below
    // 3.2.
    return imageType <= 2 ? 87 : imageType == 3 ? 150 : 200;
}

} // namespace

// ---- Readings ----

int CMainCapture::_ReadCTOFRaw_Tumar(uint16_t* value)
{
    // The reply has its low byte first. It starts as zeros, so a transfer that delivers nothing
    // gives a count of 0 along with its status.
    uint8_t reply[2] = {};
    const int status = _UsbBulkOutIn(kCommandTouchCount, nullptr, 0, reply, sizeof reply, kCountTimeoutMs);
    *value = uint16_t(reply[0] | reply[1] << 8);
    return status;
}

int CMainCapture::_ReadCTOF_Tumar(uint16_t* value)
{
    uint8_t reply[2] = {};
    const int status = _UsbBulkOutIn(kCommandTouchCount, nullptr, 0, reply, sizeof reply);
    const int count = reply[0] | reply[1] << 8;
    const uint8_t* raw = m_CaptureProps.rawCalibration;
    // The calibration words are stored high byte first, the opposite of the reply. With base 100
    // and a scale word of 15000, which is 1.5, a count of 600 becomes (600 - 100) * 1.5 = 750.
    // Counts below the base give 0, and without a base or a scale the count is passed on as it is.
    const int base = raw[0] << 8 | raw[1];
    const float scale = float(raw[2] << 8 | raw[3]) / 10000.0f;
    if (count > kLargestCount)
        *value = kNoThreshold;
    else if (base != 0 && scale > 0.0f)
        *value = uint16_t(int(float(std::max(count - base, 0)) * scale));
    else
        *value = uint16_t(count);
    return status;
}

int CMainCapture::_ReadATOF_Tumar(uint16_t* raw, uint16_t* atof, uint16_t* base)
{
    *raw = *atof = *base = 0;
    uint8_t bytes[4] = {};
    const uint8_t registers[4] = {kFpgaAnalogLevel, kFpgaAnalogLevel + 1, kFpgaAnalogBase, kFpgaAnalogBase + 1};
    for (int i = 0; i < 4; ++i) {
        // If a register cannot be read, the pairs are put together from the bytes that did arrive,
        // with 0 for the others, and the function returns before the count is read, so *raw stays
        // 0.
        if (const int status = _ReadFpgaRegister(registers[i], &bytes[i], kRegisterTimeoutMs); status != VXRA_OK) {
            *atof = uint16_t(bytes[0] << 8 | bytes[1]);
            *base = uint16_t(bytes[2] << 8 | bytes[3]);
            return status;
        }
    }
    *atof = uint16_t(bytes[0] << 8 | bytes[1]);
    *base = uint16_t(bytes[2] << 8 | bytes[3]);
    return _ReadCTOFRaw_Tumar(raw);
}

// ---- Thresholds, at the mean of the touch voltage and the voltage of the active operating point ----

namespace {

int ThresholdVoltage(const ExposureSettings& active)
{
    // An integer mean: a touch voltage of 223 with a film voltage of 255 gives 239.
    // StartTouchTracking_Tumar sets both to the start voltage, so the two agree when a capture
    // begins.
    return (active.tofVoltage + active.voltage) / 2;
}

} // namespace

uint16_t CMainCapture::_GetCTOFThreshold_Tumar()
{
    static constexpr int kCodes[] = {255, 240, 222, 206, 190, 172, 0};
    static constexpr int kValues[] = {430, 520, 624, 720, 820, 950, 1000};
    const uint8_t* raw = m_CaptureProps.rawCalibration;
    const int base = raw[0] << 8 | raw[1];
    int values[std::size(kValues)];
    for (size_t i = 0; i < std::size(kValues); ++i)
        values[i] = uint16_t(kValues[i] + 35 + 5 * int(i) - base);
    const ExposureSettings& active = m_DeviceInfo.state.tofReducedMode == 1 ? m_PreviewExposure : m_FullExposure;
    return uint16_t(Interpolate(kCodes, values, ThresholdVoltage(active)));
}

uint16_t CMainCapture::_GetATOFThreshold_Tumar()
{
    const CalibrationInfo& c = m_CaptureProps.calibration;
    const int firmware = m_DeviceInfo.identity.firmwareVersion;
    const int low = c.min, high = c.max;
    // c.min is the threshold at code hi and c.max the one at code lo. From firmware 3.1 on both
    // codes are lower, so codes above 223 have to be extrapolated by the branches below.
    const int hi = firmware < kFirmware31 ? 255 : 223;
    const int lo = firmware < kFirmware31 ? 172 : 156;
    const bool idle = m_PreviewExposure.voltage == kIdleCode;
    const ExposureSettings& active = m_DeviceInfo.state.tofReducedMode == 1 ? m_PreviewExposure : m_FullExposure;
    const int v = ThresholdVoltage(active);
    // The line through the two calibrated points is extended to code 255. With min 1000 and max
    // 1670 this gives 1000 - 560 * 32 / 67 - 20 = 713, and the next branch gives 1000 - 670 * 32 /
    // 67 = 680. _InitTOFThresholds_Tumar computes the same idle thresholds in another form, so
    // both places have to change together.
    if (firmware >= kFirmware321 && idle)
        return uint16_t(low - (high - low - 110) * (255 - hi) / (hi - lo) - 20);
    if (firmware >= kFirmware32 && idle)
        return uint16_t(low - (high - low) * (255 - hi) / (hi - lo));
    // The same extension for a code between hi and idle: with those numbers and v = 239 the
    // threshold is 1000 - 670 * 16 / 67 = 840.
    if (firmware >= kFirmware30 && v > hi)
        return uint16_t(low - (high - low) * (v - hi) / (hi - lo));
    const int codes[] = {hi, lo, 0};
    const int values[] = {low, high, 3000};
    return uint16_t(Interpolate(codes, values, v));
}

// ---- The touch decision ----

void CMainCapture::_MeasureTOF_Tumar(int* value, int* threshold)
{
    const CalibrationInfo& c = m_CaptureProps.calibration;
    TumarTouchWords& t = m_TumarTouch;
    // A calibration of version 0 has no touch thresholds of its own, so the count is scaled and
    // compared with the fixed table of _GetCTOFThreshold_Tumar. Versions above 0 use the raw count
    // and the calibrated minimum and maximum.
    if (c.version == 0) {
        uint16_t reading = 0;
        _ReadCTOF_Tumar(&reading);
        *value = reading;
        *threshold = _GetCTOFThreshold_Tumar();
        return;
    }
    if (c.version < 0) {
        *value = *threshold = 0;
        return;
    }
    uint16_t raw = 0;
    // Rolls and firmware below 3.0 read just the count. In the other cases the analog levels are
    // read along with it and kept for PressureOf, which does not read the device itself.
    if (m_CaptureProps.request.imageType == 1 || m_DeviceInfo.identity.firmwareVersion < kFirmware30) {
        _ReadCTOFRaw_Tumar(&raw);
    } else {
        uint16_t atof = 0, base = 0;
        _ReadATOF_Tumar(&raw, &atof, &base);
        // A level outside 20001 to 29999 is dropped and the last good one stays, so a single bad
        // reading does not make the pressure jump.
        if (Kept(atof))
            t.lastAtof = atof;
        if (Kept(base))
            t.lastAtofBase = base;
    }
    *value = raw > kLargestReading ? 0 : raw;
    *threshold = _GetATOFThreshold_Tumar();
}

int CMainCapture::_IsFingerOnTOF_Tumar(int* value, int* threshold)
{
    TumarTouchWords& t = m_TumarTouch;
    const int firmware = m_DeviceInfo.identity.firmwareVersion;
    const bool rolled = m_CaptureProps.request.imageType == 1;
    int v = 0, plain = 0;
    _MeasureTOF_Tumar(&v, &plain);
    if (firmware < kFirmware32 && v != 0) {
        // Smoothed over the last three readings that were taken.
        t.history[t.historyIndex % 3] = v;
        t.historyIndex = (t.historyIndex + 1) % 3;
        int sum = 0, count = 0;
        for (const int h : t.history)
            if (h > 0)
                sum += h, ++count;
        v = sum / count;
    }
    int limit = plain;
    if (m_CaptureProps.tof.adaptiveATOF && firmware >= kFirmware32 && m_Capture.lastDacValue == kIdleCode) {
        // A lower reading at the idle code pulls the baseline down, and values of 200 or less are
        // ignored as too low. From baseline 700 a reading of 660 sets it to 660 and the limit to
        // 690, so the frame that lowers the baseline does not count as touched.
        if (v > 200 && v < t.minimumIdle) {
            t.calState = CalState::LoweredByFrame;
            t.minimumSample = t.minimumIdle = v;
        }
        limit = uint16_t(t.minimumIdle) + (t.calState == CalState::FromCalibration ? 0 : 30);
    } else if (m_CaptureProps.tof.adaptiveATOF) {
        // The reading depends on the film's code, so the baseline may move only while the film is
        // at its start code.
        if (v > 400 && v < t.minimum && m_Capture.lastDacValue == m_PreviewExposure.startVoltage) {
            t.calState = CalState::LoweredByFrame;
            t.minimumSample = t.minimum = v;
        }
        // Shifts the voltage-dependent threshold by the distance between the baseline and the
        // calibrated minimum: plain 1200, baseline 940 and minimum 1000 give 1140. On flat
        // captures from firmware 3.2 the adaptive start leaves `minimum` at 0, so the plain
        // threshold stands.
        if (t.minimum > 0)
            limit = uint16_t(limit + t.minimum - m_CaptureProps.calibration.min);
        if ((t.calState != CalState::FromCalibration && firmware < kFirmware32) || rolled)
            limit += t.alpha;
    }
    *value = v;
    *threshold = limit;
    return v >= limit ? 1 : 0;
}

void CMainCapture::_InitTOFThresholds_Tumar()
{
    TumarTouchWords& t = m_TumarTouch;
    const CalibrationInfo& c = m_CaptureProps.calibration;
    const int firmware = m_DeviceInfo.identity.firmwareVersion;
    const bool rolled = m_CaptureProps.request.imageType == 1;
    t.startAverage = t.minimum = t.minimumIdle = t.atofLimit = 0;
    // The baseline drops to a start or clear-platen average that lies between `least` and the baseline.
    const auto lower = [&](int& baseline, int least) {
        // The start average is tried first, then the clear-platen average against the baseline
        // already lowered: from 1000, averages of 950 and 920 end at 920 with ClearAverage. An
        // average of 0, as when none was taken, lies below `least` and is skipped.
        t.calState = CalState::FromCalibration;
        t.startAverage = _GetAverageTOF(1, 1);
        if (t.startAverage >= least && t.startAverage <= baseline) {
            baseline = t.startAverage;
            t.calState = CalState::StartAverage;
        }
        if (t.clearAverage >= least && t.clearAverage <= baseline) {
            baseline = t.clearAverage;
            t.calState = CalState::ClearAverage;
        }
    };
    if (firmware < kFirmware32 || rolled) {
        t.minimum = c.min;
        lower(t.minimum, 400);
    } else {
        // The touch thresholds at the idle code.
        const int low = c.min, high = c.max;
        int idle = low + (low - high) * 32 / 67;
        // With min 1000 and max 1670 the idle threshold is 680, and from firmware 3.2.1 it is 950
        // - 560 * 32 / 67 + 30 = 713, in agreement with _GetATOFThreshold_Tumar.
        if (firmware >= kFirmware321) {
            const int m = low - 50;
            idle = m + (m - high + 160) * 32 / 67 + 30;
        }
        t.minimumIdle = std::max(idle, 200);
        lower(t.minimumIdle, 200);
    }
    if (firmware > kFirmware30 && !rolled) {
        // The same margin as in PressThresholdOf: 350 for one finger, 500 for two.
        const int margin = m_CaptureProps.request.fingerCount * 150 + 200;
        t.atofCalState = CalState::FromCalibration;
        t.atofLimit = margin;
        t.atofStartAverage = _GetAverageATOF(1, 1);
        if (t.atofStartAverage + margin < t.atofLimit - margin) {
            t.atofLimit = t.atofStartAverage + margin;
            t.atofCalState = CalState::StartAverage;
        }
        if (t.atofClearAverage + margin < t.atofLimit - margin) {
            t.atofLimit = t.atofClearAverage + margin;
            t.atofCalState = CalState::ClearAverage;
        }
    }
}

int CMainCapture::PressureOf(bool offCoefficients) const
{
    // Works on the levels that _MeasureTOF_Tumar kept last, so a measurement has to come before
    // it. With level 25000, base 24000, difference 200, sign 1 and slope 500 the pressure is 800 *
    // 500 / 1000 = 400. The result can be negative, and several callers raise it to 0.
    const CalibrationInfo& c = m_CaptureProps.calibration;
    const TumarTouchWords& t = m_TumarTouch;
    const float sign = offCoefficients ? c.AT_OffSign : c.AT_Sign;
    const float difference = offCoefficients ? c.AT_OffDiff : c.AT_Diff;
    const float slope = offCoefficients ? c.AT_OffSlope : c.AT_Slope;
    return int((float(t.lastAtof) - difference * sign - float(t.lastAtofBase)) * slope / 1000.0f);
}

namespace {

// Averages of the readings that came above 0, as the averaging rule keeps them.
template <typename Sample> int AverageOf(int samples, int mode, int current, Sample sample)
{
    // Mode 3 waits 100 ms first, which lets a film code that was just changed settle. The 30 ms
    // gap follows every sample, the last one too, so three samples in mode 3 take at least 190 ms.
    if (mode == 3)
        ::Sleep(kSettleMs);
    if (samples < 1)
        return current;
    std::vector<int> kept;
    for (int i = 0; i < samples; ++i) {
        if (const int value = sample(); value > 0)
            kept.push_back(value);
        ::Sleep(kSampleGapMs);
    }
    return AverageKeptSamples(kept, current);
}

} // namespace

int CMainCapture::AverageTouch_Tumar(int samples, int mode)
{
    TumarTouchWords& t = m_TumarTouch;
    // Sampling overwrites the stored value and threshold, so after the call they hold the last
    // sample and not the average.
    return AverageOf(samples, mode, t.value, [&] {
        _MeasureTOF_Tumar(&t.value, &t.threshold);
        return t.value;
    });
}

int CMainCapture::AveragePressure_Tumar(int samples, int mode)
{
    TumarTouchWords& t = m_TumarTouch;
    // The normal coefficients are used here. On a roll the measurement does not refresh the analog
    // levels, so the samples there repeat the pressure of the levels kept earlier.
    return AverageOf(samples, mode, t.pressure, [&] {
        _MeasureTOF_Tumar(&t.value, &t.threshold);
        t.pressure = PressureOf(false);
        return t.pressure;
    });
}

void CMainCapture::StartTouchTracking_Tumar()
{
    const TouchOnFingerSettings& tof = m_CaptureProps.tof;
    const int imageType = m_CaptureProps.request.imageType;
    const bool rolled = imageType == 1;
    // Without the touch sensor in use, nothing is reset and no command is sent. A roll needs its
    // own switch in addition to the general one.
    if (!m_DeviceInfo.features.bATOF || !tof.tofEnabled || (rolled && !tof.tofRollEnabled))
        return;
    TumarTouchWords& t = m_TumarTouch;
    // The clear-platen averages of the last check stay: they seed this capture's baselines.
    const int clearAverage = t.clearAverage, atofClearAverage = t.atofClearAverage;
    t = TumarTouchWords{};
    t.clearAverage = clearAverage;
    t.atofClearAverage = atofClearAverage;
    t.calState = CalState::LoweredByFrame;
    t.alpha = AlphaOf(imageType);
    m_pAlgorithm->m_nTouchGate = 0;
    m_pAlgorithm->m_frameInfo.touchFlag = 0;
    const uint8_t off = 0;
    _UsbBulkOutIn(kCommandTouchSwitch, &off, 1, nullptr, 0);
    // Both operating points return to their start code, for the film and for the touch voltage, so
    // the first threshold is not computed from the codes of the previous capture.
    for (ExposureSettings* s : {&m_PreviewExposure, &m_FullExposure})
        s->voltage = s->tofVoltage = s->startVoltage;
    int code = m_DeviceInfo.state.tofReducedMode == 0 ? m_FullExposure.startVoltage : m_PreviewExposure.startVoltage;
    if (m_DeviceInfo.identity.firmwareVersion >= kFirmware32) {
        _WriteFpgaRegister(kFpgaPreviewTouch, 0);
        // From firmware 3.2 the code sent differs from the start voltage just stored: 255 for flat
        // captures, 223 for rolls.
        code = rolled ? kRollPressedCode : kIdleCode;
    }
    const uint8_t codeByte = uint8_t(code);
    _UsbBulkOutIn(kCommandFilmCode, &codeByte, 1, nullptr, 0);
    m_Capture.lastDacValue = code;
    _TraceLog(VXRA_OK, "[TOF Info] CTOF_Alpha(%d)", t.alpha);
    // This has to follow the film code and lastDacValue, because the adaptive start takes readings
    // at once and they must be made at the code the capture begins with.
    if (tof.adaptiveATOF)
        _InitTOFThresholds_Tumar();
    else
        t.minimum = m_CaptureProps.calibration.min;
}

void CMainCapture::HoldPressAfterResult_Tumar()
{
    if (m_DeviceInfo.identity.firmwareVersion < kFirmware30)
        return;
    // The counters are set as if three pressed frames had just been seen. The platen checks then
    // need two released readings in a row before the gate opens and the platen counts as clear.
    m_TumarTouch.pressFrames = 3;
    m_TumarTouch.releaseFrames = 0;
    m_pAlgorithm->m_nTouchGate = 1;
}

// ---- The per-frame routines ----

int CMainCapture::_AnalyzeImageTOF_Tumar(const uint8_t* frame, uint8_t* image, int* take)
{
    return AnalyzeTumarFrame(frame, image, take, TumarAnalysis::Touch);
}

int CMainCapture::_AnalyzeImageTOFv30_Tumar(const uint8_t* frame, uint8_t* image, int* take)
{
    return AnalyzeTumarFrame(frame, image, take, TumarAnalysis::PressureV30);
}

int CMainCapture::_AnalyzeImageTOFv32_Tumar(const uint8_t* frame, uint8_t* image, int* take)
{
    return AnalyzeTumarFrame(frame, image, take, TumarAnalysis::PressureV32);
}

int CMainCapture::AnalyzeImageOfTumar(const uint8_t* frame, uint8_t* image, int* take)
{
    const TouchOnFingerSettings& tof = m_CaptureProps.tof;
    const bool rolled = m_CaptureProps.request.imageType == 1;
    const int firmware = m_DeviceInfo.identity.firmwareVersion;
    // The touch analysis needs the hardware and the switch, and for a roll the roll switch as
    // well. If one of them is missing, the image alone decides.
    if (!m_DeviceInfo.features.bATOF || !tof.tofEnabled || (rolled && !tof.tofRollEnabled))
        return _AnalyzeImage_Tumar(frame, image, take);
    if (firmware >= kFirmware32)
        return rolled ? _AnalyzeImageTOF_Tumar(frame, image, take) : _AnalyzeImageTOFv32_Tumar(frame, image, take);
    // Firmware from 3.0 up to 3.2 judges flat captures by pressure, unless property49Flag is 1.
    // From 3.2 on, handled above, that flag has no influence, and rolls use the touch count in
    // both cases.
    if (firmware < kFirmware30 || rolled || m_CaptureProps.other.property49Flag == 1)
        return _AnalyzeImageTOF_Tumar(frame, image, take);
    return _AnalyzeImageTOFv30_Tumar(frame, image, take);
}

int CMainCapture::IsClearPlatenOfTumar(const uint8_t* frame)
{
    const int firmware = m_DeviceInfo.identity.firmwareVersion;
    // Rolls are not exempt here: from firmware 3.2 on they share the pressure check, which chooses
    // its film code by the image type.
    if (firmware >= kFirmware32)
        return _IsClearPlatenV32_Tumar();
    if (firmware >= kFirmware30 && m_CaptureProps.other.property49Flag != 1 && m_CaptureProps.request.imageType != 1)
        return _IsClearPlatenV30_Tumar();
    return _IsClearPlaten_Tumar(frame);
}

void CMainCapture::WriteTouchState(bool touched)
{
    _WriteFpgaRegister(kFpgaTouchState, touched ? 0 : 3);
}

void CMainCapture::TakeTouchDecision()
{
    TumarTouchWords& t = m_TumarTouch;
    t.touched = _IsFingerOnTOF_Tumar(&t.value, &t.threshold);
    m_pAlgorithm->m_nTouchValue = t.value;
    const int code = m_Capture.lastDacValue;
    if (t.value > t.peak) {
        t.peak = t.value;
        t.peakVoltage = code;
    }
    // The value is taken when a new lowest code first appears. Later frames at the same code do
    // not replace it.
    if (code < t.minVoltage) {
        t.minVoltage = code;
        t.minVoltageValue = t.value;
    }
}

// Three touched frames in a row set the touch flag, `releaseLimit` untouched ones clear it.
void CMainCapture::CountTouchFrames(int releaseLimit)
{
    TumarTouchWords& t = m_TumarTouch;
    FrameInfo& info = m_pAlgorithm->m_frameInfo;
    if (t.touched) {
        // The counters stop at their limits, so a long touch keeps confirming the flag and the
        // register on each frame. Between the limits both keep their last state, so one stray
        // frame does not toggle them.
        t.onFrames = std::min(t.onFrames + 1, 3);
        t.offFrames = 0;
        if (t.onFrames == 3) {
            info.touchFlag = 1;
            WriteTouchState(true);
        }
    } else {
        t.offFrames = std::min(t.offFrames + 1, releaseLimit);
        t.onFrames = 0;
        if (t.offFrames == releaseLimit) {
            info.touchFlag = 0;
            WriteTouchState(false);
        }
    }
}

int CMainCapture::StepPress(bool pressedFrame, int limit)
{
    TumarTouchWords& t = m_TumarTouch;
    // The counter of the opposite state is cleared on each frame, so only an unbroken row counts.
    // With limit 3, three pressed frames return 0, 0, 1 and a released one after them returns 0
    // again. Further frames of the same kind keep returning 1 or -1.
    int& counting = pressedFrame ? t.pressFrames : t.releaseFrames;
    (pressedFrame ? t.releaseFrames : t.pressFrames) = 0;
    counting = std::min(counting + 1, limit);
    return counting < limit ? 0 : pressedFrame ? 1 : -1;
}

namespace {

// The pressure threshold of the analysis: in adaptive mode a frame whose pressure lies far enough below the
// limit lowers it.
int PressThresholdOf(TumarTouchWords& t, int pressure, int fingers, bool adaptive)
{
    // The fixed threshold is 350 for one finger and 550 for two.
    if (!adaptive)
        return fingers * 200 + 150;
    const int margin = fingers * 150 + 200;
    // With one finger and a limit of 350, a pressure of -30 gives 320 and lowers the limit to it,
    // while a pressure of 100 gives 450 and changes nothing. The frame that lowers the limit is
    // itself judged against the plain margin.
    if (pressure + margin < t.atofLimit) {
        t.atofCalState = CalState::LoweredByFrame;
        t.atofLimit = pressure + margin;
        t.atofMinimumSample = pressure;
        return margin;
    }
    return t.atofLimit - 50 + fingers * 50;
}

} // namespace

void CMainCapture::UpdatePressV30()
{
    TumarTouchWords& t = m_TumarTouch;
    CVxAlgorithm& a = *m_pAlgorithm;
    const int fingers = m_CaptureProps.request.fingerCount;
    int pressure = PressureOf(false);
    // Called even while the gate is 0 and its result is replaced below, because in adaptive mode
    // the call also lowers atofLimit.
    t.pressThreshold = PressThresholdOf(t, pressure, fingers, m_CaptureProps.tof.adaptiveATOF != 0);
    // Until the finger presses, the pressure is judged with the "off" coefficients against a lower limit.
    if (a.m_nTouchGate == 0) {
        t.pressThreshold = fingers * 150 + 100;
        pressure = std::max(PressureOf(true), 0);
    }
    t.pressure = pressure;
    const int step = StepPress(pressure > t.pressThreshold, 3);
    if (step > 0) {
        a.m_nTouchGate = 1;
        WriteTouchState(true);
        _WriteFpgaRegister(kFpgaPreviewTouch, 0);
    } else if (step < 0) {
        a.m_nTouchGate = 0;
        WriteTouchState(false);
        _WriteFpgaRegister(kFpgaPreviewTouch, 1);
        // The film returns to its start code, so readings made at the old code would distort the
        // smoothed touch value and are thrown away.
        std::fill(std::begin(t.history), std::end(t.history), 0);
        t.historyIndex = 0;
        m_PreviewExposure.voltage = m_FullExposure.voltage = m_PreviewExposure.startVoltage;
    }
}

// From firmware 3.2 the film waits dark at the idle code and lights at 223 once the fingers press.
void CMainCapture::UpdatePressV32()
{
    TumarTouchWords& t = m_TumarTouch;
    CVxAlgorithm& a = *m_pAlgorithm;
    const int pressure = PressureOf(false);
    t.pressure = pressure;
    t.pressThreshold =
        PressThresholdOf(t, pressure, m_CaptureProps.request.fingerCount, m_CaptureProps.tof.adaptiveATOF != 0);
    // Low pressure alone releases the finger. A low touch reading does so only if the image shows
    // no finger either, so a finger still seen in the image keeps the press through a weak touch
    // reading.
    const bool released = pressure < t.pressThreshold || (t.value < t.threshold && a.m_frameInfo.bFingerPresent != 1);
    const int step = StepPress(!released, 3);
    if (step == 0)
        return;
    const bool pressed = step > 0;
    // The codes and the history change only when the gate changes. Setting them on each confirmed
    // frame would undo any adjustment of the voltage made during the press. The new code is stored
    // here and not sent to the film.
    if ((a.m_nTouchGate != 0) != pressed) {
        m_PreviewExposure.voltage = m_FullExposure.voltage = pressed ? kPressedCode : kIdleCode;
        std::fill(std::begin(t.history), std::end(t.history), 0);
        t.historyIndex = 0;
    }
    a.m_nTouchGate = pressed ? 1 : 0;
    WriteTouchState(pressed);
}

// ---- The platen checks by pressure: two released readings in a row ----

// The image-based check of a unit with the touch sensor, once the platen is clear: in adaptive mode the film
// goes back to its start code, and the touch reading of the clear platen seeds the next capture's baseline.
void CMainCapture::TakeClearPlatenTouchAverage()
{
    TumarTouchWords& t = m_TumarTouch;
    if (!m_CaptureProps.tof.adaptiveATOF) {
        // A 0 lies below the least value that _InitTOFThresholds_Tumar accepts, so an average from
        // an earlier adaptive capture cannot become a baseline.
        t.clearAverage = 0;
        return;
    }
    // The average must be taken at the start code, since the next capture's baseline is compared
    // with readings at that code. The exposure is sent only if the code really differs.
    if (m_FullExposure.voltage != m_FullExposure.startVoltage) {
        m_FullExposure.voltage = m_FullExposure.startVoltage;
        _SetExposure_Tumar(m_FullExposure);
    }
    m_pAlgorithm->m_frameInfo.touchFlag = _IsFingerOnTOF_Tumar(&t.value, &t.threshold);
    if (!m_Tumar.resultPending)
        t.clearAverage = _GetAverageTOF(3, 3);
}

int CMainCapture::_IsClearPlatenV30_Tumar()
{
    TumarTouchWords& t = m_TumarTouch;
    CVxAlgorithm& a = *m_pAlgorithm;
    // Comes first because its measurement also refreshes the analog levels from which the pressure
    // below is computed.
    TakeTouchDecision();
    // The pressure of this check's own readings: after a result no frame is analysed, so the value of the
    // last analysed frame would hold the platen for ever.
    const int pressure = std::max(PressureOf(false), 0);
    t.pressThreshold = kClearPressure;
    const int step = StepPress(pressure > kClearPressure, 2);
    if (step != 0) {
        a.m_nTouchGate = step > 0 ? 1 : 0;
        WriteTouchState(step > 0);
    }
    // The gate decides, not the single step: with the gate set, one released reading still returns
    // 0 and the second opens it. With the gate already at 0, the first released reading reports a
    // clear platen.
    if (a.m_nTouchGate != 0)
        return 0;
    if (m_CaptureProps.tof.adaptiveATOF) {
        if (m_FullExposure.voltage != m_FullExposure.startVoltage) {
            m_FullExposure.voltage = m_FullExposure.startVoltage;
            _SetExposure_Tumar(m_FullExposure);
        }
        // While a result is pending no averages are taken and the earlier ones stay, which also
        // spares the caller the settling time and the sample gaps.
        if (!m_Tumar.resultPending) {
            t.clearAverage = _GetAverageTOF(3, 3);
            t.atofClearAverage = _GetAverageATOF(3, 3);
        }
    } else {
        t.clearAverage = t.atofClearAverage = 0;
    }
    a.m_fingerBlobs.clear();
    return 1;
}

int CMainCapture::_IsClearPlatenV32_Tumar()
{
    TumarTouchWords& t = m_TumarTouch;
    CVxAlgorithm& a = *m_pAlgorithm;
    const bool adaptive = m_CaptureProps.tof.adaptiveATOF != 0;
    TakeTouchDecision();
    const int limit = adaptive ? t.atofLimit : kPlainClearPressure;
    const int pressure = std::max(adaptive ? t.pressure : PressureOf(false), 0);
    t.pressThreshold = limit;
    // Both the pressure and the touch value have to lie above their thresholds to hold the platen,
    // so either one falling away counts as a released reading.
    const int step = StepPress(pressure > limit && t.value > t.threshold, 2);
    if (step != 0) {
        a.m_nTouchGate = step > 0 ? 1 : 0;
        WriteTouchState(step > 0);
    }
    if (a.m_nTouchGate != 0)
        return 0;
    if (!adaptive) {
        t.clearAverage = t.atofClearAverage = 0;
    } else {
        // These are the codes that StartTouchTracking_Tumar sends on this firmware, 223 for a roll
        // and 255 for a flat capture, so the averages below are taken under the conditions of the
        // next start.
        const int code = m_CaptureProps.request.imageType == 1 ? kPressedCode : kIdleCode;
        if (m_FullExposure.voltage != code) {
            m_FullExposure.voltage = code;
            _SetExposure_Tumar(m_FullExposure);
        }
        if (!m_Tumar.resultPending) {
            t.clearAverage = _GetAverageTOF(3, 3);
            t.atofClearAverage = _GetAverageATOF(3, 3);
        }
    }
    // Drops the finger blobs of the last analysis, so a clear platen does not carry old fingers
    // into the next capture.
    a.m_fingerBlobs.clear();
    return 1;
}

} // namespace vx::capture
