#include "tarven.h"

#include "device.h"
#include "flash.h"
#include "sensor.h"

#include <algorithm>
#include <cmath>

namespace vxsim {
namespace {

// Device registers.
constexpr uint8_t kKeyTransfer = 0x30; // 1: a key block comes on pipe 2
constexpr uint8_t kCipherReady = 0x32; // 1: the cipher holds a key
constexpr uint8_t kEncrypt = 0x33;     // 1: frames go out encrypted
constexpr uint8_t kFilmEnable = 0xA0;  // TARVEN MINI: the film's drive (0 dark); one-hot level on old firmware
constexpr uint8_t kFlashStart = 0x24;

// Sensor registers.
constexpr uint16_t kWindowRow = 1;
constexpr uint16_t kWindowColumn = 2;
constexpr uint16_t kWindowLastRow = 3;
constexpr uint16_t kWindowLastColumn = 4;
constexpr uint16_t kExposure = 9;
constexpr uint16_t kGain = 0x35;

// The encrypted part of a frame starts behind its first two bytes.
constexpr size_t kPlainLead = 2;

constexpr double kRidgeSignal = 70.0; // full contact at the reference settings below
constexpr double kReferenceExposure = 3000.0;
constexpr double kReferenceGain = 115.0; // gain code of contrast 21
constexpr int kFilmOff = 2;              // film mode (command 14) that darkens the film

// The gain register holds an analog gain in its low byte and a digital multiplier less one above it.
double GainFactor(const Device& device)
{
    uint16_t code = device.sensor[kGain];
    return (code & 0xFF) / kReferenceGain * (1 + (code >> 8));
}

double ExposureFactor(const Device& device)
{
    return device.sensor[kExposure] / kReferenceExposure;
}

// TARVEN drives its film with a level (command 16, 0..15); the film is as bright as at the reference with 6.
double TarvenFilm(const Device& device)
{
    return device.filmMode == kFilmOff ? 0.0 : (2.0 + device.filmVoltage) / 8.0;
}

// TARVEN MINI drives its film by voltage (command 16): a lower value lights it more. Firmware before 1.1.1 has
// no voltage command; its drive register holds a one-hot level from 9 up instead.
double MiniFilm(const Device& device, double referenceDrop)
{
    uint8_t drive = device.fpga[kFilmEnable];
    if (drive == 0) {
        return 0.0;
    }
    if (device.FirmwareWord() < 0x10101) {
        return (6.0 + std::log2(drive)) / 6.0;
    }
    return std::max(255 - device.filmVoltage, 0) / referenceDrop;
}

double TarvenSignal(const Device& device)
{
    return kRidgeSignal * GainFactor(device) * ExposureFactor(device) * TarvenFilm(device);
}

// A TARVEN MINI's film is as bright as TARVEN's reference at its power-on voltage.
template <int PowerOnVoltage> double MiniSignal(const Device& device)
{
    return kRidgeSignal * GainFactor(device) * ExposureFactor(device) * MiniFilm(device, 255.0 - PowerOnVoltage);
}

// Types 1 and 5: a 1600 x 1200 array seen through the lens for which the library's map is made (with no
// resolution correction). Type 6: a 2592 x 1944 array with its own lens, the window in its middle.
constexpr SensorModel kTarvenSensor = {
    .arrayWidth = 1600,
    .arrayHeight = 1200,
    .nominalRow = 86,
    .nominalColumn = 208,
    .windowWidth = 1088,
    .windowHeight = 1022,
    .rowSign = -1,
    .columnSign = 1,
    .lens = {.ax = 542, .ay = 509, .ox = 2, .oy = 2, .c0 = 1.01, .c4 = 0.01, .finalWidth = 800, .finalHeight = 750},
    .signalLevel = TarvenSignal,
};
constexpr SensorModel WithSignal(SensorModel sensor, double (*signalLevel)(const Device&))
{
    sensor.signalLevel = signalLevel;
    return sensor;
}
constexpr SensorModel kMini5Sensor = WithSignal(kTarvenSensor, MiniSignal<185>);
constexpr SensorModel kMini6Sensor = {
    .arrayWidth = 2592,
    .arrayHeight = 1944,
    .nominalRow = 461,
    .nominalColumn = 752,
    .windowWidth = 1088,
    .windowHeight = 1022,
    .rowSign = 1,
    .columnSign = -1,
    .lens = {.ax = 533, .ay = 500, .ox = 2, .oy = 2, .c0 = 1.01, .c4 = 0.01, .finalWidth = 800, .finalHeight = 750},
    .signalLevel = MiniSignal<201>,
};

SensorWindow WindowOf(const Device& device)
{
    return {device.sensor[kWindowRow], device.sensor[kWindowColumn], device.sensor[kWindowLastRow] + 1,
            device.sensor[kWindowLastColumn] + 1};
}

// The FPGA sends as many bytes a frame as its size registers say, of the window that the sensor registers
// select: a size that does not match the window cuts the window short or pads it with zeros.
std::vector<uint8_t> TarvenFrame(Device& device)
{
    size_t size = device.StreamedFrameBytes();
    if (size == 0) {
        return {};
    }
    std::vector<uint8_t> frame = RenderFrame(device, *device.Model().sensor, WindowOf(device));
    frame.resize(size, 0);
    device.lastPlainFrame = frame;
    if (device.fpga[kEncrypt] == 1 && device.cipher.HasKey() && size > kPlainLead) {
        device.cipher.EncryptBlocks(std::span<uint8_t>(frame).subspan(kPlainLead));
    }
    return frame;
}

bool TouchState(Device& device, const Command& command, Replies& replies)
{
    if (!command.payload.empty()) {
        return false;
    }
    replies.Add(kReplyPipe, {static_cast<uint8_t>(device.FingerOnPlaten() ? 1 : 0)});
    return true;
}

// Types 1 and 6 take no key: their cipher register reads ready at once, so the set-up does not wait for it.
// Type 5 is ready once it holds a key. The gain register starts at the code of contrast 21.
constexpr RegisterValue kReadyAtOnce[] = {{kCipherReady, 1}};
constexpr RegisterValue kAwaitingKey[] = {{kCipherReady, 0}};
constexpr RegisterValue kSensorPowerOn[] = {{kGain, 0x73}};

constexpr CommandEntry kTarvenCommands[] = {
    {0x15, kCommandPipe, TouchState},
    {0xD7, kFlashOutPipe, FlashStatus},
    {0xE8, kFlashOutPipe, FlashPageRead},
};

constexpr int kFrameIntervalMs = 50;

// What sets the three types apart; the rest of a row is the family's.
struct TarvenType
{
    int deviceType;
    std::string_view name;
    uint16_t productId;
    std::string_view model;   // property id 2
    std::string_view version; // property id 6; the firmware registers say the same
    uint8_t firmware[4];
    const SensorModel* sensor;
    int powerOnFilmVoltage;
    bool takesKey; // an image cipher whose key comes as a wrapped block
};

constexpr Family TarvenRow(const TarvenType& type)
{
    return {
        .deviceType = type.deviceType,
        .name = type.name,
        .productId = type.productId,
        .properties = {type.name, "", type.model, "", "", "", type.version, "A", "", ""},
        .firmware = {type.firmware[0], type.firmware[1], type.firmware[2], type.firmware[3]},
        .sensor = type.sensor,
        .frameIntervalMs = kFrameIntervalMs,
        .powerOnFilmVoltage = type.powerOnFilmVoltage,
        .fpgaDefaults = type.takesKey ? kAwaitingKey : kReadyAtOnce,
        .sensorDefaults = kSensorPowerOn,
        .calibrationBlock = kPlainCalibration,
        .commands = kTarvenCommands,
        .takeBlock = type.takesKey ? TakeKeyBlock : nullptr,
        .fpgaWritten = type.takesKey ? KeyRegisters : nullptr,
        .produceFrame = TarvenFrame,
    };
}

const Family kTarvenFamilies[] = {
    TarvenRow({1, "TARVEN", 0x1005, "TV-2", "1.2.0", {1, 2, 0, 0}, &kTarvenSensor, 6, false}),
    TarvenRow({5, "TARVEN MINI", 0x1020, "TM-5", "1.1.1", {1, 1, 1, 0}, &kMini5Sensor, 185, true}),
    TarvenRow({6, "TARVEN MINI", 0x1021, "TM-6", "1.1.1", {1, 1, 1, 0}, &kMini6Sensor, 201, false}),
};

} // namespace

// While a key transfer is open and no flash transfer is armed, the next frame on pipe 2 is the key block.
BlockResult TakeKeyBlockAt(Device& device, uint8_t keyRegisters, int pipe, std::span<const uint8_t> frame)
{
    if (pipe != kFlashOutPipe || device.fpga[keyRegisters] != 1 || device.fpga[kFlashStart] == 1) {
        return BlockResult::NotMine;
    }
    if (frame.size() != kKeyBlockSize || !device.keyBlock.empty()) {
        return BlockResult::Malformed;
    }
    device.keyBlock.assign(frame.begin(), frame.end());
    return BlockResult::Taken;
}

// Opening a key transfer drops the ready flag; the latch installs the block, and the cipher is ready again
// only when the block unwrapped. The cipher keeps its last key until a new one unwraps.
void KeyRegistersAt(Device& device, uint8_t keyRegisters, uint8_t reg, uint8_t value)
{
    const uint8_t transfer = keyRegisters;
    const uint8_t latch = keyRegisters + 1;
    const uint8_t ready = keyRegisters + 2;
    if (reg == transfer && value == 1) {
        device.fpga[ready] = 0;
        device.keyBlock.clear();
    }
    if (reg == latch && value == 1) {
        bool installed = device.keyBlock.size() == kKeyBlockSize &&
                         device.cipher.InstallWrappedKey(std::span<const uint8_t, kKeyBlockSize>(device.keyBlock));
        device.fpga[ready] = installed ? 1 : 0;
        device.keyBlock.clear();
    }
}

BlockResult TakeKeyBlock(Device& device, int pipe, std::span<const uint8_t> frame)
{
    return TakeKeyBlockAt(device, kKeyTransfer, pipe, frame);
}

void KeyRegisters(Device& device, uint8_t reg, uint8_t value)
{
    KeyRegistersAt(device, kKeyTransfer, reg, value);
}

std::span<const Family> TarvenFamilies()
{
    return kTarvenFamilies;
}

} // namespace vxsim
