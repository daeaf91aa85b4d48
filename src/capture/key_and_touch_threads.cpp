// The two small looping threads of an engine: the key-button poller of a TUMAR and the analog touch-on-finger
// recalibration of a ZEPH-7. Their rules live in touch_and_keys.h; here they meet the device and the clock.

#include "capture/main_capture.h"
#include "capture/touch_and_keys.h"

#include "VexoriaStatus.h"

#include <windows.h>

namespace vx::capture {

namespace {

constexpr int kCommandPipe = 0;
constexpr int kReplyPipe = 1;
constexpr uint8_t kCommandKeyState = 0x1A;
constexpr uint32_t kKeyStateTimeoutMs = 5000;
constexpr DWORD kKeyPollPauseMs = 100;
constexpr DWORD kAtofPauseMs = 100;
constexpr int kAtofReadingCount = 4;

// Marks the thread alive and waits for its run event (manual-reset: it keeps the thread working until it
// is reset); false when the thread is to end.
bool WaitForWork(EngineThread& thread, HANDLE runEvent)
{
    thread.alive = 1;
    const HANDLE events[] = {thread.ExitEvent(), runEvent};
    return ::WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1;
}

// Waits `ms` or until the thread is told to end; true when it is.
bool PauseUnlessEnding(EngineThread& thread, DWORD ms)
{
    return ::WaitForSingleObject(thread.ExitEvent(), ms) == WAIT_OBJECT_0;
}

} // namespace

void CMainCapture::StartKeyPolling()
{
    m_keyPollEvent.Set();
}

// The key state: 0 with *state set, or the exchange's failure.
int CMainCapture::ReadKeyState(int* state)
{
    uint8_t reply[2] = {};
    uint32_t read = 0;
    const int status = m_transport.BulkOutIn(kCommandPipe, kCommandKeyState, nullptr, 0, kReplyPipe, reply,
                                             sizeof reply, &read, kKeyStateTimeoutMs);
    if (status == VXRA_OK)
        *state = KeyButtonDebounce::StateOf(reply, static_cast<int>(read));
    return status;
}

void CMainCapture::KeyButtonLoop(EngineThread& thread)
{
    thread.Started();
    KeyButtonDebounce keys;
    while (WaitForWork(thread, m_keyPollEvent.Get())) {
        int state = 0;
        if (ReadKeyState(&state) == VXRA_OK) {
            const auto outcome = keys.Sample(state, m_entry.callbackIdle[EventKind::KeyButtons] != 0);
            if (outcome.report != 0)
                _PostCallback(EventKind::KeyButtons, outcome.report);
            if (outcome.pollAtOnce)
                continue;
        }
        if (PauseUnlessEnding(thread, kKeyPollPauseMs))
            return;
    }
}

// The recalibration rule applies only while a ZEPH-7 captures with the plain (not adaptive) analog sensor.
bool CMainCapture::AtofRecalibrationWanted() const
{
    const TouchOnFingerSettings& tof = m_CaptureProps.tof;
    const bool rollAllowed = m_CaptureProps.request.imageType != 1 || tof.tofRollEnabled;
    return m_DeviceInfo.identity.deviceType == kDeviceTypeZeph7 && tof.tofEnabled == 1 && tof.adaptiveATOF != 1 &&
           m_DeviceInfo.features.bATOF && rollAllowed && m_State.inCaptureStep;
}

void CMainCapture::SampleAtof(AtofRecalibrationRing& ring)
{
    const TouchOnFingerSettings& tof = m_CaptureProps.tof;
    const bool plainSensor = m_DeviceInfo.identity.deviceType == kDeviceTypeZeph7 && tof.tofEnabled == 1 &&
                             m_DeviceInfo.features.bATOF && tof.adaptiveATOF != 1;
    if (!plainSensor) {
        for (int i = 0; i < kAtofReadingCount; ++i)
            m_Atof.readings[i] = -1;
        return;
    }
    if (m_Atof.calibrated && m_State.inCaptureStep) {
        _ReadATOF_Zeph7();
        ring.Record(m_Atof.lastReading);
    }
}

void CMainCapture::AtofRecalibrationLoop(EngineThread& thread)
{
    thread.Started();
    AtofRecalibrationRing ring;
    while (WaitForWork(thread, m_atofRunEvent.Get())) {
        SampleAtof(ring);
        if (PauseUnlessEnding(thread, kAtofPauseMs) || PauseUnlessEnding(thread, kAtofPauseMs))
            return;
        if (!AtofRecalibrationWanted())
            continue;
        const bool due = ring.IntervalPassed(static_cast<long>(NowSeconds()), m_Atof.calibrationSeconds);
        if (!due && !ring.Stuck())
            continue;
        if (!due)
            _TraceLog(VXRA_OK, "%s", "--------------- Calibration TOF (same analog value) ---------------");
        if (_CalibrateATOF() == 1)
            m_Atof.calibrated = 1;
        ring.Clear();
    }
}

// The threads that loop until the engine is released, after the capture thread.
int CMainCapture::StartLoopingThreads()
{
    if (m_DeviceInfo.identity.deviceType == kDeviceTypeTumar &&
        (m_host.DetachBegun() || !m_keyThread.Start([this](EngineThread& thread) { KeyButtonLoop(thread); })))
        return VXRA_ERR_THREAD;
    if (!m_DeviceInfo.features.bATOF)
        return VXRA_OK;
    if (m_host.DetachBegun() || !m_atofThread.Start([this](EngineThread& thread) { AtofRecalibrationLoop(thread); }))
        return VXRA_ERR_THREAD;
    m_atofRunEvent.Set();
    return VXRA_OK;
}

} // namespace vx::capture
