#include "device/driver_usb_device.h"

#include "VexoriaStatus.h"
#include "device/usb_discovery.h"
#include "device/usb_ids.h"
#include "platform/event.h"

#include <algorithm>
#include <string>

namespace vx {
namespace {

// Device type FILE_DEVICE_UNKNOWN, any access: functions 0x814 (in direct), 0x813 (out direct), 0x811 (buffered).
constexpr DWORD kBulkWrite = 0x222051;
constexpr DWORD kBulkRead = 0x22204E;
constexpr DWORD kStringDescriptor = 0x222044;

constexpr uint16_t kSerialDescriptorIndex = 3;
constexpr uint16_t kEnglishUs = 0x0409;
constexpr DWORD kDescriptorSize = 64;
constexpr size_t kSerialBufferSize = 128;
constexpr size_t kMaxSerialCharacters = 31;
constexpr size_t kFormattedCharacters = 9;
constexpr size_t kDashAfter = 4;

struct DescriptorRequest
{
    uint16_t index;
    uint16_t language;
};

} // namespace

bool CDriverUsbDevice::Open(int memberIndex, int* err)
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
    std::wstring widePath(path.begin(), path.end());
    file_.Reset(CreateFileW(widePath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    if (!file_) {
        *err = GetLastError() == ERROR_ACCESS_DENIED ? VXRA_ERR_DEVICE_IN_USE : VXRA_ERR_NO_MATCHING_DEVICE;
        Close();
        return false;
    }
    return true;
}

void CDriverUsbDevice::Close()
{
    file_.Reset();
    vendorId_ = 0;
    productId_ = 0;
}

// The handle is overlapped: each request gets its own event and is waited for, so it is complete on return.
int CDriverUsbDevice::Request(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned)
{
    platform::Event done(platform::Event::Reset::Manual);
    if (!done.IsValid()) {
        return VXRA_ERR_IO_COMMAND;
    }
    OVERLAPPED overlapped{};
    overlapped.hEvent = done.Get();
    DWORD bytes = 0;
    BOOL ok = DeviceIoControl(file_.Get(), code, const_cast<void*>(in), inSize, out, outSize, &bytes, &overlapped);
    if (!ok && GetLastError() == ERROR_IO_PENDING) {
        ok = GetOverlappedResult(file_.Get(), &overlapped, &bytes, TRUE);
    }
    if (returned != nullptr) {
        *returned = bytes;
    }
    return ok ? VXRA_OK : VXRA_ERR_IO_COMMAND;
}

int CDriverUsbDevice::Write(int pipe, const uint8_t* frame, uint32_t length)
{
    if (!IsOpen()) {
        return VXRA_ERR_IO_HANDLE_STATE;
    }
    uint32_t pipeNumber = static_cast<uint32_t>(pipe) & 0xFF;
    return Request(kBulkWrite, &pipeNumber, sizeof pipeNumber, const_cast<uint8_t*>(frame), length, nullptr) == VXRA_OK
               ? VXRA_OK
               : VXRA_ERR_IO_OUTPUT;
}

int CDriverUsbDevice::Read(int pipe, uint8_t* buffer, uint32_t length, uint32_t* read)
{
    if (!IsOpen()) {
        return VXRA_ERR_IO_HANDLE_STATE;
    }
    uint32_t pipeNumber = static_cast<uint32_t>(pipe) & 0xFF;
    DWORD returned = 0;
    if (Request(kBulkRead, &pipeNumber, sizeof pipeNumber, buffer, length, &returned) != VXRA_OK) {
        return VXRA_ERR_IO_INPUT;
    }
    if (read != nullptr) {
        *read = returned;
    }
    return VXRA_OK;
}

int CDriverUsbDevice::GetSerialString(char* out, int raw)
{
    out[0] = 0;
    if (!IsOpen()) {
        return VXRA_ERR_IO_HANDLE_STATE;
    }
    DescriptorRequest request{kSerialDescriptorIndex, kEnglishUs};
    uint8_t descriptor[kDescriptorSize] = {};
    DWORD returned = 0;
    if (Request(kStringDescriptor, &request, sizeof request, descriptor, sizeof descriptor, &returned) != VXRA_OK) {
        return VXRA_ERR_IO_INPUT;
    }
    // Length byte, type byte, then UTF-16 units whose low bytes are the characters.
    size_t characters = returned >= 2 ? std::min<size_t>(returned / 2 - 1, kMaxSerialCharacters) : 0;
    std::string serial;
    for (size_t i = 0; i < characters; ++i) {
        serial += static_cast<char>(descriptor[2 + 2 * i]);
    }
    if (raw == 0) {
        serial.resize(std::min(serial.size(), kFormattedCharacters));
        if (serial.size() >= kDashAfter) {
            serial.insert(kDashAfter, 1, '-');
        }
    }
    serial.copy(out, kSerialBufferSize - 1);
    out[std::min(serial.size(), kSerialBufferSize - 1)] = 0;
    return VXRA_OK;
}

} // namespace vx
