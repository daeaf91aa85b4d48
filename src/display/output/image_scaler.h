#pragma once
// Copies of an 8-bit grey image scaled to fit a given output on a uniform background: the zoom-out image
// (8-bit, bilinear) and the display image (8, 24 or 32 bits, three quality levels, optional flip), and the
// zoomed BMP file image built from the zoom-out.
//
// One scaler serves the whole process; it keeps the resampler's tables between calls, so its owner calls it
// under one lock. Outputs are rows of outputWidth x bytes per pixel, back to back.

#include "common/image_view.h"
#include "display/output/bilinear_resampler.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace vx {

constexpr int kMaxOutputSize = 2048;

// Work memory that a display image or a zoomed BMP may need: one output-sized 8-bit plane (4 MiB).
constexpr size_t kScalerWorkBytes = size_t(kMaxOutputSize) * size_t(kMaxOutputSize);

enum DisplayImageFormat : int
{
    kDisplayGray8 = 0,  // 1 byte per pixel
    kDisplayRgb24 = 1,  // v, v, v
    kDisplayRgba32 = 2, // v, v, v, 255; margins carry the background byte in all four
};

enum DisplayQuality : int
{
    kQualityNearest = 0,
    kQualityMean2x2 = 1, // the block's last row and column stay background
    kQualityBilinear = 2,
};

// Bytes per pixel of a display format; 0 for an unknown one.
int DisplayBytesPerPixel(int format);

// Sizes of 1 to 2048 on each side.
bool IsValidOutputSize(int width, int height);

// Bytes of the zoomed BMP file image for output format 0 (8 bits), 1 (24) or 2 (32); 0 otherwise.
size_t ZoomedBitmapSize(int format, int outputWidth, int outputHeight);

class ImageScaler
{
public:
    // `source` rows may lie any distance apart. Only the low byte of `background` is used.
    // Returns 0, or -1 for a source or output size that is not valid (output above 2048 included).
    int GenerateZoomOutImage(ConstImageView source, uint8_t* output, int outputWidth, int outputHeight, int background);

    // As the zoom-out, into a display format; the block is drawn upside down and the whole output flipped back
    // when `verticalFlip` is 0 (so a non-zero flag gives rows bottom-up). An unknown format gives -1 and
    // writes nothing; an unknown quality gives the background alone. `work` holds kScalerWorkBytes.
    int GenerateDisplayImage(ConstImageView source, uint8_t* output, int outputWidth, int outputHeight, int background,
                             int format, int quality, int verticalFlip, std::span<uint8_t> work);

    // The zoom-out of `source` as a BMP file image in `out` (ZoomedBitmapSize bytes, rows not padded: the
    // output width should be a multiple of 4). `sourcePitch` gives the row order; the resolutions, in pixels
    // per inch, are scaled by the fitted size over the source size. Returns 0 or -1 as the zoom-out, or -1 for
    // an unknown format. `work` holds kScalerWorkBytes.
    int MakeZoomedBitmap(ConstImageView source, int sourcePitch, double resolutionX, double resolutionY, uint8_t* out,
                         int format, int outputWidth, int outputHeight, int background, std::span<uint8_t> work);

private:
    BilinearResampler m_resampler;
};

} // namespace vx
