// The ORVELLO frame pipeline: frames on a trigger, full-size or binned while the sensor waits for a finger,
// the per-frame analysis with its exposure steps, the preview by display level, the result image, and the
// capture decision that switches between binned and full frames.

#include "capture/main_capture.h"

#include "analysis/engine_binding.h"
#include "imaging/vx_algorithm.h"

#include "VexoriaStatus.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace vx::capture {

namespace {

constexpr uint8_t kCommandTrigger = 0x19; // [0]: the sensor sends one frame
constexpr uint8_t kCommandTouchFrames = 0x06;
constexpr uint8_t kTouchFramesSwitch = 5;
constexpr int kCommandPipe = 0;
constexpr int kFramePipe = 4;
constexpr uint32_t kTimeoutMs = 5000;
constexpr int kReadPass = 1 << 20;
constexpr int kHighSpeed = 3;
constexpr int kTouchNotInUse = 255;
constexpr int kSwitchIdle = 3;
constexpr uint8_t kExposureHigh = 0x30;
constexpr uint8_t kExposureLow = 0x31;
constexpr int kEnhancementTop = 34;

// The sensor's output range: 5 is its black, 215 its white.
constexpr int kBlackOffset = 5;
constexpr int kWhiteSpan = 210;

int BinnedDivisor(int level)
{
    return level == 0 ? 4 : 16;
}

} // namespace

bool CMainCapture::IsOrvello() const
{
    return m_DeviceInfo.identity.deviceType == kDeviceTypeOrvello;
}

// ---- Frame read ----

int CMainCapture::SendOrvelloTrigger()
{
    const uint8_t zero = 0;
    platform::ScopedLock<platform::CriticalSection> lock(EngineLock());
    return m_transport.BulkOut(kCommandPipe, kCommandTrigger, &zero, 1, kTimeoutMs);
}

// One triggered frame; binned frames are a quarter or a sixteenth of `count`. A pass that brings nothing
// triggers again once; a frame that stays short is a failed read.
int CMainCapture::ReadFrameOfOrvello(uint8_t* destination, int count)
{
    if (destination == nullptr || count <= 0)
        return VXRA_ERR_ACQUISITION;
    const ModelState& state = m_DeviceInfo.state;
    if (state.tofReducedMode == 1)
        count /= BinnedDivisor(state.tofLevel);
    m_transport.frameReadBusy = true;
    int offset = 0;
    bool retriggered = false;
    bool sent = SendOrvelloTrigger() == VXRA_OK;
    while (sent && offset < count) {
        uint32_t read = 0;
        const int pass = std::min(kReadPass, count - offset);
        if (m_transport.BulkIn(kFramePipe, destination + offset, pass, &read, kTimeoutMs) != VXRA_OK)
            break;
        if (read == 0 && (retriggered || offset > 0))
            break;
        if (read == 0) {
            retriggered = true;
            sent = SendOrvelloTrigger() == VXRA_OK;
        }
        offset += static_cast<int>(read);
    }
    m_transport.frameReadBusy = false;
    if (offset != count)
        return VXRA_ERR_ACQUISITION;
    for (int i = 0; i < count; ++i)
        destination[i] =
            static_cast<uint8_t>(std::clamp(destination[i] - kBlackOffset, 0, kWhiteSpan) * 255 / kWhiteSpan);
    return VXRA_OK;
}

// ---- Analysis ----

int CMainCapture::DetectFingersOrvello(const uint8_t* frame, uint8_t* work)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    FrameInfo& info = a.m_frameInfo;
    const int contrast = m_CaptureProps.sensor.contrast;
    if (m_DeviceInfo.state.tofReducedMode == 1) {
        a.Orvello_EstimateDarkLevel(frame);
        a.Orvello_SubtractDarkOffset(frame, work, contrast);
        info.brightness = a.Orvello_DetectFingerBinned(work, &info.fingerArea, &info.centroidX, &info.centroidY);
    } else {
        a.Image_EstimateDarkLevel(frame);
        a.Image_SubtractDarkOffset(frame, work, m_DeviceInfo.geometry.rawSize, contrast);
        info.brightness = a.Orvello_DetectFinger(work, &info.fingerArea, &info.centroidX, &info.centroidY);
    }
    info.fingerCount = Seg_CountFingers(a);
    return info.fingerCount;
}

int CMainCapture::_AnalyzeImage_Orvello(const uint8_t* frame, uint8_t* work, int* take)
{
    *take = 0;
    TrackPlatenAndCount(DetectFingersOrvello(frame, work));
    *take = RunOrvelloExposure();
    EvaluateQuality(take);
    return 0;
}

// The exposure step of the frame; the capture-ready flag of the controller.
int CMainCapture::RunOrvelloExposure()
{
    CaptureProperties& props = m_CaptureProps;
    if (!(props.request.captureOptions & CaptureOption::AutoContrast))
        return RunStabilityRule();
    const int ready = m_pAlgorithm->Orvello_AutoExposure(props.light.lightRange402[1], props.light.lightRange402[0],
                                                         &props, FrameMilliseconds());
    if (props.sensor.leOperationMode != 2)
        _SetLEVoltage(props.sensor.leVoltage);
    _SetContrast(props.sensor.contrast, 1, 0);
    WriteExposureOrvello();
    return ready;
}

void CMainCapture::WriteExposureOrvello()
{
    const int exposure = m_CaptureProps.sensor.exposureTime;
    _WriteRegister_Orvello(kExposureHigh, static_cast<uint8_t>(exposure >> 8));
    _WriteRegister_Orvello(kExposureLow, static_cast<uint8_t>(exposure));
}

int CMainCapture::IsClearPlatenOrvello(const uint8_t* frame)
{
    if (DetectFingersOrvello(frame, m_pAlgorithm->m_pWorkImageC.data()) != 0)
        return 0;
    m_State.platenState = 0;
    m_pAlgorithm->m_fingerBlobs.clear();
    return 1;
}

// ---- Images ----

// The finger region becomes the whole frame but its one-pixel border (rolls, and the previews that show
// everything the sensor sees).
void CMainCapture::SpanWholeFrame()
{
    FrameInfo& info = m_pAlgorithm->m_frameInfo;
    info.roiLeft = 1;
    info.roiTop = 1;
    info.roiRight = m_DeviceInfo.geometry.rawWidth - 2;
    info.roiBottom = m_DeviceInfo.geometry.rawHeight - 2;
}

// Level 0 remaps the frame as it is, level 1 corrects the illumination first, level 2 also the contrast; the
// remaps of level 0 write dark ridges themselves, the others are inverted after.
void CMainCapture::_MakePreviewImage_Orvello(uint8_t* frame, uint8_t* image, int take)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    const int n = m_DeviceInfo.geometry.imageSize;
    const bool binned = m_DeviceInfo.state.tofReducedMode == 1;
    uint8_t* w = a.m_pWorkImageB.data();
    SpanWholeFrame();
    switch (m_CaptureProps.finishing.previewLevel) {
    case 0:
        if (binned)
            a.Orvello_UndistortWholeFrameB(frame, image);
        else
            a.Orvello_UndistortWholeFrame(frame, image);
        return;
    case 1:
        if (binned) {
            a.Orvello_ApplyGain(frame, w);
            a.Orvello_UndistortBinned(w, image);
        } else {
            a.Image_ApplyGainInRoi(frame, w);
            a.Orvello_Undistort(w, image);
        }
        InvertImage(image, image, n);
        return;
    case 2:
        MakeContrastPreviewOrvello(frame, w, binned);
        if (take)
            a.Image_StretchWhitePoint(w, image, n, m_CaptureProps.finishing.enhanceOffset);
        else
            std::memcpy(image, w, static_cast<std::size_t>(n));
        InvertImage(image, image, n);
        return;
    default:
        return;
    }
}

// The level-2 preview before its white point, into `w`.
void CMainCapture::MakeContrastPreviewOrvello(uint8_t* frame, uint8_t* w, bool binned)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    uint8_t* v = a.m_pWorkImageC.data();
    uint8_t* x = a.m_pWorkImageA.data();
    _UpdateEnhancementLevel(kEnhancementTop);
    if (!binned) {
        a.Image_ApplyGainInRoi(frame, w);
        a.Image_RemoveHotPixels(w, v);
        a.Image_ApplyContrastTable(v, x, m_Capture.enhancementLevel);
        a.Orvello_Undistort(x, w);
        return;
    }
    a.Orvello_ApplyGain(frame, w);
    ApplyContrastInsideBinnedRegion(w, x);
    a.Orvello_UndistortBinned(x, w);
}

// The binned frame's pixels inside the finger region (one pixel in from its edges) through the contrast
// table of the enhancement level; zero pixels and everything outside stay 0.
void CMainCapture::ApplyContrastInsideBinnedRegion(const uint8_t* binned, uint8_t* out)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    const FrameInfo& info = a.m_frameInfo;
    const int halvings = m_DeviceInfo.state.tofLevel == 1 ? 2 : 1;
    const int w = m_DeviceInfo.geometry.rawWidth >> halvings, h = m_DeviceInfo.geometry.rawHeight >> halvings;
    const int table = std::clamp(m_Capture.enhancementLevel, 0, CVxAlgorithm::kContrastTables - 1);
    const uint8_t* lookup = a.m_pContrastTables.data() + static_cast<std::size_t>(table) * 256;
    std::memset(out, 0, static_cast<std::size_t>(w) * h);
    const int top = std::max(1, info.roiTop >> halvings), bottom = std::min(info.roiBottom >> halvings, h - 1);
    const int left = std::max(1, info.roiLeft >> halvings), right = std::min(info.roiRight >> halvings, w - 1);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const uint8_t value = binned[static_cast<std::size_t>(y) * w + x];
            if (value != 0)
                out[static_cast<std::size_t>(y) * w + x] = lookup[value];
        }
}

// The enhancement keeps the polarity it is given, so the result is inverted only after it.
void CMainCapture::_MakeResultImage_Orvello(uint8_t* frame, uint8_t* image)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    const FrameGeometry& g = m_DeviceInfo.geometry;
    const int enhance = m_CaptureProps.finishing.enhanceOffset;
    uint8_t* w = a.m_pWorkImageB.data();
    uint8_t* v = a.m_pWorkImageC.data();
    uint8_t* x = a.m_pWorkImageA.data();
    SpanWholeFrame();
    a.Image_ApplyGainInRoi(frame, w);
    a.Image_RemoveHotPixels(w, v);
    const int table = a.Image_SelectContrastTable(v, x, g.rawSize, enhance, m_Capture.enhancementLevel);
    a.Image_ApplyContrastTable(v, w, table);
    a.Orvello_Undistort(w, x);
    InvertImage(w, a.m_pInvertedFrame.data(), g.rawSize);
    a.Image_StretchWhitePoint(x, w, g.imageSize, enhance);
    a.Image_EnhanceFinal(w, image, x);
    SegmentAndInvert(image);
}

// ---- Capture decision ----

// The flat decision of ORVELLO: a take on binned frames first switches the sensor to full frames (at once on
// a fast link, over three frames with a slower exposure on a slow one); the result is made from the first
// full frame that is taken. After a result, and on a frame without take, the sensor goes back to binned
// frames while it waits.
int CMainCapture::ProcessCaptureStateOrvello(uint8_t* frame, uint8_t* image, int analysisTake)
{
    bool take = DecideFlatTake(analysisTake);
    if (m_CaptureProps.tof.bestFrameMode && m_DeviceInfo.state.tofReducedMode == 0)
        take = TakeBestFrame(take, frame);
    if (take && m_DeviceInfo.state.tofReducedMode == 1 && m_DeviceInfo.state.tofLevel != kTouchNotInUse)
        return SwitchToFullFrames(frame, image, analysisTake);
    if (take && !m_Capture.waitPlatenClear) {
        MakeFlatResult(frame, image);
        m_Capture.tofSwitchCountdown = kSwitchIdle;
        if (m_DeviceInfo.state.tofLevel != kTouchNotInUse) {
            m_DeviceInfo.state.tofReducedMode = 1;
            SendTouchFramesSwitch(1);
        }
        return 1;
    }
    if (m_Capture.tofSwitchCountdown != kSwitchIdle && ReturnToBinnedFrames(image))
        return 0;
    _MakePreviewImage(frame, image, analysisTake);
    return 0;
}

// Steps 1 to 4 of every flat decision: automatic take, manual take, timed acceptance.
bool CMainCapture::DecideFlatTake(int analysisTake)
{
    const int options = m_CaptureProps.request.captureOptions;
    bool take = (options & CaptureOption::AutoCapture) && m_Capture.fingerCountState == CountState::Expected &&
                analysisTake == 1;
    if (m_Capture.manualTake) {
        take = m_pAlgorithm->m_frameInfo.fingerCount > 0;
        if (!take)
            m_Capture.manualTake = 0;
    }
    take = AcceptWrongCountInTime(take);
    if (take && m_State.inCaptureStep)
        ++m_Capture.rollFrameCounter;
    return take;
}

int CMainCapture::SwitchToFullFrames(uint8_t* frame, uint8_t* image, int analysisTake)
{
    const int countdown = --m_Capture.tofSwitchCountdown;
    if (static_cast<unsigned>(countdown) <= 1u)
        std::memcpy(image, m_pAlgorithm->m_pDeliveryImage.data(),
                    static_cast<std::size_t>(m_DeviceInfo.geometry.imageSize));
    else
        _MakePreviewImage(frame, image, analysisTake);
    if (m_DeviceInfo.identity.usbSpeed >= kHighSpeed) {
        m_Capture.tofSwitchCountdown = 0;
        m_DeviceInfo.state.tofReducedMode = 0;
        SendTouchFramesSwitch(0);
        return 0;
    }
    if (countdown == 2) {
        _WriteRegister_Orvello(kExposureHigh, 0);
        _WriteRegister_Orvello(kExposureLow, 0x60);
        return 0;
    }
    if (countdown > 0)
        return 0;
    m_DeviceInfo.state.tofReducedMode = 0;
    _WriteRegister_Orvello(kExposureHigh, 4);
    _WriteRegister_Orvello(kExposureLow, 0xFF);
    SendTouchFramesSwitch(0);
    return 0;
}

// True when the frame is not shown: the sensor was on full frames and goes back to binned ones.
bool CMainCapture::ReturnToBinnedFrames(uint8_t* image)
{
    m_Capture.tofSwitchCountdown = kSwitchIdle;
    if (m_DeviceInfo.state.tofLevel == kTouchNotInUse)
        return false;
    if (m_DeviceInfo.identity.usbSpeed < kHighSpeed) {
        _WriteRegister_Orvello(kExposureHigh, 4);
        _WriteRegister_Orvello(kExposureLow, 0xFF);
    }
    const bool wasFull = m_DeviceInfo.state.tofReducedMode == 0;
    m_DeviceInfo.state.tofReducedMode = 1;
    SendTouchFramesSwitch(1);
    if (wasFull)
        std::memcpy(image, m_pAlgorithm->m_pDeliveryImage.data(),
                    static_cast<std::size_t>(m_DeviceInfo.geometry.imageSize));
    return wasFull;
}

void CMainCapture::SendTouchFramesSwitch(int on)
{
    const uint8_t payload[] = {kTouchFramesSwitch, static_cast<uint8_t>(on)};
    _UsbBulkOutIn(kCommandTouchFrames, payload, sizeof payload, nullptr, 0, kTimeoutMs);
}

} // namespace vx::capture
