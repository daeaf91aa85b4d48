// The factory calibration block: 61 bytes at EEPROM 0x1FC0 (or the old form in property string 3), read once
// at open into the capture settings. A block that fails its checks leaves the fallback values (-1).

#include "capture/main_capture.h"

#include "VexoriaStatus.h"
#include "capture/calibration_parse.h"

#include <cstring>

namespace vx::capture {

namespace {

constexpr int kBlockAddress = 0x1FC0;

// Decodes straight into the engine's settings, then applies what depends on the result: the
// adaptive default, the firmware version and the trace line.
CalibrationParse ParseNewForm(CMainCapture& engine, const uint8_t* block)
{
    CalibrationInfo& info = engine.m_CaptureProps.calibration;
    const NewCalibration parsed = ParseNewCalibration(block, info);
    // Set before the result is looked at, because the marker is known from the first byte even
    // when the block fails its checks.
    engine.m_CalibClamp.adaptiveAtofDefault =
        parsed.adaptiveMarker && engine.m_DeviceInfo.identity.deviceType == kDeviceTypeZeph7 ? 1 : 0;
    if (parsed.hasExtension)
        engine.m_DeviceInfo.identity.firmwareVersion = engine._GetFirmwareVersion(true);
    // A bad end marker together with an extension means the block itself passed and its common
    // fields are filled, so they are still traced before the error goes back.
    if (parsed.parse == CalibrationParse::NotValid ||
        (parsed.parse == CalibrationParse::BadEndMarker && !parsed.hasExtension))
        return parsed.parse;
    engine._TraceLog(VXRA_OK,
                     "Calibration Info New (ver:%2X, min:%d, max:%d, pos_row:%d, pos_col:%d, ppi_hor:%d, ppi_ver:%d, "
                     "spoof:%d, minSDK:%s)",
                     info.version, info.min, info.max, info.pos_row, info.pos_col, info.ppi_hor, info.ppi_ver,
                     info.spoof, info.minimumLibraryVersion);
    return parsed.parse;
}

} // namespace

// The block's own place first; then the new form in property string 4, then the old one in string 3.
int CMainCapture::_ReadCalibrationInfo()
{
    CalibrationInfo& info = m_CaptureProps.calibration;
    uint8_t* block = m_CaptureProps.rawCalibration;
    info = CalibrationInfo{};
    CalibrationParse parse = CalibrationParse::NotValid;
    int status = m_DeviceInfo.identity.deviceType == kDeviceTypeCamera
                     ? ReadCameraCalibration(block, kRawCalibrationSize)
                     : _ReadEEPROM(kBlockAddress, block, kRawCalibrationSize);
    // A property read clears a whole string buffer: it goes aside, and the block keeps its 61 bytes.
    char text[kDeviceStringSize];
    // The strings are tried only after a successful read: a failed read skips them and its status
    // is returned.
    if (status == VXRA_OK && !IsIntactNewCalibration(block)) {
        status = _GetDevicePropertyString(PropertyId::DeviceString4, text);
        if (status == VXRA_OK)
            std::memcpy(block, text, kRawCalibrationSize);
        // Only the marker is tested here. A string 4 with a marker but a wrong checksum does not
        // lead on to string 3; it is parsed below and fails there.
        if (status == VXRA_OK && !HasCalibrationMarker(block)) {
            status = _GetDevicePropertyString(PropertyId::DeviceString3, text);
            if (status == VXRA_OK) {
                std::memcpy(block, text, kRawCalibrationSize);
                parse = ParseOldCalibration(block, info);
            }
        }
    }
    // This also catches a string 3 that starts with a marker: the old parser saw a version above
    // 255 and changed nothing, and the new form's result replaces its Valid.
    if (status == VXRA_OK && HasCalibrationMarker(block))
        parse = ParseNewForm(*this, block);
    // Must run before the fallback is stored, or a minimum of -1 would be raised to 450 or 1700.
    // It also sets the clamp limits when no block was valid.
    _ClampCalibration();
    if (parse != CalibrationParse::Valid) {
        info = CalibrationInfo{};
        info.version = info.min = info.max = -1;
    }
    // NotValid is not reported as an error: the status stays VXRA_OK and the -1 values are the
    // only sign.
    if (status == VXRA_OK && parse == CalibrationParse::BadEndMarker)
        return VXRA_ERR_CALIBRATION_DATA;
    return status;
}

// Moves min and max by the same shift to bring min into range, then limits their distance to 539
// through 664. TUMAR with 400 and 1100 shifts by 50 to 450 and 1150, and max is then cut to 1114.
// True when either value changed; for other device types nothing is touched, not even the limits.
bool CMainCapture::_ClampCalibration()
{
    const int type = m_DeviceInfo.identity.deviceType;
    if (type != kDeviceTypeTumar && type != kDeviceTypeZeph7)
        return false;
    m_CalibClamp.minimum = type == kDeviceTypeTumar ? 450 : 1700;
    m_CalibClamp.maximum = type == kDeviceTypeTumar ? 600 : 2150;
    CalibrationInfo& info = m_CaptureProps.calibration;
    const int16_t oldMin = info.min;
    const int16_t oldMax = info.max;
    int shift = 0;
    if (info.min < m_CalibClamp.minimum)
        shift = m_CalibClamp.minimum - info.min;
    else if (info.min > m_CalibClamp.maximum)
        shift = m_CalibClamp.maximum - info.min;
    info.min = static_cast<int16_t>(info.min + shift);
    info.max = static_cast<int16_t>(info.max + shift);
    const int lowest = info.min + 539; // min + 539.5, truncated
    const int highest = info.min + 664;
    if (info.max < lowest)
        info.max = static_cast<int16_t>(lowest);
    else if (info.max > highest)
        info.max = static_cast<int16_t>(highest);
    return info.min != oldMin || info.max != oldMax;
}

} // namespace vx::capture
