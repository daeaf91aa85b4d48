#include "zeph7.h"

#include "contact_sensor.h"
#include "device.h"
#include "sensor_bridge.h"

#include <algorithm>

namespace vxsim {
namespace {

constexpr int kWidth = 1600;
constexpr int kHeight = 1000;
constexpr int kCentreWidth = 800; // the rolled frames of the whole-frame protocol
constexpr size_t kPixels = static_cast<size_t>(kWidth) * kHeight;

// Device registers.
constexpr uint8_t kConfigure = 0x00;
constexpr uint8_t kStream = 0x01;
constexpr uint8_t kTransferCount = 0x07; // 0x07..0x09: half the frame's bytes, low byte first
constexpr uint8_t kFilmOff = 0x27;
constexpr uint8_t kMaskLength = 0x3C; // 0x3C..0x3E, low byte first
constexpr uint8_t kMaskStart = 0x38;
constexpr uint8_t kHalfSelect = 0x40; // half-frame protocol: 0 left halves, 1 right halves
constexpr uint8_t kTouchHigh = 0x60;
constexpr uint8_t kTouchLow = 0x61;
constexpr uint8_t kLevelHigh = 0x5A;
constexpr uint8_t kLevelLow = 0x5B;
constexpr uint8_t kFirmware = 0xF0;

constexpr uint8_t kLineSlave = 0xAA;
constexpr uint8_t kRevision = 1;

constexpr uint32_t kWholeFrameFirmware = 0x00090300;
constexpr uint32_t kTouchFirmware = 0x01000001;

// Light: a ridge in full contact gives this much (before the halving) at voltage code 200; the film is
// brighter at lower codes.
constexpr double kRidgeSignal = 190.0;
constexpr double kReferenceVoltage = 200.0;
constexpr double kVoltageSpan = 200.0;

// The analog touch readings, untouched and touched.
constexpr int kTouchIdle = 1500;
constexpr int kTouchPressed = 3000;
constexpr int kLevelIdle = 1200;
constexpr int kLevelPressed = 2600;

// The mask stream: pages of 511 bytes, their sum and 16 spare bytes.
constexpr MaskPages kMaskPages = {.lead = 0, .pageData = 511, .pageBytes = 528};

constexpr ColumnRun kStuckLit[] = {{300, 300, 8}, {1300, 620, 8}};
// Fingers are rolled in the upper 750 rows, where the rolled frames' window starts. The dark level and its
// fixed pattern stay below 25, which the half-level bytes carry exactly.
constexpr ContactSensor kSensor = {.width = kWidth,
                                   .height = kHeight,
                                   .leftEdgeLight = 0.9,
                                   .stuckLit = kStuckLit,
                                   .rollCentreRow = 375,
                                   .patternShare = 0.4};

uint32_t Firmware(const Device& device)
{
    return static_cast<uint32_t>(device.fpga[kFirmware]) << 24 | device.fpga[kFirmware + 1] << 16 |
           device.fpga[kFirmware + 2] << 8 | device.fpga[kFirmware + 3];
}

double FilmLight(const Device& device)
{
    return std::max(1.0 + (kReferenceVoltage - device.filmVoltage) / kVoltageSpan, 0.0);
}

// A byte carries half the level; the host keeps bytes below 25 as they are and doubles the others, so the
// levels from 25 to 49 have no byte of their own and go out as 24.
uint8_t HalfLevel(uint8_t level)
{
    if (level < 50) {
        return std::min<uint8_t>(level, 24);
    }
    return static_cast<uint8_t>(std::min(level / 2, 127));
}

// The frame as the sensor sees it now, halved.
std::vector<uint8_t> Exposure(Device& device)
{
    std::vector<uint8_t> frame = RenderContactFrame(device, kSensor, device.filmOn, kRidgeSignal * FilmLight(device));
    std::transform(frame.begin(), frame.end(), frame.begin(), HalfLevel);
    return frame;
}

// Columns [left, left + width) of every row.
std::vector<uint8_t> Columns(const std::vector<uint8_t>& frame, int left, int width)
{
    std::vector<uint8_t> out(static_cast<size_t>(width) * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        std::copy_n(frame.begin() + static_cast<size_t>(y) * kWidth + left, width,
                    out.begin() + static_cast<size_t>(y) * width);
    }
    return out;
}

std::vector<uint8_t> Zeph7Frame(Device& device)
{
    size_t bytes = 2 * (device.fpga[kTransferCount] | device.fpga[kTransferCount + 1] << 8 |
                        device.fpga[kTransferCount + 2] << 16);
    bool streaming = device.sensorPowered && device.fpga[kConfigure] == 0 && device.fpga[kStream] == 1;
    if (!streaming || bytes == 0) {
        return {};
    }
    std::vector<uint8_t> frame = Exposure(device);
    if (Firmware(device) < kWholeFrameFirmware) {
        if (device.fpga[kHalfSelect] != 0 || bytes != kPixels) {
            return {};
        }
        device.heldFrameHalf = Columns(frame, kWidth / 2, kWidth / 2);
        return Columns(frame, 0, kWidth / 2);
    }
    if (bytes == kPixels / 2) {
        return Columns(frame, (kWidth - kCentreWidth) / 2, kCentreWidth);
    }
    frame.resize(bytes, 0);
    return frame;
}

size_t MaskLength(const Device& device)
{
    return device.fpga[kMaskLength] | device.fpga[kMaskLength + 1] << 8 |
           static_cast<size_t>(device.fpga[kMaskLength + 2]) << 16;
}

// 06: 27 := 0 puts the film out, 38 := 1 sends the mask stream, 40 := 1 the right halves of the frame whose
// left halves went last.
constexpr FilmRegisters kFilmRegisters = {kFilmOff, kMaskStart, MaskLength, &kSensor, kMaskPages};

bool WriteRegister(Device& device, const Command& command, Replies& replies)
{
    if (!WriteFilmRegister(device, command, replies, kFilmRegisters)) {
        return false;
    }
    uint8_t reg = command.payload[0];
    uint8_t value = command.payload[2];
    if (reg == kHalfSelect && value == 1 && !device.heldFrameHalf.empty()) {
        replies.Add(kFramePipe, std::move(device.heldFrameHalf));
        device.heldFrameHalf.clear();
    }
    return true;
}

// The touch sensor's registers follow the finger; the others read as written.
int TouchRegister(const Device& device, uint8_t reg)
{
    bool touched = device.FingerOnPlaten();
    int touch = touched ? kTouchPressed : kTouchIdle;
    int level = touched ? kLevelPressed : kLevelIdle;
    switch (reg) {
    case kTouchHigh:
        return touch >> 8;
    case kTouchLow:
        return touch & 0xFF;
    case kLevelHigh:
        return level >> 8;
    case kLevelLow:
        return level & 0xFF;
    default:
        return -1;
    }
}

bool ReadRegister(Device& device, const Command& command, Replies& replies)
{
    const auto& p = command.payload;
    int touch = p.size() == 2 && p[1] == 1 && Firmware(device) >= kTouchFirmware ? TouchRegister(device, p[0]) : -1;
    if (touch < 0) {
        return RunSharedCommand(device, command, replies);
    }
    replies.Add(kReplyPipe, {static_cast<uint8_t>(touch)});
    return true;
}

// 25 [address, 1]: one byte of the byte memory.
bool ReadByteMemory(Device& device, const Command& command, Replies& replies)
{
    const auto& p = command.payload;
    if (p.size() != 2 || p[1] != 1) {
        return false;
    }
    replies.Add(kReplyPipe, {device.byteMemory[p[0]]});
    return true;
}

// Commands that take one byte and answer nothing: 29 (FF), 2A (the touch state's reset) and 77 (the touch
// sensor's film code).
template <uint8_t Only> bool OneByte(Device&, const Command& command, Replies&)
{
    return command.payload.size() == 1 && (Only == 0 || command.payload[0] == Only);
}

constexpr CommandEntry kCommands[] = {
    {0x05, kCommandPipe, ReadRegister},
    {0x06, kCommandPipe, WriteRegister},
    {0x20, kCommandPipe, ReadSensorRevision<kRevision>},
    {0x21, kCommandPipe, WriteBridgeRegister<kImageSensor, kRevisionSlave, kLineSlave>},
    {0x25, kCommandPipe, ReadByteMemory},
    {0x29, kCommandPipe, OneByte<0xFF>},
    {0x2A, kCommandPipe, OneByte<0x00>},
    {0x77, kCommandPipe, OneByte<0>},
};

const Family kZeph7Families[] = {
    {
        .deviceType = 12,
        .name = "ZEPH-7",
        .productId = 0x1500,
        .eepromWriteProtect = false,
        .properties = {"ZEPH-7", "", "Z7-1", "", "", "", "1.0.0", "A", "", ""},
        .firmware = {1, 0, 0, 0}, // frames whole, no touch sensor; tests write F0..F3 for other generations
        .frameIntervalMs = 50,
        .powerOnFilmVoltage = 255,
        .fpgaDefaults = {},
        .calibrationBlock = kPlainCalibration,
        .commands = kCommands,
        .produceFrame = Zeph7Frame,
    },
};

} // namespace

std::span<const Family> Zeph7Families()
{
    return kZeph7Families;
}

} // namespace vxsim
