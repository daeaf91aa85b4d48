#include "rimba.h"

#include "contact_sensor.h"
#include "device.h"
#include "sensor_bridge.h"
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

constexpr uint8_t kRevision = 1;

constexpr double kRidgeSignal = 90.0;       // full contact and light at the reference voltage code
constexpr double kReferenceVoltage = 159.0; // the code of the capture start
constexpr size_t kStreamHeader = 2;
// The mask stream: its 2-byte header, then pages of 255 bytes and their sum.
constexpr MaskPages kMaskPages = {.lead = kStreamHeader, .pageData = 255, .pageBytes = 256};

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

size_t MaskLength(const Device& device)
{
    return static_cast<size_t>(device.fpga[kMaskLength]) << 8 | static_cast<size_t>(device.fpga[kMaskLength + 1]) << 16;
}

// 06: register 77 := 0 puts the film out, 28 := 1 sends the mask stream.
constexpr FilmRegisters kFilmRegisters = {kFilmOff, kMaskStart, MaskLength, &kSensor, kMaskPages};

bool WriteRegister(Device& device, const Command& command, Replies& replies)
{
    return WriteFilmRegister(device, command, replies, kFilmRegisters);
}

constexpr CommandEntry kCommands[] = {
    {0x06, kCommandPipe, WriteRegister},
    {0x20, kCommandPipe, ReadSensorRevision<kRevision>},
    {0x21, kCommandPipe, WriteBridgeRegister<kImageSensor>},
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
