/*
 * Raw calibration bytes are checked and decoded into a CalibrationInfo, without any access to the
 * device. The two predicates let a caller choose between the old and the new form before parsing.
 * In the new form the end marker and then the checksum must hold before any field is written, so a
 * block that fails leaves the caller's record as it was. An extension is checked separately, after
 * the common fields are stored. Every block passed in must have kRawCalibrationSize bytes, since
 * the offsets are fixed.
 */
#include "capture/calibration_parse.h"

#include <cstdio>

namespace vx::capture {

namespace {

constexpr uint8_t kMarker = 0xF1;
constexpr uint8_t kAdaptiveMarker = 0xF4;
constexpr uint8_t kEndMarker = 0xF2;
constexpr int kExtensionFirstVersion = 6;
constexpr int kLargestExtension = kRawCalibrationSize - 18; // 16 + L and 17 + L stay inside the block

// High byte first and signed: 0x01 0xC2 is 450, 0xFF 0xFF is -1.
int16_t Big16(const uint8_t* bytes)
{
    return static_cast<int16_t>(bytes[0] << 8 | bytes[1]);
}

// Both ends are included and the sum wraps at 256. Callers start at byte 1, so the start marker is
// not covered.
uint8_t ByteSum(const uint8_t* bytes, int first, int last)
{
    unsigned sum = 0;
    for (int i = first; i <= last; ++i)
        sum += bytes[i];
    return static_cast<uint8_t>(sum);
}

// Where each version keeps its end marker and checksum, and the last byte the checksum covers.
struct VersionLayout
{
    int version;
    int endMarkerAt;
    int checksumAt;
};
// For version 3, bytes 1 to 10 are summed, the sum is at 11 and the end marker at 12.
constexpr VersionLayout kLayouts[] = {{3, 12, 11}, {4, 13, 12}, {5, 17, 16}};

const VersionLayout* LayoutOf(int version)
{
    // Versions above 5 share the layout of 5; those below 3, negative ones included, match nothing
    // and give null.
    const int key = version >= 5 ? 5 : version;
    for (const VersionLayout& layout : kLayouts)
        if (layout.version == key)
            return &layout;
    return nullptr;
}

void ParseCommonFields(const uint8_t* block, CalibrationInfo& info)
{
    info.version = Big16(block + 1);
    info.min = Big16(block + 3);
    info.max = Big16(block + 5);
    info.pos_row = static_cast<int8_t>(block[7]);
    info.pos_col = static_cast<int8_t>(block[8]);
    info.ppi_hor = static_cast<int8_t>(block[9]);
}

void ParseExtension(const uint8_t* block, CalibrationInfo& info)
{
    // Replaces the block's own version, so a version 5 block with a version 6 extension reports 6.
    info.version = block[19];
    info.AT_Sign = static_cast<int8_t>(block[20]);
    info.AT_Diff = Big16(block + 21);
    info.AT_Slope = Big16(block + 23);
    info.AT_OffSign = static_cast<int8_t>(block[25]);
    info.AT_OffDiff = Big16(block + 26);
    info.AT_OffSlope = Big16(block + 28);
}

} // namespace

bool HasCalibrationMarker(const uint8_t* block)
{
    return block[0] == kMarker || block[0] == kAdaptiveMarker;
}

bool IsIntactNewCalibration(const uint8_t* block)
{
    const VersionLayout* layout = HasCalibrationMarker(block) ? LayoutOf(Big16(block + 1)) : nullptr;
    return layout != nullptr && block[layout->endMarkerAt] == kEndMarker &&
           ByteSum(block, 1, layout->checksumAt - 1) == block[layout->checksumAt];
}

CalibrationParse ParseOldCalibration(const uint8_t* block, CalibrationInfo& info)
{
    // Read as unsigned so that text with a high first byte counts as above 255 and not as
    // negative: 0xF101 is 61697.
    const int version = static_cast<uint16_t>(Big16(block));
    if (version > 255)
        return CalibrationParse::Valid; // text where the old form would be: all zero, and valid
    if (version == 0)
        return CalibrationParse::NotValid;
    info.version = static_cast<int16_t>(version);
    info.min = Big16(block + 2);
    info.max = Big16(block + 4);
    if (version >= 2) {
        info.pos_row = static_cast<int8_t>(block[6]);
        info.pos_col = static_cast<int8_t>(block[7]);
    }
    if (version >= 3) {
        info.ppi_hor = static_cast<int8_t>(block[8]);
        info.ppi_ver = static_cast<int8_t>(block[9]);
    }
    return CalibrationParse::Valid;
}

NewCalibration ParseNewCalibration(const uint8_t* block, CalibrationInfo& info)
{
    NewCalibration result;
    result.adaptiveMarker = block[0] == kAdaptiveMarker;
    const int version = Big16(block + 1);
    const VersionLayout* layout = version >= 3 ? LayoutOf(version) : nullptr;
    if (layout == nullptr)
        return result;
    if (block[layout->endMarkerAt] != kEndMarker) {
        result.parse = CalibrationParse::BadEndMarker;
        return result;
    }
    // The result still holds its default, NotValid.
    if (ByteSum(block, 1, layout->checksumAt - 1) != block[layout->checksumAt])
        return result;
    ParseCommonFields(block, info);
    info.ppi_ver = version == 3 ? info.ppi_hor : static_cast<int8_t>(block[10]);
    // Version 3 has its checksum at byte 11, so there is no spoof value to read.
    info.spoof = version == 3 ? 0 : block[11];
    if (version >= 5)
        std::snprintf(info.minimumLibraryVersion, sizeof info.minimumLibraryVersion, "%d.%d.%d.%d", block[12],
                      block[13], block[14], block[15]);
    result.parse = CalibrationParse::Valid;
    // Byte 19 lies beyond the bytes summed so far, so the extension needs the checks below.
    result.hasExtension = version >= 5 && block[19] >= kExtensionFirstVersion;
    if (!result.hasExtension)
        return result;
    // Signed, so a byte from 0x80 up is negative; like 0, it passes every test below and leaves
    // the block Valid without extension fields. With length 14 the end marker is at 31 and bytes
    // 18 to 29 are summed against byte 30. A wrong sum also keeps Valid and only skips the
    // extension fields.
    const int length = static_cast<int8_t>(block[18]);
    if (length > kLargestExtension)
        result.parse = CalibrationParse::BadEndMarker; // its checksum and end marker would lie outside the block
    else if (length >= 1 && block[17 + length] != kEndMarker)
        result.parse = CalibrationParse::BadEndMarker;
    else if (length >= 2 && ByteSum(block, 18, 15 + length) == block[16 + length])
        ParseExtension(block, info);
    return result;
}

} // namespace vx::capture
