// Undistortion maps of the TARVEN and ORVELLO optics, the FENDA scaling tables and the live-view resize.
// A map holds one 32-bit word per final pixel: the source pixel and two 5-bit weights (1/32); a word of
// all ones marks a final pixel without a source.
#include "imaging/image_steps.h"
#include "imaging/vx_algorithm.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vx {

using steps::Rect;

namespace {

constexpr uint32_t kNoSource = 0xFFFFFFFFu;

struct RadialModel
{
    float c0, c4; // distorted radius s = r (c0 - c4 r^4)
    float ax, ay; // half extents of the source window
    float ox, oy; // its offset
    int sourceWidth, sourceHeight;
    bool indexForm; // index form (type 6) or coordinate form
};

// A weight w = trunc(32 (1 - fraction)), kept inside its 5-bit field (a fraction of 0 gives 31).
uint32_t Weight(float coordinate, int whole)
{
    const int w = int((1.0f - (coordinate - float(whole))) * 32.0f);
    return uint32_t(std::clamp(w, 0, 31));
}

uint32_t PackWord(const RadialModel& m, int x, int y, uint32_t wx, uint32_t wy)
{
    if (m.indexForm)
        return (uint32_t(y * m.sourceWidth + x) << 10) | (wx << 5) | wy;
    return (uint32_t(x) << 21) | ((uint32_t(y) & 0x7FFu) << 10) | (wx << 5) | wy;
}

// Fills finalWidth x finalHeight words from the radial model; the trigonometry runs once per device.
void BuildRadialMap(const RadialModel& m, int finalWidth, int finalHeight, uint32_t* map)
{
    const int halfW = finalWidth / 2;
    const int halfH = finalHeight / 2;
    if (halfW == 0 || halfH == 0)
        return;
    for (int j = -halfH; j < halfH; ++j) {
        for (int i = -halfW; i < halfW; ++i) {
            const float ny = float(j) / float(halfH);
            const float nx = float(i) / float(halfW);
            const float r = float(std::sqrt(double(nx * nx + ny * ny)));
            const float a = float(std::atan2(double(ny), double(nx)));
            const float r2 = r * r;
            const float s = r * (m.c0 - m.c4 * (r2 * r2));
            const float sx = m.ax * (1.0f + s * float(std::cos(double(a)))) + m.ox + 0.5f;
            const float sy = m.ay * (1.0f + s * float(std::sin(double(a)))) + m.oy + 0.5f;
            const int xi = int(sx);
            const int yi = int(sy);
            uint32_t word = kNoSource;
            if (xi >= 0 && yi >= 0 && xi < m.sourceWidth && yi < m.sourceHeight)
                word = PackWord(m, xi, yi, Weight(sx, xi), Weight(sy, yi));
            map[size_t(j + halfH) * finalWidth + size_t(i + halfW)] = word;
        }
    }
}

struct SourcePixel
{
    int x, y;
    uint32_t wx, wy;
};

SourcePixel UnpackCoordinates(uint32_t word)
{
    return {int(word >> 21), int((word >> 10) & 0x7FFu), (word >> 5) & 31u, word & 31u};
}

SourcePixel UnpackIndex(uint32_t word, int sourceWidth)
{
    const uint32_t index = word >> 10;
    return {int(index % uint32_t(sourceWidth)), int(index / uint32_t(sourceWidth)), (word >> 5) & 31u, word & 31u};
}

struct SourceFrame
{
    const uint8_t* pixels;
    int width, height;
    uint8_t At(int x, int y) const
    {
        // Neighbours past the last row or column read the edge pixel.
        return pixels[size_t(std::clamp(y, 0, height - 1)) * width + size_t(std::clamp(x, 0, width - 1))];
    }
};

// The bilinear value of the step's formula; dx, dy give the direction of the second column and row.
int Bilinear(const SourceFrame& s, SourcePixel p, int dx, int dy)
{
    const int p00 = s.At(p.x, p.y), p01 = s.At(p.x + dx, p.y);
    const int p10 = s.At(p.x, p.y + dy), p11 = s.At(p.x + dx, p.y + dy);
    const int wx = int(p.wx), wy = int(p.wy);
    return (((32 - wy) * p10 + wy * p00) * wx + ((32 - wy) * p11 + wy * p01) * (32 - wx)) >> 10;
}

bool Inside(const SourceFrame& s, const SourcePixel& p)
{
    return p.x >= 0 && p.x < s.width && p.y >= 0 && p.y < s.height;
}

// The same value where the pixel's right and lower neighbours lie inside the frame (all but the last row and
// column), read without the edge clamps: the remaps of the live view spend most of their time here. Factored
// to three multiplies: the sum before the shift equals the formula's, so the value is the same to the bit.
int BilinearInside(const SourceFrame& s, const SourcePixel& p)
{
    const uint8_t* top = s.pixels + size_t(p.y) * s.width + size_t(p.x);
    const uint8_t* bottom = top + s.width;
    const int wx = int(p.wx), wy = int(p.wy);
    const int left = 32 * bottom[0] + wy * (top[0] - bottom[0]);
    const int right = 32 * bottom[1] + wy * (top[1] - bottom[1]);
    return (32 * right + wx * (left - right)) >> 10;
}

// One pixel of the final image; a word without a source, or with one outside the frame, leaves it as it is.
template <bool kIndexForm> void RemapPixel(uint32_t word, const SourceFrame& s, uint8_t* out)
{
    if (word == kNoSource)
        return;
    const SourcePixel p = kIndexForm ? UnpackIndex(word, s.width) : UnpackCoordinates(word);
    if (!Inside(s, p))
        return;
    const bool edge = p.x + 1 >= s.width || p.y + 1 >= s.height;
    *out = uint8_t(edge ? Bilinear(s, p, 1, 1) : BilinearInside(s, p));
}

#if defined(__SSE2__)

// Index-form words four at a time. The column of a source comes without a division: the quotient by the
// width is estimated in single precision and kept only when the remainder it leaves lies in 0 .. width - 1,
// which the true quotient alone does. The estimate's product with the width is formed in 16-bit lanes.
class IndexGroups
{
public:
    static constexpr int kSize = 4;

    static bool Handles(const SourceFrame& s)
    {
        return s.width >= 2 && s.height >= 2 && s.width <= INT16_MAX && int64_t(s.width) * s.height <= INT32_MAX;
    }

    explicit IndexGroups(const SourceFrame& s)
        : m_width(_mm_set1_epi32(s.width)), m_lastColumn(_mm_set1_epi32(s.width - 1)),
          m_lastRowStart(_mm_set1_epi32(s.width * (s.height - 1))), m_inverseWidth(_mm_set1_ps(1.0f / float(s.width)))
    {
    }

    // All ones in each lane whose source has its right and lower neighbours inside the frame.
    __m128i Plain(__m128i word) const
    {
        const __m128i index = _mm_srli_epi32(word, 10);
        const __m128 quotient = _mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(index), _mm_set1_ps(0.5f)), m_inverseWidth);
        const __m128i column = _mm_sub_epi32(index, _mm_madd_epi16(_mm_cvttps_epi32(quotient), m_width));
        const __m128i inColumns =
            _mm_and_si128(_mm_cmpgt_epi32(column, _mm_set1_epi32(-1)), _mm_cmplt_epi32(column, m_lastColumn));
        const __m128i hasSource = _mm_xor_si128(_mm_cmpeq_epi32(word, _mm_set1_epi32(-1)), _mm_set1_epi32(-1));
        return _mm_and_si128(hasSource, _mm_and_si128(inColumns, _mm_cmplt_epi32(index, m_lastRowStart)));
    }

    // The four values, from each lane's source and right neighbour and the two below them, a byte each. The
    // weighted sum is the formula's, taken along the rows first: the same integer before the shift.
    static int32_t Weigh(__m128i word, __m128i quads)
    {
        const __m128i zero = _mm_setzero_si128();
        const __m128i columnWeights = WeightPairs(_mm_and_si128(_mm_srli_epi32(word, 5), _mm_set1_epi32(31)));
        const __m128i rowWeights = WeightPairs(_mm_and_si128(word, _mm_set1_epi32(31)));
        // wx * left + (32 - wx) * right along the upper and the lower row of each pixel, ...
        const __m128i rows01 =
            _mm_madd_epi16(_mm_unpacklo_epi8(quads, zero), _mm_unpacklo_epi32(columnWeights, columnWeights));
        const __m128i rows23 =
            _mm_madd_epi16(_mm_unpackhi_epi8(quads, zero), _mm_unpackhi_epi32(columnWeights, columnWeights));
        // ... then wy * upper + (32 - wy) * lower, at most 32 * 32 * 255.
        const __m128i values = _mm_srli_epi32(_mm_madd_epi16(_mm_packs_epi32(rows01, rows23), rowWeights), 10);
        return _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(values, values), zero));
    }

private:
    // Both weights of a pixel in its 32-bit lane: w in the low half, 32 - w in the high half.
    static __m128i WeightPairs(__m128i w)
    {
        return _mm_or_si128(w, _mm_slli_epi32(_mm_sub_epi32(_mm_set1_epi32(32), w), 16));
    }

    __m128i m_width, m_lastColumn, m_lastRowStart;
    __m128 m_inverseWidth;
};

// The source pixel and its right neighbour, then the two below them.
int32_t SourceQuad(const SourceFrame& s, uint32_t word)
{
    const uint8_t* top = s.pixels + (word >> 10);
    uint16_t upper = 0, lower = 0;
    std::memcpy(&upper, top, 2);
    std::memcpy(&lower, top + s.width, 2);
    return int32_t(uint32_t(upper) | uint32_t(lower) << 16);
}

// Index-form pixels from the left of the row, four at a time where all four are plain; returns the first
// column left to the caller.
int RemapIndexGroups(const uint32_t* words, const SourceFrame& s, int left, int right, uint8_t* out)
{
    if (!IndexGroups::Handles(s))
        return left;
    const IndexGroups groups(s);
    int x = left;
    for (; x + IndexGroups::kSize - 1 <= right; x += IndexGroups::kSize) {
        const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + x));
        if (_mm_movemask_epi8(groups.Plain(word)) != 0xFFFF) {
            for (int i = 0; i < IndexGroups::kSize; ++i)
                RemapPixel<true>(words[x + i], s, out + x + i);
            continue;
        }
        const __m128i quads = _mm_setr_epi32(SourceQuad(s, words[x]), SourceQuad(s, words[x + 1]),
                                             SourceQuad(s, words[x + 2]), SourceQuad(s, words[x + 3]));
        const int32_t values = IndexGroups::Weigh(word, quads);
        std::memcpy(out + x, &values, IndexGroups::kSize);
    }
    return x;
}

#endif

// One row of the region of the final image. The frame comes by value: a store into the row could otherwise
// alias its fields, and they would be read again for every pixel.
template <bool kIndexForm> void RemapRow(const uint32_t* words, const SourceFrame s, int left, int right, uint8_t* out)
{
    int x = left;
#if defined(__SSE2__)
    if constexpr (kIndexForm)
        x = RemapIndexGroups(words, s, left, right, out);
#endif
    for (; x <= right; ++x)
        RemapPixel<kIndexForm>(words[x], s, out + x);
}

// Remaps the region of the final image bilinearly; other pixels and pixels without a source stay 0.
void RemapRegion(const uint32_t* map, const SourceFrame& s, bool indexForm, int finalWidth, int finalHeight,
                 const Rect& region, uint8_t* dst)
{
    std::memset(dst, 0, size_t(finalWidth) * size_t(finalHeight));
    const Rect r = steps::ClipRect(region, 0, finalWidth - 1, 0, finalHeight - 1);
    for (int y = r.top; y <= r.bottom; ++y) {
        const uint32_t* words = map + size_t(y) * finalWidth;
        uint8_t* out = dst + size_t(y) * finalWidth;
        if (indexForm)
            RemapRow<true>(words, s, r.left, r.right, out);
        else
            RemapRow<false>(words, s, r.left, r.right, out);
    }
}

struct MirrorRemap
{
    const uint32_t* map;
    SourceFrame source;
    Rect sourceRegion; // source coordinates, inclusive
    Rect finalRegion;  // the region scaled to final coordinates
    int shift;         // entries are halved this many times before use
};

// One quadrant of the map serves four outputs, mirrored about both centre lines; the output is inverted
// and pixels without a source stay 255.
void RemapMirrored(const MirrorRemap& m, int finalWidth, int finalHeight, uint8_t* dst)
{
    std::memset(dst, 255, size_t(finalWidth) * size_t(finalHeight));
    const SourceFrame& s = m.source;
    auto inRegion = [&](int x, int y) {
        return x >= m.sourceRegion.left && x <= m.sourceRegion.right && y >= m.sourceRegion.top &&
               y <= m.sourceRegion.bottom;
    };
    for (int j = 0; j < finalHeight / 2; ++j) {
        if (j < m.finalRegion.top && finalHeight - 1 - j > m.finalRegion.bottom)
            continue;
        for (int i = 0; i < finalWidth / 2; ++i) {
            if (i < m.finalRegion.left && finalWidth - 1 - i > m.finalRegion.right)
                continue;
            const uint32_t word = m.map[size_t(j) * finalWidth + i];
            if (word == kNoSource)
                continue;
            SourcePixel p = UnpackCoordinates(word);
            p.x >>= m.shift;
            p.y >>= m.shift;
            const int mirroredX = s.width - 1 - p.x;
            const int mirroredY = s.height - 1 - p.y;
            const struct
            {
                int outX, outY, srcX, srcY, dx, dy;
            } outputs[4] = {{i, j, p.x, p.y, 1, 1},
                            {finalWidth - 1 - i, j, mirroredX, p.y, -1, 1},
                            {i, finalHeight - 1 - j, p.x, mirroredY, 1, -1},
                            {finalWidth - 1 - i, finalHeight - 1 - j, mirroredX, mirroredY, -1, -1}};
            for (const auto& o : outputs) {
                const SourcePixel q{o.srcX, o.srcY, p.wx, p.wy};
                if (!Inside(s, q) || !inRegion(q.x, q.y) || s.At(q.x, q.y) == 0)
                    continue;
                const int v =
                    (int(q.wy) * int(q.wx) * s.At(q.x, q.y) + int(q.wy) * (32 - int(q.wx)) * s.At(q.x + o.dx, q.y) +
                     (32 - int(q.wy)) * int(q.wx) * s.At(q.x, q.y + o.dy) +
                     (32 - int(q.wy)) * (32 - int(q.wx)) * s.At(q.x + o.dx, q.y + o.dy)) >>
                    10;
                dst[size_t(o.outY) * finalWidth + o.outX] = uint8_t(255 - std::min(v, 255));
            }
        }
    }
}

// Bilinear row or column tables with 7-bit weights: position k of `targets` maps to source fk.
template <typename Position>
void BuildScaleTable(int targets, int sourceLimit, int32_t multiplier, Position position, int32_t* first,
                     int32_t* second, int16_t* weight)
{
    for (int k = 0; k < targets; ++k) {
        const float f = position(k);
        const int whole = std::max(0, int(f));
        weight[k] = int16_t(std::clamp(int((f - float(whole)) * 128.0f), 0, 127));
        first[k] = std::min(whole, sourceLimit - 1) * multiplier;
        second[k] = std::min(whole + 1, sourceLimit - 1) * multiplier;
    }
}

void ScaleBilinear(const uint8_t* src, const int32_t* row0, const int32_t* row1, const int16_t* rowWeight,
                   const int32_t* col0, const int32_t* col1, const int16_t* colWeight, int width, int height,
                   uint8_t* dst)
{
    for (int i = 0; i < height; ++i) {
        const uint8_t* a = src + row0[i];
        const uint8_t* b = src + row1[i];
        const int wy = rowWeight[i];
        for (int j = 0; j < width; ++j) {
            const int wx = colWeight[j];
            const int top = a[col0[j]] * (128 - wx) + a[col1[j]] * wx;
            const int bottom = b[col0[j]] * (128 - wx) + b[col1[j]] * wx;
            dst[size_t(i) * width + j] = uint8_t((top * (128 - wy) + bottom * wy) >> 14);
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Map builders

void CVxAlgorithm::Calib_BuildUndistortMap()
{
    if (m_pUndistortMap.empty())
        return;
    const int Wr = m_geom.raw.width, Hr = m_geom.raw.height;
    const int h = m_nPpiHor, v = m_nPpiVer;
    const RadialModel model{
        1.01f, 0.01f, float((Wr - h - 4) / 2), float((Hr - v - 4) / 2), float((h + 4) / 2), float((v + 4) / 2), Wr,
        Hr,    false};
    BuildRadialMap(model, m_geom.final.width, m_geom.final.height, m_pUndistortMap.data());
}

void CVxAlgorithm::Calib_BuildUndistortMapType6()
{
    if (m_pUndistortMap6.empty())
        return;
    const int Wr = m_geom.raw.width, Hr = m_geom.raw.height;
    const RadialModel model{1.01f, 0.01f, float((Wr - 22) / 2), float((Hr - 21) / 2), 2.0f, 2.0f, Wr, Hr, true};
    BuildRadialMap(model, m_geom.final.width, m_geom.final.height, m_pUndistortMap6.data());
}

void CVxAlgorithm::Orvello_BuildUndistortMap()
{
    if (m_pOrvelloMap.empty())
        return;
    const int Wr = m_geom.raw.width, Hr = m_geom.raw.height;
    const float lx = float(m_nPpiHor + 112);
    const float ty = float(m_nPpiVer + 142);
    const RadialModel full{1.0025f, 0.0025f, (float(Wr) - lx) * 0.5f, (float(Hr) - ty) * 0.5f, lx * 0.5f, ty * 0.5f, Wr,
                           Hr,      false};
    const RadialModel half{
        1.0025f, 0.0025f, (float(Wr) - lx) * 0.25f, (float(Hr) - ty) * 0.25f, lx * 0.25f, ty * 0.25f, Wr / 2,
        Hr / 2,  false};
    BuildRadialMap(full, m_geom.final.width, m_geom.final.height, m_pOrvelloMap.data());
    BuildRadialMap(half, m_geom.final.width, m_geom.final.height, m_pOrvelloMap.data() + m_geom.final.size);
}

// ---------------------------------------------------------------------------------------------------------
// Remaps

void CVxAlgorithm::Image_Undistort(const uint8_t* src, uint8_t* dst)
{
    if (m_pUndistortMap.empty())
        return;
    const Rect region =
        steps::ScaleRegion(m_frameInfo, m_geom.raw.width, m_geom.raw.height, m_geom.final.width, m_geom.final.height);
    RemapRegion(m_pUndistortMap.data(), {src, m_geom.raw.width, m_geom.raw.height}, false, m_geom.final.width,
                m_geom.final.height, region, dst);
}

void CVxAlgorithm::Image_UndistortType6(const uint8_t* src, uint8_t* dst)
{
    if (m_pUndistortMap6.empty())
        return;
    const Rect region =
        steps::ScaleRegion(m_frameInfo, m_geom.raw.width, m_geom.raw.height, m_geom.final.width, m_geom.final.height);
    RemapRegion(m_pUndistortMap6.data(), {src, m_geom.raw.width, m_geom.raw.height}, true, m_geom.final.width,
                m_geom.final.height, region, dst);
}

void CVxAlgorithm::Orvello_Undistort(const uint8_t* src, uint8_t* dst)
{
    if (m_pOrvelloMap.empty())
        return;
    // A 2 x 2 maximum at each entry's source, over the whole image; the weights are not used.
    const SourceFrame s{src, m_geom.raw.width, m_geom.raw.height};
    const int F = m_geom.final.size;
    for (int i = 0; i < F; ++i) {
        const uint32_t word = m_pOrvelloMap[size_t(i)];
        const SourcePixel p = UnpackCoordinates(word);
        if (word == kNoSource || !Inside(s, p)) {
            dst[i] = 0;
            continue;
        }
        dst[i] = std::max({s.At(p.x, p.y), s.At(p.x + 1, p.y), s.At(p.x, p.y + 1), s.At(p.x + 1, p.y + 1)});
    }
}

void CVxAlgorithm::Orvello_UndistortBinned(const uint8_t* src, uint8_t* dst)
{
    if (m_pOrvelloMap.empty())
        return;
    const int Wf = m_geom.final.width, Hf = m_geom.final.height;
    const uint32_t* map = m_pOrvelloMap.data() + m_geom.final.size;
    const int binning = m_pModel->state.tofLevel;
    Rect region = steps::ScaleRegion(m_frameInfo, m_geom.raw.width, m_geom.raw.height, Wf, Hf);
    region = steps::ClipRect(region, 1, Wf - 1, 1, Hf - 1);
    if (binning == 0) {
        RemapRegion(map, {src, m_geom.raw.width / 2, m_geom.raw.height / 2}, false, Wf, Hf, region, dst);
        return;
    }
    const int divisor = binning == 1 ? 4 : 2;
    const SourceFrame s{src, m_geom.raw.width / divisor, m_geom.raw.height / divisor};
    std::memset(dst, 0, size_t(m_geom.final.size));
    for (int y = region.top; y <= region.bottom; ++y)
        for (int x = region.left; x <= region.right; ++x) {
            const uint32_t word = map[size_t(y) * Wf + x];
            if (word == kNoSource)
                continue;
            const SourcePixel p = UnpackCoordinates(word);
            const SourcePixel nearest{(p.x + 1) >> 1, (p.y + 1) >> 1, 0, 0};
            if (Inside(s, nearest))
                dst[size_t(y) * Wf + x] = s.At(nearest.x, nearest.y);
        }
}

void CVxAlgorithm::Image_UndistortWholeFrame(const uint8_t* src, uint8_t* dst)
{
    if (m_pUndistortMap.empty())
        return;
    const MirrorRemap m{
        m_pUndistortMap.data(),
        {src, m_geom.raw.width, m_geom.raw.height},
        steps::RegionOf(m_frameInfo),
        steps::ScaleRegion(m_frameInfo, m_geom.raw.width, m_geom.raw.height, m_geom.final.width, m_geom.final.height),
        0};
    RemapMirrored(m, m_geom.final.width, m_geom.final.height, dst);
}

void CVxAlgorithm::Orvello_UndistortWholeFrame(const uint8_t* src, uint8_t* dst)
{
    if (m_pOrvelloMap.empty())
        return;
    const MirrorRemap m{
        m_pOrvelloMap.data(),
        {src, m_geom.raw.width, m_geom.raw.height},
        steps::RegionOf(m_frameInfo),
        steps::ScaleRegion(m_frameInfo, m_geom.raw.width, m_geom.raw.height, m_geom.final.width, m_geom.final.height),
        0};
    RemapMirrored(m, m_geom.final.width, m_geom.final.height, dst);
}

void CVxAlgorithm::Orvello_UndistortWholeFrameB(const uint8_t* src, uint8_t* dst)
{
    if (m_pOrvelloMap.empty())
        return;
    // The second half of the map refers to the half-size frame; quarter frames halve everything again.
    const bool quarter = m_pModel->state.tofLevel == 1;
    const int divisor = quarter ? 4 : 2;
    const Rect raw = steps::RegionOf(m_frameInfo);
    const MirrorRemap m{
        m_pOrvelloMap.data() + m_geom.final.size,
        {src, m_geom.raw.width / divisor, m_geom.raw.height / divisor},
        {raw.left / divisor, raw.right / divisor, raw.top / divisor, raw.bottom / divisor},
        steps::ScaleRegion(m_frameInfo, m_geom.raw.width, m_geom.raw.height, m_geom.final.width, m_geom.final.height),
        quarter ? 1 : 0};
    RemapMirrored(m, m_geom.final.width, m_geom.final.height, dst);
}

// ---------------------------------------------------------------------------------------------------------
// Scaling

void CVxAlgorithm::Fenda_BuildScaleTables()
{
    if (m_pFendaRow0.empty())
        return;
    const int Wr = m_geom.raw.width, Hr = m_geom.raw.height;
    const int Wf = m_geom.final.width, Hf = m_geom.final.height;
    BuildScaleTable(
        Hf, Hr, Wr, [&](int i) { return float(Hr) * float(i) / float(Hf); }, m_pFendaRow0.data(), m_pFendaRow1.data(),
        m_pFendaRowWeight.data());
    BuildScaleTable(
        Wf, Wr, 1, [&](int j) { return float(Wr) * float(j) / float(Wf); }, m_pFendaCol0.data(), m_pFendaCol1.data(),
        m_pFendaColWeight.data());
}

void CVxAlgorithm::Fenda9_BuildScaleTables()
{
    if (m_pFendaRow0.empty())
        return;
    // A source window trimmed by the resolution corrections.
    const int Wr = m_geom.raw.width, Hr = m_geom.raw.height;
    const int Wf = m_geom.final.width, Hf = m_geom.final.height;
    const int h = m_nPpiHor, v = m_nPpiVer;
    BuildScaleTable(
        Hf, Hr, Wr, [&](int i) { return float(Hr - v) * float(i) / float(Hf) + float(v / 2); }, m_pFendaRow0.data(),
        m_pFendaRow1.data(), m_pFendaRowWeight.data());
    BuildScaleTable(
        Wf, Wr, 1, [&](int j) { return float(Wr - h) * float(j) / float(Wf) + float(h / 2); }, m_pFendaCol0.data(),
        m_pFendaCol1.data(), m_pFendaColWeight.data());
}

void CVxAlgorithm::Fenda_ScaleToFinal(const uint8_t* src, uint8_t* dst)
{
    if (m_pFendaRow0.empty())
        return;
    ScaleBilinear(src, m_pFendaRow0.data(), m_pFendaRow1.data(), m_pFendaRowWeight.data(), m_pFendaCol0.data(),
                  m_pFendaCol1.data(), m_pFendaColWeight.data(), m_geom.final.width, m_geom.final.height, dst);
}

void CVxAlgorithm::Image_ResizeBilinear(const uint8_t* src, int32_t sourceWidth, int32_t sourceHeight, uint8_t* dst,
                                        int32_t targetWidth, int32_t targetHeight)
{
    constexpr int kMax = ResizeTables::kEntries;
    if (sourceWidth < 1 || sourceHeight < 1 || targetWidth < 1 || targetHeight < 1 || targetWidth > kMax ||
        targetHeight > kMax)
        return;
    ResizeTables& t = m_resize;
    const int32_t key[4] = {sourceHeight, sourceWidth, targetHeight, targetWidth};
    if (!std::equal(key, key + 4, t.key)) {
        BuildScaleTable(
            targetHeight, sourceHeight, sourceWidth,
            [&](int i) { return float(i) * float(sourceHeight) / float(targetHeight); }, t.rowOffset0.data(),
            t.rowOffset1.data(), t.rowWeight.data());
        BuildScaleTable(
            targetWidth, sourceWidth, 1, [&](int j) { return float(j) * float(sourceWidth) / float(targetWidth); },
            t.column0.data(), t.column1.data(), t.columnWeight.data());
        std::copy(key, key + 4, t.key);
    }
    ScaleBilinear(src, t.rowOffset0.data(), t.rowOffset1.data(), t.rowWeight.data(), t.column0.data(), t.column1.data(),
                  t.columnWeight.data(), targetWidth, targetHeight, dst);
}

} // namespace vx
