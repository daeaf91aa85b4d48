#pragma once
// What the six record writers share: argument checks, view numbering, resolution units and the fields that
// several layouts lay out alike.

#include "common/byte_writer.h"
#include "matcher/records/standard_records.h"

#include <string_view>
#include <vector>

namespace vx::records {

// -1 unless 1..255 records each with pixels and both sides above 0 (and, with viewLimit, at most that many
// records of one position); else 0.
int CheckRecords(std::span<const ResultImageRecord> records, int viewLimit);

// For each record, how many earlier records of the call have its finger position, and how many it has in all.
struct ViewNumbers
{
    std::vector<int> index;
    std::vector<int> count;
};
ViewNumbers NumberViews(std::span<const ResultImageRecord> records);
int DistinctPositions(std::span<const ResultImageRecord> records);

// trunc(ppi / 2.54 + 0.5) for a record in pixels per inch; other units pass unchanged.
uint16_t PixelsPerCm(uint16_t resolution, uint8_t scaleUnits);

// Only the 2011 editions define impression type 29; the older 4-bit and byte fields get 0 for it.
uint8_t Impression2005(uint8_t impressionType);

// A four-byte format identifier or version: three characters and a zero.
void Tag(ByteWriter& writer, std::string_view threeCharacters);
void U48BE(ByteWriter& writer, uint64_t value);
void CaptureTime(ByteWriter& writer, const RecordTime& time);

// The general header of the 2011 editions up to its certification flag; the length (at offset 8, 4 bytes) is
// patched when the record is complete.
void GeneralHeader2011(ByteWriter& writer, std::string_view format, std::string_view version, size_t representations);

// The start of a finger representation of the 2011 editions: its length, the capture time and device, no
// quality blocks, the finger position and the representation number.
void RepresentationHead2011(ByteWriter& writer, uint32_t length, const ResultImageRecord& record, int representation,
                            const RecordTime& time);

// Copies the finished record into the matcher's record buffer: 0, or -2 when it does not fit.
int Publish(CVXMTAlgorithm& matcher, const ByteWriter& writer, RecordOutput& out);

} // namespace vx::records
