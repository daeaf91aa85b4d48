// Exports of the image measures of an open device: the quality class of a finger image and the finger's
// width. Both use no state of the device; the handle must still name a ready one.

#include "Vexoria.h"
#include "analysis/finger_measures.h"
#include "analysis/wet_finger.h"
#include "api/call_frame.h"
#include "api/device_entry.h"
#include "api/device_registry.h"
#include "capture/main_capture.h"
#include "common/image_view.h"
#include "display/output/bitmap.h"
#include "imaging/vx_algorithm.h"
#include "platform/pointer_probe.h"

#include <cstddef>
#include <vector>

namespace vx::api {

namespace {

std::size_t ImageBytes(int width, int height)
{
    return IsValidImageSize(width, height) ? std::size_t(width) * std::size_t(height) : 0;
}

int CheckHandle(int handle)
{
    int status = VXRA_OK;
    return Registry().FindReadyEntry(handle, &status) ? VXRA_OK : status;
}

// The estimator wants the finger's top row first. The caller's rows are copied (they follow each other
// without gaps, whatever the pitch) and turned upside down when asked.
int ScoreImage(int handle, const unsigned char* pixels, int width, int height, int bitsPerPixel, bool turnRows,
               int* pScore)
{
    if (const int status = CheckHandle(handle); status != VXRA_OK)
        return status;
    if (!IsValidImageSize(width, height))
        return VXRA_ERR_NFIQ;
    std::vector<unsigned char> copy(pixels, pixels + ImageBytes(width, height));
    if (turnRows)
        VerticalFlipImage(copy.data(), std::size_t(width), height);
    return Main_GetNFIQScore(copy.data(), width, height, bitsPerPixel, pScore);
}

int DLL_GetNFIQScore(int handle, const unsigned char* imgBuffer, int width, int height, int bitsPerPixel, int* pScore)
{
    CallFrame frame("VXRA_GetNFIQScore", TraceText("(handle=%d)", handle));
    if (!frame.PointersAllow({Writes(pScore, sizeof *pScore), Reads(imgBuffer, ImageBytes(width, height))}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    *pScore = -1;
    // Always turned: the library's own images run bottom-up.
    return frame.Run([&] { return ScoreImage(handle, imgBuffer, width, height, bitsPerPixel, true, pScore); },
                     [&] { return TraceText("(handle=%d, *pScore=%d)", handle, *pScore); });
}

int DLL_GetNFIQScoreEx(int handle, const unsigned char* imgBuffer, int width, int height, int pitch, int bitsPerPixel,
                       int* pScore)
{
    CallFrame frame("DLL_GetNFIQScoreEx", TraceText("(handle=%d)", handle));
    if (!frame.PointersAllow({Writes(pScore, sizeof *pScore), Reads(imgBuffer, ImageBytes(width, height))}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    *pScore = -1;
    return frame.Run([&] { return ScoreImage(handle, imgBuffer, width, height, bitsPerPixel, pitch < 0, pScore); },
                     [&] { return TraceText("(handle=%d, *pScore=%d)", handle, *pScore); });
}

int DLL_GetImageWidth(int handle, const ImageData& inImage, int* pWidth)
{
    CallFrame frame("VXRA_GetImageWidth", TraceText("(handle=%d)", handle));
    // The measure reads every pixel, so all width * height bytes are probed.
    if (!frame.PointersAllow(
            {Reads(inImage.buffer, ImageBytes(inImage.width, inImage.height)), Writes(pWidth, sizeof *pWidth)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    *pWidth = 0;
    return frame.Run(
        [&] {
            if (const int status = CheckHandle(handle); status != VXRA_OK)
                return status;
            return Main_GetImageWidth(inImage.buffer, inImage.width, inImage.height, pWidth);
        },
        [&] { return TraceText("(handle=%d, *pWidth=%d)", handle, *pWidth); });
}

} // namespace

// The test runs on an inverted copy (ridges bright), which the device's engine never holds longer than the
// call; the engine's work buffers bound its size.
int CheckWetFinger(int handle, const ImageData& image)
{
    int status = VXRA_OK;
    const EntryRef entry = Registry().FindReadyEntry(handle, &status);
    if (!entry)
        return status;
    capture::CMainCapture& engine = *entry->capture;
    if (image.width == 0 || image.height == 0 ||
        int64_t(image.width) * int64_t(image.height) > WetFingerWorkSize(*engine.m_pAlgorithm))
        return VXRA_ERR_INVALID_PARAMETER;
    if (image.width < 0 || image.height < 0)
        return VXRA_ERR_INVALID_PARAMETER;
    if (!engine.m_CaptureProps.finishing.resultOption33)
        return VXRA_ERR_NOT_SUPPORTED;
    const std::size_t bytes = std::size_t(image.width) * std::size_t(image.height);
    if (!platform::IsReadable(image.buffer, bytes))
        return VXRA_ERR_INVALID_POINTER;
    std::vector<unsigned char> inverted(bytes);
    InvertImage(image.buffer, inverted.data(), int32_t(bytes));
    int windows = 0;
    return WetFinger_Check(*engine.m_pAlgorithm, inverted.data(), image.width, image.height, &windows);
}

int DLL_CheckWetFinger(int handle, const ImageData& inImage)
{
    CallFrame frame("VXRA_CheckWetFinger", TraceText("(handle=%d)", handle));
    if (!frame.PointersAllow({Reads(inImage.buffer, 4)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    return frame.Run([&] { return CheckWetFinger(handle, inImage); });
}

} // namespace vx::api

using namespace vx::api;

int VXRA_CALL VXRA_CheckWetFinger(int handle, ImageData inImage)
{
    return DLL_CheckWetFinger(handle, inImage);
}

int VXRA_CALL VXRA_GetNFIQScore(int handle, const unsigned char* imgBuffer, int width, int height, int bitsPerPixel,
                                int* pScore)
{
    return DLL_GetNFIQScore(handle, imgBuffer, width, height, bitsPerPixel, pScore);
}

int VXRA_CALL VXRA_GetNFIQScoreEx(int handle, const unsigned char* imgBuffer, int width, int height, int pitch,
                                  int bitsPerPixel, int* pScore)
{
    return DLL_GetNFIQScoreEx(handle, imgBuffer, width, height, pitch, bitsPerPixel, pScore);
}

int VXRA_CALL VXRA_GetImageWidth(int handle, ImageData inImage, int* pWidth)
{
    return DLL_GetImageWidth(handle, inImage, pWidth);
}
