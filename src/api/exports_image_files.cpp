// Exports of the image-file family: an application's grey image saved as PNG or as JPEG 2000. The image
// kit takes the pixels directly; the files show the image upright whatever the caller's row order.

#include "Vexoria.h"
#include "api/call_frame.h"
#include "common/image_view.h"
#include "kits/image/image_kit.h"

#include <cstddef>

namespace vx::api {

namespace {

// Only the sign of the pitch counts: rows follow each other without gaps, bottom-up unless it is positive
// (as the BMP header's height that the kit's callers have always written).
ConstImageView CallerImage(const unsigned char* pixels, int width, int height, int pitch)
{
    const ConstImageView stored(pixels, width, height, width);
    return pitch > 0 ? stored : stored.Flipped();
}

// The bytes probed of the caller's image: none for a size that is refused afterwards (its pointer must
// still be readable).
std::size_t ImageBytes(int width, int height)
{
    return IsValidImageSize(width, height) ? std::size_t(width) * std::size_t(height) : 0;
}

int SavePng(const char* filePath, const unsigned char* pixels, int width, int height, int pitch, double resX,
            double resY)
{
    const image_kit::GreyImage image{CallerImage(pixels, width, height, pitch), resX, resY};
    return image_kit::SavePng(filePath, image) ? VXRA_OK : VXRA_ERR_PNG_ENCODE;
}

// Quality 0 would ask for no data at all; it is taken as the lowest rate instead.
int SaveJp2(const char* filePath, const unsigned char* pixels, int width, int height, int pitch, int quality,
            double resX, double resY)
{
    const image_kit::GreyImage image{CallerImage(pixels, width, height, pitch), resX, resY};
    return image_kit::SaveJp2(filePath, image, quality < 1 ? 1 : quality) ? VXRA_OK : VXRA_ERR_JP2_ENCODE;
}

int DLL_SavePngImage(const char* filePath, const unsigned char* imgBuffer, int width, int height, int pitch,
                     double resX, double resY)
{
    CallFrame frame("VXRA_SavePngImage", NoTraceArguments());
    if (!frame.PointersAllow({ReadsString(filePath), Reads(imgBuffer, ImageBytes(width, height))}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    if (!IsValidImageSize(width, height))
        return frame.Exit(VXRA_ERR_INVALID_PARAMETER);
    return frame.Run([&] { return SavePng(filePath, imgBuffer, width, height, pitch, resX, resY); });
}

int DLL_SaveJP2Image(const char* filePath, const unsigned char* imgBuffer, int width, int height, int pitch,
                     float quality, double resX, double resY)
{
    CallFrame frame("VXRA_SaveJP2Image", NoTraceArguments());
    if (!frame.PointersAllow({ReadsString(filePath), Reads(imgBuffer, ImageBytes(width, height))}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    if (!IsValidImageSize(width, height))
        return frame.Exit(VXRA_ERR_INVALID_PARAMETER);
    // Written so that NaN is out of range too.
    if (!(quality >= 0.0f && quality <= 100.0f))
        return frame.Exit(VXRA_ERR_INVALID_PARAMETER);
    return frame.Run([&] { return SaveJp2(filePath, imgBuffer, width, height, pitch, int(quality), resX, resY); });
}

} // namespace

} // namespace vx::api

using namespace vx::api;

int VXRA_CALL VXRA_SavePngImage(const char* filePath, const unsigned char* imgBuffer, int width, int height, int pitch,
                                double resX, double resY)
{
    return DLL_SavePngImage(filePath, imgBuffer, width, height, pitch, resX, resY);
}

int VXRA_CALL VXRA_SaveJP2Image(const char* filePath, const unsigned char* imgBuffer, int width, int height, int pitch,
                                double resX, double resY, float fQuality)
{
    return DLL_SaveJP2Image(filePath, imgBuffer, width, height, pitch, fQuality, resX, resY);
}
