// The kernel-driver transport of the scanners that are not bound to WinUSB (product id 0x1004): bulk writes,
// bulk reads and the serial-number string descriptor as device-control requests. Each request is complete
// when the call returns; the driver bounds how long a read may wait.
#pragma once

#include "platform/handle.h"

#include <windows.h>

#include <cstdint>

namespace vx {

class CDriverUsbDevice
{
public:
    CDriverUsbDevice() = default;
    ~CDriverUsbDevice() { Close(); }
    CDriverUsbDevice(const CDriverUsbDevice&) = delete;
    CDriverUsbDevice& operator=(const CDriverUsbDevice&) = delete;

    // -202, or -203 when another handle holds the device. A failure leaves the record closed with both ids 0.
    bool Open(int memberIndex, int* err);
    void Close();

    bool IsOpen() const { return file_.IsValid(); }
    int VendorId() const { return vendorId_; }
    int ProductId() const { return productId_; } // above 0 only while open

    // The pipe argument's low 8 bits name the pipe. Codes: 0, -102 / -101 failed, -106 not open.
    int Write(int pipe, const uint8_t* frame, uint32_t length);
    int Read(int pipe, uint8_t* buffer, uint32_t length, uint32_t* read);

    // The serial-number string into a 128-byte buffer: raw, or formatted as XXXX-XXXXX (the first nine
    // characters, a '-' behind the fourth). Codes: 0, -101, -106.
    int GetSerialString(char* out, int raw);

private:
    int Request(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned);

    platform::UniqueHandle file_;
    int vendorId_ = 0;
    int productId_ = 0;
};

} // namespace vx
