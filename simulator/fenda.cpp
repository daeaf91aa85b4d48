#include "fenda.h"

#include "device.h"
#include "sensor.h"

#include <algorithm>

namespace vxsim {
namespace {

constexpr int kFendaFramePipe = 2; // the driver's pipe of the frames
constexpr int kProbeReplyType9 = 0x12;
constexpr int kProbeReplyType8 = 0x08;
constexpr uint8_t kEepromReadForm = 0x8C;

// Type 8 sends W + 20 lines of H + 72 bytes: a covered reference band in columns 0..54, the sensing area from
// line 20 and column 72. Its registers: 0x25 exposure, 0x30 gain code; 0x26, 0x27, 0x01, 0x31..0x33 and
// 0x40..0x43 are taken and kept, their meaning is unknown.
constexpr int kType8LineMargin = 20;
constexpr int kType8ColumnMargin = 72;
constexpr uint8_t kType8Exposure = 0x25;
constexpr uint8_t kType8Gain = 0x30;
constexpr double kType8RidgeSignal = 150.0; // full contact at gain code 255 and exposure 6
constexpr double kType8ReferenceExposure = 6.0;

// Type 9: a 1600 x 1200 array read 2 x 2 binned through the window of registers 0x41..0x48 (first row, rows,
// first column, columns, each stored less one); 0x30 and 0x31 the exposure, 0x32 the gain.
constexpr uint8_t kType9WindowRegisters = 0x41;
constexpr uint8_t kType9ExposureHigh = 0x30;
constexpr uint8_t kType9ExposureLow = 0x31;
constexpr uint8_t kType9Gain = 0x32;
constexpr double kType9RidgeSignal = 190.0; // full contact at exposure 1152 and gain 119
constexpr double kType9ReferenceExposure = 1152.0;
constexpr double kType9ReferenceGain = 119.0;
constexpr int kBinning = 2;

double Type8Signal(const Device& device)
{
    return kType8RidgeSignal * device.fpga[kType8Gain] / 255.0 * device.fpga[kType8Exposure] / kType8ReferenceExposure;
}

double Type9Signal(const Device& device)
{
    const int exposure = device.fpga[kType9ExposureHigh] << 8 | device.fpga[kType9ExposureLow];
    return kType9RidgeSignal * exposure / kType9ReferenceExposure * device.fpga[kType9Gain] / kType9ReferenceGain;
}

// Type 8 sees 360 x 440 pixels at 620 ppi; the lens is made for the 288 x 352 platen at 500 ppi. Neither
// sensor's result is corrected by a uniformity mask, so both are lit evenly.
constexpr SensorModel kType8Sensor = {
    .arrayWidth = 360,
    .arrayHeight = 440,
    .nominalRow = 0,
    .nominalColumn = 0,
    .windowWidth = 360,
    .windowHeight = 440,
    .rowSign = 1,
    .columnSign = 1,
    .lens =
        {.ax = 180, .ay = 220, .ox = -0.5, .oy = -0.5, .c0 = 1.0, .c4 = 1e-9, .finalWidth = 288, .finalHeight = 352},
    .signalLevel = Type8Signal,
    .evenlyLit = true,
};

// Type 9 in binned pixels: 600 x 800 at 540 ppi; with zero offsets the library's window is the nominal one.
// Its calibration block trims 5 columns and 6 rows, which brings the window to 500 ppi.
constexpr SensorModel kType9Sensor = {
    .arrayWidth = 1200 / kBinning,
    .arrayHeight = 1600 / kBinning,
    .nominalRow = 443 / kBinning,
    .nominalColumn = 293 / kBinning,
    .windowWidth = 316,
    .windowHeight = 386,
    .rowSign = -1,
    .columnSign = -1,
    .lens = {.ax = 155.52,
             .ay = 190.08,
             .ox = 2.0,
             .oy = 2.42,
             .c0 = 1.0,
             .c4 = 1e-9,
             .finalWidth = 288,
             .finalHeight = 352},
    .signalLevel = Type9Signal,
    .evenlyLit = true,
};

uint16_t Little16(std::span<const uint8_t> bytes, size_t at)
{
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

bool Sized(const Command& command, size_t length)
{
    return command.payload.size() == length;
}

// The covered parts of a frame: the dark level with a fixed column pattern.
uint8_t CoveredLevel(int line, int column)
{
    return static_cast<uint8_t>(7 + (line * 7 + column * 13) % 3);
}

// Type 8: the sensing area rendered upright, then written as the lines the sensor sends: line L, column K
// shows the upright pixel of row H - 1 - K, column W - 1 - L.
std::vector<uint8_t> Type8Frame(Device& device, int lines, int lineLength)
{
    const SensorModel& sensor = kType8Sensor;
    const int width = lines - kType8LineMargin, height = lineLength - kType8ColumnMargin;
    std::vector<uint8_t> frame(static_cast<size_t>(lines) * lineLength);
    for (int line = 0; line < lines; ++line)
        for (int column = 0; column < lineLength; ++column)
            frame[static_cast<size_t>(line) * lineLength + column] = CoveredLevel(line, column);
    if (width != sensor.windowWidth || height != sensor.windowHeight)
        return frame; // a window the sensing area does not fill stays covered
    const std::vector<uint8_t> upright = RenderFrame(device, sensor, {0, 0, height, width});
    for (int line = kType8LineMargin; line < lines; ++line)
        for (int column = kType8ColumnMargin; column < lineLength; ++column)
            frame[static_cast<size_t>(line) * lineLength + column] =
                upright[static_cast<size_t>(lineLength - 1 - column) * width + (lines - 1 - line)];
    return frame;
}

int WindowRegister(const Device& device, int pair)
{
    const uint8_t at = static_cast<uint8_t>(kType9WindowRegisters + 2 * pair);
    return (device.fpga[at] << 8 | device.fpga[at + 1]) + 1;
}

// Type 9: the binned window of the registers, upright, sent as W lines of H bytes: line x, byte y shows the
// upright pixel of row H - 1 - y, column x. A request larger than the window is padded with the dark level.
std::vector<uint8_t> Type9Frame(Device& device, int lines, int lineLength)
{
    const SensorWindow window = {WindowRegister(device, 0) / kBinning, WindowRegister(device, 2) / kBinning,
                                 WindowRegister(device, 1) / kBinning, WindowRegister(device, 3) / kBinning};
    const std::vector<uint8_t> upright = RenderFrame(device, kType9Sensor, window);
    std::vector<uint8_t> frame(static_cast<size_t>(lines) * lineLength);
    for (int x = 0; x < lines; ++x)
        for (int y = 0; y < lineLength; ++y) {
            const int row = lineLength - 1 - y;
            const bool inside = row < window.height && x < window.width;
            frame[static_cast<size_t>(x) * lineLength + y] =
                inside ? upright[static_cast<size_t>(row) * window.width + x] : CoveredLevel(x, y);
        }
    return frame;
}

// 00 letter: 'f' the USB speed (first byte 1: high speed), 'm' reset, 'n' the film or set-up step.
bool Letter(Device&, const Command& command, Replies& replies)
{
    if (!Sized(command, 1))
        return false;
    switch (command.payload[0]) {
    case 'f':
        replies.Add(kReplyPipe, {1, 0, 0});
        return true;
    case 'm':
    case 'n':
        return true;
    default:
        return false;
    }
}

// 01: 'q' b the film (b 0 lights it), FA 0/1 the EEPROM protection, and the one-byte steps 2 and 'n' that
// frame the type 9 set-up.
bool Switch(Device& device, const Command& command, Replies&)
{
    const auto& p = command.payload;
    if (Sized(command, 2) && p[0] == 'q' && p[1] <= 1) {
        device.filmOn = p[1] == 0;
        return true;
    }
    if (Sized(command, 2) && p[0] == 0xFA && p[1] <= 1) {
        device.eepromWritable = p[1] == 0;
        return true;
    }
    if (Sized(command, 1) && (p[0] == 2 || p[0] == 'n')) {
        device.sensorPowered = p[0] == 'n';
        return true;
    }
    return false;
}

bool RegisterWrite(Device& device, const Command& command)
{
    if (!Sized(command, 3) || command.payload[0] != 'g')
        return false;
    device.fpga[command.payload[1]] = command.payload[2];
    return true;
}

// 02: 'g' register value (type 8), 0F id a property string, 68 01 the sensor probe.
bool Inner(Device& device, const Command& command, Replies& replies)
{
    const auto& p = command.payload;
    if (Sized(command, 2) && p[0] == 0x0F) {
        ReplyPropertyString(device, p[1], replies);
        return true;
    }
    if (Sized(command, 2) && p[0] == 0x68 && p[1] == 0x01) {
        const bool second = device.Model().deviceType == 9;
        replies.Add(kReplyPipe, {static_cast<uint8_t>(second ? kProbeReplyType9 : kProbeReplyType8)});
        return true;
    }
    return device.Model().deviceType == 8 && RegisterWrite(device, command);
}

// 03: 8C address lo, hi (5 bits), length an EEPROM read; 'g' register value (type 9); 'p' and three LED bits.
bool Memory(Device& device, const Command& command, Replies& replies)
{
    const auto& p = command.payload;
    if (Sized(command, 4) && p[0] == kEepromReadForm) {
        const size_t address = p[1] | (p[2] & 0x1F) << 8;
        const size_t length = p[3];
        if (address + length > device.eeprom.size())
            return false;
        replies.Add(kReplyPipe,
                    std::vector<uint8_t>(device.eeprom.begin() + address, device.eeprom.begin() + address + length));
        return true;
    }
    if (Sized(command, 4) && p[0] == 'p' && p[1] <= 1 && p[2] <= 1 && p[3] <= 1) {
        device.ledMask = p[1] << 4 | p[2] << 5 | p[3] << 6;
        return true;
    }
    return device.Model().deviceType == 9 && RegisterWrite(device, command);
}

// 08 'k' top-20, left, lines, line length: the type 8 window, which the sensor takes as it is.
bool Window(Device& device, const Command& command, Replies&)
{
    return device.Model().deviceType == 8 && Sized(command, 9) && command.payload[0] == 'k';
}

// 09 'i' and the window: one frame on the frame pipe. Type 8 names its lines last, type 9 first.
bool FrameRequest(Device& device, const Command& command, Replies& replies)
{
    const auto& p = command.payload;
    if (!Sized(command, 10) || p[0] != 'i')
        return false;
    const bool type8 = device.Model().deviceType == 8;
    const int lines = type8 ? Little16(p, 7) : Little16(p, 5);
    const int lineLength = type8 ? Little16(p, 5) : Little16(p, 7);
    if (lines <= 0 || lineLength <= 0)
        return false;
    replies.Add(kFendaFramePipe, type8 ? Type8Frame(device, lines, lineLength) : Type9Frame(device, lines, lineLength));
    return true;
}

constexpr CommandEntry kFendaCommands[] = {
    {0x00, kCommandPipe, Letter}, {0x01, kCommandPipe, Switch}, {0x02, kCommandPipe, Inner},
    {0x03, kCommandPipe, Memory}, {0x08, kCommandPipe, Window}, {0x09, kCommandPipe, FrameRequest},
};

// The module signatures at EEPROM address 0: FENDA-220 (type 8, no LEDs) and FENDA-340 (type 9, LEDs, film).
constexpr uint8_t kSignature220[] = {0xc2, 0x3f, 0x11, 0x04, 0x10, 0x00, 0x00, 0x40, 0x00, 0x06, 0x00,
                                     0x00, 0x02, 0x0a, 0xb8, 0x02, 0x07, 0xae, 0x00, 0x03, 0x00, 0x33,
                                     0x02, 0x09, 0xfc, 0x00, 0x03, 0x00, 0x43, 0x02, 0x0a, 0x00};
constexpr uint8_t kSignature340[] = {0xc2, 0x3f, 0x11, 0x04, 0x10, 0x00, 0x00, 0x40, 0x00, 0x06, 0x00,
                                     0x00, 0x02, 0x0a, 0x10, 0x02, 0x0b, 0xb8, 0x00, 0x03, 0x00, 0x33,
                                     0x02, 0x0e, 0x33, 0x00, 0x03, 0x00, 0x43, 0x02, 0x08, 0x00};

// Type 9's version 4 block trims the frame with ppi_hor 5 and ppi_ver 6; type 8's is all zero.
constexpr uint8_t kType9Calibration[] = {0xF1, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,
                                         0x00, 0x00, 0x05, 0x06, 0x00, 0x0F, 0xF2};

// The sensor presets the library starts from: full gain at the short exposure.
constexpr RegisterValue kType8PowerOn[] = {{kType8Exposure, 6}, {kType8Gain, 255}};
constexpr RegisterValue kType9PowerOn[] = {{kType9ExposureHigh, 4}, {kType9ExposureLow, 128}, {kType9Gain, 119}};

constexpr int kFrameIntervalMs = 50;

const Family kFendaFamilies[] = {
    {
        .deviceType = 8,
        .name = "FENDA",
        .productId = 0x1004,
        .usesKernelDriver = true,
        .properties = {"FENDA", "", "", "", "", "", "1.0.0", "", "", ""},
        .firmware = {},
        .sensor = &kType8Sensor,
        .frameIntervalMs = kFrameIntervalMs,
        .fpgaDefaults = kType8PowerOn,
        .calibrationBlock = kPlainCalibration,
        .commands = kFendaCommands,
        .eepromStart = kSignature220,
    },
    {
        .deviceType = 9,
        .name = "FENDA",
        .productId = 0x1004,
        .usesKernelDriver = true,
        .properties = {"FENDA", "", "", "", "", "", "2.0.0", "", "", ""},
        .firmware = {},
        .sensor = &kType9Sensor,
        .frameIntervalMs = kFrameIntervalMs,
        .fpgaDefaults = kType9PowerOn,
        .calibrationBlock = kType9Calibration,
        .commands = kFendaCommands,
        .eepromStart = kSignature340,
    },
};

} // namespace

std::span<const Family> FendaFamilies()
{
    return kFendaFamilies;
}

} // namespace vxsim
