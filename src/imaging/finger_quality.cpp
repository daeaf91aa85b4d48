// Per-finger quality words and the stability test that triggers an automatic capture.
#include "imaging/vx_algorithm.h"

#include <algorithm>
#include <cstdlib>

namespace vx {

namespace {

constexpr int kMaxLabels = 256;
constexpr int kWarningBase = 512;
constexpr int kHorizontalWarning = kWarningBase | 1; // 513
constexpr int kVerticalWarning = kWarningBase | 2;   // 514

struct LabelStatistics
{
    int64_t sumColumn = 0, sumRow = 0, sumLevel = 0;
    int count = 0;
    int minColumn = 0, maxColumn = 0, maxRow = 0;
};

struct QualityGeometry
{
    const ReducedGeometry* reduced;
    int frameWidth, frameHeight; // Ws x Hs
    int imageWidth, imageHeight;
    int topDivisor;
};

// Top divisor by device type; 0 for the types without quality words (type 3 is judged like type 2).
int TopDivisor(int deviceType)
{
    switch (deviceType) {
    case 11:
    case 12:
        return 6;
    case 1:
    case 5:
    case 6:
        return 5;
    case 2:
    case 3:
    case 4:
        return 4;
    case 7:
    case 13:
    case 14:
        return 3;
    default:
        return 0;
    }
}

void CollectLabelStatistics(const CVxAlgorithm& e, const ReducedGeometry& g, LabelStatistics* stats)
{
    bool segmentLabel[kMaxLabels] = {};
    const FingerSegmentBlock& block = e.m_segmentBlocks[0];
    for (int s = 0; s < std::min<int>(block.count, FingerSegmentBlock::kMaxSegments); ++s)
        if (block.segments[s].label > 0 && block.segments[s].label < kMaxLabels)
            segmentLabel[block.segments[s].label] = true;
    for (int r = 0; r < g.paddedHeight; ++r)
        for (int c = 0; c < g.paddedWidth; ++c) {
            const size_t i = size_t(r) * g.paddedWidth + c;
            const int label = e.m_pLabelPlane[i];
            const int u = e.m_pReducedFrame[i];
            if (label == 0 || !segmentLabel[label] || u <= 10)
                continue;
            LabelStatistics& s = stats[label];
            if (s.count == 0) {
                s.minColumn = s.maxColumn = c;
                s.maxRow = r;
            }
            s.sumColumn += c;
            s.sumRow += r;
            s.sumLevel += u;
            ++s.count;
            s.minColumn = std::min(s.minColumn, c);
            s.maxColumn = std::max(s.maxColumn, c);
            s.maxRow = std::max(s.maxRow, r);
        }
}

void AssignSlots(std::vector<std::unique_ptr<FingerBlob>>& blobs, int frameWidth)
{
    // Pairwise exchange by centre x, smallest first.
    for (size_t i = 0; i < blobs.size(); ++i)
        for (size_t j = i + 1; j < blobs.size(); ++j)
            if (blobs[j]->centreX < blobs[i]->centreX)
                std::swap(blobs[i], blobs[j]);
    for (auto& blob : blobs)
        blob->slot = blob->centreX * 4 / frameWidth;
    for (size_t i = 0; i < blobs.size(); ++i)
        for (size_t j = i + 1; j < blobs.size(); ++j)
            if (blobs[j]->slot == blobs[i]->slot)
                ++blobs[j]->slot;
    if (!blobs.empty() && blobs.back()->slot > 3) {
        const int excess = blobs.back()->slot - 3;
        for (auto& blob : blobs)
            blob->slot = std::max(0, blob->slot - excess);
    }
}

int SlotIndex(int slot)
{
    return std::clamp(slot, 0, 3);
}

// The frame and result sizes the words are judged in: the final frame, or for TUMAR and ZEPH-7 rolls the
// crop and the rolled image. A topDivisor of 0: the type has no quality words.
QualityGeometry QualityGeometryOf(const CVxAlgorithm& e, bool rolled)
{
    const EngineGeometry& g = e.m_geom;
    if ((e.m_nDeviceType == 11 || e.m_nDeviceType == 12) && rolled)
        return {&g.reducedRoll, g.crop.width, g.crop.height, g.roll.width, g.roll.height, 4};
    return {&g.reducedFinal, g.raw.width, g.raw.height, g.final.width, g.final.height, TopDivisor(e.m_nDeviceType)};
}

// One blob a label that holds cells, its centre in frame pixels.
void CollectBlobs(const LabelStatistics* stats, const QualityGeometry& q,
                  std::vector<std::unique_ptr<FingerBlob>>& blobs)
{
    const ReducedGeometry& g = *q.reduced;
    const int d = g.divisor;
    for (int label = 1; label < kMaxLabels; ++label) {
        const LabelStatistics& s = stats[label];
        if (s.count == 0)
            continue;
        auto blob = std::make_unique<FingerBlob>();
        blob->centreX = (int(s.sumColumn / s.count) - g.marginCol) * q.frameWidth / g.width;
        blob->centreY = (int(s.sumRow / s.count) - g.marginRow) * q.frameHeight / g.height;
        blob->brightness = int(s.sumLevel / s.count);
        blob->area = s.count * d * d;
        blob->slot = blob->centreX * 4 / q.frameWidth;
        blobs.push_back(std::move(blob));
    }
}

// The word of each slot from the blob in it: 0 no finger, 1 good, 2 waiting, 3 too dark, too bright or too
// small; a roll's words follow the roll instead.
void WriteQualityWords(const CVxAlgorithm& e, const FrameInfo& info, bool triggered, bool rolled, int minimumArea,
                       int32_t* qualityWords)
{
    for (int slot = 0; slot < 4; ++slot) {
        const FingerBlob* blob = nullptr;
        for (const auto& b : e.m_fingerBlobs)
            if (b->slot == slot) {
                blob = b.get();
                break;
            }
        int word = 0;
        if (blob != nullptr && rolled)
            word = e.m_nRollState >= 2 ? 1 : (triggered ? 2 : 3);
        else if (blob != nullptr)
            word = triggered
                       ? 1
                       : (blob->brightness < 25 || blob->brightness > 145 || info.fingerArea <= minimumArea ? 3 : 2);
        qualityWords[slot] = word;
    }
}

// A finger that reaches into the left, right or bottom band of the frame takes back the trigger and marks its
// slot 5, 6 or 4; while the count is locked it also raises the matching warning.
void MarkFingersAtTheEdges(CVxAlgorithm& e, const LabelStatistics* stats, const QualityGeometry& q, FrameInfo& info,
                           int32_t* trigger, int32_t* qualityWords)
{
    const ReducedGeometry& g = *q.reduced;
    int bandX = q.frameWidth * 24 / q.imageWidth;
    int bandY = q.frameHeight * 24 / q.imageHeight;
    if (e.m_nDeviceType == 11) {
        bandX *= 2;
        bandY = int(bandY * 2.5);
    }
    const bool locked = info.bLocked == 1;
    for (int label = 1; label < kMaxLabels; ++label) {
        const LabelStatistics& s = stats[label];
        if (s.count == 0)
            continue;
        const int left = (s.minColumn - g.marginCol) * q.frameWidth / g.width;
        const int right = (s.maxColumn - g.marginCol) * q.frameWidth / g.width;
        const int bottom = (s.maxRow - g.marginRow) * q.frameHeight / g.height;
        const int slot = SlotIndex(((left + right) / 2) / (q.frameWidth / 4));
        const bool atLeft = left < bandX;
        const bool atRight = right >= q.frameWidth - bandX;
        const bool atBottom = bottom >= q.frameHeight - bandY;
        if (!atLeft && !atRight && !atBottom)
            continue;
        *trigger = 0;
        info.framesWithCount = 0;
        e.m_nLastProcessedCount = 0;
        // In this order, so that a later band overwrites an earlier one.
        if (atLeft)
            qualityWords[slot] = 5;
        if (atRight)
            qualityWords[slot] = 6;
        if (atBottom)
            qualityWords[slot] = 4;
        if (locked && (atLeft || atRight))
            e.m_nInvalidAreaCode |= kHorizontalWarning;
        if (locked && atBottom)
            e.m_nInvalidAreaCode |= kVerticalWarning;
    }
}

// A finger whose centre lies in the top part of the frame marks its slot 7; while the count is locked it takes
// back the trigger and raises the vertical warning.
void MarkFingersAtTheTop(CVxAlgorithm& e, const QualityGeometry& q, const FrameInfo& info, int32_t* trigger,
                         int32_t* qualityWords)
{
    const bool locked = info.bLocked == 1;
    for (const auto& blob : e.m_fingerBlobs) {
        if (blob->centreY >= q.frameHeight / q.topDivisor)
            continue;
        qualityWords[SlotIndex(blob->slot)] = 7;
        if (locked) {
            *trigger = 0;
            e.m_nInvalidAreaCode |= kVerticalWarning;
        }
    }
}

} // namespace

void CVxAlgorithm::Finger_EvaluateQuality(FrameInfo* info, int32_t* trigger, const CaptureProperties* props,
                                          int32_t* qualityWords, int32_t finalImageFlag, int32_t positionCheck)
{
    if (info->fingerCount == 0) {
        std::fill(qualityWords, qualityWords + 4, 0);
        return;
    }
    m_fingerBlobs.clear();
    const bool rolled = props->request.imageType == 1;
    if (TopDivisor(m_nDeviceType) == 0)
        return;
    const QualityGeometry q = QualityGeometryOf(*this, rolled);
    const ReducedGeometry& g = *q.reduced;
    if (g.width <= 0 || g.height <= 0 || q.frameWidth < 4 || q.imageWidth <= 0 || q.imageHeight <= 0)
        return;

    LabelStatistics stats[kMaxLabels];
    CollectLabelStatistics(*this, g, stats);
    CollectBlobs(stats, q, m_fingerBlobs);
    AssignSlots(m_fingerBlobs, q.frameWidth);
    const int minimumArea = props->limits.minFingerArea * info->fingerCount * 3 / 2;
    WriteQualityWords(*this, *info, *trigger != 0, rolled, minimumArea, qualityWords);

    const bool checkPosition = positionCheck == 1 || (finalImageFlag == 1 && props->limits.invalidAreaCheck == 1);
    const bool exempt =
        m_nDeviceType == 7 || m_nDeviceType == 8 || m_nDeviceType == 9 || m_nDeviceType == 13 || m_nDeviceType == 14;
    if (!checkPosition || exempt)
        return;
    m_nInvalidAreaCode = 0;
    MarkFingersAtTheEdges(*this, stats, q, *info, trigger, qualityWords);
    MarkFingersAtTheTop(*this, q, *info, trigger, qualityWords);
}

int32_t CVxAlgorithm::Finger_IsStable(int32_t upper, int32_t lower, const CaptureProperties* props, int32_t frameMs)
{
    FrameInfo& f = m_frameInfo;
    if (f.fingerArea < 100) {
        f.prevFingerCount = f.fingerCount;
        f.framesSinceStep = 0;
        f.framesWithCount = 0;
        m_nLastProcessedCount = 0;
        return 0;
    }
    if (f.fingerCount != f.prevFingerCount) {
        f.framesSinceStep = 0;
        f.framesWithCount = 0;
        m_nLastProcessedCount = 0;
        f.prevFingerCount = f.fingerCount;
    }
    const int stableFrames = ++f.framesWithCount;
    const int minimumArea = props->limits.minFingerArea * std::max(f.fingerCount, 1);
    const bool steady = f.brightness >= lower && f.brightness <= upper && f.fingerArea >= minimumArea &&
                        std::abs(f.fingerArea - f.prevFingerArea) < 201 &&
                        std::abs(f.centroidX - f.prevCentroidX) < 3 && std::abs(f.centroidY - f.prevCentroidY) < 3 &&
                        int64_t(stableFrames) * frameMs > 300;
    if (steady) {
        f.prevFingerCount = f.fingerCount;
        return 1;
    }
    f.prevFingerArea = f.fingerArea;
    f.prevCentroidX = f.centroidX;
    f.prevCentroidY = f.centroidY;
    return 0;
}

} // namespace vx
