#include "device/device_enumerator.h"

namespace vx {

int DeviceEnumeratorCollection::EnumerateDevices()
{
    for (auto& child : children_) {
        child->EnumerateDevices();
    }
    return 0;
}

int DeviceEnumeratorCollection::GetDeviceCount()
{
    int count = 0;
    for (auto& child : children_) {
        count += child->GetDeviceCount();
    }
    return count;
}

IVxDevice* DeviceEnumeratorCollection::GetDevice(int index)
{
    for (auto& child : children_) {
        int count = child->GetDeviceCount();
        if (index < count) {
            return child->GetDevice(index);
        }
        index -= count;
    }
    return nullptr;
}

IVxDevice* DeviceEnumeratorCollection::AddDevice(const char* path, int index)
{
    return First() != nullptr ? First()->AddDevice(path, index) : nullptr;
}

IVxDevice* DeviceEnumeratorCollection::FindDeviceByPath(char* path)
{
    return First() != nullptr ? First()->FindDeviceByPath(path) : nullptr;
}

int DeviceEnumeratorCollection::GetDeviceIndex(IVxDevice* device)
{
    return First() != nullptr ? First()->GetDeviceIndex(device) : -1;
}

int DeviceEnumeratorCollection::RemoveDevice(IVxDevice* device)
{
    return First() != nullptr ? First()->RemoveDevice(device) : -1;
}

int DeviceEnumeratorCollection::RemoveAllDevices()
{
    for (auto& child : children_) {
        child->RemoveAllDevices();
    }
    return static_cast<int>(children_.size());
}

int DeviceEnumeratorCollection::RegisterDeviceChange(void* window)
{
    for (auto& child : children_) {
        child->RegisterDeviceChange(window);
    }
    return static_cast<int>(children_.size());
}

void DeviceEnumeratorCollection::AddEnumerator(std::unique_ptr<IDeviceEnumerator> child)
{
    children_.push_back(std::move(child));
}

} // namespace vx
