// Template matching: neighbour structures, candidate pairs, seed growth and consolidation.
#include "matcher/vxmt_algorithm.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace vx {
namespace {

constexpr int kMinMinutiae = 9;
constexpr int kLowestLevel = 1;
constexpr int kHighestLevel = 7;
constexpr int kLowestThreshold = 1600;
constexpr int kThresholdStep = 400;

constexpr int kMaxDirectionDifference = 15; // neighbour test: directions differ by less
constexpr int kMaxPairDirection = 14;       // pair consistency: directions differ by at most
constexpr int kMaxSeedTurn = 30;            // candidate pairs: the two minutiae turn by at most
constexpr int kMinNeighbourSpread = 240;    // sum of the 8 neighbour distances of a usable minutia
constexpr int kStrongPairBar = 147;
constexpr int kWeakPairBar = 128;
constexpr int kCloseNeighbourDistance = 21;
constexpr int kMinConsistency = 70;
constexpr int kConclusiveSeed = 5000;
constexpr int kMinConsolidatedSeed = 400;

// Candidate search stop rules.
constexpr int kSearchedShare = 60; // per cent of the first template
constexpr int kMinTotalAfterShare = 1000;
constexpr int kMinClearTotalAfterShare = 2000;
constexpr int kClearRidges = 6;
constexpr int kEnoughTotal = 10000;
constexpr int kEnoughClearTotal = 4000;
constexpr int kMinUsefulTotal = 500;

constexpr int kInconsistent = INT_MIN;

int AddTurn(int angle)
{
    return angle < 0 ? angle + 360 : angle;
}

// Unfilled slots count as 0. The candidate search skips minutiae of either template whose sum is
// under 240, an average of 30 per neighbour.
int NeighbourSpread(const NeighbourStructure::Block& block)
{
    int sum = 0;
    for (int d : block.distance)
        sum += d;
    return sum;
}

} // namespace

int CVXMTAlgorithm::VXMT_SetSecurityLevel(int level)
{
    if (level < kLowestLevel || level > kHighestLevel)
        return -1;
    // Level 4 gives 1600 + 400 * 3 = 2800, the same as the default threshold; a rejected level
    // leaves the old one in place.
    m_nThreshold = kLowestThreshold + kThresholdStep * (level - 1);
    return level;
}

// Folds the vector into the first quadrant, gets the angle there and mirrors it back. The result
// can be 360 as well as 0: a negative dy whose quadrant angle comes out as 0 gives 360 - 0.
// AngleDifference takes both ends, as its index 360 + p - q then stays within 0..720.
int CVXMTAlgorithm::VXMT_AngleDeg(int dy, int dx) const
{
    // Beyond the table the same rule is computed.
    const auto quadrant = [&](int y, int x) {
        if (y < MatcherTables::kAtanRows && x < MatcherTables::kAtanColumns)
            return int(m_tables->atanDeg[y][x]);
        return TruncatedAngleDeg(y, x);
    };
    if (dy >= 0)
        return dx >= 0 ? quadrant(dy, dx) : 180 - quadrant(dy, -dx);
    return dx >= 0 ? 360 - quadrant(-dy, dx) : 180 + quadrant(-dy, -dx);
}

// Works in units of 1/1024: 102400 is the base of 100, distance adds 1 per 186, and a degree of
// direction difference costs about 1.09. Distance 186 without differences gives 103424 >> 10 =
// 101; a direction difference of 10 lowers that to 92214 >> 10 = 90. The weights of the other two
// differences depend on the distance, which indexes their tables.
int CVXMTAlgorithm::CorrespondenceValue(int distance, int angleDiff, int distanceDiff, int directionDiff) const
{
    const int value = (distance * 1024) / 186 - m_tables->angleWeight[distance] * angleDiff -
                      m_tables->distWeight[distance] * distanceDiff - 1121 * directionDiff + 102400;
    return value >> 10;
}

// Compares neighbour i of one minutia with neighbour j of another by distance, position angle and
// direction. The angles are relative to the owning minutia, so a shift or rotation of the finger
// drops out. The tolerances come from a's distance alone, one reason why swapping the templates
// can change the score. value is written only on success.
bool CVXMTAlgorithm::NeighboursAgree(const NeighbourStructure::Block& a, int i, const NeighbourStructure::Block& b,
                                     int j, int& value) const
{
    const int distance = a.distance[i];
    const int angleDiff = AngleDifference(a.relAngle[i], b.relAngle[j]);
    const int directionDiff = AngleDifference(a.relDirection[i], b.relDirection[j]);
    const int distanceDiff = std::abs(distance - b.distance[j]);
    if (angleDiff > m_tables->angleTolerance[distance] || directionDiff >= kMaxDirectionDifference ||
        distanceDiff > m_tables->distTolerance[distance])
        return false;
    value = CorrespondenceValue(distance, angleDiff, distanceDiff, directionDiff);
    return true;
}

int CVXMTAlgorithm::VXMT_BuildNeighbourStructure(const MinutiaTemplate* input, NeighbourStructure* structure) const
{
    if (input == nullptr || structure == nullptr || m_tables == nullptr)
        return -1;
    NeighbourStructure& s = *structure;
    s = NeighbourStructure{};
    s.count = int32_t(std::min<uint32_t>(input->count, MinutiaTemplate::kMaxMinutiae));
    s.clarity = input->clarity;
    for (int k = 0; k < s.count; ++k) {
        s.x[k] = int16_t(MinutiaX(input->minutiae[k]));
        s.y[k] = int16_t(MinutiaY(input->minutiae[k]));
        s.direction[k] = int16_t(MinutiaDirection(input->minutiae[k]));
    }

    struct Candidate
    {
        int distance;
        int index;
    };
    Candidate others[MinutiaTemplate::kMaxMinutiae];
    for (int k = 0; k < s.count; ++k) {
        int n = 0;
        for (int m = 0; m < s.count; ++m)
            if (m != k)
                others[n++] = {m_tables->Distance(std::abs(s.y[k] - s.y[m]), std::abs(s.x[k] - s.x[m])), m};
        const int nearest = std::min(n, NeighbourStructure::kNeighbours);
        // The index breaks ties between equal distances, so the same template yields the same
        // neighbours in the same order.
        std::partial_sort(others, others + nearest, others + n, [](const Candidate& a, const Candidate& b) {
            return a.distance != b.distance ? a.distance < b.distance : a.index < b.index;
        });
        NeighbourStructure::Block& block = s.neighbours[k];
        for (int i = 0; i < nearest; ++i) {
            const int m = others[i].index;
            block.distance[i] = int16_t(others[i].distance);
            // The angle is that of the vector from neighbour m to minutia k. Both templates use
            // this sense, so it cancels in a comparison. ConsistencyValue measures the other way,
            // from the first minutia to the second, so its angles must not be mixed with these.
            block.relAngle[i] = int16_t(AddTurn(VXMT_AngleDeg(s.y[k] - s.y[m], s.x[k] - s.x[m]) - s.direction[k]));
            block.relDirection[i] = int16_t(AddTurn(s.direction[m] - s.direction[k]));
            block.index[i] = int16_t(m);
        }
    }
    return 1;
}

// Adds up, over the neighbours of b, the best value that a neighbour of a reaches with them. One
// neighbour of a may serve several of b here; the result ranks pairs for the candidate search, and
// VXMT_MatchNeighbours later settles repeated use.
int CVXMTAlgorithm::VXMT_PairValue(int a, int b, const NeighbourStructure& first,
                                   const NeighbourStructure& second) const
{
    const NeighbourStructure::Block& blockA = first.neighbours[a];
    const NeighbourStructure::Block& blockB = second.neighbours[b];
    int passing = 0;
    int lastDistance = 0;
    int total = 0;
    for (int j = 0; j < NeighbourStructure::kNeighbours; ++j) {
        bool any = false;
        int best = 0;
        for (int i = 0; i < NeighbourStructure::kNeighbours; ++i) {
            int value = 0;
            if (!NeighboursAgree(blockA, i, blockB, j, value))
                continue;
            ++passing;
            lastDistance = blockA.distance[i];
            best = any ? std::max(best, value) : value;
            any = true;
        }
        if (any && best > 0)
            total += best;
    }
    if (passing == 0)
        return 0;
    // A last agreeing distance of 90 with 6 agreements gives 15, so the total must reach 147; with
    // 3 agreements it gives 30, and 128 is enough.
    const int bar = lastDistance / passing < kCloseNeighbourDistance ? kStrongPairBar : kWeakPairBar;
    return total >= bar ? total : 0;
}

// Lists which neighbours of a and b belong together and returns the sum of their positive values,
// or 0 below 147. The lists hold minutia indices, not neighbour slots, because GrowSeed queues
// them as new pairs. They are filled even when the result is 0. Both arrays need room for 64
// entries, since repeats stay in when no value among them is above 0.
int CVXMTAlgorithm::VXMT_MatchNeighbours(int a, int b, const NeighbourStructure& first,
                                         const NeighbourStructure& second, int* firstIndices, int* secondIndices,
                                         int& count) const
{
    struct Entry
    {
        int i;
        int j;
        int value;
        bool dropped;
    };
    constexpr int kMaxEntries = NeighbourStructure::kNeighbours * NeighbourStructure::kNeighbours;
    Entry entries[kMaxEntries];
    int n = 0;
    const NeighbourStructure::Block& blockA = first.neighbours[a];
    const NeighbourStructure::Block& blockB = second.neighbours[b];
    for (int j = 0; j < NeighbourStructure::kNeighbours; ++j)
        for (int i = 0; i < NeighbourStructure::kNeighbours; ++i) {
            int value = 0;
            if (NeighboursAgree(blockA, i, blockB, j, value))
                entries[n++] = {i, j, value, false};
        }

    // A neighbour used twice keeps its first entry of largest value, when that value is above 0.
    const auto resolve = [&](auto side) {
        for (int key = 0; key < NeighbourStructure::kNeighbours; ++key) {
            int uses = 0;
            int best = -1;
            for (int e = 0; e < n; ++e)
                if (!entries[e].dropped && side(entries[e]) == key) {
                    ++uses;
                    if (best < 0 || entries[e].value > entries[best].value)
                        best = e;
                }
            if (uses < 2 || entries[best].value <= 0)
                continue;
            for (int e = 0; e < n; ++e)
                if (!entries[e].dropped && side(entries[e]) == key && e != best)
                    entries[e].dropped = true;
        }
    };
    // First-side repeats are settled before second-side ones, and dropped entries no longer
    // compete. If neighbour 2 of a fits neighbour 1 of b with 95 and neighbour 4 with 98, the 95
    // goes and neighbour 1 is left to others.
    resolve([](const Entry& e) { return e.i; });
    resolve([](const Entry& e) { return e.j; });

    count = 0;
    int sum = 0;
    for (int e = 0; e < n; ++e) {
        if (entries[e].dropped)
            continue;
        firstIndices[count] = blockA.index[entries[e].i];
        secondIndices[count] = blockB.index[entries[e].j];
        ++count;
        if (entries[e].value > 0)
            sum += entries[e].value;
    }
    return sum >= kStrongPairBar ? sum : 0;
}

// Judges two pairs against each other: the way from a1 to a2 must resemble that from b1 to b2,
// seen from the directions of a1 and b1. angleDiff and directionDiff keep their old values when an
// earlier test fails, so read them only after a valid result.
int CVXMTAlgorithm::ConsistencyValue(int a1, int a2, int b1, int b2, const NeighbourStructure& first,
                                     const NeighbourStructure& second, bool zeroDistanceFails, int& angleDiff,
                                     int& directionDiff) const
{
    const int ay = first.y[a2] - first.y[a1];
    const int ax = first.x[a2] - first.x[a1];
    const int by = second.y[b2] - second.y[b1];
    const int bx = second.x[b2] - second.x[b1];
    const int distanceA = m_tables->Distance(std::abs(ay), std::abs(ax));
    const int distanceB = m_tables->Distance(std::abs(by), std::abs(bx));
    // Two minutiae at one position have no angle between them. Seed growth refuses such pairs,
    // while ConsolidateSeeds passes false and leaves them to the tolerances.
    if (zeroDistanceFails && (distanceA == 0 || distanceB == 0))
        return kInconsistent;
    const int distanceDiff = std::abs(distanceA - distanceB);
    if (distanceDiff > m_tables->distTolerance[distanceA])
        return kInconsistent;
    angleDiff = AngleDifference(AddTurn(VXMT_AngleDeg(ay, ax) - first.direction[a1]),
                                AddTurn(VXMT_AngleDeg(by, bx) - second.direction[b1]));
    if (angleDiff > m_tables->angleTolerance[distanceA])
        return kInconsistent;
    directionDiff = AngleDifference(AddTurn(first.direction[a2] - first.direction[a1]),
                                    AddTurn(second.direction[b2] - second.direction[b1]));
    if (directionDiff > kMaxPairDirection)
        return kInconsistent;
    return CorrespondenceValue(distanceA, angleDiff, distanceDiff, directionDiff);
}

int CVXMTAlgorithm::VXMT_PairConsistency(int a1, int a2, int b1, int b2, const NeighbourStructure& first,
                                         const NeighbourStructure& second, int& angleDiff, int& directionDiff) const
{
    const int value = ConsistencyValue(a1, a2, b1, b2, first, second, true, angleDiff, directionDiff);
    // kInconsistent lies below 70 too, so one test turns both cases into 0, which GrowSeed takes
    // as a refusal.
    return value >= kMinConsistency ? value : 0;
}

// The one-to-one pairing of the candidate search: partner index + 1 (0 = none) and the pair's value, per side.
struct CVXMTAlgorithm::Pairing
{
    int partnerOfA[MinutiaTemplate::kMaxMinutiae] = {};
    int partnerOfB[MinutiaTemplate::kMaxMinutiae] = {};
    int valueOfA[MinutiaTemplate::kMaxMinutiae] = {};
    int valueOfB[MinutiaTemplate::kMaxMinutiae] = {};

    // Overwrites the links of a and b alone. A former partner would keep pointing here, and its
    // index is lost after this call, so the caller must free it first.
    void Pair(int a, int b, int value)
    {
        partnerOfA[a] = b + 1;
        partnerOfB[b] = a + 1;
        valueOfA[a] = valueOfB[b] = value;
    }
    void FreeB(int b) { partnerOfB[b] = valueOfB[b] = 0; }
    void FreeA(int a) { partnerOfA[a] = valueOfA[a] = 0; }
};

namespace {

enum class Search
{
    Continue,
    EndWithPairs,
    EndWithout,
};

// The search ends early when the first 60 % of the first template brought too little, or once it brought plenty.
Search SearchState(int a, int limit, int total, int clarityA, int clarityB)
{
    // Evaluated before a minutia is offered, with limit at 60 % of the first template: for 40
    // minutiae it is 24, so the share tests apply from a = 25. When both clarities are 0, only a
    // total above 10000 stops the search.
    const bool anyClear = clarityA >= 1 || clarityB >= 1;
    const bool oneVeryClear = clarityA >= kClearRidges || clarityB >= kClearRidges;
    const bool stop = (anyClear && a > limit && total < kMinTotalAfterShare) ||
                      (oneVeryClear && a > limit && total < kMinClearTotalAfterShare) || total > kEnoughTotal;
    // A stop at 500 or more still uses the pairs found so far: for clear templates at a = 25, a
    // total of 800 goes on to seed growth and 400 gives no match.
    if (stop)
        return total < kMinUsefulTotal ? Search::EndWithout : Search::EndWithPairs;
    if (clarityA >= kClearRidges && clarityB >= kClearRidges && total > kEnoughClearTotal)
        return Search::EndWithPairs;
    return Search::Continue;
}

} // namespace

// Offers minutia a of the first template to every fitting minutia of the second; a better pair replaces an
// older one on either side. Returns the value of the last pair made.
int CVXMTAlgorithm::OfferPartners(int a, const NeighbourStructure& first, const NeighbourStructure& second,
                                  Pairing& pairing) const
{
    int best = 0;
    for (int b = 0; b < second.count; ++b) {
        const bool aPaired = pairing.partnerOfA[a] != 0;
        const bool bPaired = pairing.partnerOfB[b] != 0;
        if (AngleDifference(second.direction[b], first.direction[a]) > kMaxSeedTurn || (aPaired && bPaired) ||
            NeighbourSpread(second.neighbours[b]) < kMinNeighbourSpread)
            continue;
        const int value = VXMT_PairValue(a, b, first, second);
        if (value < 1 || ((aPaired || bPaired) && value <= best))
            continue;
        // Say a holds b = 1 at 300 and b = 6 is free: a value of 420 frees 1 and pairs 6. Without
        // the freeing, 1 would still look taken and could be refused to later minutiae.
        if (aPaired && pairing.valueOfA[a] < value)
            pairing.FreeB(pairing.partnerOfA[a] - 1);
        else if (bPaired && pairing.valueOfB[b] < value)
            pairing.FreeA(pairing.partnerOfB[b] - 1);
        else if (aPaired || bPaired)
            continue;
        pairing.Pair(a, b, value);
        best = value;
    }
    return best;
}

// Offers the first template's minutiae in index order and returns the number of seeds, 0 for no
// match. The list has at most one entry per minutia of the first template, so m_seeds needs no
// more slots than kMaxMinutiae.
int CVXMTAlgorithm::VXMT_FindCandidatePairs(const NeighbourStructure& first, const NeighbourStructure& second,
                                            CandidatePairList& list) const
{
    list.count = 0;
    if (first.count == 0)
        return 0;
    const int limit = first.count * kSearchedShare / 100;
    Pairing pairing;
    int total = 0;
    Search state = Search::Continue;
    for (int a = 0; a < first.count && state == Search::Continue; ++a) {
        state = SearchState(a, limit, total, first.clarity, second.clarity);
        // total keeps the value of a pair that a later offer breaks up, so it measures what the
        // search yielded, not the sum of the pairs that remain.
        if (state == Search::Continue && NeighbourSpread(first.neighbours[a]) >= kMinNeighbourSpread)
            total += OfferPartners(a, first, second, pairing);
    }
    // SearchState does not see what the last minutia added, so a complete run is held to the
    // minimum of 500 here.
    if (state == Search::EndWithout || (state == Search::Continue && total < kMinUsefulTotal))
        return 0;

    for (int a = 0; a < first.count; ++a)
        if (pairing.partnerOfA[a] != 0) {
            list.a[list.count] = uint16_t(a);
            list.b[list.count] = uint16_t(pairing.partnerOfA[a] - 1);
            ++list.count;
        }
    return int(list.count);
}

namespace {

// The pairs grown from one seed and the queue of pairs still to try. Queue entries stay after they were taken,
// so that a pair is queued once per index on either side.
class SeedGrowth
{
public:
    static constexpr int kMax = MinutiaTemplate::kMaxMinutiae;

    // Records a pair and queues its listed neighbour pairs. A pair is queued only if neither
    // minutia was grown or queued before, and these marks stay set after it is taken, so a
    // rejected pair cannot return and the growth must end.
    void Accept(int first, int second, int value, const int* listedFirst, const int* listedSecond, int listed)
    {
        if (m_grownCount == kMax + 1)
            return;
        m_grown[m_grownCount++] = {first, second, value};
        m_grownFirst[first] = m_grownSecond[second] = true;
        for (int k = 0; k < listed; ++k) {
            const int p = listedFirst[k];
            const int q = listedSecond[k];
            if (m_grownFirst[p] || m_queuedFirst[p] || m_grownSecond[q] || m_queuedSecond[q] || m_queueCount == kMax)
                continue;
            m_queue[m_queueCount++] = {p, q};
            m_queuedFirst[p] = m_queuedSecond[q] = true;
        }
    }

    // The next queued pair of two minutiae not grown yet, or false.
    bool TakeNext(int& first, int& second)
    {
        while (m_next < m_queueCount && (m_grownFirst[m_queue[m_next].first] || m_grownSecond[m_queue[m_next].second]))
            ++m_next;
        if (m_next == m_queueCount)
            return false;
        first = m_queue[m_next].first;
        second = m_queue[m_next].second;
        ++m_next;
        return true;
    }

    // A minutia grown twice keeps its first entry of largest value; the others' values become 0.
    void ResolveRepeats()
    {
        ResolveRepeatsOf([](const Grown& g) { return g.first; });
        ResolveRepeatsOf([](const Grown& g) { return g.second; });
    }

    int WritePairs(SeedResult::Pair* pairs, int& count) const
    {
        count = 0;
        int score = 0;
        for (int e = 0; e < m_grownCount && count < kMax; ++e)
            if (m_grown[e].value != 0) {
                pairs[count++] = {uint8_t(m_grown[e].first), uint8_t(m_grown[e].second), uint16_t(m_grown[e].value)};
                score += m_grown[e].value;
            }
        return score;
    }

private:
    struct Grown
    {
        int first;
        int second;
        int value;
    };
    struct Queued
    {
        int first;
        int second;
    };

    template <typename Side> void ResolveRepeatsOf(Side side)
    {
        for (int e = 0; e < m_grownCount; ++e) {
            int best = -1;
            int uses = 0;
            for (int f = 0; f < m_grownCount; ++f)
                if (side(m_grown[f]) == side(m_grown[e])) {
                    ++uses;
                    if (best < 0 || m_grown[f].value > m_grown[best].value)
                        best = f;
                }
            if (uses < 2 || m_grown[best].value == 0)
                continue;
            for (int f = 0; f < m_grownCount; ++f)
                if (side(m_grown[f]) == side(m_grown[e]) && f != best)
                    m_grown[f].value = 0;
        }
    }

    // One more than the queue holds, for the seed, which does not pass through the queue.
    Grown m_grown[kMax + 1];
    int m_grownCount = 0;
    Queued m_queue[kMax];
    int m_queueCount = 0;
    int m_next = 0;
    bool m_grownFirst[kMax] = {};
    bool m_grownSecond[kMax] = {};
    bool m_queuedFirst[kMax] = {};
    bool m_queuedSecond[kMax] = {};
};

} // namespace

// Grows one seed into a set of pairs that support each other. A pair joins when its neighbourhoods
// match with at least two listed neighbours and it fits the pair tried just before. If the seed
// itself fails, nothing is queued, the loop ends after one round and the total is 0.
void CVXMTAlgorithm::GrowSeed(MinutiaPair seed, const NeighbourStructure& first, const NeighbourStructure& second,
                              SeedResult& result) const
{
    SeedGrowth growth;
    MinutiaPair current = seed;
    // -1 marks the seed's round: it has no predecessor, so its consistency becomes -1, which is
    // not the 0 that refuses a pair.
    MinutiaPair previous{-1, -1};
    do {
        int angleDiff = 0;
        int directionDiff = 0;
        const int consistency = previous.first < 0
                                    ? -1
                                    : VXMT_PairConsistency(previous.first, current.first, previous.second,
                                                           current.second, first, second, angleDiff, directionDiff);
        int listedFirst[NeighbourStructure::kNeighbours * NeighbourStructure::kNeighbours];
        int listedSecond[NeighbourStructure::kNeighbours * NeighbourStructure::kNeighbours];
        int listed = 0;
        const int value =
            VXMT_MatchNeighbours(current.first, current.second, first, second, listedFirst, listedSecond, listed);
        previous = current; // the last pair tried, accepted or not
        if (value > 0 && consistency != 0 && listed >= 2)
            growth.Accept(current.first, current.second, value, listedFirst, listedSecond, listed);
    } while (growth.TakeNext(current.first, current.second));

    growth.ResolveRepeats();
    result.total = growth.WritePairs(result.pairs, result.pairCount);
    // A total above 65535 is cut here, but VXMT_ComputeMatchScore returns at once for 5000 or
    // more, so the scores it goes on to compare are whole.
    result.score = uint16_t(result.total);
}

// Adds pairs found by other seeds to the best seed's set where they fit its geometry, and returns
// the raised score. The pairs are appended to m_seeds[bestSeed], while its stored score and total
// stay as they were. The best seed must have at least one pair to serve as reference; the caller
// ensures two.
int CVXMTAlgorithm::ConsolidateSeeds(int bestSeed, int seedCount, const NeighbourStructure& first,
                                     const NeighbourStructure& second)
{
    SeedResult& best = m_seeds[bestSeed];
    int score = best.score;
    int reference = 0;
    for (int e = 1; e < best.pairCount; ++e)
        if (best.pairs[e].value > best.pairs[reference].value)
            reference = e;
    // The most valuable pair, the earliest on a tie, is the fixed reference for all candidates; it
    // does not change as pairs are added.
    const int r = best.pairs[reference].first;
    const int s = best.pairs[reference].second;

    bool usedFirst[MinutiaTemplate::kMaxMinutiae] = {};
    bool usedSecond[MinutiaTemplate::kMaxMinutiae] = {};
    // A minutia must not count twice. The marks grow as candidates join, so seeds with lower
    // indices have the first claim.
    for (int e = 0; e < best.pairCount; ++e)
        usedFirst[best.pairs[e].first] = usedSecond[best.pairs[e].second] = true;

    for (int k = 0; k < seedCount; ++k) {
        const SeedResult& other = m_seeds[k];
        if (k == bestSeed || other.score < kMinConsolidatedSeed)
            continue;
        for (int e = 0; e < other.pairCount; ++e) {
            const SeedResult::Pair candidate = other.pairs[e];
            if (candidate.value < kStrongPairBar || usedFirst[candidate.first] || usedSecond[candidate.second])
                continue;
            int angleDiff = 0;
            int directionDiff = 0;
            // The value must exceed 70 here, while VXMT_PairConsistency accepts 70 itself;
            // kInconsistent fails this test as well.
            if (ConsistencyValue(r, candidate.first, s, candidate.second, first, second, false, angleDiff,
                                 directionDiff) <= kMinConsistency)
                continue;
            score += candidate.value;
            if (best.pairCount < MinutiaTemplate::kMaxMinutiae)
                best.pairs[best.pairCount++] = candidate;
            usedFirst[candidate.first] = usedSecond[candidate.second] = true;
        }
    }
    return score;
}

// Turns candidate pairs into seeds, grows them into pair sets and completes the best set from the
// others. The result is the raw similarity; VXMT_MatchingTemplate applies the threshold.
int CVXMTAlgorithm::VXMT_ComputeMatchScore(const NeighbourStructure& first, const NeighbourStructure& second)
{
    if (m_tables == nullptr)
        return 0;
    CandidatePairList candidates;
    const int seedCount = VXMT_FindCandidatePairs(first, second, candidates);
    if (seedCount < 1)
        return 0;
    for (int k = 0; k < seedCount; ++k) {
        GrowSeed({candidates.a[k], candidates.b[k]}, first, second, m_seeds[k]);
        // A seed of 5000 or more settles the result: later seeds are not grown, nothing is
        // consolidated, and the entries of m_seeds beyond k are left as they were.
        if (m_seeds[k].total >= kConclusiveSeed)
            return m_seeds[k].total;
    }

    int bestSeed = 0;
    for (int k = 1; k < seedCount; ++k)
        if (m_seeds[k].score > m_seeds[bestSeed].score)
            bestSeed = k;
    // A set of one pair has no second pair to confirm the alignment, so it counts as no match.
    if (m_seeds[bestSeed].score == 0 || m_seeds[bestSeed].pairCount < 2)
        return 0;
    return ConsolidateSeeds(bestSeed, seedCount, first, second);
}

int CVXMTAlgorithm::VXMT_MatchingTemplate(const MinutiaTemplate* first, const MinutiaTemplate* second, int* score)
{
    if (score == nullptr)
        return 0;
    *score = 0;
    if (first == nullptr || second == nullptr || m_tables == nullptr)
        return 0;
    // Only the low byte of the count is compared: 265 is seen as 9 and passes, 256 is seen as 0
    // and leaves the score at 0. VXMT_BuildNeighbourStructure limits the full count separately.
    if ((first->count & 0xFF) < uint32_t(kMinMinutiae) || (second->count & 0xFF) < uint32_t(kMinMinutiae))
        return 0;
    NeighbourStructure firstStructure;
    NeighbourStructure secondStructure;
    VXMT_BuildNeighbourStructure(first, &firstStructure);
    VXMT_BuildNeighbourStructure(second, &secondStructure);
    const int similarity = VXMT_ComputeMatchScore(firstStructure, secondStructure);
    *score = similarity >= m_nThreshold ? similarity : 0;
    return 0;
}

} // namespace vx
