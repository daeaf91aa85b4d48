// The capture thread's work while a capture runs: one step per frame (read, analyse, decide, make the image,
// pace, time-out, post), the decision whether to take the result, the frame-failure policy, and the wait for
// the platen to clear after a result.

#include "capture/main_capture.h"

#include "analysis/engine_binding.h"
#include "imaging/vx_algorithm.h"

#include "VexoriaStatus.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace vx::capture {

namespace {

constexpr int kFrameCounterCeiling = 200;
constexpr int kNoticeMissingFrame = 100;
constexpr int kNoticeCameraReset = 101;
constexpr uint8_t kCommandFilmMode = 0x14;
constexpr uint8_t kFilmOff = 2;
constexpr uint8_t kFpgaFilmVoltage = 0xA0;
constexpr uint8_t kFpgaValdorinFilm = 0x25;
constexpr uint8_t kFpgaRimbaFilm = 0x77;
constexpr uint8_t kFpgaZeph7Film = 0x27;

} // namespace

double CMainCapture::NowSeconds()
{
    LARGE_INTEGER frequency{}, counter{};
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void CMainCapture::SleepRestOfFrame(double since)
{
    const int restMs = m_DeviceInfo.defaults.frameIntervalMs - static_cast<int>((NowSeconds() - since) * 1000.0);
    if (restMs > 0)
        ::Sleep(static_cast<DWORD>(restMs));
}

// One capture step: 1 the frame could not be read, 2 the capture ended, 3 go on, 4 result delivered.
int CMainCapture::_CaptureStep(uint8_t* rawFrame)
{
    if (m_State.stopRequested)
        return 2;
    RunWarmUpFrames(rawFrame);
    m_Capture.frameStartSeconds = NowSeconds();
    const double stepStart = m_Capture.frameStartSeconds;
    CVxAlgorithm& algorithm = *m_pAlgorithm;
    bool result = false;
    {
        platform::ScopedLock<platform::CriticalSection> frameLock(m_frameLock);
        int take = 0;
        if (const int acquired = _AcquireFrame(rawFrame, algorithm.m_pAnalysedFrame.data(), &take); acquired != 0)
            return acquired;
        result = _ProcessCaptureState(algorithm.m_pAnalysedFrame.data(), algorithm.m_pPreviewImage.data(), take) == 1;
    }
    SleepRestOfFrame(stepStart);
    const double frameTime = NowSeconds() - stepStart;
    if (m_State.stopRequested)
        return 2;
    PaintCaptureImage(algorithm.m_pPreviewImage);
    if (CaptureTimedOut(stepStart, frameTime))
        return 2;
    if (result) {
        PostQuality();
        PostResultEvents(algorithm.m_pPreviewImage.data(), frameTime);
        return 4;
    }
    m_Capture.frameCounter = std::min(m_Capture.frameCounter, kFrameCounterCeiling) + 1;
    PostImageEvent(EventKind::PreviewImage, algorithm.m_pPreviewImage.data(), 1, frameTime);
    return m_State.stopRequested ? 2 : 3;
}

// Frames of a negative frame counter let the sensor settle; they are neither analysed nor shown.
void CMainCapture::RunWarmUpFrames(uint8_t* rawFrame)
{
    while (m_Capture.frameCounter < 0 && !m_State.stopRequested) {
        const double start = NowSeconds();
        if (ReadFrameAndTestPlaten(rawFrame, false) > 0)
            m_State.platenState = 0;
        SleepRestOfFrame(start);
        ++m_Capture.frameCounter;
    }
}

bool CMainCapture::CaptureTimedOut(double stepStart, double frameTime)
{
    const int timeoutSeconds = m_CaptureProps.limits.captureTimeoutSec;
    if (timeoutSeconds == -1)
        return false;
    m_Capture.lastStepSeconds = frameTime;
    m_pAlgorithm->m_frameInfo.captureTimeMs += static_cast<int>((NowSeconds() - stepStart) * 1000.0);
    if (m_pAlgorithm->m_frameInfo.captureTimeMs / 1000 <= timeoutSeconds)
        return false;
    PostImageEvent(EventKind::ResultImageEx, m_pAlgorithm->m_pPreviewImage.data(), 0, frameTime);
    return true;
}

// The finger-count state of a frame's analysis, and the events that it changes.
void CMainCapture::UpdateCountState(int count)
{
    m_Capture.prevCountState = m_Capture.fingerCountState;
    m_Capture.fingerCountState = CountStateOf(count, m_CaptureProps.request.fingerCount);
    if (m_Capture.fingerCountState != m_Capture.prevCountState && !m_Capture.waitPlatenClear)
        _PostCallback(EventKind::FingerCountChanged, m_Capture.fingerCountState);
}

// The platen state, the roll's count rules and the finger-count state that a frame's count gives, with their
// events. The platen counts as cleared by an empty frame after the first `platenAfterFrames` frames. Returns
// the roll's take (-1 where the roll leaves the take to the exposure).
int CMainCapture::TrackPlatenAndCount(int count, int platenAfterFrames)
{
    if (m_Capture.frameCounter > platenAfterFrames && count == 0)
        m_State.platenState = 0;
    if (m_Capture.waitPlatenClear && m_State.platenState == 0) {
        m_Capture.waitPlatenClear = 0;
        _PostCallback(EventKind::ClearPlaten, 0);
    }
    const int rollTake = ApplyRollCountRules(count);
    UpdateCountState(count);
    return rollTake;
}

int CMainCapture::FrameMilliseconds() const
{
    return static_cast<int>(m_Capture.frameTimeSeconds * 1000.0);
}

// Manual contrast: the finger is ready once it lies still and bright enough within the flat brightness range,
// and the sensor stays at the application's contrast.
int CMainCapture::RunStabilityRule()
{
    CaptureProperties& props = m_CaptureProps;
    const int ready = m_pAlgorithm->Finger_IsStable(props.light.lightRange402[1], props.light.lightRange402[0], &props,
                                                    FrameMilliseconds());
    _SetContrast(props.sensor.contrast, 0, 0);
    return ready;
}

// The generic decision of the flat captures: 1 when the result image was made, else the preview was.
int CMainCapture::_ProcessCaptureState(uint8_t* frame, uint8_t* image, int analysisTake)
{
    if (IsOrvello())
        return ProcessCaptureStateOrvello(frame, image, analysisTake);
    if (m_DeviceInfo.identity.deviceType == kDeviceTypeTumar) {
        const int made = _ProcessCaptureState_Tumar(frame, image, analysisTake);
        if (made == 1)
            HoldPressAfterResult_Tumar();
        return made;
    }
    if (m_DeviceInfo.identity.deviceType == kDeviceTypeZeph7 && m_CaptureProps.request.imageType != 1)
        return _ProcessCaptureStateFlat(frame, image, analysisTake);
    const int options = m_CaptureProps.request.captureOptions;
    bool take = (options & CaptureOption::AutoCapture) && m_Capture.fingerCountState == CountState::Expected &&
                analysisTake == 1;
    if (m_Capture.manualTake) {
        take = m_pAlgorithm->m_frameInfo.fingerCount > 0;
        if (!take) {
            m_pAlgorithm->m_nRollState = 0;
            m_Capture.rollFrameCounter = 0;
            m_Capture.manualTake = 0;
        } else if (StartRollByHand(frame, image, analysisTake)) {
            return 0;
        }
    }
    take = AcceptWrongCountInTime(take);
    if (take && m_State.inCaptureStep)
        ++m_Capture.rollFrameCounter;
    if (m_CaptureProps.request.imageType == 1)
        return ProcessRollState(frame, image, take, analysisTake);
    if (m_CaptureProps.request.imageType > 3)
        take = false;
    else if (m_CaptureProps.tof.bestFrameMode && m_DeviceInfo.state.tofReducedMode == 0)
        take = TakeBestFrame(take, frame);
    if (!take || m_Capture.waitPlatenClear) {
        _MakePreviewImage(frame, image, analysisTake);
        return 0;
    }
    MakeFlatResult(frame, image);
    return 1;
}

// Best-frame acceptance: the result is the best frame of the capture, taken when the fingers are lifted (or
// on the application's word); automatic capture alone takes nothing. The chosen frame goes into `frame`.
bool CMainCapture::TakeBestFrame(bool take, uint8_t* frame)
{
    BestFrameStore* best = m_pAlgorithm->m_pBestFrame.get();
    const bool lifted =
        m_Capture.fingerCountState == CountState::None && m_Capture.fingerCountState != m_Capture.prevCountState;
    if (best != nullptr && m_Capture.fingerSeen && lifted) {
        m_pAlgorithm->m_frameInfo = best->info;
        std::memcpy(frame, best->frame.data(), static_cast<size_t>(m_DeviceInfo.geometry.rawSize));
        return true;
    }
    return m_Capture.manualTake && take;
}

// The score of a frame for best-frame acceptance: its brightness against the family's target and the
// finger area for the fingers counted, weighted 35 to 65.
int CMainCapture::BestFrameScore() const
{
    constexpr int kTarget = 85;
    constexpr int kAreaPerFinger = 1500;
    const FrameInfo& info = m_pAlgorithm->m_frameInfo;
    const int brightness = std::max(0, 100 - (std::abs(kTarget - info.brightness) * 100) / kTarget);
    const int coverage =
        info.fingerCount <= 0 ? 0 : std::min(100, (info.fingerArea * 25) / (info.fingerCount * kAreaPerFinger));
    return 35 * brightness + 65 * coverage;
}

// Keeps the analysed frame when it scores above the best so far (or when none is kept yet).
void CMainCapture::KeepBestFrame(const uint8_t* analysedFrame)
{
    BestFrameStore* best = m_pAlgorithm->m_pBestFrame.get();
    if (!m_CaptureProps.tof.bestFrameMode || best == nullptr)
        return;
    const int score = BestFrameScore();
    if (best->score != 0 && best->score >= score)
        return;
    std::memcpy(best->frame.data(), analysedFrame, static_cast<size_t>(m_DeviceInfo.geometry.rawSize));
    best->score = score;
    best->info = m_pAlgorithm->m_frameInfo;
}

// Timed acceptance: a wrong finger count held longer than the hold time is taken as it is.
bool CMainCapture::AcceptWrongCountInTime(bool take)
{
    const int options = m_CaptureProps.request.captureOptions;
    const int state = m_Capture.fingerCountState;
    const bool timed = (options & CaptureOption::AutoCapture) && (options & CaptureOption::TimedAcceptance);
    if (timed && (state == CountState::TooMany || state == CountState::TooFew)) {
        m_Capture.wrongCountSeconds += m_Capture.frameTimeSeconds;
        if (static_cast<int>(m_Capture.wrongCountSeconds * 1000.0) > m_CaptureProps.limits.holdTimeMs)
            take = true;
    }
    m_Capture.lastCountState = state;
    return take;
}

void CMainCapture::MakeFlatResult(uint8_t* frame, uint8_t* image)
{
    _PostCallback(EventKind::CompleteAcquisition, m_CaptureProps.request.imageType);
    // Type 4 counts the fingers of the frame it takes once more before their quality is judged.
    if (m_DeviceInfo.identity.deviceType == kDeviceTypeValdorin2)
        m_pAlgorithm->m_frameInfo.fingerCount = Seg_CountFingers(*m_pAlgorithm);
    m_finalFrameFlag = 1;
    int takeFlag = 1;
    EvaluateQuality(&takeFlag);
    _MakeResultImage(frame, image);
    m_Capture.rollFrameCounter = 0;
    m_Capture.manualTake = 0;
    m_Capture.wrongCountSeconds = 0.0;
}

// 1 when the decision of the failure policy is to give up, 0 to step again.
int CMainCapture::_HandleFrameFailure(int failures)
{
    if (failures > m_CaptureProps.limits.frameFailureLimit)
        return 1;
    if (failures % 2 == 0) {
        _PostCallback(EventKind::NotifyMessage, kNoticeMissingFrame);
        _TraceLog(kNoticeMissingFrame, "Missing a frame image");
        return 0;
    }
    if (m_DeviceInfo.identity.deviceType == kDeviceTypeCamera)
        return 1;
    if (_SendResetCommand() != VXRA_OK)
        return 0;
    const FrameGeometry& g = m_DeviceInfo.geometry;
    _SensorOff();
    _SensorOn();
    _InitializeCamera(g.cropX, g.cropY, g.rawWidth, g.rawHeight);
    if (m_CaptureProps.tof.touchOnFinger)
        _SetupTOF();
    m_Capture.frameCounter = -2;
    _SetLEVoltage(m_CaptureProps.sensor.leVoltage);
    _SetLEOperationMode(m_CaptureProps.sensor.leOperationMode);
    _SetLEDs(m_CaptureProps.sensor.ledMask);
    RestoreValdorinDriverLevels();
    if (TakesBackgroundFrames())
        DarkenFilmForBackground();
    _PostCallback(EventKind::NotifyMessage, kNoticeCameraReset);
    _TraceLog(kNoticeCameraReset, "Camera work is wrong. reset is required");
    return 0;
}

// 1 platen clear, 0 fingers still on it, -1 the frame could not be read. The platen test works in the
// readers' buffers, so the frame lock is held over both.
int CMainCapture::ReadFrameAndTestPlaten(uint8_t* rawFrame, bool atApplicationContrast)
{
    platform::ScopedLock<platform::CriticalSection> frameLock(m_frameLock);
    if (_GetOneFrameImage(rawFrame, m_DeviceInfo.geometry.rawSize) != VXRA_OK)
        return -1;
    // The analysis may have left another operating point; the platen is then judged at the application's.
    if (atApplicationContrast)
        _SetContrast(m_CaptureProps.sensor.contrast, 0, 0);
    return _IsClearPlaten(rawFrame);
}

// 1 platen clear, 0 fingers still on it, -1 the frame could not be read.
int CMainCapture::CheckForNextCapture(uint8_t* rawFrame)
{
    const double start = NowSeconds();
    const int clear = ReadFrameAndTestPlaten(rawFrame, true);
    if (clear < 0)
        return -1;
    PaintDeliveredImage(); // the view keeps showing the result while the platen clears
    SleepRestOfFrame(start);
    return clear;
}

void CMainCapture::SwitchFilmOff()
{
    switch (m_DeviceInfo.identity.deviceType) {
    case kDeviceTypeTarven:
    case kDeviceTypeOrvello:
    case kDeviceTypeTumar: {
        const uint8_t off = kFilmOff;
        _UsbBulkOutIn(kCommandFilmMode, &off, 1, nullptr, 0);
        break;
    }
    case kDeviceTypeTarvenMini:
    case kDeviceTypeTarvenMini2:
        _WriteFpgaRegister(kFpgaFilmVoltage, 0);
        break;
    case kDeviceTypeFenda2:
        _SetLEOperationMode_Type9(kFilmOff);
        break;
    case kDeviceTypeValdorin:
    case kDeviceTypeValdorinRoic:
    case kDeviceTypeValdorin2:
        _WriteFpgaRegister(kFpgaValdorinFilm, 0);
        break;
    case kDeviceTypeRimba:
        _WriteFpgaRegister(kFpgaRimbaFilm, 0);
        break;
    case kDeviceTypeZeph7:
        _WriteFpgaRegister(kFpgaZeph7Film, 0);
        break;
    default:
        break;
    }
}

// Steps the running capture until it ends; false when the scanner was lost on the way.
bool CMainCapture::RunCaptureSteps(EngineThread& thread)
{
    m_State.inCaptureStep = 1;
    m_Capture.checkingNextCapture = 0;
    uint8_t* rawFrame = m_pAlgorithm->m_pRawFrame.data();
    int failures = 0;
    while (!thread.ExitRequested()) {
        thread.alive = 1;
        const int step = _CaptureStep(rawFrame);
        if (step == 3) {
            failures = 0;
        } else if (step == 1) {
            if (_HandleFrameFailure(++failures) != 0) {
                _TraceLog(VXRA_ERR_IO_UNEXPECTED, "Unexpected communiation failed");
                return false;
            }
        } else {
            m_State.platenState = step == 2 ? 0 : 1;
            break;
        }
    }
    ::ResetEvent(m_runStepEvent.Get());
    return true;
}

// After a result: waits, frame by frame, until the platen is clear, then switches the film off.
void CMainCapture::WaitForClearPlaten(EngineThread& thread)
{
    m_State.inCaptureStep = 0;
    m_Capture.checkingNextCapture = 1;
    uint8_t* rawFrame = m_pAlgorithm->m_pRawFrame.data();
    while (!thread.ExitRequested() && !m_Capture.skipNextCaptureCheck && m_State.platenState == 1) {
        thread.alive = 1;
        const bool watched = m_CallbackSlots[EventKind::ClearPlaten].function != nullptr;
        const int clear = watched ? CheckForNextCapture(rawFrame) : 1;
        if (clear == 1) {
            _TraceLog(VXRA_OK, "Exit  CheckForNextCapture (%d)", clear);
            break;
        }
    }
    if (!m_Capture.skipNextCaptureCheck) {
        m_State.platenState = 0;
        SwitchFilmOff();
        if (m_CaptureProps.sensor.powerSaveMode == 1)
            _SensorOff();
    }
    m_Capture.checkingNextCapture = 0;
}

// A scanner that no longer sends frames is lost to this handle: its calls answer -205 until it is opened
// again (the monitor does the same for one that was pulled out).
void CMainCapture::MarkLostDevice()
{
    ::ResetEvent(m_runStepEvent.Get());
    m_entry.invalid = 1;
}

} // namespace vx::capture
