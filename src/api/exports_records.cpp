// Exports of the finger records: the last result as result-image records, the process's store of finger
// templates with its duplicate check, the finger geometry check and the standard records. The handle check
// takes the API lock for its span only; extraction, matching, segmentation and the writers run without any
// lock of ours, on the device's own matcher and image engine.

#include "Vexoria.h"
#include "analysis/finger_geometry.h"
#include "api/call_frame.h"
#include "api/device_registry.h"
#include "common/image_view.h"
#include "imaging/vx_algorithm.h"
#include "matcher/records/finger_template_store.h"
#include "matcher/records/standard_records.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

// The public record is the engine's, byte for byte, on the 32-bit library.
static_assert(sizeof(::ResultImageRecord) == 44 && sizeof(vx::ResultImageRecord) == 44);
static_assert(offsetof(::ResultImageRecord, fingerPosition) == offsetof(vx::ResultImageRecord, fingerPosition));
static_assert(offsetof(::ResultImageRecord, width) == offsetof(vx::ResultImageRecord, width));
static_assert(offsetof(::ResultImageRecord, imageLength) == offsetof(vx::ResultImageRecord, imageLength));
static_assert(offsetof(::ResultImageRecord, pixels) == offsetof(vx::ResultImageRecord, pixels));
static_assert(std::is_trivially_copyable_v<vx::ResultImageRecord>);
static_assert(sizeof(VXRA_RecordOutput) == 12);

namespace vx::api {

namespace {

constexpr int kMaxFingerRecords = 4;

std::size_t ImageBytes(int width, int height)
{
    return IsValidImageSize(width, height) ? std::size_t(width) * std::size_t(height) : 0;
}

unsigned Address(const void* pointer)
{
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(pointer));
}

FingerImage FingerImageOf(const ImageData& image)
{
    return {image.buffer, image.width, image.height};
}

::ResultImageRecord Published(const vx::ResultImageRecord& record)
{
    ::ResultImageRecord out;
    std::memcpy(&out, &record, sizeof out);
    return out;
}

vx::ResultImageRecord Taken(const ::ResultImageRecord& record)
{
    vx::ResultImageRecord in;
    std::memcpy(static_cast<void*>(&in), &record, sizeof in);
    return in;
}

// The finger-record exports look their handle up before their Enter line, which carries the code of that
// lookup; its error answers only once the export's own argument checks have passed.
struct LookedUp
{
    EntryRef entry;
    int status = VXRA_OK;
};

LookedUp LookUp(int handle)
{
    LookedUp device;
    device.entry = Registry().FindReadyEntry(handle, &device.status);
    return device;
}

RecordTime UtcNow()
{
    SYSTEMTIME now{};
    ::GetSystemTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

// What a conversion reads: every record's pixels over width * height bytes.
bool PixelsReadable(const ::ResultImageRecord* images, int count)
{
    for (int i = 0; i < count; ++i) {
        if (!Allows(Reads(images[i].pixels, std::size_t(images[i].width) * images[i].height)))
            return false;
    }
    return true;
}

int ConvertRecords(capture::CMainCapture& engine, const ::ResultImageRecord* images, int count, int compression,
                   int format, VXRA_RecordOutput* pOutput)
{
    std::vector<vx::ResultImageRecord> records(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        records[std::size_t(i)] = Taken(images[i]);
    RecordOutput out;
    const int status = ConvertToStandardRecord(*engine.m_pMatcher, records, compression, format, UtcNow(), out);
    if (status == VXRA_OK)
        *pOutput = {out.data, int(out.length), 0};
    return status;
}

} // namespace

} // namespace vx::api

using namespace vx;
using namespace vx::api;

int VXRA_CALL VXRA_GetVXMT_ResultImageInfo(int handle, int fingerPosition, ::ResultImageRecord* pResultImage,
                                           ::ResultImageRecord* pSplitResultImage, int* pSplitResultImageCount)
{
    CallFrame frame("VXRA_GetVXMT_ResultImageInfo",
                    TraceText("(handle=%d, fingerPosition=%d)", handle, fingerPosition));
    // The finger array is probed for its first record here and for every record once the count is known.
    if (!frame.PointersAllow(
            {Writes(pResultImage), Writes(pSplitResultImage), Writes(pSplitResultImageCount, sizeof(int))}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    *pSplitResultImageCount = 0;
    return frame.Run(
        [&] {
            return WithEngine(handle, [&](capture::CMainCapture& engine) {
                ResultImageRecords records;
                const auto fits = [&](int count) {
                    return Allows(Writes(pSplitResultImage, sizeof(::ResultImageRecord) * std::size_t(count)));
                };
                const int status = engine.Main_GetVXMT_ResultImageInfo(fingerPosition, records, fits);
                if (status != VXRA_OK)
                    return status;
                *pResultImage = Published(records.main);
                for (int i = 0; i < records.fingerCount && i < kMaxFingerRecords; ++i)
                    pSplitResultImage[i] = Published(records.fingers[std::size_t(i)]);
                *pSplitResultImageCount = records.fingerCount;
                return VXRA_OK;
            });
        },
        [&] {
            return TraceText("(handle=%d, fingerPosition=%d, pResultImage=0x%x, pSplitResultImage=0x%x, "
                             "pSplitResultImageCount=%d)",
                             handle, fingerPosition, Address(pResultImage), Address(pSplitResultImage),
                             *pSplitResultImageCount);
        });
}

int VXRA_CALL VXRA_AddFingerImage(int handle, ImageData image, int fIndex, int imageType, int flag)
{
    const LookedUp device = LookUp(handle);
    CallFrame frame(
        ExportLines{.name = "VXRA_AddFingerImage", .enterPrefix = "Enter  "},
        TraceText("(handle=%d), fIndex(0x%04X), image(w=%d,h=%d)", handle, unsigned(fIndex), image.width, image.height),
        device.status);
    if (!frame.PointersAllow({Reads(image.buffer, ImageBytes(image.width, image.height))}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    const int code = frame.RunWithoutExitLine([&] {
        if (!FingerTemplateStore::IsSupportedImageType(imageType))
            return VXRA_ERR_NOT_SUPPORTED;
        if (!device.entry)
            return device.status;
        const capture::CMainCapture& engine = *device.entry->capture;
        return TheApp().m_FingerStore.AddFingerImage(*engine.m_pMatcher, engine.m_DeviceInfo, FingerImageOf(image),
                                                     uint32_t(fIndex), imageType, flag);
    });
    return frame.Exit(code, NoTraceArguments());
}

int VXRA_CALL VXRA_RemoveFingerImage(int handle, int fIndex)
{
    const LookedUp device = LookUp(handle);
    CallFrame frame(ExportLines{.name = "VXRA_RemoveFingerImage", .enterPrefix = "Enter  "},
                    TraceText("(handle=%d), fIndex(0x%04X)", handle, unsigned(fIndex)), device.status);
    const int code = frame.RunWithoutExitLine([&] {
        if (!device.entry)
            return device.status;
        TheApp().m_FingerStore.RemoveFingerImage(uint32_t(fIndex));
        return VXRA_OK;
    });
    return frame.Exit(code, NoTraceArguments());
}

int VXRA_CALL VXRA_IsFingerDuplicated(int handle, ImageData image, int fIndex, int imageType, int securityLevel,
                                      int* pMatchedPosition)
{
    const LookedUp device = LookUp(handle);
    CallFrame frame(ExportLines{.name = "VXRA_IsFingerDuplicated", .enterPrefix = "Enter  "},
                    TraceText("(handle=%d), fIndex(0x%04X), imageType(%d)", handle, unsigned(fIndex), imageType),
                    device.status);
    if (!frame.PointersAllow(
            {Reads(image.buffer, ImageBytes(image.width, image.height)), Writes(pMatchedPosition, sizeof(int))}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    *pMatchedPosition = 0;
    DuplicateResult result;
    return frame.Run(
        [&] {
            if (!FingerTemplateStore::IsSupportedImageType(imageType))
                return VXRA_ERR_NOT_SUPPORTED;
            if (!device.entry)
                return device.status;
            const int status =
                TheApp().m_FingerStore.IsFingerDuplicated(*device.entry->capture->m_pMatcher, FingerImageOf(image),
                                                          uint32_t(fIndex), imageType, securityLevel, result);
            *pMatchedPosition = int(result.matchedPositions);
            return status;
        },
        [&] { return TraceText("(%d/%d, 0x%04X)", result.lastScore, result.threshold, result.matchedPositions); });
}

int VXRA_CALL VXRA_IsValidFingerGeometry(int handle, ImageData image, int fIndex, int imageType, int* pValid)
{
    const LookedUp device = LookUp(handle);
    CallFrame frame(ExportLines{.name = "VXRA_IsValidFingerGeometry", .enterPrefix = "Enter  "},
                    TraceText("(handle=%d), fIndex(0x%04X), imageType(%d)", handle, unsigned(fIndex), imageType),
                    device.status);
    if (!frame.PointersAllow({Reads(image.buffer, ImageBytes(image.width, image.height)), Writes(pValid, sizeof(int))}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    *pValid = 0;
    const int code = frame.RunWithoutExitLine([&] {
        if (!device.entry)
            return device.status;
        const ConstImageView view(image.buffer, image.width, image.height);
        return IsValidFingerGeometry(*device.entry->capture->m_pAlgorithm, view, uint32_t(fIndex), imageType, *pValid);
    });
    return frame.Exit(code, NoTraceArguments());
}

int VXRA_CALL VXRA_ConvertImageToISOANSI(int handle, const ::ResultImageRecord* images, int imageCount, int compression,
                                         int format, VXRA_RecordOutput* pOutput)
{
    CallFrame frame("VXRA_ConvertImageToISOANSI", TraceText("(handle=%d)", handle));
    // The output is cleared before anything else can fail, and the count bounds what is probed of the records.
    if (!frame.PointersAllow({Writes(pOutput)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    *pOutput = {};
    if (imageCount < 1 || imageCount > kMaxRecordsPerCall)
        return frame.Exit(VXRA_ERR_INVALID_PARAMETER);
    if (!frame.PointersAllow({Reads(images, sizeof(::ResultImageRecord) * std::size_t(imageCount))}) ||
        !PixelsReadable(images, imageCount))
        return frame.Exit(VXRA_ERR_INVALID_POINTER, TraceText("(handle=%d, inImage=%x)", handle, Address(images)));
    return frame.Run([&] {
        return WithEngine(handle, [&](capture::CMainCapture& engine) {
            return ConvertRecords(engine, images, imageCount, compression, format, pOutput);
        });
    });
}
