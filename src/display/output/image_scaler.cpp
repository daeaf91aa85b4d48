#include "display/output/image_scaler.h"

#include "VexoriaStatus.h"
#include "display/output/bitmap.h"
#include "display/output/image_fit.h"

#include <algorithm>
#include <cstring>

namespace vx {
namespace {

bool AreValidSizes(ConstImageView source, int outputWidth, int outputHeight)
{
    return source.Data() != nullptr && IsValidImageSize(source.Width(), source.Height()) &&
           IsValidOutputSize(outputWidth, outputHeight);
}

// The checks of the two calls that need a format and work memory: -1 or -2, or 0 to go on.
int CheckFormattedRequest(ConstImageView source, int outputWidth, int outputHeight, int format, std::span<uint8_t> work)
{
    if (!AreValidSizes(source, outputWidth, outputHeight) || DisplayBytesPerPixel(format) == 0) {
        return VXRA_ERR_INVALID_PARAMETER;
    }
    return work.size() < kScalerWorkBytes ? VXRA_ERR_OUT_OF_MEMORY : 0;
}

// The display image's output, with its pixel size.
struct Canvas
{
    uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int bytesPerPixel = 1;

    size_t Bytes() const { return size_t(width) * size_t(height) * size_t(bytesPerPixel); }
    void Put(int x, int y, uint8_t value) const
    {
        uint8_t* pixel = pixels + (size_t(y) * size_t(width) + size_t(x)) * size_t(bytesPerPixel);
        std::memset(pixel, value, size_t(std::min(bytesPerPixel, 3)));
        if (bytesPerPixel == 4) {
            pixel[3] = 255;
        }
    }
};

// Row j of the fitted block lands upside down: its first source row at the block's last output row.
void PutBlockPixel(const Canvas& canvas, const FittedImage& fit, int i, int j, uint8_t value)
{
    canvas.Put(fit.x0 + i, fit.y0 + fit.height - 1 - j, value);
}

void DrawNearest(ConstImageView source, const FittedImage& fit, const Canvas& canvas)
{
    for (int j = 0; j < fit.height; ++j) {
        const uint8_t* row = source.Row(int(int64_t(j) * source.Height() / fit.height));
        for (int i = 0; i < fit.drawWidth; ++i) {
            PutBlockPixel(canvas, fit, i, j, row[int64_t(i) * source.Width() / fit.drawWidth]);
        }
    }
}

void DrawMean2x2(ConstImageView source, const FittedImage& fit, const Canvas& canvas)
{
    for (int j = 0; j < fit.height - 1; ++j) {
        const int s = int(int64_t(j) * source.Height() / fit.height);
        const uint8_t* upper = source.Row(s);
        const uint8_t* lower = source.Row(s + 1);
        for (int i = 0; i < fit.drawWidth - 1; ++i) {
            const int64_t c = int64_t(i) * source.Width() / fit.drawWidth;
            PutBlockPixel(canvas, fit, i, j, uint8_t((upper[c] + upper[c + 1] + lower[c] + lower[c + 1]) >> 2));
        }
    }
}

} // namespace

int DisplayBytesPerPixel(int format)
{
    constexpr int kBytesPerPixel[] = {1, 3, 4}; // by DisplayImageFormat
    return format >= 0 && format < 3 ? kBytesPerPixel[format] : 0;
}

bool IsValidOutputSize(int width, int height)
{
    return width >= 1 && height >= 1 && width <= kMaxOutputSize && height <= kMaxOutputSize;
}

size_t ZoomedBitmapSize(int format, int outputWidth, int outputHeight)
{
    const int bytesPerPixel = DisplayBytesPerPixel(format);
    return bytesPerPixel == 0 ? 0 : GrayDibSize(outputWidth, outputHeight, 8 * bytesPerPixel, BmpRows::Packed);
}

int ImageScaler::GenerateZoomOutImage(ConstImageView source, uint8_t* output, int outputWidth, int outputHeight,
                                      int background)
{
    if (!AreValidSizes(source, outputWidth, outputHeight)) {
        return VXRA_ERR_INVALID_PARAMETER;
    }
    const ImageView canvas(output, outputWidth, outputHeight);
    std::fill(output, output + size_t(outputWidth) * size_t(outputHeight), uint8_t(background));
    const FittedImage fit = FitImage(source.Width(), source.Height(), outputWidth, outputHeight);
    if (fit.drawWidth > 0 && fit.height > 0) {
        m_resampler.ResampleBilinear(source, canvas.Sub(fit.x0, fit.y0, fit.drawWidth, fit.height));
    }
    return 0;
}

int ImageScaler::GenerateDisplayImage(ConstImageView source, uint8_t* output, int outputWidth, int outputHeight,
                                      int background, int format, int quality, int verticalFlip,
                                      std::span<uint8_t> work)
{
    if (const int refused = CheckFormattedRequest(source, outputWidth, outputHeight, format, work)) {
        return refused;
    }
    const int bytesPerPixel = DisplayBytesPerPixel(format);
    const Canvas canvas{output, outputWidth, outputHeight, bytesPerPixel};
    std::fill(output, output + canvas.Bytes(), uint8_t(background));
    const FittedImage fit = FitImage(source.Width(), source.Height(), outputWidth, outputHeight);
    if (fit.drawWidth > 0 && fit.height > 0) {
        switch (quality) {
        case kQualityNearest:
            DrawNearest(source, fit, canvas);
            break;
        case kQualityMean2x2:
            DrawMean2x2(source, fit, canvas);
            break;
        case kQualityBilinear: {
            const ImageView block(work.data(), fit.drawWidth, fit.height);
            m_resampler.ResampleBilinear(source, block);
            for (int j = 0; j < fit.height; ++j) {
                for (int i = 0; i < fit.drawWidth; ++i) {
                    PutBlockPixel(canvas, fit, i, j, block.At(i, j));
                }
            }
            break;
        }
        default:
            break;
        }
    }
    // Flag 0 is the one that flips: the block comes back to the source's row order.
    if (verticalFlip == 0) {
        VerticalFlipImage(output, size_t(outputWidth) * size_t(bytesPerPixel), outputHeight);
    }
    return 0;
}

int ImageScaler::MakeZoomedBitmap(ConstImageView source, int sourcePitch, double resolutionX, double resolutionY,
                                  uint8_t* out, int format, int outputWidth, int outputHeight, int background,
                                  std::span<uint8_t> work)
{
    if (const int refused = CheckFormattedRequest(source, outputWidth, outputHeight, format, work)) {
        return refused;
    }
    const int bytesPerPixel = DisplayBytesPerPixel(format);
    GenerateZoomOutImage(source, work.data(), outputWidth, outputHeight, background);
    // The resolution of the drawn block: 250 ppi for a 500 ppi image halved.
    const FittedImage fit = FitImage(source.Width(), source.Height(), outputWidth, outputHeight);
    const double scaledX = resolutionX * fit.drawWidth / source.Width();
    const double scaledY = resolutionY * fit.height / source.Height();
    return MakeGrayDib(work.data(), out, outputWidth, outputHeight, sourcePitch, scaledX, scaledY, 8 * bytesPerPixel);
}

} // namespace vx
