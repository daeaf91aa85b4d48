// Device properties: numbered settings whose values travel as text. Ids 0 to 9 are the scanner's own
// property strings; the rest are fields of the capture settings, described by one table.

#include "capture/main_capture.h"

#include "VexoriaStatus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace vx::capture {

namespace {

enum class Form
{
    Number, // "%d", read with atoi; accepted within [low, high]
    Flag,   // "TRUE" / "FALSE"
    Pair,   // "%d %d", two numbers within [low, high], the first not above the second
};

enum class Setter
{
    Public,   // any caller
    Reserved, // only the maintenance entry, with access level 2 or more
    ReadOnly, // -3
};

using FieldOf = int* (*)(CMainCapture&);

struct PropertyRow
{
    int id;
    Form form;
    Setter setter;
    FieldOf field;
    int low = 0;
    int high = 0;
    // Device types (bits 1 << type) on which the id is refused; get answers "0" with -3 when zeroTextRefusal.
    unsigned excludedTypes = 0;
    bool zeroTextRefusal = false;
};

constexpr unsigned Types(std::initializer_list<int> types)
{
    unsigned mask = 0;
    for (int type : types)
        mask |= 1u << type;
    return mask;
}

constexpr unsigned kNoRollTypes = Types({7, 8, 9, 13, 14});
constexpr unsigned kNoLightRangeGet = Types({8, 9, 10});

// clang-format off
const PropertyRow kRows[] = {
    {10, Form::Number, Setter::ReadOnly, [](CMainCapture& e) { return &e.m_DeviceInfo.geometry.imageWidth; }},
    {11, Form::Number, Setter::ReadOnly, [](CMainCapture& e) { return &e.m_DeviceInfo.geometry.imageHeight; }},
    {12, Form::Number, Setter::Public, [](CMainCapture& e) { return &e.m_CaptureProps.limits.holdTimeMs; }, -2147483647, 2147483647},
    {13, Form::Number, Setter::Public, [](CMainCapture& e) { return &e.m_CaptureProps.finishing.enhanceOffset; }, -5, 5},
    {14, Form::Number, Setter::ReadOnly, [](CMainCapture& e) { return &e.m_DeviceInfo.defaults.property14Value; }},
    {16, Form::Number, Setter::Public, [](CMainCapture& e) { return &e.m_CaptureProps.limits.frameFailureLimit; }, 0, 120},
    {18, Form::Number, Setter::Public, [](CMainCapture& e) { return &e.m_CaptureProps.roll.rollOption18; }, 10, 30, kNoRollTypes, true},
    {19, Form::Number, Setter::Public, [](CMainCapture& e) { return &e.m_CaptureProps.roll.rollOption19; }, 0, 1, kNoRollTypes, true},
    {20, Form::Number, Setter::Public, [](CMainCapture& e) { return &e.m_CaptureProps.roll.rollOption20; }, 0, 2, kNoRollTypes, true},
    {25, Form::Number, Setter::ReadOnly, [](CMainCapture& e) { return &e.m_CaptureProps.other.property25Value; }},
    {28, Form::Number, Setter::ReadOnly, [](CMainCapture& e) { return &e.m_DeviceInfo.geometry.rollWidth; }, 0, 0, kNoRollTypes, true},
    {29, Form::Number, Setter::ReadOnly, [](CMainCapture& e) { return &e.m_DeviceInfo.geometry.rollHeight; }, 0, 0, kNoRollTypes, true},
    {30, Form::Flag, Setter::Public, [](CMainCapture& e) { return &e.m_CaptureProps.finishing.rawImageMode; }},
    {37, Form::Flag, Setter::Public, [](CMainCapture& e) { return &e.m_CaptureProps.finishing.analysisOption37; }, 0, 0, kNoRollTypes},
    {42, Form::Number, Setter::Public, [](CMainCapture& e) { return &e.m_CaptureProps.spoof.padLevel; }, 1, 6},
    {45, Form::Number, Setter::Public, [](CMainCapture& e) { return &e.m_CaptureProps.other.property45Value; }, 0, 1},
    {46, Form::Number, Setter::Public, [](CMainCapture& e) { return &e.m_CaptureProps.finishing.property46Value; }, 0, 3},
    {50, Form::Flag, Setter::Public, [](CMainCapture& e) { return &e.m_CaptureProps.spoof.property50Flag; }},
    {402, Form::Pair, Setter::Reserved, [](CMainCapture& e) { return e.m_CaptureProps.light.lightRange402; }, 30, 150, kNoLightRangeGet},
    {403, Form::Pair, Setter::Reserved, [](CMainCapture& e) { return e.m_CaptureProps.light.lightRange403; }, 30, 150, kNoLightRangeGet},
    {406, Form::Flag, Setter::Reserved, [](CMainCapture& e) { return &e.m_CaptureProps.other.property406Flag; }},
    {407, Form::Number, Setter::Reserved, [](CMainCapture& e) { return &e.m_CaptureProps.other.property407Value; }, 1, 10},
    {408, Form::Flag, Setter::Reserved, [](CMainCapture& e) { return &e.m_CaptureProps.other.property408Flag; }},
};
// clang-format on

const PropertyRow* FindRow(int id)
{
    for (const PropertyRow& row : kRows)
        if (row.id == id)
            return &row;
    return nullptr;
}

bool IsDeviceStringId(int id)
{
    return id >= 0 && id <= 9 && id != PropertyId::DeviceString5;
}

bool ReadFlag(const char* text, int& value)
{
    if (std::strcmp(text, "TRUE") == 0)
        value = 1;
    else if (std::strcmp(text, "FALSE") == 0)
        value = 0;
    else
        return false;
    return true;
}

bool ReadPair(const char* text, int low, int high, int (&pair)[2])
{
    char rest = 0;
    int first = 0;
    int second = 0;
    if (std::sscanf(text, "%d %d %c", &first, &second, &rest) != 2)
        return false;
    if (first < low || second > high || first > second || second < low || first > high)
        return false;
    pair[0] = first;
    pair[1] = second;
    return true;
}

void WriteRowValue(const PropertyRow& row, int* field, char* text)
{
    if (row.form == Form::Flag)
        std::snprintf(text, kDeviceStringSize, "%s", *field ? "TRUE" : "FALSE");
    else if (row.form == Form::Pair)
        std::snprintf(text, kDeviceStringSize, "%d %d", field[0], field[1]);
    else
        std::snprintf(text, kDeviceStringSize, "%d", *field);
}

int SetRowValue(const PropertyRow& row, int* field, const char* text)
{
    int value = 0;
    switch (row.form) {
    case Form::Flag:
        if (!ReadFlag(text, value))
            return VXRA_ERR_INVALID_PARAMETER;
        *field = value;
        return VXRA_OK;
    case Form::Pair: {
        int pair[2] = {};
        if (!ReadPair(text, row.low, row.high, pair))
            return VXRA_ERR_INVALID_PARAMETER;
        field[0] = pair[0];
        field[1] = pair[1];
        return VXRA_OK;
    }
    case Form::Number:
        value = std::atoi(text);
        if (value < row.low || value > row.high)
            return VXRA_ERR_INVALID_PARAMETER;
        *field = value;
        return VXRA_OK;
    }
    return VXRA_ERR_INVALID_PARAMETER;
}

bool Excluded(const PropertyRow& row, int deviceType)
{
    return deviceType >= 0 && deviceType < 32 && (row.excludedTypes & (1u << deviceType)) != 0;
}

} // namespace

int CMainCapture::Main_GetProperty(int id, char* text)
{
    std::memset(text, 0, kDeviceStringSize);
    if (IsDeviceStringId(id))
        return _GetDevicePropertyString(id, text);
    const int type = m_DeviceInfo.identity.deviceType;
    switch (id) {
    case PropertyId::DeviceString5:
        std::snprintf(text, kDeviceStringSize, "%s", "0");
        return VXRA_ERR_NOT_SUPPORTED;
    case PropertyId::PowerSaveMode:
        std::snprintf(text, kDeviceStringSize, "%s", m_CaptureProps.sensor.powerSaveMode ? "TRUE" : "FALSE");
        return VXRA_OK;
    case PropertyId::CaptureTimeout:
        std::snprintf(text, kDeviceStringSize, "%d", m_CaptureProps.limits.captureTimeoutSec);
        return VXRA_OK;
    case PropertyId::MinAreaLevel:
        std::snprintf(text, kDeviceStringSize, "%d", m_CaptureProps.limits.minAreaLevel);
        return VXRA_OK;
    case PropertyId::TouchOnFinger:
        std::snprintf(text, kDeviceStringSize, "%s", m_CaptureProps.tof.touchOnFinger ? "TRUE" : "FALSE");
        return VXRA_OK;
    case PropertyId::BestFrameMode:
        std::snprintf(text, kDeviceStringSize, "%s", m_CaptureProps.tof.bestFrameMode ? "TRUE" : "FALSE");
        return VXRA_OK;
    case PropertyId::DeviceIndex:
        std::snprintf(text, kDeviceStringSize, "%d", m_State.deviceIndex.load());
        return VXRA_OK;
    case PropertyId::LivenessLibraryLoaded:
        std::snprintf(text, kDeviceStringSize, "%s", "FALSE"); // the liveness library is not loaded by this build
        return VXRA_OK;
    case PropertyId::PadEnabled:
        std::snprintf(text, kDeviceStringSize, "%s", m_CaptureProps.spoof.padEnabled ? "TRUE" : "FALSE");
        return VXRA_OK;
    case PropertyId::ImageEncryption:
    case PropertyId::EncryptedView: {
        if (!IsEncryptionSwitchable())
            return VXRA_ERR_NOT_SUPPORTED;
        const EncryptionSettings& encryption = m_CaptureProps.encryption;
        const int on = id == PropertyId::ImageEncryption ? encryption.imageEncryption : encryption.encryptedView;
        std::snprintf(text, kDeviceStringSize, "%s", on ? "TRUE" : "FALSE");
        return VXRA_OK;
    }
    default:
        break;
    }
    const PropertyRow* row = FindRow(id);
    if (row == nullptr) {
        if (id < 26 || id > 27)
            std::snprintf(text, kDeviceStringSize, "%s", "0");
        return VXRA_ERR_NOT_SUPPORTED;
    }
    if (Excluded(*row, type)) {
        if (row->zeroTextRefusal)
            std::snprintf(text, kDeviceStringSize, "%s", "0");
        return VXRA_ERR_NOT_SUPPORTED;
    }
    WriteRowValue(*row, row->field(*this), text);
    return VXRA_OK;
}

int CMainCapture::Main_SetProperty(int id, const char* text, int length, int reserved, int level)
{
    // Strings 3 and 4 are binary calibration forms: all 8 or 13 bytes go out unchanged.
    if (id == PropertyId::DeviceString3 || id == PropertyId::DeviceString4)
        return _SetDevicePropertyString(id, reinterpret_cast<const uint8_t*>(text), length);
    if (id >= 0 && id <= 9) {
        if (!reserved)
            return VXRA_ERR_NOT_SUPPORTED;
        const int textLength = static_cast<int>(std::strlen(text));
        if (textLength == 0 || textLength >= 32)
            return VXRA_ERR_INVALID_PARAMETER;
        const bool written = id == 1 || id == 8 || id == 9;
        if (!written)
            return VXRA_OK;
        if (level < 3)
            return VXRA_ERR_NOT_SUPPORTED;
        return _SetDevicePropertyString(id, reinterpret_cast<const uint8_t*>(text), textLength);
    }
    int value = 0;
    TouchOnFingerSettings& tof = m_CaptureProps.tof;
    switch (id) {
    case PropertyId::PowerSaveMode:
        if (!ReadFlag(text, value))
            return VXRA_ERR_INVALID_PARAMETER;
        m_CaptureProps.sensor.powerSaveMode = value;
        if (value && !m_State.inCaptureStep && m_State.platenState == 0)
            _SensorOff();
        if (!value && m_State.ready && !m_State.inCaptureStep) {
            const FrameGeometry& geometry = m_DeviceInfo.geometry;
            _SensorOff();
            _SensorOn();
            _InitializeCamera(geometry.cropX, geometry.cropY, geometry.rawWidth, geometry.rawHeight);
        }
        return VXRA_OK;
    case PropertyId::CaptureTimeout:
        value = std::atoi(text);
        if (value != -1 && (value < 10 || value > 3600))
            return VXRA_ERR_INVALID_PARAMETER;
        m_CaptureProps.limits.captureTimeoutSec = value;
        return VXRA_OK;
    case PropertyId::MinAreaLevel:
        value = std::atoi(text);
        if (value < 0 || value > 12)
            return VXRA_ERR_INVALID_PARAMETER;
        m_CaptureProps.limits.minAreaLevel = value;
        m_CaptureProps.limits.minFingerArea = (value + 5) * 100;
        return VXRA_OK;
    case PropertyId::TouchOnFinger:
        if (m_DeviceInfo.identity.deviceType != kDeviceTypeOrvello)
            return VXRA_ERR_NOT_SUPPORTED;
        if (!ReadFlag(text, value))
            return VXRA_ERR_INVALID_PARAMETER;
        if (value && tof.bestFrameMode)
            return VXRA_ERR_LOCKED;
        tof.touchOnFinger = value;
        return VXRA_OK;
    case PropertyId::BestFrameMode:
        if (m_DeviceInfo.identity.deviceType == kDeviceTypeTumar)
            return VXRA_ERR_NOT_SUPPORTED;
        if (!ReadFlag(text, value))
            return VXRA_ERR_INVALID_PARAMETER;
        // Touch-on-finger is kept aside only when the mode really changes, so a repeat loses nothing.
        if (value && !tof.bestFrameMode) {
            tof.savedTouchOnFinger = tof.touchOnFinger;
            tof.touchOnFinger = 0;
        } else if (!value && tof.bestFrameMode) {
            tof.touchOnFinger = tof.savedTouchOnFinger;
        }
        tof.bestFrameMode = value;
        return VXRA_OK;
    case PropertyId::PadEnabled:
        m_CaptureProps.spoof.padEnabled = 0;
        return std::strcmp(text, "FALSE") == 0 ? VXRA_OK : VXRA_ERR_MISSING_RESOURCE;
    case PropertyId::ImageEncryption:
        if (!IsEncryptionSwitchable())
            return VXRA_ERR_NOT_SUPPORTED;
        if (!ReadFlag(text, value))
            return VXRA_ERR_INVALID_PARAMETER;
        return SetImageEncryption(value);
    case PropertyId::EncryptedView:
        if (!IsEncryptionSwitchable())
            return VXRA_ERR_NOT_SUPPORTED;
        if (!ReadFlag(text, value))
            return VXRA_ERR_INVALID_PARAMETER;
        m_CaptureProps.encryption.encryptedView = value;
        return VXRA_OK;
    default:
        break;
    }
    const PropertyRow* row = FindRow(id);
    if (row == nullptr || row->setter == Setter::ReadOnly || Excluded(*row, m_DeviceInfo.identity.deviceType))
        return VXRA_ERR_NOT_SUPPORTED;
    if (row->setter == Setter::Reserved && (!reserved || level < 2))
        return VXRA_ERR_NOT_SUPPORTED;
    return SetRowValue(*row, row->field(*this), text);
}

} // namespace vx::capture
