// OrvelloManager: the enumerator of the camera-type scanners. It keeps one device object per bridge device,
// matched by its path, and finds the object of a camera's video interface. The bridge library is bound at
// the first enumeration (not while the library loads), and Media Foundation with it; without either there are
// no cameras.
//
// Locks: m_lock guards the device set and the count. It is taken by application threads (descriptions,
// opens) and by both monitor threads; the device objects' own locks come after it.
#pragma once

#include "device/camera_bridge.h"
#include "device/device_enumerator.h"
#include "device/media_foundation.h"
#include "platform/critical_section.h"

#include <memory>
#include <vector>

namespace vx {

class OrvelloMini;

// True when b's key, the text from "MI_00" up to the interface class "{", occurs in a's. Case is ignored and
// '\' counts as '#', so a video interface, its device instance and its bridge path of one USB function match.
// A null or empty path, or one that begins with the byte 1 (a camera slot without a path), matches nothing.
bool MatchDevicePath(const char* a, const char* b);

class OrvelloManager final : public IDeviceEnumerator
{
public:
    OrvelloManager();
    ~OrvelloManager() override;

    int EnumerateDevices() override;
    int GetDeviceCount() override;
    IVxDevice* AddDevice(const char* path, int index) override;
    IVxDevice* GetDevice(int index) override;
    IVxDevice* FindDeviceByPath(char* path) override;
    int GetDeviceIndex(IVxDevice* device) override;
    int RemoveDevice(IVxDevice* device) override;
    int RemoveAllDevices() override;
    int RegisterDeviceChange(void* window) override;

private:
    CameraBridge& Bridge();
    int CameraCount();
    void RescanDevices();

    platform::CriticalSection m_lock;
    std::unique_ptr<MediaFoundation> m_media; // bound with the bridge, freed after it
    std::unique_ptr<CameraBridge> m_bridge;
    std::vector<OrvelloMini*> m_devices; // one reference each
    int m_bridgeCount = 0;
};

} // namespace vx
