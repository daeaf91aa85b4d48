// The engine's threads: the initialisation thread (the device initialisation of the second stage), the
// capture thread, and the asynchronous open's thread.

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

// The capture thread waits for its exit event; the capture steps and the platen check run on it once
// captures are started on this handle.
void CMainCapture::CaptureLoop(EngineThread& thread)
{
    thread.Started();
    m_State.inCaptureStep = 0;
    while (::WaitForSingleObject(thread.ExitEvent(), INFINITE) != WAIT_OBJECT_0) {
        thread.alive = 1;
        ::Sleep(1);
    }
    m_State.inCaptureStep = 0;
}

int CMainCapture::_StartThreads()
{
    if (const int status = RunInitialisation(); status != VXRA_OK)
        return status;
    if (m_host.DetachBegun() || !m_captureThread.Start([this](EngineThread& thread) { CaptureLoop(thread); }))
        return VXRA_ERR_THREAD;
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
