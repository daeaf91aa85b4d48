// The camera set-up of the VALDORIN family (device types 2, 3 and 4): the FPGA framing, the two film drivers
// of type 2 and the image sensor of type 4, all reached through the FPGA's I2C bridge, and the firmware
// step that picks the gain table. Register sequences are named tables played by one writer; the first
// failing write ends a sequence.

#include "capture/main_capture.h"
#include "capture/setup_writer.h"

#include "VexoriaStatus.h"

#include <windows.h>

#include <array>
#include <span>
#include <string_view>

namespace vx::capture {

namespace {

constexpr uint8_t kCommandI2cRead = 0x20;
constexpr uint8_t kCommandI2cWrite = 0x21;
constexpr uint8_t kRevisionProbe[] = {0xA6, 0x20, 0x05};
constexpr uint8_t kCommandSensorSetup = 0x22;
constexpr uint8_t kCommandLegacySetup = 0x23;
constexpr uint8_t kCommandGainCode = 0xC0;

constexpr uint8_t kFpgaFilm = 0x25;
constexpr uint8_t kFpgaSecondGainTable = 0x28;

constexpr uint8_t kUpperDriver = 0x84;
constexpr uint8_t kLowerDriver = 0x86;
constexpr uint8_t kImageSensor = 0x92;
constexpr uint8_t kDriverStandby = 0x02;
constexpr uint8_t kDriverStandbyValue = 0x60;
constexpr uint8_t kDriverLevelRegister = 0x43;

constexpr int kFirmwareWithOwnDriverLevels = 0x10002;
constexpr int kFirmwareLegacySetupA = 0x900;
constexpr int kFirmwareLegacySetupB = 0x10000;
constexpr uint8_t kSensorRevisionWithTiming = 2;

// One register write of a table: 8-bit registers for the film drivers, 16-bit ones for the type-4 sensor.
struct RegisterWrite
{
    uint16_t reg;
    uint8_t value;
};

// A block of writes to one slave, mostly followed by a 10 ms pause.
struct DriverBlock
{
    uint8_t slave;
    std::span<const RegisterWrite> writes;
    bool pauseAfter = true;
};

constexpr RegisterWrite kUpperDriverStart[] = {{0x4B, 0x05}, {0x48, 0x80}, {0x4D, 0x58}, {0x48, 0xC0}, {0x48, 0xD0},
                                               {0x5D, 0x10}, {0x60, 0x0B}, {0x61, 0x25}, {0x5E, 0x00}, {0x5F, 0x00},
                                               {0x62, 0x00}, {0x59, 0x0B}, {0x5A, 0x18}, {0x4E, 0x1E}};
constexpr RegisterWrite kLowerDriverStart[] = {{0x4B, 0x25}, {0x48, 0x80}, {0x4D, 0x58}, {0x48, 0xC0}, {0x48, 0xD0},
                                               {0x5D, 0x00}, {0x60, 0x00}, {0x61, 0x00}, {0x5E, 0x00}, {0x5F, 0x00},
                                               {0x62, 0x00}, {0x59, 0x0B}, {0x5A, 0x18}, {0x4E, 0x1E}};
constexpr RegisterWrite kUpperDriverRamp[] = {
    {0x48, 0xD0}, {0x49, 0x20}, {0x49, 0x30}, {0x49, 0x38}, {0x49, 0x3C}, {0x48, 0xD1}, {0x49, 0x3E}, {0x4A, 0x80},
    {0x4A, 0xC0}, {0x4A, 0xE0}, {0x4A, 0xF0}, {0x4A, 0xF8}, {0x4A, 0xFC}, {0x4A, 0xFE}, {0x4A, 0xFF}, {0x03, 0xB5},
    {0x41, 0x80}, {0x42, 0x42}, {0x46, 0x02}, {0x45, 0x98}, {0x43, 0x0D}, {0x44, 0x08}, {0x41, 0xFF}};
constexpr RegisterWrite kLowerDriverRamp[] = {
    {0x48, 0xD0}, {0x49, 0x20}, {0x49, 0x30}, {0x49, 0x38}, {0x49, 0x3C}, {0x48, 0xD0}, {0x49, 0x3C}, {0x4A, 0x00},
    {0x4A, 0x00}, {0x4A, 0x00}, {0x4A, 0x00}, {0x4A, 0x00}, {0x4A, 0x00}, {0x4A, 0x00}, {0x4A, 0x00}, {0x03, 0xB5},
    {0x41, 0x80}, {0x42, 0x42}, {0x46, 0x02}, {0x45, 0x98}, {0x43, 0x0E}, {0x44, 0x08}, {0x41, 0xFF}};
// Registers 0x02 to 0x3E of each driver; the two differ in registers 0x03, 0x07 and 0x0B.
constexpr uint8_t kUpperDriverBank[] = {0xE0, 0xB4, 0x58, 0x00, 0x96, 0x7F, 0x6D, 0x31, 0x20, 0x7F, 0x00, 0xFE, 0x01,
                                        0x20, 0x00, 0x00, 0x07, 0x65, 0xB0, 0xFF, 0xA0, 0x00, 0x00, 0x0A, 0x02, 0x00,
                                        0x01, 0x06, 0x00, 0x00, 0xC9, 0x03, 0x66, 0x61, 0x61, 0x61, 0x61, 0x00, 0x06,
                                        0x06, 0x06, 0x06, 0x00, 0x08, 0x02, 0x81, 0xEE, 0x04, 0x03, 0x31, 0x20, 0x98,
                                        0x05, 0x00, 0x04, 0x04, 0x08, 0x28, 0x2C, 0x01, 0x0A};
constexpr uint8_t kLowerDriverBank[] = {0xE0, 0x90, 0x58, 0x00, 0x96, 0x7C, 0x6D, 0x31, 0x20, 0x6D, 0x00, 0xFE, 0x01,
                                        0x20, 0x00, 0x00, 0x07, 0x65, 0xB0, 0xFF, 0xA0, 0x00, 0x00, 0x0A, 0x02, 0x00,
                                        0x01, 0x06, 0x00, 0x00, 0xC9, 0x03, 0x66, 0x61, 0x61, 0x61, 0x61, 0x00, 0x06,
                                        0x06, 0x06, 0x06, 0x00, 0x08, 0x02, 0x81, 0xEE, 0x04, 0x03, 0x31, 0x20, 0x98,
                                        0x05, 0x00, 0x04, 0x04, 0x08, 0x28, 0x2C, 0x01, 0x0A};
constexpr uint8_t kDriverBankFirst = 0x02;
constexpr RegisterWrite kLowerDriverBankTail[] = {{0x4B, 0x25}, {0x03, 0x90}};

// The bank as writes in ascending register order.
template <size_t N> constexpr std::array<RegisterWrite, N> BankWrites(const uint8_t (&values)[N])
{
    std::array<RegisterWrite, N> writes{};
    for (size_t i = 0; i < N; ++i)
        writes[i] = {static_cast<uint16_t>(kDriverBankFirst + i), values[i]};
    return writes;
}
constexpr auto kUpperDriverBankWrites = BankWrites(kUpperDriverBank);
constexpr auto kLowerDriverBankWrites = BankWrites(kLowerDriverBank);

constexpr RegisterWrite kDriverTiming[] = {
    {0x20, 0xC9}, {0x21, 0x03}, {0x22, 0x66}, {0x23, 0x61}, {0x24, 0x61}, {0x25, 0x61}, {0x26, 0x61}, {0x2E, 0x02},
    {0x2F, 0x81}, {0x30, 0xEE}, {0x31, 0x04}, {0x32, 0x03}, {0x33, 0x31}, {0x34, 0x20}, {0x35, 0x98}, {0x36, 0x05},
    {0x37, 0x00}, {0x38, 0x04}, {0x39, 0x04}, {0x3A, 0x08}, {0x3B, 0x28}, {0x3C, 0x2C}, {0x43, 0x0F}, {0x44, 0x0F}};
constexpr RegisterWrite kLowerDriverOwnLevels = {0x03, 0x92};
constexpr RegisterWrite kUpperDriverFinish[] = {{0x12, 0x05}, {0x14, 0x8C}, {0x5D, 0x10}, {0x10, 0x80}};
// Written after the driver tables, 0x84 then 0x86.
constexpr RegisterWrite kDriverOutput[] = {{0x22, 0x8C}, {0x33, 0x32}, {0x35, 0x30}};

// The driver tables in the order they go out.
constexpr DriverBlock kDriverBlocks[] = {
    {kUpperDriver, kUpperDriverStart},      {kLowerDriver, kLowerDriverStart},
    {kUpperDriver, kUpperDriverRamp},       {kLowerDriver, kLowerDriverRamp},
    {kUpperDriver, kUpperDriverBankWrites}, {kLowerDriver, kLowerDriverBankWrites, false},
    {kLowerDriver, kLowerDriverBankTail},   {kUpperDriver, kDriverTiming},
    {kLowerDriver, kDriverTiming},
};

constexpr RegisterWrite kType4SensorTiming[] = {
    {0x21A0, 0x01}, {0x21A1, 0x08}, {0x21A2, 0x88}, {0x21A3, 0x09}, {0x21A4, 0x88}, {0x21A5, 0x08}, {0x21AC, 0x08},
    {0x2024, 0x16}, {0x2025, 0x16}, {0x2027, 0x02}, {0x202D, 0x03}, {0x202E, 0x25}, {0x2090, 0x00}, {0x2091, 0x06},
    {0x2094, 0x00}, {0x2095, 0x00}, {0x2096, 0x00}, {0x2097, 0x30}, {0x2098, 0x00}, {0x2099, 0x34}, {0x209A, 0x00},
    {0x209B, 0x1F}, {0x20A0, 0x00}, {0x20A1, 0x2C}, {0x20A4, 0x01}, {0x20A5, 0xAE}, {0x20A6, 0x00}, {0x20A7, 0x30},
    {0x20A8, 0x01}, {0x20A9, 0xBF}, {0x211E, 0x01}, {0x211F, 0x28}, {0x2122, 0x01}, {0x2123, 0x30}, {0x2077, 0x07},
    {0x2078, 0x00}, {0x2012, 0x00}, {0x2313, 0x20}, {0x2020, 0x03}, {0x2021, 0xE8}, {0x202B, 0x0B}, {0x202C, 0x82}};
constexpr RegisterWrite kType4SensorReadout[] = {{0x2048, 0x00}, {0x202F, 0x41}, {0x2041, 0x1A}, {0x2191, 0x10},
                                                 {0x2193, 0x54}, {0x2200, 0x10}, {0x2202, 0x01}, {0x2203, 0x90}};
constexpr uint16_t kType4RevisionRegisters[] = {0x2204, 0x2205};
constexpr uint8_t kType4RevisionTiming[] = {0x0A, 0x04};
constexpr RegisterWrite kType4SensorStart[] = {{0x2304, 0x02}, {0x234E, 0x02}, {0x234F, 0x2A}, {0x2013, 0x01}};

// Exposure (0x2C..0x2E, 480,000) and timing registers of type 2, written once the frame size is set.
constexpr FpgaWrite kType2Timing[] = {{0x2C, 7}, {0x2D, 0x53}, {0x2E, 0}, {0x2B, 0xD0}, {0x2A, 7}, {0x29, 0}};
constexpr FpgaWrite kType3Readout[] = {{0xC0, 2}, {0xC1, 1}, {kFpgaFilm, 0}};

} // namespace

int CMainCapture::_I2CWrite8(uint8_t slave, uint8_t reg, uint8_t value)
{
    const uint8_t payload[] = {slave, reg, value};
    return _UsbBulkOutIn(kCommandI2cWrite, payload, sizeof payload, nullptr, 0);
}

int CMainCapture::_I2CWrite16(uint8_t slave, uint16_t reg, uint8_t value)
{
    const uint8_t payload[] = {slave, static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg & 0xFF), value};
    return _UsbBulkOutIn(kCommandI2cWrite, payload, sizeof payload, nullptr, 0);
}

int CMainCapture::_SensorI2CRead(uint8_t* value)
{
    uint8_t reply = 0;
    const int status = _UsbBulkOutIn(kCommandI2cRead, kRevisionProbe, sizeof kRevisionProbe, &reply, 1);
    if (status == VXRA_OK)
        *value = reply;
    return status;
}

int CMainCapture::_SendSensorSetupCommand()
{
    return _UsbBulkOutIn(kCommandSensorSetup, nullptr, 0, nullptr, 0);
}

int CMainCapture::_WriteGainCode(uint8_t code)
{
    return _UsbBulkOutIn(kCommandGainCode, &code, 1, nullptr, 0);
}

// Newer firmware has a gain table of its own and lets the two film drivers keep levels of their own.
int CMainCapture::_ApplyFirmwareSetup_Valdorin()
{
    ModelIdentity& identity = m_DeviceInfo.identity;
    if (identity.firmwareVersion == -1)
        identity.firmwareVersion = _GetFirmwareVersion(false);
    const int firmware = identity.firmwareVersion;
    if (firmware >= kFirmwareWithOwnDriverLevels) {
        m_DeviceInfo.defaults.gainTableSelector = 1;
        m_DeviceInfo.defaults.defaultContrast = 11;
        return _WriteFpgaRegister(kFpgaSecondGainTable, 1);
    }
    if (firmware == kFirmwareLegacySetupA || firmware == kFirmwareLegacySetupB)
        return _UsbBulkOutIn(kCommandLegacySetup, nullptr, 0, nullptr, 0);
    return _WriteFpgaRegister(kFpgaSecondGainTable, 1);
}

int CMainCapture::_InitializeLEDrivers_Valdorin()
{
    const auto play = [this](uint8_t slave, std::span<const RegisterWrite> writes) {
        for (const RegisterWrite& w : writes)
            if (const int status = _I2CWrite8(slave, static_cast<uint8_t>(w.reg), w.value); status != VXRA_OK)
                return status;
        return VXRA_OK;
    };
    for (const DriverBlock& block : kDriverBlocks) {
        if (const int status = play(block.slave, block.writes); status != VXRA_OK)
            return status;
        if (block.pauseAfter)
            ::Sleep(10);
    }
    if (m_DeviceInfo.defaults.gainTableSelector == 1) // its status is not examined
        _I2CWrite8(kLowerDriver, static_cast<uint8_t>(kLowerDriverOwnLevels.reg), kLowerDriverOwnLevels.value);
    const int status = play(kUpperDriver, kUpperDriverFinish);
    if (status == VXRA_OK)
        ::Sleep(10);
    return status;
}

// The writes of the type-4 sensor are not examined: the sensor answers nothing, and a failed revision probe
// counts as a revision without the extra timing.
int CMainCapture::_InitializeSensor_Type4()
{
    for (std::span<const RegisterWrite> table :
         {std::span<const RegisterWrite>(kType4SensorTiming), std::span<const RegisterWrite>(kType4SensorReadout)})
        for (const RegisterWrite& w : table)
            _I2CWrite16(kImageSensor, w.reg, w.value);
    uint8_t revision = 0;
    const bool timed = _SensorI2CRead(&revision) == VXRA_OK && revision == kSensorRevisionWithTiming;
    for (int i = 0; i < 2; ++i)
        _I2CWrite16(kImageSensor, kType4RevisionRegisters[i], timed ? kType4RevisionTiming[i] : 0);
    for (const RegisterWrite& w : kType4SensorStart)
        _I2CWrite16(kImageSensor, w.reg, w.value);
    return VXRA_OK;
}

int CMainCapture::_InitializeCamera_Valdorin(int /*x*/, int /*y*/, int width, int height)
{
    const int type = m_DeviceInfo.identity.deviceType;
    if (type != kDeviceTypeValdorin && type != kDeviceTypeValdorinRoic)
        return VXRA_OK;
    SetupWriter w(*this);
    const int frameBytes = width * height;
    bool completed = false;
    if (type == kDeviceTypeValdorinRoic) {
        completed = w.PacedFrame(frameBytes) && w.Fpga(kType3Readout) && w.StartStream();
    } else {
        completed = w.PacedFrame(frameBytes, kType2Timing) && w.Ok(_SendSensorSetupCommand()) && w.Pause(50) &&
                    w.Ok(_ApplyFirmwareSetup_Valdorin()) && w.Pause(50) && w.Ok(_InitializeLEDrivers_Valdorin()) &&
                    StartValdorinDriverOutputs() && w.Pause(100) && w.StartStream();
    }
    return completed ? VXRA_OK : VXRA_ERR_DEVICE_COMMUNICATION;
}

bool CMainCapture::StartValdorinDriverOutputs()
{
    for (uint8_t slave : {kUpperDriver, kLowerDriver})
        for (const RegisterWrite& w : kDriverOutput)
            if (_I2CWrite8(slave, static_cast<uint8_t>(w.reg), w.value) != VXRA_OK)
                return false;
    return true;
}

int CMainCapture::_InitializeCamera_Type4(int /*x*/, int /*y*/, int width, int height)
{
    SetupWriter w(*this);
    const bool completed = w.PacedFrame(width * height) && w.Ok(_SendSensorSetupCommand()) && w.Pause(50) &&
                           w.Ok(_ApplyFirmwareSetup_Valdorin()) && w.Pause(50) && w.Pause(300) &&
                           w.Ok(_InitializeSensor_Type4()) && w.Pause(100) && w.StartStream();
    return completed ? VXRA_OK : VXRA_ERR_DEVICE_COMMUNICATION;
}

// Before the sensor goes off, the film drivers of a type-2 scanner go to standby.
void CMainCapture::StandbyValdorinFilmDrivers()
{
    if (_GetProductId() != 0x1010 || std::string_view(m_CaptureProps.strings.productString) != "VALDORIN")
        return;
    _I2CWrite8(kUpperDriver, kDriverStandby, kDriverStandbyValue);
    ::Sleep(1);
    _I2CWrite8(kLowerDriver, kDriverStandby, kDriverStandbyValue);
    ::Sleep(10);
}

// The two film-driver levels that the film balance found, written back at each capture start and reset.
void CMainCapture::RestoreValdorinDriverLevels()
{
    if (m_DeviceInfo.identity.deviceType != kDeviceTypeValdorin || !m_DeviceInfo.defaults.gainTableSelector)
        return;
    _I2CWrite8(kUpperDriver, kDriverLevelRegister, static_cast<uint8_t>(m_Valdorin.driverLevel[0]));
    _I2CWrite8(kLowerDriver, kDriverLevelRegister, static_cast<uint8_t>(m_Valdorin.driverLevel[1]));
}

} // namespace vx::capture
