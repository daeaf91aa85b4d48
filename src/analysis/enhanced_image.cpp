#include "analysis/enhanced_image.h"

#include "analysis/analysis_settings.h"
#include "analysis/segmentation.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vx {
namespace {

constexpr int kAlreadyEnhanced = 203;
constexpr int kInvalidParameter = -1;
constexpr int kEnhancedLevel = 3;

enum InputLevel
{
    kUnprocessed = 0, // inverted raw
    kGainCorrected = 1,
    kProcessedPreview = 2,
};

// The three work frames of one call, each of the engine's frame-buffer size.
struct WorkFrames
{
    explicit WorkFrames(size_t size) : a(size, 0), b(size, 0), c(size, 0) {}
    std::vector<uint8_t> a, b, c;
};

// The reduced planes of one segmentation, of the final geometry.
struct OwnPlanes
{
    explicit OwnPlanes(const ReducedPlane& geometry)
        : cells(size_t(geometry.PlaneSize())), grey(cells), unstretched(cells), mask(cells), maskWork(cells),
          label(cells), scratch(cells), fillStack(32 * cells)
    {
    }

    SegmentationPlanes Views()
    {
        SegmentationPlanes planes;
        planes.grey = grey;
        planes.unstretchedGrey = unstretched;
        planes.mask = mask;
        planes.maskWork = maskWork;
        planes.label = label;
        planes.scratch = scratch;
        planes.fillStack = fillStack;
        planes.planeStride = int(cells);
        return planes;
    }

    size_t cells;
    std::vector<uint8_t> grey, unstretched, mask, maskWork, label, scratch;
    std::vector<uint16_t> fillStack;
};

int Analyse(CVxAlgorithm& engine, EnhancedImageFamily family, const uint8_t* image, FrameInfo& record)
{
    switch (family) {
    case EnhancedImageFamily::Valdorin:
        return engine.Finger_AnalyzeFinalFrameValdorin(image, &record);
    case EnhancedImageFamily::Orvello:
        return engine.Finger_AnalyzeFinalFrameOrvello(image, &record);
    case EnhancedImageFamily::Tarven:
        break;
    }
    return engine.Finger_AnalyzeFinalFrame(image, &record);
}

// Ridges bright in A when this ends. The less an image was processed, the more of the result steps it gets
// again: the gain at level 0, the hot pixels up to level 1 (never on VALDORIN).
void ConditionInput(CVxAlgorithm& engine, EnhancedImageFamily family, const uint8_t* input, int level, WorkFrames& work,
                    FrameInfo& record)
{
    const int F = engine.m_geom.final.size;
    uint8_t* A = work.a.data();
    uint8_t* B = work.b.data();
    if (family == EnhancedImageFamily::Valdorin) {
        std::memcpy(A, input, size_t(F));
        if (level == kUnprocessed) {
            InvertImage(A, B, F);
            Analyse(engine, family, B, record);
            engine.Enhanced_ApplyGain(B, A, record);
        } else {
            InvertImage(A, A, F);
            Analyse(engine, family, A, record);
        }
        return;
    }
    uint8_t* inverted = level == kGainCorrected ? B : A;
    InvertImage(input, inverted, F);
    Analyse(engine, family, inverted, record);
    if (level == kUnprocessed)
        engine.Enhanced_ApplyGain(A, B, record);
    if (level == kUnprocessed || level == kGainCorrected)
        engine.Enhanced_RemoveHotPixels(B, A, record);
}

// Contrast, white point and the final enhancement into the engine's enhanced image (ridges bright).
void EnhanceConditioned(CVxAlgorithm& engine, const EnhancementSettings& settings, WorkFrames& work,
                        const FrameInfo& record)
{
    const PlaneGeometry& g = engine.m_geom.final;
    uint8_t* A = work.a.data();
    uint8_t* B = work.b.data();
    const int table =
        engine.Enhanced_SelectContrastTable(A, B, g.size, settings.brightnessOffset, settings.enhancementLevel, record);
    engine.Enhanced_ApplyContrastTable(A, B, table, record);
    engine.Enhanced_StretchWhitePoint(B, A, g.size, settings.brightnessOffset, record);
    engine.Enhanced_EnhanceFinal(A, engine.m_pEnhancedImage.data(), work.c.data(), g.width, g.height, record);
}

// A corner of the reduced plane in final-image pixels, y counted from the bottom.
SegmentPoint ToFinalImage(SegmentPoint corner, const ReducedPlane& reduced)
{
    const int64_t x = int64_t(corner.x - reduced.margin) * reduced.imageWidth / reduced.innerWidth;
    const int64_t y = int64_t(corner.y - reduced.margin) * reduced.imageHeight / reduced.innerHeight;
    return {int16_t(x), int16_t(reduced.imageHeight - y)};
}

void FillOutputs(CVxAlgorithm& engine, const ImageRecord& input, const FingerSegmentBlock& block, int count,
                 EnhancedImage& out)
{
    const ReducedPlane reduced = SegmentationGeometryOf(*engine.m_pModel).final;
    SegmentImages& slots = engine.m_enhancedSegments;
    uint8_t* images = slots.images.data();
    out = EnhancedImage{};
    out.image = input;
    out.image.buffer = engine.m_pEnhancedImage.data();
    out.image.processingLevel = kEnhancedLevel;
    out.segmentCount = count;
    for (int i = 0; i < count; ++i) {
        ImageRecord& segment = out.segments[size_t(i)];
        segment = input;
        segment.buffer = images + size_t(i) * size_t(engine.m_geom.final.size);
        segment.width = slots.width[i];
        segment.height = slots.height[i];
        segment.pitch = -segment.width;
        for (int k = 0; k < 4; ++k)
            out.positions[size_t(i)][size_t(k)] = ToFinalImage(CornerOf(block.segments[size_t(i)], k), reduced);
    }
}

} // namespace

int CheckEnhancedImageInput(const ImageRecord& input, const PlaneGeometry& finalSize)
{
    if (input.processingLevel == kEnhancedLevel)
        return kAlreadyEnhanced;
    if (unsigned(input.processingLevel) > unsigned(kProcessedPreview))
        return kInvalidParameter;
    if (input.width != finalSize.width || input.height != finalSize.height)
        return kInvalidParameter;
    return 0;
}

int Enhanced_SegmentFingers(CVxAlgorithm& engine, const uint8_t* image, FingerSegmentBlock& block)
{
    const ReducedPlane reduced = SegmentationGeometryOf(*engine.m_pModel).final;
    const SegmentationSettings settings = SegmentationSettingsOf(*engine.m_pModel, *engine.m_pProps);
    const size_t slot = size_t(reduced.ImageSize());
    if (!reduced.IsUsable() || engine.m_enhancedSegments.images.size() < 4 * slot ||
        engine.m_enhancedCanvas.images.size() < 4 * slot) {
        block = FingerSegmentBlock{};
        return 0;
    }
    OwnPlanes planes(reduced);
    std::vector<uint8_t> labelImage(slot);
    SegmentOutputs outputs;
    outputs.images = engine.m_enhancedSegments.images;
    outputs.canvases = engine.m_enhancedCanvas.images;
    outputs.labelImage = labelImage;
    const ConstImageView view(image, reduced.imageWidth, reduced.imageHeight);
    const int count =
        SegmentEnhancedImage(view, reduced, settings, planes.Views(), block, outputs, engine.m_segmentBlocks[0]);
    for (size_t i = 0; i < kMaxSegmentImages; ++i) {
        engine.m_enhancedSegments.width[i] = outputs.widths[i];
        engine.m_enhancedSegments.height[i] = outputs.heights[i];
        engine.m_enhancedSegments.size[i] = outputs.sizes[i];
    }
    return count;
}

int MakeEnhancedImage(CVxAlgorithm& engine, EnhancedImageFamily family, const ImageRecord& input,
                      const EnhancementSettings& settings, EnhancedImage& out)
{
    const PlaneGeometry& g = engine.m_geom.final;
    if (const int status = CheckEnhancedImageInput(input, g); status != 0)
        return status;
    WorkFrames work(size_t(std::max(engine.m_geom.frameBufferSize, g.size)));
    FrameInfo record;
    ConditionInput(engine, family, input.buffer, input.processingLevel, work, record);
    EnhanceConditioned(engine, settings, work, record);

    std::fill(engine.m_enhancedSegments.images.begin(), engine.m_enhancedSegments.images.end(), uint8_t{0});
    FingerSegmentBlock block;
    const int count = Enhanced_SegmentFingers(engine, engine.m_pEnhancedImage.data(), block);
    // Only the slots in use are turned back to dark ridges, then the image itself.
    InvertImage(engine.m_enhancedSegments.images.data(), engine.m_enhancedSegments.images.data(), count * g.size);
    InvertImage(engine.m_pEnhancedImage.data(), engine.m_pEnhancedImage.data(), g.size);
    FillOutputs(engine, input, block, count, out);
    return 0;
}

} // namespace vx
