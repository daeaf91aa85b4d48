#pragma once
// CVXMTAlgorithm: the library's minutiae extractor and matcher. One object holds the work buffers of every
// extraction stage, the per-seed results of the matcher and the security level; the read-only lookup tables are
// shared by all objects of the process.
//
// Threads: the object has no lock and every operation writes its buffers, so one object serves one thread at
// a time. Different objects may be used on different threads at once.

#include "matcher/matcher_tables.h"
#include "matcher/minutia_template.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vx {

// The eight nearest neighbours of every minutia of one template, relative to the minutia's own direction.
struct NeighbourStructure
{
    static constexpr int kNeighbours = 8;
    struct Block
    {
        int16_t distance[kNeighbours];
        int16_t relAngle[kNeighbours];     // position angle minus own direction, 0..360
        int16_t relDirection[kNeighbours]; // neighbour direction minus own direction, 0..359
        int16_t index[kNeighbours];
    };

    int32_t count = 0;
    int16_t x[MinutiaTemplate::kMaxMinutiae] = {};
    int16_t y[MinutiaTemplate::kMaxMinutiae] = {};
    int16_t direction[MinutiaTemplate::kMaxMinutiae] = {};
    Block neighbours[MinutiaTemplate::kMaxMinutiae] = {};
    uint8_t clarity = 0;
};

// Minutia candidates of one skeleton: padded position y * W + x in bits 0..21, direction 1..360 in bits 22..31.
struct EndPointList
{
    static constexpr uint32_t kCapacity = 2040;
    uint32_t count = 0;
    uint32_t entries[kCapacity] = {};
};

// The pairs grown from one seed of a comparison, with their values.
struct SeedResult
{
    struct Pair
    {
        uint8_t first;
        uint8_t second;
        uint16_t value;
    };
    int pairCount = 0;
    int total = 0;      // the sum of the pair values
    uint16_t score = 0; // as stored for the choice of the best seed
    Pair pairs[MinutiaTemplate::kMaxMinutiae];
};

class CVXMTAlgorithm
{
public:
    static constexpr int kMaxImageSide = 2016; // so that the padded image fits 2048 x 2048
    static constexpr int kPadding = 16;
    static constexpr int kMaxPaddedSide = kMaxImageSide + 2 * kPadding;
    static constexpr int kDefaultThreshold = 2800;

    // The owner's model and property records are accepted as the owner passes them; nothing here reads them.
    // Allocates the work buffers of the orientation field (about 6 MB); throws std::bad_alloc. Those of the
    // later extraction stages (about 35 MB more) come with the first extraction.
    CVXMTAlgorithm(const void* ownerModel = nullptr, const void* ownerProperties = nullptr);
    virtual ~CVXMTAlgorithm();
    CVXMTAlgorithm(const CVXMTAlgorithm&) = delete;
    CVXMTAlgorithm& operator=(const CVXMTAlgorithm&) = delete;

    // Attaches the lookup tables (built once per process). Must run before extraction or matching; running it
    // again changes nothing. Throws std::bad_alloc when the first build fails.
    void VXMT_Init();

    // Angle of (x, y) in 1/512 turn, 0..511: 0 along +x, 128 along +y.
    int VXMT_Atan512(int y, int x) const;

    // Extraction. image: width x height bytes without gaps between rows, either polarity. Writes the template
    // and returns 1, or returns 0 (template untouched) when fewer than 9 minutiae are found, a side is outside
    // 1..2016, a pointer is null, the tables are not attached or the work buffers cannot be had.
    int VXMT_ExtractTemplate(const uint8_t* image, MinutiaTemplate* output, int width, int height);

    // Matching. Level 1..7 sets the threshold 1600 + 400 (level - 1) and returns the level; else -1.
    int VXMT_SetSecurityLevel(int level);
    // Always 0. score: the similarity when it reaches the threshold, else 0. The score is not symmetric.
    int VXMT_MatchingTemplate(const MinutiaTemplate* first, const MinutiaTemplate* second, int* score);
    // -1 when a pointer is null, else 1.
    int VXMT_BuildNeighbourStructure(const MinutiaTemplate* input, NeighbourStructure* structure) const;
    int VXMT_ComputeMatchScore(const NeighbourStructure& first, const NeighbourStructure& second);
    int Threshold() const { return m_nThreshold; }

    // Finger segmentation support: image is one segment's orientation-code image (0 background), mask an output
    // of the same size. Fills record m_nSegmentIndex of m_pSegmentGeometry (words 1..8). Returns 1.
    int VXMT_MeasureSegmentGeometry(const uint8_t* image, uint8_t* mask, int width, int height);
    SegmentGeometry* m_pSegmentGeometry = nullptr; // the caller's array
    int32_t m_nSegmentIndex = 0;

    // Extraction stages, in the order the driver runs them. width and height are the image's; the padded image
    // is (width + 32) x (height + 32). Public so that the finger segmentation can reuse the first ones.
    static void VXMT_PadImage(const uint8_t* image, uint8_t* padded, int width, int height);
    void VXMT_StretchContrast(uint8_t* padded, int width, int height);
    void VXMT_SegmentForeground(const uint8_t* padded, uint8_t* mask, int width, int height);
    void VXMT_NormalizeBlockContrast(uint8_t* padded, const uint8_t* mask, int width, int height);
    void VXMT_ComputeOrientation(const uint8_t* padded, const uint8_t* mask, uint8_t* orientation, int width,
                                 int height);
    void VXMT_ComputeSegmentOrientation(const uint8_t* padded, const uint8_t* mask, uint8_t* orientation, int width,
                                        int height);
    int VXMT_EstimateRidgePeriod(const uint8_t* padded, const uint8_t* mask, const uint8_t* orientation,
                                 uint8_t* period, int width, int height);
    int VXMT_FindProfilePeak(const int32_t* autocorrelation, int& clarity) const;
    void VXMT_SmoothPeriodMap(uint8_t* period, int width, int height, uint8_t* scratch) const;
    void VXMT_GaborFilter(const uint8_t* padded, const uint8_t* mask, const uint8_t* orientation, const uint8_t* period,
                          int32_t* response, int width, int height);
    void VXMT_BinariseDirectional(const int32_t* response, const uint8_t* mask, const uint8_t* orientation,
                                  uint8_t* valley, int width, int height);
    // The binarisation's last step, in place over the padded image: a pixel is set where at least 5 of the 9
    // pixels of its 3 x 3 neighbourhood are, its left and upper neighbours counted as already filtered.
    static void VXMT_MajorityFilter(uint8_t* image, int width, int height);
    void VXMT_ThinAndTrace(uint8_t* image, EndPointList& list, int width, int height) const;
    void VXMT_PruneSpurs(uint8_t* image, EndPointList& list, int width) const;
    void VXMT_BridgeGaps(uint8_t* image, EndPointList& list, int width) const;
    void VXMT_RemoveBorderMinutiae(const uint8_t* mask, EndPointList& list, int width) const;
    // Packs both lists into minutia words (valley end points are bifurcations), sorted by direction.
    uint32_t VXMT_MergeMinutiae(const EndPointList& valley, const EndPointList& ridge, int width,
                                uint32_t* words) const;

    // The 64 MiB output buffer of the standard-record writers, allocated at the first call (throws
    // std::bad_alloc) and kept until the object goes.
    static constexpr size_t kRecordBufferSize = size_t(64) << 20;
    uint8_t* RecordBuffer();

    // Work buffers that the finger segmentation writes and reads (quarter cells: (W >> 2) per row).
    uint8_t* PaddedImage() { return m_padded.data(); }
    uint8_t* ForegroundMask() { return m_mask.data(); }
    uint8_t* OrientationField() { return m_orientation.data(); }

private:
    struct CandidatePairList
    {
        uint16_t a[MinutiaTemplate::kMaxMinutiae];
        uint16_t b[MinutiaTemplate::kMaxMinutiae];
        uint32_t count = 0;
    };
    struct Pairing;
    struct MinutiaPair
    {
        int first;
        int second;
    };

    // False when memory is short; the stages that need these buffers then do nothing.
    bool AllocateExtractionBuffers();
    void ExtractRidgeImage(const uint8_t* mask, const uint8_t* valley, uint8_t* ridge, int width, int height) const;
    void FollowBorder(uint8_t* image, int W, int position, uint8_t code) const;
    void CleanSkeleton(uint8_t* image, EndPointList& list, int width, int height) const;
    void FillBackgroundHoles(uint8_t* mask, int cellColumns, int cellRows);
    void SmoothOrientationField(const uint8_t* mask, const uint8_t* coarse, uint8_t* orientation, int width,
                                int height) const;

    int VXMT_AngleDeg(int dy, int dx) const;
    int AngleDifference(int p, int q) const { return m_tables->angleDiff[360 + p - q]; }
    int CorrespondenceValue(int distance, int angleDiff, int distanceDiff, int directionDiff) const;
    bool NeighboursAgree(const NeighbourStructure::Block& a, int i, const NeighbourStructure::Block& b, int j,
                         int& value) const;
    int VXMT_PairValue(int a, int b, const NeighbourStructure& first, const NeighbourStructure& second) const;
    int VXMT_MatchNeighbours(int a, int b, const NeighbourStructure& first, const NeighbourStructure& second,
                             int* firstIndices, int* secondIndices, int& count) const;
    // The value of a second pair seen from a first one, or INT_MIN when a tolerance fails.
    int ConsistencyValue(int a1, int a2, int b1, int b2, const NeighbourStructure& first,
                         const NeighbourStructure& second, bool zeroDistanceFails, int& angleDiff,
                         int& directionDiff) const;
    int VXMT_PairConsistency(int a1, int a2, int b1, int b2, const NeighbourStructure& first,
                             const NeighbourStructure& second, int& angleDiff, int& directionDiff) const;
    int OfferPartners(int a, const NeighbourStructure& first, const NeighbourStructure& second, Pairing& pairing) const;
    int VXMT_FindCandidatePairs(const NeighbourStructure& first, const NeighbourStructure& second,
                                CandidatePairList& list) const;
    void GrowSeed(MinutiaPair seed, const NeighbourStructure& first, const NeighbourStructure& second,
                  SeedResult& result) const;
    int ConsolidateSeeds(int bestSeed, int seedCount, const NeighbourStructure& first,
                         const NeighbourStructure& second);

    const MatcherTables* m_tables = nullptr;
    int32_t m_nThreshold = kDefaultThreshold;

    // Work buffers, sized for the largest padded image and reused by every extraction.
    std::vector<uint8_t> m_padded;
    std::vector<uint8_t> m_mask;
    std::vector<uint8_t> m_orientation;
    std::vector<uint8_t> m_period;
    std::vector<int32_t> m_response;
    std::vector<uint8_t> m_valleyImage;
    std::vector<uint8_t> m_ridgeImage;
    EndPointList m_valleyPoints;
    EndPointList m_ridgePoints;
    std::vector<uint8_t> m_half;
    std::vector<uint32_t> m_energy;
    std::vector<uint8_t> m_maskCopy;
    std::vector<uint16_t> m_fillStack;
    std::vector<uint8_t> m_paddedCopy;
    std::vector<uint8_t> m_coarse;
    std::vector<int32_t> m_accumulatorXY;
    std::vector<int32_t> m_accumulatorXX;
    std::vector<uint8_t> m_periodScratch;

    std::vector<SeedResult> m_seeds; // per-seed results of the last score computation
    std::vector<uint8_t> m_recordBuffer;
};

} // namespace vx
