#include "flash.h"

#include "device.h"
#include "sensor.h"

#include <cstdint>
#include <vector>

namespace vxsim {
namespace {

constexpr uint8_t kSendLow = 0x20;
constexpr uint8_t kSendHigh = 0x21;
constexpr uint8_t kReceiveLow = 0x22;
constexpr uint8_t kReceiveHigh = 0x23;
constexpr uint8_t kStart = 0x24;
constexpr uint8_t kReadyStatus = 0xAC; // bit 7: ready
constexpr size_t kPageSize = 528;
constexpr size_t kMaskBytesPerPage = 511;

// Takes the armed transfer; false when none is armed or its counts do not fit the command.
bool TakeTransfer(Device& device, const Command& command, size_t* receive)
{
    size_t send = device.fpga[kSendLow] | (device.fpga[kSendHigh] << 8);
    *receive = device.fpga[kReceiveLow] | (device.fpga[kReceiveHigh] << 8);
    bool armed = device.fpga[kStart] == 1;
    device.fpga[kStart] = 0;
    return armed && send == command.payload.size() + 1;
}

// The mask as the factory stored it: row-major over the sensor, 511 bytes a page and their 8-bit sum, the
// last page holding the remainder and its sum right behind it; unwritten flash reads 0xFF.
std::vector<uint8_t> MaskPage(const Device& device, size_t page)
{
    const SensorModel& sensor = *device.Model().sensor;
    FactoryWindow factory = FactoryWindowOf(device, sensor);
    size_t maskSize = static_cast<size_t>(sensor.windowWidth) * sensor.windowHeight;
    std::vector<uint8_t> bytes(kPageSize, 0);
    size_t first = page * kMaskBytesPerPage;
    if (first >= maskSize) {
        bytes.assign(kPageSize, 0xFF);
        return bytes;
    }
    size_t count = std::min(kMaskBytesPerPage, maskSize - first);
    uint8_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        size_t index = first + i;
        bytes[i] = UniformityMaskAt(sensor, factory, static_cast<int>(index % sensor.windowWidth),
                                    static_cast<int>(index / sensor.windowWidth));
        sum = static_cast<uint8_t>(sum + bytes[i]);
    }
    bytes[count] = sum;
    return bytes;
}

} // namespace

bool FlashStatus(Device& device, const Command& command, Replies& replies)
{
    size_t receive = 0;
    if (!TakeTransfer(device, command, &receive) || command.payload.size() != 1 || receive != 2) {
        return false;
    }
    replies.Add(kFlashInPipe, {kReadyStatus, 0x00});
    return true;
}

// E8: page number in the top bits of the first two address bytes (page << 2 of a 12-bit address), then four
// bytes the flash ignores.
bool FlashPageRead(Device& device, const Command& command, Replies& replies)
{
    size_t receive = 0;
    if (!TakeTransfer(device, command, &receive) || command.payload.size() != 7 || receive != kPageSize) {
        return false;
    }
    size_t page = (static_cast<size_t>(command.payload[0]) << 6) | (command.payload[1] >> 2);
    FlashPageSource source = device.Model().flashPage;
    replies.Add(kFlashInPipe, source != nullptr ? source(device, page) : MaskPage(device, page));
    return true;
}

} // namespace vxsim
