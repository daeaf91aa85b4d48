#include "display/output/bitmap.h"

#include "VexoriaStatus.h"
#include "common/byte_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace vx {
namespace {

size_t RowBytes(int width, int bitsPerPixel, BmpRows rows)
{
    const size_t packed = size_t(width) * size_t(bitsPerPixel / 8);
    return rows == BmpRows::Padded ? (packed + 3) / 4 * 4 : packed;
}

size_t PixelOffset(int bitsPerPixel)
{
    return kBmpHeadersSize + (bitsPerPixel == 8 ? kGrayPaletteSize : 0);
}

bool IsGrayDibDepth(int bitsPerPixel)
{
    return bitsPerPixel == 8 || bitsPerPixel == 24 || bitsPerPixel == 32;
}

int32_t PixelsPerMetre(double pixelsPerInch)
{
    return int32_t(pixelsPerInch * 10000.0 / 254.0);
}

// File header, information header and, for 8 bits, the grey palette.
std::vector<uint8_t> BuildHeaders(int width, int height, int pitch, double resolutionX, double resolutionY,
                                  int bitsPerPixel, uint32_t fileSize)
{
    ByteWriter writer;
    writer.U8('B');
    writer.U8('M');
    writer.U32LE(fileSize);
    writer.U32LE(0);
    writer.U32LE(uint32_t(PixelOffset(bitsPerPixel)));
    writer.U32LE(40);
    writer.U32LE(uint32_t(width));
    writer.U32LE(uint32_t(pitch > 0 ? -height : height));
    writer.U16LE(1);
    writer.U16LE(uint16_t(bitsPerPixel));
    writer.U32LE(0); // no compression
    writer.U32LE(0); // image size: may be 0 when uncompressed
    writer.U32LE(uint32_t(PixelsPerMetre(resolutionX)));
    writer.U32LE(uint32_t(PixelsPerMetre(resolutionY)));
    writer.U32LE(0);
    writer.U32LE(0);
    if (bitsPerPixel == 8) {
        for (int level = 0; level < 256; ++level) {
            writer.Fill(uint8_t(level), 3);
            writer.U8(0);
        }
    }
    return writer.Take();
}

void ExpandRow(const uint8_t* source, uint8_t* out, int width, int bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 8:
        std::memcpy(out, source, size_t(width));
        break;
    case 24:
        for (int x = 0; x < width; ++x, out += 3) {
            out[0] = out[1] = out[2] = source[x];
        }
        break;
    case 32:
        for (int x = 0; x < width; ++x, out += 4) {
            out[0] = out[1] = out[2] = source[x];
            out[3] = 255;
        }
        break;
    }
}

struct FileCloser
{
    void operator()(FILE* file) const { std::fclose(file); }
};

} // namespace

size_t GrayDibSize(int width, int height, int bitsPerPixel, BmpRows rows)
{
    if (width < 1 || height < 1 || !IsGrayDibDepth(bitsPerPixel)) {
        return 0;
    }
    return PixelOffset(bitsPerPixel) + RowBytes(width, bitsPerPixel, rows) * size_t(height);
}

int MakeGrayDib(const uint8_t* pixels, uint8_t* out, int width, int height, int pitch, double resolutionX,
                double resolutionY, int bitsPerPixel, BmpRows rows)
{
    // Any other depth gets the 54 bytes of headers alone.
    const bool known = IsGrayDibDepth(bitsPerPixel);
    const size_t fileSize = known ? GrayDibSize(width, height, bitsPerPixel, rows) : size_t(kBmpHeadersSize);
    const std::vector<uint8_t> headers =
        BuildHeaders(width, height, pitch, resolutionX, resolutionY, bitsPerPixel, uint32_t(fileSize));
    std::memcpy(out, headers.data(), headers.size());
    if (!known) {
        return 0;
    }
    const size_t outRowBytes = RowBytes(width, bitsPerPixel, rows);
    uint8_t* outRow = out + headers.size();
    for (int y = 0; y < height; ++y, outRow += outRowBytes) {
        ExpandRow(pixels + size_t(y) * size_t(width), outRow, width, bitsPerPixel);
        std::fill(outRow + size_t(width) * size_t(bitsPerPixel / 8), outRow + outRowBytes, uint8_t(0));
    }
    return 0;
}

int SaveBitmapFile(const std::string& path, const uint8_t* pixels, int width, int height, int pitch, double resolutionX,
                   double resolutionY)
{
    if (width < 1 || height < 1 || std::llabs(pitch) < width) {
        return VXRA_ERR_INVALID_PARAMETER;
    }
    const size_t rowBytes = RowBytes(width, 8, BmpRows::Padded);
    const size_t fileSize = GrayDibSize(width, height, 8, BmpRows::Padded);
    const std::vector<uint8_t> headers =
        BuildHeaders(width, height, pitch, resolutionX, resolutionY, 8, uint32_t(fileSize));
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        return VXRA_ERR_COMMAND;
    }
    bool written = std::fwrite(headers.data(), 1, headers.size(), file.get()) == headers.size();
    const uint8_t padding[3] = {};
    const size_t distance = size_t(std::llabs(pitch));
    for (int y = 0; y < height && written; ++y) {
        written = std::fwrite(pixels + size_t(y) * distance, 1, size_t(width), file.get()) == size_t(width) &&
                  std::fwrite(padding, 1, rowBytes - size_t(width), file.get()) == rowBytes - size_t(width);
    }
    const bool closed = std::fclose(file.release()) == 0;
    return written && closed ? 0 : VXRA_ERR_COMMAND;
}

void VerticalFlipImage(uint8_t* pixels, size_t rowBytes, int rows)
{
    std::vector<uint8_t> spare(rowBytes);
    for (int k = 0; k < rows / 2; ++k) {
        uint8_t* upper = pixels + size_t(k) * rowBytes;
        uint8_t* lower = pixels + size_t(rows - 1 - k) * rowBytes;
        std::memcpy(spare.data(), upper, rowBytes);
        std::memcpy(upper, lower, rowBytes);
        std::memcpy(lower, spare.data(), rowBytes);
    }
}

} // namespace vx
