/*
 * Loads and saves 8-bit grey images through libpng's simplified png_image interface, reporting
 * failure as an empty optional.
 */
#include "png_io.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace vx::test {

std::optional<Plane> ReadGreyPng(const std::filesystem::path& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.string().c_str()))
        return std::nullopt;
    // Set after the begin call, which fills in the file's own format along with its size; libpng
    // then converts to grey while reading.
    image.format = PNG_FORMAT_GRAY;
    Plane plane(int(image.width), int(image.height));
    if (!png_image_finish_read(&image, nullptr, plane.Data(), int(image.width), nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return plane;
}

std::optional<std::filesystem::path> WriteGreyPngForViewing(const std::string& name, ConstImageView view)
{
    const char* folder = std::getenv("VX_TEST_IMAGE_DIR");
    // An unset or empty variable turns the output off, so ordinary test runs write nothing.
    if (folder == nullptr || *folder == '\0' || view.Empty())
        return std::nullopt;
    // Copied row by row into a packed buffer, because the write below passes the view's width as
    // the row stride.
    std::vector<uint8_t> rows(size_t(view.Width()) * size_t(view.Height()));
    for (int y = 0; y < view.Height(); ++y)
        std::copy(view.Row(y), view.Row(y) + view.Width(), rows.begin() + ptrdiff_t(y) * view.Width());
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(view.Width());
    image.height = png_uint_32(view.Height());
    image.format = PNG_FORMAT_GRAY;
    const std::filesystem::path path = std::filesystem::path(folder) / (name + ".png");
    if (!png_image_write_to_file(&image, path.string().c_str(), 0, rows.data(), view.Width(), nullptr))
        return std::nullopt;
    return path;
}

} // namespace vx::test
