// SetupAPI over the simulated bus: a device information set is a snapshot of the interface paths of one
// class, in plug order.
#include "hooks.h"

#include <setupapi.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace vxsim {
namespace {

using PathList = std::vector<std::wstring>;

PathList* FindSet(HDEVINFO set)
{
    auto& sets = Bus::Get().deviceSets;
    auto it = sets.find(set);
    return it == sets.end() ? nullptr : it->second.get();
}

HDEVINFO WINAPI GetClassDevsW(const GUID* interfaceClass, PCWSTR, HWND, DWORD flags)
{
    std::lock_guard lock(Bus::Get().mutex);
    auto paths = std::make_unique<PathList>();
    bool interfaces = (flags & DIGCF_DEVICEINTERFACE) != 0 && interfaceClass != nullptr;
    bool usb = interfaces && IsEqualGUID(*interfaceClass, kUsbDeviceInterface);
    bool video = interfaces && IsEqualGUID(*interfaceClass, kVideoCaptureInterface);
    for (const auto& device : Bus::Get().Present()) {
        if (usb) {
            paths->push_back(device->InterfacePath());
        }
        if (video && !device->VideoPath().empty()) {
            paths->push_back(device->VideoPath());
        }
    }
    HDEVINFO set = paths.get();
    Bus::Get().deviceSets.emplace(set, std::move(paths));
    return set;
}

HDEVINFO WINAPI GetClassDevsA(const GUID* interfaceClass, PCSTR, HWND parent, DWORD flags)
{
    return GetClassDevsW(interfaceClass, nullptr, parent, flags);
}

BOOL WINAPI DestroyDeviceInfoList(HDEVINFO set)
{
    std::lock_guard lock(Bus::Get().mutex);
    return Bus::Get().deviceSets.erase(set) == 1 ? TRUE : Fail(ERROR_INVALID_HANDLE);
}

// Reserved fields carry the 1-based position of the device in the set.
BOOL WINAPI EnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* data)
{
    std::lock_guard lock(Bus::Get().mutex);
    PathList* paths = FindSet(set);
    if (paths == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (data == nullptr || data->cbSize != sizeof(SP_DEVINFO_DATA)) {
        return Fail(ERROR_INVALID_USER_BUFFER);
    }
    if (index >= paths->size()) {
        return Fail(ERROR_NO_MORE_ITEMS);
    }
    data->ClassGuid = GUID{};
    data->DevInst = index + 1;
    data->Reserved = index + 1;
    return TRUE;
}

BOOL WINAPI EnumDeviceInterfaces(HDEVINFO set, SP_DEVINFO_DATA* device, const GUID* interfaceClass, DWORD member,
                                 SP_DEVICE_INTERFACE_DATA* data)
{
    std::lock_guard lock(Bus::Get().mutex);
    PathList* paths = FindSet(set);
    if (paths == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (data == nullptr || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) || interfaceClass == nullptr) {
        return Fail(ERROR_INVALID_USER_BUFFER);
    }
    // Each simulated device has exactly one interface of its class.
    size_t position = member;
    if (device != nullptr) {
        if (member != 0 || device->Reserved == 0) {
            return Fail(ERROR_NO_MORE_ITEMS);
        }
        position = device->Reserved - 1;
    }
    if (position >= paths->size()) {
        return Fail(ERROR_NO_MORE_ITEMS);
    }
    data->InterfaceClassGuid = *interfaceClass;
    data->Flags = SPINT_ACTIVE;
    data->Reserved = position + 1;
    return TRUE;
}

template <typename Detail, typename Char>
BOOL GetInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* data, Detail* detail, DWORD size, DWORD* required,
                        SP_DEVINFO_DATA* device)
{
    std::lock_guard lock(Bus::Get().mutex);
    PathList* paths = FindSet(set);
    if (paths == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (data == nullptr || data->Reserved == 0 || data->Reserved > paths->size()) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const std::wstring& path = (*paths)[data->Reserved - 1];
    DWORD needed = static_cast<DWORD>(offsetof(Detail, DevicePath) + (path.size() + 1) * sizeof(Char));
    if (required != nullptr) {
        *required = needed;
    }
    if (detail == nullptr) {
        return Fail(size == 0 ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_USER_BUFFER);
    }
    if (detail->cbSize != sizeof(Detail)) {
        return Fail(ERROR_INVALID_USER_BUFFER);
    }
    if (size < needed) {
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    for (size_t i = 0; i <= path.size(); ++i) {
        detail->DevicePath[i] = static_cast<Char>(i < path.size() ? path[i] : 0);
    }
    if (device != nullptr && device->cbSize == sizeof(SP_DEVINFO_DATA)) {
        device->DevInst = static_cast<DWORD>(data->Reserved);
        device->Reserved = data->Reserved;
    }
    return TRUE;
}

BOOL WINAPI GetInterfaceDetailW(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* data, SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail,
                                DWORD size, DWORD* required, SP_DEVINFO_DATA* device)
{
    return GetInterfaceDetail<SP_DEVICE_INTERFACE_DETAIL_DATA_W, wchar_t>(set, data, detail, size, required, device);
}

BOOL WINAPI GetInterfaceDetailA(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* data, SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail,
                                DWORD size, DWORD* required, SP_DEVINFO_DATA* device)
{
    return GetInterfaceDetail<SP_DEVICE_INTERFACE_DETAIL_DATA_A, char>(set, data, detail, size, required, device);
}

const Hook kHooks[] = {
    {"SetupDiGetClassDevsW", reinterpret_cast<void*>(GetClassDevsW)},
    {"SetupDiGetClassDevsA", reinterpret_cast<void*>(GetClassDevsA)},
    {"SetupDiDestroyDeviceInfoList", reinterpret_cast<void*>(DestroyDeviceInfoList)},
    {"SetupDiEnumDeviceInfo", reinterpret_cast<void*>(EnumDeviceInfo)},
    {"SetupDiEnumDeviceInterfaces", reinterpret_cast<void*>(EnumDeviceInterfaces)},
    {"SetupDiGetDeviceInterfaceDetailW", reinterpret_cast<void*>(GetInterfaceDetailW)},
    {"SetupDiGetDeviceInterfaceDetailA", reinterpret_cast<void*>(GetInterfaceDetailA)},
};

} // namespace

std::span<const Hook> SetupApiHooks()
{
    return kHooks;
}

} // namespace vxsim
