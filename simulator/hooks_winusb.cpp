// WinUSB over the simulated devices: six bulk pipes, the policies the library sets, overlapped and blocking
// transfers, abort and the speed query.
#include "hooks.h"

#include <winusb.h>

#include <algorithm>

namespace vxsim {
namespace {

constexpr USHORT kMaxPacketSize = 512;

UsbInterface* FindInterface(WINUSB_INTERFACE_HANDLE handle)
{
    auto& interfaces = Bus::Get().interfaces;
    auto it = interfaces.find(handle);
    return it == interfaces.end() ? nullptr : it->second.get();
}

int PipeIndex(UCHAR endpoint)
{
    auto it = std::find(kEndpoints.begin(), kEndpoints.end(), endpoint);
    return it == kEndpoints.end() ? -1 : static_cast<int>(it - kEndpoints.begin());
}

bool IsInEndpoint(UCHAR endpoint)
{
    return (endpoint & 0x80) != 0;
}

BOOL WINAPI Initialize(HANDLE file, WINUSB_INTERFACE_HANDLE* handle)
{
    std::lock_guard lock(Bus::Get().mutex);
    auto it = Bus::Get().files.find(file);
    if (it == Bus::Get().files.end() || handle == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    const auto& device = it->second.device;
    if (!device->Attached()) {
        return Fail(ERROR_DEVICE_NOT_CONNECTED);
    }
    if (device->Model().usesKernelDriver) {
        return Fail(ERROR_INVALID_FUNCTION); // that device is bound to its own driver, not to WinUSB
    }
    auto usbInterface = std::make_unique<UsbInterface>();
    usbInterface->device = device;
    usbInterface->file = file;
    *handle = usbInterface.get();
    Bus::Get().interfaces.emplace(*handle, std::move(usbInterface));
    return TRUE;
}

BOOL WINAPI Free(WINUSB_INTERFACE_HANDLE handle)
{
    std::lock_guard lock(Bus::Get().mutex);
    auto it = Bus::Get().interfaces.find(handle);
    if (it == Bus::Get().interfaces.end()) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    it->second->device->AbortAll();
    Bus::Get().interfaces.erase(it);
    return TRUE;
}

BOOL WINAPI QueryInterfaceSettings(WINUSB_INTERFACE_HANDLE handle, UCHAR alternate, USB_INTERFACE_DESCRIPTOR* out)
{
    std::lock_guard lock(Bus::Get().mutex);
    if (FindInterface(handle) == nullptr || out == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (alternate != 0) {
        return Fail(ERROR_NO_MORE_ITEMS);
    }
    *out = USB_INTERFACE_DESCRIPTOR{};
    out->bLength = sizeof(USB_INTERFACE_DESCRIPTOR);
    out->bDescriptorType = USB_INTERFACE_DESCRIPTOR_TYPE;
    out->bNumEndpoints = kPipeCount;
    out->bInterfaceClass = 0xFF;
    return TRUE;
}

BOOL WINAPI QueryPipe(WINUSB_INTERFACE_HANDLE handle, UCHAR alternate, UCHAR index, WINUSB_PIPE_INFORMATION* out)
{
    std::lock_guard lock(Bus::Get().mutex);
    if (FindInterface(handle) == nullptr || out == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (alternate != 0 || index >= kPipeCount) {
        return Fail(ERROR_NO_MORE_ITEMS);
    }
    out->PipeType = UsbdPipeTypeBulk;
    out->PipeId = kEndpoints[index];
    out->MaximumPacketSize = kMaxPacketSize;
    out->Interval = 0;
    return TRUE;
}

BOOL WINAPI SetPipePolicy(WINUSB_INTERFACE_HANDLE handle, UCHAR endpoint, ULONG policy, ULONG length, void* value)
{
    std::lock_guard lock(Bus::Get().mutex);
    UsbInterface* usbInterface = FindInterface(handle);
    int pipe = PipeIndex(endpoint);
    if (usbInterface == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (pipe < 0 || value == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    switch (policy) {
    case PIPE_TRANSFER_TIMEOUT:
        if (length != sizeof(ULONG)) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        usbInterface->timeoutMs[pipe] = *static_cast<ULONG*>(value);
        return TRUE;
    case IGNORE_SHORT_PACKETS:
    case ALLOW_PARTIAL_READS:
    case AUTO_FLUSH:
        // Policies of reading pipes only, as WinUSB has them.
        if (length != 1 || !IsInEndpoint(endpoint)) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        if (policy == IGNORE_SHORT_PACKETS) {
            usbInterface->ignoreShortPackets[pipe] = *static_cast<UCHAR*>(value) != 0;
        }
        return TRUE;
    case SHORT_PACKET_TERMINATE:
    case AUTO_CLEAR_STALL:
    case RAW_IO:
    case RESET_PIPE_ON_RESUME:
        return length == 1 ? TRUE : Fail(ERROR_INVALID_PARAMETER);
    default:
        return Fail(ERROR_INVALID_PARAMETER);
    }
}

BOOL PipeTransfer(WINUSB_INTERFACE_HANDLE handle, UCHAR endpoint, UCHAR* buffer, ULONG length, ULONG* transferred,
                  OVERLAPPED* overlapped, int direction)
{
    std::unique_lock lock(Bus::Get().mutex);
    UsbInterface* usbInterface = FindInterface(handle);
    int pipe = PipeIndex(endpoint);
    if (usbInterface == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (pipe < 0 || IsInEndpoint(endpoint) != (direction == VXSIM_IN) || (buffer == nullptr && length > 0)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    bool waitForFull = direction == VXSIM_IN && usbInterface->ignoreShortPackets[pipe];
    auto transfer = StartTransfer(*usbInterface->device, direction, pipe, buffer, length, overlapped, waitForFull,
                                  usbInterface->timeoutMs[pipe]);
    return FinishTransferCall(lock, transfer, transferred);
}

BOOL WINAPI ReadPipe(WINUSB_INTERFACE_HANDLE handle, UCHAR endpoint, UCHAR* buffer, ULONG length, ULONG* transferred,
                     OVERLAPPED* overlapped)
{
    return PipeTransfer(handle, endpoint, buffer, length, transferred, overlapped, VXSIM_IN);
}

BOOL WINAPI WritePipe(WINUSB_INTERFACE_HANDLE handle, UCHAR endpoint, UCHAR* buffer, ULONG length, ULONG* transferred,
                      OVERLAPPED* overlapped)
{
    return PipeTransfer(handle, endpoint, buffer, length, transferred, overlapped, VXSIM_OUT);
}

BOOL WINAPI AbortPipe(WINUSB_INTERFACE_HANDLE handle, UCHAR endpoint)
{
    std::lock_guard lock(Bus::Get().mutex);
    UsbInterface* usbInterface = FindInterface(handle);
    int pipe = PipeIndex(endpoint);
    if (usbInterface == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (pipe < 0) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    usbInterface->device->AbortPipe(pipe);
    return TRUE;
}

BOOL WINAPI FlushPipe(WINUSB_INTERFACE_HANDLE handle, UCHAR endpoint)
{
    std::lock_guard lock(Bus::Get().mutex);
    UsbInterface* usbInterface = FindInterface(handle);
    int pipe = PipeIndex(endpoint);
    if (usbInterface == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (pipe < 0 || !IsInEndpoint(endpoint)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    usbInterface->device->Flush(pipe);
    return TRUE;
}

BOOL WINAPI QueryDeviceInformation(WINUSB_INTERFACE_HANDLE handle, ULONG type, ULONG* length, void* buffer)
{
    std::lock_guard lock(Bus::Get().mutex);
    const UsbInterface* usb = FindInterface(handle);
    if (usb == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (type != DEVICE_SPEED || length == nullptr || *length < 1 || buffer == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    *static_cast<UCHAR*>(buffer) = usb->device->OnFullSpeedLink() ? FullSpeed : HighSpeed;
    *length = 1;
    return TRUE;
}

BOOL WINAPI GetOverlappedResult(WINUSB_INTERFACE_HANDLE handle, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait)
{
    {
        std::lock_guard lock(Bus::Get().mutex);
        if (FindInterface(handle) == nullptr) {
            return Fail(ERROR_INVALID_HANDLE);
        }
    }
    return SimulatedOverlappedResult(overlapped, reinterpret_cast<ULONG*>(transferred), wait);
}

const Hook kHooks[] = {
    {"WinUsb_Initialize", reinterpret_cast<void*>(Initialize)},
    {"WinUsb_Free", reinterpret_cast<void*>(Free)},
    {"WinUsb_QueryInterfaceSettings", reinterpret_cast<void*>(QueryInterfaceSettings)},
    {"WinUsb_QueryPipe", reinterpret_cast<void*>(QueryPipe)},
    {"WinUsb_SetPipePolicy", reinterpret_cast<void*>(SetPipePolicy)},
    {"WinUsb_ReadPipe", reinterpret_cast<void*>(ReadPipe)},
    {"WinUsb_WritePipe", reinterpret_cast<void*>(WritePipe)},
    {"WinUsb_AbortPipe", reinterpret_cast<void*>(AbortPipe)},
    {"WinUsb_FlushPipe", reinterpret_cast<void*>(FlushPipe)},
    {"WinUsb_QueryDeviceInformation", reinterpret_cast<void*>(QueryDeviceInformation)},
    {"WinUsb_GetOverlappedResult", reinterpret_cast<void*>(GetOverlappedResult)},
};

} // namespace

std::shared_ptr<Transfer> StartTransfer(Device& device, int direction, int pipe, void* buffer, ULONG length,
                                        OVERLAPPED* overlapped, bool waitForFullLength, DWORD timeoutMs)
{
    auto transfer = std::make_shared<vxsim::Transfer>();
    transfer->direction = direction;
    transfer->pipe = pipe;
    transfer->buffer = static_cast<uint8_t*>(buffer);
    transfer->length = length;
    transfer->waitForFullLength = waitForFullLength;
    transfer->overlapped = overlapped;
    if (overlapped != nullptr) {
        overlapped->Internal = kStatusPending;
        overlapped->InternalHigh = 0;
    }
    if (direction == VXSIM_IN) {
        device.StartRead(transfer);
    } else {
        device.StartWrite(transfer);
    }
    if (!transfer->done && timeoutMs > 0) {
        std::weak_ptr<Device> self = Bus::Get().Find(device.Id());
        Bus::Get().clock.After(timeoutMs, [self, transfer] {
            std::lock_guard lock(Bus::Get().mutex);
            if (auto owner = self.lock()) {
                owner->TimeOut(transfer);
            }
        });
    }
    return transfer;
}

BOOL FinishTransferCall(std::unique_lock<BusMutex>& lock, const std::shared_ptr<vxsim::Transfer>& transfer,
                        ULONG* transferred)
{
    if (transfer->overlapped != nullptr) {
        return Fail(transfer->done && transfer->error != 0 ? transfer->error : ERROR_IO_PENDING);
    }
    Bus::Get().transferEnded.wait(lock, [&] { return transfer->done; });
    if (transferred != nullptr) {
        *transferred = transfer->filled;
    }
    return transfer->error == 0 ? TRUE : Fail(transfer->error);
}

BOOL SimulatedOverlappedResult(OVERLAPPED* overlapped, ULONG* transferred, BOOL wait)
{
    if (overlapped == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (overlapped->Internal == kStatusPending) {
        HANDLE event = reinterpret_cast<HANDLE>(reinterpret_cast<ULONG_PTR>(overlapped->hEvent) & ~ULONG_PTR{1});
        if (!wait || event == nullptr) {
            return Fail(ERROR_IO_INCOMPLETE);
        }
        WaitForSingleObject(event, INFINITE);
    }
    if (transferred != nullptr) {
        *transferred = static_cast<ULONG>(overlapped->InternalHigh);
    }
    DWORD error = ErrorOfNtStatus(overlapped->Internal);
    return error == 0 ? TRUE : Fail(error);
}

std::span<const Hook> WinUsbHooks()
{
    return kHooks;
}

} // namespace vxsim
