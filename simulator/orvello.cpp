#include "orvello.h"

#include "device.h"
#include "sensor.h"

#include <algorithm>

namespace vxsim {
namespace {

// Sensor registers (command 1B [register, value]): the window 0x41..0x48 (first column, columns less one,
// first row, rows less one, high byte first), the exposure 0x30/0x31, the gain code 0x32.
constexpr uint8_t kWindowRegisters = 0x41;
constexpr uint8_t kExposureHigh = 0x30;
constexpr uint8_t kGain = 0x32;

// Touch frames (command 06): [5, on] switches binning on, [6, level] picks 2 x 2 (0) or 4 x 4 (1).
constexpr uint8_t kTouchSwitch = 5;
constexpr uint8_t kTouchLevel = 6;
constexpr uint32_t kFirmwareWithTouchFrames = 0x10102; // earlier firmware takes the command and sends full frames

// Full contact at the library's start point: exposure 1279, the gain code of contrast 21, film voltage 120
// (level 11). A lower film voltage lights the film more.
constexpr double kRidgeSignal = 120.0;
constexpr double kReferenceExposure = 1279.0;
constexpr double kReferenceGain = 48.0;
constexpr double kReferenceFilmDrop = 255.0 - 120.0;
constexpr int kFilmOff = 2;

// The mask stream: 4 header bytes, then pages of 511 mask bytes and their 8-bit sum, padded to the stream
// length.
constexpr size_t kStreamBytes = 1001984;
constexpr size_t kStreamHeader = 4;
constexpr size_t kPageBytes = 528;
constexpr size_t kMaskBytesPerPage = 511;

int Register16(const Device& device, uint8_t high)
{
    return (device.sensor[high] & 0xFF) << 8 | (device.sensor[high + 1] & 0xFF);
}

double OrvelloSignal(const Device& device)
{
    if (device.filmMode == kFilmOff) {
        return 0.0;
    }
    const double exposure = Register16(device, kExposureHigh) / kReferenceExposure;
    const double gain = (device.sensor[kGain] & 0xFF) / kReferenceGain;
    const double film = std::max(255 - device.filmVoltage, 0) / kReferenceFilmDrop;
    return kRidgeSignal * exposure * gain * film;
}

// An 1280 x 1200 array at about 960 ppi; the library's window, 880 x 1100 from column 359 and row 50, holds
// the 400 x 500 platen at 500 ppi through the lens its map is made for.
constexpr SensorModel kOrvelloSensor = {
    .arrayWidth = 1280,
    .arrayHeight = 1200,
    .nominalRow = 50,
    .nominalColumn = 359,
    .windowWidth = 880,
    .windowHeight = 1100,
    .rowSign = -1,
    .columnSign = 1,
    .lens =
        {.ax = 384, .ay = 479, .ox = 56, .oy = 71, .c0 = 1.0025, .c4 = 0.0025, .finalWidth = 400, .finalHeight = 500},
    .signalLevel = OrvelloSignal,
};

SensorWindow WindowOf(const Device& device)
{
    const int column = Register16(device, kWindowRegisters);
    const int width = Register16(device, kWindowRegisters + 2) + 1;
    const int row = Register16(device, kWindowRegisters + 4);
    const int height = Register16(device, kWindowRegisters + 6) + 1;
    return {row, column, height, width};
}

// The mean of each block of bin x bin pixels, as the sensor bins them.
std::vector<uint8_t> Binned(const std::vector<uint8_t>& frame, int width, int height, int bin)
{
    const int w = width / bin, h = height / bin;
    std::vector<uint8_t> out(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int sum = 0;
            for (int dy = 0; dy < bin; ++dy)
                for (int dx = 0; dx < bin; ++dx)
                    sum += frame[static_cast<size_t>(y * bin + dy) * width + x * bin + dx];
            out[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(sum / (bin * bin));
        }
    return out;
}

bool Sized(const Command& command, size_t length)
{
    return command.payload.size() == length;
}

bool WriteRegister(Device& device, const Command& command, Replies&)
{
    if (!Sized(command, 2)) {
        return false;
    }
    device.sensor[command.payload[0]] = command.payload[1];
    return true;
}

// 19 00: one frame of the window, binned while the touch frames are on. A sensor without power sends none.
bool Trigger(Device& device, const Command& command, Replies& replies)
{
    if (!Sized(command, 1) || command.payload[0] != 0) {
        return false;
    }
    if (!device.sensorPowered) {
        return true;
    }
    const SensorWindow window = WindowOf(device);
    std::vector<uint8_t> frame = RenderFrame(device, kOrvelloSensor, window);
    if (device.fpga[kTouchSwitch] == 1 && device.FirmwareWord() >= kFirmwareWithTouchFrames) {
        frame = Binned(frame, window.width, window.height, device.fpga[kTouchLevel] == 0 ? 2 : 4);
    }
    replies.Add(kFramePipe, std::move(frame));
    return true;
}

// 06 [5, on] and [6, level] are the touch frames; the three-byte form is the shared register write.
bool TouchFrames(Device& device, const Command& command, Replies&)
{
    const auto& p = command.payload;
    if (Sized(command, 2) && ((p[0] == kTouchSwitch && p[1] <= 1) || (p[0] == kTouchLevel && p[1] <= 1))) {
        device.fpga[p[0]] = p[1];
        return true;
    }
    if (Sized(command, 3) && p[1] == 1 && p[0] < 0xF0) {
        device.fpga[p[0]] = p[2];
        return true;
    }
    return false;
}

// 33: the mask of the factory window as a stream on the frame pipe.
bool MaskStream(Device& device, const Command& command, Replies& replies)
{
    if (!Sized(command, 0)) {
        return false;
    }
    const SensorModel& sensor = kOrvelloSensor;
    const FactoryWindow factory = FactoryWindowOf(device, sensor);
    const size_t maskBytes = static_cast<size_t>(sensor.windowWidth) * sensor.windowHeight;
    std::vector<uint8_t> stream(kStreamBytes, 0);
    for (size_t k = 0; k < maskBytes; ++k) {
        const size_t page = k / kMaskBytesPerPage, at = k % kMaskBytesPerPage;
        const int x = static_cast<int>(k % sensor.windowWidth), y = static_cast<int>(k / sensor.windowWidth);
        uint8_t* pageStart = stream.data() + kStreamHeader + page * kPageBytes;
        pageStart[at] = UniformityMaskAt(sensor, factory, x, y);
        pageStart[kMaskBytesPerPage] = static_cast<uint8_t>(pageStart[kMaskBytesPerPage] + pageStart[at]);
    }
    replies.Add(kFramePipe, std::move(stream));
    return true;
}

// 34: the end of the mask stream, answered with one byte.
bool MaskDone(Device&, const Command& command, Replies& replies)
{
    if (!Sized(command, 0)) {
        return false;
    }
    replies.Add(kReplyPipe, {1});
    return true;
}

constexpr CommandEntry kOrvelloCommands[] = {
    {0x06, kCommandPipe, TouchFrames}, {0x19, kCommandPipe, Trigger},  {0x1B, kCommandPipe, WriteRegister},
    {0x33, kCommandPipe, MaskStream},  {0x34, kCommandPipe, MaskDone},
};

constexpr int kFrameIntervalMs = 60;

const Family kOrvelloFamilies[] = {
    {
        .deviceType = 7,
        .name = "ORVELLO",
        .productId = 0x1100,
        .properties = {"ORVELLO", "", "OV-1", "", "", "", "1.1.1", "A", "", ""},
        .firmware = {1, 1, 1, 0},
        .sensor = &kOrvelloSensor,
        .frameIntervalMs = kFrameIntervalMs,
        .powerOnFilmVoltage = 120,
        .fpgaDefaults = {},
        .calibrationBlock = kPlainCalibration,
        .commands = kOrvelloCommands,
    },
};

} // namespace

std::span<const Family> OrvelloFamilies()
{
    return kOrvelloFamilies;
}

} // namespace vxsim
