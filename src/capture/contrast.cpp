// Contrast: a level 0..34 becomes the model's gain code and goes to the sensor through the model's register or
// command. The application's setter applies it at once; the capture start and the clear-platen check pass
// applyNow 0, where some models leave the sensor as it is.

#include "capture/main_capture.h"

#include "common/gain_codes.h"

#include "VexoriaStatus.h"

namespace vx::capture {

namespace {

constexpr uint16_t kSensorGain = 0x35;
constexpr uint8_t kOrvelloGainRegister = 0x32;
// TUMAR's film voltage goes through its own command once the sensor gain sits at the fixed working point.
constexpr uint16_t kTumarFixedGain = 0x5F;
constexpr uint8_t kCommandTumarFilmVoltage = 0x77;
constexpr uint8_t kCommandFilmVoltage = 0x16;
// The camera's exposure follows the level below 11 and stays at its working point from there on.
constexpr int kCameraFixedExposureLevel = 11;
constexpr int kCameraFixedExposure = 1260;

} // namespace

int CMainCapture::_GetGainCode(int level, int alternate)
{
    const ModelIdentity& identity = m_DeviceInfo.identity;
    const GainModel model{identity.deviceType, identity.firmwareVersion, m_DeviceInfo.defaults.gainTableSelector};
    const GainCode gain = GainCodeOf(model, level, alternate != 0);
    if (gain.isDacValue)
        m_Capture.lastDacValue = gain.code;
    return gain.code;
}

int CMainCapture::_SetLEVoltageDAC(int code)
{
    m_Capture.lastDacValue = code;
    const uint8_t byte = static_cast<uint8_t>(code);
    return _UsbBulkOutIn(kCommandFilmVoltage, &byte, 1, nullptr, 0);
}

int CMainCapture::_SetContrast(int level, int alternate, int applyNow)
{
    const bool applied = alternate == 0 && applyNow != 0;
    switch (m_DeviceInfo.identity.deviceType) {
    case kDeviceTypeTarven:
    case kDeviceTypeTarvenMini:
    case kDeviceTypeTarvenMini2:
        return _WriteSensorRegister(kSensorGain, static_cast<uint16_t>(_GetGainCode(level, alternate)));
    case kDeviceTypeFenda:
    case kDeviceTypeFenda2:
        return SetContrastFenda(level);
    case kDeviceTypeOrvello:
        return _WriteRegister_Orvello(kOrvelloGainRegister, static_cast<uint8_t>(_GetGainCode(level, alternate)));
    case kDeviceTypeValdorin:
    case kDeviceTypeValdorinRoic:
    case kDeviceTypeValdorin2:
        return _SetContrast_Valdorin(level, alternate); // the exposure with the gain code
    case kDeviceTypeTumar: {
        if (!applied)
            return VXRA_OK;
        if (const int status = _WriteSensorRegister(kSensorGain, kTumarFixedGain); status != VXRA_OK)
            return status;
        const uint8_t code = static_cast<uint8_t>(_GetGainCode(level, 0));
        return _UsbBulkOutIn(kCommandTumarFilmVoltage, &code, 1, nullptr, 0);
    }
    case kDeviceTypeZeph7:
        // The adaptive touch-on-finger owns the film voltage: it is sent again as the controller left it.
        if (m_CaptureProps.tof.adaptiveATOF) {
            const uint8_t voltage = static_cast<uint8_t>(m_FullExposure.voltage);
            m_Capture.lastDacValue = voltage;
            const int status = _UsbBulkOutIn(kCommandFilmVoltage, &voltage, 1, nullptr, 0);
            return status == VXRA_OK ? 1 : status;
        }
        return applied ? _SetLEVoltageDAC(_GetGainCode(level, 0)) : VXRA_OK;
    case kDeviceTypeRimba:
        return applied ? _SetLEVoltageDAC(_GetGainCode(level, 0)) : VXRA_OK;
    case kDeviceTypeCamera:
        if (alternate == 0) {
            m_FullExposure.exposure = level < kCameraFixedExposureLevel ? 96 * level + 204 : kCameraFixedExposure;
            m_FullExposure.voltage = _GetGainCode(level, 0);
        }
        return _SetContrast_Type14();
    default:
        return VXRA_OK;
    }
}

} // namespace vx::capture
