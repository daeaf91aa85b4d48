// Enumerators of the scanners that are not driven by the USB command transport: each one creates and owns
// device objects (IVxDevice, the camera-type scanner's device). The library talks to one
// DeviceEnumeratorCollection, which implements the same interface over its children.
#pragma once

#include <memory>
#include <vector>

namespace vx {

class IVxDevice;

class IDeviceEnumerator
{
public:
    virtual ~IDeviceEnumerator() = default;
    virtual int EnumerateDevices() = 0;
    virtual int GetDeviceCount() = 0;
    virtual IVxDevice* AddDevice(const char* path, int index) = 0;
    virtual IVxDevice* GetDevice(int index) = 0;
    // Finds the device of an interface path and opens it on the way. The caller gets a reference of its own
    // (taken while the device is still in the set) and releases it.
    virtual IVxDevice* FindDeviceByPath(char* path) = 0;
    virtual int GetDeviceIndex(IVxDevice* device) = 0;
    virtual int RemoveDevice(IVxDevice* device) = 0;
    virtual int RemoveAllDevices() = 0;
    // `window` is the HWND that receives the enumerator's device notifications.
    virtual int RegisterDeviceChange(void* window) = 0;
};

// Owns its children and destroys them with itself. Indexes of GetDevice run across the children in the order
// they were added; adding, finding and removing a device go to the first child only.
class DeviceEnumeratorCollection : public IDeviceEnumerator
{
public:
    int EnumerateDevices() override;
    int GetDeviceCount() override;
    IVxDevice* AddDevice(const char* path, int index) override;
    IVxDevice* GetDevice(int index) override;
    IVxDevice* FindDeviceByPath(char* path) override;
    int GetDeviceIndex(IVxDevice* device) override;
    int RemoveDevice(IVxDevice* device) override;
    int RemoveAllDevices() override;
    int RegisterDeviceChange(void* window) override;
    virtual void AddEnumerator(std::unique_ptr<IDeviceEnumerator> child);

private:
    IDeviceEnumerator* First() const { return children_.empty() ? nullptr : children_.front().get(); }
    std::vector<std::unique_ptr<IDeviceEnumerator>> children_;
};

} // namespace vx
