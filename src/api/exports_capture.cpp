// Exports of the capture family: availability, start, cancel, activity and the manual take.

#include "Vexoria.h"
#include "api/call_frame.h"
#include "api/device_registry.h"

namespace vx::api {

namespace {

constexpr int kResolutionPpi = 500;

template <typename Work> int WithCaptureEngine(int handle, Work&& work)
{
    int status = VXRA_OK;
    const EntryRef entry = Registry().FindReadyEntry(handle, &status);
    if (!entry)
        return status;
    return work(*entry->capture);
}

} // namespace

} // namespace vx::api

using vx::api::CallFrame;
using vx::api::TraceText;
using vx::api::WithCaptureEngine;
using vx::api::Writes;
using vx::capture::CMainCapture;

int VXRA_CALL VXRA_IsCaptureAvailable(int handle, int imageType, int imageResolution, int* pIsAvailable)
{
    CallFrame frame("VXRA_IsCaptureAvailable",
                    TraceText("(handle=%d, imageType=%d, imageResolutin=%d)", handle, imageType, imageResolution));
    if (!frame.PointersAllow({Writes(pIsAvailable)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    *pIsAvailable = 0;
    return frame.Run(
        [&] {
            return WithCaptureEngine(handle, [&](CMainCapture& engine) {
                *pIsAvailable = imageResolution == vx::api::kResolutionPpi &&
                                CMainCapture::Main_IsCaptureAvailable(
                                    imageType, engine.m_DeviceInfo.identity.deviceType) == VXRA_OK;
                return VXRA_OK;
            });
        },
        [&] { return TraceText("(handle=%d, pIsAvailable=%d)", handle, *pIsAvailable); });
}

int VXRA_CALL VXRA_BeginCaptureImage(int handle, int imageType, int imageResolution, unsigned int captureOptions)
{
    CallFrame frame("VXRA_BeginCaptureImage",
                    TraceText("(handle=%d, imageType=%d, imageResolutin=%d, captureOptions=0x%x)", handle, imageType,
                              imageResolution, captureOptions));
    return frame.Run([&] {
        return WithCaptureEngine(handle, [&](CMainCapture& engine) {
            return engine.Capture_Start(imageType, imageResolution, captureOptions, 0, 0);
        });
    });
}

int VXRA_CALL VXRA_CancelCaptureImage(int handle)
{
    CallFrame frame("VXRA_CancelCaptureImage", TraceText("(handle=%d)", handle));
    return frame.Run(
        [&] { return WithCaptureEngine(handle, [](CMainCapture& engine) { return engine.Capture_Abort(); }); });
}

int VXRA_CALL VXRA_IsCaptureActive(int handle, int* pIsActive)
{
    CallFrame frame("VXRA_IsCaptureActive", TraceText("(handle=%d)", handle));
    if (!frame.PointersAllow({Writes(pIsActive)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    *pIsActive = 0;
    return frame.Run(
        [&] {
            return WithCaptureEngine(handle, [&](CMainCapture& engine) {
                *pIsActive = engine.m_State.inCaptureStep ? 1 : 0;
                return VXRA_OK;
            });
        },
        [&] { return TraceText("(handle=%d, pIsActive=%d)", handle, *pIsActive); });
}

int VXRA_CALL VXRA_TakeResultImageManually(int handle)
{
    CallFrame frame("VXRA_TakeResultImageManually", TraceText("(handle=%d)", handle));
    return frame.Run([&] {
        return WithCaptureEngine(handle, [](CMainCapture& engine) {
            if (!engine.m_State.inCaptureStep)
                return VXRA_ERR_CAPTURE_NOT_RUNNING;
            if (!engine.m_Capture.captureModeSet)
                return VXRA_ERR_CAPTURE_MODE;
            engine.m_Capture.manualTake = 1;
            return VXRA_OK;
        });
    });
}
