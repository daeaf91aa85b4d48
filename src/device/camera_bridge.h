// The camera bridge library (ACamSDK.dll) of the camera-type scanner, bound at run time: a machine without it
// has no camera-type scanners and every USB scanner works as before. The calls are the bridge's own (C
// calling convention, the last argument the device number); this layer only binds them and gives the flash
// calls the form the record store takes.
#pragma once

#include "common/camera_record.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace vx {

class CameraBridge
{
public:
    // Loads the library by name; Available() tells whether it and every call it must offer were found.
    CameraBridge();
    ~CameraBridge();
    CameraBridge(const CameraBridge&) = delete;
    CameraBridge& operator=(const CameraBridge&) = delete;

    bool Available() const { return m_module != nullptr; }

    // The attached bridges, as of the last Enumerate. Without the library: none.
    void Enumerate();
    int DeviceCount();
    // The bridge's path of device `index` (UTF-16, at most 259 units); empty when it has none.
    std::wstring DevicePath(int index);
    // Drops a path from the bridge's list (a camera that was removed).
    void ForgetPath(const std::wstring& path);
    // Makes the bridge watch device changes for the window.
    void RegisterDeviceChange(HWND window);
    void QueryExtRom();

    bool ReadFlash(int device, uint32_t address, uint8_t* out, int length);
    bool WriteFlash(int device, uint32_t address, const uint8_t* data, int length);
    bool EraseSector(int device, uint32_t address);
    bool I2CWrite(int device, uint8_t slave, uint8_t reg, const uint8_t* data, int length);
    bool I2CRead(int device, uint8_t slave, uint8_t reg, uint8_t* out, int length);
    bool SensorRegisterWrite(int device, uint8_t reg, uint8_t value);

private:
    struct Calls;
    HMODULE m_module = nullptr;
    Calls* m_calls = nullptr;
};

// The flash of one bridge device in the form of the record store. The device number follows the bridge's
// enumeration, which may list the same camera under another number later.
class CameraBridgeFlash : public CameraFlashBus
{
public:
    CameraBridgeFlash(CameraBridge& bridge, int device) : m_bridge(bridge), m_device(device) {}
    void SetDevice(int device) { m_device = device; }
    bool Read(uint32_t address, std::span<uint8_t> out) override;
    bool Write(uint32_t address, std::span<const uint8_t> data) override;
    bool EraseSector(uint32_t address) override;
    void Pause(int milliseconds) override;

private:
    CameraBridge& m_bridge;
    std::atomic<int> m_device;
};

} // namespace vx
