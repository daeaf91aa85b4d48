// Extraction: thinning with end-point collection, spur pruning with directions, gap bridging, border removal,
// and packing into minutia words.
#include "matcher/padded_geometry.h"
#include "matcher/vxmt_algorithm.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace vx {
namespace {

constexpr uint8_t kBackground = 255;
constexpr uint8_t kSet = 255;
constexpr uint32_t kPositionMask = 0x3FFFFF; // bits 0..21 of an end-point entry
constexpr int kDirectionShift = 22;
constexpr int kTraceRunEnd = 40; // kept pixels in a row that end a border trace
constexpr int kShortestSpur = 3;
constexpr int kLongestSpur = 13; // branches shorter than this are spurs; its end gives the direction

// Thinning directions, bit b of a neighbour code: 0 down-left, 1 down, 2 down-right, 3 right, 4 up-right, 5 up,
// 6 up-left, 7 left ("up" is the previous row).
constexpr int kThinRow[8] = {1, 1, 1, 0, -1, -1, -1, 0};
constexpr int kThinColumn[8] = {-1, 0, 1, 1, 1, 0, -1, -1};

// 1: a set pixel with this neighbour code stays (it is an end, or removing it would break the line).
constexpr uint8_t kThinKeep[256] = {
    0, 1, 1, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0, 0, 0, 1, 0, 0, 1, 1, 1, 1, 1,
    1, 1, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0, 0, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 0, 0, 1, 0,
    0, 0, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0,
    0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1,
    0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1,
};

// Spur-tracing directions (the reverse of d is 7 - d): 0 up-left, 1 up, 2 up-right, 3 right, 4 left,
// 5 down-left, 6 down, 7 down-right.
constexpr int kSpurRow[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
constexpr int kSpurColumn[8] = {-1, 0, 1, 1, -1, -1, 0, 1};
constexpr int kFirstStepPreference[8] = {4, 5, 6, 7, 3, 2, 1, 0};
constexpr int kBranchScanOrder[8] = {0, 1, 2, 3, 7, 6, 5, 4};

// Gap bridging limits.
constexpr int kMaxGapSquared = 256;
constexpr int kFreeGapSquared = 36; // closer end points are joined whatever their directions
constexpr int kMinOpposition = 125; // farther ones must face each other: 125 < difference < 235
constexpr int kMaxOpposition = 235;
constexpr int kBearingTolerance = 432;

uint8_t NeighbourCode(const uint8_t* image, int W, int position)
{
    uint8_t code = 0;
    for (int b = 0; b < 8; ++b)
        code |= uint8_t((image[position + kThinRow[b] * W + kThinColumn[b]] & 1) << b);
    return code;
}

int SpurStep(int W, int direction)
{
    return kSpurRow[direction] * W + kSpurColumn[direction];
}

int ReduceBy360Twice(int angle)
{
    for (int i = 0; i < 2 && angle >= 360; ++i)
        angle -= 360;
    return angle;
}

void RemoveEntry(EndPointList& list, uint32_t index)
{
    std::copy(list.entries + index + 1, list.entries + list.count, list.entries + index);
    --list.count;
}

template <typename Predicate> void RemoveEntriesIf(EndPointList& list, uint32_t from, Predicate drop)
{
    uint32_t kept = from;
    for (uint32_t i = from; i < list.count; ++i)
        if (!drop(i))
            list.entries[kept++] = list.entries[i];
    list.count = kept;
}

// Internal direction 1..360 of the line from the branch's far point back to its end point.
uint32_t BranchDirection(int W, int endPoint, int farPoint)
{
    const double theta = std::atan2(double(farPoint / W - endPoint / W), double(endPoint % W - farPoint % W));
    return uint32_t(180 - int(theta / -3.14159265358979 * 180.0));
}

} // namespace

void CVXMTAlgorithm::VXMT_ThinAndTrace(uint8_t* image, EndPointList& list, int width, int height) const
{
    const PaddedGeometry g(width, height);
    list.count = 0;
    for (int y = g.kPadding; y < g.EndRow(); ++y)
        for (int x = g.EndColumn(); x >= g.kPadding; --x) {
            const int position = y * g.W + x;
            if (image[position] == 0)
                continue;
            const uint8_t code = NeighbourCode(image, g.W, position);
            if (code != 0 && kThinKeep[code]) {
                if (std::popcount(code) == 1 && list.count < EndPointList::kCapacity)
                    list.entries[list.count++] = uint32_t(position);
                continue;
            }
            image[position] = 0;
            FollowBorder(image, g.W, position, code);
        }
}

// From a cleared pixel, walks the border clearing what may go and counting what stays, until 40 pixels in a
// row stay. Only set pixels are entered, so the walk keeps inside the image; it ends early where nothing is
// left to follow.
void CVXMTAlgorithm::FollowBorder(uint8_t* image, int W, int position, uint8_t code) const
{
    int direction = 7;
    int run = 0;
    while (code != 0 && run < kTraceRunEnd) {
        direction = m_tables->traceNext[direction][code];
        position += kThinRow[direction] * W + kThinColumn[direction];
        code = NeighbourCode(image, W, position);
        const bool keep = kThinKeep[code] != 0;
        image[position] = keep ? kSet : 0;
        run = keep ? run + 1 : 0;
    }
}

namespace {

struct Branch
{
    int path[kLongestSpur + 1]; // path[0] is the end point
    int steps = 1;              // the last point reached
    int forks = 0;              // set neighbours of that point, the way back not counted
};

// Follows the skeleton from an end point for up to length steps, or until it forks or ends. direction: the
// direction of the previous trace on entry, of this one's last step on return.
Branch TraceBranch(const uint8_t* image, int W, int endPoint, int length, int& direction)
{
    for (int candidate : kFirstStepPreference)
        if (image[endPoint + SpurStep(W, candidate)] != 0) {
            direction = candidate;
            break;
        }
    Branch branch;
    branch.path[0] = endPoint;
    branch.path[1] = endPoint + SpurStep(W, direction);
    while (true) {
        const int at = branch.path[branch.steps];
        const int cameFrom = 7 - direction;
        branch.forks = 0;
        for (int candidate : kBranchScanOrder)
            if (candidate != cameFrom && image[at + SpurStep(W, candidate)] != 0) {
                ++branch.forks;
                direction = candidate; // the last set one
            }
        if (branch.steps == length || branch.forks != 1)
            return branch;
        branch.path[branch.steps + 1] = at + SpurStep(W, direction);
        ++branch.steps;
    }
}

} // namespace

void CVXMTAlgorithm::VXMT_PruneSpurs(uint8_t* image, EndPointList& list, int width) const
{
    const int W = width + 2 * PaddedGeometry::kPadding;
    int direction = 0; // carried from trace to trace
    for (int length = kShortestSpur; length <= kLongestSpur; ++length) {
        uint32_t index = 0;
        while (index < list.count) {
            const int endPoint = int(list.entries[index] & kPositionMask);
            const Branch branch = TraceBranch(image, W, endPoint, length, direction);
            if (branch.steps == length) {
                if (length == kLongestSpur)
                    list.entries[index] =
                        uint32_t(endPoint) | (BranchDirection(W, endPoint, branch.path[length]) << kDirectionShift);
                ++index;
                continue;
            }
            // A spur into a fork (the fork stays), or a short piece ending at another end point.
            for (int i = 0; i < branch.steps; ++i)
                image[branch.path[i]] = 0;
            if (branch.forks == 0) {
                const uint32_t otherEnd = uint32_t(branch.path[branch.steps]);
                image[otherEnd] = 0;
                RemoveEntriesIf(list, index + 1,
                                [&](uint32_t i) { return (list.entries[i] & kPositionMask) == otherEnd; });
            }
            RemoveEntry(list, index);
        }
    }
}

void CVXMTAlgorithm::VXMT_BridgeGaps(uint8_t* image, EndPointList& list, int width) const
{
    const int W = width + 2 * PaddedGeometry::kPadding;
    bool marked[EndPointList::kCapacity] = {};
    const auto canJoin = [&](uint32_t i, uint32_t j, double& phi, int& dist) {
        const int pi = int(list.entries[i] & kPositionMask);
        const int pj = int(list.entries[j] & kPositionMask);
        const int ri = pi / W, ci = pi % W, rj = pj / W, cj = pj % W;
        const int d2 = (rj - ri) * (rj - ri) + (cj - ci) * (cj - ci);
        if (d2 >= kMaxGapSquared)
            return false;
        const int directionI = int(list.entries[i] >> kDirectionShift);
        const int directionJ = int(list.entries[j] >> kDirectionShift);
        const int opposition = ReduceBy360Twice(std::abs(directionI - directionJ));
        if (d2 >= kFreeGapSquared && !(opposition > kMinOpposition && opposition < kMaxOpposition))
            return false;
        phi = std::atan2(double(ri - rj), double(cj - ci));
        const int bearing = int(phi / 3.141592 * 180.0) - directionJ - (directionJ + 180 >= 360 ? 360 : 0);
        const int delta = ReduceBy360Twice(std::abs(bearing + 360));
        dist = int(std::sqrt(double(d2)));
        const int limit = kBearingTolerance / (dist + 1);
        return !(dist + 1 >= 6 && limit <= delta && delta <= 360 - limit);
    };
    const auto linePoint = [&](int from, double phi, int s) {
        return (from / W + int(s * std::sin(phi))) * W + from % W - int(s * std::cos(phi));
    };

    for (uint32_t i = 0; i < list.count; ++i)
        for (uint32_t j = i + 1; j < list.count; ++j) {
            double phi = 0;
            int dist = 0;
            if (!canJoin(i, j, phi, dist))
                continue;
            // The joining line, from j towards i, must not cross another ridge on its way.
            const int from = int(list.entries[j] & kPositionMask);
            bool crosses = false;
            for (int s = 3; s <= dist - 2 && !crosses; ++s) {
                const int point = linePoint(from, phi, s);
                crosses = image[point] != 0 || image[point + 1] != 0;
            }
            if (crosses)
                continue;
            for (int s = 1; s <= dist; ++s)
                image[linePoint(from, phi, s)] = kSet;
            marked[i] = true;
            marked[j] = true;
        }
    RemoveEntriesIf(list, 0, [&](uint32_t i) { return marked[i]; });
}

void CVXMTAlgorithm::VXMT_RemoveBorderMinutiae(const uint8_t* mask, EndPointList& list, int width) const
{
    const int W = width + 2 * PaddedGeometry::kPadding;
    const int columns = W >> 2;
    RemoveEntriesIf(list, 0, [&](uint32_t i) {
        const int position = int(list.entries[i] & kPositionMask);
        const int cellRow = (position / W) >> 2;
        const int cellColumn = (position % W) >> 2;
        for (int row = cellRow - 2; row <= cellRow + 2; ++row)
            for (int column = cellColumn - 2; column <= cellColumn + 2; ++column)
                if (mask[row * columns + column] == kBackground)
                    return true;
        return false;
    });
}

uint32_t CVXMTAlgorithm::VXMT_MergeMinutiae(const EndPointList& valley, const EndPointList& ridge, int width,
                                            uint32_t* words) const
{
    const int W = width + 2 * PaddedGeometry::kPadding;
    uint32_t count = 0;
    const auto append = [&](const EndPointList& list, uint32_t typeBit) {
        for (uint32_t i = 0; i < list.count && count < uint32_t(MinutiaTemplate::kMaxMinutiae); ++i) {
            const uint32_t position = list.entries[i] & kPositionMask;
            const uint32_t x = position % W - PaddedGeometry::kPadding;
            const uint32_t y = position / W - PaddedGeometry::kPadding;
            const uint32_t direction = 360 - (list.entries[i] >> kDirectionShift);
            words[count++] = typeBit | (x << 20) | (y << 9) | direction;
        }
    };
    append(valley, 1u << 31); // valley end points are ridge bifurcations
    append(ridge, 0);
    std::stable_sort(words, words + count, [](uint32_t a, uint32_t b) { return (a & 0x1FF) < (b & 0x1FF); });
    return count;
}

void CVXMTAlgorithm::CleanSkeleton(uint8_t* image, EndPointList& list, int width, int height) const
{
    VXMT_ThinAndTrace(image, list, width, height);
    VXMT_PruneSpurs(image, list, width);
    VXMT_BridgeGaps(image, list, width);
    VXMT_RemoveBorderMinutiae(m_mask.data(), list, width);
}

} // namespace vx
