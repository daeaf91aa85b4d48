#pragma once
// A Windows event object with one owner.

#include "platform/handle.h"

namespace vx::platform {

class Event
{
public:
    enum class Reset
    {
        Automatic,
        Manual
    };

    // An unnamed event, initially not signalled. IsValid() tells whether the system made one.
    explicit Event(Reset reset = Reset::Automatic)
        : m_handle(::CreateEventW(nullptr, reset == Reset::Manual, FALSE, nullptr))
    {
    }

    bool IsValid() const { return m_handle.IsValid(); }
    HANDLE Get() const { return m_handle.Get(); }

    void Set() { ::SetEvent(m_handle.Get()); }
    void Clear() { ::ResetEvent(m_handle.Get()); }

    // True when the event was signalled within the time (INFINITE waits without limit).
    bool Wait(DWORD milliseconds) const { return ::WaitForSingleObject(m_handle.Get(), milliseconds) == WAIT_OBJECT_0; }

private:
    UniqueHandle m_handle;
};

} // namespace vx::platform
