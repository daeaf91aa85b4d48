// The command exchange of one capture engine with its scanner: a command frame out on one pipe and, when
// asked, a reply in on another, over WinUSB or (product id 0x1004) the kernel driver.
//
// Locks: every exchange with a reply, and BulkOutLocked, hold the engine lock (one lock for all engines, so at
// most one exchange runs in the process). The engine lock comes before the API lock; nothing here takes the
// API lock. BulkIn and BulkOut take no lock.
#pragma once

#include "device/driver_usb_device.h"
#include "device/winusb_device.h"

#include "platform/critical_section.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace vx {

// Longest payload of a command frame; a longer one is cut, the frame is then 1025 bytes.
constexpr int kMaxCommandPayload = 1024;

class UsbTransport
{
public:
    using TraceSink = std::function<void(const char* line)>;

    UsbTransport(platform::CriticalSection& engineLock, TraceSink trace);

    // Opens the scanner at a device index: -201 no supported device there, -202 it failed to open, -203 held.
    bool OpenUsbDevice(int deviceIndex, int* err);
    // `modelProductId` is the product id of the engine's model record (0 before it is known).
    void CloseUsbDevice(int modelProductId);
    // The kernel-driver record's product id while it is open, else the model's, else the WinUSB record's.
    int GetProductId(int modelProductId) const;
    // 2 full speed, 3 high speed (the camera-type scanner always answers 2).
    int GetUsbSpeed(int modelProductId, int* speed);

    // A negative outPipe sends nothing, a negative inPipe reads nothing (both: -100). Waits up to 500 ms for
    // a running frame read, and for the system resume when a reply is expected.
    int BulkOutIn(int outPipe, uint8_t command, const uint8_t* payload, int payloadLength, int inPipe, uint8_t* reply,
                  int replyLength, uint32_t* bytesRead, uint32_t timeoutMs);
    // The frame read: no lock, no busy flag; -105 once the system has slept. The pipe's own time-out bounds
    // it (the argument is not used).
    int BulkIn(int pipe, uint8_t* buffer, int length, uint32_t* bytesRead, uint32_t timeoutMs);
    // A command frame with no flag checks, for the paths that already hold the engine lock or must not wait.
    int BulkOut(int pipe, uint8_t command, const uint8_t* payload, int payloadLength, uint32_t timeoutMs);
    int BulkOutLocked(int pipe, uint8_t command, const uint8_t* payload, int payloadLength, uint32_t timeoutMs);

    // Set by the frame reader while it reads; a command exchange waits for it to clear.
    std::atomic<bool> frameReadBusy{false};
    // Set between a system suspend and the resume, by the device monitor.
    std::atomic<bool> sleeping{false};

    CWinUsbDevice& WinUsb() { return winUsb_; }
    CDriverUsbDevice& Driver() { return driver_; }

private:
    bool UsesDriver() const { return driver_.ProductId() > 0; }
    int Send(int pipe, uint8_t command, const uint8_t* payload, int payloadLength, uint32_t timeoutMs);
    int Receive(int pipe, uint8_t* reply, int replyLength, uint32_t* bytesRead, uint32_t timeoutMs);
    bool WaitWhileFrameRead() const;
    void WaitForResume(const char* line) const;

    platform::CriticalSection& engineLock_;
    TraceSink trace_;
    CWinUsbDevice winUsb_;
    CDriverUsbDevice driver_;
};

} // namespace vx
