// The finger minutiae records: ISO/IEC 19794-2:2005, ISO/IEC 19794-2:2011 and ANSI INCITS 378-2004.

#include "matcher/records/record_layout.h"

#include "VexoriaStatus.h"

#include <algorithm>

namespace vx {
namespace {

using records::ViewNumbers;

constexpr uint8_t kRidgeEnding = 1; // the two-bit minutia types
constexpr uint8_t kBifurcation = 2;
constexpr uint8_t kQuality2011 = 254;
constexpr uint16_t kAnsiEquipment = 0x8001; // compliance 1000, equipment id 1
constexpr uint32_t kAnsiShortLengthLimit = 0xFFFF;

// Minutia angle units: 256 steps a turn in the ISO records, 2 degrees in the ANSI one.
uint8_t IsoAngle(int degrees)
{
    return uint8_t(degrees * 256 / 360);
}
uint8_t AnsiAngle(int degrees)
{
    const int units = int(degrees / 2.0 + 0.5);
    return uint8_t(units == 180 ? 0 : units);
}

struct MinutiaStyle
{
    uint8_t (*angle)(int degrees);
    uint8_t quality;
};

// The template of one record, or none when extraction fails: such a finger is written with no minutiae,
// which keeps the other fingers of the record.
MinutiaTemplate ExtractFrom(CVXMTAlgorithm& matcher, const ResultImageRecord& record)
{
    MinutiaTemplate minutiae;
    if (matcher.VXMT_ExtractTemplate(record.pixels, &minutiae, record.width, record.height) != 1)
        minutiae = MinutiaTemplate{};
    return minutiae;
}

// The template counts rows from the image's first row in memory, its bottom row; the records count from the
// top. Angles run counter-clockwise either way, so they stay.
void WriteMinutiae(ByteWriter& writer, const MinutiaTemplate& minutiae, int height, MinutiaStyle style)
{
    writer.U8(uint8_t(minutiae.count));
    for (uint32_t i = 0; i < minutiae.count; ++i) {
        const uint32_t word = minutiae.minutiae[i];
        const uint16_t type = MinutiaIsBifurcation(word) ? kBifurcation : kRidgeEnding;
        writer.U16BE(uint16_t(type << 14 | (MinutiaX(word) & 0x3FFF)));
        writer.U16BE(uint16_t((height - MinutiaY(word) - 1) & 0x3FFF));
        writer.U8(style.angle(MinutiaDirection(word)));
        writer.U8(style.quality);
    }
}

// The finger view of the 2005 and ANSI records: position, view and impression, quality, the minutiae, and an
// empty extended data block.
void WriteFingerView(ByteWriter& writer, const ResultImageRecord& record, int view, uint8_t fingerQuality,
                     const MinutiaTemplate& minutiae, MinutiaStyle style)
{
    writer.U8(uint8_t(record.fingerPosition));
    writer.U8(uint8_t(view << 4 | (records::Impression2005(record.impressionType) & 0x0F)));
    writer.U8(fingerQuality);
    WriteMinutiae(writer, minutiae, record.height, style);
    writer.U16BE(0);
}

// Image size, resolution and view count: the tail of the 2005 and ANSI headers.
void WriteImageFields(ByteWriter& writer, std::span<const ResultImageRecord> records)
{
    const ResultImageRecord& first = records.front();
    const auto wider = [](const ResultImageRecord& a, const ResultImageRecord& b) { return a.width < b.width; };
    const auto taller = [](const ResultImageRecord& a, const ResultImageRecord& b) { return a.height < b.height; };
    writer.U16BE(std::max_element(records.begin(), records.end(), wider)->width);
    writer.U16BE(std::max_element(records.begin(), records.end(), taller)->height);
    writer.U16BE(records::PixelsPerCm(first.imageResolutionX, first.scaleUnits));
    writer.U16BE(records::PixelsPerCm(first.imageResolutionY, first.scaleUnits));
    writer.U8(uint8_t(records.size()));
    writer.U8(0);
}

void WriteViews2005(ByteWriter& writer, CVXMTAlgorithm& matcher, std::span<const ResultImageRecord> records,
                    uint8_t fingerQuality, MinutiaStyle style)
{
    const ViewNumbers views = records::NumberViews(records);
    for (size_t i = 0; i < records.size(); ++i)
        WriteFingerView(writer, records[i], views.index[i], fingerQuality, ExtractFrom(matcher, records[i]), style);
}

void WriteRepresentation2011(ByteWriter& writer, const ResultImageRecord& record, int representation,
                             const RecordTime& time, const MinutiaTemplate& minutiae)
{
    records::RepresentationHead2011(writer, uint32_t(34 + 6 * minutiae.count), record, representation, time);
    // This edition has no unit field: its sampling rates are always pixels per centimetre.
    writer.U16BE(records::PixelsPerCm(record.imageResolutionX, record.scaleUnits));
    writer.U16BE(records::PixelsPerCm(record.imageResolutionY, record.scaleUnits));
    writer.U8(record.impressionType);
    writer.U16BE(record.width);
    writer.U16BE(record.height);
    writer.U8(0x61); // minutia field length 6, ridge ending type 1
    WriteMinutiae(writer, minutiae, record.height, {IsoAngle, kQuality2011});
    writer.U16BE(0);
}

} // namespace

int VXMT_ConvertToISO19794_2_2005(CVXMTAlgorithm& matcher, std::span<const ResultImageRecord> records,
                                  RecordOutput& out)
{
    out = {};
    if (const int check = records::CheckRecords(records, kMaxViewsPerPosition); check != 0)
        return check;
    ByteWriter writer;
    records::Tag(writer, "FMR");
    records::Tag(writer, " 20");
    writer.U32BE(0);                                   // length, patched below
    writer.U16BE(records.front().deviceType & 0x0FFF); // certification 0
    WriteImageFields(writer, records);
    WriteViews2005(writer, matcher, records, 0, {IsoAngle, 0});
    writer.PatchU32BE(8, uint32_t(writer.Size()));
    return records::Publish(matcher, writer, out);
}

int VXMT_ConvertToANSI378_2004(CVXMTAlgorithm& matcher, std::span<const ResultImageRecord> records, RecordOutput& out)
{
    out = {};
    if (const int check = records::CheckRecords(records, kMaxViewsPerPosition); check != 0)
        return check;
    ByteWriter views;
    // Finger quality 0: this edition's scale is 0..100.
    WriteViews2005(views, matcher, records, 0, {AnsiAngle, 0});

    ByteWriter writer;
    records::Tag(writer, "FMR");
    records::Tag(writer, " 20");
    const uint32_t shortLength = uint32_t(26 + views.Size());
    if (shortLength <= kAnsiShortLengthLimit) {
        writer.U16BE(uint16_t(shortLength));
    } else {
        // The long form: a zero short length, then four bytes that count themselves too.
        writer.U16BE(0);
        writer.U32BE(shortLength + 4);
    }
    writer.U16BE(records.front().vendorId); // CBEFF owner
    writer.U16BE(0);                        // CBEFF type
    writer.U16BE(kAnsiEquipment);
    WriteImageFields(writer, records);
    writer.Bytes(views.Bytes());
    return records::Publish(matcher, writer, out);
}

int VXMT_ConvertToISO19794_2_2011(CVXMTAlgorithm& matcher, std::span<const ResultImageRecord> records,
                                  const RecordTime& time, RecordOutput& out)
{
    out = {};
    if (const int check = records::CheckRecords(records, kMaxRecordsPerCall); check != 0)
        return check;
    ByteWriter writer;
    records::GeneralHeader2011(writer, "FMR", "030", records.size());
    const ViewNumbers views = records::NumberViews(records);
    for (size_t i = 0; i < records.size(); ++i)
        WriteRepresentation2011(writer, records[i], views.index[i], time, ExtractFrom(matcher, records[i]));
    writer.PatchU32BE(8, uint32_t(writer.Size()));
    return records::Publish(matcher, writer, out);
}

} // namespace vx
