// PNG through libpng: 8-bit grey, no interlace, the resolution as a pHYs chunk in pixels per metre.

#include "kits/image/file_output.h"
#include "kits/image/image_kit.h"

#include <cmath>
#include <csetjmp>
#include <new>
#include <png.h>

namespace vx::image_kit {
namespace {

// libpng reports errors by a long jump out of its own frames, so the jump target below holds no object
// with a destructor, and the output buffer lives in the caller's frame.
struct PngSink
{
    std::vector<uint8_t>* bytes = nullptr;
};

void AppendToSink(png_structp png, png_bytep data, png_size_t length)
{
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    try {
        sink->bytes->insert(sink->bytes->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        png_error(png, "out of memory");
    }
}

void FlushNothing(png_structp)
{
}

// libpng would print to the host process's stderr; the failure is reported through the result instead.
void IgnoreWarning(png_structp, png_const_charp)
{
}
[[noreturn]] void AbandonEncoding(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

uint32_t PixelsPerMetre(double ppi)
{
    const double perMetre = std::trunc(ppi * 10000 / 254);
    // The field is read as a signed 32-bit number; NaN fails both comparisons.
    return perMetre > 0 && perMetre <= double(INT32_MAX) ? uint32_t(perMetre) : 0;
}

void WriteHeader(png_structp png, png_infop info, const GreyImage& image)
{
    png_set_IHDR(png, info, png_uint_32(image.pixels.Width()), png_uint_32(image.pixels.Height()), 8,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(png, info, PixelsPerMetre(image.horizontalPpi), PixelsPerMetre(image.verticalPpi),
                 PNG_RESOLUTION_METER);
    png_write_info(png, info);
}

void WriteRows(png_structp png, const ConstImageView& pixels)
{
    for (int y = 0; y < pixels.Height(); ++y)
        png_write_row(png, pixels.Row(y));
    png_write_end(png, nullptr);
}

bool RunEncoder(png_structp png, png_infop info, const GreyImage& image, PngSink& sink)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, &sink, AppendToSink, FlushNothing);
    WriteHeader(png, info, image);
    WriteRows(png, image.pixels);
    return true;
}

} // namespace

std::optional<std::vector<uint8_t>> EncodePng(const GreyImage& image)
{
    if (image.pixels.Empty())
        return std::nullopt;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, AbandonEncoding, IgnoreWarning);
    if (png == nullptr)
        return std::nullopt;
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> bytes;
    PngSink sink{&bytes};
    const bool encoded = info != nullptr && RunEncoder(png, info, image, sink);
    png_destroy_write_struct(&png, &info);
    if (!encoded)
        return std::nullopt;
    return bytes;
}

bool SavePng(const std::string& path, const GreyImage& image)
{
    const auto bytes = EncodePng(image);
    return bytes && WriteWholeFile(path, *bytes);
}

} // namespace vx::image_kit
