#include "common/device_model.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>

namespace vx {
namespace {

struct Extent
{
    int width = 0;
    int height = 0;
};

constexpr int kAnyProbeReply = -1;
constexpr int kFendaSecondSensorReply = 0x12;

// One row of the model table. Member defaults are the values that every model has unless its row says
// otherwise; unset optionals leave the capture property as it is.
struct ModelRow
{
    std::array<uint16_t, 4> productIds = {};
    std::array<const char*, 3> productStrings = {}; // none: any product string
    int probeReply = kAnyProbeReply;
    int deviceType = kDeviceTypeNone;
    const char* name = "";

    Extent raw = {1088, 1022};
    Extent crop = {1088, 1022};
    int cropX = 86;
    int cropY = 208;
    Extent image = {800, 750};
    Extent roll = {800, 750};
    Extent halfRaw = {};
    int resolution = 500;
    int nativeResolution = 500;

    int ledType = 0;
    int ledCount = 0;
    int operableLEDs = 0;
    int bTouchSensor = 0;
    int bLEFilm = 1;
    int bLEVoltage = 1;
    int bBeeper = 0;
    int bCameraDevice = 0;
    int modelFlags = 1; // both model flags
    int maskSize = 1112960;
    bool maskIsRawSize = false;

    int frameIntervalMs = 50;
    int productTypeId = 0;
    int defaultContrast = 21;
    int initialFrameCounter = -2;
    int reductionDivisor = 5;
    int bRollSmearCheck = 1;

    int touchOnFinger = 0;
    std::array<int, 2> lightRange402 = {40, 85};
    std::array<int, 2> lightRange403 = {40, 85};
    std::optional<int> tofEnabled; // also tofRollEnabled
    std::optional<int> rollOption19;
    std::optional<int> tofStartValue;
    std::optional<int> property47Value;
    std::optional<int> exposureTime;
    bool clearCalibrationPpi = false; // the last two of the four calibration position words
};

// Rows name only what differs from the member defaults; the members they leave out take those on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

constexpr std::array<const char*, 3> kTarvenStrings = {"MRQ27HD", "PLXDEV847HK-T", "TARVEN"};

// The FENDA rows differ only in the sensor; the LEDs follow the module variant (see ApplyFendaVariant).
constexpr ModelRow FendaRow(int probeReply, int deviceType, Extent raw, int cropX, int cropY)
{
    return {.productIds = {kFendaProductId},
            .probeReply = probeReply,
            .deviceType = deviceType,
            .name = "FENDA",
            .raw = raw,
            .crop = raw,
            .cropX = cropX,
            .cropY = cropY,
            .image = {288, 352},
            .roll = {288, 352},
            .nativeResolution = 620,
            .bLEFilm = 0,
            .bLEVoltage = 0,
            .maskSize = 0,
            .productTypeId = 0x1004,
            .defaultContrast = 34,
            .initialFrameCounter = 0,
            .bRollSmearCheck = 0,
            .rollOption19 = 0};
}

constexpr ModelRow TarvenRow(uint16_t productId, std::array<const char*, 3> strings)
{
    return {.productIds = {productId},
            .productStrings = strings,
            .deviceType = kDeviceTypeTarven,
            .name = "TARVEN",
            .nativeResolution = 690,
            .ledType = 1,
            .ledCount = 1,
            .operableLEDs = 2,
            .bTouchSensor = 1,
            .maskIsRawSize = true,
            .productTypeId = 0x1005,
            .tofEnabled = 0};
}

constexpr ModelRow ValdorinRow(uint16_t productId, std::array<const char*, 3> strings, int deviceType, const char* name,
                               int defaultContrast)
{
    return {.productIds = {productId},
            .productStrings = strings,
            .deviceType = deviceType,
            .name = name,
            .raw = {800, 750},
            .crop = {800, 750},
            .bLEFilm = 0,
            .modelFlags = 0,
            .maskSize = 600425,
            .productTypeId = 0x1010,
            .defaultContrast = defaultContrast};
}

constexpr ModelRow TarvenMiniRow(uint16_t productId, int deviceType)
{
    return {.productIds = {productId},
            .deviceType = deviceType,
            .name = "TARVEN MINI",
            .nativeResolution = 690,
            .maskIsRawSize = true,
            .productTypeId = 0x1020,
            .tofEnabled = 0};
}

constexpr ModelRow kModelTable[] = {
    FendaRow(kFendaSecondSensorReply, kDeviceTypeFenda2, {316, 386}, 10, 30),
    FendaRow(kAnyProbeReply, kDeviceTypeFenda, {360, 440}, 60, 28),
    TarvenRow(0x1005, kTarvenStrings),
    ValdorinRow(0x1005, {"VALDORIN-ONE", "VALDORIN"}, kDeviceTypeValdorin, "VALDORIN", 21),
    TarvenRow(0x1006, {}),
    ValdorinRow(0x1010, {"VALDORIN"}, kDeviceTypeValdorin, "VALDORIN", 18),
    ValdorinRow(0x1010, {"VALDORIN_ROIC"}, kDeviceTypeValdorinRoic, "VALDORIN_ROIC", 18),
    ValdorinRow(0x1011, {"VALDORIN"}, kDeviceTypeValdorin2, "VALDORIN", 11),
    TarvenMiniRow(0x1020, kDeviceTypeTarvenMini),
    TarvenMiniRow(0x1021, kDeviceTypeTarvenMini2),
    {.productIds = {0x1100, 0x1101},
     .deviceType = kDeviceTypeOrvello,
     .name = "ORVELLO",
     .raw = {880, 1100},
     .crop = {880, 1100},
     .cropX = 0,
     .cropY = 0,
     .image = {400, 500},
     .roll = {400, 500},
     .nativeResolution = 966,
     .maskSize = 1001984,
     .frameIntervalMs = 60,
     .productTypeId = 0x1100,
     .initialFrameCounter = 0,
     .bRollSmearCheck = 0,
     .touchOnFinger = 1,
     .tofEnabled = 0,
     .rollOption19 = 0},
    {.productIds = {0x1200},
     .deviceType = kDeviceTypeVornak,
     .name = "VORNAK",
     .maskIsRawSize = true,
     .frameIntervalMs = 60,
     .productTypeId = 0x1200,
     .reductionDivisor = 2,
     .tofEnabled = 0},
    {.productIds = {0x1300, 0x1301, 0x1A00, 0x0036},
     .deviceType = kDeviceTypeTumar,
     .name = "TUMAR",
     .raw = {2056, 1928},
     .cropX = 0,
     .cropY = 0,
     .image = {1600, 1500},
     .ledType = 2,
     .ledCount = 14,
     .operableLEDs = 0x7FFF7FF0,
     .bBeeper = 1,
     .maskSize = 4096512,
     .frameIntervalMs = 60,
     .productTypeId = 0x1300,
     .initialFrameCounter = 0,
     .touchOnFinger = 1,
     .lightRange402 = {50, 85},
     .lightRange403 = {50, 70},
     .tofStartValue = 0,
     .property47Value = 1},
    {.productIds = {0x1500, 0x1501, 0x0034},
     .deviceType = kDeviceTypeZeph7,
     .name = "ZEPH-7",
     .raw = {1600, 1000},
     .crop = {800, 750},
     .image = {1600, 1000},
     .bLEFilm = 0,
     .modelFlags = 0,
     .maskSize = 1860144,
     .productTypeId = 0x1500,
     .lightRange402 = {45, 80},
     .lightRange403 = {45, 80},
     .tofStartValue = 0},
    {.productIds = {0x1600},
     .deviceType = kDeviceTypeRimba,
     .name = "RIMBA",
     .raw = {400, 500},
     .crop = {400, 500},
     .cropX = 0,
     .cropY = 0,
     .image = {400, 500},
     .roll = {400, 500},
     .maskSize = 225000,
     .frameIntervalMs = 60,
     .productTypeId = 0x1600,
     .initialFrameCounter = 0,
     .lightRange402 = {60, 100},
     .lightRange403 = {60, 100},
     .tofEnabled = 0},
    // The sensor scans at 1156 ppi; the delivered 400 x 500 images are 500 ppi.
    {.productIds = {0x7100},
     .deviceType = kDeviceTypeCamera,
     .raw = {1024, 1216},
     .crop = {1024, 1216},
     .image = {400, 500},
     .roll = {400, 500},
     .halfRaw = {512, 608},
     .nativeResolution = 1156,
     .bCameraDevice = 1,
     .maskSize = 311296,
     .defaultContrast = 0,
     .initialFrameCounter = 0,
     .lightRange402 = {40, 55},
     .lightRange403 = {40, 55},
     .exposureTime = 1260,
     .clearCalibrationPpi = true},
};

#pragma GCC diagnostic pop

bool NamesProductString(const ModelRow& row, const char* productString)
{
    const auto& names = row.productStrings;
    if (names[0] == nullptr) {
        return true;
    }
    return std::any_of(names.begin(), names.end(),
                       [&](const char* name) { return name != nullptr && std::strcmp(name, productString) == 0; });
}

bool HasProductId(const ModelRow& row, uint16_t productId)
{
    // Unused id slots are 0, and 0 is no product id.
    return productId != 0 && std::find(row.productIds.begin(), row.productIds.end(), productId) != row.productIds.end();
}

const ModelRow* FindModelRow(const ModelQuery& query)
{
    const char* productString = query.productString != nullptr ? query.productString : "";
    for (const ModelRow& row : kModelTable) {
        const bool probeMatches = row.probeReply == kAnyProbeReply || row.probeReply == query.fendaProbeReply;
        if (HasProductId(row, query.productId) && probeMatches && NamesProductString(row, productString)) {
            return &row;
        }
    }
    return nullptr;
}

void CopyName(char (&target)[kModelNameSize], const char* name)
{
    std::memset(target, 0, sizeof target);
    std::strncpy(target, name, sizeof target - 1);
}

void ApplyIdentity(const ModelRow& row, const ModelQuery& query, ModelIdentity& identity)
{
    identity.productId = query.productId;
    identity.deviceType = row.deviceType;
    CopyName(identity.modelName, row.name);
    identity.productTypeId = row.productTypeId;
    identity.fendaVariant = query.productId == kFendaProductId ? query.fendaVariant : identity.fendaVariant;
    identity.firmwareVersion = -1;
}

void ApplyGeometry(const ModelRow& row, FrameGeometry& geometry)
{
    geometry.rawWidth = row.raw.width;
    geometry.rawHeight = row.raw.height;
    geometry.rawSize = row.raw.width * row.raw.height;
    if (row.halfRaw.width > 0) {
        geometry.halfRawWidth = row.halfRaw.width;
        geometry.halfRawHeight = row.halfRaw.height;
        geometry.halfRawSize = row.halfRaw.width * row.halfRaw.height;
    }
    geometry.cropWidth = row.crop.width;
    geometry.cropHeight = row.crop.height;
    geometry.cropSize = row.crop.width * row.crop.height;
    geometry.cropX = row.cropX;
    geometry.cropY = row.cropY;
    geometry.imageWidth = row.image.width;
    geometry.imageHeight = row.image.height;
    geometry.imageSize = row.image.width * row.image.height;
    geometry.rollWidth = row.roll.width;
    geometry.rollHeight = row.roll.height;
    geometry.rollSize = row.roll.width * row.roll.height;
    geometry.resolutionX = geometry.resolutionY = row.resolution;
    geometry.nativeResolutionX = geometry.nativeResolutionY = row.nativeResolution;
    geometry.reductionDivisor = row.reductionDivisor;
}

void ApplyFeatures(const ModelRow& row, ModelFeatures& features)
{
    features.ledType = row.ledType;
    features.ledCount = row.ledCount;
    features.operableLEDs = row.operableLEDs;
    features.bTouchSensor = row.bTouchSensor;
    features.bLEFilm = row.bLEFilm;
    features.bLEVoltage = row.bLEVoltage;
    features.bBeeper = row.bBeeper;
    features.bCameraDevice = row.bCameraDevice;
    features.bUseUniformityMask = 1;
    features.modelFlag1 = features.bUndistortionMap = row.modelFlags;
    features.maskSize = row.maskIsRawSize ? row.raw.width * row.raw.height : row.maskSize;
}

void ApplyDefaultsAndState(const ModelRow& row, ModelDefaults& defaults, ModelState& state)
{
    defaults.property14Value = 50;
    defaults.frameIntervalMs = row.frameIntervalMs;
    defaults.defaultContrast = row.defaultContrast;
    defaults.gainTableSelector = 0;
    defaults.initialFrameCounter = row.initialFrameCounter;
    defaults.bRollSmearCheck = row.bRollSmearCheck;
    state.tofReducedMode = 0;
    state.tofLevel = 255;
    state.sensorRevision = -1;
    state.bFrameProtocolV2 = 0;
}

void ApplyProperties(const ModelRow& row, CaptureProperties& props)
{
    TouchOnFingerSettings& tof = props.tof;
    tof.touchOnFinger = row.touchOnFinger;
    std::copy(row.lightRange402.begin(), row.lightRange402.end(), props.light.lightRange402);
    std::copy(row.lightRange403.begin(), row.lightRange403.end(), props.light.lightRange403);
    if (row.tofEnabled) {
        tof.tofEnabled = tof.tofRollEnabled = *row.tofEnabled;
    }
    props.roll.rollOption19 = row.rollOption19.value_or(props.roll.rollOption19);
    tof.tofStartValue = row.tofStartValue.value_or(tof.tofStartValue);
    props.finishing.property47Value = row.property47Value.value_or(props.finishing.property47Value);
    props.sensor.exposureTime = row.exposureTime.value_or(props.sensor.exposureTime);
    if (row.clearCalibrationPpi) {
        props.calibration.ppi_hor = props.calibration.ppi_ver = 0;
    }
}

// FENDA modules 4, 6 and 8 carry LEDs and a film.
void ApplyFendaVariant(int variant, DeviceModelInfo& info, CaptureProperties& props)
{
    constexpr int kLedVariants[] = {4, 6, 8};
    if (std::find(std::begin(kLedVariants), std::end(kLedVariants), variant) == std::end(kLedVariants)) {
        return;
    }
    info.features.ledType = 1;
    info.features.ledCount = 3;
    info.features.operableLEDs = 0x70;
    info.features.bLEFilm = 1;
    props.sensor.ledMask = 0x40;
}

// Best-frame mode and the touch-on-finger trigger exclude each other.
void ExcludeTouchOnFingerInBestFrameMode(TouchOnFingerSettings& tof)
{
    if (tof.bestFrameMode) {
        tof.savedTouchOnFinger = tof.touchOnFinger;
        tof.touchOnFinger = 0;
    }
}

} // namespace

bool ApplyDeviceModel(const ModelQuery& query, DeviceModelInfo& info, CaptureProperties& props)
{
    const ModelRow* row = FindModelRow(query);
    if (row == nullptr) {
        return false;
    }
    DeviceModelInfo model = info;
    CaptureProperties settings = props;
    ApplyIdentity(*row, query, model.identity);
    ApplyGeometry(*row, model.geometry);
    ApplyFeatures(*row, model.features);
    ApplyDefaultsAndState(*row, model.defaults, model.state);
    ApplyProperties(*row, settings);
    if (query.productId == kFendaProductId) {
        ApplyFendaVariant(query.fendaVariant, model, settings);
    }
    ExcludeTouchOnFingerInBestFrameMode(settings.tof);
    info = model;
    props = settings;
    return true;
}

} // namespace vx
