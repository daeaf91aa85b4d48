#pragma once
// What is known about the scanner model of one open device. The capture engine fills one record at open from
// the USB product id (and, for some ids, the product string or a probe reply) and hands its address to the
// algorithm engine and the matcher, which read it for the engine's life.

#include "common/capture_properties.h"

#include <cstdint>

namespace vx {

// Device type codes. Every per-model branch of the library switches on these.
enum DeviceType : int
{
    kDeviceTypeNone = 0, // not set
    kDeviceTypeTarven = 1,
    kDeviceTypeValdorin = 2,
    kDeviceTypeValdorinRoic = 3,
    kDeviceTypeValdorin2 = 4, // VALDORIN on its second product id
    kDeviceTypeTarvenMini = 5,
    kDeviceTypeTarvenMini2 = 6, // TARVEN MINI on its second product id
    kDeviceTypeOrvello = 7,
    kDeviceTypeFenda = 8,
    kDeviceTypeFenda2 = 9, // FENDA with the second sensor
    kDeviceTypeVornak = 10,
    kDeviceTypeTumar = 11,
    kDeviceTypeZeph7 = 12,
    kDeviceTypeRimba = 13,
    kDeviceTypeCamera = 14, // the camera-type scanner; it has no model name
};

constexpr int kModelNameSize = 32;
constexpr int kMaxFingers = 4;

// USB identity and the model's name and family.
struct ModelIdentity
{
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    int deviceType = kDeviceTypeNone;
    char modelName[kModelNameSize] = {};
    char modelName2[kModelNameSize] = {}; // shown in the device trace tag; no model fills it
    int productTypeId = 0;                // product id of the model family, written into standard records
    int fendaVariant = 0;                 // FENDA sensor module 1 to 8, 0 when none matched
    int firmwareVersion = 0;              // packed major.minor.patch.build; -1 until read
    int usbSpeed = 0;                     // 2 full speed, 3 high speed
};

// Frame geometry in pixels. Sizes are width x height.
struct FrameGeometry
{
    int rawWidth = 0; // the frame as read from the sensor
    int rawHeight = 0;
    int rawSize = 0;
    int halfRawWidth = 0; // the half-size raw frame of the camera-type scanner
    int halfRawHeight = 0;
    int halfRawSize = 0;
    int cropWidth = 0; // the sensor window that holds the image
    int cropHeight = 0;
    int cropSize = 0;
    int cropX = 0; // origin of that window in the raw frame
    int cropY = 0;
    int imageWidth = 0; // preview and result images of flat captures ("final" size)
    int imageHeight = 0;
    int imageSize = 0;
    int rollWidth = 0; // preview and result images of rolled captures
    int rollHeight = 0;
    int rollSize = 0;
    int resolutionX = 0; // delivered images, pixels per inch
    int resolutionY = 0;
    int nativeResolutionX = 0; // the raw frame as scanned, pixels per inch
    int nativeResolutionY = 0;
    int reductionDivisor = 0; // of the reduced frames used by the finger-presence analysis; at least 1
    // Written by the algorithm engine: raw width relative to 1,088 in units of 1/120, and raw size relative to
    // 1,088 x 1,022 in units of 1/100,000.
    int widthScale = 0;
    int sizeScale = 0;
};

// What the hardware has.
struct ModelFeatures
{
    int ledType = 0;      // LED arrangement reported by the operable-LED query; 0 none
    int ledCount = 0;     // LEDs reported by that query
    int operableLEDs = 0; // bit mask of the LEDs that the LED functions accept
    int bTouchSensor = 0;
    int bLEFilm = 0;    // a light-emitting film whose mode can be set
    int bLEVoltage = 0; // the film voltage can be set and read
    int bBeeper = 0;
    int bATOF = 0; // a calibrated analog touch-on-finger sensor; set at open
    int bCameraDevice = 0;
    int bUseUniformityMask = 0;
    int modelFlag1 = 0;       // set per model like bUndistortionMap; nothing reads it
    int bUndistortionMap = 0; // built at device initialisation or taken from the data cache file
    int maskSize = 0;         // bytes of the model's uniformity mask (the frame transfer size)
};

// Per-model defaults of the capture.
struct ModelDefaults
{
    int property14Value = 0; // reported by device property 14
    int frameIntervalMs = 0; // each capture step is paced to it
    int defaultContrast = 0; // applied at every capture start
    int gainTableSelector = 0;
    int initialFrameCounter = 0; // frame counter at a capture start; negative values are warm-up frames
    int bRollSmearCheck = 0;     // rolled results are tested for smear and shift
};

// Words that the engines change while the device is open.
struct ModelState
{
    int bImageInitDone = 0; // 1 once the per-model device initialisation has finished; gates exposure control
    int tofReducedMode = 0; // 1 while the sensor delivers reduced frames
    int tofLevel = 0;       // 255: touch-on-finger not in use (ORVELLO); switches the TUMAR motion check off
    int sensorRevision = 0; // ZEPH-7 words written at its camera set-up
    int bFrameProtocolV2 = 0;
    int bLineWidthRegisters = 0;
    int wetFingerStatus[kMaxFingers] = {}; // 601 for a wet finger, else 0
    int wetBlockCounts[kMaxFingers] = {};  // wet blocks found per finger by the same check
};

// Zero when the engine is constructed; ApplyDeviceModel fills it.
struct DeviceModelInfo
{
    ModelIdentity identity;
    FrameGeometry geometry;
    ModelFeatures features;
    ModelDefaults defaults;
    ModelState state;
};

// The inputs that choose a model. The FENDA probe and the module signature need the device; the caller runs
// them first (only for product id 0x1004) and passes their results.
struct ModelQuery
{
    uint16_t productId = 0;
    const char* productString = ""; // compared byte for byte, case-sensitive
    int fendaProbeReply = -1;       // the probe's reply byte, -1 when the exchange failed
    int fendaVariant = 0;
};

constexpr uint16_t kFendaProductId = 0x1004;

// Fills `info` and the model-dependent fields of `props` for the model that `query` names: the defaults, the
// model's row, the derived sizes, and best-frame mode's exclusion of touch-on-finger. Returns false, changing
// nothing that the caller may rely on, for an unsupported product id or a product string that names none of
// the models of its id. The vendor id, the firmware version and the spoof parameters are the caller's.
bool ApplyDeviceModel(const ModelQuery& query, DeviceModelInfo& info, CaptureProperties& props);

} // namespace vx
