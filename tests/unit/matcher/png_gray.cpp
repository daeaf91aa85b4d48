#include "png_gray.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace vx::test {

std::optional<Plane> ReadGrayPngBottomUp(const std::filesystem::path& file)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str()))
        return std::nullopt;
    image.format = PNG_FORMAT_GRAY;
    Plane plane(int(image.width), int(image.height));
    // A negative row stride writes the first PNG row last.
    const png_int_32 stride = -png_int_32(image.width);
    if (!png_image_finish_read(&image, nullptr, plane.Data(), stride, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return plane;
}

} // namespace vx::test
