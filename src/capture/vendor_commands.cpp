// The vendor commands: a command byte and a short payload on pipe 0, and for some a reply from pipe 1.
// Each operation picks its form by the product id or the device type.

#include "capture/main_capture.h"

#include "VexoriaStatus.h"
#include "device/usb_ids.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace vx::capture {

namespace {

constexpr int kCommandPipe = 0;
constexpr int kReplyPipe = 1;
constexpr int kPropertyReplyBytes = 32;
constexpr uint32_t kDrainTimeoutMs = 100;
constexpr uint32_t kFirstRegisterTimeoutMs = 500;

namespace Command {
enum : uint8_t
{
    Letter = 0x00,
    Reset = 0x02,
    ReadEeprom = 0x03,
    WriteEeprom = 0x04,
    ReadFpga = 0x05,
    WriteFpga = 0x06,
    ReadSensor = 0x07,
    WriteSensor = 0x08,
    DeviceOff = 0x0C,
    SensorOn = 0x0D,
    SensorOff = 0x0E,
    ReadProperty = 0x0F,
    WriteProperty = 0x10,
    Leds = 0x12,
    FilmMode = 0x14,
    FilmOn = 0x17,
    EepromProtection = 0xFA,
};
} // namespace Command

constexpr uint8_t kFilmOffMode = 2;
constexpr uint8_t kEepromWriteEnable = 0;
constexpr uint8_t kEepromWriteProtect = 1;
constexpr int kEepromAddressMask = 0x1F;
constexpr int kNoWriteProtectionProductId = 0x1600;

// The film-off step that precedes the sensor-off command: a film mode command or a register, by type.
struct FilmOffStep
{
    int deviceType;
    bool modeCommand;
    uint8_t reg;
};
constexpr FilmOffStep kFilmOff[] = {
    {kDeviceTypeTarven, true, 0},           {kDeviceTypeOrvello, true, 0},         {kDeviceTypeTumar, true, 0},
    {kDeviceTypeTarvenMini, false, 0xA0},   {kDeviceTypeTarvenMini2, false, 0xA0}, {kDeviceTypeValdorin, false, 0x25},
    {kDeviceTypeValdorinRoic, false, 0x25}, {kDeviceTypeValdorin2, false, 0x25},   {kDeviceTypeZeph7, false, 0x27},
    {kDeviceTypeRimba, false, 0x77},
};

// ORVELLO powers its sensor down by firmware: the oldest has no sensor-off command, and the sensor of the
// next generations needs longer to settle. Firmware strings compare as text, as the scanners report them.
constexpr int kOrvelloProductId = 0x1100;
constexpr int kOrvelloSmallPlatenProductId = 0x1101;
constexpr const char* kOrvelloLastWithoutSensorOff = "0.9.1";
constexpr const char* kOrvelloLastSlowSensorOff = "1.0.3";
constexpr DWORD kOrvelloSlowSettleMs = 500;
constexpr DWORD kOrvelloSettleMs = 100;

bool FirmwareAtOrBelow(const char* firmware, const char* last)
{
    return std::strcmp(firmware, last) <= 0;
}

// Counts the leading letters and digits the way the product check does: the fourth must sit at index 3.
int FourthAlphanumericPosition(const uint8_t* reply, int length)
{
    int found = 0;
    for (int i = 0; i < length; ++i)
        if (std::isalnum(reply[i]) && ++found == 4)
            return i;
    return -1;
}

} // namespace

int CMainCapture::_GetProductId() const
{
    return m_transport.GetProductId(m_DeviceInfo.identity.productId);
}

int CMainCapture::_UsbBulkOutIn(uint8_t command, const uint8_t* payload, int payloadLength, uint8_t* reply,
                                int replyLength, uint32_t timeoutMs)
{
    uint32_t read = 0;
    const int inPipe = replyLength > 0 ? kReplyPipe : -1;
    const int status = m_transport.BulkOutIn(kCommandPipe, command, payload, payloadLength, inPipe, reply, replyLength,
                                             &read, timeoutMs);
    if (status == VXRA_OK && inPipe >= 0 && read < static_cast<uint32_t>(replyLength))
        return VXRA_ERR_IO_INPUT; // a short reply of a fixed-size answer
    return status;
}

int CMainCapture::_SendResetCommand()
{
    if (_GetProductId() == kDriverProductId) {
        const uint8_t letter = 'm';
        return _UsbBulkOutIn(Command::Letter, &letter, 1, nullptr, 0);
    }
    return _UsbBulkOutIn(Command::Reset, nullptr, 0, nullptr, 0);
}

int CMainCapture::_WriteFpgaRegister(uint8_t reg, uint8_t value)
{
    const uint8_t payload[] = {reg, 1, value};
    return _UsbBulkOutIn(Command::WriteFpga, payload, sizeof payload, nullptr, 0);
}

int CMainCapture::_ReadFpgaRegister(uint8_t reg, uint8_t* value, uint32_t timeoutMs)
{
    const uint8_t payload[] = {reg, 1};
    uint8_t reply = 0;
    const int status = _UsbBulkOutIn(Command::ReadFpga, payload, sizeof payload, &reply, 1, timeoutMs);
    *value = status == VXRA_OK ? reply : 0;
    return status;
}

int CMainCapture::_WriteSensorRegister(uint16_t reg, uint16_t value)
{
    const uint8_t payload[] = {static_cast<uint8_t>(reg & 0xFF), static_cast<uint8_t>(reg >> 8), 2,
                               static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)};
    return _UsbBulkOutIn(Command::WriteSensor, payload, sizeof payload, nullptr, 0);
}

int CMainCapture::_ReadSensorRegister(uint16_t reg, uint16_t* value)
{
    const uint8_t payload[] = {static_cast<uint8_t>(reg & 0xFF), static_cast<uint8_t>(reg >> 8), 2};
    uint8_t reply[2] = {};
    const int status = _UsbBulkOutIn(Command::ReadSensor, payload, sizeof payload, reply, sizeof reply);
    *value = status == VXRA_OK ? static_cast<uint16_t>(reply[0] << 8 | reply[1]) : 0;
    return status;
}

// ---- Power ----

int CMainCapture::_SensorOn()
{
    const int productId = _GetProductId();
    if (productId == kDriverProductId || productId == kCameraProductId || productId == kUnopenableProductId)
        return VXRA_OK;
    return _UsbBulkOutIn(Command::SensorOn, nullptr, 0, nullptr, 0);
}

int CMainCapture::_SensorOff()
{
    const int productId = _GetProductId();
    if (productId == kCameraProductId || productId == kUnopenableProductId)
        return VXRA_OK;
    for (const FilmOffStep& step : kFilmOff) {
        if (step.deviceType != m_DeviceInfo.identity.deviceType)
            continue;
        if (step.modeCommand)
            _UsbBulkOutIn(Command::FilmMode, &kFilmOffMode, 1, nullptr, 0);
        else
            _WriteFpgaRegister(step.reg, 0);
    }
    if (m_DeviceInfo.identity.deviceType == kDeviceTypeFenda2)
        _SetLEOperationMode_Type9(kFilmOffMode);
    if (productId == kDriverProductId)
        return VXRA_OK;
    if (productId == kOrvelloProductId)
        return SensorOffOrvello();
    StandbyValdorinFilmDrivers();
    return _UsbBulkOutIn(Command::SensorOff, nullptr, 0, nullptr, 0);
}

int CMainCapture::SensorOffOrvello()
{
    const char* firmware = m_CaptureProps.strings.firmwareString;
    if (FirmwareAtOrBelow(firmware, kOrvelloLastWithoutSensorOff))
        return VXRA_OK;
    const int status = _UsbBulkOutIn(Command::SensorOff, nullptr, 0, nullptr, 0);
    ::Sleep(FirmwareAtOrBelow(firmware, kOrvelloLastSlowSensorOff) ? kOrvelloSlowSettleMs : kOrvelloSettleMs);
    return status;
}

int CMainCapture::_SensorOffLocked()
{
    const int productId = _GetProductId();
    if (productId == kDriverProductId || productId == kCameraProductId || productId == kUnopenableProductId)
        return VXRA_OK;
    const char* firmware = m_CaptureProps.strings.firmwareString;
    const bool orvello = productId == kOrvelloProductId || productId == kOrvelloSmallPlatenProductId;
    if (orvello && FirmwareAtOrBelow(firmware, kOrvelloLastWithoutSensorOff))
        return VXRA_OK;
    int status = VXRA_OK;
    {
        platform::ScopedLock<platform::CriticalSection> lock(EngineLock());
        status = m_transport.BulkOut(kCommandPipe, Command::SensorOff, nullptr, 0, 5000);
    }
    if (orvello && FirmwareAtOrBelow(firmware, kOrvelloLastSlowSensorOff))
        ::Sleep(kOrvelloSlowSettleMs);
    return status;
}

int CMainCapture::_DeviceOff()
{
    if (m_DeviceInfo.identity.deviceType == kDeviceTypeCamera || _GetProductId() == kDriverProductId)
        return VXRA_OK;
    return _UsbBulkOutIn(Command::DeviceOff, nullptr, 0, nullptr, 0);
}

// The process ends: its other threads are gone, perhaps inside an exchange, so nothing may wait for the
// engine lock or a flag of theirs. The scanner gets its two power-off commands when the lock is free.
void CMainCapture::PowerOffAtProcessExit()
{
    const int productId = _GetProductId();
    if (productId == kDriverProductId || productId == kCameraProductId || productId == kUnopenableProductId ||
        !EngineLock().TryEnter())
        return;
    m_transport.BulkOut(kCommandPipe, Command::SensorOff, nullptr, 0, 5000);
    m_transport.BulkOut(kCommandPipe, Command::DeviceOff, nullptr, 0, 5000);
    EngineLock().Leave();
}

int CMainCapture::_DeviceOffLocked()
{
    if (m_DeviceInfo.identity.deviceType == kDeviceTypeCamera || _GetProductId() == kDriverProductId)
        return VXRA_OK;
    platform::ScopedLock<platform::CriticalSection> lock(EngineLock());
    return m_transport.BulkOut(kCommandPipe, Command::DeviceOff, nullptr, 0, 5000);
}

// ---- Property strings ----

int CMainCapture::_GetDevicePropertyString(int id, char* out)
{
    std::memset(out, 0, kDeviceStringSize);
    if (_GetProductId() == kDriverProductId)
        return FendaPropertyString(id, out);
    if (_GetProductId() == kCameraProductId)
        return CameraPropertyString(id, out);
    const uint8_t property = static_cast<uint8_t>(id);
    uint8_t reply[kPropertyReplyBytes] = {};
    const int status = _UsbBulkOutIn(Command::ReadProperty, &property, 1, reply, sizeof reply);
    if (status != VXRA_OK)
        return status;
    std::memcpy(out, reply, sizeof reply);
    out[kPropertyReplyBytes] = '\0';
    if (id != PropertyId::ProductString)
        return VXRA_OK;
    const int fourth = FourthAlphanumericPosition(reply, sizeof reply);
    if (fourth == 3)
        return VXRA_OK;
    // The reply arrived shifted: its rest is still in the pipe.
    uint8_t drain[kPropertyReplyBytes] = {};
    const int drainLength = fourth < 0 ? kPropertyReplyBytes : fourth - 3;
    uint32_t read = 0;
    m_transport.BulkOutIn(-1, 0, nullptr, 0, kReplyPipe, drain, drainLength, &read, kDrainTimeoutMs);
    return VXRA_ERR_IO_INPUT_TIMEOUT;
}

// Writes exactly `length` bytes of the value (at most 32), zero-padded to 32: binary forms pass unchanged.
int CMainCapture::_SetDevicePropertyString(int id, const uint8_t* bytes, int length)
{
    if (_GetProductId() == kDriverProductId)
        return FendaSetPropertyString(id, bytes, length);
    if (_GetProductId() == kCameraProductId)
        return SetCameraPropertyString(id, bytes, length);
    uint8_t payload[2 + kPropertyReplyBytes] = {static_cast<uint8_t>(id), 0x20};
    std::memcpy(payload + 2, bytes, static_cast<std::size_t>(std::min(length, kPropertyReplyBytes)));
    return _UsbBulkOutIn(Command::WriteProperty, payload, sizeof payload, nullptr, 0);
}

bool CMainCapture::_IsDeviceAlive()
{
    char serial[kDeviceStringSize];
    return _GetDevicePropertyString(PropertyId::SerialNumber, serial) == VXRA_OK;
}

// ---- Film and LEDs ----

int CMainCapture::_SetLEOperationMode(int mode)
{
    const uint8_t modeByte = static_cast<uint8_t>(mode);
    switch (m_DeviceInfo.identity.deviceType) {
    case kDeviceTypeTarven:
    case kDeviceTypeOrvello:
    case kDeviceTypeTumar:
        return _UsbBulkOutIn(Command::FilmMode, &modeByte, 1, nullptr, 0);
    case kDeviceTypeValdorin:
    case kDeviceTypeValdorinRoic:
    case kDeviceTypeValdorin2:
        if (mode != 1 && mode != 2)
            return VXRA_ERR_IO_COMMAND;
        return _WriteFpgaRegister(0x25, mode == 1 ? 1 : 0);
    case kDeviceTypeTarvenMini:
    case kDeviceTypeTarvenMini2:
        if (mode != 1 && mode != 2)
            return VXRA_ERR_IO_COMMAND;
        return _WriteFpgaRegister(0xA0, mode == 1 ? static_cast<uint8_t>(m_CaptureProps.sensor.leVoltage) : 0);
    case kDeviceTypeVornak:
    case kDeviceTypeCamera:
        return VXRA_OK;
    case kDeviceTypeZeph7:
    case kDeviceTypeRimba:
        if (mode == 0)
            return VXRA_OK;
        if (mode == 1)
            return _UsbBulkOutIn(Command::FilmOn, nullptr, 0, nullptr, 0);
        return _WriteFpgaRegister(m_DeviceInfo.identity.deviceType == kDeviceTypeZeph7 ? 0x27 : 0x77, 0);
    case kDeviceTypeFenda:
        return FendaSetFilmMode(mode);
    case kDeviceTypeFenda2:
        return _SetLEOperationMode_Type9(mode);
    default:
        return VXRA_ERR_NO_HARDWARE_SUPPORT;
    }
}

int CMainCapture::_SetLEDs(int mask)
{
    // Four decimal digits after the 4, as the scanners parse them ("%04u", cut to four characters).
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04u", static_cast<unsigned>(mask));
    const uint8_t payload[] = {4, static_cast<uint8_t>(digits[0]), static_cast<uint8_t>(digits[1]),
                               static_cast<uint8_t>(digits[2]), static_cast<uint8_t>(digits[3])};
    if (FendaHasLeds())
        return FendaSetLeds(mask);
    if (m_DeviceInfo.identity.deviceType == kDeviceTypeTumar)
        return _SetLEDs_Tumar(mask);
    return _UsbBulkOutIn(Command::Leds, payload, sizeof payload, nullptr, 0);
}

// ---- Beeper ----

int CMainCapture::_SetBeeper(int pattern, int tone, int duration, int offTime, int repeat)
{
    if (!_IsDeviceAlive())
        return VXRA_ERR_DEVICE_COMMUNICATION;
    if (!m_DeviceInfo.features.bBeeper)
        return VXRA_ERR_NO_HARDWARE_SUPPORT;
    const bool single = pattern == 0 && duration >= 1 && duration <= 200;
    const bool repeating =
        pattern == 1 && duration >= 1 && duration <= 7 && offTime >= 1 && offTime <= 8 && (repeat == 0 || repeat == 1);
    if (!single && !repeating)
        return VXRA_ERR_INVALID_PARAMETER;
    if (m_CaptureProps.sensor.powerSaveMode == 1 && !m_State.inCaptureStep)
        return VXRA_ERR_POWER_SAVE;
    if (tone < 0 || tone > 2)
        return VXRA_ERR_INVALID_PARAMETER;
    const uint8_t toneCode = static_cast<uint8_t>(0x2C + tone);
    if (const int status = _WriteFpgaRegister(0x7C, toneCode); status != VXRA_OK)
        return status;
    if (repeating)
        return _WriteFpgaRegister(0x7F, static_cast<uint8_t>(repeat * 128 + duration * 16 + (duration + offTime) % 16));
    for (const auto& [reg, value] :
         {std::pair<uint8_t, uint8_t>{0x71, static_cast<uint8_t>(duration)}, {0x7B, 1}, {0x7B, 0}})
        if (const int status = _WriteFpgaRegister(reg, value); status != VXRA_OK)
            return status;
    ::Sleep(static_cast<DWORD>(duration) * 25);
    return VXRA_OK;
}

// ---- EEPROM (8 KiB, 13-bit addresses) ----

int CMainCapture::_ReadEEPROM(int address, uint8_t* buffer, int length)
{
    if (length < 0 || length > 0xFF)
        return VXRA_ERR_INVALID_PARAMETER; // the length travels as one byte
    if (_GetProductId() == kDriverProductId)
        return FendaReadEeprom(address, buffer, length);
    const uint8_t payload[] = {static_cast<uint8_t>(address & 0xFF),
                               static_cast<uint8_t>((address >> 8) & kEepromAddressMask), static_cast<uint8_t>(length)};
    return _UsbBulkOutIn(Command::ReadEeprom, payload, sizeof payload, buffer, length);
}

// Once the write enable went out, the protect command always follows: the memory holds the factory
// calibration. The first failure is the answer.
int CMainCapture::_WriteEEPROM(int address, const uint8_t* data, int length)
{
    if (length < 0 || length > 0xFF)
        return VXRA_ERR_INVALID_PARAMETER;
    if (_GetProductId() == kDriverProductId)
        return FendaWriteEeprom(address, data, length);
    const bool guarded = _GetProductId() != kNoWriteProtectionProductId;
    if (guarded)
        if (const int status = _UsbBulkOutIn(Command::EepromProtection, &kEepromWriteEnable, 1, nullptr, 0);
            status != VXRA_OK)
            return status;
    std::vector<uint8_t> payload = {static_cast<uint8_t>(address & 0xFF),
                                    static_cast<uint8_t>((address >> 8) & kEepromAddressMask),
                                    static_cast<uint8_t>(length)};
    payload.insert(payload.end(), data, data + length);
    const int written =
        _UsbBulkOutIn(Command::WriteEeprom, payload.data(), static_cast<int>(payload.size()), nullptr, 0);
    if (!guarded)
        return written;
    const int protect = _UsbBulkOutIn(Command::EepromProtection, &kEepromWriteProtect, 1, nullptr, 0);
    return written != VXRA_OK ? written : protect;
}

// ---- Firmware ----

int CMainCapture::_GetFirmwareVersion(bool withBuild)
{
    const int productId = _GetProductId();
    if (productId == kDriverProductId || productId == kCameraProductId || productId == kUnopenableProductId)
        return 0;
    uint8_t parts[4] = {};
    const uint32_t timeouts[4] = {kFirstRegisterTimeoutMs, 5000, 5000, 5000};
    const int count = withBuild ? 4 : 3;
    for (int i = 0; i < count; ++i)
        if (_ReadFpgaRegister(static_cast<uint8_t>(0xF0 + i), &parts[i], timeouts[i]) != VXRA_OK)
            return 0;
    if (!withBuild)
        return parts[0] << 16 | parts[1] << 8 | parts[2];
    return static_cast<int>(static_cast<uint32_t>(parts[0]) << 24 | parts[1] << 16 | parts[2] << 8 | parts[3]);
}

} // namespace vx::capture
