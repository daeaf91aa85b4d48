#pragma once
// The engine's hold on its camera device object (the camera-type scanner). The capture thread reads frames
// through it while the device monitor may drop it at a removal, so every use takes a counted reference under
// the link's lock, and the object outlives the use even when the link is cleared meanwhile.

#include "device/camera_device.h"
#include "platform/critical_section.h"

#include <utility>

namespace vx::capture {

// A counted reference to a camera; empty when the engine holds none.
class CameraRef
{
public:
    CameraRef() = default;
    explicit CameraRef(IVxDevice* device) : m_device(device) {} // takes over one reference
    CameraRef(const CameraRef&) = delete;
    CameraRef& operator=(const CameraRef&) = delete;
    CameraRef(CameraRef&& other) noexcept : m_device(std::exchange(other.m_device, nullptr)) {}
    ~CameraRef()
    {
        if (m_device != nullptr)
            m_device->Release();
    }
    explicit operator bool() const { return m_device != nullptr; }
    IVxDevice* operator->() const { return m_device; }
    IVxDevice* Get() const { return m_device; }

private:
    IVxDevice* m_device = nullptr;
};

class CameraLink
{
public:
    CameraLink() = default;
    CameraLink(const CameraLink&) = delete;
    CameraLink& operator=(const CameraLink&) = delete;
    ~CameraLink() { Set(CameraRef{}); }

    CameraRef Get()
    {
        platform::ScopedLock<platform::CriticalSection> lock(m_lock);
        if (m_device != nullptr)
            m_device->AddRef();
        return CameraRef(m_device);
    }
    // Holds `device` from now on (its reference moves here); the one held before is let go.
    void Set(CameraRef device)
    {
        IVxDevice* previous = nullptr;
        {
            platform::ScopedLock<platform::CriticalSection> lock(m_lock);
            previous = std::exchange(m_device, device.Get());
            if (m_device != nullptr)
                m_device->AddRef(); // `device` lets its own go as it leaves
        }
        if (previous != nullptr)
            previous->Release();
    }
    // Lets the camera go when it is this one; true when it was.
    bool ClearIf(const IVxDevice* device)
    {
        IVxDevice* held = nullptr;
        {
            platform::ScopedLock<platform::CriticalSection> lock(m_lock);
            if (m_device == nullptr || m_device != device)
                return false;
            held = std::exchange(m_device, nullptr);
        }
        held->Release();
        return true;
    }

private:
    platform::CriticalSection m_lock;
    IVxDevice* m_device = nullptr;
};

} // namespace vx::capture
