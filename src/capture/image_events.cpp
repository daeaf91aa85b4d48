// The events that carry images: previews, the result and the extended result. A kind whose previous
// callback still runs drops the new event before anything is written, so the image, the segment records and
// the positions that the running callback received stay as they were.

#include "capture/main_capture.h"

#include "analysis/analysis_settings.h"
#include "imaging/vx_algorithm.h"

#include "VexoriaStatus.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vx::capture {

namespace {

constexpr int kStatusNoFinger = 302;
constexpr int kStatusWrongFingerCount = 303;
constexpr int kResultProcessingLevel = 3;
constexpr int kWetFinger = 601;
constexpr int kStatusSlip = 604;
constexpr int kInvalidAreaFirst = 513; // a finger on the horizontal, the vertical or both invalid areas
constexpr int kInvalidAreaLast = 515;

// The delivered images are stored bottom-up, as their negative pitch says; the pipeline makes them top-down.
void CopyBottomUp(const uint8_t* source, uint8_t* destination, int width, int height)
{
    for (int y = 0; y < height; ++y)
        std::memcpy(destination + static_cast<size_t>(height - 1 - y) * width, source + static_cast<size_t>(y) * width,
                    static_cast<size_t>(width));
}

void FlipRowsInPlace(uint8_t* image, int width, int height)
{
    std::vector<uint8_t> row(static_cast<size_t>(width));
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = image + static_cast<size_t>(top) * width;
        uint8_t* b = image + static_cast<size_t>(bottom) * width;
        std::memcpy(row.data(), a, row.size());
        std::memcpy(a, b, row.size());
        std::memcpy(b, row.data(), row.size());
    }
}

} // namespace

// TUMAR's pipeline holds its images bottom-up already, as their negative pitch says; the others top-down.
bool CMainCapture::ImagesHeldBottomUp() const
{
    return m_DeviceInfo.identity.deviceType == kDeviceTypeTumar;
}

// The segment images and canvases of a result are handed out where they lie, so they are turned once here.
void CMainCapture::StoreSegmentsBottomUp(int segments)
{
    if (ImagesHeldBottomUp())
        return;
    const FrameGeometry& g = m_DeviceInfo.geometry;
    SegmentImages& cut = m_pAlgorithm->m_segments;
    const size_t slot = static_cast<size_t>(g.imageSize);
    for (int i = 0; i < segments; ++i) {
        FlipRowsInPlace(m_pAlgorithm->m_segmentsEx.images.data() + i * slot, g.imageWidth, g.imageHeight);
        FlipRowsInPlace(cut.images.data() + i * slot, cut.width[i], cut.height[i]);
    }
}

bool CMainCapture::ImageKindBusy(int kind) const
{
    return !m_entry.callbackIdle[kind] && m_CallbackSlots[kind].function != nullptr;
}

// The image record of an event and the library's copy of its pixels.
void CMainCapture::FillEventImage(int kind, const uint8_t* image, double frameTime)
{
    const FrameGeometry& g = m_DeviceInfo.geometry;
    const bool rolled = m_CaptureProps.request.imageType == 1;
    ImageData& record = m_Events.image;
    record.width = rolled ? g.rollWidth : g.imageWidth;
    record.height = rolled ? g.rollHeight : g.imageHeight;
    record.pitch = -record.width;
    record.resolutionX = g.resolutionX;
    record.resolutionY = g.resolutionY;
    record.frameTime = frameTime;
    record.bitsPerPixel = 8;
    record.format = 0;
    record.isFinal = kind == EventKind::PreviewImage ? 0 : 1;
    record.processingLevel =
        kind == EventKind::PreviewImage ? m_CaptureProps.finishing.previewLevel : kResultProcessingLevel;
    std::vector<uint8_t>& delivery = m_pAlgorithm->m_pDeliveryImage;
    const size_t pixels = static_cast<size_t>(record.width) * record.height;
    if (delivery.size() >= pixels && ImagesHeldBottomUp())
        std::memcpy(delivery.data(), image, pixels);
    else if (delivery.size() >= pixels)
        CopyBottomUp(image, delivery.data(), record.width, record.height);
    record.buffer = delivery.data();
    m_Events.imageType = m_CaptureProps.request.imageType;
    m_Events.fingerCountState = m_Capture.fingerCountState;
    const FrameInfo& info = m_pAlgorithm->m_frameInfo;
    m_Events.dacValue = m_Capture.lastDacValue;
    m_Events.fingerCount = info.fingerCount;
    m_Events.brightness = info.brightness;
    m_Events.pixelCount = info.fingerArea;
}

// Kind 8's records: each finger on a canvas of the result's size.
void CMainCapture::FillSplitImages()
{
    const int count = m_segmentCount;
    const ImageData& record = m_Events.image;
    for (int i = 0; i < count; ++i) {
        m_Events.splitImages[i] = record;
        m_Events.splitImages[i].buffer =
            m_pAlgorithm->m_segmentsEx.images.data() + static_cast<size_t>(i) * record.width * record.height;
    }
    m_Events.splitImageCount = count;
}

// Kind 13's records: each finger cut to its own size, and its box on the result, y from the bottom.
void CMainCapture::FillSegments()
{
    const SegmentImages& segments = m_pAlgorithm->m_segments;
    const SegmentationGeometry geometry = SegmentationGeometryOf(m_DeviceInfo);
    const ReducedPlane plane = m_CaptureProps.request.imageType == 1 ? geometry.roll : geometry.final;
    const ImageData& record = m_Events.image;
    const size_t slot = static_cast<size_t>(record.width) * record.height;
    for (int i = 0; i < m_segmentCount; ++i) {
        ImageData& segment = m_Events.segmentImages[i];
        segment = record;
        segment.buffer = m_pAlgorithm->m_segments.images.data() + i * slot;
        segment.width = segments.width[i];
        segment.height = segments.height[i];
        segment.pitch = -segment.width;
        const int16_t* corners = m_pAlgorithm->m_segmentBlocks[0].segments[i].corners;
        int16_t* out = &m_Events.segmentPositions[i].x1;
        for (int c = 0; c < 4; ++c) {
            const int x = (corners[2 * c] - plane.margin) * record.width / std::max(1, plane.innerWidth);
            const int y = (corners[2 * c + 1] - plane.margin) * record.height / std::max(1, plane.innerHeight);
            out[2 * c] = static_cast<int16_t>(x);
            out[2 * c + 1] = static_cast<int16_t>(ImagesHeldBottomUp() ? y : record.height - y);
        }
    }
    m_Events.segmentCount = m_segmentCount;
    m_Events.detectedFingerCount = m_segmentCount;
}

// The large-area scanners' engine code of a flat finger on the invalid area (property 32), handed over once.
int CMainCapture::TakeInvalidAreaCode()
{
    const int type = m_DeviceInfo.identity.deviceType;
    int& code = m_pAlgorithm->m_nInvalidAreaCode;
    if ((type != kDeviceTypeTumar && type != kDeviceTypeZeph7) || m_CaptureProps.request.imageType == 1 ||
        !m_CaptureProps.limits.invalidAreaCheck || code < kInvalidAreaFirst || code > kInvalidAreaLast)
        return VXRA_OK;
    const int taken = code;
    code = 0;
    return taken;
}

// A wet finger outranks the finger count's and the smear's verdict; only a slipped roll outranks it.
int CMainCapture::ResultStatus(int resultFlag, int invalidArea) const
{
    if (resultFlag == 0)
        return VXRA_ERR_CAPTURE_TIMEOUT;
    const int status = m_CaptureProps.request.imageType == 1 ? RollResultStatus() : FlatResultStatus(invalidArea);
    const int type = m_DeviceInfo.identity.deviceType;
    const int* wet = m_DeviceInfo.state.wetFingerStatus;
    const bool wetFinger = (type == kDeviceTypeTumar || type == kDeviceTypeZeph7) &&
                           std::find(wet, wet + kMaxFingers, kWetFinger) != wet + kMaxFingers;
    return wetFinger && status != kStatusSlip ? kWetFinger : status;
}

int CMainCapture::FlatResultStatus(int invalidArea) const
{
    if (m_segmentCount == 0)
        return kStatusNoFinger;
    return m_segmentCount != m_CaptureProps.request.fingerCount ? kStatusWrongFingerCount : invalidArea;
}

// The quality words go out with kind 5, and into the polling copy even when nobody listens.
void CMainCapture::PostQuality()
{
    platform::ScopedLock<platform::CriticalSection> lock(EngineLock());
    std::copy(std::begin(m_Capture.fingerQuality), std::end(m_Capture.fingerQuality), m_Polling.data.quality);
    if (ImageKindBusy(EventKind::FingerQualityChanged))
        return;
    std::copy(std::begin(m_Capture.fingerQuality), std::end(m_Capture.fingerQuality), m_Events.quality);
    _PostCallback(EventKind::FingerQualityChanged, 0);
}

// Posts kind 3 (preview), 8 (result) or 13 (extended result) with the image; resultFlag 0 reports a
// capture that ended without a result.
void CMainCapture::PostImageEvent(int kind, const uint8_t* image, int resultFlag, double frameTime)
{
    platform::ScopedLock<platform::CriticalSection> lock(EngineLock());
    if (m_State.stopRequested || ImageKindBusy(kind))
        return;
    m_Capture.frameTimeSeconds = frameTime;
    FillEventImage(kind, image, frameTime);
    if (kind == EventKind::PreviewImage) {
        std::memcpy(m_pAlgorithm->m_pRawReadFrame.data(), m_pAlgorithm->m_pRawFrame.data(),
                    static_cast<size_t>(m_DeviceInfo.geometry.rawSize));
    } else {
        if (resultFlag == 0)
            m_segmentCount = 0;
        FillSplitImages();
        std::copy(std::begin(m_Capture.fingerQuality), std::end(m_Capture.fingerQuality), m_Events.quality);
        if (kind == EventKind::ResultImageEx) {
            FillSegments();
            const int invalidArea = TakeInvalidAreaCode();
            m_Events.captureStatus = ResultStatus(resultFlag, invalidArea);
        }
    }
    m_Polling.data = m_Events;
    m_Polling.resultReady = 1;
    if (kind != EventKind::PreviewImage)
        m_Polling.extendedReady = 1;
    _PostCallback(kind, 0);
}

// The result and the extended result of one result go out under one hold of the engine lock, so that a
// poller never sees the one without the other.
void CMainCapture::PostResultEvents(const uint8_t* image, double frameTime)
{
    platform::ScopedLock<platform::CriticalSection> lock(EngineLock());
    PostImageEvent(EventKind::ResultImage, image, 1, frameTime);
    PostImageEvent(EventKind::ResultImageEx, image, 1, frameTime);
}

} // namespace vx::capture
