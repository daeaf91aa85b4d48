// JPEG 2000 (ISO/IEC 15444-1) in a JP2 file through OpenJPEG: one grey component, one quality layer, the reversible
// 5/3 wavelet, so that the full rate is lossless and a lower one only drops bits of the code stream.

#include "kits/image/file_output.h"
#include "kits/image/image_kit.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <openjpeg.h>

namespace vx::image_kit {
namespace {

// The JP2 writer goes back to fill in box lengths, so the sink is a buffer with a position.
struct Jp2Sink
{
    // Grows as needed and never shrinks; position may lie past its end after a skip or seek, and
    // the next write then fills the gap with zeros.
    std::vector<uint8_t> bytes;
    size_t position = 0;
};

// Overwrites at the position and extends the buffer only when the write runs past its end. With
// 100 bytes held and the position at 40, writing 4 bytes replaces bytes 40 to 43, leaves the size
// at 100 and moves the position to 44.
OPJ_SIZE_T WriteToSink(void* data, OPJ_SIZE_T length, void* user)
{
    auto& sink = *static_cast<Jp2Sink*>(user);
    try {
        if (sink.bytes.size() < sink.position + length)
            sink.bytes.resize(sink.position + length);
    } catch (const std::bad_alloc&) {
        // The exception must not unwind through the C library's frames; OpenJPEG takes -1 from a
        // write callback as failure.
        return OPJ_SIZE_T(-1);
    }
    std::memcpy(sink.bytes.data() + sink.position, data, length);
    sink.position += length;
    return length;
}

OPJ_OFF_T SkipInSink(OPJ_OFF_T distance, void* user)
{
    auto& sink = *static_cast<Jp2Sink*>(user);
    // A backward skip may reach the start of the buffer but not go before it; the position is then
    // left unchanged.
    if (distance < 0 && size_t(-distance) > sink.position)
        return -1;
    sink.position = size_t(OPJ_OFF_T(sink.position) + distance);
    return distance;
}

OPJ_BOOL SeekInSink(OPJ_OFF_T offset, void* user)
{
    if (offset < 0)
        return OPJ_FALSE;
    static_cast<Jp2Sink*>(user)->position = size_t(offset);
    return OPJ_TRUE;
}

struct CodecDeleter
{
    void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct StreamDeleter
{
    void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct ImageDeleter
{
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};
using CodecPtr = std::unique_ptr<opj_codec_t, CodecDeleter>;
using StreamPtr = std::unique_ptr<opj_stream_t, StreamDeleter>;
using ImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;

ImagePtr MakeComponentImage(const ConstImageView& pixels)
{
    opj_image_cmptparm_t component{};
    component.dx = component.dy = 1;
    component.w = OPJ_UINT32(pixels.Width());
    component.h = OPJ_UINT32(pixels.Height());
    component.prec = 8;
    ImagePtr image(opj_image_create(1, &component, OPJ_CLRSPC_GRAY));
    if (!image)
        return nullptr;
    // opj_image_create sets up the component but not the image area on the reference grid, which
    // the encoder reads for the picture size.
    image->x1 = component.w;
    image->y1 = component.h;
    // Samples are 32-bit and lie row after row without padding; copy_n widens each byte and
    // returns where the next row starts, so the view's pitch does not matter.
    OPJ_INT32* samples = image->comps[0].data;
    for (int y = 0; y < pixels.Height(); ++y)
        samples = std::copy_n(pixels.Row(y), pixels.Width(), samples);
    return image;
}

// Every resolution level halves the smallest side; the codec refuses levels smaller than one pixel.
int ResolutionLevels(const ConstImageView& pixels)
{
    // With a smallest side of 20, six levels need 32 pixels and five need 16, so the result is 5;
    // a side of 1 gives 1.
    const int smallestSide = std::min(pixels.Width(), pixels.Height());
    int levels = 6;
    while (levels > 1 && (1 << (levels - 1)) > smallestSide)
        --levels;
    return levels;
}

opj_cparameters_t EncoderParameters(const ConstImageView& pixels, int quality)
{
    opj_cparameters_t parameters;
    // Fills the whole struct, so it has to come before the settings below; it also leaves the
    // reversible wavelet selected.
    opj_set_default_encoder_parameters(&parameters);
    parameters.numresolution = ResolutionLevels(pixels);
    parameters.tcp_numlayers = 1;
    // Makes the encoder allocate bits by the ratios in tcp_rates.
    parameters.cp_disto_alloc = 1;
    // The rate is given as a compression ratio; a ratio of 0 keeps everything.
    const int clamped = std::clamp(quality, 1, kJp2LosslessQuality);
    // Quality 40 gives 100 / 40 = 2.5, quality 1 gives 100, and 100 or more gives 0.
    parameters.tcp_rates[0] = clamped == kJp2LosslessQuality ? 0.0f : float(kJp2LosslessQuality) / float(clamped);
    return parameters;
}

StreamPtr MakeSinkStream(Jp2Sink& sink)
{
    StreamPtr stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE));
    if (!stream)
        return nullptr;
    opj_stream_set_write_function(stream.get(), WriteToSink);
    opj_stream_set_skip_function(stream.get(), SkipInSink);
    opj_stream_set_seek_function(stream.get(), SeekInSink);
    // The stream only borrows the sink: with no free function, destroying the stream leaves it
    // alone, and the sink must outlive the stream.
    opj_stream_set_user_data(stream.get(), &sink, nullptr);
    return stream;
}

bool Compress(opj_codec_t* codec, opj_image_t* image, opj_stream_t* stream)
{
    // The three steps must run in this order; the first failure stops the rest.
    return opj_start_compress(codec, image, stream) && opj_encode(codec, stream) && opj_end_compress(codec, stream);
}

} // namespace

std::optional<std::vector<uint8_t>> EncodeJp2(const GreyImage& image, int quality)
{
    if (image.pixels.Empty())
        return std::nullopt;
    try {
        ImagePtr components = MakeComponentImage(image.pixels);
        CodecPtr codec(opj_create_compress(OPJ_CODEC_JP2));
        opj_cparameters_t parameters = EncoderParameters(image.pixels, quality);
        if (!components || !codec || !opj_setup_encoder(codec.get(), &parameters, components.get()))
            return std::nullopt;
        Jp2Sink sink;
        StreamPtr stream = MakeSinkStream(sink);
        if (!stream || !Compress(codec.get(), components.get(), stream.get()))
            return std::nullopt;
        // The stream still points at the sink, so it is destroyed before the bytes are moved out.
        stream.reset();
        return std::move(sink.bytes);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

bool SaveJp2(const std::string& path, const GreyImage& image, int quality)
{
    // Encoding finishes in memory before the file is opened, so a failed encode leaves an existing
    // file untouched.
    const auto bytes = EncodeJp2(image, quality);
    return bytes && WriteWholeFile(path, *bytes);
}

} // namespace vx::image_kit
