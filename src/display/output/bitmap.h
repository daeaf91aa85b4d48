#pragma once
// Windows BMP images of 8-bit grey pixels: a file, or a complete file image in memory (8, 24 or 32 bits per
// pixel), and the row flip that turns bottom-up images top-down and back.
//
// Row order follows the pitch: a positive pitch means rows top-down (the header's height is negative), zero or
// negative means bottom-up, the library's own order.

#include <cstddef>
#include <cstdint>
#include <string>

namespace vx {

constexpr int kBmpHeadersSize = 14 + 40;
constexpr int kGrayPaletteSize = 256 * 4;

enum class BmpRows
{
    // Rows of width x bytes per pixel, back to back. Callers of the in-memory writer size their buffer by this
    // formula, so it stays; readers expect padded rows, so widths that are no multiple of 4 read sheared.
    Packed,
    // Rows padded to a multiple of 4 bytes, as every BMP reader expects.
    Padded,
};

// Bytes of the file image that MakeGrayDib writes; 0 for sizes below 1 or bits per pixel other than 8, 24, 32.
size_t GrayDibSize(int width, int height, int bitsPerPixel, BmpRows rows);

// Writes the BMP file image of `pixels` (width x height bytes back to back, in memory order) into `out`, which
// must hold GrayDibSize bytes. The pitch gives only the row order. Resolutions are in pixels per inch.
// 8 bits: palette and pixels as they are; 24 bits: v, v, v; 32 bits: v, v, v, 255. Returns 0.
int MakeGrayDib(const uint8_t* pixels, uint8_t* out, int width, int height, int pitch, double resolutionX,
                double resolutionY, int bitsPerPixel, BmpRows rows = BmpRows::Packed);

// Writes an 8-bit grey BMP file with padded rows, taking `height` rows `|pitch|` bytes apart from `pixels`
// on. Returns 0; -1 for sizes below 1 or |pitch| below the width; -10 when the file cannot be created or fully
// written (the file is closed either way).
int SaveBitmapFile(const std::string& path, const uint8_t* pixels, int width, int height, int pitch, double resolutionX,
                   double resolutionY);

// Swaps row k with row rows - 1 - k in place; an odd middle row stays.
void VerticalFlipImage(uint8_t* pixels, size_t rowBytes, int rows);

} // namespace vx
