// Kernel32 file calls on device interface paths, the kernel driver's device-control requests, and the
// device-notification registrations of user32. Calls on anything else go on to Windows unchanged.
#include "hooks.h"

#include <dbt.h>

#include <string>

namespace vxsim {
namespace {

// Device-control requests of the scanners' kernel driver: bulk write, bulk read, string descriptor.
constexpr DWORD kDriverWrite = 0x222051;
constexpr DWORD kDriverRead = 0x22204E;
constexpr DWORD kDriverString = 0x222044;
constexpr DWORD kDriverReadTimeoutMs = 5000; // the driver fails a read that gets no data
constexpr ULONG kStringDescriptorSize = 64;

bool IsDevicePath(const std::wstring& name)
{
    if (name.size() < 8 || name.compare(0, 4, L"\\\\?\\") != 0) {
        return false;
    }
    return _wcsnicmp(name.c_str() + 4, L"usb#", 4) == 0;
}

std::shared_ptr<Device> FindFile(HANDLE file)
{
    auto it = Bus::Get().files.find(file);
    return it == Bus::Get().files.end() ? nullptr : it->second.device;
}

// One open at a time: the hold is a named event, shared by the processes of the session when the scanner is.
HANDLE OpenDevice(const std::wstring& path)
{
    std::lock_guard lock(Bus::Get().mutex);
    std::shared_ptr<Device> device = Bus::Get().FindByPath(path);
    if (device == nullptr) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (device->Model().deviceType == 0) {
        SetLastError(ERROR_ACCESS_DENIED); // a foreign device, held by its own driver
        return INVALID_HANDLE_VALUE;
    }
    HANDLE hold = CreateEventW(nullptr, TRUE, FALSE, device->HoldName().c_str());
    if (hold != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(hold);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (hold == nullptr) {
        return INVALID_HANDLE_VALUE;
    }
    Bus::Get().files[hold] = OpenFile{device};
    SetLastError(0);
    return hold;
}

HANDLE WINAPI CreateFileWHook(LPCWSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security, DWORD disposition,
                              DWORD flags, HANDLE templateFile)
{
    if (name != nullptr && IsDevicePath(name)) {
        return OpenDevice(name);
    }
    return CreateFileW(name, access, share, security, disposition, flags, templateFile);
}

HANDLE WINAPI CreateFileAHook(LPCSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security, DWORD disposition,
                              DWORD flags, HANDLE templateFile)
{
    if (name != nullptr) {
        std::wstring wide(name, name + strlen(name));
        if (IsDevicePath(wide)) {
            return OpenDevice(wide);
        }
    }
    return CreateFileA(name, access, share, security, disposition, flags, templateFile);
}

// Closing a device file cancels what is still pending on it, as Windows does.
BOOL WINAPI CloseHandleHook(HANDLE handle)
{
    {
        std::lock_guard lock(Bus::Get().mutex);
        if (std::shared_ptr<Device> device = FindFile(handle)) {
            device->AbortAll();
            Bus::Get().files.erase(handle);
        }
    }
    return CloseHandle(handle);
}

BOOL StringDescriptor(Device& device, const BYTE* in, DWORD inSize, BYTE* out, DWORD outSize, DWORD* returned,
                      OVERLAPPED* overlapped)
{
    if (inSize != 4 || outSize < kStringDescriptorSize || out == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    unsigned index = in[0] | (in[1] << 8);
    const std::string text = index == 3 ? device.properties[1] : std::string();
    size_t characters = std::min<size_t>(text.size(), (kStringDescriptorSize - 2) / 2);
    out[0] = static_cast<BYTE>(2 + 2 * characters);
    out[1] = 3; // string descriptor
    for (size_t i = 0; i < characters; ++i) {
        out[2 + 2 * i] = static_cast<BYTE>(text[i]);
        out[3 + 2 * i] = 0;
    }
    DWORD length = out[0];
    if (overlapped != nullptr) {
        overlapped->InternalHigh = length;
        overlapped->Internal = 0;
        SetEvent(overlapped->hEvent);
        return Fail(ERROR_IO_PENDING);
    }
    if (returned != nullptr) {
        *returned = length;
    }
    return TRUE;
}

BOOL WINAPI DeviceIoControlHook(HANDLE file, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                                DWORD* returned, OVERLAPPED* overlapped)
{
    std::unique_lock lock(Bus::Get().mutex);
    std::shared_ptr<Device> device = FindFile(file);
    if (device == nullptr) {
        lock.unlock();
        return DeviceIoControl(file, code, in, inSize, out, outSize, returned, overlapped);
    }
    bool known = code == kDriverWrite || code == kDriverRead || code == kDriverString;
    if (!device->Model().usesKernelDriver || !known) {
        Bus::Get().ProtocolError("device " + std::to_string(device->Id()) + ": device control request " +
                                 std::to_string(code) + " not answered");
        return Fail(ERROR_INVALID_FUNCTION);
    }
    if (!device->Attached()) {
        return Fail(ERROR_DEVICE_NOT_CONNECTED);
    }
    const BYTE* request = static_cast<const BYTE*>(in);
    if (code == kDriverString) {
        return StringDescriptor(*device, request, inSize, static_cast<BYTE*>(out), outSize, returned, overlapped);
    }
    if (inSize != 4 || request == nullptr || request[0] >= kPipeCount) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    bool write = code == kDriverWrite;
    auto transfer = StartTransfer(*device, write ? VXSIM_OUT : VXSIM_IN, request[0], out, outSize, overlapped, false,
                                  write ? 0 : kDriverReadTimeoutMs);
    return FinishTransferCall(lock, transfer, reinterpret_cast<ULONG*>(returned));
}

BOOL RefuseFileIo(HANDLE file)
{
    std::lock_guard lock(Bus::Get().mutex);
    Bus::Get().ProtocolError("device " + std::to_string(FindFile(file)->Id()) + ": ReadFile or WriteFile");
    return Fail(ERROR_INVALID_FUNCTION);
}

bool IsDeviceFile(HANDLE file)
{
    std::lock_guard lock(Bus::Get().mutex);
    return FindFile(file) != nullptr;
}

BOOL WINAPI ReadFileHook(HANDLE file, void* buffer, DWORD size, DWORD* read, OVERLAPPED* overlapped)
{
    return IsDeviceFile(file) ? RefuseFileIo(file) : ReadFile(file, buffer, size, read, overlapped);
}

BOOL WINAPI WriteFileHook(HANDLE file, const void* buffer, DWORD size, DWORD* written, OVERLAPPED* overlapped)
{
    return IsDeviceFile(file) ? RefuseFileIo(file) : WriteFile(file, buffer, size, written, overlapped);
}

BOOL WINAPI GetOverlappedResultHook(HANDLE file, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait)
{
    if (IsDeviceFile(file)) {
        return SimulatedOverlappedResult(overlapped, reinterpret_cast<ULONG*>(transferred), wait);
    }
    return GetOverlappedResult(file, overlapped, transferred, wait);
}

BOOL CancelDeviceFile(HANDLE file)
{
    std::lock_guard lock(Bus::Get().mutex);
    FindFile(file)->AbortAll();
    return TRUE;
}

BOOL WINAPI CancelIoHook(HANDLE file)
{
    return IsDeviceFile(file) ? CancelDeviceFile(file) : CancelIo(file);
}

BOOL WINAPI CancelIoExHook(HANDLE file, OVERLAPPED* overlapped)
{
    return IsDeviceFile(file) ? CancelDeviceFile(file) : CancelIoEx(file, overlapped);
}

HDEVNOTIFY RegisterNotification(HANDLE recipient, const void* filter, DWORD flags, bool ansi)
{
    const auto* header = static_cast<const DEV_BROADCAST_HDR*>(filter);
    bool windowRecipient = (flags & DEVICE_NOTIFY_SERVICE_HANDLE) == 0;
    if (header == nullptr || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE || !windowRecipient) {
        return ansi ? RegisterDeviceNotificationA(recipient, const_cast<void*>(filter), flags)
                    : RegisterDeviceNotificationW(recipient, const_cast<void*>(filter), flags);
    }
    const auto* interfaceFilter = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(filter);
    std::lock_guard lock(Bus::Get().mutex);
    auto* token = new char; // a unique value; freed at unregistration
    Bus::Get().notifications[token] = Notification{static_cast<HWND>(recipient), interfaceFilter->dbcc_classguid,
                                                   (flags & DEVICE_NOTIFY_ALL_INTERFACE_CLASSES) != 0, ansi};
    return token;
}

HDEVNOTIFY WINAPI RegisterDeviceNotificationWHook(HANDLE recipient, void* filter, DWORD flags)
{
    return RegisterNotification(recipient, filter, flags, false);
}

HDEVNOTIFY WINAPI RegisterDeviceNotificationAHook(HANDLE recipient, void* filter, DWORD flags)
{
    return RegisterNotification(recipient, filter, flags, true);
}

BOOL WINAPI UnregisterDeviceNotificationHook(HDEVNOTIFY token)
{
    {
        std::lock_guard lock(Bus::Get().mutex);
        if (Bus::Get().notifications.erase(token) == 1) {
            delete static_cast<char*>(token);
            return TRUE;
        }
    }
    return UnregisterDeviceNotification(token);
}

const Hook kHooks[] = {
    {"CreateFileW", reinterpret_cast<void*>(CreateFileWHook)},
    {"CreateFileA", reinterpret_cast<void*>(CreateFileAHook)},
    {"CloseHandle", reinterpret_cast<void*>(CloseHandleHook)},
    {"DeviceIoControl", reinterpret_cast<void*>(DeviceIoControlHook)},
    {"ReadFile", reinterpret_cast<void*>(ReadFileHook)},
    {"WriteFile", reinterpret_cast<void*>(WriteFileHook)},
    {"GetOverlappedResult", reinterpret_cast<void*>(GetOverlappedResultHook)},
    {"CancelIo", reinterpret_cast<void*>(CancelIoHook)},
    {"CancelIoEx", reinterpret_cast<void*>(CancelIoExHook)},
    {"RegisterDeviceNotificationW", reinterpret_cast<void*>(RegisterDeviceNotificationWHook)},
    {"RegisterDeviceNotificationA", reinterpret_cast<void*>(RegisterDeviceNotificationAHook)},
    {"UnregisterDeviceNotification", reinterpret_cast<void*>(UnregisterDeviceNotificationHook)},
};

} // namespace

std::span<const Hook> FileHooks()
{
    return kHooks;
}

} // namespace vxsim
