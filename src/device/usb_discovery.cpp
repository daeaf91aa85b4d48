#include "device/usb_discovery.h"

#include "device/device_enumerator.h"
#include "device/usb_ids.h"

#include <windows.h>

#include <setupapi.h>

#include <cstring>
#include <functional>
#include <vector>

namespace vx {
namespace {

const GUID kUsbDeviceInterface = {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
const GUID kVideoCaptureInterface = {0x6994AD05, 0x93EF, 0x11D0, {0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr char kCameraMarker = 1;
constexpr DWORD kCameraSettleMs = 200;

class DeviceSet
{
public:
    explicit DeviceSet(const GUID& interfaceClass)
        : interfaceClass_(interfaceClass),
          set_(SetupDiGetClassDevsW(&interfaceClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE))
    {
    }
    ~DeviceSet()
    {
        if (IsOpen()) {
            SetupDiDestroyDeviceInfoList(set_);
        }
    }
    DeviceSet(const DeviceSet&) = delete;
    DeviceSet& operator=(const DeviceSet&) = delete;

    bool IsOpen() const { return set_ != INVALID_HANDLE_VALUE; }

    // The first interface of device `index`; ERROR_NO_MORE_ITEMS in *error at the end of the list.
    bool DeviceInterface(DWORD index, SP_DEVICE_INTERFACE_DATA& data, DWORD* error) const
    {
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        data = SP_DEVICE_INTERFACE_DATA{};
        data.cbSize = sizeof data;
        if (SetupDiEnumDeviceInfo(set_, index, &device) &&
            SetupDiEnumDeviceInterfaces(set_, &device, &interfaceClass_, 0, &data)) {
            return true;
        }
        *error = GetLastError();
        return false;
    }

    // Member `index` of the class-wide interface list.
    bool Member(DWORD index, SP_DEVICE_INTERFACE_DATA& data) const
    {
        data = SP_DEVICE_INTERFACE_DATA{};
        data.cbSize = sizeof data;
        return SetupDiEnumDeviceInterfaces(set_, nullptr, &interfaceClass_, index, &data) != FALSE;
    }

    // The interface's path: one call for the size, one that fills it.
    bool Path(SP_DEVICE_INTERFACE_DATA& data, std::string& path) const
    {
        DWORD size = 0;
        SetupDiGetDeviceInterfaceDetailW(set_, &data, nullptr, 0, &size, nullptr);
        if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
            return false;
        }
        std::vector<DWORD> storage(size / sizeof(DWORD) + 1);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (!SetupDiGetDeviceInterfaceDetailW(set_, &data, detail, size, nullptr, nullptr)) {
            return false;
        }
        path.clear();
        for (const wchar_t* c = detail->DevicePath; *c != 0; ++c) {
            path += *c < 0x80 ? static_cast<char>(*c) : '?'; // interface paths are ASCII
        }
        return true;
    }

private:
    GUID interfaceClass_;
    HDEVINFO set_;
};

enum class WalkEnd
{
    Normal,
    Abnormal
};

// Calls `visit` (member index, interface path) for every device; `visit` returns false to stop early.
WalkEnd Walk(const GUID& interfaceClass, const std::function<bool(int, const std::string&)>& visit)
{
    DeviceSet set(interfaceClass);
    if (!set.IsOpen()) {
        return WalkEnd::Abnormal;
    }
    for (DWORD member = 0;; ++member) {
        SP_DEVICE_INTERFACE_DATA data;
        DWORD error = 0;
        if (!set.DeviceInterface(member, data, &error)) {
            return error == ERROR_NO_MORE_ITEMS ? WalkEnd::Normal : WalkEnd::Abnormal;
        }
        std::string path;
        if (!set.Path(data, path)) {
            return WalkEnd::Abnormal;
        }
        if (!visit(static_cast<int>(member), path)) {
            return WalkEnd::Normal;
        }
        SP_DEVICE_INTERFACE_DATA listed;
        if (!set.Member(member, listed)) {
            return WalkEnd::Normal;
        }
    }
}

struct FoundDevice
{
    int memberIndex;
    UsbIds ids;
};

// Walks to the index-th supported device.
bool FindSupported(int index, FoundDevice& found)
{
    if (index < 0) {
        return false;
    }
    int supported = 0;
    bool reached = false;
    Walk(kUsbDeviceInterface, [&](int member, const std::string& path) {
        std::optional<UsbIds> ids = ParseUsbIds(path);
        if (!ids || !IsSupportedDevice(ids->vendorId, ids->productId)) {
            return true;
        }
        if (supported++ == index) {
            found = FoundDevice{member, *ids};
            reached = true;
            return false;
        }
        return true;
    });
    return reached;
}

// The interface path of member `memberIndex` of the class-wide list.
bool MemberPath(int memberIndex, std::string& path)
{
    DeviceSet set(kUsbDeviceInterface);
    SP_DEVICE_INTERFACE_DATA data;
    return set.IsOpen() && memberIndex >= 0 && set.Member(static_cast<DWORD>(memberIndex), data) &&
           set.Path(data, path);
}

void CopyPath(const std::string& path, char* out)
{
    size_t length = std::min(path.size(), static_cast<size_t>(kDevicePathSize - 1));
    std::memcpy(out, path.data(), length);
    out[length] = 0;
}

} // namespace

bool EnumerateUsbDevices(DiscoveryState& state)
{
    platform::ScopedLock lock(state.lock);
    state.cameraPaths = {};
    state.cameraCount = 0;
    int supported = 0;
    WalkEnd end = Walk(kUsbDeviceInterface, [&](int, const std::string& path) {
        std::optional<UsbIds> ids = ParseUsbIds(path);
        if (!ids || !IsSupportedDevice(ids->vendorId, ids->productId)) {
            return true;
        }
        if (ids->productId == kCameraProductId) {
            ++state.cameraCount;
            // Only 20 slots: a camera beyond them is counted but has no path.
            if (supported < kCameraSlotCount) {
                state.cameraPaths[supported][0] = kCameraMarker;
            }
        }
        ++supported;
        return true;
    });
    state.deviceCount = end == WalkEnd::Normal ? supported : 0;
    return end == WalkEnd::Normal;
}

bool EnumerateCameraDevices(DiscoveryState& state)
{
    platform::ScopedLock lock(state.lock);
    WalkEnd end = Walk(kVideoCaptureInterface, [&](int, const std::string& path) {
        std::optional<UsbIds> ids = ParseUsbIds(path);
        if (!ids || !IsSupportedVendorId(ids->vendorId) || ids->productId != kCameraProductId) {
            return true;
        }
        for (auto& slot : state.cameraPaths) {
            if (slot[0] == kCameraMarker) {
                CopyPath(UpperCase(path), slot.data());
                break;
            }
        }
        return true;
    });
    return end == WalkEnd::Normal;
}

bool RefreshDiscovery(DiscoveryState& state, IDeviceEnumerator& cameras)
{
    platform::ScopedLock lock(state.lock);
    state.prevCameraCount = state.cameraCount;
    bool walked = EnumerateUsbDevices(state);
    if (state.cameraCount > state.prevCameraCount) {
        state.cameraRescan = true;
        Sleep(kCameraSettleMs);
    }
    if (state.cameraCount == 0) {
        return walked;
    }
    EnumerateCameraDevices(state);
    if (state.cameraRescan) {
        cameras.EnumerateDevices();
        state.cameraRescan = false;
    }
    return walked;
}

bool GetDeviceInterfaceByIndex(int index, int* memberIndex, int* vendorId, int* productId)
{
    FoundDevice found{};
    if (!FindSupported(index, found)) {
        return false;
    }
    *memberIndex = found.memberIndex;
    *vendorId = found.ids.vendorId;
    *productId = found.ids.productId;
    return true;
}

bool GetDeviceVidPidByIndex(int index, int* vendorId, int* productId)
{
    FoundDevice found{};
    if (!FindSupported(index, found) || found.ids.vendorId < 1 || found.ids.productId < 1) {
        return false;
    }
    *vendorId = found.ids.vendorId;
    *productId = found.ids.productId;
    return true;
}

bool GetDevicePathByIndex(int index, char* path)
{
    FoundDevice found{};
    std::string interfacePath;
    if (!FindSupported(index, found) || !MemberPath(found.memberIndex, interfacePath)) {
        return false;
    }
    CopyPath(DeviceInstanceId(interfacePath), path);
    return true;
}

bool GetProductFamilyByIndex(int index, std::string& name)
{
    FoundDevice found{};
    std::string interfacePath;
    if (!FindSupported(index, found) || !MemberPath(found.memberIndex, interfacePath)) {
        return false;
    }
    std::optional<UsbIds> ids = ParseUsbIds(interfacePath);
    const char* family = ids ? FamilyNameOf(ids->vendorId, ids->productId) : nullptr;
    if (family == nullptr) {
        return false;
    }
    name = family;
    return true;
}

bool FindUsbInterfacePath(int memberIndex, std::string& path)
{
    bool reached = false;
    Walk(kUsbDeviceInterface, [&](int member, const std::string& memberPath) {
        if (member < memberIndex) {
            return true;
        }
        path = memberPath;
        reached = true;
        return false;
    });
    return reached;
}

} // namespace vx
