#include "analysis/engine_binding.h"

#include "analysis/analysis_settings.h"
#include "analysis/finger_labelling.h"

#include <algorithm>

namespace vx {
namespace {

template <typename T> std::span<T> Whole(std::vector<T>& buffer)
{
    return {buffer.data(), buffer.size()};
}

template <typename T> std::span<T> AtLeast(std::span<T> buffer, size_t entries)
{
    return buffer.size() >= entries ? buffer : std::span<T>();
}

bool IsComplete(const SegmentationPlanes& planes)
{
    return !planes.grey.empty() && !planes.mask.empty() && !planes.label.empty() && !planes.scratch.empty() &&
           !planes.integralSum.empty() && !planes.integralSquares.empty() && !planes.fillStack.empty();
}

void WriteBackSizes(const SegmentOutputs& outputs, SegmentImages& segments)
{
    for (size_t i = 0; i < kMaxSegmentImages; ++i) {
        segments.width[i] = outputs.widths[i];
        segments.height[i] = outputs.heights[i];
        segments.size[i] = outputs.sizes[i];
    }
}

} // namespace

SegmentationPlanes SegmentationPlanesOf(CVxAlgorithm& engine)
{
    const size_t plane = size_t(engine.m_nPlaneSize);
    CSBD_Alg& sbd = *engine.m_pSbd;
    SegmentationPlanes planes;
    planes.grey = AtLeast(Whole(engine.m_pReducedFrame), plane);
    planes.unstretchedGrey = AtLeast(Whole(engine.m_pReducedCopy), plane);
    planes.mask = AtLeast(Whole(engine.m_pReducedMask), plane);
    planes.maskWork = AtLeast(Whole(engine.m_pMaskWork), plane);
    planes.label = AtLeast(Whole(engine.m_pLabelPlane), plane);
    planes.scratch = AtLeast(Whole(engine.m_pScratchPlane), plane);
    planes.perLabel = AtLeast(Whole(engine.m_pLabelPlanes), plane * kLabelLimit);
    planes.planeStride = int(plane);
    planes.fillStack = AtLeast(Whole(engine.m_pFillStack), plane * 32);
    if (sbd.m_pIntegral != nullptr && sbd.IntegralEntries() >= plane)
        planes.integralSum = std::span<uint32_t>(sbd.m_pIntegral, plane);
    // The reconstruction engine's first 32-bit work buffer holds the sums of squares.
    if (sbd.m_work32A.size() >= plane)
        planes.integralSquares = std::span<uint32_t>(reinterpret_cast<uint32_t*>(sbd.m_work32A.data()), plane);
    return planes;
}

SegmentOutputs SegmentOutputsOf(CVxAlgorithm& engine)
{
    SegmentOutputs outputs;
    outputs.images = Whole(engine.m_segments.images);
    outputs.canvases = Whole(engine.m_segmentsEx.images);
    outputs.labelImage = Whole(engine.m_pLabelImage);
    return outputs;
}

int Seg_SegmentFinalImage(CVxAlgorithm& engine, const uint8_t* finalImage)
{
    const SegmentationGeometry geometry = SegmentationGeometryOf(*engine.m_pModel);
    const SegmentationSettings settings = SegmentationSettingsOf(*engine.m_pModel, *engine.m_pProps);
    const ReducedPlane& reduced = geometry.ForImage(settings);
    const SegmentationPlanes planes = SegmentationPlanesOf(engine);
    SegmentOutputs outputs = SegmentOutputsOf(engine);
    const size_t slot = size_t(reduced.ImageSize());
    if (finalImage == nullptr || !IsComplete(planes) || outputs.images.size() < 4 * slot ||
        outputs.canvases.size() < 4 * slot || outputs.labelImage.size() < slot) {
        engine.m_segmentBlocks[0] = FingerSegmentBlock{};
        return 0;
    }
    const ConstImageView image(finalImage, reduced.imageWidth, reduced.imageHeight);
    const int count = SegmentFinalImage(image, geometry, settings, planes, engine.m_segmentBlocks[0], outputs);
    WriteBackSizes(outputs, engine.m_segments);
    return count;
}

int Seg_SegmentForGeometry(CVxAlgorithm& engine, const uint8_t* image, bool boxesOnly)
{
    const SegmentationGeometry geometry = SegmentationGeometryOf(*engine.m_pModel);
    const SegmentationSettings settings = SegmentationSettingsOf(*engine.m_pModel, *engine.m_pProps);
    const SegmentationPlanes planes = SegmentationPlanesOf(engine);
    SegmentOutputs outputs = SegmentOutputsOf(engine);
    const size_t slot = size_t(geometry.final.ImageSize());
    if (image == nullptr || !IsComplete(planes) || outputs.images.size() < 4 * slot ||
        outputs.canvases.size() < 4 * slot || outputs.labelImage.size() < slot) {
        engine.m_segmentBlocks[1] = FingerSegmentBlock{};
        return 0;
    }
    const ConstImageView view(image, geometry.final.imageWidth, geometry.final.imageHeight);
    const int count =
        SegmentForGeometry(view, geometry, settings, planes, engine.m_segmentBlocks[1], outputs, boxesOnly);
    if (!boxesOnly)
        WriteBackSizes(outputs, engine.m_segments);
    return count;
}

int Seg_CountFingers(CVxAlgorithm& engine)
{
    const SegmentationGeometry geometry = SegmentationGeometryOf(*engine.m_pModel);
    const SegmentationSettings settings = SegmentationSettingsOf(*engine.m_pModel, *engine.m_pProps);
    const SegmentationPlanes planes = SegmentationPlanesOf(engine);
    FingerSegmentBlock& block = engine.m_segmentBlocks[0];
    if (!IsComplete(planes)) {
        block = FingerSegmentBlock{};
        return 0;
    }
    const bool rolled = settings.imageType == 1;
    return CountFingers(block, geometry.ForImage(settings), planes, rolled ? kMinRolledRegion : kMinFlatRegion);
}

RollCompositor MakeRollCompositor(CVxAlgorithm& engine)
{
    RollCompositor roll(RollGeometryOf(*engine.m_pModel),
                        RollPlanes{Whole(engine.m_roll.composite), Whole(engine.m_roll.best),
                                   Whole(engine.m_roll.result), Whole(engine.m_pWorkFrame)});
    roll.SetSettings(RollSettingsOf(*engine.m_pModel, *engine.m_pProps));
    roll.SetContrastTables(Whole(engine.m_pContrastTables));
    roll.SetFrameCounter(engine.m_pRollFrameCounter);
    return roll;
}

void Roll_Reset(CVxAlgorithm& engine, RollCompositor& roll)
{
    roll.Reset();
    engine.m_nInvalidAreaCode = 0;
}

void Roll_ApplySettings(CVxAlgorithm& engine, RollCompositor& roll)
{
    roll.SetSettings(RollSettingsOf(*engine.m_pModel, *engine.m_pProps));
}

int Roll_ProcessFrame(CVxAlgorithm& engine, RollCompositor& roll, uint8_t* frame, int counter, int* ended)
{
    *ended = 0;
    const FrameInfo& info = engine.m_frameInfo;
    const RollFrameGeometry geometry = RollGeometryOf(*engine.m_pModel);
    RollFrameInput input;
    input.fingerCount = info.fingerCount;
    input.region = {info.roiLeft, info.roiRight, info.roiTop, info.roiBottom};
    const size_t pixels = size_t(std::max(geometry.width, 0)) * size_t(std::max(geometry.height, 0));
    return roll.ProcessFrame(std::span<uint8_t>(frame, pixels), counter, input, *ended);
}

} // namespace vx
