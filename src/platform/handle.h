#pragma once
// One owner for each kernel handle. Windows answers failure with null from some calls and with
// INVALID_HANDLE_VALUE from others (files, pipes, snapshots); both count as empty here.

#include <windows.h>

#include <utility>

namespace vx::platform {

class UniqueHandle
{
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : m_handle(handle) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : m_handle(other.Release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        Reset(other.Release());
        return *this;
    }
    ~UniqueHandle() { Reset(); }

    static bool IsValidValue(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

    bool IsValid() const { return IsValidValue(m_handle); }
    explicit operator bool() const { return IsValid(); }
    HANDLE Get() const { return m_handle; }

    HANDLE Release() { return std::exchange(m_handle, nullptr); }

    void Reset(HANDLE handle = nullptr)
    {
        HANDLE old = std::exchange(m_handle, handle);
        if (IsValidValue(old))
            ::CloseHandle(old);
    }

private:
    HANDLE m_handle = nullptr;
};

} // namespace vx::platform
