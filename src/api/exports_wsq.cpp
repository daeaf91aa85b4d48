// Exports of the WSQ family: an application's grey image compressed to WSQ in memory or into a file, and
// WSQ data from memory or a file decompressed. The codec keeps no state of its own, so calls may overlap;
// every buffer handed to the application is listed for VXRA_FreeMemory.

#include "Vexoria.h"
#include "api/call_frame.h"
#include "common/image_view.h"
#include "kits/wsq/wsq.h"

#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vx::api {

namespace {

// A buffer that the codec allocated, freed when the export is done with it.
struct CodecBuffer
{
    unsigned char* data = nullptr;

    CodecBuffer() = default;
    CodecBuffer(const CodecBuffer&) = delete;
    CodecBuffer& operator=(const CodecBuffer&) = delete;
    ~CodecBuffer() { std::free(data); }
};

// Bytes of a packed image; none for a size that is refused (its pointer must still be readable).
std::size_t ImageBytes(int width, int height)
{
    return IsValidImageSize(width, height) ? std::size_t(width) * std::size_t(height) : 0;
}

// The codec takes rows top-down. Only the sign of the pitch counts: rows follow each other without gaps and
// run bottom-up when it is negative.
std::vector<unsigned char> TopDownCopy(const unsigned char* pixels, int width, int height, int pitch)
{
    std::vector<unsigned char> copy(ImageBytes(width, height));
    const ConstImageView stored(pixels, width, height, width);
    const ConstImageView topDown = pitch < 0 ? stored.Flipped() : stored;
    for (int y = 0; y < height; ++y)
        std::memcpy(copy.data() + std::size_t(y) * std::size_t(width), topDown.Row(y), std::size_t(width));
    return copy;
}

int Encode(const unsigned char* image, int width, int height, int pitch, int bitsPerPixel, int pixelPerInch,
           double bitRate, const char* commentText, CodecBuffer& encoded, int& length)
{
    const std::vector<unsigned char> topDown = TopDownCopy(image, width, height, pitch);
    const int result = wsq_encode_1(&encoded.data, &length, float(bitRate), topDown.data(), width, height, bitsPerPixel,
                                    pixelPerInch, commentText);
    return result == kWsqOk ? VXRA_OK : VXRA_ERR_WSQ_ENCODE;
}

int EncodeToMemory(const unsigned char* image, int width, int height, int pitch, int bitsPerPixel, int pixelPerInch,
                   double bitRate, const char* commentText, unsigned char** compressedData, int* compressedLength)
{
    CodecBuffer encoded;
    int length = 0;
    const int result =
        Encode(image, width, height, pitch, bitsPerPixel, pixelPerInch, bitRate, commentText, encoded, length);
    if (result != VXRA_OK)
        return result;
    void* buffer = TheApp().HandOutBuffer(std::size_t(length));
    if (buffer == nullptr)
        return VXRA_ERR_OUT_OF_MEMORY;
    std::memcpy(buffer, encoded.data, std::size_t(length));
    *compressedData = static_cast<unsigned char*>(buffer);
    *compressedLength = length;
    return VXRA_OK;
}

// A file that cannot be created, written in full or closed is an error, and what was written is removed.
int WriteWholeFile(const char* filePath, const unsigned char* bytes, std::size_t size)
{
    std::FILE* file = std::fopen(filePath, "wb");
    if (file == nullptr)
        return VXRA_ERR_FILE_OPEN;
    const bool written = std::fwrite(bytes, 1, size, file) == size;
    const bool closed = std::fclose(file) == 0;
    if (written && closed)
        return VXRA_OK;
    std::remove(filePath);
    return VXRA_ERR_FILE_OPEN;
}

int EncodeToFile(const char* filePath, const unsigned char* image, int width, int height, int pitch, int bitsPerPixel,
                 int pixelPerInch, double bitRate, const char* commentText)
{
    CodecBuffer encoded;
    int length = 0;
    const int result =
        Encode(image, width, height, pitch, bitsPerPixel, pixelPerInch, bitRate, commentText, encoded, length);
    return result != VXRA_OK ? result : WriteWholeFile(filePath, encoded.data, std::size_t(length));
}

struct DecodedOutputs
{
    unsigned char** image;
    int* width;
    int* height;
    int* pitch;
    int* bitsPerPixel;
    int* pixelPerInch;

    void SetDefaults() const
    {
        *image = nullptr;
        *width = *height = *pitch = *bitsPerPixel = 0;
        *pixelPerInch = -1;
    }
};

// The application gets the rows bottom-up, as the library's own images, with the pitch minus the width.
int Decode(const unsigned char* data, int length, const DecodedOutputs& out)
{
    CodecBuffer decoded;
    int width = 0, height = 0, depth = 0, ppi = -1, lossy = 0;
    if (wsq_decode_mem(&decoded.data, &width, &height, &depth, &ppi, &lossy, data, length) != kWsqOk)
        return VXRA_ERR_WSQ_DECODE;
    auto* buffer = static_cast<unsigned char*>(TheApp().HandOutBuffer(ImageBytes(width, height)));
    if (buffer == nullptr)
        return VXRA_ERR_OUT_OF_MEMORY;
    const ConstImageView topDown(decoded.data, width, height);
    for (int y = 0; y < height; ++y)
        std::memcpy(buffer + std::size_t(height - 1 - y) * std::size_t(width), topDown.Row(y), std::size_t(width));
    *out.image = buffer;
    *out.width = width;
    *out.height = height;
    *out.pitch = -width;
    *out.bitsPerPixel = depth;
    *out.pixelPerInch = ppi;
    return VXRA_OK;
}

// The whole file, or -4 when it cannot be opened or read in full (or is too long to be WSQ data).
int ReadWholeFile(const char* filePath, std::vector<unsigned char>& bytes)
{
    std::FILE* file = std::fopen(filePath, "rb");
    if (file == nullptr)
        return VXRA_ERR_FILE_OPEN;
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        size = std::ftell(file);
    bool read = size >= 0 && size <= INT_MAX && std::fseek(file, 0, SEEK_SET) == 0;
    if (read) {
        bytes.resize(std::size_t(size));
        read = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    std::fclose(file);
    return read ? VXRA_OK : VXRA_ERR_FILE_OPEN;
}

int DecodeFile(const char* filePath, const DecodedOutputs& out)
{
    std::vector<unsigned char> bytes;
    const int result = ReadWholeFile(filePath, bytes);
    return result != VXRA_OK ? result : Decode(bytes.data(), int(bytes.size()), out);
}

TraceText DecodedTrace(const DecodedOutputs& out)
{
    return TraceText("(*outWidth=%d, *outHeight=%d, *outBitsPerPixel=%d, *outPixelPerInch=%d)", *out.width, *out.height,
                     *out.bitsPerPixel, *out.pixelPerInch);
}

bool OutputsAllowed(const CallFrame& frame, const DecodedOutputs& out)
{
    return frame.PointersAllow({Writes(out.image), Writes(out.width), Writes(out.height), Writes(out.pitch),
                                Writes(out.bitsPerPixel), Writes(out.pixelPerInch)});
}

// A comment is optional; one that is given must be readable up to its zero.
bool CommentAllowed(const CallFrame& frame, const char* commentText)
{
    return commentText == nullptr || frame.PointersAllow({ReadsString(commentText)});
}

int DLL_WSQEncodeMem(const unsigned char* image, int width, int height, int pitch, int bitsPerPixel, int pixelPerInch,
                     double bitRate, const char* commentText, unsigned char** compressedData, int* compressedLength)
{
    CallFrame frame("VXRA_WSQEncodeMem", NoTraceArguments());
    if (!frame.PointersAllow(
            {Reads(image, ImageBytes(width, height)), Writes(compressedData), Writes(compressedLength)}) ||
        !CommentAllowed(frame, commentText))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    if (!IsValidImageSize(width, height))
        return frame.Exit(VXRA_ERR_INVALID_PARAMETER);
    *compressedData = nullptr;
    *compressedLength = 0;
    return frame.Run(
        [&] {
            return EncodeToMemory(image, width, height, pitch, bitsPerPixel, pixelPerInch, bitRate, commentText,
                                  compressedData, compressedLength);
        },
        [&] { return TraceText("(*compressedLength=%d)", *compressedLength); });
}

int DLL_WSQEncodeToFile(const char* filePath, const unsigned char* image, int width, int height, int pitch,
                        int bitsPerPixel, int pixelPerInch, double bitRate, const char* commentText)
{
    CallFrame frame("VXRA_WSQEncodeToFile", NoTraceArguments());
    if (!frame.PointersAllow({ReadsString(filePath), Reads(image, ImageBytes(width, height))}) ||
        !CommentAllowed(frame, commentText))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    if (!IsValidImageSize(width, height))
        return frame.Exit(VXRA_ERR_INVALID_PARAMETER);
    return frame.Run([&] {
        return EncodeToFile(filePath, image, width, height, pitch, bitsPerPixel, pixelPerInch, bitRate, commentText);
    });
}

int DLL_WSQDecodeMem(const unsigned char* compressedImage, int compressedLength, const DecodedOutputs& out)
{
    CallFrame frame("VXRA_WSQDecodeMem", TraceText("(compressedLength=%d)", compressedLength));
    if (!frame.PointersAllow({Reads(compressedImage, compressedLength > 0 ? std::size_t(compressedLength) : 0)}) ||
        !OutputsAllowed(frame, out))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    if (compressedLength < 0)
        return frame.Exit(VXRA_ERR_INVALID_PARAMETER);
    out.SetDefaults();
    return frame.Run([&] { return Decode(compressedImage, compressedLength, out); }, [&] { return DecodedTrace(out); });
}

int DLL_WSQDecodeFromFile(const char* filePath, const DecodedOutputs& out)
{
    CallFrame frame("VXRA_WSQDecodeFromFile", NoTraceArguments());
    if (!frame.PointersAllow({ReadsString(filePath)}) || !OutputsAllowed(frame, out))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    out.SetDefaults();
    return frame.Run([&] { return DecodeFile(filePath, out); }, [&] { return DecodedTrace(out); });
}

} // namespace

} // namespace vx::api

using namespace vx::api;

int VXRA_CALL VXRA_WSQEncodeMem(const unsigned char* image, int width, int height, int pitch, int bitsPerPixel,
                                int pixelPerInch, double bitRate, const char* commentText,
                                unsigned char** compressedData, int* compressedLength)
{
    return DLL_WSQEncodeMem(image, width, height, pitch, bitsPerPixel, pixelPerInch, bitRate, commentText,
                            compressedData, compressedLength);
}

int VXRA_CALL VXRA_WSQEncodeToFile(const char* filePath, const unsigned char* image, int width, int height, int pitch,
                                   int bitsPerPixel, int pixelPerInch, double bitRate, const char* commentText)
{
    return DLL_WSQEncodeToFile(filePath, image, width, height, pitch, bitsPerPixel, pixelPerInch, bitRate, commentText);
}

int VXRA_CALL VXRA_WSQDecodeMem(const unsigned char* compressedImage, int compressedLength,
                                unsigned char** decompressedImage, int* outWidth, int* outHeight, int* outPitch,
                                int* outBitsPerPixel, int* outPixelPerInch)
{
    return DLL_WSQDecodeMem(compressedImage, compressedLength,
                            {decompressedImage, outWidth, outHeight, outPitch, outBitsPerPixel, outPixelPerInch});
}

int VXRA_CALL VXRA_WSQDecodeFromFile(const char* filePath, unsigned char** decompressedImage, int* outWidth,
                                     int* outHeight, int* outPitch, int* outBitsPerPixel, int* outPixelPerInch)
{
    return DLL_WSQDecodeFromFile(filePath,
                                 {decompressedImage, outWidth, outHeight, outPitch, outBitsPerPixel, outPixelPerInch});
}
