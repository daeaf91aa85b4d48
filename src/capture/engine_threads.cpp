// The engine's threads: the initialisation thread (the device initialisation of the second stage), the
// capture thread, and the asynchronous open's thread; the key and touch threads have a file of their own.

#include "capture/main_capture.h"

#include "VexoriaStatus.h"

#include <windows.h>

namespace vx::capture {

namespace {

// The initialisation thread waits this long (10 ms rounds) for the last progress callback to return.
constexpr int kProgressWaitRounds = 51;

} // namespace

int CMainCapture::RunInitialisation()
{
    if (m_host.DetachBegun())
        return VXRA_ERR_THREAD;
    const bool started = m_initThread.Start([this](EngineThread& thread) {
        thread.Started();
        _InitializeDevice();
        for (int round = 0; round < kProgressWaitRounds && !m_entry.callbackIdle[EventKind::InitProgress]; ++round)
            ::Sleep(10);
    });
    if (!started)
        return VXRA_ERR_THREAD;
    m_initThread.Join(m_host.DetachBegun());
    return VXRA_OK;
}

// The capture thread waits for a capture start or its exit event; it steps the capture, then waits for the
// platen to clear. Before it ends, every event of the device that is still being delivered has returned.
void CMainCapture::CaptureLoop(EngineThread& thread)
{
    thread.Started();
    m_State.inCaptureStep = 0;
    const HANDLE events[] = {thread.ExitEvent(), m_runStepEvent.Get()};
    bool lost = false;
    while (!lost) {
        thread.alive = 1;
        if (::WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
            break;
        lost = !RunCaptureSteps(thread);
        if (!lost)
            WaitForClearPlaten(thread);
        m_State.inCaptureStep = 0;
        ::Sleep(1);
    }
    for (int kind : {3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14})
        while (!m_entry.callbackIdle[kind] && !m_host.DetachBegun())
            ::Sleep(10);
    m_State.inCaptureStep = 0;
    if (lost)
        MarkLostDevice();
}

int CMainCapture::_StartThreads()
{
    if (const int status = RunInitialisation(); status != VXRA_OK)
        return status;
    if (m_host.DetachBegun() || !m_captureThread.Start([this](EngineThread& thread) { CaptureLoop(thread); }))
        return VXRA_ERR_THREAD;
    if (const int status = StartLoopingThreads(); status != VXRA_OK)
        return status;
    if (_IsDeviceAlive())
        return VXRA_OK;
    StopWorkerThreads(m_host.DetachBegun());
    _SensorOff();
    _DeviceOff();
    CloseTransport();
    return VXRA_ERR_DEVICE_COMMUNICATION;
}

void CMainCapture::StopWorkerThreads(bool detach)
{
    m_captureThread.Stop(detach);
    m_keyThread.Stop(detach);
    m_atofThread.Stop(detach);
    m_initThread.Join(detach);
}

int CMainCapture::StartAsyncOpen(std::function<void(int result)> finished)
{
    JoinAsyncOpen(m_host.DetachBegun());
    if (m_host.DetachBegun())
        return VXRA_ERR_THREAD;
    // The body owns what it uses: nothing of the caller's stack is read once it runs.
    const bool started = m_asyncOpenThread.Start([this, finished = std::move(finished)](EngineThread& thread) {
        thread.Started();
        const int result = _StartThreads();
        finished(result);
    });
    if (!started)
        return VXRA_ERR_THREAD;
    m_asyncOpenJoinPending = true;
    return VXRA_OK;
}

// Called by the kind-11 delivery and by the destructor; only the first one joins.
void CMainCapture::JoinAsyncOpen(bool detach)
{
    if (m_asyncOpenJoinPending.exchange(false))
        m_asyncOpenThread.Join(detach);
    else if (detach)
        m_asyncOpenThread.Join(true);
}

} // namespace vx::capture
