// The TUMAR frame pipeline (device type 11): the frame read, the per-frame analysis, the two-phase flat
// capture (a quarter-size preview until the fingers are ready, then one dropped and one taken full-size
// frame), and the image-based platen check.

#include "capture/main_capture.h"

#include "analysis/engine_binding.h"
#include "imaging/vx_algorithm.h"

#include "VexoriaStatus.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace vx::capture {

namespace {

constexpr int kFramePipe = 4;
constexpr int kReadPart = 1 << 20; // the scanner sends a frame in transfers of at most 1 MiB
constexpr int kFramePasses = 3;    // passes over a frame before the read gives up
constexpr int kPresenceMinimum = 100;
constexpr int kClearFrames = 3;  // frames without a finger before the platen counts as clear
constexpr int kMotionArea = 200; // reduced cells: more change than this is a moving finger
constexpr int kMotionShift = 5;
constexpr int kIdleVoltage = 255;
constexpr int kFirmwareIdleVoltage = 0x03020000;

// Every second pixel of every second row: the half-size image of a full-size frame.
void HalveFrame(const uint8_t* frame, int width, int height, uint8_t* half)
{
    const int halfWidth = width / 2;
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < halfWidth; ++x)
            half[static_cast<size_t>(y) * halfWidth + x] = frame[static_cast<size_t>(2 * y) * width + 2 * x];
}

} // namespace

// One pass reads the frame in parts of 1 MiB; a pass that does not bring the whole frame is read again, at
// most three times, so that no earlier frame's bytes pass as this one.
int CMainCapture::_GetOneFrameImage_Tumar(uint8_t* frame, int)
{
    const FrameGeometry& g = m_DeviceInfo.geometry;
    const bool rolled = m_CaptureProps.request.imageType == 1;
    const int length = m_DeviceInfo.state.tofReducedMode == 1 ? g.rawSize / 4 : rolled ? g.cropSize : g.rawSize;
    std::memset(frame, 0, static_cast<size_t>(length));
    m_transport.frameReadBusy = true;
    bool whole = false;
    bool failed = false;
    for (int pass = 0; pass < kFramePasses && !whole && !failed; ++pass) {
        int total = 0;
        bool cut = false;
        for (int offset = 0; offset < length && !cut; offset += kReadPart) {
            const int part = std::min(kReadPart, length - offset);
            uint32_t read = 0;
            if (m_transport.BulkIn(kFramePipe, frame + offset, part, &read, 5000) != VXRA_OK) {
                failed = true;
                break;
            }
            total += static_cast<int>(read);
            cut = read < static_cast<uint32_t>(part); // the frame was cut short: its rest comes as the next one
        }
        whole = !failed && total == length;
    }
    m_transport.frameReadBusy = false;
    whole = whole && DeliverTumarFrame(frame, length);
    if (!whole)
        std::memset(frame, 0, static_cast<size_t>(length));
    return whole ? 1 : 0;
}

int CMainCapture::_AnalyzeImage_Tumar(const uint8_t* frame, uint8_t* image, int* take)
{
    return AnalyzeTumarFrame(frame, image, take, TumarAnalysis::Plain);
}

// Presence, detection and count of the frame, the roll's count rules, the exposure step and the finger
// quality; the touch routines add their touch and press decisions. The count is left in FrameInfo; the
// result is 0, since the frame step reads a 3 as a frame to skip, which a slap of three fingers must not become.
int CMainCapture::AnalyzeTumarFrame(const uint8_t* frame, uint8_t* image, int* take, TumarAnalysis kind)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    FrameInfo& info = a.m_frameInfo;
    TumarTouchWords& touch = m_TumarTouch;
    *take = 0;
    if (kind != TumarAnalysis::Plain)
        touch.value = touch.threshold = 0;
    if (kind == TumarAnalysis::Touch)
        touch.lastAtof = touch.lastAtofBase = 0;
    if (kind == TumarAnalysis::PressureV30) {
        TakeTouchDecision();
        UpdatePressV30();
        CountTouchFrames(2);
    }
    DetectTumarFingers(frame, image, kind != TumarAnalysis::Plain);
    if (kind == TumarAnalysis::Touch) {
        TakeTouchDecision();
        CountTouchFrames(3);
    }
    if (kind == TumarAnalysis::PressureV32) {
        TakeTouchDecision();
        UpdatePressV32();
    }
    const int count = Seg_CountFingers(a);
    info.fingerCount = count;
    if (count == 0)
        a.m_fingerBlobs.clear();
    // A finger that still touches or presses keeps the platen from counting as cleared.
    const bool held = kind == TumarAnalysis::Touch   ? touch.touched != 0
                      : kind == TumarAnalysis::Plain ? false
                                                     : a.m_nTouchGate != 0;
    // A roll starts on the expected count (property 37) and is abandoned when a second finger comes.
    const int rollTake = TrackPlatenAndCount(count, held ? std::numeric_limits<int>::max() : 0);
    RunTumarExposure(kind, take);
    if (rollTake == 1)
        *take = 1;
    EvaluateQuality(take);
    return 0;
}

// Presence and detection on the roll window, or on the half-size image of a flat frame; the frame goes to
// `image`. The touch routines take the mean of the detection's brightness and the finger's raw level.
void CMainCapture::DetectTumarFingers(const uint8_t* frame, uint8_t* image, bool averageBrightness)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    FrameInfo& info = a.m_frameInfo;
    const FrameGeometry& g = m_DeviceInfo.geometry;
    int ignored = 0;
    if (m_CaptureProps.request.imageType == 1) {
        std::memcpy(image, frame, static_cast<size_t>(g.cropSize));
        info.bFingerPresent = a.Finger_IsPresentTumarZoom2(frame, kPresenceMinimum);
        info.brightness =
            a.Finger_DetectTumarZoom2(frame, &info.fingerArea, &info.centroidX, &info.centroidY, &ignored);
    } else {
        uint8_t* half = a.m_pSbd->m_pFramePlane;
        const bool reduced = m_DeviceInfo.state.tofReducedMode == 1;
        if (reduced)
            std::memcpy(half, frame, static_cast<size_t>(g.rawSize / 4));
        else
            HalveFrame(frame, g.rawWidth, g.rawHeight, half);
        std::memcpy(image, frame, static_cast<size_t>(reduced ? g.rawSize / 4 : g.rawSize));
        info.bFingerPresent = a.Finger_IsPresentTumar(half, kPresenceMinimum);
        info.brightness = a.Finger_DetectTumar(half, &info.fingerArea, &info.centroidX, &info.centroidY, &ignored);
        // The detection leaves the finger's mean raw level in the reconstruction engine.
        if (averageBrightness)
            info.brightness = (info.brightness + a.m_pSbd->m_nFingerMeanLevel) / 2;
    }
    info.areaChange = std::abs(info.fingerArea - info.prevFingerArea);
    info.centroidXChange = std::abs(info.centroidX - info.prevCentroidX);
    info.centroidYChange = std::abs(info.centroidY - info.prevCentroidY);
}

// The controller of the routine steps the active operating point, which then goes to the sensor; once it
// is ready the frame may be taken, and a flat capture's full-size frame starts from where the preview got.
void CMainCapture::RunTumarExposure(TumarAnalysis kind, int* take)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    const bool rolled = m_CaptureProps.request.imageType == 1;
    const int frameMs = static_cast<int>(m_Capture.frameTimeSeconds * 1000.0);
    const bool initialised = m_DeviceInfo.state.bImageInitDone == 1;
    int ready = 0;
    if (!(m_CaptureProps.request.captureOptions & CaptureOption::AutoContrast)) {
        if (kind == TumarAnalysis::Plain) {
            a.Exposure_ControlTumarA(&m_FullExposure, frameMs, &ready);
            _SetContrast(m_CaptureProps.sensor.contrast, 0, 1);
        } else if (initialised) {
            a.Exposure_ControlTumarB(&m_PreviewExposure, frameMs, &ready);
            m_PreviewExposure.voltage = _GetGainCode(m_CaptureProps.sensor.contrast, 0);
            _SetExposure_Tumar(m_PreviewExposure);
        }
        return;
    }
    if (!initialised)
        return;
    ExposureSettings& active = rolled ? m_FullExposure : m_PreviewExposure;
    switch (kind) {
    case TumarAnalysis::Plain:
        a.Exposure_ControlTumarA(&active, frameMs, &ready);
        break;
    case TumarAnalysis::Touch:
        a.Exposure_ControlTumarB(&active, frameMs, &ready);
        break;
    case TumarAnalysis::PressureV30:
        a.Exposure_ControlTumarC(&active, frameMs, &ready);
        break;
    case TumarAnalysis::PressureV32:
        a.Exposure_ControlTumarD(&active, frameMs, &ready);
        break;
    }
    _SetExposure_Tumar(active);
    if (m_Capture.waitPlatenClear)
        ready = 0;
    if (ready != 1)
        return;
    if (!rolled) {
        m_FullExposure.gain = m_PreviewExposure.gain;
        m_FullExposure.voltage = m_PreviewExposure.voltage;
    }
    *take = 1;
}

// 1 when the result image was made, else 0 (a preview, or the switch between the two phases). A roll goes
// through the roll compositor on the full roll window.
int CMainCapture::_ProcessCaptureState_Tumar(uint8_t* frame, uint8_t* image, int take)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    const int options = m_CaptureProps.request.captureOptions;
    bool stable =
        (options & CaptureOption::AutoCapture) && m_Capture.fingerCountState == CountState::Expected && take == 1;
    if (m_Capture.manualTake) {
        stable = a.m_frameInfo.fingerCount > 0;
        if (!stable) {
            m_Capture.manualTake = 0;
            a.m_nRollState = 0;
            m_Capture.rollFrameCounter = 0;
        } else if (StartRollByHand(frame, image, take)) {
            return 0;
        }
    }
    stable = AcceptWrongCountInTime(stable);
    if (stable && m_State.inCaptureStep)
        ++m_Capture.rollFrameCounter;
    if (m_CaptureProps.request.imageType == 1)
        return ProcessRollState(frame, image, stable, take);
    if (m_Capture.waitPlatenClear)
        stable = false;
    ModelState& state = m_DeviceInfo.state;
    const FrameInfo& info = a.m_frameInfo;
    const bool moved =
        info.areaChange > kMotionArea || info.centroidXChange > kMotionShift || info.centroidYChange > kMotionShift;
    if (state.tofReducedMode == 0 && state.tofLevel != 255 && moved &&
        !(m_Capture.fingerCountState == CountState::Expected && take == 1))
        stable = false;
    if (!stable) {
        if (state.tofReducedMode == 1) {
            _MakePreviewImage_Tumar(frame, image, take);
            return 0;
        }
        _SetTOFWindow_Tumar(1, m_PreviewExposure);
        state.tofReducedMode = 1;
        a.m_frameInfo.bLocked = 0;
        return 0;
    }
    if (state.tofReducedMode == 1) {
        // Switch to full size; the sensor keeps its old window for one more frame, which is dropped.
        --m_Tumar.tofSwitchCountdown;
        state.tofReducedMode = 0;
        _MakePreviewImage_Tumar(frame, image, 0);
        m_FullExposure.voltage = (options & CaptureOption::AutoContrast)
                                     ? m_PreviewExposure.voltage
                                     : _GetGainCode(m_CaptureProps.sensor.contrast, 0);
        m_FullExposure.gain = m_PreviewExposure.gain;
        _SetTOFWindow_Tumar(0, m_FullExposure);
        _GetOneFrameImage_Tumar(a.m_pRawFrame.data(), m_DeviceInfo.geometry.rawSize);
        return 0;
    }
    // The final evaluation sees the frame as final and taken, so that a finger on the invalid area is told.
    m_finalFrameFlag = 1;
    a.m_frameInfo.bLocked = 1;
    int finalTake = 1;
    EvaluateQuality(&finalTake);
    if (m_DeviceInfo.identity.firmwareVersion >= kFirmwareIdleVoltage)
        m_PreviewExposure.voltage = m_FullExposure.voltage = kIdleVoltage;
    _PostCallback(EventKind::CompleteAcquisition, m_CaptureProps.request.imageType);
    _MakeResultImage_Tumar(frame, image);
    m_Capture.rollFrameCounter = 0;
    m_Capture.manualTake = 0;
    m_Capture.wrongCountSeconds = 0.0;
    m_Tumar.tofSwitchCountdown = 1;
    return 1;
}

// The image-based check: three frames in a row without a finger.
int CMainCapture::_IsClearPlaten_Tumar(const uint8_t* frame)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    FrameInfo& info = a.m_frameInfo;
    const FrameGeometry& g = m_DeviceInfo.geometry;
    int ignored = 0;
    if (m_CaptureProps.request.imageType == 1) {
        info.brightness =
            a.Finger_DetectTumarZoom2(frame, &info.fingerArea, &info.centroidX, &info.centroidY, &ignored);
        info.fingerCount = Seg_CountFingers(a);
    } else {
        uint8_t* half = a.m_pSbd->m_pFramePlane;
        if (m_DeviceInfo.state.tofReducedMode == 1)
            std::memcpy(half, frame, static_cast<size_t>(g.rawSize / 4));
        else
            HalveFrame(frame, g.rawWidth, g.rawHeight, half);
        info.brightness = a.Finger_DetectTumar(half, &info.fingerArea, &info.centroidX, &info.centroidY, &ignored);
        info.fingerCount = Seg_CountFingers(a);
        if (info.fingerCount > 0) {
            m_Tumar.fingerFrames = std::min(m_Tumar.fingerFrames + 1, kClearFrames);
            m_Tumar.clearFrames = 0;
            return 0;
        }
    }
    m_Tumar.clearFrames = std::min(m_Tumar.clearFrames + 1, kClearFrames);
    m_Tumar.fingerFrames = 0;
    if (m_Tumar.clearFrames < kClearFrames)
        return 0;
    if (m_DeviceInfo.features.bATOF && m_CaptureProps.tof.tofEnabled)
        TakeClearPlatenTouchAverage();
    a.m_fingerBlobs.clear();
    return 1;
}

} // namespace vx::capture
