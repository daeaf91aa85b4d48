// The scanners the library drives, by USB vendor and product id, and the two forms in which the library
// names a USB device: its interface path and its instance identifier.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

constexpr int kCameraProductId = 0x7100;      // the camera-type scanner (device type 14)
constexpr int kDriverProductId = 0x1004;      // driven through the kernel driver instead of WinUSB
constexpr int kUnopenableProductId = 0xD501;  // counted, but it takes none of the power and touch commands
constexpr int kCameraBridgeVendorId = 0x058F; // counted, but not one of the maker's ids

struct SupportedProduct
{
    uint16_t productId;
    const char* familyName; // null: the product is counted but has no family name
};

bool IsSupportedPid(int productId);
bool IsMakerVendorId(int vendorId);     // the two vendor ids of the build settings
bool IsSupportedVendorId(int vendorId); // those two and the camera bridge's
// The camera-type scanner as the device monitor knows it: the first vendor id with the camera product id.
bool IsCameraIds(int vendorId, int productId);
// True for a supported pair of ids.
bool IsSupportedDevice(int vendorId, int productId);
// The family name of a maker's product id, or null (also for the camera bridge's vendor id).
const char* FamilyNameOf(int vendorId, int productId);
// Some scanners report their model under an older product name: those names become the family's, in place.
void NormaliseProductName(char* name);

struct UsbIds
{
    int vendorId = 0;
    int productId = 0;
};

// The hexadecimal ids behind "VID_" and "PID_" in a path, compared without regard to case. A path without
// both has no ids.
std::optional<UsbIds> ParseUsbIds(std::string_view path);

// The upper-case copy of a path.
std::string UpperCase(std::string_view text);

// The device instance identifier of an interface path: without the four characters of the device namespace
// prefix and the part behind the last '#', every '#' turned into '\', in upper case
// ("USB\VID_xxxx&PID_yyyy\instance").
std::string DeviceInstanceId(std::string_view interfacePath);

} // namespace vx
