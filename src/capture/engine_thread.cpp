#include "capture/engine_thread.h"

#include "platform/thread.h"

#include <process.h>

#include <memory>

namespace vx::capture {

namespace {

struct StartRecord
{
    std::function<void(EngineThread&)> body;
    EngineThread* thread;
};

unsigned __stdcall ThreadEntry(void* parameter)
{
    // The record is the thread's own copy: the creator's stack may be gone once Started() has run.
    std::unique_ptr<StartRecord> record(static_cast<StartRecord*>(parameter));
    EngineThread& thread = *record->thread;
    try {
        record->body(thread);
    } catch (...) {
    }
    thread.alive = 0;
    thread.leftBody = 1;
    return 0;
}

} // namespace

EngineThread::~EngineThread()
{
    Stop(false);
}

bool EngineThread::Start(std::function<void(EngineThread&)> body)
{
    if (IsRunning())
        return true;
    if (!m_exitEvent.IsValid() || !m_startEvent.IsValid())
        return false;
    m_exitEvent.Clear();
    leftBody = 0;
    auto record = std::make_unique<StartRecord>(StartRecord{std::move(body), this});
    unsigned id = 0;
    const uintptr_t handle = ::_beginthreadex(nullptr, 0, ThreadEntry, record.get(), CREATE_SUSPENDED, &id);
    if (handle == 0)
        return false;
    record.release();
    m_handle.Reset(reinterpret_cast<HANDLE>(handle));
    m_id = id;
    ::ResumeThread(m_handle.Get());
    const HANDLE waits[] = {m_startEvent.Get(), m_handle.Get()};
    ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    return true;
}

void EngineThread::Started()
{
    alive = 1;
    m_startEvent.Set();
}

void EngineThread::Stop(bool detach, DWORD detachWaitMs)
{
    if (!IsRunning()) {
        m_exitEvent.Clear();
        return;
    }
    m_exitEvent.Set();
    Join(detach, detachWaitMs);
    m_exitEvent.Clear();
}

void EngineThread::Join(bool detach, DWORD detachWaitMs)
{
    if (!IsRunning())
        return;
    if (!detach) {
        ::WaitForSingleObject(m_handle.Get(), INFINITE);
    } else {
        platform::EndThreadAtUnload(m_handle.Get(), leftBody, detachWaitMs);
    }
    EndHandle();
}

void EngineThread::EndHandle()
{
    m_handle.Reset();
    m_id = 0;
    alive = 0;
}

} // namespace vx::capture
