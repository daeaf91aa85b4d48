#include "kits/wsq/wsq_transform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vx::wsq {
namespace {

// How a sequence goes on beyond one of its ends (the mirror line, and whether the values change sign).
enum class Mirror
{
    Whole,            // on the end value:              .. p q r | q p ..
    Half,             // half a step beyond it:         .. p q r | r q p ..
    HalfNegated,      // the same with a change of sign: .. p q r | -r -q -p ..
    WholeZeroNegated, // on an implied zero beyond it:  .. p q r | 0 -r -q -p ..
};

struct Ends
{
    Mirror left;
    Mirror right;
};

// The ends of the input line and of its low and high parts, for one filter parity and line length parity.
struct LineEnds
{
    Ends line;
    Ends low;
    Ends high;
};

LineEnds EndsFor(bool evenFilters, int length)
{
    const bool oddLength = length % 2 == 1;
    using enum Mirror;
    if (!evenFilters)
        return oddLength ? LineEnds{{Whole, Whole}, {Whole, Whole}, {Half, Half}}
                         : LineEnds{{Whole, Whole}, {Whole, Half}, {Half, Whole}};
    return oddLength ? LineEnds{{Half, Half}, {Half, Whole}, {HalfNegated, WholeZeroNegated}}
                     : LineEnds{{Half, Half}, {Half, Half}, {HalfNegated, HalfNegated}};
}

// A position outside a sequence, folded back into it: the index of the value and its sign (0 for the
// implied zero, or for an empty sequence).
struct Folded
{
    int index = 0;
    int sign = 0;
};

bool FoldOnce(int& i, int& sign, int n, Mirror kind, bool atRight)
{
    // Folding at the right end is folding at the left end of the reversed sequence.
    int r = atRight ? n - 1 - i : i;
    switch (kind) {
    case Mirror::Whole:
        r = n == 1 ? 0 : -r;
        break;
    case Mirror::Half:
        r = -1 - r;
        break;
    case Mirror::HalfNegated:
        r = -1 - r;
        sign = -sign;
        break;
    case Mirror::WholeZeroNegated:
        if (r == -1)
            return false;
        r = -2 - r;
        sign = -sign;
        break;
    }
    i = atRight ? n - 1 - r : r;
    return true;
}

Folded Fold(int i, int n, Ends ends)
{
    int sign = 1;
    // Each fold lands inside or beyond the other end by less than before; the bound only guards the loop.
    for (int guard = 0; n > 0 && guard < 4096; ++guard) {
        if (i >= 0 && i < n)
            return {i, sign};
        const bool atRight = i >= n;
        if (!FoldOnce(i, sign, n, atRight ? ends.right : ends.left, atRight))
            return {};
    }
    return {};
}

// One term of a filter in polyphase form: output k takes weight * source[k + offset], where the source is the
// even or odd samples of the line (analysis) or its low or high part (synthesis).
struct PhaseTap
{
    int source = 0; // 0 even samples or low part, 1 odd samples or high part
    int offset = 0;
    float weight = 0;
};

// Sample x[2k + shift] as a source and an offset from k.
PhaseTap SampleTap(int shift, double weight)
{
    const int phase = ((shift % 2) + 2) % 2;
    return {phase, (shift - phase) / 2, float(weight)};
}

double Alternating(int j)
{
    return j % 2 == 0 ? 1.0 : -1.0;
}

struct AnalysisTaps
{
    std::vector<PhaseTap> low;  // a[k] from the even and odd samples
    std::vector<PhaseTap> high; // d[k]
};

AnalysisTaps BuildAnalysisTaps(const FilterBank& f)
{
    AnalysisTaps taps;
    const int lowCount = int(f.low.size());
    const int highCount = int(f.high.size());
    if (!f.Even()) {
        for (int j = -(lowCount - 1); j < lowCount; ++j)
            taps.low.push_back(SampleTap(j, f.low[std::abs(j)]));
        for (int j = -(highCount - 1); j < highCount; ++j)
            taps.high.push_back(SampleTap(1 + j, f.high[std::abs(j)]));
        return taps;
    }
    for (int j = 0; j < lowCount; ++j) {
        taps.low.push_back(SampleTap(-j, f.low[j]));
        taps.low.push_back(SampleTap(1 + j, f.low[j]));
    }
    for (int j = 0; j < highCount; ++j) {
        taps.high.push_back(SampleTap(-j, f.high[j]));
        taps.high.push_back(SampleTap(1 + j, -f.high[j]));
    }
    return taps;
}

// Synthesis: x[2m + p] = sum of weight * part[m + offset] over phase p's taps.
struct SynthesisTaps
{
    std::vector<PhaseTap> phase[2];

    // A contribution of part[k] to x[2k + shift].
    void Add(int part, int shift, double weight)
    {
        const PhaseTap sample = SampleTap(shift, weight);
        phase[sample.source].push_back({part, -sample.offset, sample.weight});
    }
};

SynthesisTaps BuildSynthesisTaps(const FilterBank& f)
{
    SynthesisTaps taps;
    const int lowCount = int(f.low.size());
    const int highCount = int(f.high.size());
    if (!f.Even()) {
        for (int j = -(highCount - 1); j < highCount; ++j)
            taps.Add(0, j, Alternating(j) * f.high[std::abs(j)]);
        for (int j = -(lowCount - 1); j < lowCount; ++j)
            taps.Add(1, 1 + j, Alternating(j) * f.low[std::abs(j)]);
        return taps;
    }
    for (int j = 0; j < highCount; ++j) {
        taps.Add(0, -j, -Alternating(j) * f.high[j]);
        taps.Add(0, 1 + j, -Alternating(j) * f.high[j]);
    }
    for (int j = 0; j < lowCount; ++j) {
        taps.Add(1, -j, -Alternating(j) * f.low[j]);
        taps.Add(1, 1 + j, Alternating(j) * f.low[j]);
    }
    return taps;
}

int ReachOf(std::span<const PhaseTap> taps)
{
    int reach = 0;
    for (const PhaseTap& tap : taps)
        reach = std::max(reach, std::abs(tap.offset));
    return reach;
}

// out[i] = sum of weight * source[i] over the terms: the one inner loop of the transform, written so that the
// compiler runs it over several values at once.
struct Term
{
    const float* source;
    const float* partner; // a second source with the same weight, or null
    float weight;
};

// Terms of equal weight are added before they are multiplied: symmetric filters need half the products.
void AddTerm(std::vector<Term>& terms, const float* source, float weight)
{
    for (Term& term : terms)
        if (term.partner == nullptr && term.weight == weight) {
            term.partner = source;
            return;
        }
    terms.push_back({source, nullptr, weight});
}

// out[i] = the sum over the terms of weight * (source[i + shift] + partner[i + shift]), in the order of the
// terms. The SSE2 path and the plain one do the same operations in the same order, so they give the same bits.
void WeightedSum(float* __restrict out, int count, std::span<const Term> terms, ptrdiff_t shift = 0)
{
    int start = 0;
#if defined(__SSE2__)
    // Sixteen outputs stay in four registers while every term is added to them.
    for (; start + 16 <= count; start += 16) {
        __m128 sum[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
        for (const Term& term : terms) {
            const __m128 weight = _mm_set1_ps(term.weight);
            const float* source = term.source + shift + start;
            const float* partner = term.partner == nullptr ? nullptr : term.partner + shift + start;
            for (int lane = 0; lane < 4; ++lane) {
                __m128 value = _mm_loadu_ps(source + 4 * lane);
                if (partner != nullptr)
                    value = _mm_add_ps(value, _mm_loadu_ps(partner + 4 * lane));
                sum[lane] = _mm_add_ps(sum[lane], _mm_mul_ps(weight, value));
            }
        }
        for (int lane = 0; lane < 4; ++lane)
            _mm_storeu_ps(out + start + 4 * lane, sum[lane]);
    }
#endif
    for (; start < count; ++start) {
        float sum = 0.0f;
        for (const Term& term : terms) {
            const float value =
                term.source[shift + start] + (term.partner == nullptr ? 0.0f : term.partner[shift + start]);
            sum += term.weight * value;
        }
        out[start] = sum;
    }
}

// Every second value of `in`, from the first: the even or odd samples of a line of which `readable` values
// from `in` on may be read.
void TakeEverySecond(const float* __restrict in, int count, int readable, float* __restrict out)
{
    int j = 0;
#if defined(__SSE2__)
    for (; j + 4 <= count && 2 * j + 8 <= readable; j += 4)
        _mm_storeu_ps(out + j,
                      _mm_shuffle_ps(_mm_loadu_ps(in + 2 * j), _mm_loadu_ps(in + 2 * j + 4), _MM_SHUFFLE(2, 0, 2, 0)));
#endif
    for (; j < count; ++j)
        out[j] = in[2 * j];
}

// row[2k] = evens[k] and row[2k + 1] = odds[k] for k below count.
void Interleave(const float* __restrict evens, const float* __restrict odds, int count, float* __restrict row)
{
    int k = 0;
#if defined(__SSE2__)
    for (; k + 4 <= count; k += 4) {
        const __m128 even = _mm_loadu_ps(evens + k);
        const __m128 odd = _mm_loadu_ps(odds + k);
        _mm_storeu_ps(row + 2 * k, _mm_unpacklo_ps(even, odd));
        _mm_storeu_ps(row + 2 * k + 4, _mm_unpackhi_ps(even, odd));
    }
#endif
    for (; k < count; ++k) {
        row[2 * k] = evens[k];
        row[2 * k + 1] = odds[k];
    }
}

// Positions start + step * j of a line of `length` values, folded back into it, for j from -reach up to
// count + reach - 1.
struct FoldedLine
{
    int length = 0;
    int reach = 0;
    int step = 1;
    int start = 0;
    int inside = 0; // positions 0 .. inside - 1 lie in the line and need no folding
    std::vector<Folded> positions;

    FoldedLine(int lineLength, Ends ends, int count, int reachBeyond, int stepBy = 1, int startAt = 0)
        : length(lineLength), reach(reachBeyond), step(stepBy), start(startAt)
    {
        for (int j = -reach; j < count + reach; ++j) {
            positions.push_back(Fold(start + step * j, length, ends));
            if (j >= 0 && start + step * j < length)
                inside = j + 1;
        }
    }
    const Folded& operator[](int j) const { return positions[size_t(j + reach)]; }
};

// Scratch lines and the node-sized buffer that one transform reuses for every node.
struct Workspace
{
    std::vector<float> parts[2];
    std::vector<float> temp;
    std::vector<Term> terms;

    // At least `count` values of scratch, every one written before it is read: the buffer only grows, so that
    // no node pays for clearing it.
    float* Temp(size_t count)
    {
        if (temp.size() < count)
            temp.resize(count);
        return temp.data();
    }
};

// The values of a folded line, signs applied, into a scratch line: the inside is copied straight.
void Gather(const float* __restrict line, const FoldedLine& folded, std::vector<float>& scratch)
{
    float* __restrict out = scratch.data() + folded.reach;
    const float* __restrict in = line + folded.start;
    if (folded.step == 1)
        std::memcpy(out, in, size_t(folded.inside) * sizeof(float));
    else
        TakeEverySecond(in, folded.inside, folded.length - folded.start, out);
    const auto foldedValue = [&](int j) {
        const Folded& at = folded[j];
        return at.sign == 0 ? 0.0f : float(at.sign) * line[at.index];
    };
    const int end = int(folded.positions.size()) - folded.reach;
    for (int j = -folded.reach; j < 0; ++j)
        out[j] = foldedValue(j);
    for (int j = folded.inside; j < end; ++j)
        out[j] = foldedValue(j);
}

// Every second pixel of `in`, from the first, as the values their levels stand for; `readable` pixels from `in`
// on may be read.
void TakeEverySecondPixel(const uint8_t* __restrict in, int count, int readable, const NormalisedPixels& input,
                          float* __restrict out)
{
    int j = 0;
#if defined(__SSE2__)
    // The same operations as below, eight pixels at a time.
    const __m128 shift = _mm_set1_ps(input.shift);
    const __m128 scale = _mm_set1_ps(input.scale);
    const __m128i evenBytes = _mm_set1_epi16(0x00FF);
    const __m128i zero = _mm_setzero_si128();
    for (; j + 8 <= count && 2 * j + 16 <= readable; j += 8) {
        const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * j));
        const __m128i evens = _mm_and_si128(sixteen, evenBytes); // eight 16-bit values
        const __m128 low = _mm_cvtepi32_ps(_mm_unpacklo_epi16(evens, zero));
        const __m128 high = _mm_cvtepi32_ps(_mm_unpackhi_epi16(evens, zero));
        _mm_storeu_ps(out + j, _mm_div_ps(_mm_sub_ps(low, shift), scale));
        _mm_storeu_ps(out + j + 4, _mm_div_ps(_mm_sub_ps(high, shift), scale));
    }
#endif
    for (; j < count; ++j)
        out[j] = input.Level(in[2 * j]);
}

// The same for a line of pixels, each taken as the value its level stands for.
void GatherPixels(const uint8_t* __restrict line, const NormalisedPixels& input, const FoldedLine& folded,
                  std::vector<float>& scratch)
{
    float* __restrict out = scratch.data() + folded.reach;
    TakeEverySecondPixel(line + folded.start, folded.inside, folded.length - folded.start, input, out);
    const auto foldedValue = [&](int j) {
        const Folded& at = folded[j];
        return at.sign == 0 ? 0.0f : float(at.sign) * input.Level(line[at.index]);
    };
    const int end = int(folded.positions.size()) - folded.reach;
    for (int j = -folded.reach; j < 0; ++j)
        out[j] = foldedValue(j);
    for (int j = folded.inside; j < end; ++j)
        out[j] = foldedValue(j);
}

// The terms that make one part of a line from the scratch lines of the other side: output k takes the taps at
// k + offset. They hold as long as the scratch lines are not resized.
std::vector<Term> LineTerms(std::span<const PhaseTap> taps, int reach, Workspace& work)
{
    std::vector<Term> terms;
    for (const PhaseTap& tap : taps)
        AddTerm(terms, work.parts[tap.source].data() + reach + tap.offset, tap.weight);
    return terms;
}

struct Node
{
    float* origin; // top left pixel of the node
    int stride;
    Rect rect;
    bool swappedX;
    bool swappedY;

    float* Row(int y) const { return origin + ptrdiff_t(y) * stride; }
};

Node NodeOf(Coefficients& image, const WaveletTree& tree, int index)
{
    const TreeNode& node = tree.nodes[size_t(index)];
    const int stride = tree.nodes[0].rect.width;
    float* origin = image.data() + ptrdiff_t(node.rect.y) * stride + node.rect.x;
    return {origin, stride, node.rect, node.swappedX, node.swappedY};
}

// A column pass as a list of terms for every output row: output row y is the sum of weight * input row.
struct ColumnPlan
{
    struct RowTerm
    {
        int row;
        int partnerRow; // -1: none
        float weight;
    };
    int termsPerRow;
    std::vector<RowTerm> terms; // termsPerRow slots for each output row
    std::vector<int> counts;
    std::vector<int> widths; // the columns of each output row that are needed, from the left

    ColumnPlan(int height, size_t mostTerms, int width)
        : termsPerRow(int(mostTerms)), terms(size_t(height) * mostTerms), counts(size_t(height)),
          widths(size_t(height), width)
    {
    }
    // Pairs the input row with one of equal weight, as AddTerm does.
    void Add(int outputRow, int inputRow, float weight)
    {
        RowTerm* row = terms.data() + size_t(outputRow) * size_t(termsPerRow);
        int& count = counts[size_t(outputRow)];
        for (int t = 0; t < count; ++t)
            if (row[t].partnerRow < 0 && row[t].weight == weight) {
                row[t].partnerRow = inputRow;
                return;
            }
        row[count++] = {inputRow, -1, weight};
    }
    std::span<const RowTerm> Row(int y) const
    {
        return {terms.data() + size_t(y) * size_t(termsPerRow), size_t(counts[size_t(y)])};
    }
};

// Runs in strips of columns, so that the scratch stays small and in the cache.
void RunColumnPass(const Node& node, const ColumnPlan& plan, Workspace& work)
{
    constexpr int kStrip = 128;
    const int width = node.rect.width;
    const int height = node.rect.height;
    float* const temp = work.Temp(size_t(kStrip) * size_t(height));
    // Every row's terms at the left edge of the node; each strip reads them shifted to its own columns.
    work.terms.resize(plan.terms.size());
    for (int y = 0; y < height; ++y) {
        Term* rowTerms = work.terms.data() + size_t(y) * size_t(plan.termsPerRow);
        for (const ColumnPlan::RowTerm& term : plan.Row(y))
            *rowTerms++ = {node.Row(term.row), term.partnerRow < 0 ? nullptr : node.Row(term.partnerRow), term.weight};
    }
    for (int left = 0; left < width; left += kStrip) {
        const auto stripWidth = [&](int y) { return std::clamp(plan.widths[size_t(y)] - left, 0, kStrip); };
        for (int y = 0; y < height; ++y) {
            const std::span<const Term> rowTerms(work.terms.data() + size_t(y) * size_t(plan.termsPerRow),
                                                 size_t(plan.counts[size_t(y)]));
            WeightedSum(temp + size_t(y) * kStrip, stripWidth(y), rowTerms, left);
        }
        for (int y = 0; y < height; ++y)
            std::memcpy(node.Row(y) + left, temp + size_t(y) * kStrip, size_t(stripWidth(y)) * sizeof(float));
    }
}

class Analysis
{
public:
    explicit Analysis(const FilterBank& filters) : m_even(filters.Even()), m_taps(BuildAnalysisTaps(filters))
    {
        m_reach = std::max(ReachOf(m_taps.low), ReachOf(m_taps.high)) + 1;
    }

    // The whole image comes from the pixels (which its row pass reads in place of the node's rows), and its
    // bottom right quadrant is never coded, so those values need not be computed.
    void SplitWholeImage(const Node& node, const NormalisedPixels& input, Workspace& work) const
    {
        SplitRows(node, work, &input);
        SplitColumns(node, work, true);
    }

    void Split(const Node& node, Workspace& work) const
    {
        if (node.rect.width > 0 && node.rect.height > 0) {
            SplitRows(node, work, nullptr);
            SplitColumns(node, work, false);
        }
    }

private:
    // Each row is taken apart into its even and odd samples, folded out at the ends, and both parts computed
    // from those as whole runs.
    void SplitRows(const Node& node, Workspace& work, const NormalisedPixels* input) const
    {
        const int length = node.rect.width;
        const int lowCount = (length + 1) / 2;
        const int highCount = length / 2;
        const Ends ends = EndsFor(m_even, length).line;
        const FoldedLine evens(length, ends, lowCount, m_reach, 2, 0);
        const FoldedLine odds(length, ends, lowCount, m_reach, 2, 1);
        for (std::vector<float>& part : work.parts)
            part.resize(size_t(lowCount + 2 * m_reach));
        const std::vector<Term> lowTerms = LineTerms(m_taps.low, m_reach, work);
        const std::vector<Term> highTerms = LineTerms(m_taps.high, m_reach, work);
        for (int y = 0; y < node.rect.height; ++y) {
            float* row = node.Row(y);
            if (input != nullptr) {
                const uint8_t* pixels = input->pixels + ptrdiff_t(y) * length;
                GatherPixels(pixels, *input, evens, work.parts[0]);
                GatherPixels(pixels, *input, odds, work.parts[1]);
            } else {
                Gather(row, evens, work.parts[0]);
                Gather(row, odds, work.parts[1]);
            }
            float* lowOut = row + (node.swappedX ? highCount : 0);
            float* highOut = row + (node.swappedX ? 0 : lowCount);
            WeightedSum(lowOut, lowCount, lowTerms);
            WeightedSum(highOut, highCount, highTerms);
        }
    }

    // Columns: every output row is a weighted sum of input rows.
    void SplitColumns(const Node& node, Workspace& work, bool bottomRightUnused) const
    {
        const int length = node.rect.height;
        const int lowCount = (length + 1) / 2;
        const int highCount = length / 2;
        const FoldedLine rows(length, EndsFor(m_even, length).line, length, 2 * m_reach + 1);
        const int lowFirst = node.swappedY ? highCount : 0;
        const int highFirst = node.swappedY ? 0 : lowCount;
        ColumnPlan plan(length, std::max(m_taps.low.size(), m_taps.high.size()), node.rect.width);
        if (bottomRightUnused)
            std::fill(plan.widths.begin() + lowCount, plan.widths.end(), (node.rect.width + 1) / 2);
        const auto addPart = [&](std::span<const PhaseTap> taps, int count, int first) {
            for (int k = 0; k < count; ++k)
                for (const PhaseTap& tap : taps) {
                    const Folded& at = rows[2 * k + 2 * tap.offset + tap.source];
                    plan.Add(first + k, at.index, tap.weight * float(at.sign));
                }
        };
        addPart(m_taps.low, lowCount, lowFirst);
        addPart(m_taps.high, highCount, highFirst);
        RunColumnPass(node, plan, work);
    }

    bool m_even;
    AnalysisTaps m_taps;
    int m_reach = 0;
};

class Synthesis
{
public:
    explicit Synthesis(const FilterBank& filters) : m_even(filters.Even()), m_taps(BuildSynthesisTaps(filters))
    {
        m_reach = std::max(ReachOf(m_taps.phase[0]), ReachOf(m_taps.phase[1])) + 1;
    }

    void Join(const Node& node, Workspace& work) const
    {
        if (node.rect.width > 0 && node.rect.height > 0) {
            JoinColumns(node, work);
            JoinRows(node, work);
        }
    }

private:
    void JoinColumns(const Node& node, Workspace& work) const
    {
        const int length = node.rect.height;
        const int lowCount = (length + 1) / 2;
        const int highCount = length / 2;
        const LineEnds ends = EndsFor(m_even, length);
        const FoldedLine lowRows(lowCount, ends.low, lowCount, m_reach);
        const FoldedLine highRows(highCount, ends.high, highCount, m_reach);
        const int firstRow[2] = {node.swappedY ? highCount : 0, node.swappedY ? 0 : lowCount};
        ColumnPlan plan(length, std::max(m_taps.phase[0].size(), m_taps.phase[1].size()), node.rect.width);
        for (int y = 0; y < length; ++y)
            for (const PhaseTap& tap : m_taps.phase[y % 2]) {
                const Folded& at = (tap.source == 0 ? lowRows : highRows)[y / 2 + tap.offset];
                if (at.sign != 0)
                    plan.Add(y, firstRow[tap.source] + at.index, tap.weight * float(at.sign));
            }
        RunColumnPass(node, plan, work);
    }

    // Each row's parts are folded out at their ends, the even and odd samples computed as whole runs, and then
    // interleaved back into the row.
    void JoinRows(const Node& node, Workspace& work) const
    {
        const int length = node.rect.width;
        const int lowCount = (length + 1) / 2;
        const int highCount = length / 2;
        const LineEnds ends = EndsFor(m_even, length);
        const FoldedLine lowLine(lowCount, ends.low, lowCount, m_reach);
        const FoldedLine highLine(highCount, ends.high, highCount, m_reach);
        const int firstColumn[2] = {node.swappedX ? highCount : 0, node.swappedX ? 0 : lowCount};
        for (std::vector<float>& part : work.parts)
            part.resize(size_t(lowCount + 2 * m_reach));
        float* evens = work.Temp(size_t(length) + 1);
        float* odds = evens + lowCount;
        const std::vector<Term> evenTerms = LineTerms(m_taps.phase[0], m_reach, work);
        const std::vector<Term> oddTerms = LineTerms(m_taps.phase[1], m_reach, work);
        for (int y = 0; y < node.rect.height; ++y) {
            float* row = node.Row(y);
            Gather(row + firstColumn[0], lowLine, work.parts[0]);
            Gather(row + firstColumn[1], highLine, work.parts[1]);
            WeightedSum(evens, lowCount, evenTerms);
            WeightedSum(odds, highCount, oddTerms);
            Interleave(evens, odds, highCount, row);
            if (lowCount > highCount)
                row[length - 1] = evens[lowCount - 1];
        }
    }

    bool m_even;
    SynthesisTaps m_taps;
    int m_reach = 0;
};

} // namespace

FilterBank StandardFilters()
{
    return {9,
            7,
            {0.85269867900940344, 0.37740285561265380, -0.11062440441842342, -0.02384946501938000, 0.03782845550699546},
            {0.78848561640566439, -0.41809227322221221, -0.04068941760955844, 0.06453888262893845}};
}

void ForwardTransform(const NormalisedPixels& input, Coefficients& coefficients, const WaveletTree& tree,
                      const FilterBank& filters)
{
    const Analysis analysis(filters);
    Workspace work;
    analysis.SplitWholeImage(NodeOf(coefficients, tree, 0), input, work);
    for (int n = 1; n < kNodeCount; ++n)
        analysis.Split(NodeOf(coefficients, tree, n), work);
}

void InverseTransform(Coefficients& image, const WaveletTree& tree, const FilterBank& filters)
{
    const Synthesis synthesis(filters);
    Workspace work;
    for (int n = kNodeCount - 1; n >= 0; --n)
        synthesis.Join(NodeOf(image, tree, n), work);
}

} // namespace vx::wsq
