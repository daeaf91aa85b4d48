#include "valdorin.h"

#include "contact_sensor.h"
#include "device.h"
#include "flash.h"
#include "sensor_bridge.h"

#include <algorithm>
#include <cmath>

namespace vxsim {
namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 750;

// Device registers.
constexpr uint8_t kFilm = 0x25;     // 1: the film is lit
constexpr uint8_t kExposure = 0x2C; // 0x2C..0x2E, high byte first (types 2 and 3)

// I2C devices.
constexpr uint8_t kUpperDriver = 0x84;
constexpr uint8_t kLowerDriver = 0x86;
constexpr uint8_t kDriveLevel = 0x43;
constexpr uint16_t kSensorExposureHigh = 0x2077;
constexpr uint16_t kSensorExposureLow = 0x2078;
constexpr uint8_t kDefaultRevision = 2;

constexpr double kRidgeSignal = 90.0; // full contact and light, at the reference exposure and unit gain
constexpr double kReferenceExposure = 480000.0;
constexpr double kReferenceSensorExposure = 1792.0;
constexpr double kGainDoubling = 40.0;
// Each film driver biases the half of the sensor it drives: dark below the level the half needs. The first
// 384 lines of 800 bytes of the stream belong to the upper driver.
constexpr int kBiasedHalfBytes = 384 * kWidth;
constexpr int kBiasReached = 14;
constexpr int kBiasShort = 4;

// The flash: the uniformity image on pages 0..1174, the defect bits on 1175..1321.
constexpr size_t kPageSize = 528;
constexpr size_t kPageData = 511;
constexpr size_t kDefectFirstPage = 1175;
constexpr size_t kDefectPages = 147;

constexpr ColumnRun kStuckLit[] = {{122, 80, 30}, {402, 360, 30}};
constexpr ContactSensor kSensor = {.width = kWidth, .height = kHeight, .leftEdgeLight = 0.55, .stuckLit = kStuckLit};

double ExposureFactor(const Device& device)
{
    if (device.Model().deviceType == 4) {
        int exposure = device.I2cValue(kImageSensor, kSensorExposureHigh, 7) << 8 |
                       device.I2cValue(kImageSensor, kSensorExposureLow, 0);
        return exposure / kReferenceSensorExposure;
    }
    int exposure = device.fpga[kExposure] << 16 | device.fpga[kExposure + 1] << 8 | device.fpga[kExposure + 2];
    return exposure / kReferenceExposure;
}

// The gain code that gives unit gain: the code of the default contrast of the firmware's own gain table
// (each generation of the scanner has its amplifier and the table made for it). A lower code amplifies more,
// doubling every kGainDoubling codes.
double ReferenceGainCode(const Device& device)
{
    uint32_t firmware = device.FirmwareWord();
    switch (device.Model().deviceType) {
    case 2:
        return firmware >= 0x10005 ? 227.0 : firmware >= 0x10002 ? 171.0 : 131.0;
    case 4:
        return 202.0;
    default:
        return 170.0;
    }
}

double RidgeSignal(const Device& device)
{
    double gain = std::exp2((ReferenceGainCode(device) - device.gainCode) / kGainDoubling);
    return kRidgeSignal * ExposureFactor(device) * gain;
}

// Types 2 and 4 send the upright frame turned: line L holds column W - 1 - L, top to bottom. Type 3 sends it
// turned the other way up: line L holds column W - 1 - L, bottom to top.
std::vector<uint8_t> TurnForTransfer(const std::vector<uint8_t>& upright, bool bottomUp)
{
    std::vector<uint8_t> stream(upright.size());
    for (int line = 0; line < kWidth; ++line) {
        for (int r = 0; r < kHeight; ++r) {
            int row = bottomUp ? kHeight - 1 - r : r;
            stream[static_cast<size_t>(line) * kHeight + r] =
                upright[static_cast<size_t>(row) * kWidth + kWidth - 1 - line];
        }
    }
    return stream;
}

void AddDriverBias(const Device& device, std::vector<uint8_t>& stream)
{
    const int levels[2] = {device.I2cValue(kUpperDriver, kDriveLevel, 0),
                           device.I2cValue(kLowerDriver, kDriveLevel, 0)};
    for (size_t i = 0; i < stream.size(); ++i) {
        int half = i < kBiasedHalfBytes ? 0 : 1;
        int bias = levels[half] >= device.filmDriveNeeded[half] ? kBiasReached : kBiasShort;
        stream[i] = static_cast<uint8_t>(std::min(stream[i] + bias, 255));
    }
}

std::vector<uint8_t> ValdorinFrame(Device& device)
{
    size_t size = device.StreamedFrameBytes();
    if (size == 0) {
        return {};
    }
    bool lit = device.fpga[kFilm] == 1;
    std::vector<uint8_t> frame =
        TurnForTransfer(RenderContactFrame(device, kSensor, lit, RidgeSignal(device)), device.Model().deviceType == 3);
    if (device.Model().deviceType == 2) {
        AddDriverBias(device, frame);
    }
    frame.resize(size, 0);
    return frame;
}

// The uniformity image and the defect bits, each 511 bytes a page with their 8-bit sum behind them.
std::vector<uint8_t> ValdorinFlashPage(const Device&, size_t page)
{
    std::vector<uint8_t> bytes(kPageSize, 0);
    if (page >= kDefectFirstPage + kDefectPages) {
        bytes.assign(kPageSize, 0xFF);
        return bytes;
    }
    for (size_t i = 0; i < kPageData; ++i) {
        if (page < kDefectFirstPage) {
            size_t index = page * kPageData + i;
            bytes[i] = ContactUniformityAt(kSensor, static_cast<int>(index % kWidth), static_cast<int>(index / kWidth));
            continue;
        }
        size_t bitByte = (page - kDefectFirstPage) * kPageData + i;
        for (int bit = 0; bit < 8 && bitByte < kWidth * kHeight / 8; ++bit) {
            size_t pixel = bitByte * 8 + bit;
            if (IsStuckLit(kSensor, static_cast<int>(pixel % kWidth), static_cast<int>(pixel / kWidth))) {
                bytes[i] |= static_cast<uint8_t>(0x80 >> bit);
            }
        }
    }
    uint8_t sum = 0;
    for (size_t i = 0; i < kPageData; ++i) {
        sum = static_cast<uint8_t>(sum + bytes[i]);
    }
    bytes[kPageData] = sum;
    return bytes;
}

// 21: an I2C write, slave, register and value, or slave, register high and low byte and value.
bool I2cWrite(Device& device, const Command& command, Replies&)
{
    const auto& p = command.payload;
    bool wide = p.size() == 4;
    if (p.size() != 3 && !wide) {
        return false;
    }
    bool known = device.Model().deviceType == 4 ? p[0] == kImageSensor && wide
                                                : (p[0] == kUpperDriver || p[0] == kLowerDriver) && !wide;
    if (!known) {
        return false;
    }
    uint16_t reg = wide ? static_cast<uint16_t>(p[1] << 8 | p[2]) : p[1];
    device.i2c[static_cast<uint32_t>(p[0]) << 16 | reg] = p.back();
    return true;
}

bool NoData(Device&, const Command& command, Replies&)
{
    return command.payload.empty();
}

bool GainCode(Device& device, const Command& command, Replies&)
{
    if (command.payload.size() != 1) {
        return false;
    }
    device.gainCode = command.payload[0];
    return true;
}

constexpr CommandEntry kCommands[] = {
    {0x20, kCommandPipe, ReadSensorRevision<kDefaultRevision>},
    {0x21, kCommandPipe, I2cWrite},
    {0x22, kCommandPipe, NoData},
    {0x23, kCommandPipe, NoData},
    {0xC0, kCommandPipe, GainCode},
    {0xD7, kFlashOutPipe, FlashStatus},
    {0xE8, kFlashOutPipe, FlashPageRead},
};

constexpr int kFrameIntervalMs = 50;

// The three types differ in their ids and strings only; the frame source tells them apart by type.
constexpr Family ValdorinFamily(int deviceType, std::string_view name, uint16_t productId, std::string_view model)
{
    return {
        .deviceType = deviceType,
        .name = name,
        .productId = productId,
        .properties = {name, "", model, "", "", "", "1.0.5", "A", "", ""},
        .firmware = {1, 0, 5, 0},
        .frameIntervalMs = kFrameIntervalMs,
        .fpgaDefaults = {},
        .calibrationBlock = kPlainCalibration,
        .commands = kCommands,
        .produceFrame = ValdorinFrame,
        .flashPage = ValdorinFlashPage,
    };
}

const Family kValdorinFamilies[] = {
    ValdorinFamily(2, "VALDORIN", 0x1010, "VD-2"),
    ValdorinFamily(3, "VALDORIN_ROIC", 0x1010, "VD-3"),
    ValdorinFamily(4, "VALDORIN", 0x1011, "VD-4"),
};

} // namespace

std::span<const Family> ValdorinFamilies()
{
    return kValdorinFamilies;
}

} // namespace vxsim
