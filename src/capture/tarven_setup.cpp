// The camera set-ups of the TARVEN sensors (device types 1 and 5, and the larger array of type 6) and the
// per-model device initialisation that the open's second stage runs. Register sequences are played from named
// tables by one writer, exactly as listed: repeated and overwritten writes are part of what the sensors need.

#include "capture/main_capture.h"
#include "capture/setup_writer.h"

#include "VexoriaStatus.h"

#include <windows.h>

#include <span>

namespace vx::capture {

namespace {

constexpr SensorStep kTarvenPowerUp[] = {
    {13, 1},       {13, 0},       {32, 71}, {65, 0},      {66, 3},  {67, 3},  {127, 0}, {30, 0x8006},
    {159, 0x3070}, {158, 0x111E}, {11, 1},  {kPause, 20}, {11, 0},  {16, 81}, {16, 80}, {16, 81},
    {17, 0x5501},  {kPause, 10},  {16, 83}, {43, 16},     {44, 16}, {45, 16}, {46, 16},
};
// After the window registers 1 to 4.
constexpr SensorStep kTarvenTiming[] = {{5, 353}, {6, 1972}, {34, 0}, {35, 0}, {8, 0}, {9, 800}, {12, 0}};
// After register 32, which depends on the type.
constexpr SensorStep kTarvenRestart[] = {
    {65, 0}, {66, 3},      {67, 3}, {127, 0},  {30, 0x8006}, {159, 0x3070}, {158, 0x111E},
    {11, 1}, {kPause, 20}, {11, 0}, {9, 3000}, {8, 0},       {12, 0},       {kPause, 100},
};

// Type 6: the power-up, then (after the window) the timing and the tables whose meaning is the sensor's own.
constexpr SensorStep kType6PowerUp[] = {
    {13, 1},       {13, 0},       {32, 0xC047}, {65, 0},      {66, 3},  {67, 3},  {127, 0}, {30, 0x8006},
    {159, 0x3070}, {158, 0x111E}, {11, 1},      {kPause, 20}, {11, 0},  {16, 81}, {16, 80}, {16, 81},
    {17, 0x1E01},  {18, 1},       {kPause, 10}, {16, 83},     {43, 16}, {44, 16}, {45, 16}, {46, 16},
};
constexpr SensorStep kType6Timing[] = {
    {9, 3000},     {8, 0},        {12, 0},       {53, 95},      {11, 1},       {11, 0},
    {6, 0},        {112, 255},    {113, 0xA700}, {114, 0xA700}, {115, 0x0C00}, {116, 0x0600},
    {117, 0x5617}, {118, 0x6B57}, {119, 0x6B57}, {120, 0xA500}, {121, 0xAB00}, {122, 0xA904},
    {123, 0xA700}, {124, 0xA700}, {126, 0xA900}, {127, 0},      {41, 0x0480},  {62, 0x80C7},
    {63, 4},       {65, 0},       {72, 16},      {95, 0x231D},  {87, 4},       {42, 0x1086},
};
// The pixel array of type 6, in whose middle the window lies.
constexpr int kType6ArrayWidth = 2592;
constexpr int kType6ArrayHeight = 1944;

constexpr uint8_t kFpgaStreamEnable = 0x01;
constexpr uint16_t kSensorReadMode = 32;
constexpr uint8_t kFpgaTouchControl = 0x6F;
constexpr uint8_t kTouchStopped = 3; // the touch state 0 of the sensor

} // namespace

// 0, or -200 at the first failed command; the encryption set-up then does not run.
int CMainCapture::_InitializeCamera_Tarven(int x, int y, int width, int height)
{
    SetupWriter writer(*this);
    const CalibrationInfo& calibration = m_CaptureProps.calibration;
    const bool completed =
        writer.PrepareFrame(width * height) && writer.Play(kTarvenPowerUp) &&
        writer.Window(x - calibration.pos_row, y + calibration.pos_col, width, height) && writer.Play(kTarvenTiming) &&
        writer.Sensor(kSensorReadMode, m_DeviceInfo.identity.deviceType == kDeviceTypeTarvenMini ? 0xC047 : 71) &&
        writer.Play(kTarvenRestart) && writer.Fpga(kFpgaStreamEnable, 1);
    if (!completed)
        return VXRA_ERR_DEVICE_COMMUNICATION;
    _InitEncryption_Tarven();
    return VXRA_OK;
}

// The window sits in the middle of the array, moved by the lens offsets of the calibration; x and y are not
// used. The firmware read only lets the sensor settle: its answer is not needed.
int CMainCapture::_InitializeCamera_Type6(int /*x*/, int /*y*/, int width, int height)
{
    SetupWriter writer(*this);
    const CalibrationInfo& calibration = m_CaptureProps.calibration;
    const int row = (kType6ArrayHeight - height) / 2 + calibration.pos_row;
    const int column = (kType6ArrayWidth - width) / 2 - calibration.pos_col;
    const bool completed = writer.PrepareFrame(width * height) && writer.Fpga(kFpgaTouchControl, kTouchStopped) &&
                           writer.Play(kType6PowerUp) && writer.Window(row, column, width, height) &&
                           writer.Play(kType6Timing);
    if (!completed)
        return VXRA_ERR_DEVICE_COMMUNICATION;
    _GetFirmwareVersion(false);
    ::Sleep(100);
    if (!writer.Fpga(kFpgaStreamEnable, 1))
        return VXRA_ERR_DEVICE_COMMUNICATION;
    _InitEncryption_Tarven();
    return VXRA_OK;
}

// The set-ups of the other families come with those families.
int CMainCapture::_InitializeCamera(int x, int y, int width, int height)
{
    switch (m_DeviceInfo.identity.deviceType) {
    case kDeviceTypeTarven:
    case kDeviceTypeTarvenMini:
        return _InitializeCamera_Tarven(x, y, width, height);
    case kDeviceTypeTarvenMini2:
        return _InitializeCamera_Type6(x, y, width, height);
    case kDeviceTypeVornak:
        return VXRA_OK; // VORNAK has no sensor set-up
    case kDeviceTypeOrvello:
        return _InitializeCamera_Orvello(x, y, width, height);
    case kDeviceTypeFenda:
        return InitializeCameraFenda(); // the model's window, whatever is asked
    case kDeviceTypeFenda2:
        return _InitializeCamera_Type9(x, y, width, height);
    case kDeviceTypeTumar:
        return m_CaptureProps.request.imageType == 1 ? _InitializeRollCamera_Tumar(x, y, width, height)
                                                     : _InitializeCamera_Tumar(x, y, width, height);
    case kDeviceTypeValdorin:
    case kDeviceTypeValdorinRoic:
        return _InitializeCamera_Valdorin(x, y, width, height);
    case kDeviceTypeValdorin2:
        return _InitializeCamera_Type4(x, y, width, height);
    case kDeviceTypeRimba:
        return _InitializeCamera_Rimba(x, y, width, height);
    case kDeviceTypeZeph7:
        return _InitializeCamera_Zeph7(x, y, width, height);
    default:
        return VXRA_ERR_NOT_SUPPORTED;
    }
}

// The device initialisation of the second stage.
int CMainCapture::_InitializeDevice()
{
    _PostCallback(EventKind::InitProgress, 0, true);
    m_DeviceInfo.state.bImageInitDone = 0;
    if (IsTarvenFamily() || IsOrvello())
        m_DeviceInfo.identity.firmwareVersion = _GetFirmwareVersion(false);
    LoadUniformityMask(); // the gain tables are built from it
    if (IsTarvenFamily())
        InitializeTarvenImaging();
    else if (IsFendaFamily())
        InitializeFendaImaging();
    if (IsOrvello())
        _InitializeDevice_Orvello();
    if (m_DeviceInfo.identity.deviceType == kDeviceTypeTumar)
        _InitializeDevice_Tumar();
    else if (IsValdorinFamily())
        InitializeValdorinImaging();
    else if (m_DeviceInfo.identity.deviceType == kDeviceTypeRimba)
        _InitializeDevice_Rimba();
    else if (m_DeviceInfo.identity.deviceType == kDeviceTypeCamera)
        _InitializeDevice_Type14();
    else if (m_DeviceInfo.identity.deviceType == kDeviceTypeZeph7)
        _InitializeDevice_Zeph7();
    _TraceLog(VXRA_OK, "Internal Chip ver %X", static_cast<unsigned>(m_DeviceInfo.identity.firmwareVersion));
    _PostCallback(EventKind::InitProgress, 100, true);
    return VXRA_OK;
}

} // namespace vx::capture
