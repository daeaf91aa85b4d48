// The ZEPH-7 scanner (device type 12): the per-frame analyses (without the analog touch sensor, and with it
// for flat captures, adaptive flat captures and rolls), the platen checks, the capture start's touch words and
// the capture-state step. The film follows the touch decision: 240 while a finger lies on the platen, 255 when
// it has gone, each switch after two frames.

#include "capture/main_capture.h"

#include "VexoriaStatus.h"
#include "analysis/engine_binding.h"
#include "imaging/vx_algorithm.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace vx::capture {

namespace {

constexpr int kFilmOn = 1;
constexpr int kFilmOff = 2;
constexpr int kBackgroundOffset = 25;
constexpr int kPresenceMinimum = 100;
constexpr int kPlatenPresenceMinimum = 500;
constexpr int kFingerVoltage = 240;
constexpr int kEmptyVoltage = 255;
constexpr int kRollIdleVoltage = 240;
constexpr int kSwitchFrames = 2;
constexpr int kRollTouchFrames = 3;
constexpr int kAdaptivePlatenFrames = 3;
constexpr int kDropsToRebase = 6;
constexpr int kDropWindowFrames = 6;
constexpr int kDropRestartFrame = 2;
constexpr int kNearBaseline = 50;

// The ctof margin of the adaptive threshold, by image type 1..5.
constexpr int kCtofAlphaOfImageType[] = {0, 87, 87, 150, 200, 200};

bool Rolled(const CaptureProperties& props)
{
    return props.request.imageType == 1;
}

// A counter of consecutive frames, held at `limit`; the other counter restarts.
bool CountFrame(int& counter, int& other, int limit)
{
    counter = std::min(counter + 1, limit);
    other = 0;
    return counter >= limit;
}

} // namespace

// ---- Frame measures ----

// The first frame of a capture in film mode 2 is the background of every later frame (the platen unlit).
bool CMainCapture::TakeZeph7Background(const uint8_t* frame, uint8_t* work)
{
    if (m_Capture.frameCounter != 0 || m_CaptureProps.sensor.leOperationMode != kFilmOff)
        return false;
    CVxAlgorithm& a = *m_pAlgorithm;
    const FrameGeometry& g = m_DeviceInfo.geometry;
    const size_t size = static_cast<size_t>(Rolled(m_CaptureProps) ? g.cropSize : g.rawSize);
    std::fill(a.m_pBackgroundFrame.begin(), a.m_pBackgroundFrame.end(), uint8_t{0});
    std::copy_n(frame, std::min(size, a.m_pBackgroundFrame.size()), a.m_pBackgroundFrame.begin());
    std::fill_n(work, size, uint8_t{0});
    m_CaptureProps.sensor.leOperationMode = kFilmOn;
    _SetLEOperationMode(kFilmOn);
    _SetLEVoltageDAC(m_FullExposure.voltage & 0xFF);
    return true;
}

// Background removal, presence, detection and the finger count of a frame. The flat touch analyses blend
// the detection's brightness with the reconstruction engine's finger level.
void CMainCapture::MeasureZeph7Frame(const uint8_t* frame, uint8_t* work, bool blendBrightness)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    FrameInfo& info = a.m_frameInfo;
    const FrameGeometry& g = m_DeviceInfo.geometry;
    int32_t stretchedMean = 0;
    if (Rolled(m_CaptureProps)) {
        a.Image_SubtractBackground(frame, work, g.cropSize, kBackgroundOffset);
        info.bFingerPresent = a.Finger_IsPresentZeph7Zoom2(work, kPresenceMinimum);
        info.brightness =
            a.Finger_DetectReducedZoom2(work, &info.fingerArea, &info.centroidX, &info.centroidY, &stretchedMean);
    } else {
        uint8_t* input = a.m_pSbd->m_pFramePlane;
        a.Image_SubtractBackground(frame, work, g.rawSize, kBackgroundOffset);
        std::memcpy(input, work, static_cast<size_t>(g.rawSize));
        info.bFingerPresent = a.Finger_IsPresentZeph7(input, kPresenceMinimum);
        info.brightness = a.Finger_DetectReduced(input, &info.fingerArea, &info.centroidX, &info.centroidY,
                                                 &stretchedMean, &info.detectCount);
        if (blendBrightness)
            info.brightness = (a.m_pSbd->m_nFingerMeanLevel + info.brightness) / 2;
    }
    info.fingerCount = Seg_CountFingers(a);
}

// The platen state and the finger-count state with their events; the platen counts as cleared only by a
// frame without fingers in which the touch sensor (where used) sees none either.
int CMainCapture::TrackZeph7Counts(int* take, bool fingerGone)
{
    if (m_Capture.frameCounter > 0 && fingerGone)
        m_State.platenState = 0;
    const int rollTake = TrackPlatenAndCount(m_pAlgorithm->m_frameInfo.fingerCount, INT_MAX);
    if (rollTake >= 0)
        *take = rollTake;
    return rollTake;
}

// The film voltage that the exposure step left goes to the scanner; the take follows the controller.
void CMainCapture::SendZeph7Voltage(int* take, int ready)
{
    _SetLEVoltageDAC(m_FullExposure.voltage & 0xFF);
    if (m_Capture.waitPlatenClear)
        ready = 0;
    if (ready == 1)
        *take = 1;
}

// Automatic contrast off: the application's contrast decides the film voltage.
void CMainCapture::SendZeph7GainCode(ExposureSettings& target)
{
    target.voltage = _GetGainCode(m_CaptureProps.sensor.contrast, 0);
    _SetLEVoltageDAC(m_FullExposure.voltage & 0xFF);
}

// A reading that stays well under the analog baseline for six frames becomes the new baseline.
void CMainCapture::TrackAtofDrop(bool adaptive)
{
    Zeph7Touch& t = m_Zeph7;
    if (m_State.platenState != 0)
        return;
    const int margin = Zeph7Margin();
    const int reading = m_Atof.lastReading;
    if (reading - t.atofStartAverage < -margin) {
        if (t.dropCount < kDropsToRebase) {
            if (t.dropStartFrame == 0)
                t.dropStartFrame = m_Capture.frameCounter;
            if (m_Capture.frameCounter - t.dropStartFrame >= kDropWindowFrames) {
                m_Capture.frameCounter = kDropRestartFrame;
                t.dropStartFrame = kDropRestartFrame;
                t.dropCount = 1;
            } else {
                ++t.dropCount;
            }
        } else {
            t.atofStartAverage = reading;
            t.atofLimit = reading + margin;
            t.dropStartFrame = adaptive ? 0 : kDropRestartFrame;
            if (!adaptive)
                m_Capture.frameCounter = kDropRestartFrame;
        }
    }
    t.pressThreshold = t.atofLimit;
}

// Two touched frames light the film for the finger, two untouched ones dim it; the touch gate of the
// algorithm engine says which.
void CMainCapture::SwitchZeph7Film(bool touched, bool clearHistoryEachTouch)
{
    Zeph7Touch& t = m_Zeph7;
    int32_t& gate = m_pAlgorithm->m_nTouchGate;
    const int before = gate;
    if (touched) {
        if (CountFrame(t.pressFrames, t.releaseFrames, kSwitchFrames)) {
            if (gate == 0)
                m_FullExposure.voltage = kFingerVoltage;
            gate = 1;
        }
        if (clearHistoryEachTouch && t.pressFrames >= kSwitchFrames)
            std::fill(std::begin(t.history), std::end(t.history), 0);
    } else if (CountFrame(t.releaseFrames, t.pressFrames, kSwitchFrames)) {
        if (gate == 1)
            m_FullExposure.voltage = kEmptyVoltage;
        gate = 0;
    }
    if (gate != before) {
        std::fill(std::begin(t.history), std::end(t.history), 0);
        t.historyIndex = 0;
    }
}

void CMainCapture::TrackZeph7TouchPeaks()
{
    Zeph7Touch& t = m_Zeph7;
    m_pAlgorithm->m_nTouchValue = t.tofValue;
    if (t.tofValue > t.tofPeak) {
        t.tofPeak = t.tofValue;
        t.tofPeakVoltage = m_Capture.lastDacValue;
    }
    if (m_Capture.lastDacValue < t.minVoltage) {
        t.minVoltage = m_Capture.lastDacValue;
        t.minVoltageTof = t.tofValue;
    }
}

// ---- Analyses ----

// The exposure step that closes an analysis with the touch sensor or without it. Without automatic contrast
// the plain controller runs and the application's contrast is set again; with it, once the image set-up is
// done, the analysis's own controller (`automatic`, given the frame time in ms and the ready word) runs and
// its film voltage goes to the scanner.
template <typename AutomaticController> int CMainCapture::FinishZeph7Analysis(int* take, AutomaticController automatic)
{
    const int ms = static_cast<int>(m_Capture.frameTimeSeconds * 1000.0);
    int ready = 0;
    if (!(m_CaptureProps.request.captureOptions & CaptureOption::AutoContrast)) {
        m_pAlgorithm->Exposure_ControlZeph7(&m_FullExposure, ms, &ready);
        _SetContrast(m_CaptureProps.sensor.contrast, 0, 1);
    } else if (m_DeviceInfo.state.bImageInitDone) {
        automatic(ms, &ready);
        SendZeph7Voltage(take, ready);
    }
    EvaluateQuality(take);
    return 0;
}

int CMainCapture::_AnalyzeImage_Zeph7(uint8_t* frame, uint8_t* work, int* take)
{
    *take = 0;
    CVxAlgorithm& a = *m_pAlgorithm;
    if (TakeZeph7Background(frame, work))
        return 3;
    MeasureZeph7Frame(frame, work, false);
    TrackZeph7Counts(take, a.m_frameInfo.fingerCount == 0);
    return FinishZeph7Analysis(take, [&](int ms, int* ready) {
        const TouchOnFingerSettings& tof = m_CaptureProps.tof;
        if (tof.tofEnabled && (!Rolled(m_CaptureProps) || tof.tofRollEnabled))
            a.Exposure_ControlZeph7Atof(a.m_pSbd->m_pFramePlane, &m_FullExposure, ms, m_DeviceInfo.geometry.rawSize / 4,
                                        ready, m_Atof.readings[0]);
        else
            a.Exposure_ControlZeph7(&m_FullExposure, ms, ready);
    });
}

int CMainCapture::_AnalyzeImageATOF_Zeph7(uint8_t* frame, uint8_t* work, int* take)
{
    *take = 0;
    CVxAlgorithm& a = *m_pAlgorithm;
    Zeph7Touch& t = m_Zeph7;
    if (TakeZeph7Background(frame, work)) {
        if (a.m_nTouchGate == 0) {
            _ResetTOFState_Zeph7();
            UpdateAtofThreshold();
        }
        return 3;
    }
    t.tofValue = t.tofThreshold = 0;
    MeasureZeph7Frame(frame, work, true);
    _ReadATOF_Zeph7();
    TrackAtofDrop(false);
    SwitchZeph7Film(m_Atof.lastReading >= t.atofLimit, true);
    TrackZeph7Counts(take, a.m_frameInfo.fingerCount == 0 && a.m_nTouchGate == 0);
    return FinishZeph7Analysis(take, [&](int ms, int* ready) {
        if (m_CaptureProps.tof.tofEnabled)
            a.Exposure_ControlZeph7D(&m_FullExposure, ms, ready);
        else
            a.Exposure_ControlZeph7(&m_FullExposure, ms, ready);
    });
}

int CMainCapture::_AnalyzeImageAdaptiveATOF_Zeph7(uint8_t* frame, uint8_t* work, int* take)
{
    *take = 0;
    CVxAlgorithm& a = *m_pAlgorithm;
    Zeph7Touch& t = m_Zeph7;
    if (TakeZeph7Background(frame, work)) {
        if (a.m_nTouchGate == 0) {
            _ResetTOFState_Zeph7();
            _InitATOFThresholds();
        }
        return 3;
    }
    t.tofValue = t.tofThreshold = 0;
    MeasureZeph7Frame(frame, work, true);
    _IsFingerOnATOF_Zeph7(&t.tofValue, &t.tofThreshold);
    TrackZeph7TouchPeaks();
    t.atofValue = m_Atof.lastReading;
    TrackAtofDrop(true);
    const bool touched =
        t.atofValue >= t.pressThreshold && (t.tofValue >= t.tofThreshold || a.m_frameInfo.bFingerPresent == 1);
    SwitchZeph7Film(touched, false);
    TrackZeph7Counts(take, a.m_frameInfo.fingerCount == 0 && a.m_nTouchGate == 0);
    const int ms = static_cast<int>(m_Capture.frameTimeSeconds * 1000.0);
    int ready = 0;
    if (m_DeviceInfo.state.bImageInitDone) {
        if (m_CaptureProps.request.captureOptions & CaptureOption::AutoContrast) {
            a.Exposure_ControlZeph7C(&m_FullExposure, ms, &ready);
            SendZeph7Voltage(take, ready);
        } else {
            a.Exposure_ControlZeph7B(&m_FullExposure, ms, &ready);
            SendZeph7GainCode(m_FullExposure);
        }
    }
    EvaluateQuality(take);
    return 0;
}

int CMainCapture::_AnalyzeRollImageATOF_Zeph7(uint8_t* frame, uint8_t* work, int* take)
{
    *take = 0;
    CVxAlgorithm& a = *m_pAlgorithm;
    Zeph7Touch& t = m_Zeph7;
    if (TakeZeph7Background(frame, work))
        return 3;
    t.tofValue = t.tofThreshold = 0;
    m_Atof.lastReading = 0;
    MeasureZeph7Frame(frame, work, false);
    const bool touched = _IsFingerOnATOF_Zeph7(&t.tofValue, &t.tofThreshold) == 1;
    TrackZeph7TouchPeaks();
    t.rollTofValue = t.tofValue;
    t.rollTofThreshold = t.tofThreshold;
    if (touched && CountFrame(t.tofOnFrames, t.tofOffFrames, kRollTouchFrames))
        a.m_frameInfo.touchFlag = 1;
    else if (!touched && CountFrame(t.tofOffFrames, t.tofOnFrames, kRollTouchFrames))
        a.m_frameInfo.touchFlag = 0;
    TrackZeph7Counts(take, a.m_frameInfo.fingerCount == 0 && !touched);
    const int ms = static_cast<int>(m_Capture.frameTimeSeconds * 1000.0);
    int ready = 0;
    if (m_DeviceInfo.state.bImageInitDone) {
        a.Exposure_ControlZeph7B(&m_FullExposure, ms, &ready);
        // Without automatic contrast the application's contrast sets the film, in the settings that are sent.
        if (m_CaptureProps.request.captureOptions & CaptureOption::AutoContrast)
            SendZeph7Voltage(take, ready);
        else
            SendZeph7GainCode(m_FullExposure);
    }
    EvaluateQuality(take);
    return 0;
}

// ---- Platen checks ----

// 1 when the platen is clear: two frames (three in adaptive mode) without a finger put the film back to
// its idle voltage. The film mode of a background frame always answers 0.
int CMainCapture::Zeph7ClearPlaten(const uint8_t* frame, bool adaptive)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    FrameInfo& info = a.m_frameInfo;
    Zeph7Touch& t = m_Zeph7;
    const FrameGeometry& g = m_DeviceInfo.geometry;
    if (m_CaptureProps.sensor.leOperationMode == kFilmOff)
        return 0;
    if (adaptive) {
        _IsFingerOnATOF_Zeph7(&t.tofValue, &t.tofThreshold);
        a.m_nTouchValue = t.tofValue;
        t.pressThreshold = t.atofLimit;
    } else {
        _ReadATOF_Zeph7();
    }
    const int minimum = adaptive ? kPresenceMinimum : kPlatenPresenceMinimum;
    uint8_t* plane = a.m_pSbd->m_pFramePlane;
    if (Rolled(m_CaptureProps)) {
        a.Image_SubtractBackground(frame, plane, g.cropSize, kBackgroundOffset);
        info.bFingerPresent = a.Finger_IsPresentZeph7Zoom2(plane, minimum);
    } else {
        a.Image_SubtractBackground(frame, plane, g.rawSize, kBackgroundOffset);
        info.bFingerPresent = a.Finger_IsPresentZeph7(plane, minimum);
    }
    bool finger = m_Atof.lastReading >= t.pressThreshold && info.bFingerPresent == 1;
    if (adaptive) {
        t.atofValue = std::max(t.atofValue, 0);
        finger = !(m_Atof.lastReading < t.pressThreshold && info.bFingerPresent != 1);
    }
    const int hold = adaptive ? kAdaptivePlatenFrames : kSwitchFrames;
    if (finger && CountFrame(t.pressFrames, t.releaseFrames, hold))
        a.m_nTouchGate = 1;
    else if (!finger && CountFrame(t.releaseFrames, t.pressFrames, hold))
        a.m_nTouchGate = 0;
    if (a.m_nTouchGate)
        return 0;
    const int idle = !adaptive && Rolled(m_CaptureProps) ? kRollIdleVoltage : kEmptyVoltage;
    if (m_FullExposure.voltage != idle) {
        m_FullExposure.voltage = idle;
        _SetLEVoltageDAC(idle);
    }
    if (!m_Tumar.resultPending) {
        if (adaptive)
            t.tofClearAverage = _GetAverageTOF(3, 3);
        const int average = _GetAverageATOF(3, 3);
        m_Atof.lastReading = average;
        if (std::abs(average - t.atofStartAverage) < kNearBaseline)
            t.atofClearAverage = average;
    }
    a.m_fingerBlobs.clear();
    return 1;
}

int CMainCapture::_IsClearPlaten_Zeph7(const uint8_t* frame)
{
    return Zeph7ClearPlaten(frame, false);
}

int CMainCapture::_IsClearPlatenAdaptive_Zeph7(const uint8_t* frame)
{
    return Zeph7ClearPlaten(frame, true);
}

// ---- Capture start ----

// The touch words of a capture start: the adaptive margin, and with the touch sensor in use the counters,
// the film and the thresholds.
void CMainCapture::StartZeph7Capture()
{
    const TouchOnFingerSettings& tof = m_CaptureProps.tof;
    if (tof.adaptiveATOF == 1) {
        m_Zeph7.ctofAlpha = kCtofAlphaOfImageType[std::clamp(m_CaptureProps.request.imageType, 1, 5)];
        m_Tumar.resultPending = 1;
    }
    if (tof.tofEnabled)
        _TraceLog(VXRA_OK, "[TOF Info] CTOF_Alpha(%d)", m_Zeph7.ctofAlpha);
    if (!m_DeviceInfo.features.bATOF || !Zeph7TouchInUse())
        return;
    const int ctofAlpha = m_Zeph7.ctofAlpha;
    const int atofStart = m_Zeph7.atofStartAverage;
    const int atofClear = m_Zeph7.atofClearAverage;
    const int tofClear = m_Zeph7.tofClearAverage;
    const int atofLimit = m_Zeph7.atofLimit;
    const int atofCalState = m_Zeph7.atofCalState;
    m_Zeph7 = Zeph7Touch{};
    // What the platen checks and earlier captures learnt of the baselines outlives the capture.
    m_Zeph7.ctofAlpha = ctofAlpha;
    m_Zeph7.atofStartAverage = atofStart;
    m_Zeph7.atofClearAverage = atofClear;
    m_Zeph7.tofClearAverage = tofClear;
    m_Zeph7.atofLimit = atofLimit;
    m_Zeph7.atofCalState = atofCalState;
    _ResetTOFState_Zeph7();
    _InitATOFThresholds();
}

// ---- Capture-state step ----

// Rolls take the generic step of capture_step.cpp; flat captures this one.
int CMainCapture::_ProcessCaptureStateFlat(uint8_t* frame, uint8_t* image, int analysisTake)
{
    const int options = m_CaptureProps.request.captureOptions;
    bool take = (options & CaptureOption::AutoCapture) && m_Capture.fingerCountState == CountState::Expected &&
                analysisTake == 1;
    if (m_Capture.manualTake) {
        take = m_pAlgorithm->m_frameInfo.fingerCount >= 1;
        if (!take) {
            m_Capture.rollFrameCounter = 0;
            m_Capture.manualTake = 0;
        }
    }
    take = AcceptWrongCountInTime(take);
    if (take && m_State.inCaptureStep)
        ++m_Capture.rollFrameCounter;
    if (m_CaptureProps.tof.bestFrameMode)
        take = TakeBestFrame(take, frame);
    if (!take) {
        _MakePreviewImage(frame, image, analysisTake);
        return 0;
    }
    MakeFlatResult(frame, image);
    return 1;
}

} // namespace vx::capture
