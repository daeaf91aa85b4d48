/*
 * Reads a PNG through libpng's simplified API into a Plane of one byte per pixel. A failure while
 * opening or decoding gives nullopt, so callers must test the result before using it.
 */
#include "unit/wsq/png_file.h"

#include <png.h>

#include <cstring>

namespace vx::test {

std::optional<Plane> ReadGreyPng(const std::filesystem::path& path)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.string().c_str()))
        return std::nullopt;
    // Set after the header is read, this makes libpng convert other colour types to 8-bit grey.
    image.format = PNG_FORMAT_GRAY;
    Plane plane(int(image.width), int(image.height));
    if (!png_image_finish_read(&image, nullptr, plane.Data(), int(image.width), nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return plane;
}

} // namespace vx::test
