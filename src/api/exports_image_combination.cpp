// Exports of the image combination: two 800 x 750 slap halves joined into one four-finger image, and the
// extended form that also segments its fingers. They write no trace lines and take no lock for the work:
// the combination and segment buffers are one per process, and a second combination overwrites the first.

#include "Vexoria.h"
#include "analysis/image_combination.h"
#include "api/call_frame.h"
#include "api/image_records.h"

#include <cstddef>

namespace vx::api {

namespace {

constexpr std::size_t kHalfBytes = std::size_t(kCombinedHalfWidth) * kCombinedHalfHeight;

ExportLines Untraced(const char* name)
{
    ExportLines lines{name};
    lines.traced = false;
    return lines;
}

// The size and order tests come first, so that a wrong call answers -1 without the halves being touched;
// then the halves must be readable over the 600,000 bytes the combination copies.
int CheckHalves(const CallFrame& frame, const ImageData& first, const ImageData& second, int whichHand)
{
    auto isHalf = [](const ImageData& image) {
        return image.width == kCombinedHalfWidth && image.height == kCombinedHalfHeight;
    };
    if (!isHalf(first) || !isHalf(second) || (whichHand != 0 && whichHand != 1))
        return VXRA_ERR_INVALID_PARAMETER;
    if (!frame.PointersAllow({Reads(first.buffer, kHalfBytes), Reads(second.buffer, kHalfBytes)}))
        return VXRA_ERR_INVALID_POINTER;
    return VXRA_OK;
}

std::span<uint8_t> CombinationBuffer()
{
    ApiLock::Lock lock; // only the first use allocates; the work itself runs unlocked
    unsigned char* buffer = TheApp().ImageBuffer(ImageBufferKind::Combination);
    return buffer == nullptr ? std::span<uint8_t>() : std::span<uint8_t>(buffer, kImageBufferBytes);
}

int Combine(const ImageData& first, const ImageData& second, int whichHand, ImageData* pOutImage)
{
    const std::span<uint8_t> buffer = CombinationBuffer();
    if (buffer.empty())
        return VXRA_ERR_OUT_OF_MEMORY;
    ImageRecord out = ToRecord(*pOutImage);
    const int result = CombineImage(ToRecord(first), ToRecord(second), whichHand, out, buffer);
    if (result == VXRA_OK)
        ToImageData(out, *pOutImage);
    return result;
}

int CombineAndSegment(const ImageData& first, const ImageData& second, int whichHand, ImageData* pOutImage,
                      ImageData* pSegmentImageArray, SegmentPosition* pSegmentPositionArray,
                      int* pSegmentImageArrayCount)
{
    const std::span<uint8_t> buffer = CombinationBuffer();
    if (buffer.empty())
        return VXRA_ERR_OUT_OF_MEMORY;
    CombinedSegments segments;
    for (std::size_t i = 0; i < kCombinedSegmentCount; ++i) {
        unsigned char* segment = TheApp().m_pCombinedSegments[i].get();
        if (segment == nullptr)
            return VXRA_ERR_OUT_OF_MEMORY;
        segments.buffers[i] = std::span<uint8_t>(segment, kCombinedSegmentBytes);
    }
    ImageRecord out = ToRecord(*pOutImage);
    const int result = CombineImageEx(ToRecord(first), ToRecord(second), whichHand, out, buffer, segments);
    if (result != VXRA_OK)
        return result;
    ToImageData(out, *pOutImage);
    for (int i = 0; i < segments.count; ++i) {
        ToImageData(segments.images[std::size_t(i)], pSegmentImageArray[i]);
        pSegmentPositionArray[i] = ToSegmentPosition(segments.positions[std::size_t(i)]);
    }
    *pSegmentImageArrayCount = segments.count;
    return VXRA_OK;
}

int DLL_CombineImage(ImageData inImage1, ImageData inImage2, int whichHand, ImageData* pOutImage)
{
    CallFrame frame(Untraced("VXRA_CombineImage"), NoTraceArguments());
    if (!frame.PointersAllow({Writes(pOutImage)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    return frame.Run([&] {
        const int checked = CheckHalves(frame, inImage1, inImage2, whichHand);
        return checked != VXRA_OK ? checked : Combine(inImage1, inImage2, whichHand, pOutImage);
    });
}

int DLL_CombineImageEx(ImageData inImage1, ImageData inImage2, int whichHand, ImageData* pOutImage,
                       ImageData* pSegmentImageArray, SegmentPosition* pSegmentPositionArray,
                       int* pSegmentImageArrayCount)
{
    CallFrame frame(Untraced("VXRA_CombineImageEx"), NoTraceArguments());
    if (!frame.PointersAllow({Writes(pOutImage), Writes(pSegmentImageArray, 4 * sizeof(ImageData)),
                              Writes(pSegmentPositionArray, 4 * sizeof(SegmentPosition)),
                              Writes(pSegmentImageArrayCount)}))
        return frame.Exit(VXRA_ERR_INVALID_POINTER);
    *pSegmentImageArrayCount = 0;
    return frame.Run([&] {
        const int checked = CheckHalves(frame, inImage1, inImage2, whichHand);
        return checked != VXRA_OK ? checked
                                  : CombineAndSegment(inImage1, inImage2, whichHand, pOutImage, pSegmentImageArray,
                                                      pSegmentPositionArray, pSegmentImageArrayCount);
    });
}

} // namespace

} // namespace vx::api

using namespace vx::api;

int VXRA_CALL VXRA_CombineImage(ImageData inImage1, ImageData inImage2, int whichHand, ImageData* pOutImage)
{
    return DLL_CombineImage(inImage1, inImage2, whichHand, pOutImage);
}

int VXRA_CALL VXRA_CombineImageEx(ImageData inImage1, ImageData inImage2, int whichHand, ImageData* pOutImage,
                                  ImageData* pSegmentImageArray, SegmentPosition* pSegmentPositionArray,
                                  int* pSegmentImageArrayCount)
{
    return DLL_CombineImageEx(inImage1, inImage2, whichHand, pOutImage, pSegmentImageArray, pSegmentPositionArray,
                              pSegmentImageArrayCount);
}
