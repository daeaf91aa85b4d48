// Exports of the maintenance functions that work on a scanner: the service open, device memory, registers
// and raw commands, the film voltage, raw frames and the raw live view. Each passes the access-code gate
// after its pointer checks and before any lookup.

#include "VexoriaReserved.h"
#include "api/access_gate.h"
#include "api/call_frame.h"
#include "api/device_registry.h"
#include "imaging/vx_algorithm.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace vx::api {

namespace {

constexpr DWORD kPropertySettleMs = 50;
constexpr uint32_t kMaintenanceTimeoutMs = 5000;
constexpr int kLengthByteMaximum = 0xFF;
constexpr int kFendaWriteHeaderBytes = 3; // a FENDA write carries address and length in the length byte's count
constexpr int kFrameSpareBytes = 16;
constexpr int kCalibrationFormBytes3 = 8;
constexpr int kCalibrationFormBytes4 = 13;

bool IsFenda(const capture::CMainCapture& engine)
{
    const int type = engine.m_DeviceInfo.identity.deviceType;
    return type == kDeviceTypeFenda || type == kDeviceTypeFenda2;
}

bool UsesFilmModeForFrames(const capture::CMainCapture& engine)
{
    const int type = engine.m_DeviceInfo.identity.deviceType;
    return type == kDeviceTypeValdorin || type == kDeviceTypeValdorinRoic || type == kDeviceTypeValdorin2;
}

// The bytes that a device-memory call moves: its length when the one-byte length field takes it. A length
// outside that range is refused only after the gate and the lookup, so its buffer is probed over one byte.
bool IsMemoryLength(int length)
{
    return length >= 0 && length <= kLengthByteMaximum;
}

std::size_t ProbedMemoryBytes(int length)
{
    return IsMemoryLength(length) ? std::size_t(length) : 1;
}

// One frame of the model's own size into a buffer of the library, then at most `length` bytes of it out.
int CopyOneFrame(capture::CMainCapture& engine, unsigned char* destination, int length)
{
    if (length < 1)
        return VXRA_ERR_INVALID_PARAMETER;
    if (!engine.m_State.inCaptureStep)
        return VXRA_ERR_CAPTURE_NOT_RUNNING;
    const int frameSize = engine.m_DeviceInfo.geometry.rawSize;
    const int copied = std::min(length, frameSize);
    if (!Allows(Writes(destination, static_cast<std::size_t>(copied))))
        return VXRA_ERR_INVALID_POINTER;
    if (UsesFilmModeForFrames(engine)) {
        engine.m_CaptureProps.sensor.leOperationMode = 1;
        engine._SetLEOperationMode(1);
    }
    // Some readers write a fixed size whatever they are asked for; none writes more than the engine's own frames.
    const std::size_t bufferSize =
        std::max(static_cast<std::size_t>(frameSize), engine.m_pAlgorithm->m_pRawFrame.size());
    std::vector<uint8_t> frame(bufferSize + kFrameSpareBytes);
    if (engine._GetOneFrameImage(frame.data(), frameSize) != VXRA_OK)
        return VXRA_ERR_DEVICE_COMMUNICATION;
    std::memcpy(destination, frame.data(), static_cast<std::size_t>(copied));
    return VXRA_OK;
}

// The exchange of a raw command on the caller's pipes.
int RawExchange(capture::CMainCapture& engine, int outEp, uint8_t command, const unsigned char* outData, int outDataLen,
                int inEp, unsigned char* inData, int inDataLen, int* nBytesRead)
{
    uint32_t read = 0;
    const int status = engine.Transport().BulkOutIn(outEp, command, outData, outDataLen, inEp, inData, inDataLen, &read,
                                                    kMaintenanceTimeoutMs);
    if (nBytesRead != nullptr)
        *nBytesRead = static_cast<int>(read);
    return status;
}

} // namespace

} // namespace vx::api

using namespace vx;
using namespace vx::api;

int VXRA_CALL RESERVED_OpenDevice(int deviceIndex, const char* accessCode, int* pHandle)
{
    CallFrame frame("RESERVED_OpenDevice", TraceText("(deviceIndex=%d)", deviceIndex));
    if (const int refused = AdmitCall(frame, accessCode, AcceptedCodes::ReservedOnly, {Writes(pHandle)}))
        return frame.Exit(refused, TraceText("(deviceIndex=%d,", deviceIndex));
    *pHandle = -1;
    return frame.Run(
        [&] {
            if (deviceIndex < 0 || deviceIndex >= Registry().RefreshDeviceCount())
                return VXRA_ERR_NO_DEVICE;
            return Registry().OpenDevice(deviceIndex, nullptr, false, pHandle, true);
        },
        [&] { return TraceText("(deviceIndex=%d, pHandle=%d)", deviceIndex, *pHandle); });
}

int VXRA_CALL RESERVED_ReadEEPROM(int handle, const char* accessCode, unsigned short addr, unsigned char* pData,
                                  int len)
{
    CallFrame frame(ExportLines{.name = "RESERVED_ReadEEPROM", .exitPrefix = "Exit "},
                    TraceText("(handle=%d, addr=0x%04x, len=%d)", handle, addr, len));
    if (const int refused =
            AdmitCall(frame, accessCode, AcceptedCodes::ReservedOnly, {Writes(pData, ProbedMemoryBytes(len))}))
        return frame.Exit(refused);
    return frame.Run([&] {
        return WithEngine(handle, [&](capture::CMainCapture& engine) {
            return IsMemoryLength(len) ? engine._ReadEEPROM(addr, pData, len) : VXRA_ERR_INVALID_PARAMETER;
        });
    });
}

int VXRA_CALL RESERVED_WriteEEPROM(int handle, const char* accessCode, unsigned short addr, const unsigned char* pData,
                                   int len)
{
    CallFrame frame("RESERVED_WriteEEPROM", TraceText("(handle=%d, addr=0x%04x, len=%d)", handle, addr, len));
    if (const int refused =
            AdmitCall(frame, accessCode, AcceptedCodes::ReservedOnly, {Reads(pData, ProbedMemoryBytes(len))}))
        return frame.Exit(refused);
    return frame.Run(
        [&] {
            return WithEngine(handle, [&](capture::CMainCapture& engine) {
                if (!IsMemoryLength(len) || (IsFenda(engine) && len + kFendaWriteHeaderBytes > kLengthByteMaximum))
                    return VXRA_ERR_INVALID_PARAMETER;
                return engine._WriteEEPROM(addr, pData, len);
            });
        },
        [&] {
            return TraceText("(handle=%d, addr=0x%04x, pData=%x, len=%d)", handle, addr,
                             static_cast<unsigned>(reinterpret_cast<uintptr_t>(pData)), len);
        });
}

int VXRA_CALL RESERVED_SetProperty(int handle, const char* accessCode, int propertyId, const char* propertyValue)
{
    CallFrame frame("RESERVED_SetProperty", TraceText("(handle=%d, propertyId=%d)", handle, propertyId));
    // The calibration forms are binary, with zero bytes inside: exactly their 8 or 13 bytes are read.
    const int binaryLength = propertyId == PropertyId::DeviceString3   ? kCalibrationFormBytes3
                             : propertyId == PropertyId::DeviceString4 ? kCalibrationFormBytes4
                                                                       : 0;
    const PointerCheck value =
        binaryLength > 0 ? Reads(propertyValue, std::size_t(binaryLength)) : ReadsString(propertyValue);
    if (!frame.PointersAllow({ReadsString(accessCode), value}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    const AccessLevel level = PassGate(accessCode, AcceptedCodes::ReservedOrPartner);
    if (level == AccessLevel::None)
        return frame.Exit(VXRA_ERR_NOT_SUPPORTED);
    return frame.Run([&] {
        bool reached = false;
        const int result = WithEngine(handle, [&](capture::CMainCapture& engine) {
            reached = true;
            const int length = binaryLength > 0 ? binaryLength : static_cast<int>(std::strlen(propertyValue));
            return engine.Main_SetProperty(propertyId, propertyValue, length, 1, static_cast<int>(level));
        });
        if (reached)
            ::Sleep(kPropertySettleMs);
        return result;
    });
}

int VXRA_CALL RESERVED_SetLEVoltage(int handle, const char* accessCode, int voltageValue)
{
    CallFrame frame("RESERVED_SetLEVoltage", TraceText("(handle=%d, voltageValue=%d)", handle, voltageValue));
    if (const int refused = AdmitCall(frame, accessCode, AcceptedCodes::ReservedOnly))
        return frame.Exit(refused);
    return frame.Run([&] {
        return WithEngine(handle, [&](capture::CMainCapture& engine) { return engine._SetLEVoltage(voltageValue); });
    });
}

int VXRA_CALL RESERVED_GetLEVoltage(int handle, const char* accessCode, int* pVoltageValue)
{
    CallFrame frame("RESERVED_GetLEVoltage", TraceText("(handle=%d)", handle));
    if (const int refused = AdmitCall(frame, accessCode, AcceptedCodes::ReservedOnly, {Writes(pVoltageValue)}))
        return frame.Exit(refused);
    *pVoltageValue = -1;
    return frame.Run(
        [&] {
            return WithEngine(handle,
                              [&](capture::CMainCapture& engine) { return engine._GetLEVoltage(pVoltageValue); });
        },
        [&] { return TraceText("(handle=%d, pVoltageValue=%d)", handle, *pVoltageValue); });
}

int VXRA_CALL RESERVED_BeginCaptureImage(int handle, const char* accessCode, int imageType, int imageResolution,
                                         unsigned int captureOptions)
{
    CallFrame frame("RESERVED_BeginCaptureImage",
                    TraceText("(handle=%d, imageType=%d, imageResolution=%d, captureOptions=0x%x)", handle, imageType,
                              imageResolution, captureOptions));
    if (const int refused = AdmitCall(frame, accessCode, AcceptedCodes::ReservedOnly))
        return frame.Exit(refused);
    return frame.Run([&] {
        return WithEngine(handle, [&](capture::CMainCapture& engine) {
            return engine.Capture_Start(imageType, imageResolution, captureOptions, 0, 1);
        });
    });
}

int VXRA_CALL RESERVED_GetOneFrameImage(int handle, const char* accessCode, unsigned char* pRawImage, int imageLength)
{
    CallFrame frame("RESERVED_GetOneFrameImage", TraceText("(handle=%d, imageLength=%d)", handle, imageLength));
    if (const int refused = AdmitCall(frame, accessCode, AcceptedCodes::ReservedOnly, {Writes(pRawImage, 4)}))
        return frame.Exit(refused);
    return frame.Run([&] {
        return WithEngine(handle,
                          [&](capture::CMainCapture& engine) { return CopyOneFrame(engine, pRawImage, imageLength); });
    });
}

int VXRA_CALL RESERVED_SetFpgaRegister(int handle, const char* accessCode, unsigned char address, unsigned char value)
{
    CallFrame frame("RESERVED_SetFpgaRegister",
                    TraceText("(handle=%d, address=0x%x, value=0x%x)", handle, address, value));
    if (const int refused = AdmitCall(frame, accessCode, AcceptedCodes::ReservedOnly))
        return frame.Exit(refused);
    return frame.Run([&] {
        return WithEngine(handle,
                          [&](capture::CMainCapture& engine) { return engine._WriteFpgaRegister(address, value); });
    });
}

int VXRA_CALL RESERVED_GetFpgaRegister(int handle, const char* accessCode, unsigned char address, unsigned char* pValue)
{
    CallFrame frame("RESERVED_GetFpgaRegister", TraceText("(handle=%d, address=0x%x)", handle, address));
    if (const int refused = AdmitCall(frame, accessCode, AcceptedCodes::ReservedOnly, {Writes(pValue, 4)}))
        return frame.Exit(refused);
    *pValue = 255;
    return frame.Run(
        [&] {
            return WithEngine(handle, [&](capture::CMainCapture& engine) {
                return engine._ReadFpgaRegister(address, pValue, kMaintenanceTimeoutMs);
            });
        },
        [&] { return TraceText("(handle=%d, pValue=%d)", handle, *pValue); });
}

int VXRA_CALL RESERVED_UsbBulkOutIn(int handle, const char* accessCode, int outEp, unsigned char uiCommand,
                                    const unsigned char* outData, int outDataLen, int inEp, unsigned char* inData,
                                    int inDataLen, int* nBytesRead)
{
    CallFrame frame(ExportLines{.name = "RESERVED_UsbBulkOutIn", .exitPrefix = "Exit "},
                    TraceText("(handle=%d, outEp=%d, uiCommand=0x%x, outDataLen=%d, inEp=%d, inDataLen=%d)", handle,
                              outEp, uiCommand, outDataLen, inEp, inDataLen));
    // The buffers are probed over the lengths given; a negative length is refused after the gate and the lookup.
    const auto probed = [](int length) { return length > 0 ? std::size_t(length) : 0; };
    const bool lengthsValid = outDataLen >= 0 && inDataLen >= 0;
    if (!frame.PointersAllow({ReadsString(accessCode)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    const bool buffersAllowed =
        (probed(outDataLen) == 0 || frame.PointersAllow({Reads(outData, probed(outDataLen))})) &&
        (probed(inDataLen) == 0 || frame.PointersAllow({Writes(inData, probed(inDataLen))})) &&
        (nBytesRead == nullptr || frame.PointersAllow({Writes(nBytesRead)}));
    if (!buffersAllowed)
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    if (PassGate(accessCode, AcceptedCodes::ReservedOnly) == AccessLevel::None)
        return frame.Exit(VXRA_ERR_NOT_SUPPORTED);
    return frame.Run(
        [&] {
            return WithEngine(handle, [&](capture::CMainCapture& engine) {
                if (!lengthsValid)
                    return VXRA_ERR_INVALID_PARAMETER;
                return RawExchange(engine, outEp, uiCommand, outData, outDataLen, inEp, inData, inDataLen, nBytesRead);
            });
        },
        [&] {
            return TraceText("(handle=%d, outEp=%d, uiCommand=0x%x, outData=0x%x, outDataLen=%d, inEp=%d, "
                             "inData=0x%x, inDataLen=%d)",
                             handle, outEp, uiCommand, static_cast<unsigned>(reinterpret_cast<uintptr_t>(outData)),
                             outDataLen, inEp, static_cast<unsigned>(reinterpret_cast<uintptr_t>(inData)), inDataLen);
        });
}

int VXRA_CALL RESERVED_CreateClientWindow(int handle, const char* accessCode, void* hWindow, int left, int top,
                                          int right, int bottom, int rawImgWidth, int rawImgHeight)
{
    CallFrame frame("RESERVED_CreateClientWindow",
                    TraceText("(handle=%d, left=%d, top=%d, right=%d, bottom=%d, rawImgWidth=%d, rawImgHeight=%d)",
                              handle, left, top, right, bottom, rawImgWidth, rawImgHeight));
    if (const int refused = AdmitCall(frame, accessCode, AcceptedCodes::ReservedOnly))
        return frame.Exit(refused);
    return frame.Run([&] {
        return WithEngine(handle, [&](capture::CMainCapture& engine) {
            return engine._CreateClientWindow(static_cast<HWND>(hWindow), left, top, right, bottom, 1, rawImgWidth,
                                              rawImgHeight);
        });
    });
}

int VXRA_CALL RESERVED_DrawClientWindow(int handle, const char* accessCode, const unsigned char* drawImage)
{
    CallFrame frame("RESERVED_DrawClientWindow", TraceText("(handle=%d)", handle));
    if (const int refused = AdmitCall(frame, accessCode, AcceptedCodes::ReservedOnly, {Reads(drawImage, 1)}))
        return frame.Exit(refused);
    return frame.Run([&] {
        return WithEngine(handle, [&](capture::CMainCapture& engine) {
            // The view reads a whole image of its size, not only the byte the frame probes.
            const ImageSize size = engine.DrawnImageSize();
            if (!Allows(Reads(drawImage, static_cast<std::size_t>(size.width) * size.height)))
                return VXRA_ERR_INVALID_POINTER;
            return engine.Main_DrawClientWindow(drawImage);
        });
    });
}

int VXRA_CALL RESERVED_InitializeCamera(int handle, const char* accessCode)
{
    CallFrame frame(ExportLines{.name = "RESERVED_InitializeCamera", .exitPrefix = "Exit "},
                    TraceText("(handle=%d)", handle));
    if (!frame.PointersAllow({ReadsString(accessCode)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER, TraceText("(handle=%d", handle));
    if (PassGate(accessCode, AcceptedCodes::ReservedOnly) == AccessLevel::None)
        return frame.Exit(VXRA_ERR_NOT_SUPPORTED);
    // The camera is set up again, and the answer is -3 whatever the set-up answered: service tools expect it.
    return frame.Run([&] {
        const int lookup = WithEngine(handle, [&](capture::CMainCapture& engine) {
            const FrameGeometry& g = engine.m_DeviceInfo.geometry;
            engine._InitializeCamera(g.cropX, g.cropY, g.rawWidth, g.rawHeight);
            return VXRA_OK;
        });
        return lookup == VXRA_OK ? VXRA_ERR_NOT_SUPPORTED : lookup;
    });
}

int VXRA_CALL RESERVED_GetDeviceInfo(int deviceIndex, const char* accessCode, DeviceSharedInfo* pDeviceInfo)
{
    static_assert(sizeof(DeviceSharedInfo) == sizeof(capture::DeviceSharedDescription));
    CallFrame frame("RESERVED_GetDeviceInfo", TraceText("(deviceIndex=%d)", deviceIndex));
    if (const int refused = AdmitCall(frame, accessCode, AcceptedCodes::ReservedOrPartner, {Writes(pDeviceInfo)}))
        return frame.Exit(refused, TraceText("(deviceIndex=%d,", deviceIndex));
    std::memset(pDeviceInfo, 0, sizeof *pDeviceInfo);
    pDeviceInfo->handle = -1;
    capture::DeviceSharedDescription info{};
    info.handle = -1;
    return frame.Run(
        [&] {
            const int result = Registry().DescribeDeviceForService(deviceIndex, info);
            std::memcpy(pDeviceInfo, &info, sizeof info);
            return result;
        },
        [&] {
            return TraceText("(deviceIndex=%d, %s_v%s(%s))", deviceIndex, info.productName, info.fwVersion,
                             info.serialNumber);
        });
}
