#include "rimba.h"

#include "contact_sensor.h"
#include "device.h"
#include "tarven.h"

#include <algorithm>

namespace vxsim {
namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 500;

constexpr uint8_t kMaskLength = 0x2D; // 0x2D bits 8..15, 0x2E bits 16..23 of the stream's byte count
constexpr uint8_t kMaskStart = 0x28;
constexpr uint8_t kFilmOff = 0x77;
constexpr uint8_t kEncrypt = 0x33; // 1: frames go out encrypted

constexpr uint8_t kImageSensor = 0x92;
constexpr uint8_t kRevisionSlave = 0xA6;
constexpr uint16_t kRevisionRegister = 0x2005;
constexpr uint8_t kRevision = 1;

constexpr double kRidgeSignal = 90.0;       // full contact and light at the reference voltage code
constexpr double kReferenceVoltage = 159.0; // the code of the capture start
constexpr size_t kStreamHeader = 2;
constexpr size_t kPageData = 255;

constexpr ColumnRun kStuckLit[] = {{52, 40, 20}, {202, 240, 20}};
// Its result is not corrected by the uniformity mask (which serves the previews): the film lights it evenly
// but for a fall towards the corners.
constexpr ContactSensor kSensor = {.width = kWidth, .height = kHeight, .leftEdgeLight = 0.95, .stuckLit = kStuckLit};

double FilmLight(const Device& device)
{
    return std::max(255 - device.filmVoltage, 0) / (255.0 - kReferenceVoltage);
}

std::vector<uint8_t> RimbaFrame(Device& device)
{
    size_t size = device.StreamedFrameBytes();
    if (size == 0) {
        return {};
    }
    std::vector<uint8_t> frame = RenderContactFrame(device, kSensor, device.filmOn, kRidgeSignal * FilmLight(device));
    frame.resize(size, 0);
    if (device.fpga[kEncrypt] != 1 || !device.cipher.HasKey() || size <= kStreamHeader) {
        return frame;
    }
    // Encrypted: a 2-byte header, then the image from its first byte, as far as the frame holds it.
    std::vector<uint8_t> sent(size, 0);
    std::copy(frame.begin(), frame.end() - kStreamHeader, sent.begin() + kStreamHeader);
    device.cipher.EncryptBlocks(std::span<uint8_t>(sent).subspan(kStreamHeader));
    return sent;
}

// The mask image, then its defect bits (most significant bit first), in pages of 255 bytes and their 8-bit
// sum behind a 2-byte header; `length` bytes in all, the pages past the data zero.
std::vector<uint8_t> MaskStream(size_t length)
{
    std::vector<uint8_t> data(static_cast<size_t>(kWidth) * kHeight * 9 / 8, 0);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            size_t pixel = static_cast<size_t>(y) * kWidth + x;
            data[pixel] = ContactUniformityAt(kSensor, x, y);
            if (IsStuckLit(kSensor, x, y)) {
                data[static_cast<size_t>(kWidth) * kHeight + pixel / 8] |= static_cast<uint8_t>(0x80 >> (pixel % 8));
            }
        }
    }
    std::vector<uint8_t> stream(length, 0);
    for (size_t page = 0; kStreamHeader + page * (kPageData + 1) + kPageData < length; ++page) {
        uint8_t* out = stream.data() + kStreamHeader + page * (kPageData + 1);
        uint8_t sum = 0;
        for (size_t i = 0; i < kPageData; ++i) {
            size_t index = page * kPageData + i;
            out[i] = index < data.size() ? data[index] : 0;
            sum = static_cast<uint8_t>(sum + out[i]);
        }
        out[kPageData] = sum;
    }
    return stream;
}

// 06: the shared register write; register 77 := 0 puts the film out, 28 := 1 sends the mask stream.
bool WriteRegister(Device& device, const Command& command, Replies& replies)
{
    const auto shared = SharedCommands();
    auto write = std::find_if(shared.begin(), shared.end(), [](const CommandEntry& e) { return e.code == 0x06; });
    if (write == shared.end() || !write->handler(device, command, replies)) {
        return false;
    }
    uint8_t reg = command.payload[0];
    uint8_t value = command.payload[2];
    if (reg == kFilmOff && value == 0) {
        device.filmOn = false;
    }
    if (reg == kMaskStart && value == 1) {
        size_t length = static_cast<size_t>(device.fpga[kMaskLength]) << 8 |
                        static_cast<size_t>(device.fpga[kMaskLength + 1]) << 16;
        replies.Add(kFlashInPipe, MaskStream(length));
    }
    return true;
}

// 21: the image sensor's 16-bit registers.
bool SensorWrite(Device& device, const Command& command, Replies&)
{
    const auto& p = command.payload;
    if (p.size() != 4 || p[0] != kImageSensor) {
        return false;
    }
    device.i2c[static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1] << 8 | p[2])] = p[3];
    return true;
}

bool SensorRead(Device& device, const Command& command, Replies& replies)
{
    const auto& p = command.payload;
    if (p.size() != 3 || p[0] != kRevisionSlave || (p[1] << 8 | p[2]) != kRevisionRegister) {
        return false;
    }
    replies.Add(kReplyPipe, {device.I2cValue(kRevisionSlave, kRevisionRegister, kRevision)});
    return true;
}

constexpr CommandEntry kCommands[] = {
    {0x06, kCommandPipe, WriteRegister},
    {0x20, kCommandPipe, SensorRead},
    {0x21, kCommandPipe, SensorWrite},
};

// The cipher's ready register reads 1 until a key transfer opens; from firmware 1.0.3.0 the set-up sends a key.
constexpr RegisterValue kCipherReady[] = {{0x32, 1}};

const Family kRimbaFamilies[] = {
    {
        .deviceType = 13,
        .name = "RIMBA",
        .productId = 0x1600,
        .eepromWriteProtect = false,
        .properties = {"RIMBA", "", "RB-1", "", "", "", "1.0.2", "A", "", ""},
        .firmware = {1, 0, 2, 0},
        .frameIntervalMs = 60,
        .powerOnFilmVoltage = 255,
        .fpgaDefaults = kCipherReady,
        .calibrationBlock = kPlainCalibration,
        .commands = kCommands,
        .takeBlock = TakeKeyBlock,
        .fpgaWritten = KeyRegisters,
        .produceFrame = RimbaFrame,
    },
};

} // namespace

std::span<const Family> RimbaFamilies()
{
    return kRimbaFamilies;
}

} // namespace vxsim
