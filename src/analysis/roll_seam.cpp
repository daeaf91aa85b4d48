// The two seams of the roll compositor, the slip test, the per-row finger edges and the final smear review.

#include "analysis/roll_compositor.h"
#include "analysis/roll_compositor_internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numbers>

namespace vx {

// Three 7-bit ramps in turn over x-h..x+h, x-h/2..x+h/2 and x-h/4..x+h/4 (weight denominators 2h, h and
// h/2), each from the composite to the matched frame on the side where new skin comes in. Columns outside
// the frame are left out; the others keep their weights.
void RollCompositor::BlendRow(uint8_t* composite, const uint8_t* matched, int x, int halfWidth, bool newSkinRight) const
{
    // The bands shrink by halves: h = 8 gives reaches 8, 4 and 2 with denominators 16, 8 and 4.
    // Each pass blends into what the pass before it left, so the matched frame's share at column x
    // climbs from 1/2 to 3/4 to 7/8.
    const int half2 = halfWidth / 2;
    const int bands[3][2] = {{halfWidth, 2 * halfWidth}, {half2, halfWidth}, {halfWidth / 4, half2}};
    for (const auto& band : bands) {
        const int reach = band[0];
        const int denominator = band[1];
        // A half width of 1 makes the last denominator 0, which would divide by zero below.
        if (denominator <= 0)
            continue;
        for (int i = 0; i <= 2 * reach; ++i) {
            const int column = x - reach + i;
            if (column < 0 || column >= m_geometry.width)
                continue;
            // The weight runs from 0 at the left end to at most 128, so the sum below stays within
            // 255 x 128 and the shift by 7 brings it back into a byte. At the middle w is 64: c =
            // 100 and m = 200 give 150, then 175, then 187 over the three passes.
            const int w = 128 * i / denominator;
            const int m = matched[column], c = composite[column];
            composite[column] = uint8_t(newSkinRight ? (m * w + c * (128 - w)) >> 7 : (m * (128 - w) + c * w) >> 7);
        }
    }
}

// Copies the matched frame from the far end of the blend band out to the finger region's edge,
// then blends across column x in each row. Returns 0, with the composite untouched, while the
// direction is not known; otherwise 1, even when there was nothing to stitch.
int RollCompositor::StitchStraight(std::span<const uint8_t> frame, int x, int halfWidth)
{
    MatchBrightness(frame, m_buffers.work, m_state.targetBrightness, x);
    if (m_state.direction == 0)
        return 0;
    const int width = m_geometry.width;
    const bool right = m_state.direction > 0;
    // Rolling right with x = 100, halfWidth = 8 and a region ending at 180, columns 108 to 179 are
    // copied and 92 to 108 blended. Columns beyond the region keep the old composite.
    const int from = right ? x + halfWidth : m_region.left;
    const int to = right ? m_region.right : x - halfWidth; // exclusive
    // The region ends short of the blend band, so the composite stays as it is. An empty range (to
    // equal to from) still goes on to the blend.
    if (to - from < 0)
        return 1;
    for (int row = 0; row < m_geometry.height; ++row) {
        uint8_t* composite = m_buffers.composite.data() + size_t(row) * size_t(width);
        const uint8_t* matched = m_buffers.work.data() + size_t(row) * size_t(width);
        // x plus or minus halfWidth can fall outside the frame, so the copy range is clipped
        // before it becomes a memcpy length.
        const int first = std::max(from, 0), last = std::min(to, width);
        if (last > first)
            std::memcpy(composite + first, matched + first, size_t(last - first));
        BlendRow(composite, matched, x, halfWidth, right);
    }
    return 1;
}

// Lays one seam column per row between the frame's trailing finger edge and the composite's
// leading edge, then copies and blends around it. Returns 0 for a repeated slip or an unknown
// direction, leaving the composite unchanged; 1 otherwise, which includes the exits for no line
// and for a frame without finger edges.
int RollCompositor::StitchPerRow(std::span<const uint8_t> frame, int x, int halfWidth)
{
    if (x == -1)
        return 1;
    const int width = m_geometry.width;
    const int bandHalf = std::max(halfWidth / 2, 4);
    const int direction = m_state.direction;
    // Brightness is matched 20 columns ahead of the line, on the side of the new skin, held inside
    // the frame.
    const int bandColumn = direction > 0 ? std::min(x + 20, width - 1) : direction < 0 ? std::max(x - 20, 0) : x;
    MatchBrightness(frame, m_buffers.work, m_state.targetBrightness, bandColumn);
    if (m_settings.slipTest) {
        // Level 5 gives a limit of 30. One slipping frame is still stitched; the second in a row
        // sets the verdict and stops before the composite is touched. A frame that passes clears
        // both the count and the verdict.
        if (IsSlipping(m_buffers.work, x, (m_settings.slipLevel + 5) * 3)) {
            if (++m_state.slipCount > 1) {
                m_state.slipDetected = 1;
                return 0;
            }
        } else {
            m_state.slipCount = 0;
            m_state.slipDetected = 0;
        }
    }
    if (direction == 0)
        return 0;
    // New skin comes in on the side the finger rolls towards: the frame's edge is searched from the other.
    const RowEdges frameRows = FindEdges(m_buffers.work, m_frameEdges, direction > 0 ? -1 : 1);
    // No row holds a finger run, so there is nothing to place a seam by; composite and last seam
    // score stay as they were.
    if (frameRows.firstRow < 0)
        return 1;
    const RowEdges compositeRows = FindEdges(m_buffers.composite, m_compositeEdges, direction > 0 ? 1 : -1);
    // A composite without any finger edge is replaced by the whole matched frame.
    if (compositeRows.firstRow < 0) {
        std::memcpy(m_buffers.composite.data(), m_buffers.work.data(), m_buffers.composite.size());
        return 1;
    }
    // Where the two overlap, the seam lies two thirds of the way from the frame edge to the
    // composite edge: edges 100 and 160 give (100 + 320) / 3 = 140. Across a gap it lies 10
    // columns inside the frame's finger. The first and last rows get no seam here and are not
    // stitched.
    for (int row = 1; row <= m_geometry.height - 2; ++row) {
        const int frameEdge = m_frameEdges[size_t(row)];
        const int compositeEdge = m_compositeEdges[size_t(row)];
        const bool overlaps = direction > 0 ? compositeEdge > frameEdge : compositeEdge < frameEdge;
        m_seam[size_t(row)] = overlaps ? (frameEdge + 2 * compositeEdge) / 3 : frameEdge + (direction > 0 ? 10 : -10);
    }
    // Must come after the seams are laid, which it reads, and before the copy below, which would
    // overwrite composite pixels it compares with the frame.
    m_state.lastSeamScore = SmearScoreLine(m_buffers.work, frameRows, direction);
    for (int row = 1; row <= m_geometry.height - 2; ++row) {
        const int seam = m_seam[size_t(row)];
        // A seam at or beyond the border leaves nothing to copy, and rolling right a seam past the
        // width would turn the copy length into a huge unsigned number. The row keeps its old
        // pixels.
        if (seam < 1 || (direction > 0 && width - seam < 1))
            continue;
        uint8_t* composite = m_buffers.composite.data() + size_t(row) * size_t(width);
        const uint8_t* matched = m_buffers.work.data() + size_t(row) * size_t(width);
        if (direction > 0)
            std::memcpy(composite + seam, matched + seam, size_t(width - seam));
        else
            std::memcpy(composite, matched, size_t(std::min(seam, width)));
        // On the side just copied both inputs are equal, so the ramps change only the old
        // composite's side of the seam.
        BlendRow(composite, matched, seam, bandHalf, direction > 0);
    }
    return 1;
}

// Takes the mean absolute difference between composite and matched frame over columns x-10 to x+10
// of all rows, and reports a slip when it exceeds the limit.
bool RollCompositor::IsSlipping(std::span<const uint8_t> matched, int x, int limit) const
{
    const int floor = Constants().slipFloor;
    const int width = m_geometry.width;
    int64_t sum = 0;
    int64_t count = 0;
    for (int row = 0; row < m_geometry.height; ++row)
        for (int column = std::max(x - 10, 0); column <= std::min(x + 10, width - 1); ++column) {
            const size_t at = size_t(row) * size_t(width) + size_t(column);
            const int c = m_buffers.composite[at], m = matched[at];
            // Pairs dark in both images are left out, as they would pull the mean down.
            if (c >= floor || m >= floor) {
                sum += std::abs(c - m);
                ++count;
            }
        }
    int mean = count == 0 ? 0 : int(sum / count);
    // Once the roll is complete, a composite wider than the minimum gets a milder test, by at most
    // a tenth: minimum 300 and width 400 give 0.75, raised to 0.9, so a mean of 33 becomes 29 and
    // passes a limit of 30.
    if (m_state.complete && m_state.width > 0)
        mean = int(std::max(0.9f, float(MinimumWidth()) / float(m_state.width)) * float(mean));
    return mean > limit;
}

// Both searches on one image and array, then four smoothings with the first search's end rows.
RollCompositor::RowEdges RollCompositor::FindEdges(std::span<const uint8_t> image, std::vector<int>& edges,
                                                   int side) const
{
    const RowEdges found = FindRowEdges(image, edges, side);
    if (found.firstRow < 0)
        return found;
    // This overwrites the edge of every crop row. What lasts from the first search is its end rows
    // and their edges, used as the fill here and as bounds in the smoothing.
    FindRowEdgesReverse(image, edges, found.firstEdge, side);
    for (int pass = 0; pass < 4; ++pass)
        SmoothEdges(edges, found, side);
    return found;
}

// A finger starts at three pixels in a row above the floor, so one or two bright specks do not
// count. Side -1 searches from the left, +1 from the right. With bright pixels from column 50 on,
// the left search gives 53, one past the third pixel; from column 200 downwards the right search
// gives 199, the middle one.
RollCompositor::RowEdges RollCompositor::FindRowEdges(std::span<const uint8_t> image, std::vector<int>& edges,
                                                      int side) const
{
    const int floor = Constants().edgeFloor;
    const int width = m_geometry.width;
    RowEdges found;
    for (int row = 0; row < m_geometry.height; ++row) {
        const uint8_t* pixels = image.data() + size_t(row) * size_t(width);
        int edge = side < 0 ? width - 1 : 0;
        int run = 0;
        bool finger = false;
        for (int step = 0; step < (side < 0 ? width - 1 : width) && !finger; ++step) {
            const int column = side < 0 ? step : width - 1 - step;
            if (pixels[column] <= floor) {
                run = 0;
                edge = column + 1;
            } else if (++run == 3) {
                edge = column + 1;
                finger = true;
            }
        }
        edges[size_t(row)] = edge;
        if (finger) {
            if (found.firstRow < 0)
                found.firstRow = row, found.firstEdge = edge;
            found.lastRow = row, found.lastEdge = edge;
        }
    }
    if (found.firstRow < 0)
        return found;
    for (int row = 0; row < m_geometry.height; ++row) {
        const int limit = row > found.lastRow ? found.firstEdge : found.lastEdge;
        edges[size_t(row)] = side < 0 ? std::min(edges[size_t(row)], limit) : std::max(edges[size_t(row)], limit);
    }
    return found;
}

// Searches from the same side as the first search but with its own floor, and gives rows without a
// run of three the fill column.
void RollCompositor::FindRowEdgesReverse(std::span<const uint8_t> image, std::vector<int>& edges, int fill,
                                         int side) const
{
    const int floor = Constants().edgeFloorReverse;
    const int width = m_geometry.width;
    for (int row = 0; row < m_geometry.height; ++row) {
        const uint8_t* pixels = image.data() + size_t(row) * size_t(width);
        int edge = fill;
        int run = 0;
        for (int step = 0; step < width; ++step) {
            const int column = side < 0 ? step : width - 1 - step;
            if (pixels[column] <= floor) {
                edge = fill;
                run = 0;
            } else if (++run == 3) {
                edge = side < 0 ? column - 1 : column + 1; // the middle one of the three
                break;
            }
        }
        edges[size_t(row)] = edge;
    }
}

// Rows before the first finger row take its edge, rows from the last one on take the last edge, and the rows
// between the mean of the ten entries after them, each limited by the end edges as it enters the window.
// The window reads no row past the crop height.
void RollCompositor::SmoothEdges(std::vector<int>& edges, const RowEdges& found, int side) const
{
    const int rows = int(edges.size());
    const int lastRow = m_geometry.height - 1;
    auto limited = [&](int index, int bound) {
        const int v = edges[size_t(std::min(index, lastRow))];
        return side > 0 ? std::max(v, bound) : std::min(v, bound);
    };
    int window[10] = {};
    int sum = 0;
    // The array may be longer than the crop; entries past the last finger row, except the final
    // one, take the last edge.
    for (int r = 0; r <= rows - 2; ++r) {
        if (r < found.firstRow) {
            edges[size_t(r)] = found.firstEdge;
        } else if (r >= found.lastRow) {
            edges[size_t(r)] = found.lastEdge;
        } else {
            if (r == found.firstRow) {
                sum = 0;
                for (int k = 1; k <= 10; ++k)
                    sum += window[(r + k) % 10] = limited(r + k, found.firstEdge);
            } else {
                // The window is a ring of ten: row r's own entry leaves and row r + 10 takes its
                // slot. Since only rows ahead are read, the averages use the previous pass's
                // values although the array is rewritten in place.
                sum -= window[r % 10];
                sum += window[(r + 10) % 10] = limited(r + 10, found.lastEdge);
            }
            edges[size_t(r)] = sum / 10;
        }
    }
}

// Mean absolute difference of frame and composite inside their overlap. It gives 100 when the
// region is too short or a band mean at a seam is below 1, and 0 when no pixel pair qualifies.
int RollCompositor::SmearScoreLine(std::span<const uint8_t> frame, const RowEdges& frameRows, int direction) const
{
    const int span = m_region.bottom - m_region.top;
    // A region of 62 rows is the shortest that is scored: 62 - 12 = 50, while 61 gives 49.
    if (std::abs(span - 2 * (span / 10)) < 50)
        return 100;
    const int floor = Constants().smearScoreFloor;
    const int width = m_geometry.width;
    int64_t sum = 0;
    int64_t count = 0;
    // Leaving out rows near both finger ends also keeps the loop within the rows that have a seam.
    for (int row = frameRows.firstRow + 40; row < frameRows.lastRow - 30; ++row) {
        const int seam = m_seam[size_t(row)];
        if (BandMean(frame, seam) < 1 || BandMean(m_buffers.composite, seam) < 1)
            return 100;
        const int frameEdge = m_frameEdges[size_t(row)];
        const int compositeEdge = m_compositeEdges[size_t(row)];
        // The overlap loses 20 columns at each end: edges 100 and 160 compare columns 120 to 139,
        // and an overlap of 40 or less adds nothing.
        const int from = std::max(direction > 0 ? frameEdge : compositeEdge, 0) + 20;
        const int to = std::min(direction > 0 ? compositeEdge : frameEdge, width) - 20;
        for (int column = from; column < to; ++column) {
            const size_t at = size_t(row) * size_t(width) + size_t(column);
            const int c = m_buffers.composite[at], f = frame[at];
            if (c >= floor && f >= floor) {
                sum += std::abs(c - f);
                ++count;
            }
        }
    }
    return count == 0 ? 0 : int(sum / count);
}

// Per-row mode: the scores of the merged frames, grouped by composite width, set the level above which a
// narrow frame counts as smeared.
void RollCompositor::ReviewSmear()
{
    const int last = m_state.lastRecord;
    if (last < 3)
        return;
    std::vector<int> means;
    int reference = m_recordWidth[1];
    int64_t groupSum = 0;
    int groupCount = 0;
    for (int i = 2; i <= last - 1; ++i) {
        // Records within 10 pixels of the reference width share a group. A record outside it
        // closes the group, and its width becomes the next reference.
        if (std::abs(reference - m_recordWidth[size_t(i)]) <= 10) {
            groupSum += m_recordScore[size_t(i)];
            ++groupCount;
        } else if (groupSum != 0) {
            means.push_back(int(groupSum / groupCount));
            groupSum = 0;
            groupCount = 0;
            reference = m_recordWidth[size_t(i)];
        } else {
            groupSum = m_recordScore[size_t(i)];
            groupCount = 1;
        }
    }
    if (means.empty())
        return;
    const bool wideRoll = reference > 310;
    // Judged are only last reference widths above 310 or from 231 to 309; otherwise the verdicts
    // stay as they are.
    if (!wideRoll && (reference < 231 || reference > 309))
        return;
    const size_t taken = std::min(means.size(), size_t(wideRoll ? 2 : 3));
    int64_t takenSum = 0;
    // Bounding the means keeps one odd group from shifting the level far. Wide roll, means 12 and
    // 25: 18 + 20 averages 19, which gives level 41, 38 or 30 for smear levels 0, 1 and 2.
    for (size_t k = 0; k < taken; ++k)
        takenSum += wideRoll ? ClampInt(means[k], 18, 20) : std::min(means[k], 15);
    static constexpr float kFactors[3] = {2.2f, 2.0f, 1.6f};
    const float factor = kFactors[ClampInt(m_settings.smearLevel, 0, 2)];
    const int level = int(float(int(takenSum / int64_t(taken))) * factor);
    const int resultWidth = MeasureWidth(m_buffers.result);
    // Narrow means below 80% of the result's width for a wide roll, 90% otherwise: a result of 400
    // puts the bound at 320.
    const int narrow = int(resultWidth - (wideRoll ? 0.2 : 0.1) * resultWidth);
    for (int i = 1; i <= last - 1; ++i) {
        if (m_recordWidth[size_t(i)] >= narrow || m_recordScore[size_t(i)] <= level)
            continue;
        // The angle of the centroid's step since the previous record, 0 for purely sideways and 90
        // for purely vertical. A step of 30 across and 20 down is 33 degrees and counts as
        // horizontal.
        const int angle = Degrees(std::abs(m_recordY[size_t(i)] - m_recordY[size_t(i - 1)]),
                                  std::abs(m_recordX[size_t(i)] - m_recordX[size_t(i - 1)]), std::numbers::pi);
        (angle <= 40 ? m_state.shiftHorizontalCandidate : m_state.shiftVerticalCandidate) |= 1;
        m_state.smearDetected = 1;
        m_state.shiftedHorizontally = m_state.shiftHorizontalCandidate != 0;
        m_state.shiftedVertically = m_state.shiftVerticalCandidate != 0;
    }
}

} // namespace vx
