// The polling exports: an application without callbacks reads the engine's copy of the last events. They
// never wait and never talk to the scanner; a result is handed out once.

#include "Vexoria.h"
#include "api/call_frame.h"
#include "api/device_registry.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vx::api {

namespace {

constexpr int kNothingNew = 300;

template <typename Work> int WithPolledEngine(int handle, Work&& work)
{
    int status = VXRA_OK;
    const EntryRef entry = Registry().FindReadyEntry(handle, &status);
    if (!entry)
        return status;
    capture::CMainCapture& engine = *entry->capture;
    platform::ScopedLock<platform::CriticalSection> lock(capture::EngineLock());
    if (!engine.m_Polling.resultReady)
        return kNothingNew;
    return work(engine, engine.m_Polling);
}

void CopyCountAndQuality(const capture::EventData& data, int* pFingerCountState, int* pQualityArray,
                         int* pQualityArrayCount)
{
    *pFingerCountState = data.fingerCountState;
    std::copy(std::begin(data.quality), std::end(data.quality), pQualityArray);
    *pQualityArrayCount = capture::kMaxSegments;
}

// A result is taken once: its final flag and the ready flag go together.
void TakeResult(capture::PollingSnapshot& snapshot)
{
    snapshot.data.image.isFinal = 0;
    snapshot.resultReady = 0;
}

unsigned Address(const void* pointer)
{
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(pointer));
}

int ExpectedRecords(const capture::CMainCapture& engine)
{
    return std::clamp(engine.m_CaptureProps.request.fingerCount, 1, capture::kMaxSegments);
}

} // namespace

} // namespace vx::api

using namespace vx;
using namespace vx::api;

int VXRA_CALL VXRA_BGetImage(int handle, ImageData* pImage, int* pImageType, ImageData* pSplitImageArray,
                             int* pSplitImageArrayCount, int* pFingerCountState, int* pQualityArray,
                             int* pQualityArrayCount)
{
    CallFrame frame("VXRA_BGetImage", TraceText("(handle=%d)", handle));
    if (!frame.PointersAllow({Writes(pImage), Writes(pImageType), Writes(pSplitImageArray),
                              Writes(pSplitImageArrayCount), Writes(pFingerCountState), Writes(pQualityArray),
                              Writes(pQualityArrayCount)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    return frame.Run(
        [&] {
            return WithPolledEngine(handle, [&](capture::CMainCapture& engine, capture::PollingSnapshot& snapshot) {
                const capture::EventData& data = snapshot.data;
                *pImage = data.image;
                *pImageType = data.imageType;
                std::memset(pSplitImageArray, 0xFF, sizeof(ImageData) * ExpectedRecords(engine));
                *pSplitImageArrayCount = 0;
                if (data.image.isFinal) {
                    std::copy(data.splitImages, data.splitImages + data.splitImageCount, pSplitImageArray);
                    *pSplitImageArrayCount = data.splitImageCount;
                    TakeResult(snapshot);
                }
                CopyCountAndQuality(data, pFingerCountState, pQualityArray, pQualityArrayCount);
                return VXRA_OK;
            });
        },
        [&] {
            return TraceText("(handle=%d, pImage=%x, pImageType=%d, pSplitImageArray=%x, pSplitImageArrayCount=%d, "
                             "pFingerCountState=%d, pQualityArray=%x, pQualityArrayCount=%d)",
                             handle, Address(pImage), *pImageType, Address(pSplitImageArray), *pSplitImageArrayCount,
                             *pFingerCountState, Address(pQualityArray), *pQualityArrayCount);
        });
}

int VXRA_CALL VXRA_BGetImageEx(int handle, int* pImageStatus, ImageData* pImage, int* pImageType,
                               int* pDetectedFingerCount, ImageData* pSegmentImageArray,
                               SegmentPosition* pSegmentPositionArray, int* pSegmentImageArrayCount,
                               int* pFingerCountState, int* pQualityArray, int* pQualityArrayCount)
{
    CallFrame frame("VXRA_BGetImageEx", TraceText("(handle=%d)", handle));
    if (!frame.PointersAllow({Writes(pImageStatus), Writes(pImage), Writes(pImageType), Writes(pDetectedFingerCount),
                              Writes(pSegmentImageArray), Writes(pSegmentPositionArray),
                              Writes(pSegmentImageArrayCount), Writes(pFingerCountState), Writes(pQualityArray),
                              Writes(pQualityArrayCount)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    return frame.Run(
        [&] {
            return WithPolledEngine(handle, [&](capture::CMainCapture&, capture::PollingSnapshot& snapshot) {
                const capture::EventData& data = snapshot.data;
                *pImage = data.image;
                *pImageType = data.imageType;
                *pSegmentImageArrayCount = 0;
                *pImageStatus = 0;
                *pDetectedFingerCount = 0;
                if (data.image.isFinal) {
                    *pImageStatus = data.captureStatus;
                    *pDetectedFingerCount = data.detectedFingerCount;
                    std::copy(data.segmentImages, data.segmentImages + data.segmentCount, pSegmentImageArray);
                    std::copy(data.segmentPositions, data.segmentPositions + data.segmentCount, pSegmentPositionArray);
                    *pSegmentImageArrayCount = data.segmentCount;
                    TakeResult(snapshot);
                }
                CopyCountAndQuality(data, pFingerCountState, pQualityArray, pQualityArrayCount);
                return VXRA_OK;
            });
        },
        [&] {
            return TraceText("(handle=%d, pImageStatus=%d, pImage=%x, pImageType=%d, pDetectedFingerCount=%d, "
                             "pSegmentImageArray=%x, pSegmentPositionArray=%x, pSegmentImageArrayCount=%d, "
                             "pFingerCountState=%d, pQualityArray=%x, pQualityArrayCount=%d)",
                             handle, *pImageStatus, Address(pImage), *pImageType, *pDetectedFingerCount,
                             Address(pSegmentImageArray), Address(pSegmentPositionArray), *pSegmentImageArrayCount,
                             *pFingerCountState, Address(pQualityArray), *pQualityArrayCount);
        });
}

int VXRA_CALL VXRA_BGetInitProgress(int deviceIndex, int* pIsComplete, int* pHandle, int* pProgressValue)
{
    CallFrame frame("VXRA_BGetInitProgress", TraceText("(deviceIndex=%d)", deviceIndex));
    if (!frame.PointersAllow({Writes(pIsComplete), Writes(pHandle), Writes(pProgressValue)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    // An index without an opening or open scanner leaves the outputs as they were.
    return frame.Run(
        [&] {
            const EntryRef entry = Registry().FindEntryByIndex(deviceIndex);
            if (!entry)
                return VXRA_ERR_NOT_INITIALIZED;
            if (entry->flags.invalid)
                return VXRA_ERR_DEVICE_INVALID;
            if (!entry->capture)
                return VXRA_ERR_NOT_INITIALIZED;
            const capture::CMainCapture& engine = *entry->capture;
            *pIsComplete = 0;
            *pHandle = -1;
            *pProgressValue = engine.m_State.initProgress;
            // An open that has ended without success reports its result, so a poller learns of the failure.
            if (entry->flags.openComplete && !engine.m_State.ready)
                return engine.m_State.asyncOpenResult;
            if (*pProgressValue == 100) {
                if (engine.m_State.ready) {
                    *pIsComplete = 1;
                    *pHandle = engine.m_State.handle;
                } else {
                    *pProgressValue = 99;
                }
            }
            return VXRA_OK;
        },
        [&] {
            return TraceText("(deviceIndex=%d, pIsComplete=%d, pHandle=%d, pProgressValue=%d)", deviceIndex,
                             *pIsComplete, *pHandle, *pProgressValue);
        });
}

int VXRA_CALL VXRA_BGetClearPlatenAtCapture(int handle, int* pPlatenState)
{
    CallFrame frame("VXRA_BGetClearPlatenAtCapture", TraceText("(handle=%d)", handle));
    if (!frame.PointersAllow({Writes(pPlatenState)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    *pPlatenState = 0;
    return frame.Run(
        [&] {
            return WithEngine(handle, [&](capture::CMainCapture& engine) {
                *pPlatenState = engine.m_State.platenState;
                return VXRA_OK;
            });
        },
        [&] { return TraceText("(handle=%d, pPlatenState=%d)", handle, *pPlatenState); });
}

int VXRA_CALL VXRA_BGetRollingInfo(int handle, int* pRollingState, int* pRollingLineX)
{
    CallFrame frame("VXRA_BGetRollingInfo", TraceText("(handle=%d)", handle));
    if (!frame.PointersAllow({Writes(pRollingState), Writes(pRollingLineX)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    *pRollingState = 0;
    *pRollingLineX = 0;
    const int code = frame.RunWithoutExitLine([&] {
        return WithEngine(handle, [&](capture::CMainCapture& engine) {
            int direction = 0, width = 0;
            return engine.Main_GetRollingInfo(pRollingState, pRollingLineX, &direction, &width);
        });
    });
    // Trace readers know this line by the older name of the export.
    return frame.ExitNamed(
        "VXRA_BGetRollingState", code,
        TraceText("(handle=%d, pRollingState=%d, pRollingLineX=%d)", handle, *pRollingState, *pRollingLineX));
}

int VXRA_CALL VXRA_BGetRollingInfoEx(int handle, int* pRollingState, int* pRollingLineX, int* pRollingDirection,
                                     int* pRollingWidth)
{
    CallFrame frame("VXRA_BGetRollingInfoEx", TraceText("(handle=%d)", handle));
    if (!frame.PointersAllow(
            {Writes(pRollingState), Writes(pRollingLineX), Writes(pRollingDirection), Writes(pRollingWidth)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    *pRollingState = 0;
    *pRollingLineX = 0;
    *pRollingDirection = 0;
    *pRollingWidth = 0;
    return frame.Run(
        [&] {
            return WithEngine(handle, [&](capture::CMainCapture& engine) {
                return engine.Main_GetRollingInfo(pRollingState, pRollingLineX, pRollingDirection, pRollingWidth);
            });
        },
        [&] {
            return TraceText("(handle=%d, pRollingState=%d, pRollingLineX=%d, pRollingDirection=%d, pRollingWidth=%d)",
                             handle, *pRollingState, *pRollingLineX, *pRollingDirection, *pRollingWidth);
        });
}
