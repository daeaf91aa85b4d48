// The factory calibration block: 61 bytes at EEPROM 0x1FC0 (or the old form in property string 3), read once
// at open into the capture settings. A block that fails its checks leaves the fallback values (-1).

#include "capture/main_capture.h"

#include "VexoriaStatus.h"
#include "common/byte_reader.h"

#include <cstdio>
#include <cstring>

namespace vx::capture {

namespace {

constexpr int kBlockAddress = 0x1FC0;
constexpr uint8_t kMarker = 0xF1;
constexpr uint8_t kAdaptiveMarker = 0xF4;
constexpr uint8_t kEndMarker = 0xF2;
constexpr int kExtensionFirstVersion = 6;
constexpr int kLargestExtension = kRawCalibrationSize - 18; // 16 + L and 17 + L stay inside the block

int16_t Big16(const uint8_t* bytes)
{
    return static_cast<int16_t>(bytes[0] << 8 | bytes[1]);
}

uint8_t ByteSum(const uint8_t* bytes, int first, int last)
{
    unsigned sum = 0;
    for (int i = first; i <= last; ++i)
        sum += bytes[i];
    return static_cast<uint8_t>(sum);
}

bool HasMarker(const uint8_t* block)
{
    return block[0] == kMarker || block[0] == kAdaptiveMarker;
}

// Where each version keeps its end marker and checksum, and the last byte the checksum covers.
struct VersionLayout
{
    int version;
    int endMarkerAt;
    int checksumAt;
};
constexpr VersionLayout kLayouts[] = {{3, 12, 11}, {4, 13, 12}, {5, 17, 16}};

const VersionLayout* LayoutOf(int version)
{
    const int key = version >= 5 ? 5 : version;
    for (const VersionLayout& layout : kLayouts)
        if (layout.version == key)
            return &layout;
    return nullptr;
}

bool IsIntactNewForm(const uint8_t* block)
{
    const VersionLayout* layout = HasMarker(block) ? LayoutOf(Big16(block + 1)) : nullptr;
    return layout != nullptr && block[layout->endMarkerAt] == kEndMarker &&
           ByteSum(block, 1, layout->checksumAt - 1) == block[layout->checksumAt];
}

enum class Parse
{
    Valid,
    NotValid,
    BadEndMarker
};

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
    info.version = block[19];
    info.AT_Sign = static_cast<int8_t>(block[20]);
    info.AT_Diff = Big16(block + 21);
    info.AT_Slope = Big16(block + 23);
    info.AT_OffSign = static_cast<int8_t>(block[25]);
    info.AT_OffDiff = Big16(block + 26);
    info.AT_OffSlope = Big16(block + 28);
}

Parse ParseOldForm(const uint8_t* block, CalibrationInfo& info)
{
    const int version = static_cast<uint16_t>(Big16(block));
    if (version > 255)
        return Parse::Valid; // text where the old form would be: all zero, and valid
    if (version == 0)
        return Parse::NotValid;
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
    return Parse::Valid;
}

Parse ParseNewForm(CMainCapture& engine, const uint8_t* block)
{
    CalibrationInfo& info = engine.m_CaptureProps.calibration;
    engine.m_CalibClamp.adaptiveAtofDefault =
        block[0] == kAdaptiveMarker && engine.m_DeviceInfo.identity.deviceType == kDeviceTypeZeph7 ? 1 : 0;
    const int version = Big16(block + 1);
    const VersionLayout* layout = version >= 3 ? LayoutOf(version) : nullptr;
    if (layout == nullptr)
        return Parse::NotValid;
    if (block[layout->endMarkerAt] != kEndMarker)
        return Parse::BadEndMarker;
    if (ByteSum(block, 1, layout->checksumAt - 1) != block[layout->checksumAt])
        return Parse::NotValid;
    ParseCommonFields(block, info);
    info.ppi_ver = version == 3 ? info.ppi_hor : static_cast<int8_t>(block[10]);
    info.spoof = version == 3 ? 0 : block[11];
    if (version >= 5)
        std::snprintf(info.minimumLibraryVersion, sizeof info.minimumLibraryVersion, "%d.%d.%d.%d", block[12],
                      block[13], block[14], block[15]);
    Parse parse = Parse::Valid;
    if (version >= 5 && block[19] >= kExtensionFirstVersion) {
        engine.m_DeviceInfo.identity.firmwareVersion = engine._GetFirmwareVersion(true);
        const int length = static_cast<int8_t>(block[18]);
        if (length > kLargestExtension)
            parse = Parse::BadEndMarker; // its checksum and end marker would lie outside the block
        else if (length >= 1 && block[17 + length] != kEndMarker)
            parse = Parse::BadEndMarker;
        else if (length >= 2 && ByteSum(block, 18, 15 + length) == block[16 + length])
            ParseExtension(block, info);
    }
    engine._TraceLog(VXRA_OK,
                     "Calibration Info New (ver:%2X, min:%d, max:%d, pos_row:%d, pos_col:%d, ppi_hor:%d, ppi_ver:%d, "
                     "spoof:%d, minSDK:%s)",
                     info.version, info.min, info.max, info.pos_row, info.pos_col, info.ppi_hor, info.ppi_ver,
                     info.spoof, info.minimumLibraryVersion);
    return parse;
}

} // namespace

// The block's own place first; then the new form in property string 4, then the old one in string 3.
int CMainCapture::_ReadCalibrationInfo()
{
    CalibrationInfo& info = m_CaptureProps.calibration;
    uint8_t* block = m_CaptureProps.rawCalibration;
    info = CalibrationInfo{};
    Parse parse = Parse::NotValid;
    int status = m_DeviceInfo.identity.deviceType == kDeviceTypeCamera
                     ? ReadCameraCalibration(block, kRawCalibrationSize)
                     : _ReadEEPROM(kBlockAddress, block, kRawCalibrationSize);
    // A property read clears a whole string buffer: it goes aside, and the block keeps its 61 bytes.
    char text[kDeviceStringSize];
    if (status == VXRA_OK && !IsIntactNewForm(block)) {
        status = _GetDevicePropertyString(PropertyId::DeviceString4, text);
        if (status == VXRA_OK)
            std::memcpy(block, text, kRawCalibrationSize);
        if (status == VXRA_OK && !HasMarker(block)) {
            status = _GetDevicePropertyString(PropertyId::DeviceString3, text);
            if (status == VXRA_OK) {
                std::memcpy(block, text, kRawCalibrationSize);
                parse = ParseOldForm(block, info);
            }
        }
    }
    if (status == VXRA_OK && HasMarker(block))
        parse = ParseNewForm(*this, block);
    _ClampCalibration();
    if (parse != Parse::Valid) {
        info = CalibrationInfo{};
        info.version = info.min = info.max = -1;
    }
    if (status == VXRA_OK && parse == Parse::BadEndMarker)
        return VXRA_ERR_CALIBRATION_DATA;
    return status;
}

bool CMainCapture::_ClampCalibration()
{
    const int type = m_DeviceInfo.identity.deviceType;
    if (type != kDeviceTypeTumar && type != kDeviceTypeZeph7)
        return false;
    m_CalibClamp.minimum = type == kDeviceTypeTumar ? 450 : 1700;
    m_CalibClamp.maximum = type == kDeviceTypeTumar ? 600 : 2150;
    CalibrationInfo& info = m_CaptureProps.calibration;
    const int16_t oldMin = info.min;
    const int16_t oldMax = info.max;
    int shift = 0;
    if (info.min < m_CalibClamp.minimum)
        shift = m_CalibClamp.minimum - info.min;
    else if (info.min > m_CalibClamp.maximum)
        shift = m_CalibClamp.maximum - info.min;
    info.min = static_cast<int16_t>(info.min + shift);
    info.max = static_cast<int16_t>(info.max + shift);
    const int lowest = info.min + 539; // min + 539.5, truncated
    const int highest = info.min + 664;
    if (info.max < lowest)
        info.max = static_cast<int16_t>(lowest);
    else if (info.max > highest)
        info.max = static_cast<int16_t>(highest);
    return info.min != oldMin || info.max != oldMax;
}

} // namespace vx::capture
