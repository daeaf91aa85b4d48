#pragma once
// The decoding of the factory calibration block: 61 bytes, as the engine read them from the scanner's EEPROM
// or a property string. Portable: the engine decides where the bytes come from, this decides what they say.

#include "common/capture_properties.h"

#include <cstdint>

namespace vx::capture {

enum class CalibrationParse
{
    Valid,
    NotValid,
    BadEndMarker // the block's own end marker, or its extension's, is not where its length puts it
};

// True when the block starts with either marker of the new form.
bool HasCalibrationMarker(const uint8_t* block);
// True when the block is of the new form with its end marker in place and a matching checksum.
bool IsIntactNewCalibration(const uint8_t* block);

// The old form (property string 3): a big-endian version and the fields that version carries. A version
// above 255 is text, not a block: valid and all zero.
CalibrationParse ParseOldCalibration(const uint8_t* block, CalibrationInfo& info);

struct NewCalibration
{
    CalibrationParse parse = CalibrationParse::NotValid;
    bool adaptiveMarker = false; // the block starts with the marker of the adaptive-exposure scanners
    bool hasExtension = false;   // version 5 or later with an extension of version 6 or later
};
// The new form; `info` is filled when the block's checksum holds, and its extension fields when the
// extension's does.
NewCalibration ParseNewCalibration(const uint8_t* block, CalibrationInfo& info);

} // namespace vx::capture
