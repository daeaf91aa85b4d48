// Exports of the device controls: properties, film mode, touch state, LEDs and beeper.

#include "Vexoria.h"
#include "api/call_frame.h"
#include "api/device_registry.h"
#include "common/gain_codes.h"
#include "device/usb_ids.h"

#include <windows.h>

#include <cstring>

namespace vx::api {

namespace {

constexpr DWORD kPropertySettleMs = 50;
constexpr int kCalibrationFormBytes3 = 8;
constexpr int kCalibrationFormBytes4 = 13;
constexpr uint8_t kTouchStateCommand = 0x15;

// The scanner must answer: its serial number is read from it (and thrown away).
int Answers(capture::CMainCapture& engine)
{
    char serial[VXRA_STRING_SIZE];
    return engine._GetDevicePropertyString(PropertyId::SerialNumber, serial) == VXRA_OK ? VXRA_OK
                                                                                        : VXRA_ERR_DEVICE_COMMUNICATION;
}

// In power-save mode the scanner sleeps whenever no capture runs.
bool Sleeping(const capture::CMainCapture& engine)
{
    return engine.m_CaptureProps.sensor.powerSaveMode == 1 && !engine.m_State.inCaptureStep;
}

// The scanner must answer, and it must not be asleep.
int AnswersAndAwake(capture::CMainCapture& engine)
{
    if (const int status = Answers(engine); status != VXRA_OK)
        return status;
    return Sleeping(engine) ? VXRA_ERR_POWER_SAVE : VXRA_OK;
}

// Which film modes a model takes.
bool FilmModeAllowed(const DeviceModelInfo& model, int mode)
{
    const int variant = model.identity.fendaVariant;
    switch (model.identity.deviceType) {
    case kDeviceTypeTarven:
        return true;
    case kDeviceTypeFenda:
        return variant > 4 || (variant == 4 && mode != 2);
    case kDeviceTypeFenda2:
        if (variant == 5 || variant == 7)
            return false;
        return (variant != 6 && variant != 8) || mode != 2;
    default:
        return model.identity.deviceType >= 2 && model.identity.deviceType <= 14 && mode != 0;
    }
}

bool LedsReadable(const DeviceModelInfo& model)
{
    const int variant = model.identity.fendaVariant;
    switch (model.identity.deviceType) {
    case kDeviceTypeTarven:
    case kDeviceTypeTumar:
        return true;
    case kDeviceTypeFenda:
        return variant == 4;
    case kDeviceTypeFenda2:
        return variant == 6 || variant == 8;
    default:
        return false;
    }
}

// The kernel-driver family takes a new contrast from the running capture, which applies it itself; any other
// result than 0 (a failure, or ZEPH-7's 1 while its adaptive touch-on-finger rules) stores nothing.
int ApplyContrast(capture::CMainCapture& engine, int level)
{
    const bool driver = engine._GetProductId() == kFendaProductId;
    if (driver && (engine.m_State.inCaptureStep || engine.m_Capture.checkingNextCapture)) {
        engine.m_CaptureProps.sensor.contrast = level;
        return VXRA_OK;
    }
    const int status = engine._SetContrast(level, 0, driver ? 0 : 1);
    if (status == VXRA_OK)
        engine.m_CaptureProps.sensor.contrast = level;
    return status;
}

} // namespace

} // namespace vx::api

using namespace vx;
using namespace vx::api;

int VXRA_CALL VXRA_GetProperty(int handle, int propertyId, char* propertyValue)
{
    CallFrame frame("VXRA_GetProperty", TraceText("(handle=%d, propertyId=%d)", handle, propertyId));
    if (!frame.PointersAllow({Writes(propertyValue, VXRA_STRING_SIZE)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    propertyValue[0] = '\0';
    return frame.Run(
        [&] {
            char text[VXRA_STRING_SIZE] = {};
            const int result = WithEngine(
                handle, [&](capture::CMainCapture& engine) { return engine.Main_GetProperty(propertyId, text); });
            text[VXRA_STRING_SIZE - 1] = '\0';
            if (propertyId == PropertyId::ProductString)
                NormaliseProductName(text);
            std::memcpy(propertyValue, text, std::strlen(text) + 1);
            return result;
        },
        [&] { return TraceText("(handle=%d, propertyId=%d, propertyValue=%s)", handle, propertyId, propertyValue); });
}

int VXRA_CALL VXRA_SetProperty(int handle, int propertyId, const char* propertyValue)
{
    CallFrame frame("VXRA_SetProperty", TraceText("(handle=%d, propertyId=%d)", handle, propertyId));
    // The calibration forms are binary, with zero bytes inside: exactly their 8 or 13 bytes are read.
    const int binaryLength = propertyId == PropertyId::DeviceString3   ? kCalibrationFormBytes3
                             : propertyId == PropertyId::DeviceString4 ? kCalibrationFormBytes4
                                                                       : 0;
    const bool readable = binaryLength > 0 ? frame.PointersAllow({Reads(propertyValue, std::size_t(binaryLength))})
                                           : frame.PointersAllow({ReadsString(propertyValue)});
    if (!readable)
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    return frame.Run([&] {
        bool reached = false;
        const int result = WithEngine(handle, [&](capture::CMainCapture& engine) {
            reached = true;
            const int length = binaryLength > 0 ? binaryLength : static_cast<int>(std::strlen(propertyValue));
            return engine.Main_SetProperty(propertyId, propertyValue, length, 0, 0);
        });
        if (reached)
            ::Sleep(kPropertySettleMs);
        return result;
    });
}

int VXRA_CALL VXRA_GetLEOperationMode(int handle, int* leOperationMode)
{
    CallFrame frame("VXRA_GetLEOperationMode", TraceText("(handle=%d)", handle));
    if (!frame.PointersAllow({Writes(leOperationMode)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    *leOperationMode = 2;
    return frame.Run(
        [&] {
            return WithEngine(handle, [&](capture::CMainCapture& engine) {
                if (const int status = AnswersAndAwake(engine); status != VXRA_OK)
                    return status;
                if (!engine.m_DeviceInfo.features.bLEFilm)
                    return VXRA_ERR_NO_HARDWARE_SUPPORT;
                *leOperationMode = engine.m_CaptureProps.sensor.leOperationMode;
                return VXRA_OK;
            });
        },
        [&] { return TraceText("(handle=%d, leOperationMode=%d)", handle, *leOperationMode); });
}

int VXRA_CALL VXRA_SetLEOperationMode(int handle, int leOperationMode)
{
    CallFrame frame("VXRA_SetLEOperationMode", TraceText("(handle=%d, leOperationMode=%d)", handle, leOperationMode));
    return frame.Run([&] {
        return WithEngine(handle, [&](capture::CMainCapture& engine) {
            if (const int status = AnswersAndAwake(engine); status != VXRA_OK)
                return status;
            if (!engine.m_DeviceInfo.features.bLEFilm || !FilmModeAllowed(engine.m_DeviceInfo, leOperationMode))
                return VXRA_ERR_NO_HARDWARE_SUPPORT;
            const int status = engine._SetLEOperationMode(leOperationMode);
            if (status == VXRA_OK)
                engine.m_CaptureProps.sensor.leOperationMode = leOperationMode;
            return status;
        });
    });
}

int VXRA_CALL VXRA_IsTouchedFinger(int handle, int* touchInValue)
{
    CallFrame frame("VXRA_IsTouchedFinger", TraceText("(handle=%d)", handle));
    if (!frame.PointersAllow({Writes(touchInValue)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    *touchInValue = -1;
    return frame.Run(
        [&] {
            return WithEngine(handle, [&](capture::CMainCapture& engine) {
                if (!engine.m_DeviceInfo.features.bTouchSensor)
                    return VXRA_ERR_NO_HARDWARE_SUPPORT;
                const int productId = engine._GetProductId();
                if (productId == kCameraProductId || productId == kUnopenableProductId)
                    return VXRA_ERR_NOT_SUPPORTED;
                uint8_t state = 0;
                const int status = engine._UsbBulkOutIn(kTouchStateCommand, nullptr, 0, &state, 1);
                if (status == VXRA_OK)
                    *touchInValue = state;
                return status;
            });
        },
        [&] { return TraceText("(handle=%d, touchInValue=%d)", handle, *touchInValue); });
}

int VXRA_CALL VXRA_GetLEDs(int handle, unsigned int* pActiveLEDs)
{
    CallFrame frame("VXRA_GetLEDs", TraceText("(handle=%d)", handle));
    if (!frame.PointersAllow({Writes(pActiveLEDs)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    *pActiveLEDs = 0;
    return frame.Run(
        [&] {
            return WithEngine(handle, [&](capture::CMainCapture& engine) {
                if (const int status = Answers(engine); status != VXRA_OK)
                    return status;
                const DeviceModelInfo& model = engine.m_DeviceInfo;
                if (model.features.ledType == 0 || !LedsReadable(model))
                    return VXRA_ERR_NO_HARDWARE_SUPPORT;
                if (model.identity.deviceType == kDeviceTypeTarven && Sleeping(engine))
                    return VXRA_ERR_POWER_SAVE;
                *pActiveLEDs = static_cast<unsigned>(engine.m_CaptureProps.sensor.ledMask) & ~1u;
                return VXRA_OK;
            });
        },
        [&] { return TraceText("(handle=%d, pActiveLEDs=0x%08x)", handle, *pActiveLEDs); });
}

int VXRA_CALL VXRA_SetLEDs(int handle, unsigned int activeLEDs)
{
    CallFrame frame("VXRA_SetLEDs", TraceText("(handle=%d, activeLEDs=0x%08x)", handle, activeLEDs));
    return frame.Run([&] {
        return WithEngine(handle, [&](capture::CMainCapture& engine) {
            if (const int status = Answers(engine); status != VXRA_OK)
                return status;
            const DeviceModelInfo& model = engine.m_DeviceInfo;
            if (model.features.ledType == 0)
                return VXRA_ERR_NO_HARDWARE_SUPPORT;
            if (model.identity.deviceType == kDeviceTypeTarven && Sleeping(engine))
                return VXRA_ERR_POWER_SAVE;
            const int mask = static_cast<int>(activeLEDs & static_cast<unsigned>(model.features.operableLEDs) & ~1u);
            const int status = engine._SetLEDs(mask);
            if (status == VXRA_OK)
                engine.m_CaptureProps.sensor.ledMask = mask;
            return status;
        });
    });
}

int VXRA_CALL VXRA_GetOperableLEDs(int handle, int* pLedType, int* pLedCount, int* pOperableLEDs)
{
    CallFrame frame("VXRA_GetOperableLEDs", TraceText("(handle=%d)", handle));
    if (!frame.PointersAllow({Writes(pLedType), Writes(pLedCount), Writes(pOperableLEDs)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    *pLedType = 0;
    *pLedCount = -1;
    *pOperableLEDs = 0;
    return frame.Run(
        [&] {
            return WithEngine(handle, [&](capture::CMainCapture& engine) {
                if (const int status = Answers(engine); status != VXRA_OK)
                    return status;
                const ModelFeatures& features = engine.m_DeviceInfo.features;
                *pLedType = features.ledType;
                *pLedCount = features.ledCount;
                *pOperableLEDs = features.operableLEDs;
                return VXRA_OK;
            });
        },
        [&] {
            return TraceText("(handle=%d, pLedType=%d, pLedCount=%d, pOperableLEDs=0x%08x)", handle, *pLedType,
                             *pLedCount, static_cast<unsigned>(*pOperableLEDs));
        });
}

int VXRA_CALL VXRA_GetOperableBeeper(int handle, int* pBeeperType)
{
    CallFrame frame("VXRA_GetOperableBeeper", TraceText("(handle=%d)", handle));
    if (!frame.PointersAllow({Writes(pBeeperType)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    *pBeeperType = 0;
    return frame.Run(
        [&] {
            return WithEngine(handle, [&](capture::CMainCapture& engine) {
                if (const int status = Answers(engine); status != VXRA_OK)
                    return status;
                if (engine.m_DeviceInfo.features.bBeeper == 0)
                    return VXRA_ERR_NOT_SUPPORTED;
                *pBeeperType = engine.m_DeviceInfo.features.bBeeper;
                return VXRA_OK;
            });
        },
        [&] { return TraceText("(handle=%d, pLedType=%d)", handle, *pBeeperType); });
}

int VXRA_CALL VXRA_SetBeeper(int handle, int beepPattern, int soundTone, int duration, int reserved_1, int reserved_2)
{
    CallFrame frame("VXRA_SetBeeper", TraceText("(handle=%d, beepPattern=%d, soundTone=%d, duration=%d)", handle,
                                                beepPattern, soundTone, duration));
    return frame.Run([&] {
        return WithEngine(handle, [&](capture::CMainCapture& engine) {
            return engine._SetBeeper(beepPattern, soundTone, duration, reserved_1, reserved_2);
        });
    });
}

int VXRA_CALL VXRA_GetContrast(int handle, int* pContrastValue)
{
    CallFrame frame("VXRA_GetContrast", TraceText("(handle=%d)", handle));
    if (!frame.PointersAllow({Writes(pContrastValue)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    *pContrastValue = -1;
    return frame.Run(
        [&] {
            return WithEngine(handle, [&](capture::CMainCapture& engine) {
                // The kernel-driver family is not asked first: its exchanges are its own.
                const bool driver = engine._GetProductId() == kFendaProductId;
                const int status = driver ? VXRA_OK : AnswersAndAwake(engine);
                if (status != VXRA_OK)
                    return status;
                if (driver && Sleeping(engine))
                    return VXRA_ERR_POWER_SAVE;
                *pContrastValue = engine.m_CaptureProps.sensor.contrast;
                return VXRA_OK;
            });
        },
        [&] { return TraceText("(handle=%d, pContrastValue=%d)", handle, *pContrastValue); });
}

int VXRA_CALL VXRA_SetContrast(int handle, int contrastValue)
{
    CallFrame frame("VXRA_SetContrast", TraceText("(handle=%d, contrastValue=%d)", handle, contrastValue));
    return frame.Run(
        [&] {
            return WithEngine(handle, [&](capture::CMainCapture& engine) {
                // Compared unsigned, so that every negative value is refused too.
                if (static_cast<unsigned>(contrastValue) > static_cast<unsigned>(kMaxContrastLevel))
                    return VXRA_ERR_INVALID_PARAMETER;
                if (Sleeping(engine))
                    return VXRA_ERR_POWER_SAVE;
                return ApplyContrast(engine, contrastValue);
            });
        },
        [&] { return TraceText("(handle=%d, contrastValue=%d)", handle, contrastValue); });
}

int VXRA_CALL VXRA_SetEncryptionKey(int handle, const unsigned char* key, int mode)
{
    constexpr std::size_t kKeyBytes = 32;
    CallFrame frame("VXRA_SetEncryptionKey", TraceText("(handle=%d, mode=%d)", handle, mode));
    if (mode != 0 && !frame.PointersAllow({Reads(key, kKeyBytes)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER, TraceText("(handle=%d)", handle));
    // No model admits a key of the application's: the image cipher keeps the key the library sets.
    return frame.Run([&] { return WithEngine(handle, [](capture::CMainCapture&) { return VXRA_ERR_NOT_SUPPORTED; }); });
}
