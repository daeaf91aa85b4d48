// Discovery of the attached scanners through SetupAPI. Device index k is the k-th supported device of a walk
// over the present USB device interfaces; every walker counts the same way, so a scanner keeps its index
// while the device set does not change. The lookups walk the live set each time and keep no state.
#pragma once

#include "platform/critical_section.h"

#include <array>
#include <string>

namespace vx {

class IDeviceEnumerator;

constexpr int kCameraSlotCount = 20;
constexpr int kDevicePathSize = 260;

// What the last refresh found. Rewritten only by RefreshDiscovery; `lock` is held for the whole refresh and
// by readers of the camera slots.
struct DiscoveryState
{
    platform::CriticalSection lock;
    int deviceCount = 0;
    int cameraCount = 0;
    int prevCameraCount = 0;
    // Slot k belongs to device index k: for a camera-type scanner its upper-cased video-capture interface path
    // (or the marker byte 1 while none was found), empty for every other scanner.
    std::array<std::array<char, kDevicePathSize>, kCameraSlotCount> cameraPaths{};
    bool cameraRescan = false;
};

// The USB walk that fills the device count, the camera count and the camera marks; false when SetupAPI
// failed (the count is then 0).
bool EnumerateUsbDevices(DiscoveryState& state);

// The video-capture walk that puts the k-th camera interface into the slot of the k-th camera.
bool EnumerateCameraDevices(DiscoveryState& state);

// Re-runs the enumeration: the USB walk, a 200 ms pause when the camera count grew (a new camera needs it
// before its video interface is listed), the camera walk, and a camera re-enumeration when one was attached.
// True when the USB walk ended normally.
bool RefreshDiscovery(DiscoveryState& state, IDeviceEnumerator& cameras);

// Index lookups: false when the index was not reached; outputs are then unchanged.
bool GetDeviceVidPidByIndex(int index, int* vendorId, int* productId);
bool GetDeviceInterfaceByIndex(int index, int* memberIndex, int* vendorId, int* productId);
// The device instance identifier (USB\VID_xxxx&PID_yyyy\instance) into a buffer of kDevicePathSize bytes.
bool GetDevicePathByIndex(int index, char* path);
// The family name of a maker's scanner; false for the camera bridge's vendor id and for products without one.
// The caller holds the API lock.
bool GetProductFamilyByIndex(int index, std::string& name);

// The interface path (as SetupAPI lists it) of member `memberIndex` of the USB device interfaces, reading
// the first interface of every device up to it; false when the walk ends before.
bool FindUsbInterfacePath(int memberIndex, std::string& path);

} // namespace vx
