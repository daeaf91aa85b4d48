// The TUMAR sensor set-up (device type 11): the flat and the roll camera, the switch between the quarter-size
// preview and the full-size frame, the operating points of a capture start, the touch-on-finger hardware, the
// device initialisation with its uniformity mask and lens table, the film voltage of old firmware and the LEDs.

#include "capture/main_capture.h"
#include "capture/mask_cache_file.h"
#include "capture/setup_writer.h"

#include "imaging/vx_algorithm.h"

#include "VexoriaStatus.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace vx::capture {

namespace {

// Firmware words (major.minor.patch.build).
constexpr int kFirmwareMaskInFlash = 0x0009000D;
constexpr int kFirmwareOperatingPoint = 0x01000000; // the film follows the operating point (command 0x77)
constexpr int kFirmwareTouchCommands = 0x02000100;
constexpr int kFirmwarePreviewProgramming = 0x03000000;
constexpr int kFirmwareIdleVoltage = 0x03020000;
constexpr int kFirmwarePlWithDp = 0x01000100;

// The sensor array and its registers.
constexpr int kArrayWidth = 2592;
constexpr int kArrayHeight = 1944;
constexpr int kWindowRowLead = 35;
constexpr int kWindowColumnLead = 30;
constexpr int kRollRowStep = 100; // property 36 moves the roll window in steps of this many rows
constexpr uint16_t kSensorWindowRow = 0x01;
constexpr uint16_t kSensorWindowColumn = 0x02;
constexpr uint16_t kSensorWindowHeight = 0x03;
constexpr uint16_t kSensorWindowWidth = 0x04;
constexpr uint16_t kSensorExposure = 0x09;
constexpr uint16_t kSensorRestart = 0x0B;
constexpr uint16_t kSensorRowSkip = 0x22;
constexpr uint16_t kSensorColumnSkip = 0x23;
constexpr uint16_t kSensorGain = 0x35;

// FPGA registers.
constexpr uint8_t kFpgaCaptureControl = 0x00;
constexpr uint8_t kFpgaStreamEnable = 0x01;
constexpr uint8_t kFpgaFrameBytes = 0x07; // 0x07..0x09, low byte first
constexpr uint8_t kFpgaZone = 0x31;
constexpr uint8_t kFpgaZoneSize = 0x32;
constexpr uint8_t kFpgaTouchLevelA = 0x5A;
constexpr uint8_t kFpgaTouchLevelB = 0x5B;
constexpr uint8_t kFpgaTouchLevelMode = 0x5D;
constexpr uint8_t kFpgaTouchState = 0x6F;

// Commands.
constexpr uint8_t kCommandTouchProbe = 0x17;
constexpr uint8_t kCommandLeds = 0x19;
constexpr uint8_t kCommandTouchCalibrate = 0x1C;
constexpr uint8_t kCommandTouchReset = 0x1D;
constexpr uint8_t kCommandWakeUp = 0x20;
constexpr uint8_t kCommandTouchParameter = 0x28;
constexpr uint8_t kCommandTouchSwitch = 0x2A;
constexpr uint8_t kCommandFilmCode = 0x77;
constexpr uint8_t kCommandTouchMode = 0x79;

// The sensor register block that every set-up ends with (meanings unknown; written as the sensor needs).
constexpr SensorStep kCommonBlock[] = {
    {0x70, 0x00FF}, {0x71, 0xA700}, {0x72, 0xA700}, {0x73, 0x0C00}, {0x74, 0x0600}, {0x75, 0x5617},
    {0x76, 0x6B57}, {0x77, 0x6B57}, {0x78, 0xA500}, {0x79, 0xAB00}, {0x7A, 0xA904}, {0x7B, 0xA700},
    {0x7C, 0xA700}, {0x7E, 0xA900}, {0x7F, 0},      {0x29, 0x0480}, {0x3E, 0x80C7}, {0x3F, 4},
    {0x41, 0},      {0x48, 0x0010}, {0x5F, 0x231D}, {0x57, 4},      {0x2A, 0x1086},
};
// Power-up before the window.
constexpr SensorStep kPowerUp[] = {
    {0x0D, 1},    {0x0D, 0},      {0x20, 0x0047}, {0x41, 0},      {0x42, 3},      {0x43, 3},
    {0x7F, 0},    {0x1E, 0x8006}, {0x9F, 0x3070}, {0x9E, 0x111E}, {0x0B, 1},      {kPause, 20},
    {0x0B, 0},    {0x10, 0x0051}, {0x10, 0x0050}, {0x10, 0x0051}, {0x11, 0x1E01}, {0x12, 1},
    {kPause, 10}, {0x10, 0x0053}, {0x2B, 0x0010}, {0x2C, 0x0010}, {0x2D, 0x0010}, {0x2E, 0x0010},
};
// After the window and the exposure.
constexpr SensorStep kAfterWindow[] = {{0x08, 0}, {0x0C, 0}, {0x35, 95}, {0x0B, 1}, {0x0B, 0}, {0x06, 0}};
// The restart register is raised and cleared again, with a pause after each write.
// _SetTOFWindow_Tumar plays it once the new window, skip and exposure values are in place.
constexpr SensorStep kRestartPulse[] = {{kSensorRestart, 1}, {kPause, 50}, {kSensorRestart, 0}, {kPause, 100}};

// These two exposures hold for the first part of CameraSetUp. On firmware 3.0 and above without
// property49Flag, _SetTOFWindow_Tumar then overwrites the register with the 4944 of the preview
// operating point.
constexpr uint16_t kFlatExposure = 3000;
constexpr uint16_t kRollExposure = 4096;

struct Window
{
    int row, column, height, width;
};

// Centres a window of the given size on the array, then adds the fixed leads and the unit's
// calibrated offset. The signs differ: pos_row is added and pos_col is subtracted. With height
// 1744, width 2392 and both offsets 0, the row is 200 / 2 + 35 = 135 and the column 200 / 2 + 30 =
// 130.
Window FlatWindow(const CMainCapture& engine, int width, int height)
{
    const CalibrationInfo& c = engine.m_CaptureProps.calibration;
    return {(kArrayHeight - height) / 2 + kWindowRowLead + c.pos_row,
            (kArrayWidth - width) / 2 - c.pos_col + kWindowColumnLead, height, width};
}

// The roll window starts property 36 steps of 100 rows below the top of the flat window.
Window RollWindow(const CMainCapture& engine)
{
    const FrameGeometry& g = engine.m_DeviceInfo.geometry;
    Window w = FlatWindow(engine, g.cropWidth, g.cropHeight);
    // FlatWindow has centred the row on the crop height, which is not wanted here, so it is
    // replaced by a row counted from the top of the raw window. The column stays centred on the
    // crop width. With property 36 at 3, the window begins 300 rows below the flat one.
    w.row = engine.m_CaptureProps.finishing.property36Value * kRollRowStep + kWindowRowLead +
            (kArrayHeight - g.rawHeight) / 2 + engine.m_CaptureProps.calibration.pos_row;
    return w;
}

// Height and width go out as size minus one, so 1944 rows are written as 1943.
// IsTumarWindowChanged compares the registers with the same four values, so a change to this
// encoding has to be made there too.
bool WriteWindow(SetupWriter& writer, const Window& w)
{
    return writer.Sensor(kSensorWindowRow, static_cast<uint16_t>(w.row)) &&
           writer.Sensor(kSensorWindowColumn, static_cast<uint16_t>(w.column)) &&
           writer.Sensor(kSensorWindowHeight, static_cast<uint16_t>(w.height - 1)) &&
           writer.Sensor(kSensorWindowWidth, static_cast<uint16_t>(w.width - 1));
}

// Splits the byte count over three registers. A full array of 2592 x 1944 is 5038848 bytes, or
// 0x4CE300, which gives 0x00 to register 0x07, 0xE3 to 0x08 and 0x4C to 0x09. Bits above the 24th
// are dropped.
bool WriteFrameBytes(SetupWriter& writer, int bytes)
{
    return writer.Fpga(kFpgaFrameBytes, static_cast<uint8_t>(bytes)) &&
           writer.Fpga(kFpgaFrameBytes + 1, static_cast<uint8_t>(bytes >> 8)) &&
           writer.Fpga(kFpgaFrameBytes + 2, static_cast<uint8_t>(bytes >> 16));
}

// Sends one touch command without asking for a reply, and drops the status. An empty list is
// passed on as a null pointer with length 0, which is how the commands without data are sent.
void SendTouch(CMainCapture& engine, uint8_t command, std::initializer_list<uint8_t> data)
{
    engine._UsbBulkOutIn(command, data.size() ? data.begin() : nullptr, static_cast<int>(data.size()), nullptr, 0);
}

// The touch sensor's start: results are not examined.
void StartTouchSensor(CMainCapture& engine)
{
    // The steps run in a fixed order: reset, two parameter writes, switch on, calibrate, probe,
    // switch off. The sleeps between them add up to 350 ms, 300 of them after the calibration, and
    // they block the calling thread.
    SendTouch(engine, kCommandTouchReset, {});
    ::Sleep(10);
    SendTouch(engine, kCommandTouchParameter, {0x00, 0x3F, 0xFF});
    ::Sleep(10);
    SendTouch(engine, kCommandTouchParameter, {0x01, 0x00, 0x00});
    ::Sleep(10);
    SendTouch(engine, kCommandTouchSwitch, {1});
    ::Sleep(10);
    SendTouch(engine, kCommandTouchCalibrate, {});
    ::Sleep(300);
    SendTouch(engine, kCommandTouchProbe, {});
    ::Sleep(10);
    SendTouch(engine, kCommandTouchSwitch, {0});
}

bool WriteTouchBlock(SetupWriter& writer)
{
    // In CameraSetUp this runs after _SetTOFWindow_Tumar has written the touch levels, so its own
    // pair, 136 and 68, is what stays in registers 0x5A and 0x5B until the next _SetExposure_Tumar
    // writes the levels of its settings.
    return writer.Fpga(0x65, 0x43) && writer.Fpga(0x53, 1) && writer.Fpga(0x53, 0) && writer.Fpga(0x59, 1) &&
           writer.Fpga(kFpgaTouchLevelA, 0x88) && writer.Fpga(kFpgaTouchLevelB, 0x44);
}

bool EnablePreviewProgramming(SetupWriter& writer, bool rolled)
{
    // A roll goes through the flat sequence first and then repeats it with register 0x56 at 0, so
    // that register ends at 1 for a flat set-up and at 0 for a roll.
    const bool started = writer.Fpga(0x54, 1) && writer.Fpga(0x56, 1) && writer.Fpga(0x55, 1);
    return started && (!rolled || (writer.Fpga(0x54, 1) && writer.Fpga(0x56, 0) && writer.Fpga(0x55, 1)));
}

// The operating points that the set-up of new firmware starts from.
void FillSetupOperatingPoints(CMainCapture& engine)
{
    ExposureSettings& p = engine.m_PreviewExposure;
    const CaptureProperties& props = engine.m_CaptureProps;
    const bool touch = engine.m_DeviceInfo.features.bATOF && props.tof.tofEnabled;
    p.presetExposure = props.tof.tofStartValue;
    p.voltageMax = 223;
    p.voltageMin = 64;
    p.targetLow = props.light.lightRange402[0];
    p.targetHigh = props.light.lightRange402[1];
    p.fingerCount = props.request.fingerCount;
    // Each start value is set together with its current value. The current ones may move during a
    // capture, while the start ones are what StartTouchTracking_Tumar and the platen checks go
    // back to.
    p.startVoltage = p.voltage = touch ? 223 : 224;
    p.startGain = p.gain = 95;
    p.startExposure = p.exposure = 4944;
    p.startZone = p.zone = 1;
    p.startZoneSize = p.zoneSize = 15;
    p.enabled = 1;
    p.rollMode = p.minFrames = 0;
    p.tofLevelA = 136;
    p.tofLevelB = 112;
    ExposureSettings& f = engine.m_FullExposure;
    // The full-size point begins as a copy of the finished preview point, so this line must follow
    // all the assignments to p and precede the exposure and touch levels that differ. A field
    // added to the preview later reaches the full-size point through this copy.
    f = p;
    f.startExposure = f.exposure = 3848;
    f.tofLevelA = 89;
    f.tofLevelB = 56;
}

// Shared by the flat and the roll camera. It programs the sensor with the stream off, turns the
// stream on, and on new firmware then switches to the operating-point window. Writes through the
// SetupWriter that fail end it with VXRA_ERR_DEVICE_COMMUNICATION, while the touch sensor start
// and the encryption set-up cannot make it fail.
int CameraSetUp(CMainCapture& engine, bool rolled)
{
    SetupWriter writer(engine);
    const FrameGeometry& g = engine.m_DeviceInfo.geometry;
    const Window window = rolled ? RollWindow(engine) : FlatWindow(engine, g.rawWidth, g.rawHeight);
    // The && chain stops at the first write that fails, so nothing further is sent to a device
    // that no longer answers. The frame size is set to width times height, one byte per pixel, and
    // has to agree with the window written further down the chain.
    const bool powered = writer.Fpga(kFpgaCaptureControl, 1) && writer.Fpga(kFpgaStreamEnable, 0) &&
                         writer.Pause(100) && writer.Reset() && WriteFrameBytes(writer, window.width * window.height) &&
                         writer.Fpga(kFpgaCaptureControl, 0) &&
                         engine._WriteFpgaRegister(kFpgaTouchState, 3) == VXRA_OK && writer.Play(kPowerUp) &&
                         WriteWindow(writer, window) &&
                         writer.Sensor(kSensorExposure, rolled ? kRollExposure : kFlatExposure) &&
                         writer.Play(kAfterWindow) && writer.Play(kCommonBlock);
    if (!powered)
        return VXRA_ERR_DEVICE_COMMUNICATION;
    const int firmware = engine._GetFirmwareVersion(true);
    // A unit with property49Flag set is treated like older firmware here, whatever its version: it
    // gets no operating points, no preview programming and no touch block.
    const bool newFirmware = firmware >= kFirmwarePreviewProgramming && !engine.m_CaptureProps.other.property49Flag;
    if (newFirmware && !(writer.Fpga(0x5C, 0) && writer.Fpga(0x64, 1)))
        return VXRA_ERR_DEVICE_COMMUNICATION;
    if (!(writer.Pause(100) && writer.Fpga(kFpgaStreamEnable, 1)))
        return VXRA_ERR_DEVICE_COMMUNICATION;
    if (newFirmware) {
        FillSetupOperatingPoints(engine);
        ModelState& state = engine.m_DeviceInfo.state;
        // The threshold functions of the touch code pick the preview operating point while this is
        // 1 and the full-size point otherwise, so it has to agree with the first argument of the
        // _SetTOFWindow_Tumar call below.
        state.tofReducedMode = rolled ? 0 : 1;
        if (!rolled) {
            state.tofLevel = 0;
            // This replaces the 223 or 224 just filled in, but leaves startVoltage alone. It must
            // come before _SetTOFWindow_Tumar, which takes the settings by value and sends their
            // voltage to the film.
            if (firmware >= kFirmwareIdleVoltage)
                engine.m_PreviewExposure.voltage = 255;
        }
        engine._SetTOFWindow_Tumar(rolled ? 0 : 1, engine.m_PreviewExposure);
        if (!EnablePreviewProgramming(writer, rolled))
            return VXRA_ERR_DEVICE_COMMUNICATION;
    }
    if (engine.m_DeviceInfo.features.bATOF)
        StartTouchSensor(engine);
    if (newFirmware && !WriteTouchBlock(writer))
        return VXRA_ERR_DEVICE_COMMUNICATION;
    engine._InitEncryption_Tumar(); // -3 below firmware 3.0: the stream stays plain
    return VXRA_OK;
}

// The level of the film on firmware before the operating point took it over; -1 for none.
int OldFirmwareFilmCode(int firmware, int level)
{
    struct Row
    {
        int first, last;
        uint8_t codes[16];
    };
    static constexpr Row kRows[] = {
        {0x00000800, 0x00000800, {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 251, 248, 244, 240}},
        {0x00000801, 0x00000801, {1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 3, 4, 5, 6, 7, 8}},
        {0x00000802, 0x00000802, {1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 3, 5, 6, 7, 8, 8}},
        {0x00080300, 0x0009000C, {1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 3, 4, 5, 6, 7}},
    };
    for (const Row& row : kRows)
        if (firmware >= row.first && firmware <= row.last)
            return level >= 0 && level <= 15 ? row.codes[level] : -1;
    return -1;
}

// The LED bytes: each of b0..b4 holds two positions (colour bits 1, 2 and 16, 32), each lit position its on
// bit (4, 64) and, with mask bit 28 or 29, its blink bit (8, 128); b5 holds mask bits 4..7.
void LedBytes(unsigned mask, uint8_t (&bytes)[6])
{
    static constexpr int kFirstBits[5] = {24, 20, 16, 12, 8};
    // The pairs are listed in full because the fourth one is not adjacent: it takes bits 14 and
    // 30. A mask with just those two bits gives colour 3, plus 4 for lit, shifted by 4, so byte 3
    // becomes 0x70.
    static constexpr int kSecondBits[5][2] = {{26, 27}, {22, 23}, {18, 19}, {14, 30}, {10, 11}};
    // One blink state applies to every lit position; there is no blinking per LED. Mask 0x11000000
    // has bits 24 and 28, so byte 0 becomes 1 + 4 + 8 = 0x0D. A dark position stays 0 even when
    // blinking is asked for.
    const bool blink = (mask >> 28 & 1) || (mask >> 29 & 1);
    const auto position = [&](int bitA, int bitB, int shift) {
        const unsigned colour = (mask >> bitA & 1) | (mask >> bitB & 1) << 1;
        if (colour == 0)
            return 0u;
        return (colour | 4u | (blink ? 8u : 0u)) << shift;
    };
    for (int i = 0; i < 5; ++i)
        bytes[i] = static_cast<uint8_t>(position(kFirstBits[i], kFirstBits[i] + 1, 0) |
                                        position(kSecondBits[i][0], kSecondBits[i][1], 4));
    bytes[5] = static_cast<uint8_t>(mask >> 4 & 0x0F);
}

} // namespace

// The four window arguments are ignored. The window comes from the device geometry and the
// calibration, so a caller cannot move it through this call.
int CMainCapture::_InitializeCamera_Tumar(int, int, int, int)
{
    return CameraSetUp(*this, false);
}

// Ignores its arguments in the same way. The roll differs from the flat camera by its crop-sized
// window, its own first exposure and the full-size mode in place of the preview.
int CMainCapture::_InitializeRollCamera_Tumar(int, int, int, int)
{
    return CameraSetUp(*this, true);
}

// Writes a whole operating point and examines no status. The firmware test uses the stored
// version, which _InitializeDevice_Tumar fills in, so that has to happen first for the touch
// levels to be written.
void CMainCapture::_SetExposure_Tumar(ExposureSettings settings)
{
    _WriteSensorRegister(kSensorGain, static_cast<uint16_t>(settings.gain));
    _WriteSensorRegister(kSensorExposure, static_cast<uint16_t>(settings.exposure));
    _WriteFpgaRegister(kFpgaZone, static_cast<uint8_t>(settings.zone));
    _WriteFpgaRegister(kFpgaZoneSize, static_cast<uint8_t>(settings.zoneSize));
    if (m_DeviceInfo.identity.firmwareVersion >= kFirmwarePreviewProgramming) {
        _WriteFpgaRegister(kFpgaTouchLevelA, static_cast<uint8_t>(settings.tofLevelA));
        _WriteFpgaRegister(kFpgaTouchLevelB, static_cast<uint8_t>(settings.tofLevelB));
        _WriteFpgaRegister(kFpgaTouchLevelMode, 4);
    }
    const uint8_t code = static_cast<uint8_t>(settings.voltage);
    _UsbBulkOutIn(kCommandFilmCode, &code, 1, nullptr, 0);
    // Remembers the code last sent to the film, even if the transfer failed. _IsFingerOnTOF_Tumar
    // chooses its baseline by this value, so any other sender of command 0x77 has to update it as
    // well, as StartTouchTracking_Tumar does.
    m_Capture.lastDacValue = settings.voltage;
}

// Window, readout and operating point for the quarter-size preview (reduced 1) or the full-size frame.
void CMainCapture::_SetTOFWindow_Tumar(int reduced, ExposureSettings settings)
{
    const FrameGeometry& g = m_DeviceInfo.geometry;
    const bool rolled = m_CaptureProps.request.imageType == 1;
    // The preview skips in both directions, which halves rows and columns and leaves a quarter of
    // the bytes: 1600 x 1400 is 2240000 bytes in full and 560000 reduced. This count and the two
    // skip registers below have to change together.
    const int bytes = reduced ? g.rawSize / 4 : rolled ? g.cropSize : g.rawSize;
    SetupWriter writer(*this);
    ::Sleep(100);
    writer.Fpga(kFpgaCaptureControl, 1);
    writer.Fpga(kFpgaStreamEnable, 0);
    WriteFrameBytes(writer, bytes);
    WriteWindow(writer, rolled ? RollWindow(*this) : FlatWindow(*this, g.rawWidth, g.rawHeight));
    writer.Sensor(kSensorRowSkip, reduced ? 1 : 0);
    writer.Sensor(kSensorColumnSkip, reduced ? 1 : 0);
    // The exposure, the register block and the restart pulse all come while the stream is still
    // off; the stream is enabled by the last write. Turning it on earlier would let frames of
    // mixed settings through.
    _SetExposure_Tumar(settings);
    writer.Play(kCommonBlock);
    writer.Play(kRestartPulse);
    writer.Reset();
    writer.Fpga(kFpgaCaptureControl, 0);
    writer.Fpga(kFpgaStreamEnable, 1);
}

int CMainCapture::_CaptureStart_Tumar()
{
    const int firmware = _GetFirmwareVersion(true);
    if (firmware < kFirmwarePreviewProgramming || firmware > 0x03010000)
        return VXRA_OK;
    SetupWriter writer(*this);
    const bool variant = m_CaptureProps.other.property49Flag != 0;
    // property49Flag skips the FPGA writes before and after the touch sensor start, but not that
    // start itself, which depends on bATOF alone.
    if (!variant && !(writer.Fpga(0x5C, 0) && writer.Fpga(0x64, 1) && EnablePreviewProgramming(writer, false)))
        return VXRA_ERR_DEVICE_COMMUNICATION;
    if (m_DeviceInfo.features.bATOF)
        StartTouchSensor(*this);
    if (!variant && !WriteTouchBlock(writer))
        return VXRA_ERR_DEVICE_COMMUNICATION;
    return VXRA_OK;
}

int CMainCapture::_SetLEVoltage_Tumar(int level)
{
    const int firmware = m_DeviceInfo.identity.firmwareVersion;
    if (firmware >= kFirmwareOperatingPoint)
        return VXRA_OK; // the film follows the operating point
    // 0.9.0.13 up to 0.255.255.255 takes the level itself, also one above 15.
    const int code = firmware >= kFirmwareMaskInFlash ? level : OldFirmwareFilmCode(firmware, level);
    // Catches both a negative level on firmware that takes the level itself and the -1 of
    // OldFirmwareFilmCode for a level or a version outside its table.
    if (code < 0)
        return VXRA_ERR_INVALID_PARAMETER;
    return _SetLEVoltageRaw(code);
}

int CMainCapture::_SetLEDs_Tumar(int mask)
{
    uint8_t bytes[6];
    LedBytes(static_cast<unsigned>(mask), bytes);
    return _UsbBulkOutIn(kCommandLeds, bytes, sizeof bytes, nullptr, 0);
}

// ---- Uniformity mask: a stream of 528-byte pages on pipe 5 ----

int CMainCapture::_ReadUniformityMask_Tumar(uint8_t* mask, int size)
{
    // A page carries 511 bytes of mask, one byte with their sum, and 16 more bytes that are not
    // used here. A mask of 1000000 bytes takes 1956 full pages and one with 484 bytes, so the
    // stream has to hold 1957 * 528 = 1033296 bytes.
    constexpr int kPage = 528;
    constexpr int kPayload = 511;
    constexpr int kMaskPipe = 5;
    constexpr int kReadLimit = 1 << 20;
    const int streamBytes = m_DeviceInfo.features.maskSize;
    SetupWriter writer(*this);
    if (!(writer.Fpga(0x33, 1) && writer.Fpga(0x2F, 1) && writer.Reset() &&
          writer.Fpga(0x2E, static_cast<uint8_t>(streamBytes >> 16)) &&
          writer.Fpga(0x2D, static_cast<uint8_t>(streamBytes >> 8)) &&
          writer.Fpga(0x2C, static_cast<uint8_t>(streamBytes)) && writer.Fpga(0x28, 1)))
        return VXRA_ERR_DEVICE_COMMUNICATION;
    std::vector<uint8_t> stream(static_cast<size_t>(streamBytes));
    int received = 0;
    while (received < streamBytes) {
        uint32_t read = 0;
        // The stream is fetched in requests of at most 1 MiB. A transfer may deliver less than was
        // asked, so the loop advances by the bytes that really arrived.
        const int ask = std::min(kReadLimit, streamBytes - received);
        const int status = m_transport.BulkIn(kMaskPipe, stream.data() + received, ask, &read, 5000);
        if (status != VXRA_OK)
            return status;
        // A transfer that succeeds with no data would leave `received` unchanged and keep the loop
        // running without end, so it counts as an input error.
        if (read == 0)
            return VXRA_ERR_IO_INPUT;
        received += static_cast<int>(read);
    }
    _WriteFpgaRegister(0x2F, 0);
    const int pages = size / kPayload;
    const int remainder = size % kPayload;
    for (int k = 0; k <= pages; ++k) {
        const int bytes = k < pages ? kPayload : remainder;
        // A size that is an exact multiple of 511 has no remainder page and stops here. If the
        // stream ends before `size` is covered, the copy stops with VXRA_OK and the rest of `mask`
        // keeps what the caller put there, which is zero when _InitializeDevice_Tumar calls.
        if (bytes == 0 || int64_t(k + 1) * kPage > streamBytes)
            break;
        const uint8_t* page = stream.data() + static_cast<size_t>(k) * kPage;
        // The sum covers all 511 bytes, also on the last page, of which only `bytes` are copied.
        if (ByteSum(page, kPayload) != page[kPayload])
            return VXRA_ERR_IO_INPUT;
        std::memcpy(mask + static_cast<size_t>(k) * kPayload, page, static_cast<size_t>(bytes));
    }
    return VXRA_OK;
}

bool CMainCapture::_LoadUniformityMask_Tumar(uint8_t* mask)
{
    const FrameGeometry& g = m_DeviceInfo.geometry;
    const size_t size = static_cast<size_t>(g.rawSize);
    const bool powerSave = m_CaptureProps.sensor.powerSaveMode != 0;
    const auto restartCamera = [&] {
        return _SensorOff() == VXRA_OK && _SensorOn() == VXRA_OK &&
               _InitializeCamera(g.cropX, g.cropY, g.rawWidth, g.rawHeight) == VXRA_OK;
    };
    // In power-save mode a failure leaves the sensor off. Otherwise the camera is started again,
    // because the mask transfer has reset the device and changed its registers.
    const auto fail = [&] {
        if (powerSave)
            _SensorOff();
        else
            restartCamera();
        return false;
    };
    if (powerSave && !restartCamera())
        return fail();
    m_DeviceInfo.state.bImageInitDone = 1;
    if (m_Cache.maskPath[0] != '\0') {
        const std::vector<uint8_t> cached = ReadMaskCacheFile(m_Cache.maskPath, size + 8);
        // A missing or short cache file yields fewer than `size` bytes and counts as a miss, so
        // the mask is then read from the device.
        if (cached.size() >= size) {
            std::memcpy(mask, cached.data(), size);
            _PostCallback(EventKind::InitProgress, 90);
            if (powerSave)
                _SensorOff();
            return true;
        }
    }
    _PostCallback(EventKind::InitProgress, 30);
    if (_ReadUniformityMask_Tumar(mask, g.rawSize) != VXRA_OK)
        return fail();
    _PostCallback(EventKind::InitProgress, 70);
    // The cache is written only after every page has passed its sum, so a broken transfer does not
    // end up in the file.
    if (m_Cache.maskPath[0] != '\0')
        WriteMaskCacheFile(m_Cache.maskPath, mask, size, 4);
    _PostCallback(EventKind::InitProgress, 90);
    if (powerSave)
        _SensorOff();
    return true;
}

namespace {

// The lens table of the reconstruction engine: read from the data cache file when it holds the table and
// its check word, else built (and the file written).
void ProvideLensTable(CMainCapture& engine)
{
    CVxAlgorithm& a = *engine.m_pAlgorithm;
    std::vector<uint32_t>& table = a.m_pSbd->m_finalRemap;
    const size_t bytes = table.size() * sizeof(uint32_t);
    const char* path = engine.m_Cache.dataPath;
    if (path[0] != '\0') {
        if (FILE* file = std::fopen(path, "rb")) {
            const size_t read = std::fread(table.data(), 1, bytes, file);
            std::fclose(file);
            // A short read or a wrong check word falls through to the build below, so a damaged
            // cache file costs time but does not reach the reconstruction.
            if (read == bytes && Cache_VerifyChecksum(reinterpret_cast<uint8_t*>(table.data()), table.size()))
                return;
        }
    }
    a.Tumar_BuildUndistortMap();
    // The check word is added even when there is no file to write, so the table in memory has the
    // same form whether it was loaded or built.
    Cache_AppendChecksum(reinterpret_cast<uint8_t*>(table.data()), table.size());
    if (path[0] == '\0')
        return;
    if (FILE* file = std::fopen(path, "wb")) {
        const bool written = std::fwrite(table.data(), 1, bytes, file) == bytes;
        // fclose is examined too, since buffered data may fail to reach the disk only then. An
        // incomplete file is removed, and the next start builds the table again.
        if (std::fclose(file) != 0 || !written)
            std::remove(path);
    }
}

} // namespace

void CMainCapture::_InitializeDevice_Tumar()
{
    ModelIdentity& identity = m_DeviceInfo.identity;
    // Stored before anything else because the mask, the touch command and later routines such as
    // _SetExposure_Tumar decide by this field.
    identity.firmwareVersion = _GetFirmwareVersion(true);
    const FrameGeometry& g = m_DeviceInfo.geometry;
    CVxAlgorithm& a = *m_pAlgorithm;
    uint8_t* mask = a.m_pUniformityImage.data();
    std::memset(mask, 0, static_cast<size_t>(m_DeviceInfo.features.maskSize));
    // A failed load leaves the buffer partly written: it is cleared, and the calibration sees no mask.
    if (m_DeviceInfo.features.bUseUniformityMask && identity.firmwareVersion >= kFirmwareMaskInFlash &&
        !_LoadUniformityMask_Tumar(mask))
        std::memset(mask, 0, static_cast<size_t>(m_DeviceInfo.features.maskSize));
    if (identity.firmwareVersion >= kFirmwareTouchCommands) {
        const uint8_t mode = 0xFE;
        _UsbBulkOutIn(kCommandTouchMode, &mode, 1, nullptr, 0);
    }
    _UsbBulkOutIn(kCommandWakeUp, nullptr, 0, nullptr, 0);
    a.m_nPpiHor = m_CaptureProps.calibration.ppi_hor;
    a.m_nPpiVer = m_CaptureProps.calibration.ppi_ver;
    if (m_DeviceInfo.features.bUndistortionMap)
        ProvideLensTable(*this);
    a.m_pSbd->Calibrate(mask);
    m_DeviceInfo.state.bImageInitDone = 1;
    a.Image_BuildContrastTables();
    // Without the touch hardware both switches are cleared, so StartTouchTracking_Tumar returns at
    // once and AnalyzeImageOfTumar takes the plain analysis, whatever the configuration asked for.
    if (!m_DeviceInfo.features.bATOF)
        m_CaptureProps.tof.tofEnabled = m_CaptureProps.tof.tofRollEnabled = 0;
    if (identity.firmwareVersion == kFirmwarePlWithDp &&
        std::strncmp(m_CaptureProps.strings.serialString, "1715", 4) == 0) {
        m_CaptureProps.tof.plWithDP = 1;
        _TraceLog(VXRA_OK, "=====> Detected Tumar PL with DP");
    }
    // Loading the mask can leave the sensor off in power-save mode, so the sensor is switched off
    // and on and the camera set up once more. None of the three results is examined.
    _SensorOff();
    _SensorOn();
    _InitializeCamera(g.cropX, g.cropY, g.rawWidth, g.rawHeight);
}

int CMainCapture::IsTumarWindowChanged()
{
    const int type = m_CaptureProps.request.imageType;
    // An image type outside 1 to 5 has no window to compare with, so it is reported as changed
    // without reading the registers.
    if (type < 1 || type > 5)
        return 1;
    const FrameGeometry& g = m_DeviceInfo.geometry;
    const Window w = type == 1 ? RollWindow(*this) : FlatWindow(*this, g.rawWidth, g.rawHeight);
    return WindowRegistersDiffer({w.row, w.column, w.height - 1, w.width - 1});
}

} // namespace vx::capture
