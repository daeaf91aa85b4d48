// Exports of the maintenance functions that hand out images: the enhanced image of a delivered one, the
// native final image, the still-encrypted frame with its key, and the decryption of such a frame. The key is handed out
// behind the gate and is never traced.

#include "VexoriaReserved.h"
#include "analysis/enhanced_image.h"
#include "api/access_gate.h"
#include "api/call_frame.h"
#include "api/device_registry.h"
#include "api/image_records.h"
#include "imaging/image_cipher.h"
#include "imaging/vx_algorithm.h"

#include <cstdint>
#include <cstring>

namespace vx::api {

namespace {

constexpr int kRolledImageType = 1;
constexpr std::size_t kCipherBlock = 16;
// The decrypted bytes start behind the stream's two clear bytes.
constexpr std::size_t kDecryptOffset = 2;

bool IsRolled(const capture::CMainCapture& engine)
{
    return engine.m_CaptureProps.request.imageType == kRolledImageType;
}

// A bottom-up 8-bit record over a buffer of the engine, at the model's resolution.
ImageData EngineImage(const capture::CMainCapture& engine, unsigned char* buffer, bool rolled)
{
    const FrameGeometry& g = engine.m_DeviceInfo.geometry;
    ImageData image{};
    image.buffer = buffer;
    image.width = rolled ? g.rollWidth : g.imageWidth;
    image.height = rolled ? g.rollHeight : g.imageHeight;
    image.resolutionX = g.resolutionX;
    image.resolutionY = g.resolutionY;
    image.pitch = -image.width;
    image.bitsPerPixel = 8;
    return image;
}

using EnhancedRoutine = int (capture::CMainCapture::*)(const ImageRecord& input, EnhancedImage& out);

struct EnhancedRoutineRow
{
    int deviceType;
    EnhancedRoutine routine;
};

constexpr EnhancedRoutineRow kEnhancedRoutines[] = {
    {kDeviceTypeTarven, &capture::CMainCapture::_GetEnhancedImage_Tarven},
    {kDeviceTypeTarvenMini, &capture::CMainCapture::_GetEnhancedImage_Tarven},
    {kDeviceTypeTarvenMini2, &capture::CMainCapture::_GetEnhancedImage_Tarven},
    {kDeviceTypeValdorin, &capture::CMainCapture::_GetEnhancedImage_Valdorin},
    {kDeviceTypeValdorinRoic, &capture::CMainCapture::_GetEnhancedImage_Valdorin},
    {kDeviceTypeOrvello, &capture::CMainCapture::Main_GetEnhancedImage},
    {kDeviceTypeCamera, &capture::CMainCapture::Main_GetEnhancedImage},
};

EnhancedRoutine EnhancedRoutineOf(int deviceType)
{
    for (const EnhancedRoutineRow& row : kEnhancedRoutines)
        if (row.deviceType == deviceType)
            return row.routine;
    return nullptr;
}

// The caller's outputs of an enhanced image.
struct EnhancedOutputs
{
    ImageData* image;
    int* count;
    ImageData* segments;        // 4
    SegmentPosition* positions; // 4

    void Clear() const
    {
        *image = ImageData{};
        *count = 0;
        std::memset(segments, 0xFF, kMaxSegmentImages * sizeof(ImageData));
        std::memset(positions, 0, kMaxSegmentImages * sizeof(SegmentPosition));
    }

    void Fill(const EnhancedImage& result) const
    {
        ToImageData(result.image, *image);
        *count = result.segmentCount;
        for (int i = 0; i < result.segmentCount; ++i) {
            ToImageData(result.segments[std::size_t(i)], segments[i]);
            positions[i] = ToSegmentPosition(result.positions[std::size_t(i)]);
        }
    }
};

// The level and size come first; only then must the caller's image be readable over the final size,
// which is all that the chain reads of it.
int EnhancedImageOf(capture::CMainCapture& engine, const ImageData& input, const EnhancedOutputs& outputs)
{
    outputs.Clear();
    const EnhancedRoutine routine = EnhancedRoutineOf(engine.m_DeviceInfo.identity.deviceType);
    if (engine.m_CaptureProps.tof.touchOnFinger != 0 || routine == nullptr)
        return VXRA_ERR_NO_HARDWARE_SUPPORT;
    const ImageRecord record = ToRecord(input);
    const PlaneGeometry& finalSize = engine.m_pAlgorithm->m_geom.final;
    if (const int status = CheckEnhancedImageInput(record, finalSize); status != VXRA_OK)
        return status;
    if (!Allows(Reads(input.buffer, static_cast<std::size_t>(finalSize.size))))
        return VXRA_ERR_INVALID_POINTER;
    EnhancedImage result;
    const int status = (engine.*routine)(record, result);
    if (status == VXRA_OK)
        outputs.Fill(result);
    return status;
}

int NativeFinalImage(capture::CMainCapture& engine, ImageData& out)
{
    const int type = engine.m_DeviceInfo.identity.deviceType;
    if (type != kDeviceTypeOrvello && type != kDeviceTypeTumar)
        return VXRA_ERR_NO_HARDWARE_SUPPORT;
    ImageData image =
        EngineImage(engine, engine.m_pAlgorithm->m_pPreviewImage.data(), type == kDeviceTypeTumar && IsRolled(engine));
    image.isFinal = 1;
    image.processingLevel = 3;
    out = image;
    return VXRA_OK;
}

int EncryptedImage(capture::CMainCapture& engine, unsigned char* key, ImageData& out)
{
    CVxAlgorithm& algorithm = *engine.m_pAlgorithm;
    if (!algorithm.HasCipher())
        return VXRA_ERR_NOT_SUPPORTED;
    std::memcpy(key, algorithm.m_pCipher->Key(), CImageCipher::kKeySize);
    out = EngineImage(engine, algorithm.m_pEncryptedCopy.data(), IsRolled(engine));
    return VXRA_OK;
}

// The bytes to decrypt: -1 unless there is at least one and their whole blocks fit behind the offset.
int DecryptCount(const ImageData& image, std::size_t* count)
{
    const int64_t pixels = static_cast<int64_t>(image.width) * image.height;
    const int64_t blocks = (pixels + static_cast<int64_t>(kCipherBlock) - 1) / static_cast<int64_t>(kCipherBlock);
    if (image.width < 1 || image.height < 1 ||
        blocks * static_cast<int64_t>(kCipherBlock) > static_cast<int64_t>(kImageBufferBytes - kDecryptOffset))
        return VXRA_ERR_INVALID_PARAMETER;
    *count = static_cast<std::size_t>(pixels);
    return VXRA_OK;
}

int Decrypt(const unsigned char* key, const ImageData& encrypted, std::size_t count, ImageData& out)
{
    ApiLock::Lock lock;
    unsigned char* buffer = TheApp().ImageBuffer(ImageBufferKind::Decrypt);
    if (buffer == nullptr)
        return VXRA_ERR_OUT_OF_MEMORY;
    const CImageCipher::KeyBlock block = CImageCipher::DefaultKeyBlock();
    CImageCipher cipher(block.data());
    cipher.SetKey(key);
    cipher.Decrypt(encrypted.buffer, count, buffer + kDecryptOffset);
    // The record starts at the buffer's start, with the stream's two clear bytes left as they were.
    out = ImageData{};
    out.buffer = buffer;
    out.width = encrypted.width;
    out.height = encrypted.height;
    out.pitch = encrypted.pitch;
    out.resolutionX = encrypted.resolutionX;
    out.resolutionY = encrypted.resolutionY;
    out.bitsPerPixel = encrypted.bitsPerPixel;
    out.format = encrypted.format;
    return VXRA_OK;
}

} // namespace

} // namespace vx::api

using namespace vx;
using namespace vx::api;

int VXRA_CALL RESERVED_GetEnhancedImage(int handle, const char* accessCode, ImageData inImage,
                                        ImageData* pEnhancedImage, int* pSegmentImageArrayCount,
                                        ImageData* pSegmentImageArray, SegmentPosition* pSegmentPositionArray)
{
    CallFrame frame(ExportLines{.name = "RESERVED_GetEnhancedImage", .exitPrefix = "Exit "},
                    TraceText("(handle=%d)", handle));
    if (const int refused = AdmitCall(frame, accessCode, AcceptedCodes::ReservedOrPartner,
                                      {Writes(pEnhancedImage), Writes(pSegmentImageArrayCount),
                                       Writes(pSegmentImageArray, kMaxSegmentImages * sizeof(ImageData)),
                                       Writes(pSegmentPositionArray, kMaxSegmentImages * sizeof(SegmentPosition))}))
        return frame.Exit(refused);
    const EnhancedOutputs outputs{pEnhancedImage, pSegmentImageArrayCount, pSegmentImageArray, pSegmentPositionArray};
    return frame.Run([&] {
        return WithEngine(handle,
                          [&](capture::CMainCapture& engine) { return EnhancedImageOf(engine, inImage, outputs); });
    });
}

int VXRA_CALL RESERVED_GetFinalImageByNative(int handle, const char* accessCode, ImageData* pFinalImage)
{
    CallFrame frame(ExportLines{.name = "RES_GetFinalImageByNative", .exitPrefix = "Exit "},
                    TraceText("(handle=%d)", handle));
    if (const int refused = AdmitCall(frame, accessCode, AcceptedCodes::ReservedOrPartner, {Writes(pFinalImage)}))
        return frame.Exit(refused);
    return frame.Run([&] {
        return WithEngine(handle,
                          [&](capture::CMainCapture& engine) { return NativeFinalImage(engine, *pFinalImage); });
    });
}

int VXRA_CALL RESERVED_GetEncryptedImage(int handle, const char* accessCode, unsigned char* pImageKey,
                                         ImageData* pEncryptedImage)
{
    CallFrame frame(ExportLines{.name = "RES_GetEncryptedImage", .exitPrefix = "Exit "},
                    TraceText("(handle=%d)", handle));
    if (const int refused = AdmitCall(frame, accessCode, AcceptedCodes::ReservedOrPartner,
                                      {Writes(pImageKey, CImageCipher::kKeySize), Writes(pEncryptedImage)}))
        return frame.Exit(refused);
    return frame.Run([&] {
        return WithEngine(
            handle, [&](capture::CMainCapture& engine) { return EncryptedImage(engine, pImageKey, *pEncryptedImage); });
    });
}

int VXRA_CALL RESERVED_ConvertToDecryptImage(const char* accessCode, const unsigned char* pImageKey,
                                             ImageData encryptedImage, ImageData* pDecryptedImage)
{
    CallFrame frame(ExportLines{.name = "RES_ConvertToDecryptImage", .exitPrefix = "Exit "}, TraceText("()"));
    if (const int refused = AdmitCall(frame, accessCode, AcceptedCodes::ReservedOrPartner,
                                      {Reads(pImageKey, CImageCipher::kKeySize), Writes(pDecryptedImage)}))
        return frame.Exit(refused);
    std::size_t count = 0;
    if (const int status = DecryptCount(encryptedImage, &count); status != VXRA_OK)
        return frame.Exit(status);
    if (!frame.PointersAllow({Reads(encryptedImage.buffer, count)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    return frame.Run([&] { return Decrypt(pImageKey, encryptedImage, count, *pDecryptedImage); });
}
