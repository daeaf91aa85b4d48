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
    Number,  // "%d", read with atoi; accepted within [low, high]
    Flag,    // "TRUE" / "FALSE"
    Pair,    // "%d %d", two numbers within [low, high], the first not above the second
    List,    // "%d %d %d %d %d", five numbers within [low, high], none below the one before it
    ZeroOne, // exactly "0" or "1"
    Short,   // a number of at most two characters
    Lenient, // a number; one outside [low, high] is ignored with success
};

enum class Setter
{
    Public,   // any caller
    Reserved, // only the maintenance entry, with access level 2 or more
    ReadOnly, // -3
};

using FieldOf = int* (*)(CMainCapture&);
using Availability = bool (*)(const CMainCapture&);
using ChangeHook = void (*)(CMainCapture&);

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
    unsigned getExcludedTypes = 0;    // refused for get only, beside excludedTypes
    Availability available = nullptr; // a further test of the scanner (feature, firmware); null: none
    Availability settable = nullptr;  // a further test for set only
    bool setWhileStepping = true;     // false: set answers -10 while the capture thread steps
    bool getWhileStepping = true;     // false: get answers -10 while the capture thread steps
    ChangeHook changed = nullptr;     // runs after a set that changed the value
};

constexpr unsigned Types(std::initializer_list<int> types)
{
    unsigned mask = 0;
    for (int type : types)
        mask |= 1u << type;
    return mask;
}

constexpr unsigned Only(std::initializer_list<int> types)
{
    return ~Types(types);
}

constexpr unsigned kNoRollTypes = Types({7, 8, 9, 13, 14});
constexpr unsigned kNoLightRangeGet = Types({8, 9, 10});
constexpr unsigned kLightRangeSetTypes = Types({1, 2, 3, 5, 6, 7, 11, 12, 13, 14});
constexpr unsigned kLargeAreaTypes = Only({kDeviceTypeTumar, kDeviceTypeZeph7});
constexpr unsigned kTumarOnly = Only({kDeviceTypeTumar});

// The TUMAR firmware words (packed with the build byte) between which property 49 exists.
constexpr int kProperty49FirmwareFirst = 0x3000000;
constexpr int kProperty49FirmwareEnd = 0x3020000;

bool HasAnalogTouch(const CMainCapture& engine)
{
    return engine.m_DeviceInfo.features.bATOF != 0;
}

bool HasProperty49(const CMainCapture& engine)
{
    const int firmware = engine.m_DeviceInfo.identity.firmwareVersion;
    return firmware >= kProperty49FirmwareFirst && firmware < kProperty49FirmwareEnd;
}

bool TakesPreviewLevel(const CMainCapture& engine)
{
    return (Types({1, 2, 3, 5, 6, 7}) & (1u << engine.m_DeviceInfo.identity.deviceType)) != 0;
}

// Type 4 answers its light ranges but takes no new ones.
bool TakesLightRange(const CMainCapture& engine)
{
    return (kLightRangeSetTypes & (1u << engine.m_DeviceInfo.identity.deviceType)) != 0;
}

// A changed touch-on-finger switch is applied by the next capture start's camera set-up.
void SetUpCameraAgain(CMainCapture& engine)
{
    engine.m_State.cameraSetupPending = 1;
}

void SetUpCameraAgainForRolls(CMainCapture& engine)
{
    if (engine.m_CaptureProps.request.imageType == 1)
        engine.m_State.cameraSetupPending = 1;
}

// On TUMAR a new minimum roll width reaches the roll under way, from the capture thread's next roll step.
void NoteRollMinimumChanged(CMainCapture& engine)
{
    if (engine.m_DeviceInfo.identity.deviceType == kDeviceTypeTumar)
        engine.m_Capture.rollMinimumChanged = 1;
}

void NoteProperty49Changed(CMainCapture& engine)
{
    engine.m_CaptureProps.other.property49Changed = 1;
}

// clang-format off
const PropertyRow kRows[] = {
    {10, Form::Number, Setter::ReadOnly, [](CMainCapture& e) { return &e.m_DeviceInfo.geometry.imageWidth; }},
    {11, Form::Number, Setter::ReadOnly, [](CMainCapture& e) { return &e.m_DeviceInfo.geometry.imageHeight; }},
    {12, Form::Number, Setter::Public, [](CMainCapture& e) { return &e.m_CaptureProps.limits.holdTimeMs; }, -2147483647, 2147483647},
    {13, Form::Number, Setter::Public, [](CMainCapture& e) { return &e.m_CaptureProps.finishing.enhanceOffset; }, -5, 5},
    {14, Form::Number, Setter::ReadOnly, [](CMainCapture& e) { return &e.m_DeviceInfo.defaults.property14Value; }},
    {16, Form::Number, Setter::Public, [](CMainCapture& e) { return &e.m_CaptureProps.limits.frameFailureLimit; }, 0, 120},
    {.id = 18, .form = Form::Number, .setter = Setter::Public, .field = [](CMainCapture& e) { return &e.m_CaptureProps.roll.rollOption18; },
     .low = 10, .high = 30, .excludedTypes = kNoRollTypes, .zeroTextRefusal = true, .changed = NoteRollMinimumChanged},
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
    {.id = 402, .form = Form::Pair, .setter = Setter::Reserved, .field = [](CMainCapture& e) { return e.m_CaptureProps.light.lightRange402; },
     .low = 30, .high = 150, .excludedTypes = kNoLightRangeGet, .settable = TakesLightRange},
    {.id = 403, .form = Form::Pair, .setter = Setter::Reserved, .field = [](CMainCapture& e) { return e.m_CaptureProps.light.lightRange403; },
     .low = 30, .high = 150, .excludedTypes = kNoLightRangeGet, .settable = TakesLightRange},
    {406, Form::Flag, Setter::Reserved, [](CMainCapture& e) { return &e.m_CaptureProps.other.property406Flag; }},
    {407, Form::Number, Setter::Reserved, [](CMainCapture& e) { return &e.m_CaptureProps.other.property407Value; }, 1, 10},
    {408, Form::Flag, Setter::Reserved, [](CMainCapture& e) { return &e.m_CaptureProps.other.property408Flag; }},
    {.id = 31, .form = Form::Flag, .setter = Setter::Public, .field = [](CMainCapture& e) { return &e.m_CaptureProps.finishing.previewOption31; },
     .excludedTypes = Types({7, 8, 9}), .getExcludedTypes = Types({14})},
    {.id = 32, .form = Form::Flag, .setter = Setter::Public, .field = [](CMainCapture& e) { return &e.m_CaptureProps.limits.invalidAreaCheck; },
     .excludedTypes = kLargeAreaTypes},
    {.id = 33, .form = Form::Flag, .setter = Setter::Public, .field = [](CMainCapture& e) { return &e.m_CaptureProps.finishing.resultOption33; },
     .excludedTypes = kLargeAreaTypes},
    {.id = 34, .form = Form::Number, .setter = Setter::Public, .field = [](CMainCapture& e) { return &e.m_CaptureProps.wetFinger.wetFingerLevel; },
     .low = 1, .high = kWetFingerLevelCount, .excludedTypes = kLargeAreaTypes},
    {.id = 35, .form = Form::List, .setter = Setter::Public, .field = [](CMainCapture& e) { return e.m_CaptureProps.wetFinger.wetFingerThresholds; },
     .low = 10, .high = 1000, .excludedTypes = kLargeAreaTypes},
    {.id = 36, .form = Form::Number, .setter = Setter::Public, .field = [](CMainCapture& e) { return &e.m_CaptureProps.finishing.property36Value; },
     .low = 0, .high = 9, .excludedTypes = kLargeAreaTypes, .setWhileStepping = false},
    {.id = 38, .form = Form::Flag, .setter = Setter::Public, .field = [](CMainCapture& e) { return &e.m_CaptureProps.tof.tofEnabled; },
     .getExcludedTypes = kLargeAreaTypes, .settable = HasAnalogTouch, .setWhileStepping = false, .changed = SetUpCameraAgain},
    {.id = 44, .form = Form::ZeroOne, .setter = Setter::Public, .field = [](CMainCapture& e) { return &e.m_CaptureProps.other.property44Value; },
     .excludedTypes = kTumarOnly},
    {.id = 47, .form = Form::ZeroOne, .setter = Setter::Public, .field = [](CMainCapture& e) { return &e.m_CaptureProps.finishing.property47Value; },
     .excludedTypes = kTumarOnly},
    {.id = 48, .form = Form::Flag, .setter = Setter::ReadOnly, .field = [](CMainCapture& e) { return &e.m_CaptureProps.tof.adaptiveATOF; },
     .excludedTypes = kLargeAreaTypes, .getWhileStepping = false},
    {.id = 49, .form = Form::Flag, .setter = Setter::Public, .field = [](CMainCapture& e) { return &e.m_CaptureProps.other.property49Flag; },
     .excludedTypes = kTumarOnly, .available = HasProperty49, .setWhileStepping = false, .changed = NoteProperty49Changed},
    {.id = 400, .form = Form::Short, .setter = Setter::Reserved, .field = [](CMainCapture& e) { return &e.m_CaptureProps.finishing.previewLevel; },
     .settable = TakesPreviewLevel},
    {.id = 401, .form = Form::Flag, .setter = Setter::Reserved, .field = [](CMainCapture& e) { return &e.m_CaptureProps.tof.tofRollEnabled; },
     .available = HasAnalogTouch, .setWhileStepping = false, .changed = SetUpCameraAgainForRolls},
    {.id = 404, .form = Form::Flag, .setter = Setter::Reserved, .field = [](CMainCapture& e) { return &e.m_CaptureProps.finishing.property404Flag; },
     .excludedTypes = kTumarOnly},
    {.id = 405, .form = Form::Lenient, .setter = Setter::Reserved, .field = [](CMainCapture& e) { return &e.m_CaptureProps.finishing.property405Value; },
     .low = 1, .high = 5, .excludedTypes = kTumarOnly},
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

bool ReadList(const char* text, int low, int high, int (&list)[kWetFingerLevelCount])
{
    int read[kWetFingerLevelCount] = {};
    char rest = 0;
    if (std::sscanf(text, "%d %d %d %d %d %c", &read[0], &read[1], &read[2], &read[3], &read[4], &rest) !=
        kWetFingerLevelCount)
        return false;
    for (int i = 0; i < kWetFingerLevelCount; ++i)
        if (read[i] < low || read[i] > high || (i > 0 && read[i] < read[i - 1]))
            return false;
    std::memcpy(list, read, sizeof(read));
    return true;
}

void WriteRowValue(const PropertyRow& row, int* field, char* text)
{
    switch (row.form) {
    case Form::Flag:
        std::snprintf(text, kDeviceStringSize, "%s", *field ? "TRUE" : "FALSE");
        break;
    case Form::Pair:
        std::snprintf(text, kDeviceStringSize, "%d %d", field[0], field[1]);
        break;
    case Form::List:
        std::snprintf(text, kDeviceStringSize, "%d %d %d %d %d", field[0], field[1], field[2], field[3], field[4]);
        break;
    default:
        std::snprintf(text, kDeviceStringSize, "%d", *field);
        break;
    }
}

int SetNumber(const PropertyRow& row, int* field, const char* text)
{
    const int value = std::atoi(text);
    const bool inRange = value >= row.low && value <= row.high;
    if (!inRange)
        return row.form == Form::Lenient ? VXRA_OK : VXRA_ERR_INVALID_PARAMETER;
    *field = value;
    return VXRA_OK;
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
    case Form::ZeroOne:
        if (std::strcmp(text, "0") != 0 && std::strcmp(text, "1") != 0)
            return VXRA_ERR_INVALID_PARAMETER;
        *field = text[0] - '0';
        return VXRA_OK;
    case Form::Short:
        if (std::strlen(text) > 2)
            return VXRA_ERR_INVALID_PARAMETER;
        *field = std::atoi(text);
        return VXRA_OK;
    case Form::Pair: {
        int pair[2] = {};
        if (!ReadPair(text, row.low, row.high, pair))
            return VXRA_ERR_INVALID_PARAMETER;
        field[0] = pair[0];
        field[1] = pair[1];
        return VXRA_OK;
    }
    case Form::List:
        return ReadList(text, row.low, row.high, *reinterpret_cast<int(*)[kWetFingerLevelCount]>(field))
                   ? VXRA_OK
                   : VXRA_ERR_INVALID_PARAMETER;
    case Form::Number:
    case Form::Lenient:
        return SetNumber(row, field, text);
    }
    return VXRA_ERR_INVALID_PARAMETER;
}

bool TypeIn(unsigned types, int deviceType)
{
    return deviceType >= 0 && deviceType < 32 && (types & (1u << deviceType)) != 0;
}

bool Excluded(const PropertyRow& row, const CMainCapture& engine)
{
    return TypeIn(row.excludedTypes, engine.m_DeviceInfo.identity.deviceType) ||
           (row.available != nullptr && !row.available(engine));
}

bool Readable(const PropertyRow& row, const CMainCapture& engine)
{
    return !Excluded(row, engine) && !TypeIn(row.getExcludedTypes, engine.m_DeviceInfo.identity.deviceType);
}

// -3 when this caller may not set the row on this scanner, else 0.
int SetAllowed(const PropertyRow& row, const CMainCapture& engine, int reserved, int level)
{
    if (row.setter == Setter::ReadOnly || Excluded(row, engine))
        return VXRA_ERR_NOT_SUPPORTED;
    if (row.settable != nullptr && !row.settable(engine))
        return VXRA_ERR_NOT_SUPPORTED;
    if (row.setter == Setter::Reserved && (!reserved || level < 2))
        return VXRA_ERR_NOT_SUPPORTED;
    return VXRA_OK;
}

int SetRowAndNoteChange(CMainCapture& engine, const PropertyRow& row, const char* text)
{
    char before[kDeviceStringSize] = {};
    char after[kDeviceStringSize] = {};
    WriteRowValue(row, row.field(engine), before);
    const int status = SetRowValue(row, row.field(engine), text);
    WriteRowValue(row, row.field(engine), after);
    if (status == VXRA_OK && row.changed != nullptr && std::strcmp(before, after) != 0)
        row.changed(engine);
    return status;
}

// Every set clears detection first; only the liveness library can switch it on.
int SetSpoofDetection(CMainCapture& engine, const char* text)
{
    engine.m_CaptureProps.spoof.padEnabled = 0;
    if (std::strcmp(text, "FALSE") == 0)
        return VXRA_OK;
    if (!engine.Host().LivenessLoaded())
        return VXRA_ERR_MISSING_RESOURCE;
    if (std::strcmp(text, "TRUE") != 0)
        return VXRA_ERR_INVALID_PARAMETER;
    engine.m_CaptureProps.spoof.padEnabled = 1;
    return VXRA_OK;
}

} // namespace

int CMainCapture::Main_GetProperty(int id, char* text)
{
    std::memset(text, 0, kDeviceStringSize);
    if (IsDeviceStringId(id))
        return _GetDevicePropertyString(id, text);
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
        std::snprintf(text, kDeviceStringSize, "%s", m_host.LivenessLoaded() ? "TRUE" : "FALSE");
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
    if (!Readable(*row, *this)) {
        if (row->zeroTextRefusal)
            std::snprintf(text, kDeviceStringSize, "%s", "0");
        return VXRA_ERR_NOT_SUPPORTED;
    }
    if (!row->getWhileStepping && m_State.inCaptureStep)
        return VXRA_ERR_COMMAND;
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
        if (value && m_DeviceInfo.identity.deviceType == kDeviceTypeTarven)
            m_CaptureProps.sensor.ledMask = 0;
        if (value && !m_State.inCaptureStep && m_State.platenState == 0) {
            _SensorOff();
            _SetLEDs(m_CaptureProps.sensor.ledMask);
        }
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
        return SetSpoofDetection(*this, text);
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
    if (row == nullptr)
        return VXRA_ERR_NOT_SUPPORTED;
    if (const int allowed = SetAllowed(*row, *this, reserved, level); allowed != VXRA_OK)
        return allowed;
    if (!row->setWhileStepping && m_State.inCaptureStep)
        return VXRA_ERR_COMMAND;
    return SetRowAndNoteChange(*this, *row, text);
}

} // namespace vx::capture
