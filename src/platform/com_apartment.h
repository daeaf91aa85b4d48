#pragma once
// COM initialised on the calling thread for one scope, in the apartment asked for; balanced only when this
// scope initialised it (a thread that already runs COM in another apartment keeps it).

#include <objbase.h>

namespace vx::platform {

class ComApartment
{
public:
    explicit ComApartment(DWORD model) : m_initialised(SUCCEEDED(::CoInitializeEx(nullptr, model))) {}
    ~ComApartment()
    {
        if (m_initialised)
            ::CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    bool m_initialised;
};

} // namespace vx::platform
