// The touch-on-finger set-up of a capture start and the start values of the sensor operating points: ORVELLO
// switches to its reduced touch-on-finger frames, TUMAR, ZEPH-7, RIMBA and the camera type start their exposure
// controllers from the values of capture/operating_points.

#include "capture/main_capture.h"
#include "capture/operating_points.h"

#include "VexoriaStatus.h"

#include <windows.h>

namespace vx::capture {

namespace {

constexpr uint8_t kCommandTouchFrames = 0x06; // [5, on] switches the frames, [6, level] sets their size
constexpr uint8_t kTouchFramesSwitch = 5;
constexpr uint8_t kTouchFramesLevel = 6;
constexpr int kOrvelloReducedFirmware = 0x10102;
constexpr int kTumarReducedFirmware = 0x9000D;
constexpr int kHighSpeed = 3;
constexpr int kTouchNotInUse = 255;
constexpr int kRimbaFilmMode = 2;

} // namespace

OperatingPointInputs CMainCapture::OperatingPointInputsNow() const
{
    const CaptureProperties& props = m_CaptureProps;
    OperatingPointInputs in;
    in.deviceType = m_DeviceInfo.identity.deviceType;
    in.imageType = props.request.imageType;
    in.fingerCount = props.request.fingerCount;
    in.firmware = static_cast<uint32_t>(m_DeviceInfo.identity.firmwareVersion);
    in.analogTouch = m_DeviceInfo.features.bATOF != 0;
    in.touchOnFinger = props.tof.tofEnabled != 0;
    in.touchForRolls = props.tof.tofRollEnabled != 0;
    in.flatWindow[0] = props.light.lightRange402[0];
    in.flatWindow[1] = props.light.lightRange402[1];
    in.rollWindow[0] = props.light.lightRange403[0];
    in.rollWindow[1] = props.light.lightRange403[1];
    in.property49 = props.other.property49Flag;
    in.fixedVoltage = props.tof.tofOption != 0;
    in.fixedVoltageValue = props.tof.tofThreshold;
    return in;
}

// 0, or -1 for TUMAR with an image type outside 1..5.
int CMainCapture::_SetupTOF()
{
    switch (m_DeviceInfo.identity.deviceType) {
    case kDeviceTypeOrvello:
        SetupTouchFramesOrvello();
        return VXRA_OK;
    case kDeviceTypeTumar:
        return SetupOperatingPointsTumar();
    default:
        return VXRA_OK;
    }
}

// From firmware 1.1.2 the sensor delivers reduced frames while it waits for a finger: quarter frames on a
// fast link, sixteenth frames on a slower one. The commands' answers are not needed.
void CMainCapture::SetupTouchFramesOrvello()
{
    ModelState& state = m_DeviceInfo.state;
    if (m_DeviceInfo.identity.firmwareVersion >= kOrvelloReducedFirmware) {
        state.tofReducedMode = 1;
        state.tofLevel = m_DeviceInfo.identity.usbSpeed < kHighSpeed ? 1 : 0;
    }
    const uint8_t on[] = {kTouchFramesSwitch, 1};
    _UsbBulkOutIn(kCommandTouchFrames, on, sizeof on, nullptr, 0);
    if (state.tofLevel != kTouchNotInUse) {
        const uint8_t level[] = {kTouchFramesLevel, static_cast<uint8_t>(state.tofLevel)};
        _UsbBulkOutIn(kCommandTouchFrames, level, sizeof level, nullptr, 0);
    }
}

// The TUMAR records for the image type; flat captures on firmware 0.9.0.13 or later begin with reduced frames.
// The sensor is then set to the first phase: the preview window (reduced or not) of a flat capture, the full
// roll window of a rolled one.
int CMainCapture::SetupOperatingPointsTumar()
{
    const int imageType = m_CaptureProps.request.imageType;
    if (imageType < 1 || imageType > 5)
        return VXRA_ERR_INVALID_PARAMETER;
    FillStartOperatingPoints(OperatingPointInputsNow(), m_PreviewExposure, m_FullExposure);
    if (imageType != 1 && m_DeviceInfo.identity.firmwareVersion >= kTumarReducedFirmware) {
        m_DeviceInfo.state.tofReducedMode = 1;
        m_DeviceInfo.state.tofLevel = 0;
    }
    if (imageType == 1)
        _SetTOFWindow_Tumar(0, m_FullExposure);
    else
        _SetTOFWindow_Tumar(m_DeviceInfo.state.tofReducedMode, m_PreviewExposure);
    m_Capture.lastDacValue = m_FullExposure.voltage;
    return VXRA_OK;
}

// The operating points that a capture start sets itself (ZEPH-7, RIMBA, the camera type).
void CMainCapture::ApplyStartOperatingPoints()
{
    const int type = m_DeviceInfo.identity.deviceType;
    if (type != kDeviceTypeZeph7 && type != kDeviceTypeRimba && type != kDeviceTypeCamera)
        return;
    if (type == kDeviceTypeRimba)
        m_CaptureProps.sensor.leOperationMode = kRimbaFilmMode;
    const OperatingPointChanges changes =
        FillStartOperatingPoints(OperatingPointInputsNow(), m_PreviewExposure, m_FullExposure);
    if (changes.clearReducedMode)
        m_DeviceInfo.state.tofReducedMode = 0;
    if (changes.defaultContrast >= 0)
        m_DeviceInfo.defaults.defaultContrast = changes.defaultContrast;
}

int CMainCapture::_ReinitializeCamera()
{
    const FrameGeometry& g = m_DeviceInfo.geometry;
    _SensorOff();
    ::Sleep(100);
    _SensorOn();
    ::Sleep(100);
    _InitializeCamera(g.cropX, g.cropY, g.rawWidth, g.rawHeight);
    return VXRA_OK;
}

} // namespace vx::capture
