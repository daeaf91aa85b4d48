// One scanner's WinUSB interface: the device file, the WinUSB handle and the pipes of interface 0. Pipes are
// addressed by index in the order WinUSB lists them, never by endpoint address.
#pragma once

#include "platform/handle.h"

#include <windows.h>

#include <winusb.h>

#include <cstdint>
#include <vector>

namespace vx {

class CWinUsbDevice
{
public:
    CWinUsbDevice() = default;
    ~CWinUsbDevice() { Close(); }
    CWinUsbDevice(const CWinUsbDevice&) = delete;
    CWinUsbDevice& operator=(const CWinUsbDevice&) = delete;

    // Finds the interface path of SetupAPI member `memberIndex` and opens it (-202; -203 when another
    // process or handle holds the device).
    bool FindDevicePath(int memberIndex, int* err);
    // FindDevicePath, then WinUSB, the pipes and their policies; a failure leaves the record closed.
    bool Open(int memberIndex, int* err);
    void Close();

    bool IsOpen() const { return file_.IsValid() && usb_ != nullptr; }
    int PipeCount() const { return static_cast<int>(pipeIds_.size()); }
    int VendorId() const { return vendorId_; }
    int ProductId() const { return productId_; }

    // Overlapped transfers, one at a time (the caller holds the engine lock). A transfer not done within the
    // time-out is aborted and its completion awaited, so a late one never writes a buffer given up.
    // Codes: 0, -102/-101 failed, -104/-103 timed out, -106 not open, -107 no such pipe.
    int WritePipe(int pipeIndex, const uint8_t* buffer, uint32_t length, uint32_t* written, uint32_t timeoutMs);
    int ReadPipe(int pipeIndex, uint8_t* buffer, uint32_t length, uint32_t* read, uint32_t timeoutMs);
    // A blocking read bounded only by the pipe's time-out policy (-103 when it expires, -101 else).
    int ReadPipeBlocking(int pipeIndex, uint8_t* buffer, uint32_t length, uint32_t* read);
    // 1 low, 2 full, 3 high speed; -106 not open, -100 when WinUSB cannot tell.
    int QuerySpeed(int* speed);

private:
    int CheckPipe(int pipeIndex) const;
    int Transfer(bool write, int pipeIndex, uint8_t* buffer, uint32_t length, uint32_t* done, uint32_t timeoutMs);
    bool SetUpPipes(int* err);

    std::vector<uint8_t> pipeIds_;
    WINUSB_INTERFACE_HANDLE usb_ = nullptr;
    platform::UniqueHandle file_;
    OVERLAPPED overlapped_{};
    platform::UniqueHandle event_; // manual reset, the event of overlapped_
    int vendorId_ = 0;
    int productId_ = 0;
};

} // namespace vx
