// Starting, configuring and stopping a capture, and which image types a model can capture. The start checks
// everything that can refuse it before it changes anything, so a refused start leaves a running capture as
// it was; it prepares the sensor, reads one frame to learn whether the platen is clear, resets the capture's
// words and only then wakes the capture thread.

#include "capture/main_capture.h"

#include "analysis/engine_binding.h"
#include "imaging/vx_algorithm.h"

#include "VexoriaStatus.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace vx::capture {

namespace {

constexpr int kImageTypeMax = 5;
constexpr int kResolutionPpi = 500;
constexpr int kStartExposure = 3000; // sensor exposure word of the TARVEN family at every start
constexpr int kFilmLevelStart = 11;
constexpr int kFilmLevelMini = 9;
constexpr int kThreadWaitRounds = 102;    // 10 ms rounds
constexpr int kQualityUnset = 0x01010101; // outside 0..7: the first evaluation always counts as a change
constexpr uint8_t kCommandFilmMode = 0x14;
constexpr uint8_t kFpgaFilmVoltage = 0xA0;
constexpr uint8_t kFpgaTouchControl = 0x6F;
constexpr uint8_t kTouchStop = 3;
constexpr uint8_t kFpgaFrameDone = 0x2F;
constexpr int kFilmOff = 2;

// Expected fingers by image type 1..5.
constexpr int kFingersOfImageType[] = {0, 1, 1, 2, 4, 3};

bool WaitWhile(const std::atomic<int>& flag, int value)
{
    for (int round = 0; round < kThreadWaitRounds; ++round) {
        if (flag != value)
            return true;
        ::Sleep(10);
    }
    return flag != value;
}

} // namespace

int CMainCapture::Main_IsCaptureAvailable(int imageType, int deviceType)
{
    if (imageType < 1 || imageType > kImageTypeMax)
        return VXRA_ERR_NOT_SUPPORTED;
    switch (deviceType) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
        return imageType <= 3 ? VXRA_OK : VXRA_ERR_NOT_SUPPORTED;
    case 7:
    case 8:
    case 9:
    case 13:
    case 14:
        return imageType == 2 ? VXRA_OK : VXRA_ERR_NOT_SUPPORTED;
    default:
        return VXRA_OK;
    }
}

int CMainCapture::Capture_Start(int imageType, int resolution, unsigned options, int configureOnly, int /*reserved*/)
{
    if (imageType < 0 || imageType > kImageTypeMax)
        return VXRA_ERR_INVALID_PARAMETER;
    if (imageType == 0)
        return VXRA_ERR_NOT_SUPPORTED;
    if (m_State.inCaptureStep)
        return VXRA_ERR_CAPTURE_RUNNING;
    if (options & CaptureOption::AutoCapture)
        options |= CaptureOption::AutoContrast;
    if (!configureOnly)
        LeaveNextCaptureCheck();
    if (const int status = AcceptCaptureMode(imageType, resolution, options); status != VXRA_OK)
        return status;
    if (!_IsDeviceAlive())
        return VXRA_ERR_DEVICE_COMMUNICATION;
    ClearStartWords();
    if (const int status = PrepareSensor(); status != VXRA_OK)
        return status;
    if (!configureOnly) {
        if (const int status = ReadStartFrame(); status != VXRA_OK)
            return status;
    }
    ResetAnalysisState();
    m_Capture.configureOnly = configureOnly ? 1 : 0;
    ResetCaptureWords();
    if (m_DeviceInfo.identity.deviceType == kDeviceTypeTumar)
        StartTouchTracking_Tumar();
    if (configureOnly) {
        m_State.inCaptureStep = 1; // the reserved single-frame read needs it, though the thread idles
        return VXRA_OK;
    }
    ::SetEvent(m_runStepEvent.Get());
    if (!WaitWhile(m_State.inCaptureStep, 0)) {
        ::ResetEvent(m_runStepEvent.Get());
        if (m_CaptureProps.sensor.powerSaveMode)
            _SensorOff();
        return VXRA_ERR_CAPTURE_RUNNING;
    }
    return VXRA_OK;
}

// Asks the capture thread to leave a clear-platen check that still runs after the last result.
void CMainCapture::LeaveNextCaptureCheck()
{
    m_Capture.skipNextCaptureCheck = 1;
    if (!WaitWhile(m_Capture.checkingNextCapture, 1))
        m_Capture.checkingNextCapture = 0;
}

int CMainCapture::AcceptCaptureMode(int imageType, int resolution, unsigned options)
{
    m_CaptureProps.request.fingerCount = kFingersOfImageType[imageType];
    m_Capture.captureModeSet = 0;
    if (resolution != kResolutionPpi || Main_IsCaptureAvailable(imageType, m_DeviceInfo.identity.deviceType) != VXRA_OK)
        return VXRA_ERR_CAPTURE_MODE;
    m_CaptureProps.request.imageType = imageType;
    m_CaptureProps.request.captureOptions = static_cast<int>(options);
    m_Capture.captureModeSet = 1;
    return VXRA_OK;
}

// The words of the last capture that the new one must not inherit. Runs only once nothing can refuse the
// start, and leaves the event image alone while a result callback still shows it.
void CMainCapture::ClearStartWords()
{
    CVxAlgorithm& algorithm = *m_pAlgorithm;
    if (IsTarvenFamily())
        m_CaptureProps.sensor.exposureTime = kStartExposure;
    if (IsOrvello())
        ClearStartWordsOrvello();
    if (m_entry.callbackIdle[EventKind::ResultImage] && m_entry.callbackIdle[EventKind::ResultImageEx])
        std::fill(algorithm.m_pDeliveryImage.begin(), algorithm.m_pDeliveryImage.end(), uint8_t{0xFF});
    std::fill(std::begin(m_DeviceInfo.state.wetFingerStatus), std::end(m_DeviceInfo.state.wetFingerStatus), 0);
    ResetRoll();
}

int CMainCapture::PrepareSensor()
{
    const DeviceModelInfo& model = m_DeviceInfo;
    const bool zeph7Pending = model.identity.deviceType == kDeviceTypeZeph7 && m_State.cameraSetupPending;
    if (model.identity.deviceType == kDeviceTypeCamera) {
        if (const int status = PrepareCameraStart(); status != VXRA_OK)
            return status;
    } else if (m_CaptureProps.sensor.powerSaveMode || IsOrvello() || _IsCameraWindowChanged() || zeph7Pending) {
        _SensorOff();
        _SensorOn();
        if (const int status = _InitializeCamera(model.geometry.cropX, model.geometry.cropY, model.geometry.rawWidth,
                                                 model.geometry.rawHeight);
            status != VXRA_OK)
            return status;
    }
    if (model.identity.deviceType == kDeviceTypeTumar && m_CaptureProps.other.property49Changed) {
        m_CaptureProps.other.property49Changed = 0; // the touch mode of property 49 goes to the scanner
        if (const int status = _CaptureStart_Tumar(); status != VXRA_OK)
            return status;
    }
    m_DeviceInfo.state.tofReducedMode = 0;
    m_DeviceInfo.state.tofLevel = 255;
    if (m_CaptureProps.tof.touchOnFinger && _SetupTOF() != VXRA_OK)
        return VXRA_ERR_INVALID_PARAMETER;
    ApplyStartOperatingPoints();
    ApplyStartFilm();
    if (IsFendaFamily())
        StartFendaCapture();
    m_CaptureProps.sensor.contrast = model.defaults.defaultContrast;
    _SetContrast(m_CaptureProps.sensor.contrast, 0, 0);
    return VXRA_OK;
}

// Film voltage and film mode of the start. The TARVEN MINI with newer firmware ramps its film up.
void CMainCapture::ApplyStartFilm()
{
    if (IsValdorinFamily()) {
        PrepareValdorinStart();
        return;
    }
    if (m_DeviceInfo.identity.deviceType == kDeviceTypeRimba) {
        PrepareRimbaStart();
        return;
    }
    const int type = m_DeviceInfo.identity.deviceType;
    const bool mini = type == kDeviceTypeTarvenMini || type == kDeviceTypeTarvenMini2;
    if (mini) {
        if (m_DeviceInfo.identity.firmwareVersion >= 0x10101) {
            for (int level = 6; level <= 8; ++level) {
                _SetLEVoltage(level);
                ::Sleep(50);
            }
        }
        _SetLEVoltage(kFilmLevelMini);
        m_CaptureProps.sensor.leVoltage = kFilmLevelMini;
    } else if (IsTarvenFamily()) {
        _SetLEVoltage(kFilmLevelStart);
        m_CaptureProps.sensor.leVoltage = kFilmLevelStart;
    } else if (IsOrvello()) {
        ApplyStartFilmOrvello();
    }
    const int mode = m_CaptureProps.sensor.leOperationMode;
    // TUMAR's film went off after the last result; its mode command switches it on again.
    if (type == kDeviceTypeTarven || (type == kDeviceTypeTumar && mode >= 0 && mode <= 2)) {
        const uint8_t modeByte = static_cast<uint8_t>(mode);
        _UsbBulkOutIn(kCommandFilmMode, &modeByte, 1, nullptr, 0);
    } else if (mini && (mode == 1 || mode == 2)) {
        _WriteFpgaRegister(kFpgaFilmVoltage, mode == 1 ? static_cast<uint8_t>(m_CaptureProps.sensor.leVoltage) : 0);
    } else if (IsFendaFamily() || (type == kDeviceTypeZeph7 && (mode == 1 || mode == 2))) {
        _SetLEOperationMode(mode);
    }
}

int CMainCapture::ReadStartFrame()
{
    CVxAlgorithm& algorithm = *m_pAlgorithm;
    const bool filmBackground = TakesBackgroundFrames();
    if (filmBackground)
        _WriteFpgaRegister(kFpgaFrameDone, 1);
    if (_GetOneFrameImage(algorithm.m_pRawFrame.data(), m_DeviceInfo.geometry.rawSize) != VXRA_OK) {
        if (m_CaptureProps.sensor.powerSaveMode)
            _SensorOff();
        _TraceLog(VXRA_ERR_ACQUISITION, "[Error] CMainCapture::Capture_Start() Failed!");
        return VXRA_ERR_ACQUISITION;
    }
    m_State.platenState = _IsClearPlaten(algorithm.m_pRawFrame.data()) ? 0 : 1;
    // A finger (or the film mode of a background frame) keeps the film dark for the next background frame.
    if (filmBackground && m_State.platenState == 1) {
        m_CaptureProps.sensor.leOperationMode = kFilmOff;
        _SetLEOperationMode(kFilmOff);
    }
    if (m_DeviceInfo.identity.deviceType == kDeviceTypeFenda)
        _SetContrast(m_CaptureProps.sensor.contrast, 0, 0);
    return VXRA_OK;
}

// ZEPH-7 and RIMBA subtract a frame taken with the film off (film mode 2).
bool CMainCapture::TakesBackgroundFrames() const
{
    const int type = m_DeviceInfo.identity.deviceType;
    return type == kDeviceTypeZeph7 || type == kDeviceTypeRimba;
}

// After a camera reset the film stays off until the analysis has taken its background again.
void CMainCapture::DarkenFilmForBackground()
{
    _WriteFpgaRegister(kFpgaFrameDone, 1);
    m_CaptureProps.sensor.leOperationMode = kFilmOff;
    _SetLEOperationMode(kFilmOff);
}

void CMainCapture::ResetAnalysisState()
{
    CVxAlgorithm& algorithm = *m_pAlgorithm;
    algorithm.m_frameInfo = FrameInfo{};
    m_finalFrameFlag = 0;
    m_Capture.enhancementLevel = 12;
    m_State.stopRequested = 0;
    m_Capture.skipNextCaptureCheck = 0;
    for (int kind : {3, 4, 5, 6, 7, 8, 9, 12, 13, 14})
        m_entry.callbackIdle[kind] = 1;
    m_Capture.frameCounter = m_DeviceInfo.defaults.initialFrameCounter;
    m_Capture.fingerCountState = -1;
    m_Capture.waitPlatenClear = 0;
}

void CMainCapture::ResetCaptureWords()
{
    {
        platform::ScopedLock<platform::CriticalSection> lock(EngineLock());
        m_Polling = PollingSnapshot{};
    }
    std::fill(std::begin(m_Capture.fingerQuality), std::end(m_Capture.fingerQuality), kQualityUnset);
    m_pAlgorithm->m_nRollState = 0;
    m_Capture.rollFrameCounter = 0;
    m_Capture.wrongCountSeconds = 0.0;
    m_Capture.lastCountState = -1;
    m_Capture.fingerSeen = 0;
    m_Capture.manualTake = 0;
    m_Tumar.tofSwitchCountdown = 1;
    m_pAlgorithm->m_frameInfo.captureTimeMs = 0;
    m_Capture.frameStartSeconds = NowSeconds();
    m_Capture.frameTimeSeconds = m_DeviceInfo.defaults.frameIntervalMs / 1000.0;
    if (m_pAlgorithm->m_pBestFrame)
        m_pAlgorithm->m_pBestFrame->score = 0;
    if (m_DeviceInfo.identity.deviceType == kDeviceTypeZeph7)
        StartZeph7Capture();
}

// The roll compositor forgets the last roll, and with it a slip verdict or an invalid-area code.
void CMainCapture::ResetRoll()
{
    m_Capture.rollMinimumChanged = 0; // the settings below carry it
    Roll_ApplySettings(*m_pAlgorithm, *m_pRoll);
    Roll_Reset(*m_pAlgorithm, *m_pRoll);
    std::fill(m_pAlgorithm->m_roll.composite.begin(), m_pAlgorithm->m_roll.composite.end(), uint8_t{0});
    std::fill(m_pAlgorithm->m_roll.best.begin(), m_pAlgorithm->m_roll.best.end(), uint8_t{0});
    std::fill(m_pAlgorithm->m_roll.result.begin(), m_pAlgorithm->m_roll.result.end(), uint8_t{0});
}

int CMainCapture::Capture_Abort()
{
    if (!m_State.inCaptureStep)
        return VXRA_ERR_CAPTURE_NOT_RUNNING;
    if (!m_Capture.captureModeSet)
        return VXRA_ERR_CAPTURE_MODE;
    const uint8_t stop[] = {kFpgaTouchControl, 1, kTouchStop};
    _UsbBulkOutIn(0x06, stop, sizeof stop, nullptr, 0);
    m_State.stopRequested = 1;
    m_Capture.skipNextCaptureCheck = 0;
    if (m_Capture.configureOnly) {
        m_State.inCaptureStep = 0;
        return VXRA_OK;
    }
    if (m_captureThread.IsRunning() && !WaitWhile(m_State.inCaptureStep, 1))
        return VXRA_ERR_STOP_CAPTURE;
    m_State.inCaptureStep = 0;
    platform::ScopedLock<platform::CriticalSection> lock(EngineLock());
    m_Polling.resultReady = 0;
    m_Polling.extendedReady = 0;
    return VXRA_OK;
}

} // namespace vx::capture
