// Exports of the spoof decision: whether an image shows a live finger, and the maintenance tools' liveness
// score. Both reach the liveness library through the application object; the decision itself is portable
// (analysis/spoof_decision.h).

#include "Vexoria.h"
#include "VexoriaReserved.h"
#include "analysis/spoof_decision.h"
#include "api/access_gate.h"
#include "api/call_frame.h"
#include "api/device_registry.h"
#include "api/vexoria_app.h"
#include "imaging/vx_algorithm.h"
#include "matcher/vxmt_algorithm.h"

#include <windows.h>

namespace vx::api {

namespace {

// The library frame's view of the liveness library. A library without a usable instance (none was made,
// or its model failed to load) can be asked nothing: the score then answers -7.
LivenessAccess LibraryLiveness()
{
    const LivenessLibrary& library = TheApp().m_Liveness;
    LivenessAccess access;
    access.loaded = library.Loaded();
    if (access.loaded && library.Instance() != nullptr && library.LastError() == 0)
        access.predict = [&library](const uint8_t* pixels, int width, int height) {
            return library.Functions().predictGrayscale(library.Instance(), pixels, height, width);
        };
    access.clockMs = [] { return static_cast<double>(::GetTickCount()); };
    access.trace = [](int code, const char* line) {
        TraceLog(TheApp(), kLibraryTraceTag, code, ::GetCurrentThreadId(), "%s", line);
    };
    return access;
}

// What the engine measured of the finger. The capacitance and touch values are those of the scanners that
// take them (the last analog touch readings, and the touch value that the capture engine hands the
// algorithm engine); the others read 0, and their tests do not count.
SpoofMeasures MeasuresOf(const capture::CMainCapture& engine)
{
    SpoofMeasures measures;
    measures.deviceType = engine.m_DeviceInfo.identity.deviceType;
    measures.calibrationVersion = engine.m_CaptureProps.calibration.version;
    measures.filmVoltageCode = engine.m_CaptureProps.sensor.leVoltage;
    measures.fingerArea = engine.m_pAlgorithm->m_frameInfo.fingerArea;
    if (measures.deviceType == kDeviceTypeTumar) {
        measures.capacitanceAT1 = engine.m_TumarTouch.lastAtof;
        measures.capacitanceAT2 = engine.m_TumarTouch.lastAtofBase;
        measures.averagedTouchValue = engine.m_pAlgorithm->m_nTouchValue;
    } else if (measures.deviceType == kDeviceTypeZeph7) {
        measures.capacitanceAT1 = engine.m_Atof.lastReading;
        measures.averagedTouchValue = engine.m_pAlgorithm->m_nTouchValue;
    }
    return measures;
}

int DecideOnEngine(const LivenessAccess& liveness, int handle, const ImageData& image, int* isSpoof)
{
    int lookup = VXRA_OK;
    const EntryRef entry = Registry().FindReadyEntry(handle, &lookup);
    const SpoofImage spoofImage{image.buffer, image.width, image.height};
    if (!entry)
        return DLL_IsSpoofFingerDetected(liveness, handle, lookup, {}, {}, spoofImage, {}, isSpoof);
    capture::CMainCapture& engine = *entry->capture;
    const SpoofSettings& spoof = engine.m_CaptureProps.spoof;
    const SpoofSetup setup{spoof.padEnabled, spoof.padLevel, &spoof.paramBlock};
    CVxAlgorithm& algorithm = *engine.m_pAlgorithm;
    const MinutiaeCounter minutiae = [&](const SpoofImage& counted, int* count) {
        return DLL_GetMinutiaeCount(counted, *engine.m_pMatcher, algorithm.m_pRawFrame.data(),
                                    algorithm.m_pRawReadFrame.data(), engine.m_DeviceInfo.geometry.rawSize, count);
    };
    return DLL_IsSpoofFingerDetected(liveness, handle, lookup, setup, MeasuresOf(engine), spoofImage, minutiae,
                                     isSpoof);
}

std::size_t PixelBytes(int width, int height)
{
    return width > 0 && height > 0 ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height) : 0;
}

} // namespace

} // namespace vx::api

using namespace vx;
using namespace vx::api;

int VXRA_CALL VXRA_IsSpoofFingerDetected(int handle, ImageData image, int* pIsSpoof)
{
    // The decision writes its own Enter and Exit lines.
    CallFrame frame(ExportLines{.name = "VXRA_IsSpoofFingerDetected", .traced = false}, NoTraceArguments());
    if (!frame.PointersAllow({Reads(image.buffer, PixelBytes(image.width, image.height)), Writes(pIsSpoof)}))
        return VXRA_ERR_INVALID_POINTER;
    *pIsSpoof = 0;
    return frame.RunWithoutExitLine([&] { return DecideOnEngine(LibraryLiveness(), handle, image, pIsSpoof); });
}

int VXRA_CALL RESERVED_GetSpoofScore(const char* accessCode, const unsigned char* pixels, int width, int height,
                                     int pitch, int* pScore)
{
    CallFrame frame(ExportLines{.name = "RESERVED_GetSpoofScore", .traced = false}, NoTraceArguments());
    if (const int refused = AdmitCall(frame, accessCode, AcceptedCodes::ReservedOrPartner, {Writes(pScore)}))
        return refused;
    if (!frame.PointersAllow({Reads(pixels, PixelBytes(width, height))}))
        return VXRA_ERR_INVALID_POINTER;
    return frame.RunWithoutExitLine(
        [&] { return RES_GetSpoofScore(LibraryLiveness(), pixels, width, height, pitch, pScore); });
}
