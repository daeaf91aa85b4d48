#pragma once
// One worker thread of a capture engine: its handle, its alive flag and its exit event. The thread runs a
// body once; its owner ends it by the exit event and waits for it. Once the library is being unloaded from the
// process no thread can end by itself (the loader holds its lock): the stop then waits only until the body
// has returned (leftBody), a second at most, and ends a thread still inside it forcibly.

#include "platform/event.h"
#include "platform/handle.h"

#include <windows.h>

#include <atomic>
#include <functional>

namespace vx::capture {

class EngineThread
{
public:
    EngineThread() : m_exitEvent(platform::Event::Reset::Manual) {}
    EngineThread(const EngineThread&) = delete;
    EngineThread& operator=(const EngineThread&) = delete;
    ~EngineThread();

    // Starts the body and waits until it runs (it must call Started()); false when no thread could be made.
    bool Start(std::function<void(EngineThread&)> body);
    // Called first by the body: the creator's wait ends, and the alive flag is set.
    void Started();

    // Sets the exit event and waits for the end: without limit normally; at detach for the body's return, at
    // most `detachWaitMs` (then the thread is ended forcibly). A thread that never started is a no-op.
    void Stop(bool detach, DWORD detachWaitMs = 1000);
    // Waits for the end without setting the exit event (for threads that end by themselves).
    void Join(bool detach, DWORD detachWaitMs = 1000);

    bool IsRunning() const { return m_handle.IsValid(); }
    DWORD Id() const { return m_id; }
    HANDLE ExitEvent() const { return m_exitEvent.Get(); }
    bool ExitRequested() const { return m_exitEvent.Wait(0); }

    std::atomic<int> alive{0};
    // 1 once the body has returned: the thread runs no more of the library's code (see EndThreadAtUnload).
    std::atomic<int> leftBody{0};

private:
    void EndHandle();

    platform::UniqueHandle m_handle;
    platform::Event m_exitEvent;
    platform::Event m_startEvent;
    DWORD m_id = 0;
};

} // namespace vx::capture
