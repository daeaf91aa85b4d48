/*
 * Holds the checks, numbering and field layouts that the record writers share. CheckRecords comes
 * first in a conversion and bounds the call, which later makes one-byte counts and the use of the
 * first record valid. The layout helpers append big-endian fields to the caller's writer, and the
 * caller patches the length once everything is appended. Publish then copies the result into the
 * matcher's buffer, the one piece of state that outlives the call.
 */
#include "matcher/records/record_layout.h"

#include "VexoriaStatus.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace vx::records {

int CheckRecords(std::span<const ResultImageRecord> records, int viewLimit)
{
    if (records.empty() || records.size() > size_t(kMaxRecordsPerCall))
        return VXRA_ERR_INVALID_PARAMETER;
    const auto unusable = [](const ResultImageRecord& r) {
        return r.pixels == nullptr || r.width == 0 || r.height == 0;
    };
    if (std::any_of(records.begin(), records.end(), unusable))
        return VXRA_ERR_INVALID_PARAMETER;
    const ViewNumbers views = NumberViews(records);
    // The counts cover a whole position, so one position over the limit refuses the entire call.
    if (std::any_of(views.count.begin(), views.count.end(), [&](int n) { return n > viewLimit; }))
        return VXRA_ERR_INVALID_PARAMETER;
    return 0;
}

ViewNumbers NumberViews(std::span<const ResultImageRecord> records)
{
    std::map<uint32_t, int> seen;
    ViewNumbers views;
    // The first pass numbers the records while it counts; the second can run only when the totals
    // are complete. Positions 2, 3, 2 give index 0, 0, 1 and count 2, 1, 2.
    for (const ResultImageRecord& record : records)
        views.index.push_back(seen[record.fingerPosition]++);
    for (const ResultImageRecord& record : records)
        views.count.push_back(seen[record.fingerPosition]);
    return views;
}

int DistinctPositions(std::span<const ResultImageRecord> records)
{
    std::set<uint32_t> positions;
    for (const ResultImageRecord& record : records)
        positions.insert(record.fingerPosition);
    return int(positions.size());
}

uint16_t PixelsPerCm(uint16_t resolution, uint8_t scaleUnits)
{
    // Adding 0.5 before the cast rounds to nearest: 500 / 2.54 + 0.5 is 197.35, stored as 197.
    return scaleUnits == 1 ? uint16_t(resolution / 2.54 + 0.5) : resolution;
}

uint8_t Impression2005(uint8_t impressionType)
{
    return impressionType == kImpressionUnknown ? kImpressionFlat : impressionType;
}

void Tag(ByteWriter& writer, std::string_view threeCharacters)
{
    for (char c : threeCharacters.substr(0, 3))
        writer.U8(uint8_t(c));
    writer.U8(0);
}

void U48BE(ByteWriter& writer, uint64_t value)
{
    writer.U16BE(uint16_t(value >> 32));
    writer.U32BE(uint32_t(value));
}

void CaptureTime(ByteWriter& writer, const RecordTime& time)
{
    writer.U16BE(uint16_t(time.year));
    writer.U8(uint8_t(time.month));
    writer.U8(uint8_t(time.day));
    writer.U8(uint8_t(time.hour));
    writer.U8(uint8_t(time.minute));
    writer.U8(uint8_t(time.second));
    writer.U16BE(uint16_t(time.millisecond));
}

void GeneralHeader2011(ByteWriter& writer, std::string_view format, std::string_view version, size_t representations)
{
    Tag(writer, format);
    Tag(writer, version);
    // Placeholder for the length, at offset 8 after the two four-byte tags.
    writer.U32BE(0);
    writer.U16BE(uint16_t(representations));
    writer.U8(0); // certification flag
}

void RepresentationHead2011(ByteWriter& writer, uint32_t length, const ResultImageRecord& record, int representation,
                            const RecordTime& time)
{
    writer.U32BE(length);
    CaptureTime(writer, time);
    writer.U8(record.technology);
    writer.U16BE(record.vendorId);
    writer.U16BE(record.deviceType);
    writer.U8(0); // quality blocks
    writer.U8(uint8_t(record.fingerPosition));
    writer.U8(uint8_t(representation));
}

int Publish(CVXMTAlgorithm& matcher, const ByteWriter& writer, RecordOutput& out)
{
    // Tested before the copy, since the buffer has a fixed size; on failure both the buffer and
    // out stay untouched.
    if (writer.Size() > CVXMTAlgorithm::kRecordBufferSize)
        return VXRA_ERR_OUT_OF_MEMORY;
    uint8_t* buffer = matcher.RecordBuffer();
    std::memcpy(buffer, writer.Bytes().data(), writer.Size());
    out = {buffer, uint32_t(writer.Size()), 0};
    return 0;
}

} // namespace vx::records
