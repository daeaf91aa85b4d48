// FENDA per-frame analysis: the level statistics of the sensing area and the dark reference band, the
// bright centroid, and the finger-touch decision with its saturation check.
#include "imaging/vx_algorithm.h"

#include <algorithm>

namespace vx {

namespace {

// The device frame of type 8: Wr + 20 rows of Hr + 72 bytes.
constexpr int kBandColumns = 55;      // columns 0..54: the covered reference band
constexpr int kSensingColumn = 72;    // first column of the sensing area
constexpr int kSensingRow = 20;       // first row of the sensing area
constexpr int kBrightLevel = 10;      // samples above count toward the bright mean
constexpr int kSampleWeight = 4;      // type 8 samples every second row and column
constexpr int kBandSampleWeight = 16; // a band pixel stands for the same area

// Level classes 20..99, 100..179 and 180..254; -1 outside them.
int LevelClass(int v)
{
    if (v < 20 || v > 254)
        return -1;
    return v < 100 ? 0 : (v < 180 ? 1 : 2);
}

void CountClass(int v, int weight, int32_t& low, int32_t& mid, int32_t& high)
{
    switch (LevelClass(v)) {
    case 0:
        low += weight;
        break;
    case 1:
        mid += weight;
        break;
    case 2:
        high += weight;
        break;
    default:
        break;
    }
}

// Words 0..12, the statistics of one frame.
void ClearFrameWords(FendaExposureRecord& r)
{
    r.lowCount = r.midCount = r.highCount = 0;
    r.prevLowCount = r.prevMidCount = r.prevHighCount = 0;
    r.bandLowCount = r.bandMidCount = r.bandHighCount = 0;
    r.referenceLevel = r.prevAreaMean = r.areaMean = r.brightMean = 0;
}

int32_t Quotient(int64_t sum, int64_t count)
{
    return count > 0 ? int32_t(sum / count) : 0;
}

// The largest pixel below 60 of an 8 x 8 block (0 when none): the darkest corner is the dark level.
int CornerDarkLevel(const uint8_t* frame, int stride, int left, int top)
{
    int level = 0;
    for (int y = top; y < top + 8; ++y)
        for (int x = left; x < left + 8; ++x)
            if (frame[size_t(y) * stride + x] < 60)
                level = std::max<int>(level, frame[size_t(y) * stride + x]);
    return level;
}

struct Centroid
{
    int64_t sumX = 0, sumY = 0, count = 0;
};

Centroid BrightCentroid(const uint8_t* frame, int stride, int width, int height, int threshold)
{
    Centroid c;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (frame[size_t(y) * stride + x] > threshold) {
                c.sumX += x;
                c.sumY += y;
                ++c.count;
            }
    return c;
}

// Larger over smaller count in per cent; 0 when the smaller count is 0.
int64_t Ratio(int64_t a, int64_t b)
{
    const int64_t smaller = std::min(a, b);
    return smaller > 0 ? std::max(a, b) * 100 / smaller : 0;
}

} // namespace

void CVxAlgorithm::Fenda_FrameStatistics(const uint8_t* deviceFrame, FendaExposureRecord* record)
{
    if (m_pDeviceFrame.empty())
        return;
    FendaExposureRecord& r = *record;
    // The previous counts go too, so type 8 never counts steady frames; its other take rules still fire.
    ClearFrameWords(r);
    const int Wr = m_geom.raw.width, Hr = m_geom.raw.height;
    const int stride = Hr + kSensingColumn;
    int64_t bandSum = 0, areaSum = 0, brightSum = 0, brightCount = 0;
    int rows = 0;
    for (int y = kSensingRow; y < Wr + kSensingRow; y += 2, ++rows) {
        const uint8_t* row = deviceFrame + size_t(y) * stride;
        for (int x = 0; x < kBandColumns; ++x) {
            bandSum += row[x];
            CountClass(row[x], kBandSampleWeight, r.bandLowCount, r.bandMidCount, r.bandHighCount);
        }
        for (int x = kSensingColumn; x < kSensingColumn + Hr; x += 2) {
            const int v = row[x];
            areaSum += kSampleWeight * v;
            if (v > kBrightLevel) {
                brightSum += kSampleWeight * v;
                brightCount += kSampleWeight;
            }
            CountClass(v, kSampleWeight, r.lowCount, r.midCount, r.highCount);
        }
    }
    r.referenceLevel = Quotient(bandSum, int64_t(rows) * kBandColumns);
    r.areaMean = Quotient(areaSum, int64_t(Wr) * Hr);
    r.brightMean = Quotient(brightSum, brightCount);
    m_frameInfo.darkLevel = r.referenceLevel;
}

void CVxAlgorithm::Fenda9_PreviewStatistics(const uint8_t* frame, FendaExposureRecord* record)
{
    if (m_pDeviceFrame.empty())
        return;
    FendaExposureRecord& r = *record;
    const FendaExposureRecord previous = r;
    ClearFrameWords(r);
    r.prevLowCount = previous.lowCount;
    r.prevMidCount = previous.midCount;
    r.prevHighCount = previous.highCount;
    r.prevAreaMean = previous.areaMean;
    const int Wr = m_geom.raw.width, Hr = m_geom.raw.height;
    if (Wr < 8 || Hr < 8)
        return;

    const int dark = std::min({CornerDarkLevel(frame, Wr, 0, 0), CornerDarkLevel(frame, Wr, Wr - 8, 0),
                               CornerDarkLevel(frame, Wr, 0, Hr - 8), CornerDarkLevel(frame, Wr, Wr - 8, Hr - 8)});
    r.referenceLevel = dark;
    m_frameInfo.darkLevel = dark;
    int64_t areaSum = 0, areaCount = 0, brightSum = 0, brightCount = 0;
    for (int y = 0; y < Hr; y += 2)
        for (int x = 0; x < Wr; x += 2) {
            const int v = frame[size_t(y) * Wr + x];
            if (v != 0) {
                areaSum += v;
                ++areaCount;
            }
            if (v > kBrightLevel) {
                brightSum += v;
                ++brightCount;
            }
            CountClass(v, 1, r.lowCount, r.midCount, r.highCount);
        }
    r.areaMean = Quotient(areaSum, areaCount);
    r.brightMean = Quotient(brightSum, brightCount);
}

void CVxAlgorithm::Fenda_ExtractActiveArea(const uint8_t* frame, uint8_t* dst, int32_t* centroidX, int32_t* centroidY)
{
    if (m_pDeviceFrame.empty())
        return;
    const int Wr = m_geom.raw.width, Hr = m_geom.raw.height;
    const int stride = Wr + 20;
    for (int y = 0; y < Hr; ++y)
        std::copy(frame + size_t(y) * stride, frame + size_t(y) * stride + Wr, dst + size_t(y) * Wr);
    // The offsets are the device frame's border widths, although the turned frame's border lies right
    // of and below the sensing area; consumers compare successive centroids, so they stay.
    const Centroid c = BrightCentroid(frame, stride, Wr, Hr, m_fendaRecord.brightMean);
    *centroidX = c.count > 0 ? int32_t((c.sumX - 20 * c.count) / c.count) : 0;
    *centroidY = c.count > 0 ? int32_t((c.sumY - 72 * c.count) / c.count) : 0;
}

void CVxAlgorithm::Fenda9_RegionStatistics(const uint8_t* frame, int32_t* centroidX, int32_t* centroidY)
{
    if (m_pDeviceFrame.empty())
        return;
    const int Wr = m_geom.raw.width, Hr = m_geom.raw.height;
    const Centroid c = BrightCentroid(frame, Wr, Wr, Hr, m_fendaRecord.brightMean);
    *centroidX = Quotient(c.sumX, c.count);
    *centroidY = Quotient(c.sumY, c.count);
}

int32_t CVxAlgorithm::Fenda_IsFingerTouching(const uint8_t* image)
{
    if (m_pDeviceFrame.empty() || !Fenda_FingerSeemsPresent(m_fendaRecord))
        return 0;
    return Fenda_CompareSaturation(image) == 1 ? 0 : 1;
}

int32_t CVxAlgorithm::Fenda_CompareSaturation(const uint8_t* image)
{
    if (m_pSaturationReference.empty())
        return 0;
    const int Wr = m_geom.raw.width, Hr = m_geom.raw.height;
    // A: saturated where the empty platen saturates too (outside the central ellipse); B: elsewhere.
    int64_t a = 0, b = 0, left = 0, right = 0, top = 0, bottom = 0;
    for (int y = 0; y < Hr; ++y)
        for (int x = 0; x < Wr; ++x) {
            const size_t i = size_t(y) * Wr + x;
            if (image[i] != 255)
                continue;
            (m_pSaturationReference[i] == 255 ? a : b) += 1;
            (x < Wr / 2 ? left : right) += 1;
            (y < Hr / 2 ? top : bottom) += 1;
        }
    const int64_t kinds = Ratio(a, b), sides = Ratio(left, right), halves = Ratio(top, bottom);
    const bool unlikePlaten = kinds >= 250 || sides >= 400 || halves >= 400 || kinds < 1 || sides < 1 || halves < 1 ||
                              a < 1 || b < 1 || a + b >= 6000;
    return unlikePlaten ? 0 : 1;
}

void CVxAlgorithm::Fenda_BuildSaturationReference()
{
    if (m_pSaturationReference.empty())
        return;
    const int Wr = m_geom.raw.width, Hr = m_geom.raw.height;
    const int qx = Wr / 4, qy = Hr / 4;
    if (qx == 0 || qy == 0)
        return;
    for (int y = 0; y < Hr; ++y)
        for (int x = 0; x < Wr; ++x) {
            const int dx = x - Wr / 2, dy = y - Hr / 2;
            const float e = float(dx * dx) / float(qx * qx) + float(dy * dy) / float(qy * qy);
            m_pSaturationReference[size_t(y) * Wr + x] = int(e) >= 2 ? 255 : 0;
        }
}

} // namespace vx
