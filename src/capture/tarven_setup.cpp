// The camera set-up of the TARVEN sensor (device types 1 and 5) and the per-model device initialisation that
// the open's second stage runs. Register sequences are played from named tables by one writer.

#include "capture/main_capture.h"

#include "VexoriaStatus.h"

#include <windows.h>

#include <span>

namespace vx::capture {

namespace {

// One step of a sensor sequence: a 16-bit register write, or a pause (register kPause, value in ms).
struct SensorStep
{
    uint16_t reg;
    uint16_t value;
};
constexpr uint16_t kPause = 0xFFFF;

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

constexpr uint8_t kFpgaCaptureControl = 0x00;
constexpr uint8_t kFpgaStreamEnable = 0x01;
constexpr uint8_t kFpgaFrameBytes[] = {0x07, 0x08, 0x09}; // frame size, low byte first
constexpr uint16_t kSensorWindowRow = 1;
constexpr uint16_t kSensorWindowColumn = 2;
constexpr uint16_t kSensorWindowHeight = 3;
constexpr uint16_t kSensorWindowWidth = 4;
constexpr uint16_t kSensorReadMode = 32;

class SetupWriter
{
public:
    explicit SetupWriter(CMainCapture& engine) : m_engine(engine) {}

    bool Fpga(uint8_t reg, uint8_t value) { return Ok(m_engine._WriteFpgaRegister(reg, value)); }
    bool Sensor(uint16_t reg, uint16_t value) { return Ok(m_engine._WriteSensorRegister(reg, value)); }
    bool Play(std::span<const SensorStep> steps)
    {
        for (const SensorStep& step : steps) {
            if (step.reg == kPause)
                ::Sleep(step.value);
            else if (!Sensor(step.reg, step.value))
                return false;
        }
        return true;
    }
    bool Reset() { return Ok(m_engine._SendResetCommand()); }
    bool Pause(DWORD milliseconds)
    {
        ::Sleep(milliseconds);
        return true;
    }

private:
    static bool Ok(int status) { return status == VXRA_OK; }
    CMainCapture& m_engine;
};

int InitializeCameraTarven(CMainCapture& engine, int x, int y, int width, int height)
{
    SetupWriter writer(engine);
    const int frameBytes = width * height;
    const CalibrationInfo& calibration = engine.m_CaptureProps.calibration;
    const bool completed =
        writer.Fpga(kFpgaCaptureControl, 1) && writer.Fpga(kFpgaStreamEnable, 0) && writer.Pause(100) &&
        writer.Reset() && writer.Fpga(kFpgaFrameBytes[0], static_cast<uint8_t>(frameBytes)) &&
        writer.Fpga(kFpgaFrameBytes[1], static_cast<uint8_t>(frameBytes >> 8)) &&
        writer.Fpga(kFpgaFrameBytes[2], static_cast<uint8_t>(frameBytes >> 16)) &&
        writer.Fpga(kFpgaCaptureControl, 0) && writer.Play(kTarvenPowerUp) &&
        writer.Sensor(kSensorWindowRow, static_cast<uint16_t>(x - calibration.pos_row)) &&
        writer.Sensor(kSensorWindowColumn, static_cast<uint16_t>(y + calibration.pos_col)) &&
        writer.Sensor(kSensorWindowHeight, static_cast<uint16_t>(height - 1)) &&
        writer.Sensor(kSensorWindowWidth, static_cast<uint16_t>(width - 1)) && writer.Play(kTarvenTiming) &&
        writer.Sensor(kSensorReadMode,
                      engine.m_DeviceInfo.identity.deviceType == kDeviceTypeTarvenMini ? 0xC047 : 71) &&
        writer.Play(kTarvenRestart) && writer.Fpga(kFpgaStreamEnable, 1);
    return completed ? VXRA_OK : VXRA_ERR_DEVICE_COMMUNICATION; // the first failed command ends the chain
}

} // namespace

// The set-ups of the other families come with those families.
int CMainCapture::_InitializeCamera(int x, int y, int width, int height)
{
    switch (m_DeviceInfo.identity.deviceType) {
    case kDeviceTypeTarven:
    case kDeviceTypeTarvenMini:
        return InitializeCameraTarven(*this, x, y, width, height);
    default:
        return VXRA_ERR_NOT_SUPPORTED;
    }
}

// The device initialisation of the second stage.
int CMainCapture::_InitializeDevice()
{
    _PostCallback(EventKind::InitProgress, 0, true);
    m_DeviceInfo.state.bImageInitDone = 0;
    const int type = m_DeviceInfo.identity.deviceType;
    if (type == kDeviceTypeTarven || type == kDeviceTypeTarvenMini)
        m_DeviceInfo.identity.firmwareVersion = _GetFirmwareVersion(false);
    LoadUniformityMask(); // the gain tables are built from it
    if (IsTarvenFamily())
        InitializeTarvenImaging();
    _TraceLog(VXRA_OK, "Internal Chip ver %X", static_cast<unsigned>(m_DeviceInfo.identity.firmwareVersion));
    _PostCallback(EventKind::InitProgress, 100, true);
    return VXRA_OK;
}

} // namespace vx::capture
