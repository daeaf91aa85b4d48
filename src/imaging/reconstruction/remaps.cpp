// Remap tables of the newer sensors' optics and the remaps that read them, plus the plain geometric
// steps of the pipelines (enlargement with a mirrored border, the reduction back, 2 x 2 decimation).
//
// A table word names the top-left source pixel of a 2 x 2 neighbourhood (bits 31..10, so indexes of
// the largest sensor reach bit 31: words are unsigned) and carries the weights of the source column
// (bits 9..5) and row (bits 4..0) in 32nds. A word of all ones, or one whose source lies outside the
// frame, leaves the output pixel at its fill value.
#include "imaging/reconstruction/plane_steps.h"
#include "imaging/reconstruction/sbd_alg.h"
#include "imaging/reconstruction/work_region.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace vx {

using recon::AreaIntegral;
using recon::Region;

namespace {

constexpr uint32_t kNoSource = 0xFFFFFFFFu;
constexpr int kIndexShift = 10;

// ---------------------------------------------------------------------------------------------------------
// Table builders

// Radial distortion tables over an 11-point grid of the normalised radius t = 0, 0.1, ..., 1.0.
using RadialTable = float[11];
constexpr RadialTable kTumarDistortion = {0.0f, -0.03f, -0.1f,  -0.1f, -0.1f, -0.02f,
                                          0.0f, -0.33f, -1.04f, -2.5f, -5.0f};
constexpr RadialTable kType14Distortion = {-0.0f, -0.2f, -0.2f, -0.2f, -0.4f, -0.4f, -0.6f, -0.8f, -0.8f, -1.0f, -2.0f};

float InterpolateDistortion(const RadialTable& values, float t)
{
    for (int k = 0; k < 10; ++k) {
        const float knot = float(k) / 10.0f;
        const float nextKnot = float(k + 1) / 10.0f;
        if (knot <= t && t < nextKnot) {
            const float w = (nextKnot - t) / 0.1f;
            return w * values[k] + (1.0f - w) * values[k + 1];
        }
    }
    return values[10]; // at and beyond the rim
}

// The frame shared by the builders: output pixel (j, i) from the centre, scaled by dx, dy, becomes a
// radius that the model bends; the bent radius is placed round the source frame's centre.
struct RadialFrame
{
    int outputWidth, outputHeight;
    int dx, dy; // the half extents of the source window that the output spans
    int sourceWidth, sourceHeight;
    float rowShift; // the optical centre lies this many rows below the frame's centre
};

// trunc(32 (1 - fraction)), kept inside its 5-bit field: a fraction of exactly 0 would give 32.
uint32_t FieldWeight(float position, int whole)
{
    return uint32_t(std::clamp(int((1.0f - (position - float(whole))) * 32.0f), 0, 31));
}

template <typename Model> void BuildRadialTable(const RadialFrame& f, Model bend, uint32_t* table)
{
    const int halfW = f.outputWidth / 2;
    const int halfH = f.outputHeight / 2;
    if (halfW == 0 || halfH == 0 || f.sourceWidth <= 0)
        return;
    for (int i = -halfH; i < halfH; ++i) {
        for (int j = -halfW; j < halfW; ++j) {
            const float u = float(j) * float(f.dx) / float(halfW);
            const float v = float(i) * float(f.dy) / float(halfH);
            const float r = float(std::sqrt(double(u * u + v * v)));
            const float a = float(std::atan2(double(v), double(u)));
            const float r2 = bend(r);
            const float sx = r2 * float(std::cos(double(a))) + float(f.sourceWidth / 2) + 0.5f;
            const float sy = r2 * float(std::sin(double(a))) + float(f.sourceHeight / 2) + f.rowShift + 0.5f;
            const int ix = int(sx);
            const int iy = int(sy);
            uint32_t word = kNoSource;
            if (ix >= 0 && ix < f.sourceWidth && iy >= 0 && iy < f.sourceHeight)
                word = (uint32_t(iy * f.sourceWidth + ix) << kIndexShift) | (FieldWeight(sx, ix) << 5) |
                       FieldWeight(sy, iy);
            table[size_t(i + halfH) * size_t(f.outputWidth) + size_t(j + halfW)] = word;
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Sampling

struct SourceFrame
{
    const uint8_t* pixels;
    int width, height;

    int At(int x, int y) const
    {
        // The neighbours of the last row and column are the edge pixels.
        return pixels[size_t(std::min(y, height - 1)) * size_t(width) + size_t(std::min(x, width - 1))];
    }
    int Clamped(int x, int y) const { return At(std::max(x, 0), std::max(y, 0)); }
};

struct Entry
{
    int sx, sy;
    int wx, wy;
};

// False for a word without a usable source pixel.
bool Unpack(uint32_t word, const SourceFrame& s, Entry& e)
{
    if (word == kNoSource || s.width <= 0)
        return false;
    const uint32_t index = word >> kIndexShift;
    e.sx = int(index % uint32_t(s.width));
    e.sy = int(index / uint32_t(s.width));
    e.wx = int((word >> 5) & 31u);
    e.wy = int(word & 31u);
    return e.sy < s.height;
}

uint8_t SampleBilinear(const SourceFrame& s, const Entry& e)
{
    const int p00 = s.At(e.sx, e.sy), p01 = s.At(e.sx + 1, e.sy);
    const int p10 = s.At(e.sx, e.sy + 1), p11 = s.At(e.sx + 1, e.sy + 1);
    return uint8_t((((32 - e.wy) * p10 + e.wy * p00) * e.wx + (e.wy * p01 + (32 - e.wy) * p11) * (32 - e.wx)) >> 10);
}

// The taps of one phase of the 5 x 5 cubic kernel that carry weight, in kernel order. Taps of weight 0
// (the far row or column of most phases) are skipped; the kernel is read once a remap, not per pixel.
struct CubicTaps
{
    int count = 0;
    int offset[CSBD_Alg::kKernelRows] = {}; // 0 .. 4: the source row or column less 2
    float weight[CSBD_Alg::kKernelRows] = {};
};

using CubicPhases = std::array<CubicTaps, CSBD_Alg::kKernelPhases>;

CubicPhases TapsOfKernel(const float* kernel)
{
    CubicPhases phases{};
    for (int phase = 0; phase < CSBD_Alg::kKernelPhases; ++phase) {
        CubicTaps& taps = phases[size_t(phase)];
        for (int k = 0; k < CSBD_Alg::kKernelRows; ++k) {
            const float weight = kernel[size_t(k) * CSBD_Alg::kKernelColumns + size_t(phase)];
            if (weight != 0.0f) {
                taps.offset[taps.count] = k;
                taps.weight[taps.count++] = weight;
            }
        }
    }
    return phases;
}

// 5 x 5 cubic convolution; the phase of a weight w in 32nds is 32 - w. Both paths sum row by row in kernel
// order: a single-precision sum taken in another order rounds differently.
uint8_t SampleCubic(const SourceFrame& s, const Entry& e, const CubicPhases& phases)
{
    const CubicTaps& rows = phases[size_t(32 - e.wy)];
    const CubicTaps& columns = phases[size_t(32 - e.wx)];
    float sum = 0.0f;
    if (e.sx >= 2 && e.sy >= 2 && e.sx + 2 < s.width && e.sy + 2 < s.height) {
        const uint8_t* origin = s.pixels + size_t(e.sy - 2) * size_t(s.width) + size_t(e.sx - 2);
        for (int r = 0; r < rows.count; ++r) {
            const uint8_t* row = origin + size_t(rows.offset[r]) * size_t(s.width);
            for (int c = 0; c < columns.count; ++c)
                sum += rows.weight[r] * columns.weight[c] * float(row[columns.offset[c]]);
        }
    } else {
        for (int r = 0; r < rows.count; ++r)
            for (int c = 0; c < columns.count; ++c)
                sum += rows.weight[r] * columns.weight[c] *
                       float(s.Clamped(e.sx + columns.offset[c] - 2, e.sy + rows.offset[r] - 2));
    }
    return uint8_t(std::clamp(int(sum + 0.5f), 0, 255));
}

// Which table, source and output a remap of the current capture uses.
struct RemapPlan
{
    const uint32_t* table;
    SourceFrame source;
    PlaneGeometry output;
};

RemapPlan PlanFor(const CSBD_Alg& e, const uint8_t* frame)
{
    if (e.IsRolled())
        return {e.m_rollRemap.data(), {frame, e.m_crop.width, e.m_crop.height}, e.m_roll};
    return {e.m_finalRemap.data(), {frame, e.m_raw.width, e.m_raw.height}, e.m_final};
}

int Scale(int value, int numerator, int denominator)
{
    return denominator > 0 ? int(int64_t(value) * numerator / denominator) : 0;
}

// The finger region in output coordinates (flat captures keep it in half-size units), widened by `widen`
// and clipped to the output.
Region OutputRectangle(const CSBD_Alg& e, int widen)
{
    const FrameInfo* info = e.m_pFrameInfo;
    if (info == nullptr)
        return {};
    const bool rolled = e.IsRolled();
    const PlaneGeometry out = rolled ? e.m_roll : e.m_final;
    const int sourceWidth = rolled ? e.m_crop.width : e.m_raw.width;
    const int sourceHeight = rolled ? e.m_crop.height : e.m_raw.height;
    const int unit = rolled ? 1 : 2;
    const Region r{Scale(unit * info->roiLeft, out.width, sourceWidth) - widen,
                   Scale(unit * info->roiRight, out.width, sourceWidth) + widen,
                   Scale(unit * info->roiTop, out.height, sourceHeight) - widen,
                   Scale(unit * info->roiBottom, out.height, sourceHeight) + widen};
    return recon::ClipToImage(r, out.width, out.height);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Table builders

void CSBD_Alg::BuildUndistortMapPoly(float k1, float k2, float k3, float k4, int32_t centreColumn, int32_t centreRow)
{
    const RadialFrame f{m_final.width,
                        m_final.height,
                        (m_raw.width - centreColumn) / 2,
                        (m_raw.height - centreRow) / 2,
                        m_raw.width,
                        m_raw.height,
                        5.0f};
    BuildRadialTable(
        f,
        [&](float r) {
            const float shrink = k1 * r + k2 * r * r + k3 * r * r * r + k4 * r * r * r * r;
            return (1.0f - shrink) * r;
        },
        m_finalRemap.data());
}

namespace {

float Hypotenuse(int dx, int dy)
{
    return float(std::sqrt(double(float(dy * dy) + float(dx) * float(dx))));
}

} // namespace

void CSBD_Alg::BuildUndistortMapTable(int32_t centreColumn, int32_t centreRow)
{
    const int W = m_raw.width, H = m_raw.height;
    const RadialFrame f{m_final.width, m_final.height, (W - centreColumn - 2) / 2, (H - centreRow - 5) / 2, W, H, 5.0f};
    const float rimRadius = Hypotenuse(f.dx, f.dy);
    const float rho = float(std::sqrt(double((H - 100) * (H - 100) / 4) + 0.25 * double(W - 100) * double(W - 100)));
    BuildRadialTable(
        f, [&](float r) { return r + InterpolateDistortion(kTumarDistortion, r / rho) * rimRadius / 145.0f; },
        m_finalRemap.data());
}

void CSBD_Alg::BuildUndistortMapType14(int32_t centreColumn, int32_t centreRow)
{
    if (m_finalRemap14.empty())
        return;
    // The offsets and extents are in raw pixels; the table refers to the half-size frame.
    const int W = m_raw.width, H = m_raw.height;
    const RadialFrame f{
        m_final.width, m_final.height, (W - centreColumn) / 2, (H - centreRow) / 2, m_half.width, m_half.height, 0.0f};
    const float rimRadius = Hypotenuse(f.dx, f.dy);
    const float rho = float(std::sqrt(double((W - 100) * (W - 100) / 4 + (H - 100) * (H - 100) / 4)));
    BuildRadialTable(
        f, [&](float r) { return (r + InterpolateDistortion(kType14Distortion, r / rho) * rimRadius / 145.0f) * 0.5f; },
        m_finalRemap14.data());
}

// ---------------------------------------------------------------------------------------------------------
// Remaps

void CSBD_Alg::RemapBilinear(const uint8_t* halfFrame, uint8_t* out)
{
    std::memset(out, 0, size_t(m_final.size));
    if (m_finalRemap14.empty() || m_half.width <= 0 || m_half.height <= 0)
        return;
    const SourceFrame s{halfFrame, m_half.width, m_half.height};
    const int Wf = m_final.width, Hf = m_final.height, Wh = m_half.width, Hh = m_half.height;
    const Region area =
        Region{2 * Wf / Wh - 1, (2 * Wh - 2) * Wf / Wh + 1, 2 * Hf / Hh - 1, (2 * Hh - 2) * Hf / Hh + 1}.Within(0, Wf,
                                                                                                                0, Hf);
    Entry e;
    for (int y = area.y0; y < area.y1; ++y)
        for (int x = area.x0; x < area.x1; ++x)
            if (Unpack(m_finalRemap14[size_t(y) * Wf + x], s, e))
                out[size_t(y) * Wf + x] = SampleBilinear(s, e);
}

namespace {

// Every entry of the finger rectangle that has a source, with its offset in the output.
template <typename Visit> void ForEachMappedPixel(const CSBD_Alg& e, const RemapPlan& plan, Visit visit)
{
    const Region rect = OutputRectangle(e, 1);
    Entry entry;
    for (int y = rect.y0; y < rect.y1; ++y)
        for (int x = rect.x0; x < rect.x1; ++x) {
            const size_t at = size_t(y) * plan.output.width + x;
            if (Unpack(plan.table[at], plan.source, entry))
                visit(plan.source, entry, at);
        }
}

} // namespace

void CSBD_Alg::RemapBilinearInRoi(const uint8_t* frame, uint8_t* out)
{
    const RemapPlan plan = PlanFor(*this, frame);
    std::memset(out, 0, size_t(plan.output.size));
    ForEachMappedPixel(*this, plan,
                       [out](const SourceFrame& s, const Entry& e, size_t at) { out[at] = SampleBilinear(s, e); });
}

void CSBD_Alg::RemapCubic(const uint8_t* frame, uint8_t* out)
{
    const RemapPlan plan = PlanFor(*this, frame);
    const CubicPhases phases = TapsOfKernel(m_kernel.data());
    std::memset(out, 0, size_t(plan.output.size));
    ForEachMappedPixel(*this, plan, [out, &phases](const SourceFrame& s, const Entry& e, size_t at) {
        out[at] = SampleCubic(s, e, phases);
    });
}

namespace {

// Flat, noise-free neighbourhoods (standard deviation under 3) take the bilinear value, ridged ones (over
// 10) the sharper cubic value, and those between a blend.
uint8_t BlendByContrast(int bilinear, int cubic, uint32_t sum, uint32_t squares)
{
    const double mean = double(sum) / 25.0;
    const double variance = double(squares) / 25.0 - mean * mean;
    if (variance < 9.0)
        return uint8_t(bilinear);
    if (variance > 100.0)
        return uint8_t(cubic);
    const double w = (std::sqrt(variance) - 3.0) / 7.0;
    return uint8_t(double(bilinear) * (1.0 - w) + double(cubic) * w);
}

// The first and last five columns and rows of the output come from the bilinear remap.
void CopyFrame(const uint8_t* from, uint8_t* to, int width, int height, int border)
{
    for (int y = 0; y < height; ++y) {
        const size_t row = size_t(y) * size_t(width);
        for (int x = 0; x < std::min(border, width); ++x) {
            to[row + x] = from[row + x];
            to[row + width - 1 - x] = from[row + width - 1 - x];
        }
    }
    for (int y = 0; y < std::min(border, height); ++y) {
        std::memcpy(to + size_t(y) * width, from + size_t(y) * width, size_t(width));
        std::memcpy(to + size_t(height - 1 - y) * width, from + size_t(height - 1 - y) * width, size_t(width));
    }
}

} // namespace

void CSBD_Alg::RemapAdaptive(const uint8_t* frame, uint8_t* out)
{
    const PlaneGeometry o = IsRolled() ? m_roll : m_final;
    uint8_t* cubic = reinterpret_cast<uint8_t*>(m_workA.data());
    uint8_t* bilinear = cubic + o.size;
    // Both remaps in one walk over the table, which unpacks each word once.
    const RemapPlan plan = PlanFor(*this, frame);
    const CubicPhases phases = TapsOfKernel(m_kernel.data());
    std::memset(cubic, 0, size_t(o.size));
    std::memset(bilinear, 0, size_t(o.size));
    ForEachMappedPixel(*this, plan, [&](const SourceFrame& s, const Entry& e, size_t at) {
        cubic[at] = SampleCubic(s, e, phases);
        bilinear[at] = SampleBilinear(s, e);
    });

    const Region inner = OutputRectangle(*this, 0);
    const Region summed =
        Region{inner.x0 - 2, inner.x1 + 2, inner.y0 - 2, inner.y1 + 2}.Within(0, o.width, 0, o.height);
    AreaIntegral sums(m_pIntegral, summed);
    AreaIntegral squares(reinterpret_cast<uint32_t*>(m_work32A.data()), summed);
    sums.Build(cubic, o.width, recon::Identity);
    squares.Build(cubic, o.width, recon::Square);

    std::memset(out, 0, size_t(o.size));
    const Region blended =
        Region{inner.x0 - 1, inner.x1 + 1, inner.y0 - 1, inner.y1 + 1}.Within(3, o.width - 3, 3, o.height - 3);
    for (int y = blended.y0; y < blended.y1; ++y)
        for (int x = blended.x0; x < blended.x1; ++x) {
            const size_t i = size_t(y) * o.width + x;
            out[i] = BlendByContrast(bilinear[i], cubic[i], sums.Window(x - 3, x + 2, y - 3, y + 2),
                                     squares.Window(x - 3, x + 2, y - 3, y + 2));
        }
    CopyFrame(bilinear, out, o.width, o.height, 5);
}

void CSBD_Alg::RemapInverted(const uint8_t* frame, uint8_t* out, int32_t /*unused*/)
{
    // Nearest neighbour: the top-left source pixel, without the weights. A word's index is that pixel's
    // offset in the frame, so its column and row (a division per pixel) are not needed.
    const RemapPlan plan = PlanFor(*this, frame);
    std::memset(out, 255, size_t(plan.output.size));
    const Region rect = OutputRectangle(*this, 1);
    const uint32_t pixels = uint32_t(std::max(plan.source.width, 0)) * uint32_t(std::max(plan.source.height, 0));
    for (int y = rect.y0; y < rect.y1; ++y) {
        const uint32_t* words = plan.table + size_t(y) * plan.output.width;
        uint8_t* row = out + size_t(y) * plan.output.width;
        for (int x = rect.x0; x < rect.x1; ++x)
            if (const uint32_t word = words[x]; word != kNoSource && (word >> kIndexShift) < pixels)
                row[x] = uint8_t(255 - frame[word >> kIndexShift]);
    }
}

void CSBD_Alg::RemapInvertedHalf(const uint8_t* halfFrame, uint8_t* out)
{
    const FrameInfo* info = m_pFrameInfo;
    if (IsRolled()) {
        const RemapPlan plan = PlanFor(*this, halfFrame);
        std::memset(out, 255, size_t(m_roll.size));
        if (info == nullptr)
            return;
        const Region r =
            Region{Scale(info->roiLeft, m_roll.width, m_crop.width), Scale(info->roiRight, m_roll.width, m_crop.width),
                   Scale(info->roiTop, m_roll.height, m_crop.height),
                   Scale(info->roiBottom, m_roll.height, m_crop.height)}
                .Within(1, m_roll.width - 2, 1, m_roll.height - 2);
        Entry e;
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x)
                if (Unpack(plan.table[size_t(y) * m_roll.width + x], plan.source, e))
                    out[size_t(y) * m_roll.width + x] = uint8_t(255 - plan.source.At(e.sx, e.sy));
        return;
    }
    // A half-size final image from the half-size frame: the table entry of output pixel (2x, 2y), its
    // source halved.
    const int halfFinalWidth = m_final.width / 2, halfFinalHeight = m_final.height / 2;
    std::memset(out, 255, size_t(m_final.size / 4));
    if (info == nullptr)
        return;
    const Region r =
        Region{Scale(info->roiLeft, m_final.width, m_raw.width), Scale(info->roiRight, m_final.width, m_raw.width),
               Scale(info->roiTop, m_final.height, m_raw.height), Scale(info->roiBottom, m_final.height, m_raw.height)}
            .Within(1, halfFinalWidth - 2, 1, halfFinalHeight - 2);
    const SourceFrame raw{nullptr, m_raw.width, m_raw.height};
    const SourceFrame half{halfFrame, m_raw.width / 2, m_raw.height / 2};
    Entry e;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
            if (Unpack(m_finalRemap[size_t(2 * y) * m_final.width + 2 * x], raw, e))
                out[size_t(y) * halfFinalWidth + x] = uint8_t(255 - half.At(e.sx / 2, e.sy / 2));
}

// ---------------------------------------------------------------------------------------------------------
// Enlargement, reduction, decimation

namespace {

constexpr int kBorder = 32;
constexpr int kMaxEnlargedWidth = 4096; // 1.65 x the widest raw frame of an enlarged type, with room

struct Tap
{
    int first, second; // the two source positions
    double fraction;   // weight of the second
};

Tap UpTap(int position, double scale, int size)
{
    const double f = double(position - kBorder) * scale;
    const int whole = std::min(int(f), size - 1); // f >= 0, so the cast is the floor
    return {whole, std::min(whole + 1, size - 1), f - double(whole)};
}

void MirrorBorders(uint16_t* dst, int width2, int height2)
{
    const size_t stride = size_t(width2);
    const size_t inner = size_t(std::max(width2 - 2 * kBorder, 0)) * sizeof(uint16_t);
    for (int k = 0; k < kBorder; ++k) {
        std::memcpy(dst + size_t(k) * stride + kBorder, dst + size_t(63 - k) * stride + kBorder, inner);
        std::memcpy(dst + size_t(height2 - 1 - k) * stride + kBorder, dst + size_t(height2 - 65 + k) * stride + kBorder,
                    inner);
    }
    for (int y = 0; y < height2; ++y) {
        uint16_t* row = dst + size_t(y) * stride;
        for (int k = 0; k < kBorder; ++k) {
            row[k] = row[64 - k];
            row[width2 - kBorder + k] = row[width2 - 33 - k];
        }
    }
}

// The positions, from `first` to the last one (inclusive), whose taps read a source position of lo..hi - 1,
// as the range [begin, end); taps only move forward with the position.
template <typename TapAt> std::pair<int, int> PositionsReading(int first, int last, int lo, int hi, TapAt tapAt)
{
    int begin = last + 1, end = first;
    for (int p = first; p <= last; ++p) {
        const Tap t = tapAt(p);
        if (t.second >= lo && t.first < hi) {
            begin = std::min(begin, p);
            end = p + 1;
        }
    }
    return {begin, end};
}

// The lit region of an enlarged image whose inner part is lit in `inner`: a border is lit as a whole where
// it mirrors a lit row or column (rows and columns 32 to 64 from each edge).
Region MirroredLit(const Region& inner, int width2, int height2)
{
    if (inner.Empty())
        return {};
    constexpr int kMirrored = 2 * kBorder;
    return {inner.x0 <= kMirrored ? 0 : inner.x0, inner.x1 > width2 - kMirrored - 1 ? width2 : inner.x1,
            inner.y0 <= kMirrored ? 0 : inner.y0, inner.y1 > height2 - kMirrored - 1 ? height2 : inner.y1};
}

} // namespace

Region ResizeUpWithBorder(const uint16_t* src, int32_t w, int32_t h, uint16_t* dst, int32_t width2, int32_t height2,
                          Region lit)
{
    // The border mirrors rows and columns 32 to 64 pixels in, so the inner part must be that large.
    if (w <= 0 || h <= 0 || width2 < 2 * kBorder + 33 || height2 < 2 * kBorder + 33 || width2 > kMaxEnlargedWidth)
        return recon::kWholeImage;
    lit = recon::ClipToImage(lit, w, h);
    const double scaleX = double(w) / double(width2 - 2 * kBorder);
    const double scaleY = double(h) / double(height2 - 2 * kBorder);
    const int innerEnd = width2 - 32;
    Tap columns[kMaxEnlargedWidth];
    for (int x = kBorder; x < innerEnd; ++x)
        columns[x] = UpTap(x, scaleX, w);
    // Only the inner pixels that read a lit source pixel are computed; the others are 0.
    const std::pair<int, int> litColumns =
        PositionsReading(kBorder, innerEnd - 1, lit.x0, lit.x1, [&](int x) { return columns[x]; });
    const std::pair<int, int> litRows =
        PositionsReading(kBorder, height2 - 33, lit.y0, lit.y1, [&](int y) { return UpTap(y, scaleY, h); });
    const int x0 = litColumns.first, x1 = litColumns.second, y0 = litRows.first, y1 = litRows.second;
    // A source row's horizontal step serves every output row that reads it (about three), so each is made
    // once and kept while the rows below still read it. Each value is held as a signed 16-bit number
    // before the vertical step.
    int16_t widened[2][kMaxEnlargedWidth];
    int held[2] = {-1, -1};
    auto widenedRow = [&](int sourceRow) -> const int16_t* {
        for (int k = 0; k < 2; ++k)
            if (held[k] == sourceRow)
                return widened[k];
        const int k = held[0] < held[1] ? 0 : 1; // rows only move down: the lower-numbered one is done
        const uint16_t* row = src + size_t(sourceRow) * size_t(w);
        for (int x = x0; x < x1; ++x) {
            const Tap& tx = columns[x];
            widened[k][x] =
                int16_t(int(double(row[tx.first]) * (1.0 - tx.fraction) + double(row[tx.second]) * tx.fraction));
        }
        held[k] = sourceRow;
        return widened[k];
    };
    for (int y = kBorder; y <= height2 - 33; ++y) {
        uint16_t* out = dst + size_t(y) * size_t(width2);
        if (y < y0 || y >= y1) {
            std::fill(out + kBorder, out + innerEnd, uint16_t{0});
            continue;
        }
        std::fill(out + kBorder, out + std::max(x0, kBorder), uint16_t{0});
        std::fill(out + std::min(x1, innerEnd), out + innerEnd, uint16_t{0});
        const Tap ty = UpTap(y, scaleY, h);
        const int16_t* upper = widenedRow(ty.first);
        const int16_t* lower = widenedRow(ty.second);
        for (int x = x0; x < x1; ++x)
            out[x] = uint16_t(int(double(upper[x]) * (1.0 - ty.fraction) + double(lower[x]) * ty.fraction));
    }
    MirrorBorders(dst, width2, height2);
    return MirroredLit(Region{x0, x1, y0, y1}, width2, height2);
}

namespace {

Tap DownTap(int position, double scale, int innerSize)
{
    const double f = double(position) * scale;
    const int whole = int(f);
    return {whole + kBorder, whole + 1 < innerSize ? whole + kBorder + 1 : whole + kBorder, f - double(whole)};
}

} // namespace

void ResizeDownFromBorder(const uint8_t* src, int32_t width2, int32_t height2, uint8_t* dst, int32_t w, int32_t h,
                          Region lit)
{
    const int innerW = width2 - 2 * kBorder, innerH = height2 - 2 * kBorder;
    if (w <= 0 || h <= 0 || innerW <= 0 || innerH <= 0)
        return;
    lit = recon::ClipToImage(lit, width2, height2);
    const double scaleX = double(innerW) / double(w);
    const double scaleY = double(innerH) / double(h);
    std::vector<Tap> columns(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x)
        columns[size_t(x)] = DownTap(x, scaleX, innerW);
    // Only the pixels that read a lit pixel are computed; the others are 0.
    const std::pair<int, int> litColumns =
        PositionsReading(0, w - 1, lit.x0, lit.x1, [&](int x) { return columns[size_t(x)]; });
    const std::pair<int, int> litRows =
        PositionsReading(0, h - 1, lit.y0, lit.y1, [&](int y) { return DownTap(y, scaleY, innerH); });
    const int x0 = litColumns.first, x1 = litColumns.second, y0 = litRows.first, y1 = litRows.second;
    std::memset(dst, 0, size_t(w) * size_t(h));
    for (int y = y0; y < y1; ++y) {
        const Tap ty = DownTap(y, scaleY, innerH);
        const uint8_t* r0 = src + size_t(ty.first) * size_t(width2);
        const uint8_t* r1 = src + size_t(ty.second) * size_t(width2);
        uint8_t* out = dst + size_t(y) * size_t(w);
        for (int x = x0; x < x1; ++x) {
            const Tap& tx = columns[size_t(x)];
            const int upper = int(double(r0[tx.first]) * (1.0 - tx.fraction) + double(r0[tx.second]) * tx.fraction);
            const int lower = int(double(r1[tx.first]) * (1.0 - tx.fraction) + double(r1[tx.second]) * tx.fraction);
            out[x] = uint8_t(double(lower) * ty.fraction + double(upper) * (1.0 - ty.fraction));
        }
    }
}

void Downsample2x(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h)
{
    // An odd last row or column has no place in the (w / 2) x (h / 2) result and is dropped.
    const int halfW = w / 2, halfH = h / 2;
    for (int y = 0; y < halfH; ++y) {
        const uint8_t* row = src + size_t(2 * y) * size_t(w);
        uint8_t* out = dst + size_t(y) * size_t(halfW);
        for (int x = 0; x < halfW; ++x)
            out[x] = row[2 * x];
    }
}

} // namespace vx
