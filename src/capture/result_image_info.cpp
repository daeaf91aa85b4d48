// The last result as result-image records: what the standard-record conversion takes back. The records
// point into the delivery image and the cropped segment images, which stay until the next result.

#include "capture/main_capture.h"

#include "VexoriaStatus.h"

#include <algorithm>
#include <array>

namespace vx::capture {

namespace {

constexpr int kNoResultWaiting = 400;

ResultImageSource SourceOf(const ImageData& image)
{
    return {image.buffer, image.width, image.height};
}

} // namespace

int CMainCapture::Main_GetVXMT_ResultImageInfo(int positionCode, ResultImageRecords& records,
                                               const std::function<bool(int fingerCount)>& accept)
{
    platform::ScopedLock<platform::CriticalSection> lock(EngineLock());
    // A capture that timed out delivers its last preview with the time-out status: that is no result.
    const EventData& result = m_Polling.data;
    if (!m_Polling.extendedReady || result.captureStatus == VXRA_ERR_CAPTURE_TIMEOUT)
        return kNoResultWaiting;
    const int count = std::clamp(result.segmentCount, 0, kMaxSegments);
    if (!accept(count))
        return VXRA_ERR_INVALID_POINTER;
    std::array<ResultImageSource, kMaxSegments> segments{};
    for (int i = 0; i < count; ++i)
        segments[size_t(i)] = SourceOf(result.segmentImages[i]);
    records = BuildResultImageRecords(m_DeviceInfo, result.imageType, positionCode, SourceOf(result.image),
                                      std::span<const ResultImageSource>(segments.data(), size_t(count)));
    m_Polling.extendedReady = 0;
    return VXRA_OK;
}

} // namespace vx::capture
