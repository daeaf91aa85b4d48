// The FENDA family (device types 8 and 9) on the device side. Its commands carry a letter or an inner command
// byte behind the command byte. Here: the probe and module signature that name the model, the property
// strings, EEPROM reads, LEDs and film, both camera set-ups, the register writes behind the contrast, the
// device initialisation and the sensor presets of the capture start and of the exposure control.

#include "capture/main_capture.h"

#include "imaging/vx_algorithm.h"

#include "VexoriaStatus.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

namespace vx::capture {

namespace {

namespace Letter {
enum : uint8_t
{
    Control = 0x00, // 'f' speed, 'n' film or set-up step, 'm' reset
    Switch = 0x01,  // 'q' film; the type 9 set-up's framing bytes
    Inner8 = 0x02,  // 'g' register (type 8), 0F property, 68 01 probe
    Inner9 = 0x03,  // 'g' register (type 9), 8C EEPROM read, 'p' LEDs
    Window = 0x08,  // 'k' the type 8 window
    PropertyWrite = 0x23,
};
} // namespace Letter

constexpr uint8_t kProbe[] = {0x68, 0x01};
constexpr uint8_t kVariantQuery[] = {0x0F, 0x0E};
constexpr uint32_t kVariantQueryTimeoutMs = 500;
constexpr int kSignatureBytes = 32;
constexpr int kPropertyBytes = 32;
constexpr int kDefaultContrast = 34;

// The module signatures at EEPROM address 0, in the order they are tried, and the variant each names.
struct ModuleSignature
{
    uint8_t bytes[kSignatureBytes];
    int variant;
};
// clang-format off
constexpr ModuleSignature kSignatures[] = {
    {{0xc2,0x3f,0x11,0x04,0x10,0x00,0x00,0x40,0x00,0x06,0x00,0x00,0x02,0x0a,0xb8,0x02,0x07,0xae,0x00,0x03,0x00,0x33,0x02,0x09,0xfc,0x00,0x03,0x00,0x43,0x02,0x0a,0x00}, 1},
    {{0xc2,0x3f,0x11,0x04,0x10,0x00,0x00,0x40,0x00,0x06,0x00,0x00,0x02,0x0b,0x0e,0x02,0x07,0xfd,0x00,0x03,0x00,0x33,0x02,0x0f,0x4b,0x00,0x03,0x00,0x43,0x02,0x09,0x00}, 2},
    {{0xc2,0x3f,0x11,0x04,0x10,0x00,0x00,0x40,0x00,0x06,0x00,0x00,0x02,0x0b,0x63,0x02,0x08,0x35,0x00,0x03,0x00,0x33,0x02,0x0f,0x86,0x00,0x03,0x00,0x43,0x02,0x0a,0x00}, 3},
    {{0xc2,0x3f,0x11,0x04,0x10,0x00,0x00,0x40,0x00,0x06,0x00,0x00,0x02,0x0b,0x63,0x02,0x08,0x55,0x00,0x03,0x00,0x33,0x02,0x0f,0xba,0x00,0x03,0x00,0x43,0x02,0x0a,0x00}, 4},
    {{0xc2,0x3f,0x11,0x04,0x10,0x00,0x00,0x40,0x00,0x06,0x00,0x00,0x02,0x0b,0x63,0x02,0x08,0x12,0x00,0x03,0x00,0x33,0x02,0x0f,0x90,0x00,0x03,0x00,0x43,0x02,0x0a,0x00}, 5},
    {{0xc2,0x3f,0x11,0x04,0x10,0x00,0x00,0x40,0x00,0x06,0x00,0x00,0x02,0x0b,0x63,0x02,0x08,0x50,0x00,0x03,0x00,0x33,0x02,0x0f,0xcc,0x00,0x03,0x00,0x43,0x02,0x0a,0x00}, 5},
    {{0xc2,0x3f,0x11,0x04,0x10,0x00,0x00,0x40,0x00,0x06,0x00,0x00,0x02,0x0a,0x10,0x02,0x0b,0xb8,0x00,0x03,0x00,0x33,0x02,0x0e,0x33,0x00,0x03,0x00,0x43,0x02,0x08,0x00}, 6},
    {{0xc2,0x3f,0x11,0x04,0x10,0x00,0x00,0x40,0x00,0x06,0x00,0x00,0x02,0x0a,0x63,0x02,0x0c,0x0b,0x00,0x03,0x00,0x33,0x02,0x0e,0x71,0x00,0x03,0x00,0x43,0x02,0x09,0x00}, 6},
};
// clang-format on

// Modules that name themselves when no signature matches.
struct ModuleName
{
    const char* name;
    int variant;
};
constexpr ModuleName kModuleNames[] = {{"FENDA_MODEL_KMP320_V1", 7}, {"FENDA_MODEL_KMP340_V1", 8}};

// The firmware version that variants 1 to 6 report (property 6), by variant.
constexpr const char* kVariantFirmware[] = {"", "1.0.0", "1.0.1", "1.0.2", "1.0.3", "2.0.0", "2.0.0"};
constexpr int kRawSerialFirmware = 0x030000; // from 3.0.0 the serial descriptor is used as it stands

// One register of a preset: (register, value).
struct RegisterValue
{
    uint8_t reg;
    uint8_t value;
};

// Type 8: the long-exposure register set that follows a new exposure value in register 0x25. The registers'
// meanings beyond the exposure are not known.
constexpr uint8_t kType8Exposure = 0x25;
constexpr uint8_t kType8Gain = 0x30;
constexpr RegisterValue kType8ExposureTail[] = {{0x26, 0},   {0x27, 0},   {0x01, 1}, {0x40, 0}, {0x41, 238},
                                                {0x42, 238}, {0x43, 238}, {0x31, 6}, {0x32, 6}, {0x33, 6}};
constexpr uint8_t kType8AnalogGains[] = {0x31, 0x32, 0x33};
constexpr int kType8LowGainExposure = 6;
constexpr int kType8StartExposure = 8;
constexpr uint8_t kType8LowGain = 16;
constexpr uint8_t kType8StartGain = 127;
constexpr DWORD kExposureSettleMs = 100;

// Type 9: the sensor registers of the set-up, before and after its window (meanings not known).
constexpr RegisterValue kType9Timing[] = {{0x04, 128}, {0x05, 10},  {0x08, 0}, {0x09, 17}, {0x0A, 17}, {0x10, 16},
                                          {0x11, 32},  {0x12, 136}, {0x13, 9}, {0x14, 0},  {0x16, 182}};
constexpr RegisterValue kType9Tail[] = {
    {0x49, 1},  {0x4A, 32}, {0x4B, 0},   {0x4C, 0},  {0x4D, 0},  {0x4E, 0}, {0x60, 11}, {0x61, 22},
    {0x62, 50}, {0x71, 8},  {0x80, 224}, {0x81, 15}, {0x90, 0},  {0x91, 8}, {0x92, 16}, {0x93, 64},
    {0x94, 4},  {0x95, 1},  {0x96, 128}, {0x97, 8},  {0x98, 16}, {0x99, 8}, {0x9A, 3},  {0x9B, 176},
    {0x9C, 8},  {0x9D, 36}, {0x9E, 48},  {0xB8, 40}, {0x03, 5},
};
constexpr uint8_t kType9Mode = 0x03;
constexpr uint8_t kType9WindowFirst = 0x40; // 0x40 = 0, then four pairs from 0x41: rows, their count, columns, count
constexpr uint8_t kType9ExposureHigh = 0x30;
constexpr uint8_t kType9ExposureLow = 0x31;
constexpr uint8_t kType9Gain = 0x32;
constexpr int kType9SensorRows = 1600;
constexpr int kType9SensorColumns = 1200;
constexpr DWORD kType9RegisterPauseMs = 20;

// A window value as the type 9 registers hold it: value - 1, high byte and low byte.
void SplitLessOne(int value, uint8_t* high, uint8_t* low)
{
    const int stored = value - 1;
    *high = static_cast<uint8_t>(stored >> 8);
    *low = static_cast<uint8_t>(stored);
}

bool WriteType9Registers(CMainCapture& engine, std::span<const RegisterValue> registers)
{
    for (const RegisterValue& r : registers)
        if (engine._SetContrast_Type9(r.reg, r.value) != VXRA_OK)
            return false;
    return true;
}

// The window on the 1600 x 1200 sensor, turned by 90 degrees and read 2 x 2, moved by the calibration.
bool WriteType9Window(CMainCapture& engine, int x, int y, int width, int height)
{
    const CalibrationInfo& calibration = engine.m_CaptureProps.calibration;
    const int rows = 2 * height, columns = 2 * width;
    const int firstRow = y - 1 + (kType9SensorRows - rows) / 2 - calibration.pos_row;
    const int firstColumn = x - 1 + (kType9SensorColumns - columns) / 2 - calibration.pos_col;
    RegisterValue window[9] = {{kType9WindowFirst, 0}};
    const int values[] = {firstRow, rows, firstColumn, columns};
    for (int i = 0; i < 4; ++i) {
        window[1 + 2 * i].reg = static_cast<uint8_t>(kType9WindowFirst + 1 + 2 * i);
        window[2 + 2 * i].reg = static_cast<uint8_t>(kType9WindowFirst + 2 + 2 * i);
        SplitLessOne(values[i], &window[1 + 2 * i].value, &window[2 + 2 * i].value);
    }
    return WriteType9Registers(engine, window);
}

void SetType8AnalogGains(CMainCapture& engine, uint8_t gain)
{
    for (uint8_t reg : kType8AnalogGains)
        engine._SetContrast_Fenda(reg, gain);
}

void SetType8ShortExposure(CMainCapture& engine, int exposure)
{
    engine.m_CaptureProps.sensor.fendaExposureWord = exposure;
    const RegisterValue registers[] = {{kType8Exposure, static_cast<uint8_t>(exposure)}, {0x26, 0}, {0x27, 0}};
    for (const RegisterValue& r : registers)
        engine._SetContrast_Fenda(r.reg, r.value);
}

} // namespace

bool CMainCapture::IsFendaFamily() const
{
    const int type = m_DeviceInfo.identity.deviceType;
    return type == kDeviceTypeFenda || type == kDeviceTypeFenda2;
}

// ---- Which FENDA this is ----

// The module variant (0 to 8) and the probe's reply (-1 when the exchange failed). Other products: -1.
int CMainCapture::IdentifyFendaModule()
{
    if (_GetProductId() != kFendaProductId)
        return -1;
    m_DeviceInfo.identity.fendaVariant = _GetFendaVariant();
    uint8_t reply = 0;
    if (_UsbBulkOutIn(Letter::Inner8, kProbe, sizeof kProbe, &reply, 1) != VXRA_OK)
        return -1;
    return reply;
}

int CMainCapture::_GetFendaVariant()
{
    uint8_t memory[kSignatureBytes] = {};
    if (_ReadEEPROM(0, memory, sizeof memory) == VXRA_OK)
        for (const ModuleSignature& signature : kSignatures)
            if (std::memcmp(memory, signature.bytes, sizeof memory) == 0)
                return signature.variant;
    // The module answers its name on the second asking.
    char name[kPropertyBytes + 1] = {};
    for (int attempt = 0; attempt < 2; ++attempt)
        if (_UsbBulkOutIn(Letter::Inner8, kVariantQuery, sizeof kVariantQuery, reinterpret_cast<uint8_t*>(name),
                          kPropertyBytes, kVariantQueryTimeoutMs) != VXRA_OK)
            return 0;
    for (const ModuleName& module : kModuleNames)
        if (std::strcmp(name, module.name) == 0)
            return module.variant;
    return 0;
}

// ---- Property strings, EEPROM, LEDs and film ----

int CMainCapture::FendaPropertyString(int id, char* out)
{
    const int variant = m_DeviceInfo.identity.fendaVariant;
    if (variant < 1 || variant > 8)
        return VXRA_ERR_NOT_SUPPORTED;
    if (id == PropertyId::SerialNumber) {
        if (m_State.ready) {
            std::snprintf(out, kDeviceStringSize, "%s", m_CaptureProps.strings.serialString);
            return VXRA_OK;
        }
        return m_transport.Driver().GetSerialString(out, variant >= 7 && FendaFirmwareWord() >= kRawSerialFirmware);
    }
    if (variant <= 6) {
        const char* text = id == PropertyId::ProductString ? "FENDA" : id == 6 ? kVariantFirmware[variant] : "";
        std::snprintf(out, kDeviceStringSize, "%s", text);
        return VXRA_OK;
    }
    const uint8_t query[] = {0x0F, static_cast<uint8_t>(id)};
    uint8_t reply[kPropertyBytes] = {};
    const int status = _UsbBulkOutIn(Letter::Inner8, query, sizeof query, reply, sizeof reply);
    if (status == VXRA_OK)
        std::memcpy(out, reply, sizeof reply); // the caller's 128 bytes were cleared: the text ends
    return status;
}

// The firmware version of variants 7 and 8 (property 6) as major x 65536 + minor x 256 + patch.
int CMainCapture::FendaFirmwareWord()
{
    char text[kDeviceStringSize] = {};
    const uint8_t query[] = {0x0F, 6};
    if (_UsbBulkOutIn(Letter::Inner8, query, sizeof query, reinterpret_cast<uint8_t*>(text), kPropertyBytes) != VXRA_OK)
        return 0;
    int parts[3] = {};
    std::sscanf(text, "%d.%d.%d", &parts[0], &parts[1], &parts[2]);
    return parts[0] * 65536 + parts[1] * 256 + parts[2];
}

int CMainCapture::FendaSetPropertyString(int id, const uint8_t* bytes, int length)
{
    const int variant = m_DeviceInfo.identity.fendaVariant;
    if ((variant != 7 && variant != 8) || id == PropertyId::SerialNumber)
        return VXRA_ERR_NOT_SUPPORTED;
    uint8_t payload[3 + kPropertyBytes] = {0x0F, static_cast<uint8_t>(id), 0x20};
    std::memcpy(payload + 3, bytes, static_cast<std::size_t>(std::clamp(length, 0, kPropertyBytes)));
    return _UsbBulkOutIn(Letter::PropertyWrite, payload, sizeof payload, nullptr, 0);
}

int CMainCapture::FendaReadEeprom(int address, uint8_t* buffer, int length)
{
    const uint8_t payload[] = {0x8C, static_cast<uint8_t>(address & 0xFF), static_cast<uint8_t>((address >> 8) & 0x1F),
                               static_cast<uint8_t>(length)};
    return _UsbBulkOutIn(Letter::Inner9, payload, sizeof payload, buffer, length);
}

// The write goes between the switch's 'FA 0' and 'FA 1'; its command byte is the data length plus three.
// The first failure is the answer.
int CMainCapture::FendaWriteEeprom(int address, const uint8_t* data, int length)
{
    constexpr int kWriteForm = 0x82;
    if (length > 0xFF - 3)
        return VXRA_ERR_INVALID_PARAMETER; // the command byte would not hold it
    const uint8_t enable[] = {0xFA, 0}, protect[] = {0xFA, 1};
    if (const int status = _UsbBulkOutIn(Letter::Switch, enable, sizeof enable, nullptr, 0); status != VXRA_OK)
        return status;
    std::vector<uint8_t> payload = {kWriteForm, static_cast<uint8_t>(address & 0xFF),
                                    static_cast<uint8_t>((address >> 8) & 0x1F), static_cast<uint8_t>(length)};
    payload.insert(payload.end(), data, data + length);
    if (const int status = _UsbBulkOutIn(static_cast<uint8_t>(length + 3), payload.data(),
                                         static_cast<int>(payload.size()), nullptr, 0);
        status != VXRA_OK)
        return status;
    return _UsbBulkOutIn(Letter::Switch, protect, sizeof protect, nullptr, 0);
}

bool CMainCapture::FendaHasLeds() const
{
    const int type = m_DeviceInfo.identity.deviceType;
    const int variant = m_DeviceInfo.identity.fendaVariant;
    return (type == kDeviceTypeFenda && variant == 4) || (type == kDeviceTypeFenda2 && (variant == 6 || variant == 8));
}

// 'p' and the LED bits 4, 5 and 6 of the mask, as 0 or 1 each.
int CMainCapture::FendaSetLeds(int mask)
{
    const uint8_t payload[] = {'p', static_cast<uint8_t>((mask >> 4) & 1), static_cast<uint8_t>((mask >> 5) & 1),
                               static_cast<uint8_t>((mask >> 6) & 1)};
    return _UsbBulkOutIn(Letter::Inner9, payload, sizeof payload, nullptr, 0);
}

// Film modes 0 ('q' 1) and 1 ('q' 0) of type 8, which needs a film.
int CMainCapture::FendaSetFilmMode(int mode)
{
    if (!m_DeviceInfo.features.bLEFilm || (mode != 0 && mode != 1))
        return VXRA_ERR_NO_HARDWARE_SUPPORT;
    const uint8_t payload[] = {'q', static_cast<uint8_t>(mode == 0 ? 1 : 0)};
    return _UsbBulkOutIn(Letter::Switch, payload, sizeof payload, nullptr, 0);
}

int CMainCapture::_SetLEOperationMode_Type9(int mode)
{
    if (!m_DeviceInfo.features.bLEFilm || (mode != 0 && mode != 1))
        return VXRA_ERR_NO_HARDWARE_SUPPORT; // the stop paths ask for mode 2, which this film does not have
    const uint8_t payload[] = {'q', static_cast<uint8_t>(mode == 0 ? 1 : 0)};
    const int status = _UsbBulkOutIn(Letter::Switch, payload, sizeof payload, nullptr, 0);
    if (mode == 0)
        return status;
    const uint8_t step = 'n';
    return _UsbBulkOutIn(Letter::Control, &step, 1, nullptr, 0);
}

// ---- Camera set-ups ----

// Type 8 takes the model's window, whatever the caller passes: 'k', then the speed query and two steps.
int CMainCapture::InitializeCameraFenda()
{
    const FrameGeometry& g = m_DeviceInfo.geometry;
    const int words[] = {g.cropY - 20, g.cropX, g.rawHeight + 72, g.rawWidth + 20};
    uint8_t window[9] = {'k'};
    for (int i = 0; i < 4; ++i) {
        window[1 + 2 * i] = static_cast<uint8_t>(words[i]);
        window[2 + 2 * i] = static_cast<uint8_t>(words[i] >> 8);
    }
    uint8_t speed[3] = {};
    const uint8_t letters[] = {'f', 'n', 'm'};
    const bool completed = _UsbBulkOutIn(Letter::Window, window, sizeof window, nullptr, 0) == VXRA_OK &&
                           _UsbBulkOutIn(Letter::Control, &letters[0], 1, speed, sizeof speed) == VXRA_OK &&
                           _UsbBulkOutIn(Letter::Control, &letters[1], 1, nullptr, 0) == VXRA_OK &&
                           _UsbBulkOutIn(Letter::Control, &letters[2], 1, nullptr, 0) == VXRA_OK;
    return completed ? VXRA_OK : VXRA_ERR_DEVICE_COMMUNICATION;
}

int CMainCapture::_SetContrast_Type9(int reg, int value)
{
    ::Sleep(kType9RegisterPauseMs);
    const uint8_t payload[] = {'g', static_cast<uint8_t>(reg), static_cast<uint8_t>(value)};
    return _UsbBulkOutIn(Letter::Inner9, payload, sizeof payload, nullptr, 0);
}

int CMainCapture::_SetContrast_Fenda(int reg, int value)
{
    const uint8_t payload[] = {'g', static_cast<uint8_t>(reg), static_cast<uint8_t>(value)};
    return _UsbBulkOutIn(Letter::Inner8, payload, sizeof payload, nullptr, 0);
}

int CMainCapture::_InitializeCamera_Type9(int x, int y, int width, int height)
{
    const uint8_t start = 2, end = 'n';
    m_type9ContrastWritten = -1; // what the sensor holds after its set-up is not known
    ::Sleep(10);
    if (_UsbBulkOutIn(Letter::Switch, &start, 1, nullptr, 0) != VXRA_OK)
        return VXRA_ERR_DEVICE_COMMUNICATION;
    ::Sleep(10);
    const RegisterValue mode[] = {{kType9Mode, 2}};
    const bool completed = WriteType9Registers(*this, mode) && WriteType9Registers(*this, kType9Timing) &&
                           _ResetExposure_Type9() == VXRA_OK && WriteType9Window(*this, x, y, width, height) &&
                           WriteType9Registers(*this, kType9Tail) &&
                           _UsbBulkOutIn(Letter::Switch, &end, 1, nullptr, 0) == VXRA_OK;
    return completed ? VXRA_OK : VXRA_ERR_DEVICE_COMMUNICATION;
}

// ---- Exposure and capture-start presets ----

int CMainCapture::_ResetExposure_Type9()
{
    const RegisterValue exposure[] = {{kType9ExposureHigh, 4}, {kType9ExposureLow, 128}};
    if (!WriteType9Registers(*this, exposure))
        return VXRA_ERR_DEVICE_COMMUNICATION; // the set-up stops here; the capture paths ignore it
    m_CaptureProps.sensor.contrast = kDefaultContrast;
    _SetContrast(kDefaultContrast, 0, 0);
    return VXRA_OK;
}

// The exposure word into register 0x25 with its register set (register results are not used).
void CMainCapture::WriteType8Exposure()
{
    _SetContrast_Fenda(kType8Exposure, m_CaptureProps.sensor.fendaExposureWord);
    for (const RegisterValue& r : kType8ExposureTail)
        _SetContrast_Fenda(r.reg, r.value);
    ::Sleep(kExposureSettleMs);
}

void CMainCapture::_SetLowGain_Fenda(int keep)
{
    if (keep <= 0) {
        m_CaptureProps.sensor.contrast = kDefaultContrast;
        SetType8AnalogGains(*this, kType8LowGain);
    }
    SetType8ShortExposure(*this, kType8LowGainExposure);
}

int CMainCapture::_CaptureStart_Fenda()
{
    m_CaptureProps.sensor.contrast = kDefaultContrast;
    _SetContrast(kDefaultContrast, 0, 0);
    SetType8AnalogGains(*this, kType8StartGain);
    SetType8ShortExposure(*this, kType8StartExposure);
    _SetLowGain_Fenda(0); // the gains end at 16 and the exposure at 6
    _SetContrast(m_CaptureProps.sensor.contrast, 0, 0);
    ResetFendaExposureRecord(m_pAlgorithm->m_fendaRecord, kDeviceTypeFenda);
    return 1;
}

// The start's presets: type 8 its register sequence, type 9 the exposure; both forget the last capture's
// statistics (type 8 keeps its dimmed flag, which chooses the low-gain default).
void CMainCapture::StartFendaCapture()
{
    if (m_DeviceInfo.identity.deviceType == kDeviceTypeFenda) {
        _CaptureStart_Fenda();
        return;
    }
    _ResetExposure_Type9();
    ResetFendaExposureRecord(m_pAlgorithm->m_fendaRecord, kDeviceTypeFenda2);
}

int CMainCapture::SetContrastFenda(int level)
{
    if (m_DeviceInfo.identity.deviceType == kDeviceTypeFenda)
        return _SetContrast_Fenda(kType8Gain, _GetGainCode(level, 0));
    if (level == m_type9ContrastWritten)
        return VXRA_OK;
    const int status = _SetContrast_Type9(kType9Gain, _GetGainCode(level, 0));
    m_type9ContrastWritten = status == VXRA_OK ? level : -1;
    return status;
}

// ---- Device initialisation ----

void CMainCapture::InitializeFendaImaging()
{
    CVxAlgorithm& a = *m_pAlgorithm;
    if (m_DeviceInfo.identity.deviceType == kDeviceTypeFenda) {
        a.Fenda_BuildScaleTables();
        a.Fenda_BuildSaturationReference();
    } else {
        a.m_nPpiHor = m_CaptureProps.calibration.ppi_hor;
        a.m_nPpiVer = m_CaptureProps.calibration.ppi_ver;
        a.Fenda9_BuildScaleTables();
    }
    a.Image_BuildContrastTables();
}

} // namespace vx::capture
