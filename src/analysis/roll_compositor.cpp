/*
 * Builds one wide image from the frames of a rolling finger by joining each new frame to the
 * composite along a seam that follows the finger. ProcessFrame seeds the planes on the first
 * frames, then calls Merge, which follows the brightness centroid, notices reversals, tests for
 * smearing and has the frame stitched in. AfterStitch keeps the composite with most finger area as
 * best, copies it to the result and declares the roll complete once it is wide enough. The methods
 * share m_state and the four planes, so the order of steps within a frame matters.
 */
#include "analysis/roll_compositor.h"

#include "analysis/roll_compositor_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vx {
namespace {

void Copy(std::span<uint8_t> destination, std::span<const uint8_t> source)
{
    std::memcpy(destination.data(), source.data(), std::min(destination.size(), source.size()));
}

void Clear(std::span<uint8_t> plane)
{
    std::memset(plane.data(), 0, plane.size());
}

// Right and bottom may equal the width and height because they are exclusive limits. The region
// loops index the planes without further checks and rely on this clipping.
RollRegion ClipRegion(RollRegion region, int width, int height)
{
    region.left = ClampInt(region.left, 0, width);
    region.right = ClampInt(region.right, 0, width);
    region.top = ClampInt(region.top, 0, height);
    region.bottom = ClampInt(region.bottom, 0, height);
    return region;
}

} // namespace

RollCompositor::RollCompositor(const RollFrameGeometry& geometry, RollPlanes buffers)
    : m_geometry(geometry), m_buffers(buffers)
{
    // The record arrays get the same length as the per-row arrays, so this number of rows also
    // limits how many merges RecordFrame can store.
    const size_t rows = size_t(std::max(geometry.rawHeight, geometry.height));
    for (auto* array :
         {&m_compositeEdges, &m_frameEdges, &m_seam, &m_recordScore, &m_recordWidth, &m_recordX, &m_recordY})
        array->assign(rows, 0);
}

// Chosen anew at each call, so a changed device type takes effect at once. The initialisers are
// positional: a field added to the struct in the middle shifts the values behind it.
const RollCompositor::PerTypeConstants& RollCompositor::Constants() const
{
    static constexpr PerTypeConstants kTumar{20, 144, 15, 15, 20, 30, 20, 10, 20, 40, true};
    static constexpr PerTypeConstants kZeph7{10, 144, 10, 10, 5, 5, 5, 5, 5, 10, true};
    static constexpr PerTypeConstants kValdorin{15, 144, 5, 0, 0, 30, 30, 10, 5, 0, false};
    static constexpr PerTypeConstants kValdorinRoic{15, 144, 5, 0, 0, 5, 5, 10, 5, 0, false};
    static constexpr PerTypeConstants kOtherTypes{15, 180, 5, 0, 0, 5, 5, 10, 5, 0, false};
    static constexpr PerTypeConstants kTableFloor5{15, 180, 5, 0, 5, 5, 5, 10, 5, 0, false};
    switch (m_settings.deviceType) {
    case 11:
        return kTumar;
    case 12:
        return kZeph7;
    case 2:
        return kValdorin;
    case 3:
        return kValdorinRoic;
    case 4:
    case 13:
    case 14:
        return kTableFloor5;
    default:
        return kOtherTypes;
    }
}

// With a width of 800 and a factor of 25 this is 20000 / 40.64, truncated to 492; type 11 counts
// 770 columns and gets 473.
int RollCompositor::MinimumWidth() const
{
    const int width = m_settings.deviceType == 11 ? m_geometry.width - 30 : m_geometry.width;
    return int(width * m_settings.minWidthFactor / 40.64);
}

bool RollCompositor::ChangeMinimumWidth(int factor)
{
    // Stored first because MinimumWidth reads it in the test that follows. True is returned only
    // when a completed roll is opened again.
    m_settings.minWidthFactor = factor;
    // A roll not yet complete just needs the new width; its result is its best composite so far and stays.
    if (!m_state.complete || m_state.finalWidth >= MinimumWidth())
        return false;
    m_state.finalWidth = 0;
    m_state.complete = 0;
    m_state.wide = 0;
    m_state.restarted = 0;
    Clear(m_buffers.result);
    // The next merge makes the composite the best and the result again, so that no blank result is taken.
    m_state.bestPixels = 0;
    return true;
}

void RollCompositor::Reset()
{
    // The hold flag and the frame number outlive the reset; everything else returns to its
    // default, with the roll line at -1.
    const int hold = m_state.hold;
    const int frameIndex = m_state.frameIndex;
    m_state = RollState{};
    m_state.hold = hold;
    m_state.frameIndex = frameIndex;
    for (auto* array :
         {&m_compositeEdges, &m_frameEdges, &m_seam, &m_recordScore, &m_recordWidth, &m_recordX, &m_recordY})
        std::fill(array->begin(), array->end(), 0);
}

int RollCompositor::ProcessFrame(std::span<uint8_t> frame, int frameIndex, const RollFrameInput& input,
                                 int& completedNow)
{
    completedNow = 0;
    // Negative sides count as 0 and are refused below, so the later divisions by the width cannot
    // meet 0.
    const size_t pixels = size_t(std::max(m_geometry.width, 0)) * size_t(std::max(m_geometry.height, 0));
    for (const size_t size : {frame.size(), m_buffers.composite.size(), m_buffers.best.size(), m_buffers.result.size(),
                              m_buffers.work.size()})
        if (pixels == 0 || size < pixels)
            return -1; // not a frame of this geometry: nothing to merge
    m_state.frameIndex = frameIndex;
    m_firstSegmentPixels = input.firstSegmentPixels;
    // Set before any measurement, since Centroid and BandMean look only inside this region.
    m_region = ClipRegion(input.region, m_geometry.width, m_geometry.height);
    if (frameIndex <= 2) {
        Clear(m_buffers.best);
        Clear(m_buffers.result);
        Copy(m_buffers.composite, frame);
        Reset();
        // Must follow Reset, which would wipe both the baseline and the width.
        m_state.smearBaseline = 20;
        m_state.width = MeasureWidth(frame);
        return -1;
    }
    // Re-seeding throws away the composite on frames up to 5 and puts the roll line on this
    // frame's own centroid, so Merge then sees no movement and direction 0 stays 0.
    if (m_settings.reseed && frameIndex <= 5 && !m_state.complete) {
        Clear(m_buffers.best);
        Clear(m_buffers.result);
        Copy(m_buffers.composite, frame);
        Centroid(frame, m_state.lineX, m_state.lineY);
        m_state.smearBaseline = 20;
        m_state.width = MeasureWidth(frame);
    }
    const int wasWide = m_state.wide;
    const int merged = Merge(frame, input);
    // Reports the frame on which the width is first reached. Reverse clears the wide flag, so a
    // new pass that gets wide enough is reported again.
    if (!wasWide && m_state.wide)
        completedNow = 1;
    // The caller's frame is also the output: code 2 puts the finished result in it, while the
    // other codes return -1 and show the composite.
    if (merged == 2) {
        m_state.hold = 0;
        Copy(frame, m_buffers.result);
        if (m_settings.perRowSeam == 1)
            ReviewSmear();
        return 0;
    }
    // Code 3 needs no copy, because Reverse has just made the composite equal to this frame.
    if (merged != 3)
        Copy(frame, m_buffers.composite);
    return -1;
}

// Returns 2 for a finished roll, 3 for a restart after completion, 0 for a failed stitch before
// completion and 255 when rolling goes on.
int RollCompositor::Merge(std::span<const uint8_t> frame, const RollFrameInput& input)
{
    int cx = -1, cy = -1;
    Centroid(frame, cx, cy);
    // The finger has been lifted: a roll that was ever complete delivers its result, an incomplete
    // one continues below.
    if (input.fingerCount == 0 && (m_state.wide || m_state.complete))
        return 2;
    // The seam runs halfway between the last roll line and this frame's centroid; 200 and 220 give
    // 210.
    const int mid = (m_state.lineX + cx) >> 1;
    const int dx = std::abs(m_state.lineX - cx);
    const int dy = std::abs(m_state.lineY - cy);
    // The seam's half width grows with the distance moved, in steps of 4: dx 30 and dy 40 give 50,
    // 50 >> 3 = 6, and 6 * 4 + 16 = 40. From a distance of 64 on it stays at 48.
    const int halfWidth = std::min((int(std::sqrt(double(dx) * dx + double(dy) * dy)) >> 3) * 4 + 16, 48);
    if (m_state.direction == 0)
        return FirstMerge(frame, cx, cy, mid);

    // The hold set by a reversal ends when the seam has moved more than this far past its origin
    // in the current direction.
    const int release = 30 * m_settings.holdDistance;
    if (m_state.direction > 0) {
        if (m_state.holdOrigin + release < mid && m_state.hold)
            m_state.hold = 0;
        // Two pixels of tolerance keep centroid jitter from restarting the composite: with the
        // line at 200 while rolling right, 198 is still stitched and 197 reverses.
        if (cx < m_state.lineX - 2) {
            m_state.direction = -1;
            return Reverse(frame, cx, cy, mid);
        }
    } else {
        if (m_state.holdOrigin - release > mid && m_state.hold)
            m_state.hold = 0;
        if (cx > m_state.lineX + 2) {
            m_state.direction = 1;
            return Reverse(frame, cx, cy, mid);
        }
    }
    // Tested before stitching because the comparison needs the composite without this frame, and
    // the roll line and seam of the previous merge.
    if (m_settings.smearTest == 1)
        TestSmear(frame, cx, cy, mid);
    const int stitched =
        m_settings.perRowSeam == 1 ? StitchPerRow(frame, mid, halfWidth) : StitchStraight(frame, mid, halfWidth);
    if (!stitched) {
        if (m_state.wide || m_state.complete)
            return 2;
        if (m_frameCounter != nullptr)
            *m_frameCounter = 0;
        return 0;
    }
    AfterStitch(cx, cy, mid);
    return 255;
}

// The roll line is -1 until now, so the first merge always sets direction +1 (unless a re-seed set it).
int RollCompositor::FirstMerge(std::span<const uint8_t> frame, int cx, int cy, int mid)
{
    // Without movement the direction stays 0, and the next frame comes here again and replaces the
    // composite once more.
    if (std::abs(m_state.lineX - cx) > 0) {
        m_state.mergeCount = 0;
        m_state.direction = m_state.lineX < cx ? 1 : -1;
    }
    m_state.wide = 0;
    m_state.lineX = cx;
    m_state.lineY = cy;
    m_state.anchorX = cx;
    Copy(m_buffers.composite, frame);
    Copy(m_buffers.best, frame);
    // The result equals the best composite from here on; a finger already wider than the minimum whose
    // composite never grows must not deliver a blank image.
    Copy(m_buffers.result, m_buffers.best);
    m_state.targetBrightness = BandMean(frame, cx);
    m_state.shiftRefX = cx;
    m_state.shiftRefY = cy;
    m_state.prevLine = mid;
    m_state.holdOrigin = mid;
    return 255;
}

// A move of more than 2 pixels against the direction: the composite starts again from this frame. After
// completion the best composite so far becomes the result and stays it until the new pass completes.
int RollCompositor::Reverse(std::span<const uint8_t> frame, int cx, int cy, int mid)
{
    // The roll line itself is not moved, so the next merge measures its distance from the turning
    // point.
    m_state.anchorX = m_state.lineX;
    m_state.mergeCount = 0;
    m_state.hold = 1;
    Copy(m_buffers.composite, frame);
    m_state.targetBrightness = BandMean(frame, m_state.anchorX);
    // Before completion only the composite starts again; best and result keep the widest attempt
    // so far.
    if (!m_state.wide)
        return 255;
    m_state.wide = 0;
    m_state.restarted = 1;
    // The best plane must be saved to the result before it is cleared; the cleared plane then lets
    // the new pass build its own best from nothing.
    Copy(m_buffers.result, m_buffers.best);
    Clear(m_buffers.best);
    m_state.shiftRefX = cx;
    m_state.shiftRefY = cy;
    m_state.prevLine = mid;
    m_state.holdOrigin = mid;
    m_state.smearCandidate = 0;
    m_state.shiftHorizontalCandidate = 0;
    m_state.shiftVerticalCandidate = 0;
    return 3;
}

void RollCompositor::TestSmear(std::span<const uint8_t> frame, int cx, int cy, int mid)
{
    // Scales the movement to the width of the roll image so that it compares with the jump limit:
    // 12 pixels of a 400 wide plane are 24 at a roll width of 800. The product is taken in 64 bits
    // before dividing.
    const int jump = int(int64_t(std::abs(m_state.lineX - cx)) * m_geometry.rollWidth / m_geometry.width);
    if (m_settings.perRowSeam == 1)
        RecordFrame(cx, cy, jump);
    else
        TestSmearStraight(frame, cx, cy, mid, jump);
}

// Per-row mode only records the frame; the verdicts come when the composite grows and from the review.
void RollCompositor::RecordFrame(int cx, int cy, int jump)
{
    // During a new pass after completion the records keep describing the roll whose result is
    // being held.
    if (m_state.restarted)
        return;
    const int index = m_state.mergeCount;
    if (index < 0 || size_t(index) >= m_recordScore.size())
        return; // a finger resting for minutes fills the records; merging goes on
    m_recordScore[size_t(index)] = m_state.lastSeamScore;
    // The composite does not yet contain this frame, so this is the width reached by the merges
    // before it.
    m_recordWidth[size_t(index)] = MeasureWidth(m_buffers.composite);
    m_recordX[size_t(index)] = cx;
    m_recordY[size_t(index)] = cy;
    m_state.lastRecord = index;
    if (jump > Constants().jumpLimit)
        m_state.smearCandidate = 1;
}

// TUMAR weighs the score down for small fingers, a complete roll and the re-seeded start-up frames.
int RollCompositor::ComparedScore(int score) const
{
    if (m_settings.deviceType != 11)
        return score;
    // Each factor truncates on its own. A score of 55 with fewer than 1500 finger pixels becomes
    // 49, and on a wide roll then 46.
    if (m_firstSegmentPixels < 1500)
        score = int(0.9f * float(score));
    else if (m_firstSegmentPixels < 2000)
        score = int(0.95f * float(score));
    const int n = m_state.frameIndex;
    if (m_state.wide)
        return int(0.95f * float(score));
    if (m_settings.reseed && (n < 12 || m_state.direction == 0))
        return int((n < 8 ? 0.85f : n < 12 ? 0.9f : 0.95f) * float(score));
    return score;
}

// The allowance grows with the distance the seam has moved, since a larger step brings more
// natural difference. At baseline 20 on type 11, a move of 0.75 times the jump limit gives 20 *
// 0.5 + 20 = 30. The cap is 33, and the smear level is applied after it: level 0 adds 8, level 2
// takes away 2.
int RollCompositor::SmearLimit(int mid) const
{
    const int baseline = m_state.smearBaseline;
    const double jumpLimit = Constants().jumpLimit;
    const double diff = std::abs(m_state.prevLine - mid);
    int limit = m_settings.deviceType == 11 ? int(baseline * diff / (1.5 * jumpLimit) + baseline)
                                            : int(0.7 * baseline * diff / (1.5 * jumpLimit) + baseline);
    if (limit > 1.65 * baseline)
        limit = int(1.65 * baseline);
    if (m_settings.smearLevel == 0)
        limit += int(0.4 * baseline);
    else if (m_settings.smearLevel == 2)
        limit -= int(0.1 * baseline);
    return limit;
}

void RollCompositor::TestSmearStraight(std::span<const uint8_t> frame, int cx, int cy, int mid, int jump)
{
    int score = SmearScoreBand(m_buffers.composite, frame, mid);
    // With hardly any merges behind it the score is ignored on these types, so only a jump that is
    // too long can fail the frame.
    if ((m_settings.deviceType == 11 || m_settings.deviceType == 12) && m_state.mergeCount < 2)
        score = 0;
    if (ComparedScore(score) <= SmearLimit(mid) && jump <= Constants().jumpLimit) {
        m_state.smearFailures = 0;
        m_state.shiftRefX = cx;
        m_state.shiftRefY = cy;
        return;
    }
    ++m_state.smearFailures;
    m_state.smearCandidate = 1;
    m_state.width = MeasureWidth(m_buffers.composite);
    // Direction of the movement since the last frame tested, as both outcomes renew the reference
    // point. Up to 40 degrees counts as a horizontal shift, anything steeper as vertical.
    const int angle = Degrees(std::abs(m_state.shiftRefY - cy), std::abs(m_state.shiftRefX - cx), 3.14159265);
    (angle <= 40 ? m_state.shiftHorizontalCandidate : m_state.shiftVerticalCandidate) |= 1;
    m_state.shiftRefX = cx;
    m_state.shiftRefY = cy;
    // Candidates become a verdict only when the composite already covers more finger than the best
    // one. Otherwise they wait in the state until AfterStitch accepts a larger composite.
    if (CountFingerPixels(m_buffers.best, m_region) < CountFingerPixels(m_buffers.composite, m_region) &&
        !m_state.restarted) {
        m_state.smearDetected = 1;
        m_state.shiftedHorizontally = m_state.shiftHorizontalCandidate != 0;
        m_state.shiftedVertically = m_state.shiftVerticalCandidate != 0;
    }
}

void RollCompositor::AfterStitch(int cx, int cy, int mid)
{
    ++m_state.mergeCount;
    // Moved only after the tests and the stitch, which need the previous position. A failed stitch
    // never gets here, so the next frame is measured from the last one joined.
    m_state.lineX = cx;
    m_state.lineY = cy;
    m_state.prevLine = mid;
    const RollRegion whole{0, m_geometry.width, 0, m_geometry.height};
    const int compositePixels = CountFingerPixels(m_buffers.composite, whole);
    const int bestPixels = CountFingerPixels(m_buffers.best, whole);
    m_state.compositePixels = compositePixels;
    // An equal count keeps the older composite, so frames that add no area do not replace it.
    if (bestPixels < compositePixels) {
        m_state.bestPixels = compositePixels;
        Copy(m_buffers.best, m_buffers.composite);
        // In a new pass after completion the result must not be touched: it holds the finished
        // roll.
        if (!m_state.restarted) {
            Copy(m_buffers.result, m_buffers.best);
            // The smear verdicts are taken together with the image, so they describe the result
            // that is delivered.
            m_state.smearDetected = m_state.smearCandidate != 0;
            m_state.shiftedHorizontally = m_state.shiftHorizontalCandidate != 0;
            m_state.shiftedVertically = m_state.shiftVerticalCandidate != 0;
        }
    }
    m_state.width = MeasureWidth(m_buffers.composite);
    // Completion also ends the restarted phase, and from then on a growing best plane reaches the
    // result again.
    if (m_state.width > MinimumWidth()) {
        m_state.complete = 1;
        m_state.wide = 1;
        m_state.restarted = 0;
        m_state.finalWidth = m_state.width;
    }
}

// Brightness-weighted centre over every fourth pixel of the region. Levels 50 at column 100 and
// 150 at column 104, both above the floor, give 20600 / 200 = 103. Without a finger both
// coordinates are -1.
void RollCompositor::Centroid(std::span<const uint8_t> image, int& x, int& y) const
{
    const int floor = Constants().fingerFloor;
    int64_t sum = 0, sumX = 0, sumY = 0; // a bright finger on a large frame passes 2^31
    for (int row = m_region.top; row < m_region.bottom; row += 4)
        for (int column = m_region.left; column < m_region.right; column += 4) {
            const int v = image[size_t(row) * size_t(m_geometry.width) + size_t(column)];
            if (v > floor) {
                sum += v;
                sumX += int64_t(v) * column;
                sumY += int64_t(v) * row;
            }
        }
    x = sum == 0 ? -1 : int(sumX / sum);
    y = sum == 0 ? -1 : int(sumY / sum);
}

// Mean over eleven columns around x and every second row, counting only levels above the floor so
// that valleys and background do not pull it down. Columns off the plane are skipped, so x may be
// -1. The value 0 means that nothing was found.
int RollCompositor::BandMean(std::span<const uint8_t> image, int x) const
{
    if (m_region.top >= m_region.bottom)
        return 0;
    const int floor = Constants().bandMeanFloor;
    int64_t sum = 0;
    int count = 0;
    for (int row = m_region.top; row < m_region.bottom; row += 2)
        for (int column = x - 10; column <= x + 10; column += 2) {
            if (column < 0 || column >= m_geometry.width)
                continue;
            const int v = image[size_t(row) * size_t(m_geometry.width) + size_t(column)];
            if (v > floor) {
                sum += v;
                ++count;
            }
        }
    return count == 0 ? 0 : int(sum / count);
}

void RollCompositor::ApplyContrastTable(std::span<const uint8_t> frame, std::span<uint8_t> out, int table) const
{
    // Pixels outside the region and those at or below the floor keep their level; only finger
    // pixels are mapped, which leaves background noise unlifted.
    Copy(out, frame);
    const int floor = Constants().tableStepFloor;
    const uint8_t* map = m_contrastTables.data() + size_t(table) * 256;
    for (int row = m_region.top; row < m_region.bottom; ++row)
        for (int column = m_region.left; column < m_region.right; ++column) {
            const size_t at = size_t(row) * size_t(m_geometry.width) + size_t(column);
            if (frame[at] > floor)
                out[at] = map[frame[at]];
        }
}

// A frame at least 5 below the target: the first contrast table that lifts the band above it is applied to
// the frame. 0 with the frame copied unchanged when even the last table leaves the band more than 5 below.
int RollCompositor::LiftDarkFrame(std::span<const uint8_t> frame, std::span<uint8_t> out, int target, int x) const
{
    const int width = m_geometry.width;
    const int floor = Constants().tableStepFloor;
    for (int table = 1; table <= 47; ++table) {
        const uint8_t* map = m_contrastTables.data() + size_t(table) * 256;
        // Maps exactly the pixels that BandMean samples, which makes each trial cheap. Both grids
        // must stay the same, or the mean would include pixels left from another image. Each trial
        // reads the unchanged frame, so `out` must be a separate buffer.
        for (int row = m_region.top; row < m_region.bottom; row += 2)
            for (int column = x - 10; column <= x + 10; column += 2) {
                if (column < 0 || column >= width)
                    continue;
                const size_t at = size_t(row) * size_t(width) + size_t(column);
                out[at] = frame[at] > floor ? map[frame[at]] : frame[at];
            }
        if (BandMean(out, x) > target) {
            ApplyContrastTable(frame, out, table);
            return 255;
        }
    }
    // With a target of 120, a band at 115 under the last table is still accepted, while 114 is
    // given up.
    if (target - BandMean(out, x) > 5) {
        Copy(out, frame); // only the band was mapped: the rest would be an earlier frame
        return 0;
    }
    ApplyContrastTable(frame, out, 47);
    return 255;
}

// A frame at least 5 above the target: scaled by k / 64, k the first of 63, 61, ... 49 that brings the band
// below target + 5 (47 when none does); everything outside the finger region becomes 0.
int RollCompositor::DimBrightFrame(std::span<const uint8_t> frame, std::span<uint8_t> out, int target, int x) const
{
    const int width = m_geometry.width;
    const int floor = Constants().scaleDownFloor;
    int factor = 47;
    // With a target of 100 and an even band of 110, 63 gives 108, which is too bright, and 61
    // gives 104, below 105, so 61 is taken. Scaled levels at or below the floor drop out of the
    // mean.
    for (int k = 63; k >= 49; k -= 2) {
        int64_t sum = 0;
        int count = 0;
        for (int row = m_region.top; row < m_region.bottom; ++row)
            for (int column = std::max(x - 10, 0); column <= std::min(x + 10, width - 1); ++column) {
                const int v = frame[size_t(row) * size_t(width) + size_t(column)] * k / 64;
                if (v > floor) {
                    sum += v;
                    ++count;
                }
            }
        const int scaledMean = count == 0 ? 0 : int(sum / count);
        if (target > scaledMean - 5) {
            factor = k;
            break;
        }
    }
    Clear(out);
    // These limits are inclusive, unlike those of the other region loops, hence the clamp to the
    // last row and column.
    const int bottom = std::min(m_region.bottom, m_geometry.height - 1);
    const int right = std::min(m_region.right, width - 1);
    for (int row = m_region.top; row <= bottom; ++row)
        for (int column = m_region.left; column <= right; ++column) {
            const size_t at = size_t(row) * size_t(width) + size_t(column);
            out[at] = uint8_t(frame[at] * factor / 64);
        }
    return 255;
}

// Returns 255 when the frame can be stitched and 0 when its brightness cannot be matched; `out` is
// filled either way. With a target of 120, means of 116 to 124 pass unchanged, 115 is lifted and
// 125 dimmed. A mean below 10 means there is no finger in the band to compare.
int RollCompositor::MatchBrightness(std::span<const uint8_t> frame, std::span<uint8_t> out, int target, int x) const
{
    const int mean = BandMean(frame, x);
    const bool tooDark = target - mean >= 5;
    if (mean < 10 || (tooDark && m_contrastTables.size() < 48 * 256)) {
        Copy(out, frame);
        return 0;
    }
    if (tooDark)
        return LiftDarkFrame(frame, out, target, x);
    if (target - mean <= -5)
        return DimBrightFrame(frame, out, target, x);
    Copy(out, frame);
    return 255;
}

// Distance between the outermost columns whose mean exceeds the threshold, so gaps inside the
// finger do not matter: columns 100 and 500 give 400. One column alone, or none, gives 0. It
// covers the whole plane, not just the region.
int RollCompositor::MeasureWidth(std::span<const uint8_t> image) const
{
    const int width = m_geometry.width;
    const int halfRows = m_geometry.height / 2;
    if (halfRows == 0)
        return 0;
    const int threshold = Constants().widthThreshold;
    int left = -1, right = -1;
    for (int column = 0; column < width; ++column) {
        int64_t sum = 0;
        for (int row = 0; row < m_geometry.height; row += 2)
            sum += image[size_t(row) * size_t(width) + size_t(column)];
        if (sum / halfRows > threshold) {
            if (left < 0)
                left = column;
            right = column;
        }
    }
    return left >= 0 && left < right ? right - left : 0;
}

// Looks at one pixel in 64, so the count is a relative size and comparable only with counts over
// the same area.
int RollCompositor::CountFingerPixels(std::span<const uint8_t> image, RollRegion area) const
{
    const int floor = Constants().fingerFloor;
    int count = 0;
    for (int row = area.top; row < area.bottom; row += 8)
        for (int column = area.left; column < area.right; column += 8)
            count += image[size_t(row) * size_t(m_geometry.width) + size_t(column)] > floor;
    return count;
}

int RollCompositor::SmearScoreBand(std::span<const uint8_t> composite, std::span<const uint8_t> frame, int x) const
{
    const int a = BandMean(composite, x);
    const int b = BandMean(frame, x);
    // Without a finger in one of the bands there is nothing to compare; 100 lies far above the
    // limit at baseline 20 and so counts as a failure.
    if (a < 1 || b < 1)
        return 100;
    const int span = m_region.bottom - m_region.top;
    // A tenth is cut off at both ends, where the finger's outline changes from frame to frame. At
    // least 50 rows must remain: a region of 62 rows just qualifies, one of 61 does not.
    const int firstRow = m_region.top + span / 10;
    const int endRow = m_region.bottom - span / 10;
    if (std::abs(endRow - firstRow) < 50)
        return 100;
    const PerTypeConstants& constants = Constants();
    int64_t sum = 0;
    int64_t count = 0;
    for (int row = firstRow; row < endRow; row += 2)
        for (int column = std::max(x - 100, 0); column < std::min(x + 100, m_geometry.width); column += 2) {
            const size_t at = size_t(row) * size_t(m_geometry.width) + size_t(column);
            const int c = composite[at], f = frame[at];
            if (constants.smearFloorInBand && (c < constants.smearScoreFloor || f < constants.smearScoreFloor))
                continue;
            // Weighting each level with the other image's mean cancels a plain difference in
            // brightness. With means 100 and 50, the levels 120 and 60 give 6000 - 6000 = 0, while
            // 120 and 40 give 2000.
            sum += std::abs(c * b - f * a);
            ++count;
        }
    if (count == 0)
        return 0;
    // Dividing by the average of the two means brings the sum back to grey levels: 2000 for one
    // pixel over 75 is 26. Both means and the count are at least 1 here, so the divisor is never
    // 0.
    int score = int(sum / int64_t((a + b) * count / 2));
    if (m_settings.deviceType == 2 && m_settings.firmwareVersion >= 0x10005)
        score = int(0.75f * float(score));
    return score;
}

} // namespace vx
