// The finger image records: ISO/IEC 19794-4:2005, ISO/IEC 19794-4:2011 and ANSI INCITS 381-2004. Every image
// is written upright (its first data row is the top of the finger), whatever the compression.

#include "matcher/records/record_layout.h"

#include "VexoriaStatus.h"
#include "kits/image/image_kit.h"
#include "kits/wsq/wsq.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace vx {
namespace {

using records::ViewNumbers;

// Both WriteImageHeaderFields headers store this level as a fixed two-byte field; nothing in the
// record changes it.
constexpr uint16_t kAcquisitionLevel = 31;
// This unit code goes with the PixelsPerCm conversion in WriteImageHeaderFields. The two have to
// change together, or a reader would take the four resolutions in the wrong unit.
constexpr uint8_t kScaleUnitsPerCm = 2;
constexpr uint8_t kFingerQuality = 254;
constexpr float kWsqBitRate = 2.25f;
constexpr int kWsqPpi = 500;

// The header code of each compression argument in one edition; -1 where the edition has none.
struct CompressionCodes
{
    int none, wsq, jpeg2000, png;

    // Callers test the result for a negative value before they write or encode anything, so -1
    // never reaches the one-byte compression field. An unknown argument takes the same path as a
    // compression the edition lacks: JPEG 2000 with kIso2011Codes gives -1 and ends as
    // VXRA_ERR_NOT_SUPPORTED.
    int Of(int compression) const
    {
        switch (compression) {
        case kCompressionNone:
            return none;
        case kCompressionWsq:
            return wsq;
        case kCompressionJpeg2000:
            return jpeg2000;
        case kCompressionPng:
            return png;
        default:
            return -1;
        }
    }
};
constexpr CompressionCodes kIso2005Codes{0, 2, 4, 5};
constexpr CompressionCodes kAnsi381Codes{0, 2, -1, 5};
constexpr CompressionCodes kIso2011Codes{0, 2, -1, 6};

// The record's pixels are stored bottom-up.
ConstImageView UprightView(const ResultImageRecord& record)
{
    const ConstImageView stored(record.pixels, record.width, record.height);
    return stored.Flipped();
}

// Packs the rows without gaps, top row first. With three rows, row 0 of the copy is stored row 2,
// and row 2 is stored row 0.
std::vector<uint8_t> UprightCopy(const ResultImageRecord& record)
{
    const ConstImageView upright = UprightView(record);
    // The width is widened before the product: two 16-bit sides of 65535 give 4294836225, which
    // does not fit an int. The row offset below is widened for the same reason.
    std::vector<uint8_t> copy(size_t(record.width) * record.height);
    for (int y = 0; y < record.height; ++y)
        std::copy_n(upright.Row(y), record.width, copy.begin() + ptrdiff_t(y) * record.width);
    return copy;
}

// The coder takes a bare pointer and two sides, with no way to name a row order, so it gets a
// packed upright copy and not the flipped view that the image kit accepts.
int EncodeWsq(const ResultImageRecord& record, std::vector<uint8_t>& data)
{
    const std::vector<uint8_t> upright = UprightCopy(record);
    unsigned char* coded = nullptr;
    int length = 0;
    if (wsq_encode_1(&coded, &length, kWsqBitRate, upright.data(), record.width, record.height, 8, kWsqPpi, nullptr) !=
        kWsqOk)
        return VXRA_ERR_WSQ_ENCODE;
    // The bytes move into the caller's vector before the coder's buffer is released. That buffer
    // comes from the C heap, so it goes back through free and not delete.
    data.assign(coded, coded + length);
    std::free(coded);
    return 0;
}

// Handles PNG, and takes every other value as JPEG 2000. It relies on the caller having refused
// unknown compressions through CompressionCodes::Of.
int EncodeWithKit(const ResultImageRecord& record, int compression, std::vector<uint8_t>& data)
{
    // The kit is given pixels per inch, so a record in any other unit passes 0 instead of a number
    // that would be read in the wrong unit.
    const double ppiX = record.scaleUnits == 1 ? record.imageResolutionX : 0;
    const double ppiY = record.scaleUnits == 1 ? record.imageResolutionY : 0;
    const image_kit::GreyImage image{UprightView(record), ppiX, ppiY};
    // A record is an archive of the print: JPEG 2000 keeps every bit.
    std::optional<std::vector<uint8_t>> coded = compression == kCompressionPng
                                                    ? image_kit::EncodePng(image)
                                                    : image_kit::EncodeJp2(image, image_kit::kJp2LosslessQuality);
    if (!coded)
        return compression == kCompressionPng ? VXRA_ERR_PNG_ENCODE : VXRA_ERR_JP2_ENCODE;
    data = std::move(*coded);
    return 0;
}

// Each branch replaces the content of data and does not append to it, which lets AppendImages
// reuse one vector for all images. The uncompressed and WSQ cases need packed rows; the rest goes
// to the kit.
int ImageData(const ResultImageRecord& record, int compression, std::vector<uint8_t>& data)
{
    switch (compression) {
    case kCompressionNone:
        data = UprightCopy(record);
        return 0;
    case kCompressionWsq:
        return EncodeWsq(record, data);
    default:
        return EncodeWithKit(record, compression, data);
    }
}

// One finger image of the 2005 and ANSI records.
void WriteFingerImage2005(ByteWriter& writer, const ResultImageRecord& record, int view, int views,
                          const std::vector<uint8_t>& data)
{
    // The length counts itself: 4 bytes here, five single bytes, 2 + 2 for the sides and 1 zero
    // byte make 14. An uncompressed image of 300 x 400 therefore gives 120014. Adding a field
    // below means raising the 14.
    writer.U32BE(uint32_t(14 + data.size()));
    writer.U8(uint8_t(record.fingerPosition));
    writer.U8(uint8_t(views));
    writer.U8(uint8_t(view + 1)); // views count from 1 here
    writer.U8(kFingerQuality);
    writer.U8(records::Impression2005(record.impressionType));
    writer.U16BE(record.width);
    writer.U16BE(record.height);
    writer.U8(0);
    writer.Bytes(data);
}

void WriteRepresentation2011(ByteWriter& writer, const ResultImageRecord& record, int representation, int code,
                             const RecordTime& time, const std::vector<uint8_t>& data)
{
    // The 41 is the 21 bytes that RepresentationHead2011 writes, its own length field included,
    // plus the 20 bytes of fixed fields below, up to and including the data length.
    records::RepresentationHead2011(writer, uint32_t(41 + data.size()), record, representation, time);
    writer.U8(record.scaleUnits); // this edition carries its unit, so the rates stay as they are
    writer.U16BE(record.scanResolutionX);
    writer.U16BE(record.scanResolutionY);
    writer.U16BE(record.imageResolutionX);
    writer.U16BE(record.imageResolutionY);
    writer.U8(record.bitDepth);
    writer.U8(uint8_t(code));
    // The impression type goes out as it is, since this edition defines the unknown type that
    // Impression2005 has to replace for the older ones.
    writer.U8(record.impressionType);
    writer.U16BE(record.width);
    writer.U16BE(record.height);
    writer.U32BE(uint32_t(data.size()));
    writer.Bytes(data);
}

// What differs between the editions' headers and finger images.
struct ImageEdition
{
    CompressionCodes codes;
    // Called on an empty writer, so that lengthOffset counts from the start of the record. It has
    // to leave lengthBytes zero bytes at that offset for PatchLength.
    void (*writeHeader)(ByteWriter& writer, std::span<const ResultImageRecord> records, int code);
    size_t lengthOffset;
    int lengthBytes; // 6 or 4
};

// Device, level, finger count, units and the four resolutions, depth and compression: the common middle of
// the 2005 and ANSI headers. The ANSI edition gives the image resolution as its scan resolution too.
void WriteImageHeaderFields(ByteWriter& writer, const ResultImageRecord& first, size_t count, int code,
                            bool scanFromImage)
{
    // The header holds these fields once for the whole record and takes them from the first entry;
    // each finger image then carries its own size. CheckRecords has already ensured that a first
    // entry exists and that the count fits one byte.
    writer.U16BE(first.deviceType);
    writer.U16BE(kAcquisitionLevel);
    writer.U8(uint8_t(count));
    writer.U8(kScaleUnitsPerCm);
    const uint16_t scanX = scanFromImage ? first.imageResolutionX : first.scanResolutionX;
    const uint16_t scanY = scanFromImage ? first.imageResolutionY : first.scanResolutionY;
    for (uint16_t resolution : {scanX, scanY, first.imageResolutionX, first.imageResolutionY})
        writer.U16BE(records::PixelsPerCm(resolution, first.scaleUnits));
    writer.U8(first.bitDepth);
    writer.U8(uint8_t(code));
    writer.U16BE(0);
}

// The two tags take 8 bytes, so the six-byte length starts at offset 8. With the 18 bytes of
// common fields the header comes to 32 bytes.
void WriteIso2005Header(ByteWriter& writer, std::span<const ResultImageRecord> records, int code)
{
    records::Tag(writer, "FIR");
    records::Tag(writer, "010");
    records::U48BE(writer, 0);
    WriteImageHeaderFields(writer, records.front(), records.size(), code, false);
}

// The length sits at offset 8 as in the ISO header, and the four CBEFF bytes after it bring this
// header to 36 bytes.
void WriteAnsi381Header(ByteWriter& writer, std::span<const ResultImageRecord> records, int code)
{
    records::Tag(writer, "FIR");
    records::Tag(writer, "010");
    records::U48BE(writer, 0);
    writer.U16BE(records.front().vendorId); // CBEFF owner
    writer.U16BE(0);                        // CBEFF type
    WriteImageHeaderFields(writer, records.front(), records.size(), code, true);
}

// Runs after the last image, because it takes the writer's size as the final length. The six-byte
// form is split: at offset 8, the upper 16 bits go to bytes 8 and 9 and the lower 32 bits to bytes
// 10 to 13.
void PatchLength(ByteWriter& writer, size_t offset, int lengthBytes)
{
    const uint64_t length = writer.Size();
    if (lengthBytes == 6) {
        writer.PatchU16BE(offset, uint16_t(length >> 32));
        writer.PatchU32BE(offset + 2, uint32_t(length));
    } else {
        writer.PatchU32BE(offset, uint32_t(length));
    }
}

// Appends each record's image; stops at a coder failure or as soon as the record outgrows the record buffer.
int AppendImages(ByteWriter& writer, std::span<const ResultImageRecord> records, int compression, const auto& writeOne)
{
    // All records are numbered before the first is written, because each 2005 finger image states
    // the total number of views of its position.
    const ViewNumbers views = records::NumberViews(records);
    std::vector<uint8_t> data;
    for (size_t i = 0; i < records.size(); ++i) {
        if (const int status = ImageData(records[i], compression, data); status != 0)
            return status;
        writeOne(records[i], views.index[i], views.count[i], data);
        // Testing after each image saves coding the remaining ones once the result can no longer
        // be published. Publish makes the same test for the finished record.
        if (writer.Size() > CVXMTAlgorithm::kRecordBufferSize)
            return VXRA_ERR_OUT_OF_MEMORY;
    }
    return 0;
}

int WriteImageRecord(CVXMTAlgorithm& matcher, std::span<const ResultImageRecord> records, int compression,
                     const ImageEdition& edition, RecordOutput& out)
{
    // Cleared before any check, so a failed call never leaves the pointer and length of an earlier
    // record in out.
    out = {};
    // Passing the call limit as the view limit means that one position may fill the whole record;
    // the minutiae writers of 2005 and ANSI use a tighter limit.
    if (const int check = records::CheckRecords(records, kMaxRecordsPerCall); check != 0)
        return check;
    // Resolved before any image is coded, so an unsupported compression costs no work.
    const int code = edition.codes.Of(compression);
    if (code < 0)
        return VXRA_ERR_NOT_SUPPORTED;
    ByteWriter writer;
    edition.writeHeader(writer, records, code);
    const int status = AppendImages(writer, records, compression,
                                    [&](const auto& record, int view, int count, const std::vector<uint8_t>& data) {
                                        WriteFingerImage2005(writer, record, view, count, data);
                                    });
    if (status != 0)
        return status;
    PatchLength(writer, edition.lengthOffset, edition.lengthBytes);
    // The output points into the matcher's own buffer, so the caller has to use or copy the record
    // before the next one is published through the same matcher.
    return records::Publish(matcher, writer, out);
}

} // namespace

int VXMT_ConvertToISO19794_4_2005(CVXMTAlgorithm& matcher, std::span<const ResultImageRecord> records, int compression,
                                  RecordOutput& out)
{
    return WriteImageRecord(matcher, records, compression, {kIso2005Codes, WriteIso2005Header, 8, 6}, out);
}

int VXMT_ConvertToANSI381_2004(CVXMTAlgorithm& matcher, std::span<const ResultImageRecord> records, int compression,
                               RecordOutput& out)
{
    return WriteImageRecord(matcher, records, compression, {kAnsi381Codes, WriteAnsi381Header, 8, 6}, out);
}

// Follows the same steps as WriteImageRecord, but stays separate because its header needs the
// distinct positions and its representations need the capture time.
int VXMT_ConvertToISO19794_4_2011(CVXMTAlgorithm& matcher, std::span<const ResultImageRecord> records, int compression,
                                  const RecordTime& time, RecordOutput& out)
{
    out = {};
    if (const int check = records::CheckRecords(records, kMaxRecordsPerCall); check != 0)
        return check;
    const int code = kIso2011Codes.Of(compression);
    if (code < 0)
        return VXRA_ERR_NOT_SUPPORTED;
    ByteWriter writer;
    records::GeneralHeader2011(writer, "FIR", "020", records.size());
    // Counts fingers, not images: positions 2, 2 and 3 give three representations but a 2 here.
    writer.U8(uint8_t(records::DistinctPositions(records)));
    const int status = AppendImages(writer, records, compression,
                                    [&](const auto& record, int view, int, const std::vector<uint8_t>& data) {
                                        WriteRepresentation2011(writer, record, view, code, time, data);
                                    });
    if (status != 0)
        return status;
    PatchLength(writer, 8, 4);
    return records::Publish(matcher, writer, out);
}

int ConvertToStandardRecord(CVXMTAlgorithm& matcher, std::span<const ResultImageRecord> records, int compression,
                            int format, const RecordTime& time, RecordOutput& out)
{
    // Also cleared here, because an unknown format returns without reaching a writer that would do
    // it.
    out = {};
    switch (format) {
    case kFormatIso19794_2_2005:
        return VXMT_ConvertToISO19794_2_2005(matcher, records, out);
    case kFormatIso19794_4_2005:
        return VXMT_ConvertToISO19794_4_2005(matcher, records, compression, out);
    case kFormatIso19794_2_2011:
        return VXMT_ConvertToISO19794_2_2011(matcher, records, time, out);
    case kFormatIso19794_4_2011:
        return VXMT_ConvertToISO19794_4_2011(matcher, records, compression, time, out);
    case kFormatAnsi378_2004:
        return VXMT_ConvertToANSI378_2004(matcher, records, out);
    case kFormatAnsi381_2004:
        return VXMT_ConvertToANSI381_2004(matcher, records, compression, out);
    default:
        return VXRA_ERR_CAPTURE_MODE; // the library's code for a format it does not know
    }
}

} // namespace vx
