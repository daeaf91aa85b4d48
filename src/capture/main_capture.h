#pragma once
// CMainCapture: the capture engine of one open (or opening) scanner. It holds what the library knows about
// that scanner (model, settings, property strings, calibration), its transport, its callback slots, and its
// worker threads. The work lives in small pieces beside it: the vendor commands, the calibration block, the
// property table, the TARVEN set-up and the threads each have a file of their own.
//
// Locks: the engine lock (EngineLock(), one for all engines) serialises every command exchange with a reply
// and every event posting. It comes before the API lock; nothing here takes the API lock except through the
// host, which is allowed to under the engine lock. The frame lock of each engine comes before the engine lock
// (see m_frameLock).

#include "capture/camera_link.h"
#include "capture/capture_state.h"
#include "capture/engine_host.h"
#include "capture/engine_thread.h"
#include "capture/tumar_words.h"
#include "capture/zeph7_touch.h"

#include "common/capture_properties.h"
#include "common/device_model.h"
#include "common/exposure_settings.h"
#include "device/usb_transport.h"
#include "display/live_view.h"
#include "matcher/records/result_image_record.h"
#include "platform/critical_section.h"
#include "platform/event.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vx {
class CVxAlgorithm;
class CVXMTAlgorithm;
class RollCompositor;
class CSBD_Alg;
struct EnhancedImage;
struct ImageRecord;
} // namespace vx

namespace vx::capture {

class AtofRecalibrationRing;

// The one engine lock of the process.
platform::CriticalSection& EngineLock();

inline constexpr int kDevicePathBytes = 260;
inline constexpr int kCachePathBytes = 1024;
inline constexpr int kFendaRequestBytes = 10; // 'i' and the window of a FENDA frame request

// The public description of a scanner (the layout of VXRA_DeviceDesc, 780 bytes).
struct DeviceDescription
{
    char serialNumber[128];
    char productName[128];
    char interfaceType[128];
    char fwVersion[128];
    char devRevision[128];
    int handle;
    int opened;
    int reserved;
    char reservedText[128];
};
static_assert(sizeof(DeviceDescription) == 780);

// The longer description of a scanner for service tools (the layout of DeviceSharedInfo, 1288 bytes).
struct DeviceSharedDescription
{
    char serialNumber[128];
    char productName[128];
    char interfaceType[128];
    char fwVersion[128];
    char devRevision[128];
    int handle;
    int opened;
    char deviceStrings[3][128]; // device strings 2, 8 and 9
    char shortStrings[4][32];   // device strings 10 to 13
    char moduleName[128];       // the sensor module of a FENDA, else "UNKNOWN"
};
static_assert(sizeof(DeviceSharedDescription) == 1288);

// Where the engine stands; written by the opener, the threads and the release.
struct EngineState
{
    std::atomic<int> ready{0};         // initialised and open
    std::atomic<int> deviceIndex{-1};  // follows the enumeration while open; -1 after a removal
    std::atomic<int> handle{-1};       // given by the registry
    std::atomic<int> inCaptureStep{0}; // the capture thread runs capture steps
    std::atomic<int> stopRequested{0}; // the running capture is to stop
    std::atomic<int> powerResume{0};   // the next frame re-applies film and LEDs
    std::atomic<int> cameraSetupPending{1};
    int asyncOpenResult = 0;
    int platenState = 0;
    int initProgress = 0;
    char devicePath[kDevicePathBytes] = {};
};

// The cache files named at open; empty paths mean none.
struct CacheFiles
{
    int folderGiven = 0;
    char maskPath[kCachePathBytes] = {};
    char dataPath[kCachePathBytes] = {};
};

// The encrypted image stream: whether the scanner holds the key of the engine's image cipher. Written by the
// sensor set-ups, read by property 39 and the frame reads.
struct StreamEncryption
{
    std::atomic<int> keyInstalled{0}; // the last set-up delivered its key and saw the scanner ready
};
struct EncryptionMember;
struct OperatingPointInputs;

// The analog touch-on-finger sensor of a ZEPH-7. The camera set-up and the capture thread use it, and the
// recalibration thread, which alone writes `readings` and the calibration flag.
struct AtofState
{
    std::atomic<int> calibrated{0};
    int lastReading = 0;         // scaled; -1 when the reading was invalid
    int base = 0;                // the block's base word times the scale
    float scale = 1.0f;          // 0.6 .. 1.5
    int readings[4] = {};        // -1 while the recalibration thread is not sampling
    long calibrationSeconds = 0; // whole seconds of the engine clock at the last successful calibration
};

// What the VALDORIN family keeps while open: the drive levels of the two film drivers of type 2 (slaves 0x84
// and 0x86), raised by the film balance at open and written back at every capture start.
struct ValdorinState
{
    int driverLevel[2] = {15, 15};
};

// The engine's bounds of the calibration clamp (see calibration_block.cpp).
struct CalibrationClamp
{
    int minimum = 450;
    int maximum = 600;
    int adaptiveAtofDefault = 0;
};

class CMainCapture
{
public:
    CMainCapture(EngineHost& host, EntryFlags& entry);
    CMainCapture(const CMainCapture&) = delete;
    CMainCapture& operator=(const CMainCapture&) = delete;
    virtual ~CMainCapture();

    // ---- Open and release (main_capture.cpp) ----
    // The first stage of an open: transport, property strings, model, calibration, power and camera set-up,
    // firmware and version checks, the algorithm engine and the matcher. cacheFolder may be null.
    int Main_Initialize(int deviceIndex, int asyncOpen, const char* cacheFolder, int reservedOpen);
    // Stops the threads and, unless threadsOnly, switches the scanner off and closes it. With waitForCallbacks
    // it waits about half a second for running callbacks and answers -6 (changing nothing) when they go on.
    int Main_Release(int waitForCallbacks, int threadsOnly);
    // Describes a scanner that is not open (opens it briefly).
    int Main_GetDeviceDescription(int deviceIndex, DeviceDescription& desc);
    // The longer description of the scanner at the index (device_info.cpp): through the open transport of a
    // ready engine, else opening it briefly. 0; 102 when its strings did not arrive; the open's failure.
    int Main_GetDeviceInfo(int deviceIndex, DeviceSharedDescription& info);

    // ---- Properties (device_properties.cpp) ----
    int Main_GetProperty(int id, char* text);
    int Main_SetProperty(int id, const char* text, int length, int reserved, int level);
    // Property 39 (stream_encryption.cpp): 0, -3 where the device cannot encrypt (always on type 6, which is
    // never sent a key), -203 while a capture steps, -10 when the scanner does not hold the engine's key.
    int SetImageEncryption(int on);

    // ---- Events (main_capture.cpp) ----
    // Stores the pair of a per-device event kind (under the engine lock). Kind 8 also posts notice 202.
    void Main_RegisterCallback(int kind, CallbackTarget target);
    // Posts an event of that kind unless the kind is busy (forced: progress 0 and 100 go even then).
    void _PostCallback(int kind, int value, bool forced = false);
    void _TraceLog(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // ---- Enhanced images (enhanced_images.cpp) ----
    // The enhanced image of a delivered image (final size, ridges dark) with its fingers, on the TARVEN
    // (types 1, 5, 6), VALDORIN (2, 3) and ORVELLO (7, 14) chains: 0 with `out` filled; 203 for an image
    // already enhanced; -1 for another level or size. The input must be readable over the final size.
    // Runs without the engine lock on the algorithm engine's buffers: not while the device captures.
    int _GetEnhancedImage_Tarven(const ImageRecord& input, EnhancedImage& out);
    int _GetEnhancedImage_Valdorin(const ImageRecord& input, EnhancedImage& out);
    int Main_GetEnhancedImage(const ImageRecord& input, EnhancedImage& out);

    // ---- Threads (engine_threads.cpp) ----
    // The second stage of every open: the device initialisation, the capture thread, a check that the
    // scanner still answers.
    int _StartThreads();
    void StopWorkerThreads(bool detach);
    // Registering the key-button event (kind 14) starts the polling of a TUMAR's keys.
    void StartKeyPolling();
    // The asynchronous open's thread, which runs the second stage and posts kind 11. The registry starts
    // it; the kind-11 delivery (or the destructor) joins it.
    int StartAsyncOpen(std::function<void(int result)> finished);
    void JoinAsyncOpen(bool detach);

    // ---- Vendor commands (vendor_commands.cpp) ----
    int _SendResetCommand();
    int _WriteFpgaRegister(uint8_t reg, uint8_t value);
    int _ReadFpgaRegister(uint8_t reg, uint8_t* value, uint32_t timeoutMs);
    int _WriteSensorRegister(uint16_t reg, uint16_t value);
    int _ReadSensorRegister(uint16_t reg, uint16_t* value);
    int _SensorOn();
    int _SensorOff();
    int _SensorOffLocked();
    int _DeviceOff();
    int _DeviceOffLocked();
    // Sensor off and device off as the process ends, without waiting for any lock (see the definition).
    void PowerOffAtProcessExit();
    int _GetDevicePropertyString(int id, char* out);
    int _SetDevicePropertyString(int id, const uint8_t* bytes, int length);
    bool _IsDeviceAlive();
    int _SetLEOperationMode(int mode);
    int _SetLEDs(int mask);
    int _SetBeeper(int pattern, int tone, int duration, int reserved1, int reserved2);
    int _ReadEEPROM(int address, uint8_t* buffer, int length);
    int _WriteEEPROM(int address, const uint8_t* data, int length);
    int _GetFirmwareVersion(bool withBuild);
    int _GetProductId() const;
    int _UsbBulkOutIn(uint8_t command, const uint8_t* payload, int payloadLength, uint8_t* reply, int replyLength,
                      uint32_t timeoutMs = 5000);

    // ---- ZEPH-7 analog touch-on-finger (zeph7_atof.cpp) ----
    // 1 when six readings came within 5000 ms (the calibration time is then renewed), else 0.
    int _CalibrateATOF();
    // The plain reading into m_Atof.lastReading (-1 when invalid), with the base and scale of the block.
    void _ReadATOF_Zeph7();
    // The paired reading: the level and the scaled value (65535 when invalid); always 0.
    int _ReadATOFPair_Zeph7(uint16_t* level, uint16_t* scaled);
    // Clears the touch counters, sends the touch sensor's film code and returns the film to its start; 1.
    int _ResetTOFState_Zeph7();
    // The touch threshold for the film voltage now; 65535 where none applies.
    uint16_t _GetATOFThreshold_Zeph7() const;
    // The baselines and the analog limit of a capture start.
    void _InitATOFThresholds();
    // The paired reading against its threshold: 1 when the value reaches it.
    int _IsFingerOnATOF_Zeph7(int* value, int* threshold);
    // Averages of n samples 30 ms apart (mode 3 waits 100 ms first): the analog reading, or the plain level
    // (on a TUMAR: the pressure, or the touch reading).
    int _GetAverageATOF(int samples, int mode);
    int _GetAverageTOF(int samples, int mode);

    // ---- ZEPH-7, type 12 (zeph7_setup.cpp, zeph7_capture.cpp, zeph7_images.cpp) ----
    // 0, or -200 when a checked exchange failed (the set-up then stays pending for the next capture start).
    int _InitializeCamera_Zeph7(int x, int y, int width, int height);
    // 1 when the byte memory's patch table was applied or holds none, 0 when unreadable or damaged.
    int _ApplySensorPatch_Zeph7();
    // Command 25 [address, 1]; the status of the exchange, *value only on success.
    int _ReadDeviceMemoryByte(uint8_t address, uint8_t* value);
    // 1 when a whole frame was read, 0 when a read failed or bytes were missing.
    int _GetOneFrameImage_Zeph7(uint8_t* dest, int length);
    // The analyses (3 for the background frame, else 0) and the platen checks (1 clear).
    int _AnalyzeImage_Zeph7(uint8_t* frame, uint8_t* work, int* take);
    int _AnalyzeRollImageATOF_Zeph7(uint8_t* frame, uint8_t* work, int* take);
    int _AnalyzeImageAdaptiveATOF_Zeph7(uint8_t* frame, uint8_t* work, int* take);
    int _AnalyzeImageATOF_Zeph7(uint8_t* frame, uint8_t* work, int* take);
    int _IsClearPlaten_Zeph7(const uint8_t* frame);
    int _IsClearPlatenAdaptive_Zeph7(const uint8_t* frame);
    // The flat capture-state step of types 12 to 14: 1 when the result image was made, else 0.
    int _ProcessCaptureStateFlat(uint8_t* frame, uint8_t* image, int analysisTake);
    void _MakePreviewImage_Zeph7(uint8_t* frame, uint8_t* image);
    void _MakeResultImage_Zeph7(uint8_t* frame, uint8_t* image);
    void _InitializeDevice_Zeph7();
    // 1 when the mask image is in `mask` and the defect bytes are unpacked (cache file or device), else 0.
    int _LoadUniformityMask_Zeph7(uint8_t* mask, int maskSize);
    // 0, -101 for a short stream or a page whose sum fails (nothing is delivered), or the failing status.
    int _ReadUniformityMask_Zeph7(uint8_t* destination, int count, int imageSize);

    // ---- Film voltage read-back of the TARVEN family (tarven_capture.cpp) ----
    // The level read back (0 for a raw value that names none); the status of the read: -207 without voltage
    // control, -3 on TARVEN firmware below "0.14.0".
    int _GetLEVoltage(int* level);
    int _GetLEVoltageRaw(int* value);

    // ---- Uniformity mask (uniformity_mask.cpp) and key block (key_block.cpp) ----
    // The serial flash: true once it reports ready (2 errors or 101 busy answers give up).
    bool _PrepareFlashRead();
    // Reads flash page `number` (528 bytes: 511 mask bytes and their 8-bit sum) after the full preparation.
    bool _ReadFlashPage(uint8_t* page528, int number);
    // The mask of types 1, 5 and 6 (maskSize bytes into `mask`), from the cache file when its first two pages
    // match the device, else from the flash, which then rewrites the file. False leaves `mask` undefined.
    bool _LoadUniformityMask_Tarven(uint8_t* mask, int maskSize);
    // Clears the engine's mask and loads it where the model has one; a failed load leaves it all zero.
    void LoadUniformityMask();
    // The 512-byte key block (types 5, 11, 13; others -3). 0, the status of a failed block transfer, or -100
    // when a strobe of type 13 fails. The second argument has no effect.
    int _SendEncryptionBlock(const uint8_t* block, int unused);
    // The encryption set-up of types 1, 5 and 6 (stream_encryption.cpp): a new key for the cipher, sent
    // wrapped (only type 5 takes it), up to 31 polls of the ready register, the enable register. 0; -3 for
    // firmware below 0.1.1 or an engine without a cipher. Whether the scanner took the key is remembered.
    int _InitEncryption_Tarven();
    // RIMBA from firmware 1.0.3.0: a new key, the ready register polled, the stream switched by property 39.
    int _InitEncryption_Rimba();
    int _InitEncryption_Tumar();

    // ---- Calibration (calibration_block.cpp) and set-up (tarven_setup.cpp) ----
    int _ReadCalibrationInfo();
    bool _ClampCalibration();
    int _InitializeCamera(int x, int y, int width, int height);
    int _InitializeCamera_Tarven(int x, int y, int width, int height);
    int _InitializeCamera_Type6(int x, int y, int width, int height);
    int _InitializeDevice();

    // ---- Capture (capture_control.cpp, capture_step.cpp, image_events.cpp, tarven_capture.cpp) ----
    // Starts a capture (configureOnly 0) or only prepares the sensor for one (1). 0; -1 an image type
    // outside 0..5, -3 image type 0, -303 a capture runs (or the thread did not start stepping), -305 the
    // resolution or the image type, -200 the scanner does not answer, -300 the start frame was not read.
    int Capture_Start(int imageType, int resolution, unsigned options, int configureOnly, int reserved);
    // 0; -304 no capture runs, -305 no accepted mode, -301 the thread did not stop within a second.
    int Capture_Abort();
    // 0 when the device type captures the image type, else -3.
    static int Main_IsCaptureAvailable(int imageType, int deviceType);
    // The roll as the live view shows it: acquisition state, roll line in rolled-image columns, direction
    // (0 none, 1 towards larger columns, 2 towards smaller) and width in millimetres. 0, or 301 (all four 0)
    // when the capture is not a rolled one. Read by pollers on their own threads.
    int Main_GetRollingInfo(int* state, int* lineX, int* direction, int* widthMm) const;
    int _CaptureStep(uint8_t* rawFrame);
    int _ProcessCaptureState(uint8_t* frame, uint8_t* image, int analysisTake);
    int _HandleFrameFailure(int failures);
    int ReadFrameAndTestPlaten(uint8_t* rawFrame, bool atApplicationContrast);
    int CheckForNextCapture(uint8_t* rawFrame);
    int _GetOneFrameImage(uint8_t* destination, int count);
    int _AcquireFrame(uint8_t* rawFrame, uint8_t* analysedFrame, int* take);
    int _IsClearPlaten(const uint8_t* frame);
    // The analysis of the device type's routine: 0 (3 skips the frame).
    int _AnalyzeImage(uint8_t* frame, uint8_t* work, int* take);
    int _AnalyzeImage_Tarven(const uint8_t* frame, uint8_t* work, int* take);
    void _MakeResultImage(uint8_t* frame, uint8_t* result);
    void _MakePreviewImage(uint8_t* frame, uint8_t* image, int take);
    void _MakePreviewImage_Tarven(uint8_t* frame, uint8_t* image, int take);
    void _MakePreviewImage_Type6(uint8_t* frame, uint8_t* image, int take);
    int _GetGainCode(int level, int alternate); // also keeps the code of the types that show it
    // Applies a contrast level (contrast.cpp): 0, the status of the device write, or 1 when the ZEPH-7's
    // adaptive touch-on-finger keeps its own film voltage (nothing else changes then).
    int _SetContrast(int level, int alternate, int applyNow);
    // The film-voltage DAC of RIMBA and ZEPH-7 (command 0x16); also kept as the last DAC value.
    int _SetLEVoltageDAC(int code);
    int _SetLEVoltage(int level);
    int _SetLEVoltageRaw(int value);
    bool TakesFilmLevel(int level) const;
    int _IsCameraWindowChanged();
    void InitializeTarvenImaging();
    // The touch-on-finger set-up of a start (touch_setup.cpp): ORVELLO's reduced frames, TUMAR's operating
    // points. 0, or -1 for TUMAR with an image type outside 1..5.
    int _SetupTOF();
    // Sensor off and on (100 ms apart and after), then the camera set-up. 0.
    int _ReinitializeCamera();
    // The image events of a step (image_events.cpp): kind 3, 8 or 13 (resultFlag 0: no result), kind 5, and
    // a result's kinds 8 and 13 together.
    void PostImageEvent(int kind, const uint8_t* image, int resultFlag, double frameTime);
    void PostQuality();
    void PostResultEvents(const uint8_t* image, double frameTime);

    // ---- Result-image records (result_image_info.cpp) ----
    // The last delivered result as records for the standard-record writers: the whole image and one record
    // per cropped segment image, the segments' positions taken from the list of `positionCode`. Returns 400
    // when no result was delivered since the capture start or the last call (a time-out delivers none);
    // otherwise asks `accept` (under the engine lock) whether the caller can take that many finger records,
    // and only then fills `records` and clears the flag. The pixels stay in the engine's buffers until the
    // next capture starts.
    int Main_GetVXMT_ResultImageInfo(int positionCode, ResultImageRecords& records,
                                     const std::function<bool(int fingerCount)>& accept);

    // ---- Live view (live_view.cpp) ----
    // Binds the live view to a rectangle of the window (display::LiveView::Bind); with useGivenSize the given
    // size is fitted in place of the final size. 0 or -1.
    int _CreateClientWindow(HWND window, int left, int top, int right, int bottom, int useGivenSize, int givenWidth,
                            int givenHeight);
    // Paints the image (or, with reuse, the last one again) with the overlays; nothing without a binding or
    // before the first capture start.
    void _PaintClientWindow(ConstImageView image, int reuse, bool whitenFirst = false);
    void PaintCaptureImage(const std::vector<uint8_t>& image);
    void PaintDeliveredImage(bool whitenFirst = false);
    void RepaintAfterPaintMessage();
    // 0, or -401 without a binding.
    int _RedrawClientWindow();
    void _DrawClientWindowWithOverlays();
    // Paints the caller's image: the final size (roll size for a rolled capture), bottom row first; in a view
    // bound for a given size (the raw view of the service tools), an image of that size.
    int Main_DrawClientWindow(const uint8_t* pixels);
    // The size of the image Main_DrawClientWindow reads.
    ImageSize DrawnImageSize() const;
    // The size of the images the live view shows now: the roll size for image type 1, else the final size.
    ImageSize LiveViewImageSize() const;
    display::ModelSizes LiveViewSizes() const;
    // 0, or -402 for a handle that does not exist.
    int _RemoveOverlay(int overlayHandle);
    int _RemoveAllOverlays();
    void _ClearOverlayTexts();

    // ---- The FENDA family, types 8 and 9 (fenda_setup.cpp, fenda_capture.cpp) ----
    // Frame reads: 0, or -300 for a failed or short read. Type 8 writes (Hr + 72) rows of (Wr + 20) bytes.
    int _GetOneFrameImage_Fenda(uint8_t* destination, int count);
    int _GetOneFrameImage_Type9(uint8_t* destination, int count);
    // Analyses of the frame into the work image (the sensing area); 0.
    int _AnalyzeImage_Fenda(const uint8_t* frame, uint8_t* work, int* take);
    int _AnalyzeImage_Type9(const uint8_t* frame, uint8_t* work, int* take);
    // Type 8 exposure step of a frame; the capture-ready flag.
    int _AutoExposure_Fenda();
    void _MakeResultImage_Fenda(uint8_t* frame, uint8_t* image);
    // Module variant 0..8 by the signature at EEPROM address 0, else by the name the module answers.
    int _GetFendaVariant();
    // Register writes of the two sensors: type 8 at once, type 9 after 20 ms. The status of the write.
    int _SetContrast_Fenda(int reg, int value);
    int _SetContrast_Type9(int reg, int value);
    // 0, or -200 at the first failed command.
    int _InitializeCamera_Type9(int x, int y, int width, int height);
    // The default exposure and full contrast of type 9; 0, or -200 when the exposure could not be written.
    int _ResetExposure_Type9();
    // Type 8: full contrast and low analog gains unless `keep` (the record's dimmed flag); the short exposure.
    void _SetLowGain_Fenda(int keep);
    // Type 8 presets of the capture start and the reset of its statistics; 1.
    int _CaptureStart_Fenda();
    // Type 9 film: modes 0 and 1; -207 without a film or for any other mode.
    int _SetLEOperationMode_Type9(int mode);
    // ---- TUMAR (tumar_setup.cpp, tumar_capture.cpp, tumar_images.cpp) ----
    int _InitializeCamera_Tumar(int x, int y, int width, int height);
    int _InitializeRollCamera_Tumar(int x, int y, int width, int height);
    void _SetTOFWindow_Tumar(int reduced, ExposureSettings settings);
    void _SetExposure_Tumar(ExposureSettings settings);
    int _CaptureStart_Tumar();
    void _InitializeDevice_Tumar();
    int _SetLEVoltage_Tumar(int level);
    int _SetLEDs_Tumar(int mask);
    int _ReadUniformityMask_Tumar(uint8_t* mask, int size);
    bool _LoadUniformityMask_Tumar(uint8_t* mask);
    // 1 a whole frame was read (reduced, rolled or flat as the sensor is set up), 0 otherwise (zeros).
    int _GetOneFrameImage_Tumar(uint8_t* frame, int count);
    int _AnalyzeImage_Tumar(const uint8_t* frame, uint8_t* image, int* take);
    int _ProcessCaptureState_Tumar(uint8_t* frame, uint8_t* image, int take);
    int _IsClearPlaten_Tumar(const uint8_t* frame);
    void _MakeResultImage_Tumar(uint8_t* frame, uint8_t* image);
    void _MakePreviewImage_Tumar(uint8_t* frame, uint8_t* image, int take);
    void FindRolledFinger(const uint8_t* frame);
    void FindFlatFingers(uint8_t* frame);
    // The analysis and platen routines by touch sensor, firmware and image type.
    int AnalyzeImageOfTumar(const uint8_t* frame, uint8_t* image, int* take);
    int IsClearPlatenOfTumar(const uint8_t* frame);
    // ---- TUMAR touch-on-finger and pressure (tumar_touch.cpp) ----
    int _AnalyzeImageTOF_Tumar(const uint8_t* frame, uint8_t* image, int* take);
    int _AnalyzeImageTOFv30_Tumar(const uint8_t* frame, uint8_t* image, int* take);
    int _AnalyzeImageTOFv32_Tumar(const uint8_t* frame, uint8_t* image, int* take);
    int _IsClearPlatenV30_Tumar();
    int _IsClearPlatenV32_Tumar();
    // Command 0x29: the capacitive count, scaled by the calibration's base and scale; the raw count.
    int _ReadCTOF_Tumar(uint16_t* value);
    int _ReadCTOFRaw_Tumar(uint16_t* value);
    // FPGA 0x60/0x61 and 0x66/0x67, then the raw count; the status of the last read.
    int _ReadATOF_Tumar(uint16_t* raw, uint16_t* atof, uint16_t* base);
    uint16_t _GetCTOFThreshold_Tumar();
    uint16_t _GetATOFThreshold_Tumar();
    // The reading and its threshold: plain, and as the touch decision smooths and adapts them (1 touched).
    void _MeasureTOF_Tumar(int* value, int* threshold);
    int _IsFingerOnTOF_Tumar(int* value, int* threshold);
    void _InitTOFThresholds_Tumar();
    // The TUMAR forms of the averages below: the touch reading, the pressure.
    int AverageTouch_Tumar(int samples, int mode);
    int AveragePressure_Tumar(int samples, int mode);
    // The touch words of a capture start: start voltage, film code and baselines.
    void StartTouchTracking_Tumar();
    // A result leaves the finger pressed: the platen check waits for it to be released.
    void HoldPressAfterResult_Tumar();
    int AnalyzeTumarFrame(const uint8_t* frame, uint8_t* image, int* take, TumarAnalysis kind);
    void DetectTumarFingers(const uint8_t* frame, uint8_t* image, bool averageBrightness);
    void RunTumarExposure(TumarAnalysis kind, int* take);
    void TakeTouchDecision();
    void CountTouchFrames(int releaseLimit);
    void UpdatePressV30();
    void UpdatePressV32();
    // Frames in a row pressed or released: +1 on a frame at the press limit, -1 at the release limit, else 0.
    int StepPress(bool pressedFrame, int limit);
    // The calibrated pressure of the last analog readings, with the calibration's "on" or "off" coefficients.
    int PressureOf(bool offCoefficients) const;
    void WriteTouchState(bool touched);
    void TakeClearPlatenTouchAverage();
    int IsTumarWindowChanged();
    int WindowRegistersDiffer(const std::array<int, 4>& expected);

    // ---- The ORVELLO family, type 7 (orvello_setup.cpp, orvello_capture.cpp) ----
    // Command 1B [register, value]; the status of the exchange.
    int _WriteRegister_Orvello(uint8_t reg, uint8_t value);
    // 0, or -200 at the first failed command. The window comes from the calibration, not the arguments.
    int _InitializeCamera_Orvello(int x, int y, int width, int height);
    // The status of the voltage command, or -1 for a level outside the firmware's table (nothing is sent).
    int _SetLEVoltage_Orvello(int level);
    // The mask stream: 0, or -10 for a failed or short stream or a page with a wrong sum.
    int _ReadUniformityMask_Orvello(uint8_t* mask, int maskBytes);
    // The mask from the cache file or the device (which rewrites the file); false leaves `mask` undefined.
    bool _LoadUniformityMask_Orvello(uint8_t* mask);
    // Lens map (cached in the data file), gain and contrast tables.
    void _InitializeDevice_Orvello();
    int _AnalyzeImage_Orvello(const uint8_t* frame, uint8_t* work, int* take);
    void _MakePreviewImage_Orvello(uint8_t* frame, uint8_t* image, int take);
    void _MakeResultImage_Orvello(uint8_t* frame, uint8_t* image);
    // ---- VALDORIN family, types 2, 3 and 4 (valdorin_setup.cpp, valdorin_device.cpp, valdorin_capture.cpp) ----
    // I2C writes through the FPGA's bridge (command 0x21): 8-bit registers (film drivers) and 16-bit ones.
    int _I2CWrite8(uint8_t slave, uint8_t reg, uint8_t value);
    int _I2CWrite16(uint8_t slave, uint16_t reg, uint8_t value);
    // The sensor revision byte (command 0x20 A6 20 05); the status of the exchange, *value only on success.
    int _SensorI2CRead(uint8_t* value);
    int _SendSensorSetupCommand();
    int _WriteGainCode(uint8_t code);
    int _ApplyFirmwareSetup_Valdorin();
    int _InitializeLEDrivers_Valdorin();
    int _InitializeSensor_Type4();
    // 0, or -200 when a step failed (the steps after it are not sent).
    int _InitializeCamera_Valdorin(int x, int y, int width, int height);
    int _InitializeCamera_Type4(int x, int y, int width, int height);
    // 1 when the uniformity image is in the buffer (cache or device), 0 when the device read failed.
    int _InitializeDevice_Valdorin(uint8_t* buffer, int size);
    int _InitializeDevice_Type4(uint8_t* buffer, int size);
    // The defect bits unpacked into dst (n bytes of 0/255); 0 when dst is null or a page failed.
    int _LoadUniformityMask_Valdorin(uint8_t* dst, int n);
    int _LoadUniformityMask_Type4(uint8_t* dst, int n);
    void _MeanHalfBrightness(const uint8_t* frame, double out[2]);
    int _GetOneFrameImage_Valdorin(uint8_t* destination, int count);
    int _AnalyzeImage_Valdorin(uint8_t* frame, uint8_t* image, int* take);
    int _IsClearPlaten_Valdorin(const uint8_t* frame);
    void _MakePreviewImage_Valdorin(uint8_t* frame, uint8_t* image, int take);
    void _MakeResultImage_Valdorin(uint8_t* frame, uint8_t* result);
    int _AnalyzeImage_Type4(uint8_t* frame, uint8_t* image, int* take);
    int _IsClearPlaten_Type4(const uint8_t* frame);
    void _MakePreviewImage_Type4(uint8_t* frame, uint8_t* image);
    void _MakeResultImage_Type4(uint8_t* frame, uint8_t* result);
    // The exposure and gain code of a contrast level; the status of the first failed write.
    int _SetContrast_Valdorin(int level, int alternate);
    void _UpdateEnhancementLevel(int threshold);
    bool IsValdorinFamily() const;
    void InitializeValdorinImaging();
    // Capture start, camera reset and sensor off of the family.
    void RestoreValdorinDriverLevels();
    void StandbyValdorinFilmDrivers();
    void PrepareValdorinStart();
    // 1 when the FPGA's frame-size registers no longer hold `frameBytes`; an unreadable one counts as unchanged.
    int IsFrameSizeChanged(int frameBytes);
    // ---- RIMBA, type 13 (rimba_setup.cpp, rimba_capture.cpp) ----
    // 0, or -200 when a checked exchange of the set-up failed.
    int _InitializeCamera_Rimba(int x, int y, int width, int height);
    int _GetOneFrameImage_Rimba(uint8_t* frame, int n);
    int _AnalyzeImage_Rimba(uint8_t* frame, uint8_t* image, int* take);
    int _IsClearPlaten_Rimba(const uint8_t* frame);
    void _MakePreviewImage_Rimba(uint8_t* frame, uint8_t* image);
    void _MakeResultImage_Rimba(uint8_t* frame, uint8_t* result);
    int _ReadUniformityMask_Rimba(uint8_t* out, int count, int imageSize);
    int _LoadUniformityMask_Rimba(uint8_t* mask, int maskSize);
    void _InitializeDevice_Rimba();
    void PrepareRimbaStart();
    // ---- The camera-type scanner, type 14 (camera_capture.cpp) ----
    int _AnalyzeImage_Type14(uint8_t* frame, uint8_t* work, int* take);
    int _IsClearPlaten_Type14(const uint8_t* frame);
    // -304 without a camera object; else the film voltage's status (the exposure goes first).
    int _SetContrast_Type14();
    int _LoadUniformityMask_Type14(uint8_t* mask, int maskSize);
    void _InitializeDevice_Type14();
    void _MakeResultImage_Type14(uint8_t* frame, uint8_t* result);
    void _MakePreviewImage_Type14(uint8_t* frame, uint8_t* image);
    // Lets the camera object go when it is the one held (the monitor, at a removal); true when it was.
    bool ReleaseCameraIf(const IVxDevice* camera);

    EngineHost& Host() { return m_host; }
    EntryFlags& Entry() { return m_entry; }
    UsbTransport& Transport() { return m_transport; }

    DeviceModelInfo m_DeviceInfo;
    CaptureProperties m_CaptureProps;
    AlgorithmParamRecord m_AlgParams;
    EngineState m_State;
    CacheFiles m_Cache;
    CalibrationClamp m_CalibClamp;
    std::array<CallbackTarget, kEventKindCount> m_CallbackSlots{};
    std::unique_ptr<CVxAlgorithm> m_pAlgorithm;
    std::unique_ptr<CVXMTAlgorithm> m_pMatcher;
    std::unique_ptr<RollCompositor> m_pRoll; // on the algorithm engine's roll planes
    CaptureWords m_Capture;
    StreamEncryption m_Encryption;
    // The operating points of types 11 to 14: the reduced-size preview phase and the full-size frames.
    ValdorinState m_Valdorin;
    ExposureSettings m_PreviewExposure;
    ExposureSettings m_FullExposure;
    AtofState m_Atof;
    Zeph7Touch m_Zeph7;
    TumarWords m_Tumar;
    TumarTouchWords m_TumarTouch;
    // Written under the engine lock while their kinds are idle; read by the deliveries and the pollers.
    EventData m_Events;
    PollingSnapshot m_Polling;
    // The live view in the application's window, with its overlays; it has a lock of its own.
    display::LiveView m_LiveView;
    // The size the live view was bound for when it was given one (the raw view), else 0 x 0.
    ImageSize m_DrawnImageSize{};

private:
    int OpenTransport(int deviceIndex);
    void CloseTransport();
    int ReadProductString(int deviceIndex);
    int ReadDeviceStrings(int deviceIndex);
    int PowerUpAndSetUpCamera();
    int CheckFirmware(int reservedOpen);
    int CheckLibraryVersion();
    int CreateEngines();
    void NameCacheFiles(const char* cacheFolder);
    int FailOpen(int status);
    bool ArmFlashTransfer(int sendBytes, int receiveBytes);
    bool ReadFlashPageArmed(uint8_t* page528, int number);
    bool ReadNextFlashPage(uint8_t* page528, int number);
    bool MaskCacheMatchesDevice(const std::vector<uint8_t>& cached, int maskSize);
    bool ReadMaskFromFlash(uint8_t* mask, int maskSize);
    void PrepareSensorForMask();
    int SendKeyBlockFrame(const uint8_t* block, bool throughExchange);
    int InitEncryption(const EncryptionMember& member);
    bool SendNewKey();
    bool PollEncryptionReady(uint8_t readyRegister, int polls);
    bool IsEncryptionSwitchable() const;
    int SetImageEncryptionBySetUp(int on);
    bool DeliverFrame(const uint8_t* work, uint8_t* destination, int count);
    bool DeliverTumarFrame(uint8_t* frame, int count);
    void LoadUndistortMap();
    OperatingPointInputs OperatingPointInputsNow() const;
    void SetupTouchFramesOrvello();
    int SetupOperatingPointsTumar();
    void ApplyStartOperatingPoints();
    void MakeResultImageType6(uint8_t* frame, uint8_t* result);
    void UndistortWholeFrameType6(const uint8_t* frame, uint8_t* image);
    void MakeTarvenPreview(uint8_t* frame, uint8_t* image, int take, bool type6);
    bool WaitForCallbacks();
    int RunInitialisation();
    void CaptureLoop(EngineThread& thread);
    void KeyButtonLoop(EngineThread& thread);
    int ReadKeyState(int* state);
    void AtofRecalibrationLoop(EngineThread& thread);
    void SampleAtof(AtofRecalibrationRing& ring);
    bool AtofRecalibrationWanted() const;
    int StartLoopingThreads();
    bool RunCaptureSteps(EngineThread& thread);
    void WaitForClearPlaten(EngineThread& thread);
    void MarkLostDevice();
    void RunWarmUpFrames(uint8_t* rawFrame);
    bool CaptureTimedOut(double stepStart, double frameTime);
    void UpdateCountState(int count);
    bool AcceptWrongCountInTime(bool take);
    void MakeFlatResult(uint8_t* frame, uint8_t* image);
    bool TakeBestFrame(bool take, uint8_t* frame);
    int BestFrameScore() const;
    void KeepBestFrame(const uint8_t* analysedFrame);
    bool StartRollByHand(uint8_t* frame, uint8_t* image, int analysisTake);
    int ProcessRollState(uint8_t* frame, uint8_t* image, int take, int analysisTake);
    int FinishRoll(uint8_t* frame, uint8_t* image, int take);
    void StartRoll();
    void TakeRoll();
    void AbandonRoll();
    int ApplyRollCountRules(int count);
    void ShowRollInPreview(uint8_t* frame);
    void MergeRollIntoFrame(uint8_t* frame, int pixels);
    void MeasureRolledFrame(uint8_t* frame);
    int RollSmearStatus() const;
    bool RollSlipped() const;
    void SwitchFilmOff();
    void LeaveNextCaptureCheck();
    int AcceptCaptureMode(int imageType, int resolution, unsigned options);
    void ClearStartWords();
    int PrepareSensor();
    void ApplyStartFilm();
    int ReadStartFrame();
    bool TakesBackgroundFrames() const;
    void DarkenFilmForBackground();
    void ResetAnalysisState();
    void ResetCaptureWords();
    void ResetRoll();
    void ApplyChangedRollMinimum();
    bool IsTarvenFamily() const;
    bool IsFendaFamily() const;
    int IdentifyFendaModule();
    int FendaPropertyString(int id, char* out);
    int FendaFirmwareWord();
    int FendaSetPropertyString(int id, const uint8_t* bytes, int length);
    int FendaReadEeprom(int address, uint8_t* buffer, int length);
    int FendaWriteEeprom(int address, const uint8_t* data, int length);
    bool FendaHasLeds() const;
    int FendaSetLeds(int mask);
    int FendaSetFilmMode(int mode);
    int InitializeCameraFenda();
    void StartFendaCapture();
    int SetContrastFenda(int level);
    void InitializeFendaImaging();
    void WriteType8Exposure();
    int ReadFrameOfFenda(uint8_t* destination, int count);
    int SendFendaFrameRequest(const uint8_t* request);
    bool ReadFendaFrame(const uint8_t* request, int expected, bool resend);
    void FinishFendaAnalysis(uint8_t* work, int* take, int qualityWidth);
    int FendaSteadyTake(int count);
    int RunFendaExposure();
    int AutoExposureType9();
    int FinishFendaExposure(int result);
    void PostFendaQuality(int count, int take, int qualityWidth);
    int IsClearPlatenFenda(const uint8_t* frame);
    void WhiteResultWithoutFinger(uint8_t* image);
    void MakeResultImageType9(uint8_t* frame, uint8_t* image);
    void MakeResultImageFenda(uint8_t* frame, uint8_t* image);
    void MakePreviewImageFenda(uint8_t* frame, uint8_t* image);
    bool IsOrvello() const;
    void ClearStartWordsOrvello();
    void ApplyStartFilmOrvello();
    int GetLEVoltageOrvello(int* level);
    int SensorOffOrvello();
    bool ReadOrvelloStream(uint8_t* buffer, int count);
    bool LoadOrvelloMaskFromCacheOrDevice(uint8_t* mask);
    bool ReadOrvelloMaskCache(uint8_t* mask);
    void LoadUniformityMaskOrvello(uint8_t* mask);
    void LoadUndistortMapOrvello();
    int SendOrvelloTrigger();
    int ReadFrameOfOrvello(uint8_t* destination, int count);
    int DetectFingersOrvello(const uint8_t* frame, uint8_t* work);
    int RunOrvelloExposure();
    void WriteExposureOrvello();
    int IsClearPlatenOrvello(const uint8_t* frame);
    void SpanWholeFrame();
    void MakeContrastPreviewOrvello(uint8_t* frame, uint8_t* w, bool binned);
    void ApplyContrastInsideBinnedRegion(const uint8_t* binned, uint8_t* out);
    int ProcessCaptureStateOrvello(uint8_t* frame, uint8_t* image, int analysisTake);
    bool DecideFlatTake(int analysisTake);
    int SwitchToFullFrames(uint8_t* frame, uint8_t* image, int analysisTake);
    bool ReturnToBinnedFrames(uint8_t* image);
    void SendTouchFramesSwitch(int on);
    int TrackPlatenAndCount(int count, int platenAfterFrames = 0);
    int DetectFingers(const uint8_t* frame, uint8_t* work);
    int RunTarvenExposure();
    void EvaluateQuality(int* take);
    void SegmentAndInvert(uint8_t* result);
    void InvertResultAndSegments(uint8_t* result, int segments);
    void DropQualityOfMissingFingers(int segments);
    bool ImageKindBusy(int kind) const;
    void FillEventImage(int kind, const uint8_t* image, double frameTime);
    void FillSplitImages();
    void FillSegments();
    int TakeInvalidAreaCode();
    int ResultStatus(int resultFlag, int invalidArea) const;
    int FlatResultStatus(int invalidArea) const;
    bool ImagesHeldBottomUp() const;
    void StoreSegmentsBottomUp(int segments);
    static double NowSeconds();
    int ReadFramePasses(uint8_t* destination, int count);
    bool TakeValdorinBackground(const uint8_t* frame, uint8_t* image, int size);
    void DetectValdorinFinger(const uint8_t* input);
    bool ValdorinFrameLooksEmpty() const;
    void AnalyseValdorinType2(uint8_t* frame, uint8_t* image);
    void AnalyseValdorinType3(const uint8_t* frame, uint8_t* image);
    int RunValdorinContrastRule();
    int RunStabilityRule();
    int FrameMilliseconds() const;
    void TurnType4Frame(uint8_t* frame);
    bool PlayRimbaSensorTable();
    bool DeliverRimbaFrame(const uint8_t* read, uint8_t* frame, int n);
    void CorrectDefectsInPlace(uint8_t* frame);
    void ShadeAndStretchPreview(const uint8_t* frame, uint8_t* image);
    void ReconstructCorrected(const uint8_t* corrected, uint8_t* result,
                              void (CSBD_Alg::*process)(const uint8_t*, uint8_t*));
    bool RestartRimbaCamera();
    static bool IsCameraAt(int deviceIndex);
    int OpenCamera(int deviceIndex);
    void CloseCamera();
    int CameraPropertyString(int id, char* out);
    int SetCameraPropertyString(int id, const uint8_t* bytes, int length);
    int ReadCameraCalibration(uint8_t* block, int length);
    int SetCameraVoltage(int value);
    int GetCameraVoltage(int* value);
    int PrepareCameraStart();
    int ReadFrameOfCamera(uint8_t* destination, int count);
    void DetectCameraFinger(const uint8_t* frame, uint8_t* work);
    void LoadCameraMap();
    void DetectType4Finger(const uint8_t* backgroundFree);
    bool StartValdorinDriverOutputs();
    void BalanceFilmDrivers(uint8_t* frame);
    void LoadValdorinDefectTable();
    bool LoadFlashImageWithCache(uint8_t* mask, int maskSize);
    void SleepRestOfFrame(double since);
    bool Zeph7HasAnalogTouch() const;
    bool Zeph7TouchInUse() const;
    int Zeph7Margin() const;
    bool SetUpZeph7Sensor(int width, int height);
    bool PlayZeph7RegisterSetR0();
    bool PlayZeph7RegisterSetR1(int width);
    int ReadFramePart(uint8_t* buffer, int length, uint32_t* read, uint32_t timeoutMs);
    bool ReadZeph7HalfFrames(uint8_t* a, int length);
    void JoinZeph7Halves(const uint8_t* a, uint8_t* dest);
    bool ReadZeph7WholeFrame(uint8_t* a, uint8_t* dest, int length);
    void UpdateAtofThreshold();
    int SampleZeph7Touch(bool analog);
    int AverageZeph7Touch(int samples, int mode, bool analog);
    bool TakeZeph7Background(const uint8_t* frame, uint8_t* work);
    void MeasureZeph7Frame(const uint8_t* frame, uint8_t* work, bool blendBrightness);
    void TrackAtofDrop(bool adaptive);
    void SwitchZeph7Film(bool touched, bool clearHistoryEachTouch);
    void TrackZeph7TouchPeaks();
    int TrackZeph7Counts(int* take, bool fingerGone);
    void SendZeph7Voltage(int* take, int ready);
    template <typename AutomaticController> int FinishZeph7Analysis(int* take, AutomaticController automatic);
    void SendZeph7GainCode(ExposureSettings& target);
    int Zeph7ClearPlaten(const uint8_t* frame, bool adaptive);
    void StartZeph7Capture();
    void InitializeMaskedDevice(int maskFirmware, int (CMainCapture::*load)(uint8_t* mask, int maskSize));
    // The mask and its defect bits from the cache file, else from the device's stream (`dataBytes` of mask
    // and packed defect bits), which is then cached; 1, or 0 when the stream failed. The camera is restarted
    // around the read in power-save mode, and after it when `restartAfter` is set.
    int LoadMaskThroughCache(uint8_t* mask, size_t dataBytes, int (CMainCapture::*readStream)(uint8_t*, int, int),
                             bool restartAfter);

    EngineHost& m_host;
    EntryFlags& m_entry;
    UsbTransport m_transport;
    // One frame read at a time on the frame pipe, and the algorithm engine's buffers with it: every frame read
    // holds it, and the capture thread holds it from a frame's read until the frame has been analysed and the
    // capture state stepped, since the readers receive into work buffers that the analysis and the result
    // images use too. A second reader on the pipe (the maintenance frame read) would take part of the other's
    // frame and leave both short or mixed. Never held while waiting for another thread.
    platform::CriticalSection m_frameLock;
    // The camera-type scanner's device object; it belongs to the camera enumerator, the engine holds a
    // reference from its open to its release (or until the monitor lets it go at a removal).
    CameraLink m_pOrvelloMini;
    EngineThread m_initThread;
    EngineThread m_captureThread;
    EngineThread m_asyncOpenThread;
    EngineThread m_keyThread;  // TUMAR
    EngineThread m_atofThread; // models with an analog touch-on-finger sensor
    platform::Event m_keyPollEvent{platform::Event::Reset::Manual};
    platform::Event m_atofRunEvent{platform::Event::Reset::Manual};
    // Taken by whichever of the kind-11 delivery and the destructor comes first.
    std::atomic<bool> m_asyncOpenJoinPending{false};
    // Set by a capture start; the capture thread steps while it is set.
    platform::Event m_runStepEvent{platform::Event::Reset::Manual};
    int m_finalFrameFlag = 0;
    int m_segmentCount = 0; // fingers segmented in the last result
    // The contrast whose gain code the type 9 sensor holds (-1 unknown): each of its register writes waits
    // 20 ms, too long to repeat an unchanged gain every frame.
    int m_type9ContrastWritten = -1;
};

} // namespace vx::capture
