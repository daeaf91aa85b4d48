#pragma once
// ISO/IEC 19794-2 and -4 (2005 and 2011) and ANSI INCITS 378-2004 and 381-2004 finger records, written from
// result-image records with the device's matcher. Minutiae records extract a fresh template from every
// record's image; image records carry each image upright, uncompressed or coded as WSQ, JPEG 2000 or PNG.
// Multi-byte fields are big-endian.
//
// Finger positions are written as the records give them. Standard readers accept 0..10 in the 2005 and ANSI
// editions and 40..50 as well only in the 2011 ones: for a multi-finger code convert the per-finger records,
// for a single finger the main record.
//
// Threads: a conversion uses the matcher's work buffers and its record buffer; conversions for one matcher
// must not overlap, and the output of one is valid until the next.

#include "matcher/records/result_image_record.h"
#include "matcher/vxmt_algorithm.h"

#include <cstdint>
#include <span>

namespace vx {

enum RecordFormat : int
{
    kFormatIso19794_2_2005 = 0, // finger minutiae
    kFormatIso19794_4_2005 = 1, // finger image
    kFormatIso19794_2_2011 = 2,
    kFormatIso19794_4_2011 = 3,
    kFormatAnsi378_2004 = 4,
    kFormatAnsi381_2004 = 5,
};

// Compression argument of the image records.
enum RecordCompression : int
{
    kCompressionNone = 0,
    kCompressionWsq = 2,
    kCompressionJpeg2000 = 3, // ISO 19794-4:2005 only
    kCompressionPng = 6,
};

// Capture time of the 2011 records, UTC, read once per conversion by the caller.
struct RecordTime
{
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// The three output words: the record's address (in the matcher's record buffer), its length, 0.
struct RecordOutput
{
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    uint32_t reserved = 0;
};

// The most records of one call, and of one finger position in the formats whose view number has 4 bits.
constexpr int kMaxRecordsPerCall = 255;
constexpr int kMaxViewsPerPosition = 16;

// Writes the record of `format`. Returns 0 with `out` filled, or (out all zero):
//   -1   no records, more than 255, a record without pixels or with a side of 0, or (formats 0 and 4) more
//        than 16 records of one finger position;
//   -3   a compression the format does not support;
//   -305 an unknown format;
//   -501, -503, -504 the WSQ, PNG or JPEG 2000 coder failed;
//   -2   the record would not fit the 64 MiB record buffer.
// Throws std::bad_alloc when memory runs out.
int ConvertToStandardRecord(CVXMTAlgorithm& matcher, std::span<const ResultImageRecord> records, int compression,
                            int format, const RecordTime& time, RecordOutput& out);

// The writers by themselves (the same checks, but no format dispatch).
int VXMT_ConvertToISO19794_2_2005(CVXMTAlgorithm& matcher, std::span<const ResultImageRecord> records,
                                  RecordOutput& out);
int VXMT_ConvertToISO19794_2_2011(CVXMTAlgorithm& matcher, std::span<const ResultImageRecord> records,
                                  const RecordTime& time, RecordOutput& out);
int VXMT_ConvertToANSI378_2004(CVXMTAlgorithm& matcher, std::span<const ResultImageRecord> records, RecordOutput& out);
int VXMT_ConvertToISO19794_4_2005(CVXMTAlgorithm& matcher, std::span<const ResultImageRecord> records, int compression,
                                  RecordOutput& out);
int VXMT_ConvertToISO19794_4_2011(CVXMTAlgorithm& matcher, std::span<const ResultImageRecord> records, int compression,
                                  const RecordTime& time, RecordOutput& out);
int VXMT_ConvertToANSI381_2004(CVXMTAlgorithm& matcher, std::span<const ResultImageRecord> records, int compression,
                               RecordOutput& out);

} // namespace vx
