#include "device/winusb_device.h"

#include "VexoriaStatus.h"
#include "device/usb_discovery.h"
#include "device/usb_ids.h"

#include <string>

namespace vx {
namespace {

constexpr UCHAR kFrameEndpoint = 0x86;
constexpr ULONG kFrameTimeoutMs = 5000;

// Reply and data endpoints: reset on resume, clear stalls, take whole transfers only, flush leftovers.
constexpr UCHAR kReadingEndpoints[] = {0x81, 0x86, 0x88};
constexpr ULONG kReadingPolicies[] = {RESET_PIPE_ON_RESUME, AUTO_CLEAR_STALL, IGNORE_SHORT_PACKETS, AUTO_FLUSH};

void SetReadingPolicies(WINUSB_INTERFACE_HANDLE usb, UCHAR endpoint)
{
    if (endpoint == kFrameEndpoint) {
        ULONG timeout = kFrameTimeoutMs;
        WinUsb_SetPipePolicy(usb, endpoint, PIPE_TRANSFER_TIMEOUT, sizeof timeout, &timeout);
    }
    for (UCHAR reading : kReadingEndpoints) {
        if (reading != endpoint) {
            continue;
        }
        for (ULONG policy : kReadingPolicies) {
            UCHAR on = TRUE;
            WinUsb_SetPipePolicy(usb, endpoint, policy, sizeof on, &on);
        }
    }
}

std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

} // namespace

bool CWinUsbDevice::FindDevicePath(int memberIndex, int* err)
{
    std::string path;
    if (!FindUsbInterfacePath(memberIndex, path)) {
        *err = VXRA_ERR_NO_MATCHING_DEVICE;
        return false;
    }
    if (std::optional<UsbIds> ids = ParseUsbIds(path)) {
        vendorId_ = ids->vendorId;
        productId_ = ids->productId;
    }
    event_.Reset(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    if (!event_) {
        *err = VXRA_ERR_NO_MATCHING_DEVICE;
        return false;
    }
    overlapped_ = OVERLAPPED{};
    overlapped_.hEvent = event_.Get();
    file_.Reset(CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr));
    if (!file_) {
        *err = GetLastError() == ERROR_ACCESS_DENIED ? VXRA_ERR_DEVICE_IN_USE : VXRA_ERR_NO_MATCHING_DEVICE;
        return false;
    }
    return true;
}

bool CWinUsbDevice::SetUpPipes(int* err)
{
    USB_INTERFACE_DESCRIPTOR descriptor{};
    if (!WinUsb_QueryInterfaceSettings(usb_, 0, &descriptor)) {
        *err = VXRA_ERR_NO_MATCHING_DEVICE;
        return false;
    }
    pipeIds_.assign(descriptor.bNumEndpoints, 0);
    for (UCHAR index = 0; index < descriptor.bNumEndpoints; ++index) {
        WINUSB_PIPE_INFORMATION pipe{};
        if (!WinUsb_QueryPipe(usb_, 0, index, &pipe)) {
            *err = VXRA_ERR_NO_MATCHING_DEVICE;
            return false;
        }
        pipeIds_[index] = pipe.PipeId;
        SetReadingPolicies(usb_, pipe.PipeId);
    }
    return true;
}

bool CWinUsbDevice::Open(int memberIndex, int* err)
{
    if (!FindDevicePath(memberIndex, err)) {
        Close();
        return false;
    }
    if (!WinUsb_Initialize(file_.Get(), &usb_)) {
        usb_ = nullptr;
        *err = VXRA_ERR_NO_MATCHING_DEVICE;
        Close();
        return false;
    }
    if (!SetUpPipes(err)) {
        Close();
        return false;
    }
    return true;
}

void CWinUsbDevice::Close()
{
    if (usb_ != nullptr) {
        WinUsb_Free(usb_);
        usb_ = nullptr;
    }
    file_.Reset();
    event_.Reset();
    pipeIds_.clear();
    overlapped_ = OVERLAPPED{};
    vendorId_ = 0;
    productId_ = 0;
}

int CWinUsbDevice::CheckPipe(int pipeIndex) const
{
    if (!IsOpen()) {
        return VXRA_ERR_IO_HANDLE_STATE;
    }
    return pipeIndex >= 0 && pipeIndex < PipeCount() ? VXRA_OK : VXRA_ERR_IO_PIPE_INDEX;
}

int CWinUsbDevice::Transfer(bool write, int pipeIndex, uint8_t* buffer, uint32_t length, uint32_t* done,
                            uint32_t timeoutMs)
{
    if (int status = CheckPipe(pipeIndex); status != VXRA_OK) {
        return status;
    }
    const int failed = write ? VXRA_ERR_IO_OUTPUT : VXRA_ERR_IO_INPUT;
    const int timedOut = write ? VXRA_ERR_IO_OUTPUT_TIMEOUT : VXRA_ERR_IO_INPUT_TIMEOUT;
    UCHAR pipe = pipeIds_[pipeIndex];
    ULONG transferred = 0;
    ResetEvent(event_.Get());
    BOOL started = write ? WinUsb_WritePipe(usb_, pipe, buffer, length, &transferred, &overlapped_)
                         : WinUsb_ReadPipe(usb_, pipe, buffer, length, &transferred, &overlapped_);
    if (started) {
        if (done != nullptr) {
            *done = transferred;
        }
        return VXRA_OK;
    }
    if (GetLastError() != ERROR_IO_PENDING) {
        return failed;
    }
    DWORD bytes = 0;
    if (WaitForSingleObject(event_.Get(), timeoutMs) != WAIT_OBJECT_0) {
        WinUsb_AbortPipe(usb_, pipe);
        WinUsb_GetOverlappedResult(usb_, &overlapped_, &bytes, TRUE);
        return timedOut;
    }
    if (!WinUsb_GetOverlappedResult(usb_, &overlapped_, &bytes, TRUE)) {
        return failed;
    }
    if (done != nullptr) {
        *done = bytes;
    }
    return VXRA_OK;
}

int CWinUsbDevice::WritePipe(int pipeIndex, const uint8_t* buffer, uint32_t length, uint32_t* written,
                             uint32_t timeoutMs)
{
    // WinUSB takes a non-const buffer but only reads it on a write.
    return Transfer(true, pipeIndex, const_cast<uint8_t*>(buffer), length, written, timeoutMs);
}

int CWinUsbDevice::ReadPipe(int pipeIndex, uint8_t* buffer, uint32_t length, uint32_t* read, uint32_t timeoutMs)
{
    return Transfer(false, pipeIndex, buffer, length, read, timeoutMs);
}

int CWinUsbDevice::ReadPipeBlocking(int pipeIndex, uint8_t* buffer, uint32_t length, uint32_t* read)
{
    if (int status = CheckPipe(pipeIndex); status != VXRA_OK) {
        return status;
    }
    ULONG transferred = 0;
    BOOL ok = WinUsb_ReadPipe(usb_, pipeIds_[pipeIndex], buffer, length, &transferred, nullptr);
    DWORD error = ok ? 0 : GetLastError();
    if (read != nullptr) {
        *read = transferred;
    }
    if (ok) {
        return VXRA_OK;
    }
    return error == ERROR_SEM_TIMEOUT ? VXRA_ERR_IO_INPUT_TIMEOUT : VXRA_ERR_IO_INPUT;
}

int CWinUsbDevice::QuerySpeed(int* speed)
{
    if (!IsOpen()) {
        return VXRA_ERR_IO_HANDLE_STATE;
    }
    UCHAR value = 0;
    ULONG length = sizeof value;
    if (!WinUsb_QueryDeviceInformation(usb_, DEVICE_SPEED, &length, &value)) {
        return VXRA_ERR_IO_COMMAND;
    }
    *speed = value;
    return VXRA_OK;
}

} // namespace vx
