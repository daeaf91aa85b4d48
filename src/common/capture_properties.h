#pragma once
// The capture settings of one open scanner. The capture engine owns one record; the algorithm engine and the
// matcher keep its address for the engine's life. Applications reach most fields as numbered device properties
// whose values travel as text ("TRUE"/"FALSE", decimal numbers, lists separated by single blanks).

#include <cstdint>

namespace vx {

// Device property ids. Ids 0 to 9 are the scanner's own property strings; ids 51 to 399 and above 408 do not
// exist. "Reserved" ids can be set only through the maintenance entry with an access level of 2 or more.
namespace PropertyId {
enum : int
{
    ProductString = 0,
    SerialNumber = 1,
    DeviceString2 = 2,
    DeviceString3 = 3, // written to the scanner as exactly 8 bytes
    DeviceString4 = 4, // written to the scanner as exactly 13 bytes
    DeviceString5 = 5, // reads "0" with -3
    FirmwareVersion = 6,
    Revision = 7,
    DeviceString8 = 8,
    DeviceString9 = 9,
    ImageWidth = 10,
    ImageHeight = 11,
    HoldTime = 12,
    EnhanceOffset = 13,
    Property14 = 14,
    PowerSaveMode = 15,
    FrameFailureLimit = 16,
    CaptureTimeout = 17,
    RollOption18 = 18,
    RollOption19 = 19,
    RollOption20 = 20,
    MinAreaLevel = 21,
    TouchOnFinger = 22,
    BestFrameMode = 23,
    DeviceIndex = 24,
    Property25 = 25,
    Unsupported26 = 26,
    Unsupported27 = 27,
    RollWidth = 28,
    RollHeight = 29,
    RawImageMode = 30,
    PreviewOption31 = 31,
    InvalidAreaCheck = 32,
    ResultOption33 = 33,
    WetFingerLevel = 34,
    WetFingerThresholds = 35,
    Property36 = 36,
    AnalysisOption37 = 37,
    TofEnabled = 38,
    ImageEncryption = 39,
    LivenessLibraryLoaded = 40,
    PadEnabled = 41,
    PadLevel = 42,
    EncryptedView = 43,
    Property44 = 44,
    Property45 = 45,
    Property46 = 46,
    Property47 = 47,
    AdaptiveAtof = 48,
    Property49 = 49,
    Property50 = 50,
    PreviewLevel = 400,   // reserved
    TofRollEnabled = 401, // reserved
    LightRange402 = 402,  // reserved
    LightRange403 = 403,  // reserved
    Property404 = 404,    // reserved
    Property405 = 405,    // reserved
    Property406 = 406,    // reserved
    Property407 = 407,    // reserved
    Property408 = 408,    // reserved
};
} // namespace PropertyId

constexpr int kDeviceStringSize = 128;
constexpr int kRawCalibrationSize = 61;

// The factory calibration block as parsed at open. Positions and resolution corrections are signed; the
// minimum library version is the text "%d.%d.%d.%d".
struct CalibrationInfo
{
    int16_t version = 0;
    int16_t min = 0;
    int16_t max = 0;
    int16_t pos_row = 0;
    int16_t pos_col = 0;
    int16_t ppi_hor = 0;
    int16_t ppi_ver = 0;
    int16_t spoof = 0;
    char minimumLibraryVersion[kDeviceStringSize] = {};
    int8_t AT_Sign = 0;
    int16_t AT_Diff = 0;
    int16_t AT_Slope = 0;
    int8_t AT_OffSign = 0;
    int16_t AT_OffDiff = 0;
    int16_t AT_OffSlope = 0;
};

constexpr int kSpoofLevelCount = 6;
constexpr int kSpoofTestCount = 6;

// One sensor-measure test of the spoof decision: entry n - 1 of each bound list belongs to detection level n.
// Only five levels are ever filled; the sixth entry stays 0.
struct SpoofTestBounds
{
    int32_t enabled = 0; // a one-byte flag in a 32-bit slot
    int32_t lower[kSpoofLevelCount] = {};
    int32_t upper[kSpoofLevelCount] = {};
};

// The spoof parameters of one device type: 84 signed 32-bit words.
struct AlgorithmParamRecord
{
    int32_t scoreThreshold[kSpoofLevelCount] = {}; // liveness-score threshold by detection level 1 to 6
    // Power Density, Minutiae, Capacitance, Capacitance AT1, Capacitance AT2, Capacitance Area.
    SpoofTestBounds tests[kSpoofTestCount];
};
static_assert(sizeof(AlgorithmParamRecord) == 84 * 4);

// What the current capture asks for; set by the capture start.
struct CaptureRequest
{
    int imageType = 0;      // 1 rolled, 2 flat single, 3 flat two, 4 flat four, 5 flat three fingers
    int captureOptions = 0; // bits: 1 automatic contrast, 2 automatic capture, 4 timed acceptance
    int fingerCount = 0;    // expected finger count of the image type
    int asyncOpen = 0;      // 1 when the device was opened asynchronously
};

// The sensor's operating point as the family routines and the controllers step it.
struct SensorSettings
{
    int leOperationMode = 1;   // light-emitting film mode
    int contrast = 21;         // 0..34 on the models with a dark-offset table
    int leVoltage = 11;        // film voltage level; the second-stage setting of the TARVEN and ORVELLO controllers
    int ledMask = 0;           // LEDs that are on
    int fendaExposureWord = 0; // type 8: sensor register 0x25; type 9: 16-bit exposure of registers 0x30, 0x31
    int exposureTime = 3000;   // exposure word of the ORVELLO, TARVEN and camera routines
    int powerSaveMode = 0;     // prop 15
};

// The scanner's own property strings, as read at open.
struct DeviceStrings
{
    char productString[kDeviceStringSize] = {};  // string 0
    char serialString[kDeviceStringSize] = {};   // string 1
    char deviceString2[kDeviceStringSize] = {};  // string 2
    char firmwareString[kDeviceStringSize] = {}; // string 6
    char revisionString[kDeviceStringSize] = {}; // string 7
    char deviceString8[kDeviceStringSize] = {};  // string 8
    char deviceString9[kDeviceStringSize] = {};  // string 9
};

// When a capture gives up or accepts what it has.
struct CaptureLimits
{
    int holdTimeMs = 4000;      // prop 12: after this a wrong finger count is accepted (timed acceptance)
    int frameFailureLimit = 6;  // prop 16: failed frames tolerated, 0 to 120
    int captureTimeoutSec = -1; // prop 17: -1 none, else 10 to 3600
    int minAreaLevel = 6;       // prop 21: 0 to 12
    int minFingerArea = 1100;   // (minAreaLevel + 5) x 100 raw pixels per finger
    int invalidAreaCheck = 0;   // prop 32: the extended result reports a finger on an invalid area (513 to 515)
};

// Parameters of the roll processing.
struct RollOptions
{
    int rollOption18 = 15;      // prop 18: millimetres, 10 to 30
    int rollOption19 = 1;       // prop 19: 0 or 1
    int rollOption20 = 1;       // prop 20: 0 to 2
    int rollProcessingWord = 0; // read by the roll processing of the algorithm engine; nothing sets it
};

// Touch-on-finger frame trigger and detection.
struct TouchOnFingerSettings
{
    int touchOnFinger = 1;      // prop 22: the capture start runs the touch-on-finger set-up when on
    int savedTouchOnFinger = 0; // touchOnFinger kept while best-frame mode is on (the two exclude each other)
    int bestFrameMode = 0;      // prop 23
    int tofStartValue = 0;      // copied by the capture start for ZEPH-7 and TUMAR
    int tofOption = 0;          // the fixed film-voltage flag; nothing sets it
    int tofThreshold = 201;     // the fixed film voltage, and a threshold of the exposure control
    int tofEnabled = 1;         // prop 38
    int tofRollEnabled = 1;     // prop 401: also for rolled captures
    int adaptiveATOF = 1;       // prop 48: adaptive analog touch-on-finger (ZEPH-7, TUMAR)
    int plWithDP = 0;           // set by the TUMAR device initialisation
};

// How preview and result images are finished.
struct ImageFinishing
{
    int enhanceOffset = 0;    // prop 13: -5 to 5 added to the enhancement
    int previewLevel = 2;     // prop 400: processing level copied into preview images
    int rawImageMode = 0;     // prop 30: deliver unprocessed images; the raw-layout word of the VALDORIN steps
    int previewOption31 = 0;  // prop 31
    float resultScale = 1.0f; // darkening strength of the result finishing of types 4, 11, 12
    int resultOption33 = 0;   // prop 33: the wet-finger check of types 11, 12
    int property36Value = 0;  // prop 36: the crop row of rolled frames (steps of 100 rows on type 11, 27 on 12)
    int analysisOption37 = 0; // prop 37
    int property46Value = 3;  // prop 46: read by the preview routines
    int property47Value = 0;  // prop 47: read by the TUMAR preview routine
    int property404Flag = 0;  // prop 404: the type-11 white stretch to 255
    int property405Value = 1; // prop 405: the type-11 white factor, 1 to 5
};

constexpr int kWetFingerLevelCount = 5;

struct WetFingerSettings
{
    int wetFingerLevel = 3; // prop 34: 1 to 5
    // prop 35: block counts at which a finger is wet, for levels 1 to 5 (each 10 to 1000, not decreasing).
    int wetFingerThresholds[kWetFingerLevelCount] = {50, 100, 150, 200, 250};
};

// The finger-brightness windows; the model table sets them (the construction leaves them unset).
struct LightRanges
{
    int lightRange402[2] = {40, 85}; // prop 402: lower, upper; each 30 to 150
    int lightRange403[2] = {40, 85}; // prop 403
};

// Spoof (presentation-attack) detection.
struct SpoofSettings
{
    int padEnabled = 0;     // prop 41: needs the liveness library
    int padLevel = 3;       // prop 42: 1 to 6
    int property50Flag = 0; // prop 50: the box clean-up switch of the segmentation
    AlgorithmParamRecord paramBlock;
};

// Image-stream encryption.
struct EncryptionSettings
{
    int imageEncryption = 0;   // prop 39
    int encryptedView = 0;     // prop 43: the live view shows the still-encrypted frame
    int encryptionKeyFlag = 0; // admits a caller's key; nothing sets it
};

// Properties that the engine stores and a few routines read, without a wider meaning of their own.
struct OtherProperties
{
    int property25Value = -1;  // prop 25
    int property44Value = 0;   // prop 44
    int property45Value = 1;   // prop 45
    int property406Flag = 0;   // prop 406
    int property407Value = 5;  // prop 407
    int property408Flag = 1;   // prop 408: the touch-on-finger mode of the exposure controllers
    int property49Flag = 0;    // prop 49
    int property49Changed = 0; // the next capture start re-runs the TUMAR touch-on-finger set-up and clears it
};

// The result and segment images of the result events live beside the engine's event records, not here.
struct CaptureProperties
{
    CaptureRequest request;
    SensorSettings sensor;
    DeviceStrings strings;
    CaptureLimits limits;
    RollOptions roll;
    TouchOnFingerSettings tof;
    ImageFinishing finishing;
    WetFingerSettings wetFinger;
    LightRanges light;
    SpoofSettings spoof;
    EncryptionSettings encryption;
    OtherProperties other;
    uint8_t rawCalibration[kRawCalibrationSize] = {}; // the calibration block as read from the scanner
    CalibrationInfo calibration;
};

} // namespace vx
