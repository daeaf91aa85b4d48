// Exports of the image-output family: zoom-out and display images, BMP files and BMP images in memory.
// Each runs the call frame round one service of display/output; the scaler and the zoom buffer are the
// process's own, so the work holds the API lock.
//
// Checks, in this order: a null image or output -8; sizes below 1, a product that overflows, an output above
// 2048, or an unknown format or quality -1; then the bytes that the call really reads and writes, -8.

#include "Vexoria.h"
#include "api/call_frame.h"
#include "display/output/bitmap.h"
#include "display/output/image_scaler.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace vx::api {

namespace {

// The resampler's tables stay between calls while the sizes repeat. Used under the API lock only.
ImageScaler& TheScaler()
{
    static ImageScaler scaler;
    return scaler;
}

std::span<uint8_t> ZoomWorkBuffer()
{
    unsigned char* buffer = TheApp().ImageBuffer(ImageBufferKind::SecondZoom);
    return buffer != nullptr ? std::span<uint8_t>(buffer, kImageBufferBytes) : std::span<uint8_t>();
}
static_assert(kImageBufferBytes >= kScalerWorkBytes);

unsigned TracedPointer(const void* pointer)
{
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(pointer));
}

std::size_t PackedBytes(int width, int height)
{
    return std::size_t(width) * std::size_t(height);
}

// Bytes from the first row in memory to the end of the last, rows |pitch| apart; 0 when they do not fit the
// address space or |pitch| is below the width.
std::size_t PitchedBytes(int width, int height, int pitch)
{
    const int64_t distance = std::llabs(pitch);
    if (width < 1 || height < 1 || distance < width)
        return 0;
    const int64_t bytes = (int64_t(height) - 1) * distance + width;
    return bytes <= INT32_MAX ? std::size_t(bytes) : 0;
}

int ScaleUnderLock(const auto& work)
{
    ApiLock::Lock lock;
    return work();
}

// As ScaleUnderLock, for the calls that need the zoom buffer as work memory: -2 when it cannot be had.
int ScaleWithWorkBuffer(const auto& work)
{
    return ScaleUnderLock([&] {
        const std::span<uint8_t> buffer = ZoomWorkBuffer();
        return buffer.empty() ? VXRA_ERR_OUT_OF_MEMORY : work(buffer);
    });
}

int GenerateZoomOut(const char* name, const TraceText& arguments, const unsigned char* pixels, int width, int height,
                    unsigned char* outImage, int outWidth, int outHeight, int bkColor)
{
    CallFrame frame(name, arguments);
    if (!frame.PointersAllow({Reads(pixels, 1), Writes(outImage, 1)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    if (!IsValidImageSize(width, height) || !IsValidOutputSize(outWidth, outHeight))
        return frame.Exit(VXRA_ERR_INVALID_PARAMETER);
    if (!frame.PointersAllow(
            {Reads(pixels, PackedBytes(width, height)), Writes(outImage, PackedBytes(outWidth, outHeight))}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    return frame.Run([&] {
        return ScaleUnderLock([&] {
            return TheScaler().GenerateZoomOutImage(ConstImageView(pixels, width, height), outImage, outWidth,
                                                    outHeight, bkColor);
        });
    });
}

int DLL_GenerateDisplayImage(const unsigned char* pInImage, int inWidth, int inHeight, unsigned char* outImage,
                             int outWidth, int outHeight, int bkColor, int outFormat, int outQualityLevel,
                             int verticalFlip)
{
    CallFrame frame("VXRA_GenerateDisplayImage",
                    TraceText("(inWidth=%d, inHeight=%d, outWidth=%d, outHeight=%d, bkColor=%d, outFormat=%d, "
                              "outQualityLevel=%d, verticalFlip=%d)",
                              inWidth, inHeight, outWidth, outHeight, bkColor, outFormat, outQualityLevel,
                              verticalFlip));
    if (!frame.PointersAllow({Reads(pInImage, 1), Writes(outImage, 1)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    const int bytesPerPixel = DisplayBytesPerPixel(outFormat);
    // The quality is taken unsigned: a negative level is as out of range as 3.
    if (unsigned(outQualityLevel) > kQualityBilinear || bytesPerPixel == 0 || !IsValidImageSize(inWidth, inHeight) ||
        !IsValidOutputSize(outWidth, outHeight))
        return frame.Exit(VXRA_ERR_INVALID_PARAMETER);
    const std::size_t outBytes = PackedBytes(outWidth, outHeight) * std::size_t(bytesPerPixel);
    if (!frame.PointersAllow({Reads(pInImage, PackedBytes(inWidth, inHeight)), Writes(outImage, outBytes)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    return frame.Run([&] {
        return ScaleWithWorkBuffer([&](std::span<uint8_t> work) {
            return TheScaler().GenerateDisplayImage(ConstImageView(pInImage, inWidth, inHeight), outImage, outWidth,
                                                    outHeight, bkColor, outFormat, outQualityLevel, verticalFlip, work);
        });
    });
}

int DLL_SaveBitmapImage(const char* filePath, const unsigned char* imgBuffer, int width, int height, int pitch,
                        double resX, double resY)
{
    CallFrame frame("VXRA_SaveBitmapImage", TraceText("(width=%d, height=%d, pitch=%d, resX=%0.1f, resY=%0.1f)", width,
                                                      height, pitch, resX, resY));
    if (!frame.PointersAllow({ReadsString(filePath), Reads(imgBuffer, 1)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    const std::size_t bytes = PitchedBytes(width, height, pitch);
    if (!IsValidImageSize(width, height) || bytes == 0)
        return frame.Exit(VXRA_ERR_INVALID_PARAMETER);
    if (!frame.PointersAllow({Reads(imgBuffer, bytes)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    return frame.Run([&] {
        ApiLock::Lock lock;
        return SaveBitmapFile(filePath, imgBuffer, width, height, pitch, resX, resY);
    });
}

int DLL_SaveBitmapMem(const unsigned char* inImage, int inWidth, int inHeight, int inPitch, double inResX,
                      double inResY, unsigned char* outBmpBuffer, int outImageFormat, int outWidth, int outHeight,
                      int bkColor)
{
    CallFrame frame(ExportLines{.name = "VXRA_SaveBitmapMem", .exitPrefix = "Exit "},
                    TraceText("(inImage=%x, inWidth=%d, inHeight=%d, inPitch=%d, inResX=%0.1f, inResY=%0.1f, "
                              "outImageFormat=%d, outWidth=%d, outHeight=%d, bkColor=%d)",
                              TracedPointer(inImage), inWidth, inHeight, inPitch, inResX, inResY, outImageFormat,
                              outWidth, outHeight, bkColor));
    if (!frame.PointersAllow({Reads(inImage, 1), Writes(outBmpBuffer, 1)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    const std::size_t outBytes = ZoomedBitmapSize(outImageFormat, outWidth, outHeight);
    if (outBytes == 0 || !IsValidImageSize(inWidth, inHeight) || !IsValidOutputSize(outWidth, outHeight))
        return frame.Exit(VXRA_ERR_INVALID_PARAMETER);
    if (!frame.PointersAllow({Reads(inImage, PackedBytes(inWidth, inHeight)), Writes(outBmpBuffer, outBytes)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    return frame.Run([&] {
        return ScaleWithWorkBuffer([&](std::span<uint8_t> work) {
            return TheScaler().MakeZoomedBitmap(ConstImageView(inImage, inWidth, inHeight), inPitch, inResX, inResY,
                                                outBmpBuffer, outImageFormat, outWidth, outHeight, bkColor, work);
        });
    });
}

} // namespace

} // namespace vx::api

using namespace vx::api;

int VXRA_CALL VXRA_GenerateZoomOutImage(ImageData inImage, unsigned char* outImage, int outWidth, int outHeight,
                                        int bkColor)
{
    return GenerateZoomOut("VXRA_GenerateZoomOutImage",
                           TraceText("(inImage=%x, outWidth=%d, outHeight=%d, bkColor=%d)",
                                     TracedPointer(inImage.buffer), outWidth, outHeight, bkColor),
                           inImage.buffer, inImage.width, inImage.height, outImage, outWidth, outHeight, bkColor);
}

int VXRA_CALL VXRA_GenerateZoomOutImageEx(const unsigned char* pInImage, int inWidth, int inHeight,
                                          unsigned char* outImage, int outWidth, int outHeight, int bkColor)
{
    return GenerateZoomOut("VXRA_GenerateZoomOutImageEx",
                           TraceText("(inWidth=%d, inHeight=%d, outWidth=%d, outHeight=%d, bkColor=%d)", inWidth,
                                     inHeight, outWidth, outHeight, bkColor),
                           pInImage, inWidth, inHeight, outImage, outWidth, outHeight, bkColor);
}

int VXRA_CALL VXRA_GenerateDisplayImage(const unsigned char* pInImage, int inWidth, int inHeight,
                                        unsigned char* outImage, int outWidth, int outHeight, int bkColor,
                                        int outFormat, int outQualityLevel, int verticalFlip)
{
    return DLL_GenerateDisplayImage(pInImage, inWidth, inHeight, outImage, outWidth, outHeight, bkColor, outFormat,
                                    outQualityLevel, verticalFlip);
}

int VXRA_CALL VXRA_SaveBitmapImage(const char* filePath, const unsigned char* imgBuffer, int width, int height,
                                   int pitch, double resX, double resY)
{
    return DLL_SaveBitmapImage(filePath, imgBuffer, width, height, pitch, resX, resY);
}

int VXRA_CALL VXRA_SaveBitmapMem(const unsigned char* inImage, int inWidth, int inHeight, int inPitch, double inResX,
                                 double inResY, unsigned char* outBmpBuffer, int outImageFormat, int outWidth,
                                 int outHeight, int bkColor)
{
    return DLL_SaveBitmapMem(inImage, inWidth, inHeight, inPitch, inResX, inResY, outBmpBuffer, outImageFormat,
                             outWidth, outHeight, bkColor);
}
