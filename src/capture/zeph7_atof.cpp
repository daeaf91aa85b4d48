// The analog touch-on-finger sensor of a ZEPH-7: its calibration run and its two readings. The sensor sits
// behind FPGA registers; its base and scale come from the factory calibration block.

#include "capture/main_capture.h"

#include "VexoriaStatus.h"

#include <windows.h>

#include <algorithm>

namespace vx::capture {

namespace {

constexpr uint8_t kAtofEnable = 0x2F;
constexpr uint8_t kReadingHigh = 0x60;
constexpr uint8_t kReadingLow = 0x61;
constexpr uint8_t kPairLevelHigh = 0x5A;
constexpr uint8_t kPairLevelLow = 0x5B;
constexpr uint32_t kRegisterTimeoutMs = 5000;

// The calibration run of the sensor's controls (registers 0x30, 0x31, 0x33, 0x68), with the pause after each
// write. Each write is sent only while the ones before it succeeded.
struct TimedWrite
{
    uint8_t reg;
    uint8_t value;
    DWORD pauseMs;
};
constexpr TimedWrite kCalibrationRun[] = {
    {0x68, 1, 0}, {0x68, 0, 10}, {0x31, 0x3E, 100}, {0x30, 0x62, 0}, {0x31, 0x3F, 400}, {0x33, 3, 0}, {0x33, 0, 0},
};

constexpr int kReadingsNeeded = 6;
constexpr DWORD kCalibrationLimitMs = 5000;
constexpr DWORD kAdaptivePauseMs = 1;
constexpr DWORD kPlainPauseMs = 50;
constexpr int kScaledLimit = 20000; // a paired reading from 1 to 19999 is valid
constexpr uint16_t kNoReading = 65535;
constexpr uint8_t kCommandTouchReset = 0x2A;
constexpr uint8_t kCommandTouchFilm = 0x77;
constexpr uint8_t kFpgaTouchFilmSource = 0x56;
constexpr int kTouchFilmFirmware = 0x1000002;
constexpr int kRollIdleVoltage = 240;
constexpr int kFlatIdleVoltage = 255;
constexpr int kAdaptiveFloor = 1650;
constexpr int kLevelCeiling = 10000;
constexpr int kNearBaseline = 50;
constexpr int kLowestBaseline = 400;
constexpr int kSamplePauseMs = 30;
constexpr int kSettleMs = 100;
constexpr int kSamplesNotCounted = 5;

// The touch margin by the expected finger count (1 to 4).
constexpr int kMarginOfFingers[] = {100, 350, 450, 450};

double ClampedScale(int tenThousandths)
{
    return std::clamp(tenThousandths / 10000.0, 0.6, 1.5);
}

int BigEndianWord(const uint8_t* bytes)
{
    return bytes[0] << 8 | bytes[1];
}

} // namespace

int CMainCapture::Zeph7Margin() const
{
    return kMarginOfFingers[std::clamp(m_CaptureProps.request.fingerCount, 1, 4) - 1];
}

void CMainCapture::_ReadATOF_Zeph7()
{
    uint8_t high = 0;
    uint8_t low = 0;
    _ReadFpgaRegister(kReadingHigh, &high, kRegisterTimeoutMs);
    _ReadFpgaRegister(kReadingLow, &low, kRegisterTimeoutMs);
    const int raw = high * 256 + low;
    const uint8_t* block = m_CaptureProps.rawCalibration;
    const double scale = ClampedScale(BigEndianWord(block + 2));
    m_Atof.base = static_cast<int>(BigEndianWord(block) * scale);
    m_Atof.scale = static_cast<float>(scale);
    if (raw == 0)
        return; // a failed reading keeps the last value, already scaled
    const int scaled = static_cast<int>(raw * scale);
    m_Atof.lastReading = scaled < 0 ? -1 : scaled;
}

int CMainCapture::_ReadATOFPair_Zeph7(uint16_t* level, uint16_t* scaledOut)
{
    uint8_t bytes[4] = {};
    const uint8_t registers[4] = {kReadingHigh, kReadingLow, kPairLevelHigh, kPairLevelLow};
    for (int i = 0; i < 4; ++i)
        _ReadFpgaRegister(registers[i], &bytes[i], kRegisterTimeoutMs);
    *level = static_cast<uint16_t>(bytes[2] * 256 + bytes[3]);
    const CalibrationInfo& calibration = m_CaptureProps.calibration;
    const double scale = ClampedScale(calibration.AT_Slope);
    m_Atof.base = static_cast<int>(calibration.AT_Diff * scale);
    m_Atof.scale = static_cast<float>(scale);
    const int scaled = static_cast<int>((bytes[0] * 256 + bytes[1]) * scale);
    const bool valid = scaled >= 1 && scaled < kScaledLimit;
    m_Atof.lastReading = valid ? scaled : -1;
    *scaledOut = valid ? static_cast<uint16_t>(scaled) : kNoReading;
    return VXRA_OK;
}

int CMainCapture::_CalibrateATOF()
{
    uint8_t enable = 0;
    if (_ReadFpgaRegister(kAtofEnable, &enable, kRegisterTimeoutMs) != VXRA_OK)
        return 0;
    if (enable == 0)
        _WriteFpgaRegister(kAtofEnable, 1); // a 0-1-0 pulse restarts a sensor that was off
    _WriteFpgaRegister(kAtofEnable, enable);
    const DWORD start = ::GetTickCount();
    for (const TimedWrite& write : kCalibrationRun) {
        if (_WriteFpgaRegister(write.reg, write.value) != VXRA_OK)
            break;
        ::Sleep(write.pauseMs);
    }
    const bool adaptive = m_CaptureProps.tof.adaptiveATOF == 1;
    for (int counted = 0;;) {
        if (adaptive) {
            uint16_t level = 0;
            uint16_t scaled = 0;
            _ReadATOFPair_Zeph7(&level, &scaled);
            ++counted;
        } else {
            _ReadATOF_Zeph7();
            counted = m_Atof.lastReading == -1 ? 0 : counted + 1; // six valid readings in a row
        }
        if (counted >= kReadingsNeeded) {
            m_Atof.calibrationSeconds = static_cast<long>(NowSeconds());
            return 1;
        }
        ::Sleep(adaptive ? kAdaptivePauseMs : kPlainPauseMs);
        if (::GetTickCount() - start > kCalibrationLimitMs)
            return 0;
    }
}

int CMainCapture::_ResetTOFState_Zeph7()
{
    Zeph7Touch& t = m_Zeph7;
    t.tofOnFrames = t.tofOffFrames = t.pressFrames = t.releaseFrames = t.dropCount = t.dropStartFrame = 0;
    const uint8_t zero = 0;
    _UsbBulkOutIn(kCommandTouchReset, &zero, 1, nullptr, 0);
    m_FullExposure.voltage = m_FullExposure.tofVoltage = m_FullExposure.startVoltage;
    int voltage = m_FullExposure.startVoltage;
    if (m_DeviceInfo.identity.firmwareVersion >= kTouchFilmFirmware) {
        _WriteFpgaRegister(kFpgaTouchFilmSource, 0);
        voltage = m_CaptureProps.request.imageType == 1 ? kRollIdleVoltage : kFlatIdleVoltage;
    }
    const uint8_t code = static_cast<uint8_t>(voltage);
    _UsbBulkOutIn(kCommandTouchFilm, &code, 1, nullptr, 0);
    return 1;
}

// The touch threshold for the film voltage: the calibration minimum belongs to 240, the maximum to 172; at 255
// (no finger) a closed formula; 65535 where none applies.
uint16_t CMainCapture::_GetATOFThreshold_Zeph7() const
{
    if (m_DeviceInfo.identity.deviceType != kDeviceTypeZeph7)
        return kNoReading;
    const int tmin = m_CaptureProps.calibration.min;
    const int tmax = m_CaptureProps.calibration.max;
    if (m_FullExposure.voltage == 255)
        return static_cast<uint16_t>(tmin - (15 * (tmax - tmin - 100)) / 68 - 50);
    const int v = (m_FullExposure.tofVoltage + m_FullExposure.voltage) / 2;
    if (v < 172 || v > 240)
        return kNoReading;
    const float f = static_cast<float>(240 - v) / 68.0f;
    return static_cast<uint16_t>(
        static_cast<int>(static_cast<float>(tmin) * (1.0f - f) + static_cast<float>(tmax) * f));
}

void CMainCapture::_InitATOFThresholds()
{
    Zeph7Touch& t = m_Zeph7;
    t.tofStartAverage = 0;
    t.tofMinimum = m_CaptureProps.calibration.min;
    t.tofCalState = 4;
    t.tofStartAverage = _GetAverageTOF(1, 1);
    if (t.tofStartAverage >= kLowestBaseline && t.tofStartAverage <= t.tofMinimum) {
        t.tofMinimum = t.tofStartAverage;
        t.tofCalState = 1;
    }
    if (t.tofClearAverage >= kLowestBaseline && t.tofClearAverage <= t.tofMinimum) {
        t.tofMinimum = t.tofClearAverage;
        t.tofCalState = 3;
    }
    if (m_DeviceInfo.identity.firmwareVersion > kTouchFilmFirmware && m_CaptureProps.request.imageType != 1)
        UpdateAtofThreshold();
}

// The analog baseline and limit of the capture: a fresh 10-sample average, kept when it lies well under the
// baseline; the first average of the engine wins when the two lie close.
void CMainCapture::UpdateAtofThreshold()
{
    Zeph7Touch& t = m_Zeph7;
    const int margin = Zeph7Margin();
    const int fingers = m_CaptureProps.request.fingerCount;
    const int average = _GetAverageATOF(10, 1);
    if (t.atofClearAverage == 0)
        t.atofClearAverage = average;
    if (t.atofStartAverage == 0 || t.atofStartAverage - average > margin) {
        t.atofStartAverage = average;
        t.atofLimit = m_Atof.base + margin < average ? m_Atof.base + margin : average + margin;
        t.atofCalState = fingers;
        return;
    }
    if (std::abs(t.atofClearAverage - t.atofStartAverage) < kNearBaseline) {
        t.atofStartAverage = t.atofClearAverage;
        t.atofLimit = t.atofClearAverage + margin;
    } else if (average < t.atofStartAverage) {
        t.atofStartAverage = average;
        t.atofLimit = average + margin;
    }
    if (t.atofCalState != fingers)
        t.atofLimit = t.atofStartAverage + margin;
}

int CMainCapture::_IsFingerOnATOF_Zeph7(int* value, int* threshold)
{
    Zeph7Touch& t = m_Zeph7;
    uint16_t level = 0;
    uint16_t scaled = 0;
    _ReadATOFPair_Zeph7(&level, &scaled);
    const int reading = level > kLevelCeiling ? 0 : level;
    int limit = _GetATOFThreshold_Zeph7();
    if (m_CaptureProps.tof.adaptiveATOF == 1) {
        if (reading > kAdaptiveFloor && reading < t.tofMinimum &&
            m_Capture.lastDacValue == m_FullExposure.startVoltage) {
            t.tofMinimum = t.tofMinimumSample = reading;
            t.tofCalState = 2;
        }
        if (t.tofMinimum > 0)
            limit = static_cast<uint16_t>(limit + (t.tofMinimum - m_CaptureProps.calibration.min));
        if (!(t.tofCalState == 4 && m_CaptureProps.request.imageType != 1))
            limit += t.ctofAlpha;
    }
    *value = reading;
    *threshold = limit;
    return reading >= limit ? 1 : 0;
}

// One touch sample: the plain sensor's level (`analog` false) or the analog reading.
int CMainCapture::SampleZeph7Touch(bool analog)
{
    if (analog && m_CaptureProps.tof.adaptiveATOF != 1) {
        _ReadATOF_Zeph7();
    } else {
        uint16_t level = 0;
        uint16_t scaled = 0;
        _ReadATOFPair_Zeph7(&level, &scaled);
        m_Zeph7.tofValue = level > kLevelCeiling ? m_CaptureProps.calibration.min : level;
        m_Zeph7.tofThreshold = _GetATOFThreshold_Zeph7();
    }
    if (analog)
        m_Zeph7.atofValue = m_Atof.lastReading;
    return analog ? m_Zeph7.atofValue : m_Zeph7.tofValue;
}

// The mean of the samples above 0, leaving out the first five of them when more came; with none, the current
// value.
int CMainCapture::AverageZeph7Touch(int samples, int mode, bool analog)
{
    if (mode == 3)
        ::Sleep(kSettleMs);
    const int current = analog ? m_Zeph7.atofValue : m_Zeph7.tofValue;
    if (samples < 1 || m_DeviceInfo.identity.deviceType != kDeviceTypeZeph7)
        return current;
    int kept = 0;
    long long sum = 0;
    long long sumAfterFirst = 0;
    for (int i = 0; i < samples; ++i) {
        const int sample = SampleZeph7Touch(analog);
        ::Sleep(kSamplePauseMs);
        if (sample <= 0)
            continue;
        ++kept;
        sum += sample;
        if (kept > kSamplesNotCounted)
            sumAfterFirst += sample;
    }
    if (kept == 0)
        return current;
    return kept <= kSamplesNotCounted ? static_cast<int>(sum / kept)
                                      : static_cast<int>(sumAfterFirst / (kept - kSamplesNotCounted));
}

int CMainCapture::_GetAverageATOF(int samples, int mode)
{
    if (m_DeviceInfo.identity.deviceType == kDeviceTypeTumar)
        return AveragePressure_Tumar(samples, mode);
    return AverageZeph7Touch(samples, mode, true);
}

int CMainCapture::_GetAverageTOF(int samples, int mode)
{
    if (m_DeviceInfo.identity.deviceType == kDeviceTypeTumar)
        return AverageTouch_Tumar(samples, mode);
    return AverageZeph7Touch(samples, mode, false);
}

} // namespace vx::capture
