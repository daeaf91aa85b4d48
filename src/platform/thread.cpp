#include "platform/thread.h"

#include <process.h>

#include <memory>

namespace vx::platform {

namespace {

unsigned __stdcall ThreadStart(void* parameter)
{
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(parameter));
    try {
        (*body)();
    } catch (...) {
    }
    return 0;
}

} // namespace

bool Thread::Start(std::function<void()> body)
{
    if (IsStarted())
        return false;
    auto parameter = std::make_unique<std::function<void()>>(std::move(body));
    unsigned id = 0;
    // The C runtime's start routine, so that its per-thread data is set up and freed with the thread.
    uintptr_t handle = ::_beginthreadex(nullptr, 0, ThreadStart, parameter.get(), 0, &id);
    if (handle == 0)
        return false;
    parameter.release();
    m_handle.Reset(reinterpret_cast<HANDLE>(handle));
    m_id = id;
    return true;
}

bool EndThreadAtUnload(HANDLE thread, const std::atomic<int>& leftBody, DWORD milliseconds)
{
    // The last instructions after the flag's store are the body's return: a moment's wait lets them run.
    constexpr DWORD kReturnMs = 20;
    const ULONGLONG deadline = ::GetTickCount64() + milliseconds;
    while (leftBody == 0 && ::GetTickCount64() < deadline)
        if (::WaitForSingleObject(thread, 1) == WAIT_OBJECT_0)
            return false;
    if (leftBody != 0) {
        ::WaitForSingleObject(thread, kReturnMs);
        return false;
    }
    ::TerminateThread(thread, 0);
    return true;
}

bool Thread::Join(DWORD milliseconds)
{
    if (!IsStarted())
        return true;
    if (::WaitForSingleObject(m_handle.Get(), milliseconds) != WAIT_OBJECT_0)
        return false;
    m_handle.Reset();
    m_id = 0;
    return true;
}

} // namespace vx::platform
