// The ZEPH-7 scanner (device type 12): the camera set-up (power, FPGA framing, the image sensor's registers by
// its revision, the register patch kept in the scanner's byte memory, the touch sensor's calibration) and the
// frame read by the two frame protocols of its firmware generations.

#include "capture/main_capture.h"

#include "VexoriaStatus.h"
#include "imaging/vx_algorithm.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <span>

namespace vx::capture {

namespace {

constexpr uint8_t kCommandUnnamed29 = 0x29;
constexpr uint8_t kCommandSensorOff = 0x0E;
constexpr uint8_t kCommandSensorOn = 0x0D;
constexpr uint8_t kCommandFilmOn = 0x17;
constexpr uint8_t kCommandFilmVoltage = 0x16;
constexpr uint8_t kCommandI2cWrite = 0x21;
constexpr uint8_t kCommandByteMemory = 0x25;
constexpr uint8_t kSetupFilmVoltage = 175;

constexpr uint8_t kImageSensor = 0x92;
constexpr uint8_t kLineSlaveA = 0xA6;
constexpr uint8_t kLineSlaveB = 0xAA;

constexpr uint8_t kFpgaCaptureControl = 0x00;
constexpr uint8_t kFpgaStreamEnable = 0x01;
constexpr uint8_t kFpgaTransferCount = 0x07; // 0x07..0x09, low byte first
constexpr uint8_t kFpgaFrameDone = 0x2F;
constexpr uint8_t kFpgaTouchMode = 0x30;
constexpr uint8_t kFpgaTouchControl = 0x31;
constexpr uint8_t kFpgaWholeFrames = 0x34;
constexpr uint8_t kFpgaLineWidth = 0x35; // 0x35 low byte, 0x36 high bits
constexpr uint8_t kFpgaHalfSelect = 0x40;
constexpr uint8_t kFpgaTouchSwitch = 0x67;

constexpr int kWholeFrameFirmware = 0x90300;
constexpr int kLineWidthFirmware = 0x90500;
constexpr int kAnalogTouchFirmware = 0x1000000; // above it the touch sensor is set up
constexpr int kFramePipe = 4;
constexpr uint32_t kFrameTimeoutMs = 5000;
constexpr int kFirstReadBytes = 1048576;
constexpr int kHalfFramePasses = 3;
constexpr int kRollRowStep = 27; // rows of 800 bytes per step of property 36

// A write to a device behind the I2C bridge, or a pause (slave 0, value in ms).
struct I2cStep
{
    uint8_t slave;
    uint16_t reg;
    uint8_t value;
};
constexpr I2cStep S(uint16_t reg, uint8_t value)
{
    return {kImageSensor, reg, value};
}
constexpr I2cStep Pause(uint8_t ms)
{
    return {0, 0, ms};
}

constexpr I2cStep kSensorPrepare[] = {S(0x200A, 0x01), S(0x2304, 0x00), S(0x234F, 0x0A)};

// Register set R0 (sensor revision 0) after its FPGA window registers and film commands.
constexpr uint8_t kR0Window[][2] = {{0x29, 0}, {0x2A, 0}, {0x2B, 0}, {0x2C, 0x0D}, {0x2D, 0}, {0x2E, 0}};
constexpr I2cStep kR0Sensor[] = {
    S(0x21A3, 0x09), S(0x21A4, 0x88), S(0x21A5, 0x08), S(0x2313, 0x20), S(0x21AC, 0x08), S(0x21A0, 0x01),
    S(0x21A1, 0x88), S(0x21A2, 0x88), S(0x2090, 0x00), S(0x2091, 0x06), S(0x2094, 0x00), S(0x2095, 0x00),
    S(0x2096, 0x00), S(0x2097, 0x30), S(0x2098, 0x00), S(0x2099, 0x34), S(0x209A, 0x00), S(0x209B, 0x1F),
    S(0x20A0, 0x00), S(0x20A1, 0x2C), S(0x20A4, 0x01), S(0x20A5, 0xAE), S(0x20A6, 0x00), S(0x20A7, 0x30),
    S(0x20A8, 0x01), S(0x20A9, 0xBF), S(0x211E, 0x01), S(0x211F, 0x28), S(0x2122, 0x01), S(0x2123, 0x30),
    S(0x2200, 0x10), Pause(50),       S(0x2202, 0x01), S(0x2203, 0x90), S(0x202B, 0x10), S(0x202C, 0xDC),
    S(0x2077, 0x0C), S(0x2078, 0x50), Pause(100),
};

// Register set R1 (sensor revision 1 and later), in its parts around the choices.
constexpr I2cStep kR1Start[] = {
    S(0x21A3, 0x09), S(0x21A4, 0x88), S(0x21A5, 0x08), S(0x2313, 0x20), S(0x21AC, 0x08), S(0x21A0, 0x01),
    S(0x21A1, 0x88), S(0x21A2, 0x88), S(0x2200, 0x10), Pause(50),       S(0x2202, 0x01), S(0x2203, 0x90),
};
constexpr I2cStep kR1NarrowRollTiming[] = {S(0x202B, 0x0B), S(0x202C, 0x92), S(0x2077, 0x06), S(0x2078, 0xA0)};
constexpr I2cStep kR1Timing[] = {S(0x202B, 0x10), S(0x202C, 0xDC), S(0x2077, 0x0C), S(0x2078, 0x00)};
constexpr I2cStep kR1Middle[] = {S(0x2048, 0x00), S(0x2041, 0x92), S(0x218A, 0x01), S(0x218B, 0x23), S(0x218C, 0x4B),
                                 S(0x218D, 0x65), S(0x2A05, 0x34), S(0x2A06, 0x36), S(0x2305, 0x00)};
constexpr I2cStep kR1EarlyRevision[] = {S(0x2204, 0x00), S(0x2205, 0x00)};
constexpr I2cStep kR1LaterRevision[] = {S(0x2204, 0x0A), S(0x2205, 0x04)};
constexpr I2cStep kR1End[] = {S(0x2304, 0x02), S(0x234F, 0x2A), S(0x234E, 0x02), Pause(200), Pause(200)};

// The closing block of revision 0, sent whatever came before; its results do not matter.
constexpr I2cStep kR0Closing[] = {
    S(0x2013, 0x01), Pause(100),      S(0x2013, 0x00), Pause(100),      S(0x2048, 0x00), S(0x2041, 0x92),
    S(0x218A, 0x01), S(0x218B, 0x23), S(0x218C, 0x4B), S(0x218D, 0x65), S(0x2013, 0x01), S(0x2204, 0x00),
    S(0x2205, 0x00), S(0x2304, 0x13), S(0x234F, 0x2A), Pause(100),
};

// Patch table in the byte memory: format (1, 0) at addresses 0 and 1, the entry count at 3, four bytes an
// entry from 4, and the 8-bit sum of the count and the entries behind them. More than 62 entries would run
// past the one-byte address: such a count can only come from a damaged table.
constexpr uint8_t kPatchFormat[] = {1, 0};
constexpr uint8_t kPatchCountAddress = 3;
constexpr int kPatchLargestCount = 62;

bool Ok(int status)
{
    return status == VXRA_OK;
}

bool Wait(DWORD milliseconds)
{
    ::Sleep(milliseconds);
    return true;
}

// v of 128 or more is full scale; from 25 the sensor sends half the level.
uint8_t DoubledLevel(uint8_t v)
{
    if (v >= 128)
        return 255;
    return v >= 25 ? static_cast<uint8_t>(2 * v + (v & 1)) : v;
}

} // namespace

// ---- Set-up ----

namespace {

class Zeph7Writer
{
public:
    explicit Zeph7Writer(CMainCapture& engine) : m_engine(engine) {}

    bool Fpga(uint8_t reg, uint8_t value) { return Ok(m_engine._WriteFpgaRegister(reg, value)); }
    bool Command(uint8_t code) { return Ok(m_engine._UsbBulkOutIn(code, nullptr, 0, nullptr, 0)); }
    bool CommandByte(uint8_t code, uint8_t byte) { return Ok(m_engine._UsbBulkOutIn(code, &byte, 1, nullptr, 0)); }
    bool Play(std::span<const I2cStep> steps)
    {
        for (const I2cStep& step : steps) {
            if (step.slave == 0)
                ::Sleep(step.value);
            else if (!Ok(m_engine._I2CWrite16(step.slave, step.reg, step.value)))
                return false;
        }
        return true;
    }
    void PlayUnchecked(std::span<const I2cStep> steps)
    {
        for (const I2cStep& step : steps) {
            if (step.slave == 0)
                ::Sleep(step.value);
            else
                m_engine._I2CWrite16(step.slave, step.reg, step.value);
        }
    }

private:
    CMainCapture& m_engine;
};

} // namespace

bool CMainCapture::Zeph7HasAnalogTouch() const
{
    return m_DeviceInfo.identity.firmwareVersion > kAnalogTouchFirmware || m_DeviceInfo.features.bATOF;
}

bool CMainCapture::Zeph7TouchInUse() const
{
    const TouchOnFingerSettings& tof = m_CaptureProps.tof;
    const bool rolled = m_CaptureProps.request.imageType == 1;
    return tof.tofEnabled == 1 && (!rolled || tof.tofRollEnabled == 1);
}

// Steps 4 to 10 of the set-up: true when every checked exchange succeeded.
bool CMainCapture::SetUpZeph7Sensor(int width, int height)
{
    Zeph7Writer w(*this);
    const bool rolled = m_CaptureProps.request.imageType == 1;
    const TouchOnFingerSettings& tof = m_CaptureProps.tof;
    if (Zeph7HasAnalogTouch()) {
        const bool touchOff = tof.tofEnabled == 0 || (rolled && tof.tofRollEnabled == 0);
        const bool written =
            touchOff ? w.Fpga(kFpgaTouchMode, 0x66) && w.Fpga(kFpgaTouchSwitch, 0x00) && w.Fpga(kFpgaTouchControl, 0x3E)
                     : w.Fpga(kFpgaTouchMode, 0x62) && w.Fpga(kFpgaTouchSwitch, 0x01);
        if (!written)
            return false;
    }
    if (!(w.Play(kSensorPrepare) && w.Fpga(kFpgaCaptureControl, 1) && Wait(50) && w.Fpga(kFpgaStreamEnable, 0) &&
          Wait(50)))
        return false;
    uint8_t revision = 0;
    m_DeviceInfo.state.sensorRevision = Ok(_SensorI2CRead(&revision)) ? revision : 0;
    m_DeviceInfo.identity.firmwareVersion = _GetFirmwareVersion(true);
    ModelState& id = m_DeviceInfo.state;
    id.bFrameProtocolV2 = m_DeviceInfo.identity.firmwareVersion >= kWholeFrameFirmware ? 1 : 0;
    id.bLineWidthRegisters = m_DeviceInfo.identity.firmwareVersion >= kLineWidthFirmware ? 1 : 0;
    int lines = width / 2;
    if (id.bFrameProtocolV2) {
        if (!(w.Fpga(kFpgaWholeFrames, 1) && Wait(50)))
            return false;
        lines = rolled ? width / 4 : width / 2;
    }
    // The FPGA counts transfers of two bytes.
    const int transfers = lines * height;
    if (!(w.Command(0x02) && w.Fpga(kFpgaTransferCount, static_cast<uint8_t>(transfers)) &&
          w.Fpga(kFpgaTransferCount + 1, static_cast<uint8_t>(transfers >> 8)) &&
          w.Fpga(kFpgaTransferCount + 2, static_cast<uint8_t>(transfers >> 16)) && Wait(50) &&
          w.Fpga(kFpgaCaptureControl, 0) && Wait(50)))
        return false;
    return id.sensorRevision < 1 ? PlayZeph7RegisterSetR0() : PlayZeph7RegisterSetR1(width);
}

bool CMainCapture::PlayZeph7RegisterSetR0()
{
    Zeph7Writer w(*this);
    for (const auto& write : kR0Window)
        if (!w.Fpga(write[0], write[1]))
            return false;
    return w.Command(kCommandFilmOn) && w.CommandByte(kCommandFilmVoltage, kSetupFilmVoltage) && w.Play(kR0Sensor) &&
           w.Fpga(kFpgaStreamEnable, 1) && Wait(300);
}

bool CMainCapture::PlayZeph7RegisterSetR1(int width)
{
    Zeph7Writer w(*this);
    const ModelState& id = m_DeviceInfo.state;
    const TouchOnFingerSettings& tof = m_CaptureProps.tof;
    const bool rolled = m_CaptureProps.request.imageType == 1;
    if (id.bLineWidthRegisters) {
        const int lineWidth = rolled ? width / 2 : width;
        const bool written =
            rolled ? w.Play(std::initializer_list<I2cStep>{{kLineSlaveA, 0x2024, 0xD2}, {kLineSlaveB, 0x2025, 0xD2}}) &&
                         w.Fpga(kFpgaLineWidth, static_cast<uint8_t>(lineWidth)) &&
                         w.Fpga(kFpgaLineWidth + 1, static_cast<uint8_t>((width >> 9) & 0x7F))
                   : w.Fpga(kFpgaLineWidth, static_cast<uint8_t>(lineWidth)) &&
                         w.Fpga(kFpgaLineWidth + 1, static_cast<uint8_t>(width >> 8));
        if (!written)
            return false;
    }
    if (!(w.Command(kCommandFilmOn) && w.CommandByte(kCommandFilmVoltage, kSetupFilmVoltage) && Wait(10) &&
          w.Play(kR1Start)))
        return false;
    const bool narrowRoll = id.bFrameProtocolV2 && rolled &&
                            (tof.tofRollEnabled == 0 || m_DeviceInfo.features.bATOF == 0 || tof.tofEnabled == 0);
    if (!(w.Play(narrowRoll ? std::span<const I2cStep>(kR1NarrowRollTiming) : std::span<const I2cStep>(kR1Timing)) &&
          w.Play(kR1Middle)))
        return false;
    if (id.bFrameProtocolV2)
        _ApplySensorPatch_Zeph7(); // an unreadable or damaged table leaves the registers as set
    const std::span<const I2cStep> revisionSteps =
        id.sensorRevision < 2 ? std::span<const I2cStep>(kR1EarlyRevision) : std::span<const I2cStep>(kR1LaterRevision);
    return w.Play(std::initializer_list<I2cStep>{S(0x2013, 0x01)}) && w.Play(revisionSteps) && w.Play(kR1End) &&
           w.Fpga(kFpgaStreamEnable, 1);
}

// 0, or -200 when a checked exchange failed; the closing block and the touch calibration run either way, but
// a failed set-up stays pending, so the next capture start sets the sensor up again.
int CMainCapture::_InitializeCamera_Zeph7(int /*x*/, int /*y*/, int width, int height)
{
    Zeph7Writer w(*this);
    w.CommandByte(kCommandUnnamed29, 0xFF);
    const bool completed = w.Command(kCommandSensorOff) && Wait(100) && w.Command(kCommandSensorOn) && Wait(250) &&
                           (m_DeviceInfo.identity.firmwareVersion = _GetFirmwareVersion(true), true) &&
                           SetUpZeph7Sensor(width, height);
    if (m_DeviceInfo.state.sensorRevision < 1)
        w.PlayUnchecked(kR0Closing);
    if (Zeph7HasAnalogTouch() && Zeph7TouchInUse()) {
        m_Atof.calibrated = _CalibrateATOF() == 1 ? 1 : 0;
        if (m_CaptureProps.tof.adaptiveATOF == 1)
            _ResetTOFState_Zeph7();
    }
    m_State.cameraSetupPending = completed ? 0 : 1;
    return completed ? VXRA_OK : VXRA_ERR_DEVICE_COMMUNICATION;
}

int CMainCapture::_ReadDeviceMemoryByte(uint8_t address, uint8_t* value)
{
    const uint8_t request[] = {address, 1};
    uint8_t reply = 0;
    const int status = _UsbBulkOutIn(kCommandByteMemory, request, sizeof request, &reply, 1);
    if (status == VXRA_OK)
        *value = reply;
    ::Sleep(10);
    return status;
}

// 1 when the table was applied or holds no patch, 0 when it could not be read, is damaged, or a write failed.
int CMainCapture::_ApplySensorPatch_Zeph7()
{
    uint8_t format[2] = {};
    if (!Ok(_ReadDeviceMemoryByte(0, &format[0])) || !Ok(_ReadDeviceMemoryByte(1, &format[1])))
        return 0;
    if (format[0] == 0xFF || format[1] == 0xFF)
        return 0;
    if (format[0] != kPatchFormat[0] || format[1] != kPatchFormat[1])
        return 1;
    uint8_t count = 0;
    if (!Ok(_ReadDeviceMemoryByte(kPatchCountAddress, &count)) || count > kPatchLargestCount)
        return 0;
    uint8_t entries[4 * kPatchLargestCount] = {};
    uint8_t sum = count;
    for (int i = 0; i < 4 * count; ++i) {
        if (!Ok(_ReadDeviceMemoryByte(static_cast<uint8_t>(kPatchCountAddress + 1 + i), &entries[i])))
            return 0;
        sum = static_cast<uint8_t>(sum + entries[i]);
    }
    uint8_t check = 0;
    if (!Ok(_ReadDeviceMemoryByte(static_cast<uint8_t>(kPatchCountAddress + 1 + 4 * count), &check)) || check != sum)
        return 0;
    for (int i = 0; i < count; ++i)
        if (!Ok(_UsbBulkOutIn(kCommandI2cWrite, entries + 4 * i, 4, nullptr, 0)))
            return 0;
    return 1;
}

// ---- Frame read ----

// One read of the frame pipe; commands wait while it runs.
int CMainCapture::ReadFramePart(uint8_t* buffer, int length, uint32_t* read, uint32_t timeoutMs)
{
    m_transport.frameReadBusy = true;
    const int status = m_transport.BulkIn(kFramePipe, buffer, length, read, timeoutMs);
    m_transport.frameReadBusy = false;
    return status;
}

// Up to three passes of the half-frame protocol: the left halves of all rows while FPGA 0x40 is 0, then the
// right halves. True once a pass brought `length` bytes.
bool CMainCapture::ReadZeph7HalfFrames(uint8_t* a, int length)
{
    const int half = m_DeviceInfo.geometry.rawSize / 2;
    for (int pass = 0; pass < kHalfFramePasses; ++pass) {
        uint32_t left = 0;
        uint32_t right = 0;
        if (!Ok(_WriteFpgaRegister(kFpgaHalfSelect, 0)) || !Ok(ReadFramePart(a, half, &left, kFrameTimeoutMs)) ||
            left == 0 || !Ok(_WriteFpgaRegister(kFpgaHalfSelect, 1)) ||
            !Ok(ReadFramePart(a + half, half, &right, kFrameTimeoutMs)) || right == 0 ||
            !Ok(_WriteFpgaRegister(kFpgaHalfSelect, 0)))
            return false;
        if (static_cast<int>(left + right) >= length)
            return true;
    }
    return false;
}

// The half-frame protocol's rows back together: the left halves lie in the first half of `a`, the right
// halves in the second.
void CMainCapture::JoinZeph7Halves(const uint8_t* a, uint8_t* dest)
{
    const FrameGeometry& g = m_DeviceInfo.geometry;
    const int halfWidth = g.rawWidth / 2;
    const uint8_t* right = a + g.rawSize / 2;
    const bool rolled = m_CaptureProps.request.imageType == 1;
    uint8_t* rows = rolled ? m_pAlgorithm->m_pWorkImageB.data() : dest;
    for (int y = 0; y < g.rawHeight; ++y) {
        std::memcpy(rows + static_cast<size_t>(y) * g.rawWidth, a + static_cast<size_t>(y) * halfWidth, halfWidth);
        std::memcpy(rows + static_cast<size_t>(y) * g.rawWidth + halfWidth, right + static_cast<size_t>(y) * halfWidth,
                    halfWidth);
    }
    if (!rolled)
        return;
    const int left = (g.rawWidth - g.cropWidth) / 2;
    for (int y = 0; y < g.rollHeight; ++y)
        std::memcpy(dest + static_cast<size_t>(y) * g.cropWidth, rows + static_cast<size_t>(y) * g.rawWidth + left,
                    g.cropWidth);
}

// The whole-frame protocol: a rolled frame is one transfer of 1000 rows of the central columns, whose window
// starts 27 rows further down for each step of property 36; a flat frame comes in two transfers.
bool CMainCapture::ReadZeph7WholeFrame(uint8_t* a, uint8_t* dest, int length)
{
    const FrameGeometry& g = m_DeviceInfo.geometry;
    uint32_t read = 0;
    if (m_CaptureProps.request.imageType == 1) {
        const int bytes = length / 2;
        const size_t start = static_cast<size_t>(g.cropWidth) * kRollRowStep *
                             std::clamp(m_CaptureProps.finishing.property36Value, 0, 9);
        if (!Ok(ReadFramePart(a, bytes, &read, kFrameTimeoutMs)) || read != static_cast<uint32_t>(bytes) ||
            start + static_cast<size_t>(g.cropSize) > read)
            return false;
        std::memcpy(dest, a + start, static_cast<size_t>(g.cropSize));
        return true;
    }
    const int first = std::min(kFirstReadBytes, length);
    uint32_t rest = 0;
    if (!Ok(ReadFramePart(a, first, &read, kFrameTimeoutMs)) || read != static_cast<uint32_t>(first))
        return false;
    if (length > first && (!Ok(ReadFramePart(a + first, length - first, &rest, kFrameTimeoutMs)) ||
                           rest != static_cast<uint32_t>(length - first)))
        return false;
    std::memcpy(dest, a, static_cast<size_t>(g.rawSize));
    return true;
}

// 1 when a whole frame was read, 0 when a read failed or bytes are missing.
int CMainCapture::_GetOneFrameImage_Zeph7(uint8_t* dest, int length)
{
    CVxAlgorithm& alg = *m_pAlgorithm;
    const FrameGeometry& g = m_DeviceInfo.geometry;
    const size_t n = static_cast<size_t>(g.rawSize);
    if (dest == nullptr || alg.m_pWorkImageA.size() < n || alg.m_pWorkImageB.size() < n || length > g.rawSize)
        return 0;
    uint8_t* a = alg.m_pWorkImageA.data();
    std::fill_n(a, n, uint8_t{0});
    std::fill_n(alg.m_pWorkImageB.data(), n, uint8_t{0});
    std::fill_n(dest, n, uint8_t{0});
    bool read = true;
    if (!m_DeviceInfo.state.bFrameProtocolV2) {
        read = length <= 0 || ReadZeph7HalfFrames(a, length);
        if (read) {
            _WriteFpgaRegister(kFpgaFrameDone, 0);
            _WriteFpgaRegister(kFpgaFrameDone, 1);
            JoinZeph7Halves(a, dest);
        }
    } else {
        read = ReadZeph7WholeFrame(a, dest, length);
    }
    if (!read)
        return 0;
    std::transform(dest, dest + n, dest, DoubledLevel);
    return 1;
}

} // namespace vx::capture
