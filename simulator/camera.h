// The camera-type scanner as the simulator plays it: a 1600 x 1200 camera behind a bridge chip. Its frames
// come through the simulated Media Foundation source (hooks_media.cpp); its flash holds the factory's device
// record (with a calibration block) and the uniformity mask, read and written through the bridge
// (camera_bridge.cpp); its brightness follows the sensor's exposure registers and the film voltage on I2C.
#pragma once

#include <cstdint>
#include <vector>

namespace vxsim {

class Device;

constexpr int kCameraWidth = 1600;
constexpr int kCameraHeight = 1200;
constexpr size_t kCameraFlashBytes = 0x200000;

// One camera frame, top row first, as the platen and the settings are now (bus lock held).
std::vector<uint8_t> RenderCameraFrame(Device& device);

// The flash as the factory leaves it: the device record at 0x10000 and the uniformity mask at 0x11000.
std::vector<uint8_t> FactoryCameraFlash(const Device& device);

} // namespace vxsim
