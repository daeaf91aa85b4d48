#include "device/orvello_manager.h"

#include "device/orvello_mini.h"

#include "platform/com_apartment.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <string>

namespace vx {

namespace {

constexpr int kBusyPolls = 102; // about 3 s of 30 ms polls
constexpr DWORD kBusyPollMs = 30;
constexpr size_t kPathUnitsKept = 130;
constexpr size_t kKeyLimit = 511;
constexpr char kNoPathMark = 1;

// One bridge enumeration at a time in the process.
std::atomic<int> g_enumerationBusy{0};

std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

// The part of a path that names the USB function, or empty when it names none.
std::string FunctionKey(const char* path)
{
    if (path == nullptr || path[0] == '\0' || path[0] == kNoPathMark)
        return {};
    const std::string text = Upper(path);
    const size_t start = text.find("MI_00");
    if (start == std::string::npos)
        return {};
    const size_t brace = text.find('{', start);
    std::string key = text.substr(start, brace == std::string::npos ? std::string::npos : brace - start);
    if (!key.empty() && key.back() == '#')
        key.pop_back();
    key.resize(std::min(key.size(), kKeyLimit));
    std::replace(key.begin(), key.end(), '\\', '#');
    return key;
}

// The bridge's UTF-16 path as the single bytes the set compares.
std::string BytePath(const std::wstring& path)
{
    std::string bytes;
    for (size_t k = 0; k < std::min(path.size(), kPathUnitsKept); ++k)
        bytes.push_back(char(path[k] & 0xFF));
    return bytes;
}

std::string PathOf(OrvelloMini* device, int (OrvelloMini::*read)(char*))
{
    char path[kCameraPathBytes] = {};
    (device->*read)(path);
    return std::string(path, strnlen(path, sizeof path));
}

} // namespace

bool MatchDevicePath(const char* a, const char* b)
{
    const std::string keyA = FunctionKey(a);
    const std::string keyB = FunctionKey(b);
    return !keyA.empty() && !keyB.empty() && keyA.find(keyB) != std::string::npos;
}

OrvelloManager::OrvelloManager() = default;

OrvelloManager::~OrvelloManager()
{
    for (OrvelloMini* device : m_devices)
        device->Release();
    m_devices.clear();
    m_bridge.reset();
    m_media.reset();
}

CameraBridge& OrvelloManager::Bridge()
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    if (!m_bridge) {
        m_media = std::make_unique<MediaFoundation>();
        m_bridge = std::make_unique<CameraBridge>();
    }
    return *m_bridge;
}

// The bridge's devices, none when the camera cannot give frames.
int OrvelloManager::CameraCount()
{
    CameraBridge& bridge = Bridge();
    return m_media->Available() ? bridge.DeviceCount() : 0;
}

// A second enumeration waits for the first, but not for ever: after about 3 s it runs regardless.
int OrvelloManager::EnumerateDevices()
{
    for (int poll = 0; poll < kBusyPolls && g_enumerationBusy.exchange(1) != 0; ++poll)
        ::Sleep(kBusyPollMs);
    g_enumerationBusy = 1;
    {
        platform::ComApartment com(COINIT_APARTMENTTHREADED); // the bridge enumerates in one
        Bridge().Enumerate();
    }
    RescanDevices();
    g_enumerationBusy = 0;
    return 0;
}

void OrvelloManager::RescanDevices()
{
    CameraBridge& bridge = Bridge();
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    m_bridgeCount = CameraCount();
    for (int index = 0; index < m_bridgeCount; ++index)
        AddDevice(BytePath(bridge.DevicePath(index)).c_str(), index);
}

int OrvelloManager::GetDeviceCount()
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    return m_bridgeCount;
}

// A known path keeps its object (under the new index); so does a bridge index that still has no path, so
// that rescans do not pile up objects for it.
IVxDevice* OrvelloManager::AddDevice(const char* path, int index)
{
    const char* given = path != nullptr ? path : "";
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    for (OrvelloMini* device : m_devices) {
        const std::string created = PathOf(device, &OrvelloMini::GetDevicePath);
        const bool known = MatchDevicePath(PathOf(device, &OrvelloMini::GetDevicePathText).c_str(), given) ||
                           MatchDevicePath(created.c_str(), given);
        const bool samePathless = given[0] == '\0' && created.empty() && device->GetIndex() == index;
        if (known || samePathless) {
            device->SetIndex(index);
            return device;
        }
    }
    CameraBridge& bridge = Bridge();
    auto* device = new OrvelloMini(bridge, *m_media, index, given);
    device->Open(); // one whose open fails stays, and is opened again when it is looked for
    m_devices.push_back(device);
    return device;
}

IVxDevice* OrvelloManager::GetDevice(int index)
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    for (OrvelloMini* device : m_devices)
        if (device->GetIndex() == index)
            return device;
    return nullptr;
}

IVxDevice* OrvelloManager::FindDeviceByPath(char* path)
{
    if (path == nullptr || path[0] == '\0')
        return nullptr;
    for (char* c = path; *c != '\0'; ++c)
        if (*c >= 'a' && *c <= 'z')
            *c = char(*c - 'a' + 'A');
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    for (OrvelloMini* device : m_devices) {
        if (MatchDevicePath(PathOf(device, &OrvelloMini::GetDevicePath).c_str(), path)) {
            device->Open();
            device->AddRef(); // under the lock: a removal on the monitor's thread may let the set's go
            return device;
        }
    }
    return nullptr;
}

int OrvelloManager::GetDeviceIndex(IVxDevice* device)
{
    return device != nullptr ? device->GetIndex() : -1;
}

// The set lets its reference go; an engine or a reader that still holds one keeps the object until it lets
// go too.
int OrvelloManager::RemoveDevice(IVxDevice* device)
{
    OrvelloMini* removed = nullptr;
    {
        platform::ScopedLock<platform::CriticalSection> lock(m_lock);
        const auto it = std::find_if(m_devices.begin(), m_devices.end(),
                                     [&](OrvelloMini* candidate) { return candidate == device; });
        if (it == m_devices.end())
            return -1;
        removed = *it;
        m_devices.erase(it);
    }
    removed->StopCapture();
    Bridge().ForgetPath(removed->BridgePath());
    removed->Release();
    RescanDevices();
    return 0;
}

int OrvelloManager::RemoveAllDevices()
{
    platform::ScopedLock<platform::CriticalSection> lock(m_lock);
    const int count = int(m_devices.size() & 0xFF);
    for (int index = count - 1; index >= 0; --index)
        RemoveDevice(GetDevice(index));
    m_bridgeCount = CameraCount();
    return int(m_devices.size());
}

int OrvelloManager::RegisterDeviceChange(void* window)
{
    Bridge().RegisterDeviceChange(static_cast<HWND>(window));
    EnumerateDevices();
    return 0;
}

} // namespace vx
