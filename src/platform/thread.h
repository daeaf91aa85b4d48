#pragma once
// A thread with one owner. The body runs once; an exception that leaves it ends the thread quietly
// (no exception crosses a thread's start routine). The destructor waits for a thread that was not
// joined, so a Thread never outlives its owner unseen.

#include "platform/handle.h"

#include <atomic>
#include <functional>

namespace vx::platform {

class Thread
{
public:
    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    ~Thread() { Join(INFINITE); }

    // Starts the body on a new thread. False when one is running already or the system made none.
    bool Start(std::function<void()> body);

    // Waits for the end of the thread; true when it has ended (or never ran), and then lets the handle go.
    bool Join(DWORD milliseconds);

    bool IsStarted() const { return m_handle.IsValid(); }
    HANDLE Get() const { return m_handle.Get(); }
    DWORD Id() const { return m_id; }

private:
    UniqueHandle m_handle;
    DWORD m_id = 0;
};

// The end of a library thread while the library is being unloaded (the loader lock is held). A thread that
// has left its body (it sets `leftBody` to 1 as its last statement) cannot end until the unload is over,
// but it runs none of our code any more: it is left to end by itself. One still inside its body after
// `milliseconds`, or not started yet (it would start in unloaded code), is ended forcibly; true then.
bool EndThreadAtUnload(HANDLE thread, const std::atomic<int>& leftBody, DWORD milliseconds);

} // namespace vx::platform
