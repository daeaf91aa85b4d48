#include "tumar.h"

#include "device.h"
#include "sensor.h"
#include "tarven.h"

#include <algorithm>
#include <cmath>

namespace vxsim {
namespace {

// Device registers.
constexpr uint8_t kConfigure = 0x00;    // 1 while the frame size is set up
constexpr uint8_t kStream = 0x01;       // 1: frames flow on the frame pipe
constexpr uint8_t kFrameSize = 0x07;    // 0x07..0x09: bytes a frame, low byte first
constexpr uint8_t kMaskSend = 0x28;     // 1: the uniformity mask stream goes out on pipe 5
constexpr uint8_t kMaskLength = 0x2C;   // 0x2C..0x2E: bytes of that stream, low byte first
constexpr uint8_t kKeyRegisters = 0x40; // 0x40 opens a key transfer, 0x41 unwraps it, 0x42 reads 1 once held
constexpr uint8_t kCipherReady = 0x42;
constexpr uint8_t kEncrypt = 0x43;  // 1: frames go out encrypted, every 16-byte block on its own
constexpr uint8_t kFirmware = 0xF0; // 0xF0..0xF3: major, minor, patch, build

// Sensor registers.
constexpr uint16_t kWindowRow = 1;
constexpr uint16_t kWindowColumn = 2;
constexpr uint16_t kWindowLastRow = 3;
constexpr uint16_t kWindowLastColumn = 4;
constexpr uint16_t kExposure = 9;
constexpr uint16_t kRowSkip = 0x22; // 1 with kColumnSkip: every second row and column (quarter-size frames)
constexpr uint16_t kColumnSkip = 0x23;
constexpr uint16_t kGain = 0x35;

// The sensor: a 2592 x 1944 array whose 2056 x 1928 window sees the platen through a lens. The final image,
// 1600 x 1500 at 500 ppi, spans the window less a border of 96 columns and 90 rows, its centre 5 rows below
// the window's.
constexpr int kWindowWidth = 2056;
constexpr int kWindowHeight = 1928;
constexpr int kPlatenHalfWidth = 800;
constexpr int kPlatenHalfHeight = 750;
constexpr double kCentreRowShift = 5.0;

// Brightness: a ridge in full contact gives this much at gain 95, exposure 3500 and film voltage 224; the film
// is brighter at lower voltage codes and dark at 255.
constexpr double kRidgeSignal = 90.0;
constexpr double kReferenceGain = 95.0;
constexpr double kReferenceExposure = 3500.0;
constexpr int kFilmDark = 255;
constexpr double kReferenceFilmDrop = 255.0 - 224.0;

// The quarter-size readout skips rows and columns and collects less light a pixel: the operating points give
// it a third more exposure than the full-size frame.
constexpr double kSkipReadoutShare = 0.75;

double TumarSignal(const Device& device)
{
    double gain = (device.sensor[kGain] & 0xFF) / kReferenceGain;
    double exposure = device.sensor[kExposure] / kReferenceExposure;
    double film = std::max(kFilmDark - device.filmVoltage, 0) / kReferenceFilmDrop;
    bool skipping = device.sensor[kRowSkip] == 1 && device.sensor[kColumnSkip] == 1;
    return kRidgeSignal * gain * exposure * film * (skipping ? kSkipReadoutShare : 1.0);
}

// The lens bends a platen radius r (in window pixels from the optical centre) to the radius at which the
// window sees it. Firmware before 3.1 describes it by a polynomial, later firmware by an 11-point table.
double PolynomialLens(double r)
{
    double shrink = 0.000185 * r - 7e-7 * r * r + 7e-10 * r * r * r - 2e-13 * r * r * r * r;
    return (1.0 - shrink) * r;
}

constexpr double kTableLens[11] = {0.0, -0.03, -0.1, -0.1, -0.1, -0.02, 0.0, -0.33, -1.04, -2.5, -5.0};

// The table's radius unit and its scale: the window's half diagonal less a 50-pixel border, and the rim
// of the platen area.
double TableLens(double r)
{
    constexpr double kRho = 1338.61;              // sqrt((1928 - 100)^2 / 4 + (2056 - 100)^2 / 4)
    constexpr double kRimScale = 1340.71 / 145.0; // the half diagonal of the platen area in the window
    double t = r / kRho;
    double knot = std::floor(t * 10.0);
    double displacement = kTableLens[10];
    if (knot < 10.0) {
        int k = static_cast<int>(knot);
        double w = (k + 1) - t * 10.0;
        displacement = w * kTableLens[k] + (1.0 - w) * kTableLens[k + 1];
    }
    return r + displacement * kRimScale;
}

// The platen radius that the lens bends to `seen`, by bisection (both lenses grow with the radius).
double UnbendRadius(double (*lens)(double), double seen)
{
    double low = 0.0;
    double high = seen * 1.5 + 10.0;
    for (int i = 0; i < 40; ++i) {
        double mid = (low + high) / 2.0;
        (lens(mid) < seen ? low : high) = mid;
    }
    return (low + high) / 2.0;
}

// Window pixel (x, y) to the platen position it sees. The platen spans (dx, dy) window pixels either side of
// the optical centre before the lens bends it. The sensor's first row lies at the platen's lower edge (the
// palm's side), so frames run bottom-up as the library's images do.
bool PlatenThrough(double (*lens)(double), double dx, double dy, int x, int y, float* platenX, float* platenY)
{
    double u = x - kWindowWidth / 2;
    double v = y - kWindowHeight / 2 - kCentreRowShift;
    double seen = std::hypot(u, v);
    double scale = seen > 0.0 ? UnbendRadius(lens, seen) / seen : 1.0;
    *platenX = static_cast<float>(u * scale * kPlatenHalfWidth / dx);
    *platenY = static_cast<float>(-v * scale * kPlatenHalfHeight / dy);
    return std::abs(*platenX) <= kPlatenHalfWidth + 40 && std::abs(*platenY) <= kPlatenHalfHeight + 40;
}

bool PolynomialPlaten(int x, int y, float* platenX, float* platenY)
{
    return PlatenThrough(PolynomialLens, (kWindowWidth - 96) / 2, (kWindowHeight - 90) / 2, x, y, platenX, platenY);
}

bool TablePlaten(int x, int y, float* platenX, float* platenY)
{
    return PlatenThrough(TableLens, (kWindowWidth - 96 - 2) / 2, (kWindowHeight - 90 - 5) / 2, x, y, platenX, platenY);
}

constexpr SensorModel SensorWith(bool (*platen)(int, int, float*, float*))
{
    return {
        .arrayWidth = 2592,
        .arrayHeight = 1944,
        .nominalRow = 43,
        .nominalColumn = 298,
        .windowWidth = kWindowWidth,
        .windowHeight = kWindowHeight,
        .rowSign = 1,
        .columnSign = -1,
        .lens = {},
        .signalLevel = TumarSignal,
        .platenOf = platen,
    };
}
constexpr SensorModel kPolynomialSensor = SensorWith(PolynomialPlaten);
constexpr SensorModel kTableSensor = SensorWith(TablePlaten);

uint32_t FirmwareOf(const Device& device)
{
    return static_cast<uint32_t>(device.fpga[kFirmware]) << 24 | device.fpga[kFirmware + 1] << 16 |
           device.fpga[kFirmware + 2] << 8 | device.fpga[kFirmware + 3];
}

const SensorModel& SensorOf(const Device& device)
{
    return FirmwareOf(device) < 0x03010000 ? kPolynomialSensor : kTableSensor;
}

size_t Bytes24(const Device& device, uint8_t first)
{
    return device.fpga[first] | device.fpga[first + 1] << 8 | device.fpga[first + 2] << 16;
}

std::vector<uint8_t> TumarFrame(Device& device)
{
    size_t size = Bytes24(device, kFrameSize);
    bool streaming = device.sensorPowered && device.fpga[kConfigure] == 0 && device.fpga[kStream] == 1;
    if (!streaming || size == 0) {
        return {};
    }
    SensorWindow window{device.sensor[kWindowRow], device.sensor[kWindowColumn], device.sensor[kWindowLastRow] + 1,
                        device.sensor[kWindowLastColumn] + 1};
    if (device.sensor[kRowSkip] == 1 && device.sensor[kColumnSkip] == 1) {
        window.step = 2;
        window.height /= 2;
        window.width /= 2;
    }
    std::vector<uint8_t> frame = RenderFrame(device, SensorOf(device), window);
    frame.resize(size, 0);
    device.lastPlainFrame = frame;
    if (device.fpga[kEncrypt] == 1 && device.cipher.HasKey()) {
        device.cipher.EncryptBlocks(frame);
    }
    return frame;
}

// The mask stream: pages of 528 bytes, 511 mask bytes of the factory window and their 8-bit sum each; the
// last page holds the rest of the mask, its sum taken over all 511 bytes. Zeros fill the stream's length.
std::vector<uint8_t> MaskStream(const Device& device, size_t length)
{
    constexpr size_t kPage = 528;
    constexpr size_t kPayload = 511;
    const SensorModel& sensor = SensorOf(device);
    FactoryWindow factory = FactoryWindowOf(device, sensor);
    size_t maskSize = static_cast<size_t>(sensor.windowWidth) * sensor.windowHeight;
    std::vector<uint8_t> stream(length, 0);
    for (size_t page = 0; page * kPayload < maskSize && (page + 1) * kPage <= length; ++page) {
        uint8_t sum = 0;
        for (size_t k = 0; k < kPayload && page * kPayload + k < maskSize; ++k) {
            size_t index = page * kPayload + k;
            uint8_t value = UniformityMaskAt(sensor, factory, static_cast<int>(index % sensor.windowWidth),
                                             static_cast<int>(index / sensor.windowWidth));
            stream[page * kPage + k] = value;
            sum = static_cast<uint8_t>(sum + value);
        }
        stream[page * kPage + kPayload] = sum;
    }
    return stream;
}

bool Sized(const Command& command, size_t length)
{
    return command.payload.size() == length;
}

// Command 06 as every scanner takes it; writing 1 to kMaskSend also starts the mask stream.
bool WriteRegister(Device& device, const Command& command, Replies& replies)
{
    if (!Sized(command, 3) || command.payload[1] != 1) {
        return false;
    }
    uint8_t reg = command.payload[0];
    uint8_t value = command.payload[2];
    if (reg >= kFirmware && reg <= kFirmware + 3) {
        return true;
    }
    device.fpga[reg] = value;
    KeyRegistersAt(device, kKeyRegisters, reg, value);
    if (reg == kMaskSend && value == 1) {
        replies.Add(kFlashInPipe, MaskStream(device, Bytes24(device, kMaskLength)));
    }
    return true;
}

// 0x77: the film's voltage code of the operating point.
bool FilmCode(Device& device, const Command& command, Replies&)
{
    if (!Sized(command, 1)) {
        return false;
    }
    device.filmVoltage = command.payload[0];
    return true;
}

// 0x19: six LED bytes.
bool LedBytes(Device& device, const Command& command, Replies&)
{
    if (!Sized(command, 6)) {
        return false;
    }
    device.ledMask = command.payload[0] | command.payload[1] << 8 | command.payload[2] << 16 | command.payload[3] << 24;
    return true;
}

// Commands that carry no data and answer nothing here (0x1C touch sensing, 0x20, the touch sequence's 0x1D).
bool NoData(Device&, const Command& command, Replies&)
{
    return Sized(command, 0);
}

bool OneByte(Device&, const Command& command, Replies&)
{
    return Sized(command, 1);
}

// 0x28: a touch parameter, index and a 16-bit value.
bool TouchParameter(Device&, const Command& command, Replies&)
{
    return Sized(command, 3);
}

// 0x29: the capacitive touch count, two bytes little-endian, higher while a finger lies on the platen.
bool TouchCount(Device& device, const Command& command, Replies& replies)
{
    if (!Sized(command, 0)) {
        return false;
    }
    int count = device.FingerOnPlaten() ? 1500 : 150;
    replies.Add(kReplyPipe, {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)});
    return true;
}

// From firmware 3.0 the FPGA also holds the analog touch sensor's two readings, big-endian: the level at
// 0x60/0x61, which a finger raises, and the sensor's base at 0x66/0x67; both stay within 20001..29999.
constexpr uint8_t kAnalogLevel = 0x60;
constexpr uint8_t kAnalogBase = 0x66;
constexpr int kAnalogBaseValue = 25000;
constexpr int kAnalogRise = 1500;
constexpr int kAnalogIdleRise = 50;

int AnalogReading(const Device& device, uint8_t reg)
{
    const bool level = reg == kAnalogLevel || reg == kAnalogLevel + 1;
    const int value = kAnalogBaseValue + (level ? (device.FingerOnPlaten() ? kAnalogRise : kAnalogIdleRise) : 0);
    return reg == kAnalogLevel || reg == kAnalogBase ? value >> 8 : value & 0xFF;
}

// Command 05 as every scanner takes it, with the analog readings of firmware from 3.0.
bool ReadRegister(Device& device, const Command& command, Replies& replies)
{
    if (!Sized(command, 2) || command.payload[1] != 1) {
        return false;
    }
    uint8_t reg = command.payload[0];
    bool analog = FirmwareOf(device) >= 0x03000000 &&
                  ((reg >= kAnalogLevel && reg <= kAnalogLevel + 1) || (reg >= kAnalogBase && reg <= kAnalogBase + 1));
    replies.Add(kReplyPipe, {static_cast<uint8_t>(analog ? AnalogReading(device, reg) : device.fpga[reg])});
    return true;
}

// 0x1A: the key buttons, a byte each, 1 while pressed.
bool KeyButtons(Device& device, const Command& command, Replies& replies)
{
    if (!Sized(command, 0)) {
        return false;
    }
    replies.Add(kReplyPipe,
                {static_cast<uint8_t>(device.keyButtons & 1), static_cast<uint8_t>(device.keyButtons >> 1 & 1)});
    return true;
}

constexpr CommandEntry kTumarCommands[] = {
    {0x05, kCommandPipe, ReadRegister}, {0x06, kCommandPipe, WriteRegister},  {0x19, kCommandPipe, LedBytes},
    {0x1A, kCommandPipe, KeyButtons},   {0x1C, kCommandPipe, NoData},         {0x1D, kCommandPipe, NoData},
    {0x20, kCommandPipe, NoData},       {0x28, kCommandPipe, TouchParameter}, {0x29, kCommandPipe, TouchCount},
    {0x2A, kCommandPipe, OneByte},      {0x77, kCommandPipe, FilmCode},       {0x79, kCommandPipe, OneByte},
};

// Version 4, all values zero: no analog touch-on-finger data, which firmware from 2.0.1 needs.
constexpr uint8_t kPlainCalibration[] = {0xF1, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,
                                         0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xF2};

constexpr RegisterValue kSensorPowerOn[] = {{kGain, 95}, {kExposure, 3000}};
constexpr RegisterValue kFpgaPowerOn[] = {{kCipherReady, 1}};

BlockResult TakeTumarKeyBlock(Device& device, int pipe, std::span<const uint8_t> frame)
{
    return TakeKeyBlockAt(device, kKeyRegisters, pipe, frame);
}

const Family kTumarFamilies[] = {
    {
        .deviceType = 11,
        .name = "TUMAR",
        .productId = 0x1300,
        .properties = {"TUMAR", "", "TU-4", "", "", "", "2.0.0", "A", "", ""},
        .firmware = {2, 0, 0, 0},
        .sensor = &kPolynomialSensor,
        .frameIntervalMs = 60,
        .powerOnFilmVoltage = kFilmDark,
        .fpgaDefaults = kFpgaPowerOn,
        .sensorDefaults = kSensorPowerOn,
        .calibrationBlock = kPlainCalibration,
        .commands = kTumarCommands,
        .takeBlock = TakeTumarKeyBlock,
        .produceFrame = TumarFrame,
    },
};

} // namespace

std::span<const Family> TumarFamilies()
{
    return kTumarFamilies;
}

} // namespace vxsim
