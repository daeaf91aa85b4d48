/*
 * Sets up the extractor's storage and runs the extraction from an image to packed minutiae. The
 * constructor sizes the orientation buffers at once, while the larger buffers of the later stages
 * wait for the first extraction. VXMT_Init must attach the shared tables before that, or
 * extraction returns 0. The driver runs the stages in a fixed order because one stage's output is
 * the next one's input: padding, mask, orientation, period, filter, binary images, skeleton
 * points, merged words. The work buffers are members, so a second extraction overwrites what the
 * first left in them.
 */
#include "matcher/vxmt_algorithm.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vx {
namespace {

constexpr size_t kPaddedPixels = size_t(CVXMTAlgorithm::kMaxPaddedSide) * CVXMTAlgorithm::kMaxPaddedSide;
// One entry per 4 x 4 pixels: 2048 x 2048 / 16 = 262144. kBlocks has one per 16 x 16 pixels, so
// 16384.
constexpr size_t kQuarterCells = kPaddedPixels / 16;
constexpr size_t kBlocks = kPaddedPixels / 256;
constexpr size_t kHalfPixels = kPaddedPixels / 4;
constexpr size_t kOrientationCells =
    size_t(CVXMTAlgorithm::kMaxPaddedSide / 12) * (CVXMTAlgorithm::kMaxPaddedSide / 12);

constexpr int kMinimumMinutiae = 9;
constexpr int kClarityUnit = 5000;
constexpr int kMaxClarity = 15;

} // namespace

CVXMTAlgorithm::CVXMTAlgorithm(const void* /*ownerModel*/, const void* /*ownerProperties*/)
    : m_padded(kPaddedPixels), m_mask(kQuarterCells), m_orientation(kQuarterCells), m_period(kBlocks),
      m_coarse(kQuarterCells), m_accumulatorXY(kOrientationCells), m_accumulatorXX(kOrientationCells),
      m_periodScratch(kBlocks), m_seeds(MinutiaTemplate::kMaxMinutiae)
{
}

bool CVXMTAlgorithm::AllocateExtractionBuffers()
{
    if (!m_paddedCopy.empty())
        return true;
    try {
        m_response.resize(kPaddedPixels);
        m_valleyImage.resize(kPaddedPixels);
        m_ridgeImage.resize(kPaddedPixels);
        m_half.resize(kHalfPixels);
        m_energy.resize(kHalfPixels);
        m_maskCopy.resize(kQuarterCells);
        m_fillStack.resize(2 * kQuarterCells);
        m_paddedCopy.resize(kPaddedPixels); // last: it marks the set as complete
        return true;
    } catch (const std::bad_alloc&) {
        // A resize that fails part way leaves m_paddedCopy empty, so the next extraction tries
        // again; buffers already at full size are kept.
        return false;
    }
}

CVXMTAlgorithm::~CVXMTAlgorithm() = default;

void CVXMTAlgorithm::VXMT_Init()
{
    m_tables = &SharedMatcherTables();
}

uint8_t* CVXMTAlgorithm::RecordBuffer()
{
    // The size is set once, so the address handed out stays the same for the object's life.
    if (m_recordBuffer.empty())
        m_recordBuffer.resize(kRecordBufferSize);
    return m_recordBuffer.data();
}

int CVXMTAlgorithm::VXMT_Atan512(int y, int x) const
{
    // Answers the axis case without the table; (0, 0) lands here too and gives 128.
    if (x == 0)
        return y < 0 ? 384 : 128;
    if (y == 0)
        return x < 0 ? 256 : 0;
    // The angle counts the table's rising tangents (1024 = 1) that do not exceed |y / x| truncated; t <= that
    // quotient exactly when t |x| <= 1024 |y|, which spares a 64-bit division (slow on a 32-bit processor).
    const int64_t rise = std::llabs(int64_t(y)) * 1024;
    const int64_t run = std::llabs(int64_t(x));
    const int32_t* tangents = m_tables->tan512 + 1;
    const int angle =
        int(std::partition_point(tangents, tangents + 128, [&](int32_t tangent) { return tangent * run <= rise; }) -
            tangents);
    // The table covers a quarter turn and the signs of x and y mirror it into the others: an angle
    // of 40 becomes 216 for x < 0 < y, 472 for y < 0 < x and 296 when both are negative.
    if (y > 0)
        return x >= 0 ? angle : 256 - angle;
    if (x > 0)
        return angle == 0 ? 0 : 512 - angle; // just below the +x axis counts as 0, not 512
    return angle + 256;
}

int CVXMTAlgorithm::VXMT_ExtractTemplate(const uint8_t* image, MinutiaTemplate* output, int width, int height)
{
    if (image == nullptr || output == nullptr || m_tables == nullptr)
        return 0;
    if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide)
        return 0;
    if (!AllocateExtractionBuffers())
        return 0;

    m_valleyPoints.count = 0;
    m_ridgePoints.count = 0;
    uint8_t* padded = m_padded.data();
    uint8_t* mask = m_mask.data();
    uint8_t* orientation = m_orientation.data();
    uint8_t* period = m_period.data();
    VXMT_PadImage(image, padded, width, height);
    VXMT_StretchContrast(padded, width, height);
    VXMT_SegmentForeground(padded, mask, width, height);
    VXMT_NormalizeBlockContrast(padded, mask, width, height);
    VXMT_ComputeOrientation(padded, mask, orientation, width, height);
    const int clarity = VXMT_EstimateRidgePeriod(padded, mask, orientation, period, width, height);

    VXMT_GaborFilter(padded, mask, orientation, period, m_response.data(), width, height);
    VXMT_BinariseDirectional(m_response.data(), mask, orientation, m_valleyImage.data(), width, height);
    ExtractRidgeImage(mask, m_valleyImage.data(), m_ridgeImage.data(), width, height);
    CleanSkeleton(m_valleyImage.data(), m_valleyPoints, width, height);
    CleanSkeleton(m_ridgeImage.data(), m_ridgePoints, width, height);

    uint32_t words[MinutiaTemplate::kMaxMinutiae];
    const uint32_t count = VXMT_MergeMinutiae(m_valleyPoints, m_ridgePoints, width, words);
    if (count < uint32_t(kMinimumMinutiae))
        return 0;
    output->count = count;
    std::memcpy(output->minutiae, words, count * sizeof(uint32_t));
    // Clarity is stored in units of 5000, capped at 15: 32000 gives 6, and 75000 or more gives 15.
    output->clarity = uint8_t(std::min(clarity / kClarityUnit, kMaxClarity));
    return 1;
}

} // namespace vx
