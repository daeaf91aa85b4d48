// The frame pipeline of the FENDA family (device types 8 and 9): the frame read on request with its turn
// (and on type 9 its in-line filters), the per-frame analysis with the take rules and the exposure control,
// the platen test, and the result and preview images.

#include "capture/main_capture.h"

#include "imaging/fenda_frames.h"
#include "imaging/vx_algorithm.h"

#include "VexoriaStatus.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vx::capture {

namespace {

constexpr uint8_t kCommandFrameRequest = 0x09;
constexpr int kCommandPipe = 0;
constexpr int kFramePipe = 2;
constexpr int kReadPass = 8192; // the receive buffer holds one pass more than a frame
constexpr uint32_t kTimeoutMs = 5000;
constexpr DWORD kRequestSettleMs = 3;
constexpr int kEmptyPassesBeforeData = 2; // with nothing after two passes, no third one is tried

// The take rule without exposure control: brightness in this window, a centroid that moved less than this,
// and more than this many milliseconds on the finger.
constexpr int kSteadyBrightnessLow = 75;
constexpr int kSteadyBrightnessHigh = 135;
constexpr int kSteadyMove = 3;
constexpr int kSteadyMs = 300;
constexpr int kDimBrightness = 5;
constexpr int kType9QualityMargin = 60;
constexpr uint8_t kType9ExposureHigh = 0x30;
constexpr uint8_t kType9ExposureLow = 0x31;

void PutLittle16(uint8_t* at, int value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

} // namespace

// ---- Frame read ----

int CMainCapture::ReadFrameOfFenda(uint8_t* destination, int count)
{
    if (destination == nullptr)
        return VXRA_ERR_ACQUISITION;
    m_transport.frameReadBusy = true;
    const int status = m_DeviceInfo.identity.deviceType == kDeviceTypeFenda
                           ? _GetOneFrameImage_Fenda(destination, count)
                           : _GetOneFrameImage_Type9(destination, count);
    m_transport.frameReadBusy = false;
    return status;
}

// Sends the frame request under the engine lock (the plain write takes none).
int CMainCapture::SendFendaFrameRequest(const uint8_t* request)
{
    platform::ScopedLock<platform::CriticalSection> lock(EngineLock());
    return m_transport.BulkOut(kCommandPipe, kCommandFrameRequest, request, kFendaRequestBytes, kTimeoutMs);
}

// Reads `expected` bytes into the receive buffer in passes of 8192. Empty passes before the first byte do not
// count against the pass limit, but two of them end the read; a frame that the passes leave short is
// a failed read, never stale data. With `resend`, a first pass that brings nothing sends the request again.
bool CMainCapture::ReadFendaFrame(const uint8_t* request, int expected, bool resend)
{
    uint8_t* received = m_pAlgorithm->m_pDeviceFrame.data();
    if (m_pAlgorithm->m_pDeviceFrame.size() < static_cast<size_t>(expected) + kReadPass)
        return false;
    const int passLimit = expected / kReadPass + 1;
    int got = 0, passes = 0, emptyBeforeData = 0;
    while (got < expected && passes < passLimit) {
        uint32_t read = 0;
        if (m_transport.BulkIn(kFramePipe, received + got, kReadPass, &read, kTimeoutMs) != VXRA_OK)
            return false;
        if (got == 0 && read == 0) {
            if (++emptyBeforeData >= kEmptyPassesBeforeData)
                return false;
            if (resend && emptyBeforeData == 1 && SendFendaFrameRequest(request) != VXRA_OK)
                return false;
            continue;
        }
        got += static_cast<int>(read);
        ++passes;
    }
    return got >= expected;
}

// Type 8: W + 20 lines of H + 72 bytes, turned across the anti-diagonal into H + 72 rows of W + 20.
int CMainCapture::_GetOneFrameImage_Fenda(uint8_t* destination, int /*count*/)
{
    const FrameGeometry& g = m_DeviceInfo.geometry;
    const int lines = g.rawWidth + 20, lineBytes = g.rawHeight + 72;
    uint8_t request[kFendaRequestBytes] = {'i'};
    PutLittle16(request + 1, g.cropY);
    PutLittle16(request + 3, g.cropX);
    PutLittle16(request + 5, lineBytes);
    PutLittle16(request + 7, lines);
    request[9] = static_cast<uint8_t>(m_CaptureProps.sensor.contrast);
    if (SendFendaFrameRequest(request) != VXRA_OK)
        return VXRA_ERR_ACQUISITION;
    ::Sleep(kRequestSettleMs);
    if (!ReadFendaFrame(request, lines * lineBytes, false))
        return VXRA_ERR_ACQUISITION;
    Fenda_TurnDeviceFrame(m_pAlgorithm->m_pDeviceFrame.data(), lines, lineBytes, destination);
    return VXRA_OK;
}

// Type 9: W lines of H bytes, turned upright into H rows of W, then despiked, stretched and smoothed.
int CMainCapture::_GetOneFrameImage_Type9(uint8_t* destination, int count)
{
    const FrameGeometry& g = m_DeviceInfo.geometry;
    const int width = g.rawWidth, height = g.rawHeight;
    uint8_t request[kFendaRequestBytes] = {'i'};
    PutLittle16(request + 1, g.cropY);
    PutLittle16(request + 3, g.cropX);
    PutLittle16(request + 5, width);
    PutLittle16(request + 7, height);
    if (count < width * height || SendFendaFrameRequest(request) != VXRA_OK)
        return VXRA_ERR_ACQUISITION;
    ::Sleep(kRequestSettleMs);
    if (!ReadFendaFrame(request, width * height, true))
        return VXRA_ERR_ACQUISITION;
    Fenda9_PrepareFrame(m_pAlgorithm->m_pDeviceFrame.data(), width, height, destination);
    return VXRA_OK;
}

// ---- Per-frame analysis ----

int CMainCapture::_AnalyzeImage_Fenda(const uint8_t* frame, uint8_t* work, int* take)
{
    *take = 0;
    CVxAlgorithm& a = *m_pAlgorithm;
    FrameInfo& info = a.m_frameInfo;
    a.Fenda_FrameStatistics(a.m_pDeviceFrame.data(), &a.m_fendaRecord);
    a.Fenda_ExtractActiveArea(frame, work, &info.centroidX, &info.centroidY);
    info.brightness = a.m_fendaRecord.brightMean;
    info.fingerCount = a.Fenda_IsFingerTouching(work);
    FinishFendaAnalysis(work, take, m_DeviceInfo.geometry.rawWidth);
    return 0;
}

int CMainCapture::_AnalyzeImage_Type9(const uint8_t* frame, uint8_t* work, int* take)
{
    *take = 0;
    CVxAlgorithm& a = *m_pAlgorithm;
    FrameInfo& info = a.m_frameInfo;
    a.Fenda9_PreviewStatistics(frame, &a.m_fendaRecord);
    a.Fenda9_RegionStatistics(frame, &info.centroidX, &info.centroidY);
    std::memcpy(work, frame, static_cast<size_t>(m_DeviceInfo.geometry.rawSize));
    info.brightness = a.m_fendaRecord.brightMean;
    info.fingerCount = Fenda9_FingerSeemsPresent(a.m_fendaRecord) ? 1 : 0;
    FinishFendaAnalysis(work, take, m_DeviceInfo.geometry.rawWidth - kType9QualityMargin);
    return 0;
}

// The steps both analyses share once the frame's finger count is known.
void CMainCapture::FinishFendaAnalysis(uint8_t* work, int* take, int qualityWidth)
{
    FrameInfo& info = m_pAlgorithm->m_frameInfo;
    const FrameGeometry& g = m_DeviceInfo.geometry;
    const int count = info.fingerCount;
    if (count == 0)
        std::fill(work, work + g.rawSize, uint8_t{0});
    info.roiLeft = 1;
    info.roiRight = g.rawWidth - 1;
    info.roiTop = 1;
    info.roiBottom = g.rawHeight - 1;
    TrackPlatenAndCount(count);
    const bool automatic = m_CaptureProps.request.captureOptions & CaptureOption::AutoContrast;
    *take = automatic ? RunFendaExposure() : FendaSteadyTake(count);
    _SetContrast(m_CaptureProps.sensor.contrast, automatic ? 1 : 0, 0);
    PostFendaQuality(count, *take, qualityWidth);
}

// Without exposure control: a finger of the right brightness that has lain still for more than 300 ms.
int CMainCapture::FendaSteadyTake(int count)
{
    FrameInfo& info = m_pAlgorithm->m_frameInfo;
    if (count == 0) {
        info.prevFingerCount = 0;
        info.framesWithCount = 0;
        return 0;
    }
    ++info.framesWithCount;
    const int ms = FrameMilliseconds();
    const bool steady = info.brightness >= kSteadyBrightnessLow && info.brightness <= kSteadyBrightnessHigh &&
                        std::abs(info.centroidX - info.prevCentroidX) < kSteadyMove &&
                        std::abs(info.centroidY - info.prevCentroidY) < kSteadyMove &&
                        info.framesWithCount * ms > kSteadyMs;
    if (steady) {
        info.prevFingerCount = count;
        return 1;
    }
    info.prevCentroidX = info.centroidX;
    info.prevCentroidY = info.centroidY;
    return 0;
}

int CMainCapture::RunFendaExposure()
{
    return m_DeviceInfo.identity.deviceType == kDeviceTypeFenda ? _AutoExposure_Fenda() : AutoExposureType9();
}

// Type 8: the exposure machine, the register set of a new exposure, the low-gain preset when the finger left.
int CMainCapture::_AutoExposure_Fenda()
{
    CVxAlgorithm& a = *m_pAlgorithm;
    FrameInfo& info = a.m_frameInfo;
    ++info.framesWithCount;
    int changed = 0;
    const int result = Fenda_ExposureControl(&a.m_fendaRecord, &m_CaptureProps, &changed);
    if (changed)
        WriteType8Exposure();
    if (result == kFendaNoFinger)
        _SetLowGain_Fenda(a.m_fendaRecord.bDimmed);
    return FinishFendaExposure(result);
}

int CMainCapture::AutoExposureType9()
{
    CVxAlgorithm& a = *m_pAlgorithm;
    FrameInfo& info = a.m_frameInfo;
    ++info.framesWithCount;
    int changed = 0;
    const int result = Fenda9_ExposureControl(&a.m_fendaRecord, &m_CaptureProps, &changed);
    if (changed) {
        _SetContrast_Type9(kType9ExposureHigh, m_CaptureProps.sensor.fendaExposureWord / 256);
        _SetContrast_Type9(kType9ExposureLow, m_CaptureProps.sensor.fendaExposureWord % 256);
    }
    if (result == kFendaNoFinger)
        _ResetExposure_Type9();
    return FinishFendaExposure(result);
}

// After the exposure step: a finger that left restarts the stable-frame count, a take on a clear platen
// readies the capture. The capture-ready flag.
int CMainCapture::FinishFendaExposure(int result)
{
    FrameInfo& info = m_pAlgorithm->m_frameInfo;
    if (result == kFendaNoFinger)
        info.framesWithCount = 0;
    else if (result == kFendaTakeImage && m_State.platenState == 0)
        info.bLocked = 1;
    info.prevCentroidX = info.centroidX;
    info.prevCentroidY = info.centroidY;
    return info.bLocked;
}

// One quality word, at the finger's place across the frame: 1 taken, 3 too dark or too bright, else 2. The
// centroid can lie outside the quality width (type 8 reports it against a border, type 9 up to 60 pixels
// beyond), so the place is held to the four words.
void CMainCapture::PostFendaQuality(int count, int take, int qualityWidth)
{
    const FrameInfo& info = m_pAlgorithm->m_frameInfo;
    int before[kMaxSegments];
    std::copy(std::begin(m_Capture.fingerQuality), std::end(m_Capture.fingerQuality), before);
    std::fill(std::begin(m_Capture.fingerQuality), std::end(m_Capture.fingerQuality), 0);
    if (count > 0 && qualityWidth > 0) {
        const int place = std::clamp(info.centroidX * 4 / qualityWidth, 0, kMaxSegments - 1);
        const bool outOfRange = info.brightness < kDimBrightness || info.brightness > kSteadyBrightnessHigh;
        m_Capture.fingerQuality[place] = take ? 1 : outOfRange ? 3 : 2;
    }
    if (!std::equal(std::begin(before), std::end(before), std::begin(m_Capture.fingerQuality)) &&
        !m_Capture.waitPlatenClear)
        PostQuality();
}

// ---- Platen test ----

int CMainCapture::IsClearPlatenFenda(const uint8_t* frame)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    if (m_DeviceInfo.identity.deviceType == kDeviceTypeFenda2) {
        a.Fenda9_PreviewStatistics(frame, &a.m_fendaRecord);
        return Fenda9_FingerSeemsPresent(a.m_fendaRecord) ? 0 : 1;
    }
    FrameInfo& info = a.m_frameInfo;
    uint8_t* area = a.m_pWorkImageB.data();
    a.Fenda_FrameStatistics(a.m_pDeviceFrame.data(), &a.m_fendaRecord);
    a.Fenda_ExtractActiveArea(frame, area, &info.centroidX, &info.centroidY);
    info.brightness = a.m_fendaRecord.brightMean;
    return a.Fenda_IsFingerTouching(area) == 0 ? 1 : 0;
}

// ---- Result and preview ----

// Type 8: the family's chain; no finger gives a white image and a white first segment, and no segmentation.
void CMainCapture::_MakeResultImage_Fenda(uint8_t* frame, uint8_t* image)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    if (a.Fenda_MakeResultImage(frame, image) == 0) {
        WhiteResultWithoutFinger(image);
        return;
    }
    SegmentAndInvert(image);
}

void CMainCapture::WhiteResultWithoutFinger(uint8_t* image)
{
    const int size = m_DeviceInfo.geometry.imageSize;
    std::fill(image, image + size, uint8_t{0xFF});
    std::fill_n(m_pAlgorithm->m_segments.images.begin(), size, uint8_t{0xFF});
    m_segmentCount = 0;
    DropQualityOfMissingFingers(0);
}

// Type 9: white point, scaling to 500 ppi and sharpening.
void CMainCapture::MakeResultImageType9(uint8_t* frame, uint8_t* image)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    const FrameGeometry& g = m_DeviceInfo.geometry;
    if (a.m_frameInfo.fingerCount == 0) {
        WhiteResultWithoutFinger(image);
        return;
    }
    a.Image_StretchWhitePoint(frame, a.m_pWorkImageC.data(), g.rawSize, 5);
    a.Fenda_ScaleToFinal(a.m_pWorkImageC.data(), a.m_pWorkImageB.data());
    SharpenLaplacian(a.m_pWorkImageB.data(), g.imageWidth, g.imageHeight, image);
    SegmentAndInvert(image);
}

void CMainCapture::MakeResultImageFenda(uint8_t* frame, uint8_t* image)
{
    if (m_DeviceInfo.identity.deviceType == kDeviceTypeFenda)
        _MakeResultImage_Fenda(frame, image);
    else
        MakeResultImageType9(frame, image);
}

// The sensing area scaled to 500 ppi, ridges dark; type 9 sharpens it first.
void CMainCapture::MakePreviewImageFenda(uint8_t* frame, uint8_t* image)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    const FrameGeometry& g = m_DeviceInfo.geometry;
    if (m_CaptureProps.finishing.rawImageMode) {
        std::fill(image, image + g.imageSize, uint8_t{0xFF});
        return;
    }
    uint8_t* scaled = a.m_pWorkImageC.data();
    a.Fenda_ScaleToFinal(frame, scaled);
    if (m_DeviceInfo.identity.deviceType == kDeviceTypeFenda2) {
        SharpenLaplacian(scaled, g.imageWidth, g.imageHeight, a.m_pWorkImageB.data());
        scaled = a.m_pWorkImageB.data();
    }
    InvertImage(scaled, image, g.imageSize);
}

} // namespace vx::capture
