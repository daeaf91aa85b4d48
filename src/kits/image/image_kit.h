#pragma once
// The image kit: 8-bit grey images encoded as PNG (over libpng) and as JPEG 2000 in a JP2 file (over
// OpenJPEG), into memory or into a file. Whatever the row order of the caller's buffer, the files show
// the image upright: the view's row 0 is the top row of the picture.
//
// No state is kept; every call may run on any thread.

#include "common/image_view.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vx::image_kit {

struct GreyImage
{
    // Row 0 is the top of the picture; a bottom-up buffer is passed as a view with a negative pitch.
    ConstImageView pixels;
    // Pixels per inch, written into the PNG as whole pixels per metre (trunc(ppi * 10000 / 254)); a value
    // that is not positive, or too large for the field, leaves the resolution unknown (0).
    double horizontalPpi = 500;
    double verticalPpi = 500;
};

// JPEG 2000 quality 1..100: the code stream is cut to quality / 100 of the raw image size. 100 keeps every
// bit, with the reversible wavelet, so the pixels decode exactly; values below 1 count as 1.
constexpr int kJp2LosslessQuality = 100;

// Encoded bytes, or nothing when the image is empty or the encoder fails.
std::optional<std::vector<uint8_t>> EncodePng(const GreyImage& image);
std::optional<std::vector<uint8_t>> EncodeJp2(const GreyImage& image, int quality);

// Encodes and writes the file, replacing one that exists; the path is in the C runtime's narrow encoding
// (the ANSI code page on Windows). False when encoding fails or the file cannot be created, written in full
// or closed; a file that could not be written whole is removed again.
[[nodiscard]] bool SavePng(const std::string& path, const GreyImage& image);
[[nodiscard]] bool SaveJp2(const std::string& path, const GreyImage& image, int quality);

} // namespace vx::image_kit
