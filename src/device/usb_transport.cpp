#include "device/usb_transport.h"

#include "VexoriaStatus.h"
#include "device/usb_discovery.h"
#include "device/usb_ids.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace vx {
namespace {

constexpr int kFrameBusyChecks = 500; // 1 ms apart
constexpr DWORD kSleepPollMs = 10;
constexpr int kCameraUsbSpeed = 2;
constexpr int kHighSpeed = 3;
constexpr int kFullSpeed = 2;

// The kernel driver's speed query: command 0 with the letter 'f', three bytes back, the first 1 for high speed.
constexpr uint8_t kDriverSpeedQuery[] = {0x00, 'f'};
constexpr uint32_t kDriverSpeedReplyLength = 3;
constexpr int kDriverCommandPipe = 0;
constexpr int kDriverReplyPipe = 1;

std::vector<uint8_t> CommandFrame(uint8_t command, const uint8_t* payload, int payloadLength)
{
    int length = std::clamp(payloadLength, 0, kMaxCommandPayload);
    std::vector<uint8_t> frame(1 + length);
    frame[0] = command;
    if (length > 0) {
        std::copy_n(payload, length, frame.begin() + 1);
    }
    return frame;
}

} // namespace

UsbTransport::UsbTransport(platform::CriticalSection& engineLock, TraceSink trace)
    : engineLock_(engineLock), trace_(std::move(trace))
{
}

bool UsbTransport::OpenUsbDevice(int deviceIndex, int* err)
{
    *err = VXRA_OK;
    int memberIndex = 0;
    int vendorId = 0;
    int productId = 0;
    if (!GetDeviceInterfaceByIndex(deviceIndex, &memberIndex, &vendorId, &productId)) {
        *err = VXRA_ERR_NO_DEVICE;
        return false;
    }
    if (productId == kDriverProductId) {
        return driver_.Open(memberIndex, err);
    }
    return winUsb_.Open(memberIndex, err);
}

void UsbTransport::CloseUsbDevice(int modelProductId)
{
    int productId = GetProductId(modelProductId);
    if (productId == kCameraProductId) {
        return;
    }
    if (productId == kDriverProductId) {
        driver_.Close();
    } else {
        winUsb_.Close();
    }
}

int UsbTransport::GetProductId(int modelProductId) const
{
    if (driver_.ProductId() > 0) {
        return driver_.ProductId();
    }
    return modelProductId != 0 ? modelProductId : winUsb_.ProductId();
}

int UsbTransport::GetUsbSpeed(int modelProductId, int* speed)
{
    int productId = GetProductId(modelProductId);
    if (productId == kCameraProductId) {
        *speed = kCameraUsbSpeed;
        return VXRA_OK;
    }
    if (productId != kDriverProductId) {
        return winUsb_.QuerySpeed(speed);
    }
    platform::ScopedLock lock(engineLock_);
    if (!driver_.IsOpen()) {
        return VXRA_ERR_IO_HANDLE_STATE;
    }
    if (driver_.Write(kDriverCommandPipe, kDriverSpeedQuery, sizeof kDriverSpeedQuery) != VXRA_OK) {
        return VXRA_ERR_IO_OUTPUT;
    }
    uint8_t reply[kDriverSpeedReplyLength] = {};
    if (driver_.Read(kDriverReplyPipe, reply, sizeof reply, nullptr) != VXRA_OK) {
        return VXRA_ERR_IO_INPUT;
    }
    *speed = reply[0] == 1 ? kHighSpeed : kFullSpeed;
    return VXRA_OK;
}

bool UsbTransport::WaitWhileFrameRead() const
{
    for (int check = 0; frameReadBusy.load() && check < kFrameBusyChecks; ++check) {
        Sleep(1);
    }
    return !frameReadBusy.load();
}

void UsbTransport::WaitForResume(const char* line) const
{
    if (trace_) {
        trace_(line);
    }
    while (sleeping.load()) {
        Sleep(kSleepPollMs);
    }
}

int UsbTransport::Send(int pipe, uint8_t command, const uint8_t* payload, int payloadLength, uint32_t timeoutMs)
{
    std::vector<uint8_t> frame = CommandFrame(command, payload, payloadLength);
    auto length = static_cast<uint32_t>(frame.size());
    if (UsesDriver()) {
        return driver_.Write(pipe, frame.data(), length);
    }
    return winUsb_.WritePipe(pipe, frame.data(), length, nullptr, timeoutMs);
}

int UsbTransport::Receive(int pipe, uint8_t* reply, int replyLength, uint32_t* bytesRead, uint32_t timeoutMs)
{
    uint32_t read = 0;
    auto length = static_cast<uint32_t>(std::max(replyLength, 0));
    int status = UsesDriver() ? driver_.Read(pipe, reply, length, &read)
                              : winUsb_.ReadPipe(pipe & 0xFF, reply, length, &read, timeoutMs);
    if (bytesRead != nullptr) {
        *bytesRead = read;
    }
    return status;
}

int UsbTransport::BulkOutIn(int outPipe, uint8_t command, const uint8_t* payload, int payloadLength, int inPipe,
                            uint8_t* reply, int replyLength, uint32_t* bytesRead, uint32_t timeoutMs)
{
    bool badPayload = payloadLength < 0 || (payloadLength > 0 && payload == nullptr);
    bool badReply = inPipe >= 0 && (replyLength < 0 || (replyLength > 0 && reply == nullptr));
    if (badPayload || badReply) {
        return VXRA_ERR_INVALID_PARAMETER;
    }
    if (!WaitWhileFrameRead()) {
        return VXRA_ERR_IO_COMMAND;
    }
    if (inPipe >= 0 && sleeping.load()) {
        WaitForResume("Asking _UsbBulkOutIn, but Sleeping\n");
    }
    platform::ScopedLock lock(engineLock_);
    int pending = VXRA_ERR_IO_COMMAND;
    if (outPipe >= 0) {
        pending = Send(outPipe, command, payload, payloadLength, timeoutMs);
        if (pending != VXRA_OK) {
            return pending;
        }
    }
    if (inPipe < 0) {
        return pending;
    }
    return Receive(inPipe, reply, replyLength, bytesRead, timeoutMs);
}

int UsbTransport::BulkIn(int pipe, uint8_t* buffer, int length, uint32_t* bytesRead, uint32_t)
{
    if (length < 0 || (length > 0 && buffer == nullptr)) {
        return VXRA_ERR_INVALID_PARAMETER;
    }
    if (sleeping.load()) {
        WaitForResume("Asking _UsbBulkIn, but Sleeping\n");
        if (trace_) {
            trace_("_UsbBulkIn failed because of Sleeping\n");
        }
        return VXRA_ERR_IO_UNEXPECTED;
    }
    uint32_t read = 0;
    int status = UsesDriver() ? driver_.Read(pipe, buffer, static_cast<uint32_t>(length), &read)
                              : winUsb_.ReadPipeBlocking(pipe, buffer, static_cast<uint32_t>(length), &read);
    if (bytesRead != nullptr) {
        *bytesRead = read;
    }
    return status;
}

int UsbTransport::BulkOut(int pipe, uint8_t command, const uint8_t* payload, int payloadLength, uint32_t timeoutMs)
{
    if (payloadLength < 0 || (payloadLength > 0 && payload == nullptr)) {
        return VXRA_ERR_INVALID_PARAMETER;
    }
    return Send(pipe, command, payload, payloadLength, timeoutMs);
}

int UsbTransport::BulkOutLocked(int pipe, uint8_t command, const uint8_t* payload, int payloadLength,
                                uint32_t timeoutMs)
{
    platform::ScopedLock lock(engineLock_);
    return BulkOut(pipe, command, payload, payloadLength, timeoutMs);
}

} // namespace vx
