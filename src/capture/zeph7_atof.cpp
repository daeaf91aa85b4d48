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

double ClampedScale(int tenThousandths)
{
    return std::clamp(tenThousandths / 10000.0, 0.6, 1.5);
}

int BigEndianWord(const uint8_t* bytes)
{
    return bytes[0] << 8 | bytes[1];
}

} // namespace

void CMainCapture::_ReadATOF_Zeph7()
{
    uint8_t high = 0;
    uint8_t low = 0;
    _ReadFpgaRegister(kReadingHigh, &high, kRegisterTimeoutMs);
    _ReadFpgaRegister(kReadingLow, &low, kRegisterTimeoutMs);
    int raw = high * 256 + low;
    if (raw == 0)
        raw = m_Atof.lastReading; // a zero reading keeps the last one
    const uint8_t* block = m_CaptureProps.rawCalibration;
    const double scale = ClampedScale(BigEndianWord(block + 2));
    m_Atof.base = static_cast<int>(BigEndianWord(block) * scale);
    m_Atof.scale = static_cast<float>(scale);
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

} // namespace vx::capture
