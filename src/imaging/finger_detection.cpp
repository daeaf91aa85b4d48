// Finger presence tests and detectors on reduced copies of the frame.
#include "imaging/finger_detection.h"

#include "imaging/image_steps.h"
#include "imaging/vx_algorithm.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace vx {

using namespace detection;

namespace {

// The detectors compare this with the count after BuildMask has applied the member's count rule,
// not with the raw number of mask cells. The two Zeph7 presence tests take their minimum from the
// caller instead.
constexpr int kMinimumCells = 100;
// ResetOutputs writes this to all four sides, and FindRegion overwrites a side only when it meets
// a qualifying line. A side that still holds 1 may therefore mean that nothing was found there.
constexpr int kNoRoi = 1;

// Presence tests: they find no region, so their margins stay unused.
constexpr Member kIsPresent{.correction = Correction::Gain};
// The correction only subtracts the offset, so no shading map is read. The finger statistics are
// cleared but not filled again, because a presence test ends at the mask.
constexpr Member kIsPresentType14{.source = Source::HalfModel,
                                  .correction = Correction::DarkOffset,
                                  .darkOffset = 10,
                                  .roiFrame = Source::HalfModel,
                                  .clearsStatistics = true,
                                  .writesPresentCount = true};
// Samples below 10 become 0 before the stretch, which keeps the dark level from reaching the very
// low mask threshold of 1 that RunPresence uses.
constexpr Member kIsPresentReduced{
    .correction = Correction::DarkShading, .darkOffset = 10, .clearsStatistics = true, .writesPresentCount = true};
constexpr Member kIsPresentZeph7 = kIsPresentReduced;
constexpr Member kIsPresentZeph7Zoom2{.source = Source::Cropped,
                                      .rollGeometry = true,
                                      .correction = Correction::DarkShading,
                                      .darkOffset = 10,
                                      .roiFrame = Source::Cropped,
                                      .clearsStatistics = true,
                                      .writesPresentCount = true};
// The dense count is stricter than the plain one: a mask cell with fewer than three set neighbours
// is dropped, so thin remains of the erosion do not add up to a finger.
constexpr Member kIsPresentTumar{.source = Source::HalfRaw,
                                 .correction = Correction::DarkShading,
                                 .darkOffset = 20,
                                 .countRule = CountRule::MoreThanThree,
                                 .roiFrame = Source::HalfRaw,
                                 .clearsStatistics = true};
constexpr Member kIsPresentTumarZoom2{.source = Source::Cropped,
                                      .rollGeometry = true,
                                      .correction = Correction::DarkShading,
                                      .darkOffset = 15,
                                      .countRule = CountRule::MoreThanThree,
                                      .roiFrame = Source::Cropped};
constexpr Member kIsPresentType4Zoom2 = kIsPresentZeph7Zoom2;

// Detectors.
constexpr Member kDetect{.correction = Correction::Gain,
                         .thresholdMax = 25,
                         .filter = Filter::AtLeastThreshold,
                         .margins = {30, 30, 30, 30}};
// The detectors of ORVELLO and the camera-type scanner: three halves of the mask count, and wide margins
// round the region.
constexpr Member CountScaledDetector(Source source, Source roiFrame)
{
    // FindRegion reads the four margins as left, right, top, bottom, here 70 pixels at the sides
    // and 90 above and below. They are pixels of roiFrame, not of the sampled source.
    return {.source = source,
            .thresholdMax = 250,
            .countRule = CountRule::ThreeHalves,
            .filter = Filter::AtLeastThreshold,
            .roiFrame = roiFrame,
            .margins = {70, 70, 90, 90}};
}
constexpr Member kOrvelloDetect = CountScaledDetector(Source::Raw, Source::Raw);
// The binned frame's region is still given in the pixels of the full frame.
constexpr Member kOrvelloDetectBinned = CountScaledDetector(Source::Binned, Source::Raw);
constexpr Member kDetectType14 = CountScaledDetector(Source::HalfModel, Source::HalfModel);

// The detectors of the film scanners' reduced planes, which also keep the finger statistics.
constexpr Member ShadedDetector(Source source, bool rollGeometry, int darkOffset, Source roiFrame)
{
    // The AboveNine filter applies to unstretched levels after the dark offset has gone, so it
    // does not follow the computed threshold. An edge of 1 caps the right and bottom sides at the
    // frame size minus 1.
    return {.source = source,
            .rollGeometry = rollGeometry,
            .correction = Correction::DarkShading,
            .darkOffset = darkOffset,
            .thresholdMax = 250,
            .filter = Filter::AboveNine,
            .roiFrame = roiFrame,
            .roiEdge = 1,
            .margins = {30, 36, 46, 46},
            .clearsStatistics = true,
            .fillsStatistics = true};
}
// Samples the full frame but reports the region in half-size pixels, so a caller must not apply
// the region to the raw frame without scaling it.
constexpr Member kDetectReduced = ShadedDetector(Source::Raw, false, 10, Source::HalfRaw);
constexpr Member kDetectReducedZoom2 = ShadedDetector(Source::Cropped, true, 10, Source::Cropped);
constexpr Member kDetectTumar = ShadedDetector(Source::HalfRaw, false, 20, Source::HalfRaw);
// Written out rather than built by ShadedDetector because it differs in more than its offset: it
// names no filter, its right margin is 30 instead of 36, and it does not ask for the finger
// statistics.
constexpr Member kDetectTumarZoom2{.source = Source::Cropped,
                                   .rollGeometry = true,
                                   .correction = Correction::DarkShading,
                                   .darkOffset = 15,
                                   .thresholdMax = 250,
                                   .roiFrame = Source::Cropped,
                                   .margins = {30, 30, 46, 46}};
constexpr Member kDetectValdorin{.correction = Correction::Valdorin,
                                 .thresholdMax = 250,
                                 .filter = Filter::AtLeastThreshold,
                                 .margins = {30, 30, 30, 30}};

// The zero defaults matter: FrameSize returns an empty size for a source it does not list, and
// HasInnerArea then stops the run before anything is sampled.
struct Size2
{
    int width = 0, height = 0;
};

// Serves two purposes: the size of the buffer that is sampled, where the width is also the row
// pitch, and the size of the frame in which the region is expressed. A wrong size here shifts both
// the samples and the region.
Size2 FrameSize(const CVxAlgorithm& e, Source source)
{
    const EngineGeometry& g = e.m_geom;
    switch (source) {
    case Source::Raw:
        return {g.raw.width, g.raw.height};
    case Source::HalfModel:
        return {g.halfRaw.width, g.halfRaw.height};
    case Source::HalfRaw:
        return {g.raw.width / 2, g.raw.height / 2};
    case Source::Cropped:
        return {g.crop.width, g.crop.height};
    case Source::Binned: {
        // The caller's binned buffer must match this divisor. With a raw width of 1600, level 1
        // expects rows of 400 samples and any other level rows of 800.
        const int s = e.m_pModel->state.tofLevel == 1 ? 4 : 2;
        return {g.raw.width / s, g.raw.height / s};
    }
    }
    return {};
}

// The pipeline's state for one call: the geometry in use and the engine's planes.
struct Pipeline
{
    // The pipeline owns nothing. It refers to the engine's geometry and reduced planes, so these
    // must not be resized or replaced during a call, and two calls on one engine cannot overlap.
    CVxAlgorithm& engine;
    const Member& member;
    const ReducedGeometry& g;
    Size2 source;
    uint8_t* reduced; // corrected, then stretched
    uint8_t* copy;    // corrected, unstretched
    uint8_t* mask;
    // A snapshot of the mask. The neighbourhood passes read from here and write to the mask, so a
    // cell already changed cannot influence the next one in the same pass.
    uint8_t* work;

    // Row and column are counted in the padded plane, so the first inner cell is (marginRow,
    // marginCol) and not (0, 0).
    size_t At(int r, int c) const { return size_t(r) * size_t(g.paddedWidth) + size_t(c); }
    int RowEnd() const { return g.marginRow + g.height; }
    int ColumnEnd() const { return g.marginCol + g.width; }
};

// The roll flag selects the geometry here and the matching stretch in Stretch; the two must agree,
// as both work on the same plane layout.
Pipeline MakePipeline(CVxAlgorithm& e, const Member& member)
{
    const ReducedGeometry& g = member.rollGeometry ? e.m_geom.reducedRoll : e.m_geom.reducedFinal;
    return {e,
            member,
            g,
            FrameSize(e, member.source),
            e.m_pReducedFrame.data(),
            e.m_pReducedCopy.data(),
            e.m_pReducedMask.data(),
            e.m_pMaskWork.data()};
}

// Runs before any early return, so a call that finds nothing still leaves a cleared region behind.
// The zeros are needed as well: the first mask pass only sets cells, and the 3 x 3 sums at the
// border read margin cells that sampling does not write. The unstretched copy needs no clearing,
// since Stretch overwrites it whole.
void ResetOutputs(Pipeline& p)
{
    const size_t plane = size_t(p.g.PlaneSize());
    std::memset(p.reduced, 0, plane);
    std::memset(p.mask, 0, plane);
    std::memset(p.work, 0, plane);
    FrameInfo& info = p.engine.m_frameInfo;
    info.roiLeft = info.roiRight = info.roiTop = info.roiBottom = kNoRoi;
    if (p.member.clearsStatistics) {
        p.engine.m_pSbd->m_nFingerMeanLevel = 0;
        p.engine.m_pSbd->m_nFingerPixelCount = 0;
    }
}

// The gain of the half-size shading map for a source pixel; 0 outside the map.
int HalfShadingGain(const CVxAlgorithm& e, Source source, int sr, int sc)
{
    const CSBD_Alg& sbd = *e.m_pSbd;
    const int mapWidth = sbd.m_raw.width / 2;
    // The map has one gain for 2 x 2 raw pixels, so raw coordinates are halved, while half-size
    // sources index it directly. A crop is taken as centred across the sensor: with raw width 1600
    // and crop width 800, crop column 0 reads map column (1600 - 800) / 4 = 200, which is raw
    // column 400.
    int row = sr / 2, column = sc / 2;
    if (source == Source::HalfRaw || source == Source::HalfModel) {
        row = sr;
        column = sc;
    } else if (source == Source::Cropped) {
        // The crop row is not taken into account: the gains are those of the sensor's top rows.
        column = (e.m_geom.raw.width - e.m_geom.crop.width) / 4 + sc / 2;
    }
    // The column needs its own test, because a column past the map's width would still give a
    // valid index, that of a gain in the next row. A row past the end is caught by the size test.
    const size_t index = size_t(row) * size_t(mapWidth) + size_t(column);
    return column < mapWidth && index < sbd.m_halfGain.size() ? sbd.m_halfGain[index] : 0;
}

// The sample of source row sr and column sc with the member's correction. The correction is a template
// argument so that the sampling loop of each correction holds no switch.
template <Correction kCorrection> int CorrectSample(const Pipeline& p, const uint8_t* frame, int sr, int sc)
{
    // The result may lie below 0 or above 255; SampleFrameWith clamps it before it is stored.
    const CVxAlgorithm& e = p.engine;
    const size_t index = size_t(sr) * size_t(p.source.width) + size_t(sc);
    if constexpr (kCorrection == Correction::None) {
        return frame[index];
    } else if constexpr (kCorrection == Correction::Gain) {
        const int v = frame[index];
        // A pixel without a gain entry gets 0 and passes unchanged. The gain is in 1024ths added
        // to the sample: a sample of 100 with gain 512 becomes 100 + 50 = 150.
        const int g = index < e.m_pRawGain.size() ? e.m_pRawGain[index] : 0;
        return v + ((g * v) >> 10); // rounded toward minus infinity
    } else if constexpr (kCorrection == Correction::DarkShading) {
        const int v = frame[index];
        // Returns before the gain is looked up, so shading cannot lift a sample that is under the
        // dark offset.
        if (v < p.member.darkOffset)
            return 0;
        // The gain multiplies the sample as it was before the offset came off. With offset 10, a
        // sample of 110 and gain 512 give 100 + 55 = 155.
        return v - p.member.darkOffset + (HalfShadingGain(e, p.member.source, sr, sc) * v) / 1024;
    } else if constexpr (kCorrection == Correction::DarkOffset) {
        const int v = frame[index];
        return v < p.member.darkOffset ? 0 : v - p.member.darkOffset;
    } else {
        // Flat type-2 frames in the sensor's own layout: column by column in reverse column order, the
        // background and the dark level taken off while sampling.
        const bool sensorLayout =
            e.m_pProps->finishing.rawImageMode != 0 && e.m_bRawDetectInput != 0 && e.m_pProps->request.imageType != 1;
        // The frame is read in ordinary row order unless all the layout conditions hold and a
        // background exists; in that case nothing is subtracted.
        if (!sensorLayout || e.m_pBackgroundFrame.empty())
            return frame[index];
        // Row and column swap roles, so the raw height is the pitch. For a raw frame 4 wide and 3
        // high, row 1 of column 0 is at (4 - 1 - 0) x 3 + 1 = 10. The background is read at the
        // same index and must have the same layout. The dark level comes from m_frameInfo, where
        // ResetOutputs leaves it untouched.
        const size_t turned = size_t(e.m_geom.raw.width - 1 - sc) * size_t(e.m_geom.raw.height) + size_t(sr);
        return int(frame[turned]) - int(e.m_pBackgroundFrame[turned]) - e.m_frameInfo.darkLevel;
    }
}

template <Correction kCorrection> void SampleFrameWith(Pipeline& p, const uint8_t* frame)
{
    const ReducedGeometry& g = p.g;
    // The source columns are the same on every row; found once, since a 64-bit division per cell is a
    // library call in a 32-bit build.
    std::vector<int> sourceColumns(size_t(std::max(g.width, 0)));
    // Nearest sample, truncated: with 200 cells over 1600 columns, cell 20 reads column 160 and
    // the last cell column 1592. Because c stays below g.width, the result stays below the source
    // width.
    for (int c = 0; c < g.width; ++c)
        sourceColumns[size_t(c)] = int(int64_t(c) * p.source.width / g.width);
    for (int r = g.marginRow; r < p.RowEnd(); ++r) {
        const int sr = int(int64_t(r - g.marginRow) * p.source.height / g.height);
        for (int c = g.marginCol; c < p.ColumnEnd(); ++c)
            p.reduced[p.At(r, c)] =
                steps::ClampByte(CorrectSample<kCorrection>(p, frame, sr, sourceColumns[size_t(c - g.marginCol)]));
    }
}

// A new correction needs a case here and a branch in CorrectSample, whose final else would
// otherwise handle it as Valdorin. A value without a case samples nothing and leaves the plane at
// zero.
void SampleFrame(Pipeline& p, const uint8_t* frame)
{
    switch (p.member.correction) {
    case Correction::None:
        return SampleFrameWith<Correction::None>(p, frame);
    case Correction::Gain:
        return SampleFrameWith<Correction::Gain>(p, frame);
    case Correction::DarkShading:
        return SampleFrameWith<Correction::DarkShading>(p, frame);
    case Correction::DarkOffset:
        return SampleFrameWith<Correction::DarkOffset>(p, frame);
    case Correction::Valdorin:
        return SampleFrameWith<Correction::Valdorin>(p, frame);
    }
}

void Stretch(Pipeline& p)
{
    // The copy must come first, because the stretch works in place. Thresholds, mask and region
    // use the stretched plane, while brightness, centroid and statistics use this copy.
    std::memcpy(p.copy, p.reduced, size_t(p.g.PlaneSize()));
    if (p.member.rollGeometry)
        p.engine.Image_StretchReducedZoom2(p.reduced);
    else
        p.engine.Image_StretchReduced(p.reduced);
}

// Mean of the stretched inner cells above 10, and how many there are.
void MeasureBrightCells(const Pipeline& p, Result& result)
{
    int64_t sum = 0;
    int count = 0;
    for (int r = p.g.marginRow; r < p.RowEnd(); ++r)
        for (int c = p.g.marginCol; c < p.ColumnEnd(); ++c) {
            const int v = p.reduced[p.At(r, c)];
            // Dark background is left out so that the mean describes the lit part and does not
            // fall when the finger covers less of the plane.
            if (v > 10) {
                sum += v;
                ++count;
            }
        }
    result.brightCells = count;
    result.stretchedMean = count > 0 ? int(sum / count) : 0;
}

// The cube keeps the threshold low for dim images and raises it quickly for bright ones. A mean of
// 60 gives 3, lifted to 5; a mean of 128 gives 32, which kDetect caps at 25; a mean of 255 gives
// 255, capped at 250 by the other detectors.
int DetectorThreshold(int mean, int thresholdMax)
{
    const double ratio = double(mean) / 255.0;
    return std::clamp(int(255.0 * ratio * ratio * ratio), 5, thresholdMax);
}

// Each inner cell of the plane, visited row by row with its row pointers, so that the loops over a row
// stay free of branches.
template <typename Visit> void ForEachInnerRow(const Pipeline& p, Visit visit)
{
    for (int r = p.g.marginRow; r < p.RowEnd(); ++r)
        visit(p.At(r, p.g.marginCol), p.g.width);
}

// First mask from the 3 x 3 means, then a closing of the gaps and an erosion; returns the count. A mean
// (truncated) at or over the threshold is a sum at or over nine times it, and a sum of 255s over three when
// divided by 255 is a sum of at least 4 x 255: the loops compare sums and divide nothing.
int BuildMask(Pipeline& p, int threshold)
{
    const int stride = p.g.paddedWidth;
    const size_t plane = size_t(p.g.PlaneSize());
    constexpr int kFourSet = 4 * 255;
    // With a threshold of 25 the limit is 225: a sum of 224 has the truncated mean 24 and fails,
    // and 225 passes. The sums reach one cell beyond the inner area, so both margins must be at
    // least 1.
    const int nineThreshold = 9 * threshold;
    ForEachInnerRow(p, [&](size_t first, int cells) {
        const uint8_t* q = p.reduced + first;
        uint8_t* out = p.mask + first;
        for (int c = 0; c < cells; ++c)
            out[c] = q[c] + steps::NeighbourSum(q + c, stride) >= nineThreshold ? 255 : out[c];
    });
    std::memcpy(p.work, p.mask, plane);
    ForEachInnerRow(p, [&](size_t first, int cells) {
        // Closes gaps between ridges: an unset cell is set when at least four of its eight
        // neighbours are. This comes before the erosion, which would otherwise widen each small
        // gap into a hole.
        const uint8_t* q = p.work + first;
        uint8_t* out = p.mask + first;
        for (int c = 0; c < cells; ++c)
            out[c] = q[c] < 255 && steps::NeighbourSum(q + c, stride) >= kFourSet ? 255 : out[c];
    });
    // A fresh snapshot is needed, since the erosion must see the filled gaps but not its own
    // results; reading the mask directly would let one cleared cell eat away the cells after it.
    std::memcpy(p.work, p.mask, plane);
    int count = 0;
    ForEachInnerRow(p, [&](size_t first, int cells) {
        const uint8_t* q = p.work + first;
        uint8_t* out = p.mask + first;
        for (int c = 0; c < cells; ++c) {
            const uint8_t* n = q + c;
            // Single & instead of && evaluates all nine tests without branching. Margin cells of
            // the mask are never set, so the outermost ring of inner cells always ends up cleared.
            // A solid 12 x 12 block shrinks to 10 x 10, just the 100 cells that kMinimumCells asks
            // for.
            const bool full = (n[0] != 0) & (n[-stride - 1] != 0) & (n[-stride] != 0) & (n[-stride + 1] != 0) &
                              (n[-1] != 0) & (n[1] != 0) & (n[stride - 1] != 0) & (n[stride] != 0) &
                              (n[stride + 1] != 0);
            out[c] = full ? 255 : 0;
            count += full;
        }
    });
    // The scaling lowers the real minimum: 67 cells give 201 / 2 = 100 and pass, while 66 give 99
    // and fail. The scaled number is also what the caller receives as the area.
    if (p.member.countRule == CountRule::ThreeHalves)
        return count * 3 / 2;
    if (p.member.countRule == CountRule::AllNine)
        return count;
    // Cells that are set and have more than three set cells around them, themselves included.
    int dense = 0;
    // Here the eroded mask itself can be read, because nothing is written in this pass. Each cell
    // of a 2 x 2 block reaches 4 x 255 and counts; three cells in a line reach at most 765 and do
    // not.
    ForEachInnerRow(p, [&](size_t first, int cells) {
        const uint8_t* q = p.mask + first;
        for (int c = 0; c < cells; ++c)
            dense += (q[c] == 255) & (q[c] + steps::NeighbourSum(q + c, stride) >= kFourSet);
    });
    return dense;
}

// The value tested is the unstretched one, although the threshold was derived from the stretched
// mean. Only AtLeastThreshold looks at the threshold.
bool PassesFilter(Filter filter, int u, int threshold)
{
    switch (filter) {
    case Filter::AtLeastThreshold:
        return u >= threshold;
    case Filter::AboveNine:
        return u > 9;
    case Filter::None:
        return true;
    }
    return false;
}

// Brightness and centroid of the mask's unstretched values; the centroid keeps the plane's margin.
void MeasureFinger(Pipeline& p, int threshold, Result& result)
{
    std::memcpy(p.work, p.mask, size_t(p.g.PlaneSize()));
    // Cell positions are multiplied by the divisor before averaging, which keeps precision that
    // averaging whole cells would lose: columns 10 to 13 with divisor 4 give 184 / 4 = 46.
    const int d = p.g.divisor;
    int64_t sum = 0, sumX = 0, sumY = 0, statisticsSum = 0;
    int counted = 0, statisticsCount = 0;
    for (int r = p.g.marginRow; r < p.RowEnd(); ++r)
        for (int c = p.g.marginCol; c < p.ColumnEnd(); ++c) {
            const size_t i = p.At(r, c);
            if (p.work[i] == 0)
                continue;
            const int u = p.copy[i];
            // The statistics are gathered before the filter, so they cover the whole mask, while
            // brightness and centroid cover only the cells that pass.
            statisticsSum += u;
            ++statisticsCount;
            if (!PassesFilter(p.member.filter, u, threshold))
                continue;
            sum += u;
            sumX += int64_t(d) * c;
            sumY += int64_t(d) * r;
            ++counted;
        }
    if (p.member.fillsStatistics) {
        p.engine.m_pSbd->m_nFingerMeanLevel = statisticsCount > 0 ? int(statisticsSum / statisticsCount) : 0;
        p.engine.m_pSbd->m_nFingerPixelCount = statisticsCount;
    }
    // The result keeps its initial values when no cell passes, and RunDetector recognises that
    // case from them. The statistics above have been stored by then.
    if (counted == 0)
        return;
    result.centroidX = int(sumX / counted);
    result.centroidY = int(sumY / counted);
    result.brightness = int(sum / counted);
}

// Counts cells of the stretched plane rather than of the mask, so the region can reach past the
// eroded finger cells. Six cells at the threshold are enough; isolated bright specks are not.
bool ColumnQualifies(const Pipeline& p, int c, int threshold)
{
    int n = 0;
    for (int r = p.g.marginRow; r < p.RowEnd(); ++r)
        n += p.reduced[p.At(r, c)] >= threshold;
    return n > 5;
}

bool RowQualifies(const Pipeline& p, int r, int threshold)
{
    int n = 0;
    for (int c = p.g.marginCol; c < p.ColumnEnd(); ++c)
        n += p.reduced[p.At(r, c)] >= threshold;
    return n > 5;
}

void FindRegion(const Pipeline& p, int threshold)
{
    // Cells are mapped to the pixels of roiFrame, which need not be the frame that was sampled.
    const Size2 frame = FrameSize(p.engine, p.member.roiFrame);
    const ReducedGeometry& g = p.g;
    const int* margin = p.member.margins;
    const int edge = p.member.roiEdge;
    FrameInfo& info = p.engine.m_frameInfo;
    for (int c = g.marginCol; c < p.ColumnEnd(); ++c)
        if (ColumnQualifies(p, c, threshold)) {
            // With 200 cells over 1600 pixels and a margin of 30, cell 20 gives 160 - 30 = 130.
            // Cell 2 gives 16 - 30 = -14, which is raised to 1.
            info.roiLeft = std::max(1, (c - g.marginCol) * frame.width / g.width - margin[0]);
            break;
        }
    for (int c = p.ColumnEnd(); c >= g.marginCol; --c)
        if (ColumnQualifies(p, c, threshold)) {
            // In the same example cell 190 gives 1520 + 30 = 1550, and cell 198 gives 1614, which
            // is cut to 1600 minus the edge.
            info.roiRight = std::min(frame.width - edge, (c - g.marginCol) * frame.width / g.width + margin[1]);
            break;
        }
    for (int r = g.marginRow; r < p.RowEnd(); ++r)
        if (RowQualifies(p, r, threshold)) {
            // Rows scale by the frame's height and the plane's height, independently of the
            // columns.
            info.roiTop = std::max(1, (r - g.marginRow) * frame.height / g.height - margin[2]);
            break;
        }
    for (int r = p.RowEnd(); r > g.marginRow; --r)
        if (RowQualifies(p, r, threshold)) {
            info.roiBottom = std::min(frame.height - edge, (r - g.marginRow) * frame.height / g.height + margin[3]);
            break;
        }
}

// Protects the divisions by the inner width and height in sampling and in FindRegion. It has to be
// asked after ResetOutputs, so that a refusal also clears the old results.
bool HasInnerArea(const Pipeline& p)
{
    return p.g.width > 0 && p.g.height > 0 && p.source.width > 0 && p.source.height > 0;
}

// Stops once the mask is counted, so there is no centroid or brightness. Even so it resets the
// engine's region and overwrites the shared reduced planes, which means that the results of an
// earlier detector do not survive a presence test.
int RunPresence(CVxAlgorithm& engine, const Member& member, const uint8_t* frame, int minimum)
{
    Pipeline p = MakePipeline(engine, member);
    ResetOutputs(p);
    int count = 0;
    if (HasInnerArea(p)) {
        SampleFrame(p, frame);
        Stretch(p);
        // A threshold of 1 accepts a cell as soon as its 3 x 3 sum reaches 9, so the dark
        // correction and the stretch decide what counts as lit.
        count = BuildMask(p, 1);
    }
    const bool present = count >= minimum;
    // Stores 0 rather than the short count when the minimum is missed, so a nonzero presentCount
    // means that a finger was reported.
    if (member.writesPresentCount)
        engine.m_frameInfo.presentCount = present ? count : 0;
    return present ? 1 : 0;
}

// Each stage feeds the next: the stretched mean sets the threshold, the threshold builds the mask,
// and the mask selects the cells to measure. An early return hands back what has been found so
// far, and the region is searched only after the finger has been measured.
Result RunDetector(CVxAlgorithm& engine, const Member& member, const uint8_t* frame, int32_t* area)
{
    Pipeline p = MakePipeline(engine, member);
    ResetOutputs(p);
    Result result;
    *area = 0;
    if (!HasInnerArea(p))
        return result;
    SampleFrame(p, frame);
    Stretch(p);
    MeasureBrightCells(p, result);
    if (result.brightCells == 0)
        return result;
    const int threshold = DetectorThreshold(result.stretchedMean, member.thresholdMax);
    result.count = BuildMask(p, threshold);
    *area = result.count;
    // The area has already been written, so a caller can see a small nonzero area although no
    // finger was measured.
    if (result.count < kMinimumCells)
        return result;
    MeasureFinger(p, threshold, result);
    // Both tests are needed. A measured finger can have a mean that truncates to 0, but its
    // centroid is not negative, so it still goes on to the region search.
    if (result.brightness == 0 && result.centroidX < 0)
        return result;
    FindRegion(p, threshold);
    return result;
}

// Both centroid pointers must be valid, as must the area pointer in RunDetector; only the outputs
// that go through ReportExtra may be null.
int32_t Report(const Result& r, int32_t* centroidX, int32_t* centroidY)
{
    *centroidX = r.centroidX;
    *centroidY = r.centroidY;
    return r.brightness;
}

void ReportExtra(int32_t* out, int value)
{
    if (out != nullptr)
        *out = value;
}

} // namespace

// The second argument is ignored here and in the other presence tests that leave it unnamed; they
// use kMinimumCells.
int32_t CVxAlgorithm::Finger_IsPresent(const uint8_t* frame, int32_t)
{
    return RunPresence(*this, kIsPresent, frame, kMinimumCells);
}
int32_t CVxAlgorithm::Finger_IsPresentType14(const uint8_t* halfFrame, int32_t)
{
    return RunPresence(*this, kIsPresentType14, halfFrame, kMinimumCells);
}
int32_t CVxAlgorithm::Finger_IsPresentReduced(const uint8_t* frame, int32_t)
{
    return RunPresence(*this, kIsPresentReduced, frame, kMinimumCells);
}
// The caller's minimum is used as given and is inclusive: with a minimum of 150, a count of 150 is
// present and 149 is not.
int32_t CVxAlgorithm::Finger_IsPresentZeph7(const uint8_t* frame, int32_t minimum)
{
    return RunPresence(*this, kIsPresentZeph7, frame, minimum);
}
int32_t CVxAlgorithm::Finger_IsPresentZeph7Zoom2(const uint8_t* croppedFrame, int32_t minimum)
{
    return RunPresence(*this, kIsPresentZeph7Zoom2, croppedFrame, minimum);
}
int32_t CVxAlgorithm::Finger_IsPresentTumar(const uint8_t* halfFrame, int32_t)
{
    return RunPresence(*this, kIsPresentTumar, halfFrame, kMinimumCells);
}
int32_t CVxAlgorithm::Finger_IsPresentTumarZoom2(const uint8_t* croppedFrame, int32_t)
{
    return RunPresence(*this, kIsPresentTumarZoom2, croppedFrame, kMinimumCells);
}
// Same sampling and correction as the Zeph7 zoom test, but with the fixed minimum of 100 cells.
int32_t CVxAlgorithm::Finger_IsPresentType4Zoom2(const uint8_t* croppedFrame, int32_t)
{
    return RunPresence(*this, kIsPresentType4Zoom2, croppedFrame, kMinimumCells);
}

int32_t CVxAlgorithm::Finger_Detect(const uint8_t* frame, int32_t* area, int32_t* centroidX, int32_t* centroidY)
{
    return Report(RunDetector(*this, kDetect, frame, area), centroidX, centroidY);
}
int32_t CVxAlgorithm::Orvello_DetectFinger(const uint8_t* frame, int32_t* area, int32_t* centroidX, int32_t* centroidY)
{
    return Report(RunDetector(*this, kOrvelloDetect, frame, area), centroidX, centroidY);
}
// The frame must already be binned by the factor that FrameSize derives from tofLevel. The region
// left in m_frameInfo can be applied to the full raw frame directly.
int32_t CVxAlgorithm::Orvello_DetectFingerBinned(const uint8_t* frame, int32_t* area, int32_t* centroidX,
                                                 int32_t* centroidY)
{
    return Report(RunDetector(*this, kOrvelloDetectBinned, frame, area), centroidX, centroidY);
}
int32_t CVxAlgorithm::Finger_DetectType14(const uint8_t* halfFrame, int32_t* area, int32_t* centroidX,
                                          int32_t* centroidY, int32_t* brightCount)
{
    const Result r = RunDetector(*this, kDetectType14, halfFrame, area);
    // Written even when no finger is found, so the caller can tell a dark frame with 0 bright
    // cells from a lit one whose mask was too small.
    ReportExtra(brightCount, r.brightCells);
    return Report(r, centroidX, centroidY);
}
int32_t CVxAlgorithm::Finger_DetectReduced(const uint8_t* frame, int32_t* area, int32_t* centroidX, int32_t* centroidY,
                                           int32_t* stretchedMean, int32_t* brightCount)
{
    const Result r = RunDetector(*this, kDetectReduced, frame, area);
    ReportExtra(stretchedMean, r.stretchedMean);
    ReportExtra(brightCount, r.brightCells);
    return Report(r, centroidX, centroidY);
}
int32_t CVxAlgorithm::Finger_DetectReducedZoom2(const uint8_t* croppedFrame, int32_t* area, int32_t* centroidX,
                                                int32_t* centroidY, int32_t* stretchedMean)
{
    const Result r = RunDetector(*this, kDetectReducedZoom2, croppedFrame, area);
    ReportExtra(stretchedMean, r.stretchedMean);
    return Report(r, centroidX, centroidY);
}
// Expects a frame of half the raw width and height. Besides the outputs, the mean level and cell
// count of the finger are left in m_pSbd.
int32_t CVxAlgorithm::Finger_DetectTumar(const uint8_t* halfFrame, int32_t* area, int32_t* centroidX,
                                         int32_t* centroidY, int32_t* stretchedMean)
{
    const Result r = RunDetector(*this, kDetectTumar, halfFrame, area);
    ReportExtra(stretchedMean, r.stretchedMean);
    return Report(r, centroidX, centroidY);
}
int32_t CVxAlgorithm::Finger_DetectTumarZoom2(const uint8_t* croppedFrame, int32_t* area, int32_t* centroidX,
                                              int32_t* centroidY, int32_t* stretchedMean)
{
    const Result r = RunDetector(*this, kDetectTumarZoom2, croppedFrame, area);
    ReportExtra(stretchedMean, r.stretchedMean);
    return Report(r, centroidX, centroidY);
}
// Which layout the frame is read in depends on the engine's request and finishing settings, so
// these must be set for this frame before the call.
int32_t CVxAlgorithm::Finger_DetectValdorin(const uint8_t* frame, int32_t* area, int32_t* centroidX, int32_t* centroidY)
{
    return Report(RunDetector(*this, kDetectValdorin, frame, area), centroidX, centroidY);
}

} // namespace vx
