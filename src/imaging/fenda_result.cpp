// FENDA result image (device type 8): outlier smoothing of the sensing area, scaling to 288 x 352, a
// foreground block mask from the gradient energy of the stretched image, the built-in shading table, the
// contrast table nearest to the target brightness and a final smoothing and sharpening.
#include "imaging/image_steps.h"
#include "imaging/vx_algorithm.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vx {

using steps::ClampByte;

namespace {

int Median3(int a, int b, int c)
{
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// Pixels of at most this level count as dark, of at least the other as bright, in the polarity test.
constexpr int kDarkLimit = 19;
constexpr int kBrightFloor = 235;

// ---- Work planes: an upright final image with a 16-pixel border, 320-byte rows ----

uint8_t* WorkPixel(uint8_t* plane, int y, int x)
{
    return plane + size_t(y + kFendaBorder) * kFendaWorkStride + (x + kFendaBorder);
}

// Places src into the cleared plane; an image brighter than dark is inverted (245 - v, not below 0) so
// that the finger is bright on a dark ground. Returns whether it was inverted.
bool PlaceUpright(const uint8_t* src, uint8_t* plane)
{
    std::memset(plane, 0, kFendaPlaneSize);
    int dark = 0, bright = 0;
    for (int i = 0; i < kFendaFinalSize; ++i) {
        dark += src[i] <= kDarkLimit;
        bright += src[i] >= kBrightFloor;
    }
    const bool inverted = bright > dark;
    for (int y = 0; y < kFendaFinalHeight; ++y)
        for (int x = 0; x < kFendaFinalWidth; ++x) {
            const int v = src[size_t(y) * kFendaFinalWidth + x];
            *WorkPixel(plane, y, x) = uint8_t(inverted ? std::max(245 - v, 0) : v);
        }
    return inverted;
}

void TakeUpright(uint8_t* plane, uint8_t* dst, bool invert)
{
    for (int y = 0; y < kFendaFinalHeight; ++y)
        for (int x = 0; x < kFendaFinalWidth; ++x) {
            const int v = *WorkPixel(plane, y, x);
            dst[size_t(y) * kFendaFinalWidth + x] = uint8_t(invert ? 255 - v : v);
        }
}

// 32 for the centre, 8 for each edge neighbour, 1 for each corner neighbour.
int SmoothedValue(const uint8_t* p)
{
    return (32 * p[0] + 8 * steps::CrossSum(p, kFendaWorkStride) + steps::DiagonalSum(p, kFendaWorkStride)) / 68;
}

void SmoothPass(uint8_t* from, uint8_t* to)
{
    for (int y = 0; y < kFendaFinalHeight; ++y)
        for (int x = 0; x < kFendaFinalWidth; ++x)
            *WorkPixel(to, y, x) = uint8_t(SmoothedValue(WorkPixel(from, y, x)));
}

// Moves each pixel away from its smoothed value; a brightening halves the difference first. Pixels at 255
// (the ground after inversion) stay.
void SharpenPass(uint8_t* from, uint8_t* to, int gain)
{
    for (int y = 0; y < kFendaFinalHeight; ++y)
        for (int x = 0; x < kFendaFinalWidth; ++x) {
            uint8_t* out = WorkPixel(to, y, x);
            if (*out == 255)
                continue;
            const uint8_t* p = WorkPixel(from, y, x);
            const int e = p[0] - SmoothedValue(p);
            *out = ClampByte(p[0] + gain * (e < 1 ? e : (e >> 1)));
        }
}

void InvertPlane(uint8_t* plane)
{
    InvertImage(plane, plane, kFendaPlaneSize);
}

// ---- Padded plane: the transposed final image, 384-byte rows ----

uint8_t* PlanePixel(uint8_t* plane, int row, int column)
{
    return plane + size_t(row) * kFendaPlaneStride + column;
}

// The data area of the padded plane: kFendaFinalWidth rows of kFendaFinalHeight values from (16, 16).
template <typename Visit> void ForEachDataPixel(uint8_t* plane, Visit visit)
{
    for (int r = 0; r < kFendaFinalWidth; ++r) {
        uint8_t* row = PlanePixel(plane, kFendaBorder + r, kFendaBorder);
        for (int c = 0; c < kFendaFinalHeight; ++c)
            visit(row[c]);
    }
}

// Stretch limits: the darkest 29,703 and the brightest 5,068 of the 101,376 pixels.
constexpr int kDarkShare = 29703;
constexpr int kBrightShare = 5068;

// ---- Foreground mask ----

constexpr int kHalfTop = kFendaBorder / 2;                         // 8
constexpr int kHalfBottom = (kFendaBorder + kFendaFinalWidth) / 2; // 152, exclusive
constexpr int kHalfRight = (kFendaBorder + kFendaFinalHeight) / 2; // 184, exclusive
constexpr int kEnergyDivisor = kFendaHalfSize;                     // 30,720: the whole half plane
constexpr int kEnergyWindow = 4;                                   // 9 x 9 half-plane cells

void BuildHalfPlane(const uint8_t* plane, uint8_t* half)
{
    std::fill(half, half + kFendaHalfSize, 0);
    for (int hy = kHalfTop; hy < kHalfBottom; ++hy)
        for (int hx = kHalfTop; hx < kHalfRight; ++hx) {
            const uint8_t* p = plane + size_t(2 * hy) * kFendaPlaneStride + 2 * hx;
            half[size_t(hy) * kFendaHalfWidth + hx] =
                uint8_t((p[0] + p[1] + p[kFendaPlaneStride] + p[kFendaPlaneStride + 1]) / 4);
        }
}

// Gradient energy of each cell of the data area; returns the mean over the whole half plane.
int64_t BuildEnergies(const uint8_t* half, uint32_t* energy)
{
    std::fill(energy, energy + kFendaHalfSize, 0u);
    int64_t total = 0;
    for (int hy = kHalfTop; hy < kHalfBottom; ++hy)
        for (int hx = kHalfTop; hx < kHalfRight; ++hx) {
            const size_t i = size_t(hy) * kFendaHalfWidth + hx;
            const int down = half[i] - half[i + kFendaHalfWidth];
            const int right = half[i] - half[i + 1];
            energy[i] = uint32_t(down * down + right * right);
            total += energy[i];
        }
    return total / kEnergyDivisor;
}

// A finger that barely stands out from the reference band needs a high threshold, falling with the
// difference; otherwise the threshold falls as the image gets busier.
int64_t EnergyThreshold(int32_t areaMean, int32_t referenceLevel, int64_t meanEnergy)
{
    const int64_t d = int64_t(areaMean) - referenceLevel;
    if ((d < 100 && referenceLevel > 20) || (d < 30 && referenceLevel >= 1))
        return std::max<int64_t>(600000 - std::llabs(d) * 19500, 100000);
    const int64_t t = int64_t(55000.0 - double(meanEnergy) * 8.71);
    if (t > 49000)
        return 49000;
    return t < 26500 ? 26000 : t;
}

void MarkFingerCells(const uint32_t* energy, int64_t threshold, uint8_t* mask)
{
    for (int r = 4; r <= 75; ++r)
        for (int c = 5; c <= 91; ++c) {
            int64_t sum = 0;
            for (int hy = 2 * r - kEnergyWindow; hy <= 2 * r + kEnergyWindow; ++hy)
                for (int hx = 2 * c - kEnergyWindow; hx <= 2 * c + kEnergyWindow; ++hx)
                    sum += energy[size_t(hy) * kFendaHalfWidth + hx];
            if (sum > threshold)
                mask[r * kFendaMaskWidth + c] = 0;
        }
}

// Background that the corner does not reach is a hole inside the finger: it becomes finger.
void FillHoles(uint8_t* mask, uint8_t* fill, uint16_t* stack)
{
    constexpr uint8_t kReached = 1;
    std::copy(mask, mask + kFendaMaskSize, fill);
    size_t top = 0;
    auto push = [&](int r, int c) {
        if (r < 0 || r >= kFendaMaskRows || c < 0 || c >= kFendaMaskWidth || fill[r * kFendaMaskWidth + c] != 255)
            return;
        fill[r * kFendaMaskWidth + c] = kReached;
        stack[top++] = uint16_t(r);
        stack[top++] = uint16_t(c);
    };
    push(0, 0);
    while (top > 0) {
        const int c = stack[--top];
        const int r = stack[--top];
        push(r - 1, c);
        push(r + 1, c);
        push(r, c - 1);
        push(r, c + 1);
    }
    for (int i = 0; i < kFendaMaskSize; ++i)
        if (fill[i] == 255)
            mask[i] = 0;
}

// ---- Contrast table choice ----

constexpr int kTargetMean = 110;
constexpr int kLastTable = 47;

int SampledMean(const uint8_t* image, const uint8_t* table)
{
    int sum = 0, count = 0;
    for (int y = 0; y < kFendaFinalHeight; y += 4)
        for (int x = 0; x < kFendaFinalWidth; x += 4) {
            const int v = image[size_t(y) * kFendaFinalWidth + x];
            if (v > 20) {
                sum += table[v];
                ++count;
            }
        }
    return count > 0 ? sum / count : 0;
}

// Table whose sampled mean is nearest to the target: the index steps by a third of the distance and the
// search stops when the distance grows again. Running out of tables gives the last one, even when an
// earlier table came nearer; the scanners' images were tuned with that.
int ChooseContrastTable(const uint8_t* image, const uint8_t* tables)
{
    int best = 256, chosen = -1, k = 0;
    for (;;) {
        const int d = std::abs(kTargetMean - SampledMean(image, tables + size_t(k) * 256));
        if (d < best) {
            best = d;
            chosen = k;
        }
        if (chosen >= 0 && d > best)
            return chosen;
        k += std::max(1, d / 3);
        if (k >= kLastTable)
            return kLastTable;
    }
}

// ---- The capture engine's own steps of the result chain ----

// Each data pixel becomes the median of itself and its right and lower neighbours (read from src).
void MedianWithRightAndLower(uint8_t* src, uint8_t* dst)
{
    for (int r = 0; r < kFendaFinalWidth; ++r)
        for (int c = 0; c < kFendaFinalHeight; ++c) {
            const uint8_t* p = PlanePixel(src, kFendaBorder + r, kFendaBorder + c);
            *PlanePixel(dst, kFendaBorder + r, kFendaBorder + c) = uint8_t(Median3(p[0], p[1], p[kFendaPlaneStride]));
        }
}

void SubtractDarkLevel(uint8_t* image, int darkLevel)
{
    for (int i = 0; i < kFendaFinalSize; ++i)
        image[i] = uint8_t(std::max(image[i] - darkLevel, 0));
}

void ClearBackground(uint8_t* plane, const uint8_t* mask)
{
    for (int y = 0; y < kFendaPlaneRows; ++y)
        for (int x = 0; x < kFendaPlaneStride; ++x)
            if (mask[(y / kFendaMaskCell) * kFendaMaskWidth + x / kFendaMaskCell] == 255)
                *PlanePixel(plane, y, x) = 0;
}

void TransposeBack(uint8_t* plane, uint8_t* image)
{
    for (int i = 0; i < kFendaFinalWidth; ++i)
        for (int j = 0; j < kFendaFinalHeight; ++j)
            image[size_t(j) * kFendaFinalWidth + i] = *PlanePixel(plane, kFendaBorder + i, kFendaBorder + j);
}

} // namespace

void Fenda_TransposeImage(const uint8_t* finalImage, uint8_t* plane)
{
    std::memset(plane, 0, kFendaPlaneSize);
    for (int c = 0; c < kFendaFinalWidth; ++c) {
        uint8_t* row = PlanePixel(plane, kFendaBorder + c, kFendaBorder);
        for (int r = 0; r < kFendaFinalHeight; ++r)
            row[r] = finalImage[size_t(r) * kFendaFinalWidth + c];
    }
}

void Fenda_StretchPlane(uint8_t* plane)
{
    int histogram[256] = {};
    ForEachDataPixel(plane, [&](uint8_t& v) { ++histogram[v]; });
    int low = 0, below = 0;
    while (low < 255 && (below += histogram[low]) < kDarkShare)
        ++low;
    // A mostly saturated image would put low one past the table.
    low = std::min(low + 1, 255);
    int high = 255, above = histogram[255];
    while (high > low && above < kBrightShare)
        above += histogram[--high];
    uint8_t lut[256];
    for (int v = 0; v < 256; ++v) {
        if (v >= high)
            lut[v] = 255; // first: when low and high meet at 255, saturation stays white
        else if (v <= low)
            lut[v] = 0;
        else
            lut[v] = uint8_t(double(v - low) * 255.0 / double(high - low));
    }
    ForEachDataPixel(plane, [&](uint8_t& v) { v = lut[v]; });
}

void CVxAlgorithm::Fenda_SmoothOutliers(uint8_t* frame)
{
    if (m_pFendaWork1.empty())
        return;
    const int W = m_geom.raw.width, H = m_geom.raw.height;
    const size_t size = size_t(m_geom.raw.size);
    const int t = std::clamp(m_frameInfo.brightness * 30 / 128, 10, 30);
    uint8_t* copy = m_pFendaWork1.data();
    std::memcpy(copy, frame, size);
    for (int y = 1; y < H - 1; ++y)
        for (int x = 1; x < W - 1; ++x) {
            const uint8_t* p = copy + size_t(y) * W + x;
            const int m = steps::NeighbourSum(p, W) / 8;
            if (p[0] > m + t || p[0] < m - t)
                frame[size_t(y) * W + x] = uint8_t((p[0] + 2 * m) / 3);
        }
    std::memcpy(copy, frame, size);
    for (int y = 1; y < H - 1; ++y)
        for (int x = 1; x < W - 1; ++x) {
            const uint8_t* p = copy + size_t(y) * W + x;
            frame[size_t(y) * W + x] = uint8_t(Median3(p[0], p[-1], p[-W]));
        }
    std::memcpy(copy, frame, size);
    for (int y = 1; y < H - 1; ++y)
        for (int x = 1; x < W - 1; ++x) {
            const uint8_t* p = copy + size_t(y) * W + x;
            frame[size_t(y) * W + x] = uint8_t(Median3(p[0], p[1], p[W]));
        }
}

void CVxAlgorithm::Fenda_ForegroundMask(const uint8_t* plane, uint8_t* mask, int32_t areaMean, int32_t referenceLevel,
                                        FendaMaskWork* work)
{
    if (!HasFendaPlanes() || m_pFillStack.size() < size_t(2 * kFendaMaskSize))
        return;
    std::fill(mask, mask + kFendaMaskSize, 255);
    BuildHalfPlane(plane, work->half.data());
    const int64_t meanEnergy = BuildEnergies(work->half.data(), work->energy.data());
    MarkFingerCells(work->energy.data(), EnergyThreshold(areaMean, referenceLevel, meanEnergy), mask);
    FillHoles(mask, work->fill.data(), m_pFillStack.data());
}

void CVxAlgorithm::Fenda_ApplyShadingTable(const uint8_t* src, uint8_t* dst)
{
    if (!HasFendaPlanes())
        return;
    uint8_t* placed = m_fendaPlanes.work1.data();
    uint8_t* shaded = m_fendaPlanes.work2.data();
    std::fill(dst, dst + kFendaFinalSize, 255);
    std::memset(shaded, 0, kFendaPlaneSize);
    const bool inverted = PlaceUpright(src, placed);
    const uint8_t* table = Fenda_ShadingTable();
    for (int y = 0; y < kFendaFinalHeight; ++y)
        for (int x = 0; x < kFendaFinalWidth; ++x) {
            const int v = *WorkPixel(placed, y, x);
            const int T = table[size_t(y) * kFendaFinalWidth + x];
            *WorkPixel(shaded, y, x) = uint8_t(std::min(v + (T - 50) * v / 96, 255));
        }
    TakeUpright(shaded, dst, inverted);
}

void CVxAlgorithm::Fenda_ProcessFinal(const uint8_t* src, uint8_t* dst)
{
    if (!HasFendaPlanes())
        return;
    uint8_t* P = m_fendaPlanes.work1.data();
    uint8_t* Q = m_fendaPlanes.work2.data();
    std::fill(dst, dst + kFendaFinalSize, 255);
    const bool inverted = PlaceUpright(src, P);
    InvertPlane(P); // the border becomes 255 like the ground
    std::memcpy(Q, P, kFendaPlaneSize);
    SmoothPass(P, Q);
    std::memcpy(P, Q, kFendaPlaneSize);
    SharpenPass(P, Q, 4);
    std::memcpy(P, Q, kFendaPlaneSize);
    SmoothPass(P, Q);
    std::memcpy(P, Q, kFendaPlaneSize);
    SharpenPass(P, Q, 6);
    InvertPlane(Q);
    std::memcpy(P, Q, kFendaPlaneSize);
    TakeUpright(Q, dst, inverted);
}

int32_t CVxAlgorithm::Fenda_MakeResultImage(uint8_t* frame, uint8_t* image)
{
    if (!HasFendaPlanes())
        return 0;
    if (m_frameInfo.fingerCount == 0) {
        std::fill(image, image + kFendaFinalSize, 255);
        return 0;
    }
    FendaPlanes& planes = m_fendaPlanes;
    uint8_t *P = planes.p.data(), *Q = planes.q.data(), *W = planes.w.data(), *S = planes.s.data();
    uint8_t* mask = m_pMaskPlane.data();

    Fenda_SmoothOutliers(frame);
    Fenda_ScaleToFinal(frame, W);
    std::memcpy(S, W, kFendaFinalSize);
    Fenda_TransposeImage(W, P);
    std::memcpy(W, P, kFendaPlaneSize);
    std::memcpy(Q, P, kFendaPlaneSize);
    MedianWithRightAndLower(Q, P);
    Fenda_StretchPlane(P);
    Fenda_ForegroundMask(P, mask, m_fendaRecord.areaMean, m_fendaRecord.referenceLevel, &m_fendaMaskWork);

    SubtractDarkLevel(S, m_frameInfo.darkLevel);
    Fenda_TransposeImage(S, W);
    ClearBackground(W, mask);
    TransposeBack(W, image);
    std::memcpy(W, image, kFendaFinalSize);
    Fenda_ApplyShadingTable(W, image);

    const uint8_t* table =
        m_pContrastTables.data() + size_t(ChooseContrastTable(image, m_pContrastTables.data())) * 256;
    for (int i = 0; i < kFendaFinalSize; ++i)
        W[i] = table[image[i]];
    Fenda_ProcessFinal(W, image);
    return 1;
}

} // namespace vx
