#pragma once
// The rolled-print compositor: turns the frames of one finger rolled across the platen into one composite.
// It follows the roll line (the finger's brightness-weighted centroid), stitches each new frame into the
// composite on the side the finger rolls towards (across a straight column, or along a seam laid row by
// row between the finger edges), keeps the composite with the most finger pixels as the result, decides
// when the roll is wide enough, and judges the result for smear, shift and slip.
//
// Frames are crop-size (W x H), 8-bit, ridges bright on a dark ground, rows after each other. One capture
// thread drives it; the rolling-state queries read single members from other threads (each an aligned
// 32-bit value written in one access).

#include <cstdint>
#include <span>
#include <vector>

namespace vx {

// The device properties that steer a roll.
struct RollSettings
{
    int deviceType = 0;
    int firmwareVersion = 0;
    int minWidthFactor = 15; // 18: minimum roll width trunc(W x factor / 40.64) pixels
    int smearTest = 1;       // 19
    int smearLevel = 1;      // 20: 0 tolerant .. 2 strict
    bool reseed = false;     // 37: start-up re-seed on frames 3 to 5
    int perRowSeam = 1;      // 45: 1 seam row by row, 0 straight seam
    int holdDistance = 3;    // 46: the hold clears after 30 x this many pixels
    bool slipTest = false;   // 406
    int slipLevel = 5;       // 407: slip limit (level + 5) x 3
};

struct RollFrameGeometry
{
    int width = 0;     // crop width W
    int height = 0;    // crop height H
    int rollWidth = 0; // width of the delivered rolled image: jumps are measured in its pixels
    int rawHeight = 0; // entries of the per-row arrays, at least H
};

// The finger region of the current frame (right and bottom exclusive where sampled on a grid).
struct RollRegion
{
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};

// What the frame's analysis found, handed in with each frame.
struct RollFrameInput
{
    int fingerCount = 0;
    RollRegion region;
    int firstSegmentPixels = 0; // of the first finger segment (straight-seam smear score on TUMAR)
};

// The four crop-size planes the compositor works in; owned by the algorithm engine.
struct RollPlanes
{
    std::span<uint8_t> composite;
    std::span<uint8_t> best;
    std::span<uint8_t> result; // the delivered roll: equals best except after a restart
    std::span<uint8_t> work;   // the brightness-matched frame
};

// Roll state; the capture engine and the live view read it. The acquisition state (none, rolling, complete,
// result taken) is the engine's m_nRollState, which only the capture engine and the live view write.
struct RollState
{
    int frameIndex = 0;
    int lineX = -1, lineY = -1; // roll line: the centroid of the last merged frame
    int anchorX = -1;           // line column at the first merge or the last reversal
    int direction = 0;          // +1 towards larger columns, -1 towards smaller, 0 not known
    int width = 0;              // finger width of the composite, crop pixels
    int mergeCount = 0;         // frames merged since the direction was set; index of the next record
    int smearFailures = 0;
    int smearBaseline = 50;
    int wide = 0;      // wider than the minimum; cleared by a reversal
    int complete = 0;  // reached the minimum width at least once
    int restarted = 0; // a reversal after completion: result, records and verdicts frozen
    int compositePixels = 0, bestPixels = 0;
    int prevLine = 0;   // stitch line of the previous merge
    int holdOrigin = 0; // stitch line at the first merge or the last reversal
    int finalWidth = 0;
    int smearCandidate = 0;
    int smearDetected = 0;
    int shiftHorizontalCandidate = 0, shiftVerticalCandidate = 0;
    int shiftedHorizontally = 0, shiftedVertically = 0;
    int slipDetected = 0, slipCount = 0;
    int targetBrightness = 0;
    int shiftRefX = 0, shiftRefY = 0;
    int hold = 0; // set at a reversal; the preview keeps its reference frame meanwhile
    int lastSeamScore = 0;
    int lastRecord = 0;
};

class RollCompositor
{
public:
    // The 48 contrast tables of 256 entries (12,288 bytes) come from the engine once it has built them.
    RollCompositor(const RollFrameGeometry& geometry, RollPlanes buffers);

    void SetSettings(const RollSettings& settings) { m_settings = settings; }
    void SetContrastTables(std::span<const uint8_t> tables) { m_contrastTables = tables; }
    // The capture engine's roll frame counter, set to 0 when a roll must start again.
    void SetFrameCounter(int* counter) { m_frameCounter = counter; }

    // One frame with its index (the capture engine's roll frame counter, 2 on the first call). Returns -1
    // while the roll goes on (the frame then holds the composite, except on start-up frames and after a
    // restart), 0 when it has finished (the frame holds the result). completedNow is 1 in the call in which
    // the roll first became wide enough.
    int ProcessFrame(std::span<uint8_t> frame, int frameIndex, const RollFrameInput& input, int& completedNow);

    // Clears the roll state; the hold flag stays.
    void Reset();

    // A new minimum width factor (device property 18) for the roll under way. A roll that became complete
    // at a final width below the new minimum is complete no longer: its result is cleared and it rolls on
    // until it is wide enough again, the next merge giving it a result once more. True when the roll was
    // reopened so.
    bool ChangeMinimumWidth(int factor);

    RollState& State() { return m_state; }
    const RollState& State() const { return m_state; }
    int MinimumWidth() const;

    // Defined beside the implementation.
    struct PerTypeConstants;
    struct RowEdges;

private:
    const PerTypeConstants& Constants() const;
    int Merge(std::span<const uint8_t> frame, const RollFrameInput& input);
    int FirstMerge(std::span<const uint8_t> frame, int cx, int cy, int mid);
    int Reverse(std::span<const uint8_t> frame, int cx, int cy, int mid);
    void TestSmear(std::span<const uint8_t> frame, int cx, int cy, int mid);
    void TestSmearStraight(std::span<const uint8_t> frame, int cx, int cy, int mid, int jump);
    int ComparedScore(int score) const;
    int SmearLimit(int mid) const;
    void RecordFrame(int cx, int cy, int jump);
    void AfterStitch(int cx, int cy, int mid);

    void Centroid(std::span<const uint8_t> image, int& x, int& y) const;
    int BandMean(std::span<const uint8_t> image, int x) const;
    int MatchBrightness(std::span<const uint8_t> frame, std::span<uint8_t> out, int target, int x) const;
    int LiftDarkFrame(std::span<const uint8_t> frame, std::span<uint8_t> out, int target, int x) const;
    int DimBrightFrame(std::span<const uint8_t> frame, std::span<uint8_t> out, int target, int x) const;
    void ApplyContrastTable(std::span<const uint8_t> frame, std::span<uint8_t> out, int table) const;
    int MeasureWidth(std::span<const uint8_t> image) const;
    int CountFingerPixels(std::span<const uint8_t> image, RollRegion area) const;
    int SmearScoreBand(std::span<const uint8_t> composite, std::span<const uint8_t> frame, int x) const;

    int StitchStraight(std::span<const uint8_t> frame, int x, int halfWidth);
    int StitchPerRow(std::span<const uint8_t> frame, int x, int halfWidth);
    bool IsSlipping(std::span<const uint8_t> matched, int x, int limit) const;
    RowEdges FindEdges(std::span<const uint8_t> image, std::vector<int>& edges, int side) const;
    RowEdges FindRowEdges(std::span<const uint8_t> image, std::vector<int>& edges, int side) const;
    void FindRowEdgesReverse(std::span<const uint8_t> image, std::vector<int>& edges, int fill, int side) const;
    void SmoothEdges(std::vector<int>& edges, const RowEdges& found, int side) const;
    int SmearScoreLine(std::span<const uint8_t> frame, const RowEdges& frameRows, int direction) const;
    void ReviewSmear();

    void BlendRow(uint8_t* composite, const uint8_t* matched, int x, int halfWidth, bool newSkinRight) const;

    RollFrameGeometry m_geometry;
    RollPlanes m_buffers;
    RollSettings m_settings;
    RollState m_state;
    RollRegion m_region; // of the frame being merged, clipped to the frame
    int m_firstSegmentPixels = 0;
    std::span<const uint8_t> m_contrastTables;
    int* m_frameCounter = nullptr;

    std::vector<int> m_compositeEdges, m_frameEdges, m_seam;
    // Per merged frame in per-row mode: seam smear score, composite width, centroid.
    std::vector<int> m_recordScore, m_recordWidth, m_recordX, m_recordY;
};

} // namespace vx
