// The TUMAR result and preview images (device type 11). The result: the finger mask of the half-size frame,
// the background level under it as the floor of the tone step, the reconstruction, the lens remap, and the
// slap segmentation on the mask carried through the lens map. The preview: shading, white point and local
// equalisation of the quarter-size frame, enlarged and remapped through the lens.

#include "capture/main_capture.h"

#include "analysis/tumar_segmentation.h"
#include "analysis/wet_finger.h"
#include "imaging/vx_algorithm.h"

#include <algorithm>
#include <cstring>

namespace vx::capture {

namespace {

constexpr int kFloorLift = 15;   // the floor lies this far above the background's mean
constexpr int kMarkedFloor = 10; // floor level under the finger
constexpr int kFloorWindow = 25; // cells of the 5 x 5 window that smooths the floor at the finger's edge
constexpr int kGainFloor = 10;
constexpr int kRollGainFloor = 15;
constexpr int kResultMode = 2;
constexpr int kEnhancedPreview = 1;

// Without automatic contrast a bright frame is darkened before the reconstruction, by its brightness.
int DarkeningOf(int brightness)
{
    struct Step
    {
        int from, offset;
    };
    static constexpr Step kSteps[] = {{151, 50}, {131, 40}, {111, 30}, {101, 20}, {91, 10}};
    for (const Step& step : kSteps)
        if (brightness >= step.from)
            return step.offset;
    return 0;
}

// Both floor planes at the floor level; under the finger the first falls to the 5 x 5 mean of a plane that
// holds 10 there, so the floor slopes down over the finger's edge.
void FillFloorPlanes(const ReducedGeometry& g, const uint8_t* fingerMask, int floor, uint8_t* first, uint8_t* second)
{
    const size_t cells = size_t(g.PlaneSize());
    std::fill_n(first, cells, uint8_t(floor));
    std::fill_n(second, cells, uint8_t(floor));
    const auto inner = [&](auto visit) {
        for (int y = g.marginRow; y < g.paddedHeight - g.marginRow; ++y)
            for (int x = g.marginCol; x < g.paddedWidth - g.marginCol; ++x)
                visit(x, y, size_t(y) * size_t(g.paddedWidth) + size_t(x));
    };
    inner([&](int, int, size_t at) {
        if (fingerMask[at] == 255)
            second[at] = kMarkedFloor;
    });
    inner([&](int x, int y, size_t at) {
        if (second[at] != kMarkedFloor || fingerMask[at] != 255)
            return;
        int sum = 0;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                sum += second[size_t(y + dy) * size_t(g.paddedWidth) + size_t(x + dx)];
        first[at] = uint8_t(sum / kFloorWindow);
    });
}

// The half-size preview doubled: two rows of three source rows become four, with a softer corner. The last
// rows and columns, which no block reaches, are black.
void EnlargeHalf(const uint8_t* half, int width, int height, uint8_t* out)
{
    const int w = width / 2;
    // Blocks start at every even row below height / 2 - 2 and cover four rows each; columns likewise.
    const int rowsCovered = std::clamp(4 * ((height / 2 - 1) / 2), 0, height);
    const int columnsCovered = std::clamp(4 * ((w - 1) / 2), 0, width);
    std::memset(out + size_t(rowsCovered) * width, 0, size_t(height - rowsCovered) * width);
    for (int y = 0; y < rowsCovered; ++y)
        std::memset(out + size_t(y) * width + columnsCovered, 0, size_t(width - columnsCovered));
    for (int y = 0; y < height / 2 - 2; y += 2) {
        const uint8_t* a = half + size_t(y) * w;
        const uint8_t* b = a + w;
        const uint8_t* c = b + w;
        uint8_t* r0 = out + size_t(2 * y) * width;
        uint8_t* r1 = r0 + width;
        uint8_t* r2 = r1 + width;
        uint8_t* r3 = r2 + width;
        // Each output row of a block is four bytes, stored at once.
        const auto put = [](uint8_t* to, uint8_t p0, uint8_t p1, uint8_t p2, uint8_t p3) {
            const uint8_t quad[4] = {p0, p1, p2, p3};
            std::memcpy(to, quad, sizeof quad);
        };
        for (int x = 0; x < w - 2; x += 2) {
            const int o = 2 * x;
            put(r0 + o, a[x], a[x + 1], a[x + 1], a[x + 2]);
            put(r1 + o, b[x], b[x + 1], b[x + 1], b[x + 2]);
            put(r2 + o, b[x], b[x + 1], uint8_t((c[x + 1] + c[x + 2] + b[x + 1]) / 3),
                uint8_t((b[x + 2] + c[x + 2]) / 2));
            put(r3 + o, c[x], c[x + 1], uint8_t((c[x + 1] + c[x + 2]) / 2), c[x + 2]);
        }
    }
}

// The finger region of a roll: the whole roll window less its border.
void CoverRollWindow(FrameInfo& info, const FrameGeometry& g)
{
    info.roiLeft = 1;
    info.roiRight = g.cropWidth - 2;
    info.roiTop = 1;
    info.roiBottom = g.cropHeight - 2;
}

} // namespace

void CMainCapture::_MakeResultImage_Tumar(uint8_t* frame, uint8_t* image)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    CSBD_Alg& sbd = *a.m_pSbd;
    const FrameGeometry& g = m_DeviceInfo.geometry;
    const bool rolled = m_CaptureProps.request.imageType == 1;
    const ReducedGeometry& reduced = rolled ? a.m_geom.reducedRoll : a.m_geom.reducedFinal;
    uint8_t* w1 = a.m_pWorkImageB.data();
    uint8_t* w2 = a.m_pWorkImageC.data();

    // The finger, and the floor of the tone step from the background around it.
    sbd.m_pFloorPlane = a.m_pRawReadFrame.data();
    sbd.m_pFloorPlane2 = a.m_pRawReadFrame.data() + g.imageSize / 4;
    if (rolled)
        FindRolledFinger(frame);
    else
        FindFlatFingers(frame);
    sbd.m_nFloor = Seg_BackgroundMean(a, frame, a.m_pReducedMask.data()) + kFloorLift;
    FillFloorPlanes(reduced, a.m_pReducedMask.data(), sbd.m_nFloor, sbd.m_pFloorPlane, sbd.m_pFloorPlane2);

    // Reconstruction and lens.
    sbd.m_nGainMode = kResultMode;
    SetResultReconstructionLevels(sbd, m_CaptureProps);
    sbd.Process_Tumar(frame, w2);
    sbd.RemapAdaptive(w2, image);

    // Segments, on the mask and grey plane carried into the final geometry.
    std::fill(a.m_segments.images.begin(), a.m_segments.images.end(), uint8_t{0});
    std::fill(a.m_segmentsEx.images.begin(), a.m_segmentsEx.images.end(), uint8_t{0});
    const size_t cells = size_t(reduced.PlaneSize());
    Seg_MapMaskThroughLensMap(a, {w1, cells}, {w2, cells});
    const int found = rolled ? Seg_SegmentZoom2(a, {w1, cells}, {w2, cells}, image)
                             : Seg_SegmentSlap(a, {w1, cells}, {w2, cells}, image);
    const int segments = std::clamp(found, 0, kMaxSegments);
    if (m_CaptureProps.finishing.resultOption33)
        WetFinger_CheckInCapture(a, a.m_segments.images.data(), a.m_segments.width, a.m_segments.height, segments);
    InvertResultAndSegments(image, segments);
    m_Tumar.resultPending = 0;
}

// A rolled result's finger is found on the whole roll window, which is also its region.
void CMainCapture::FindRolledFinger(const uint8_t* frame)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    FrameInfo& info = a.m_frameInfo;
    int ignored = 0;
    info.brightness = a.Finger_DetectTumarZoom2(frame, &info.fingerArea, &info.centroidX, &info.centroidY, &ignored);
    CoverRollWindow(info, m_DeviceInfo.geometry);
}

// A flat result's fingers are masked on the half-size frame; without automatic contrast a bright frame is
// darkened by its brightness before the reconstruction.
void CMainCapture::FindFlatFingers(uint8_t* frame)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    CSBD_Alg& sbd = *a.m_pSbd;
    FrameInfo& info = a.m_frameInfo;
    const FrameGeometry& g = m_DeviceInfo.geometry;
    const int halfWidth = g.rawWidth / 2;
    for (int y = 0; y < g.rawHeight / 2; ++y)
        for (int x = 0; x < halfWidth; ++x)
            sbd.m_pFramePlane[size_t(y) * halfWidth + x] = frame[size_t(2 * y) * g.rawWidth + 2 * x];
    info.brightness = Finger_SegmentTumar(a, sbd.m_pFramePlane, &info.fingerArea, &info.centroidX, &info.centroidY);
    if (!(m_CaptureProps.request.captureOptions & CaptureOption::AutoContrast)) {
        const int offset = DarkeningOf(info.brightness);
        for (int i = 0; i < g.rawSize; ++i)
            frame[i] = uint8_t(std::max(frame[i] - offset, 0));
    }
}

void CMainCapture::_MakePreviewImage_Tumar(uint8_t* frame, uint8_t* image, int)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    CSBD_Alg& sbd = *a.m_pSbd;
    const FrameGeometry& g = m_DeviceInfo.geometry;
    uint8_t* w1 = a.m_pWorkImageB.data();
    uint8_t* w2 = a.m_pWorkImageC.data();
    if (m_CaptureProps.request.imageType == 1) {
        // The whole roll window, with the roll so far where property 31 or the held reference asks for it.
        CoverRollWindow(a.m_frameInfo, g);
        ShowRollInPreview(frame);
        sbd.ApplyGainCropped(frame, w1, kRollGainFloor);
        a.Image_StretchWhitePoint(w1, w2, g.cropSize, 0);
        sbd.RemapInvertedHalf(w2, image);
        return;
    }
    if (m_CaptureProps.finishing.property47Value == kEnhancedPreview) {
        sbd.ApplyGain(frame, w1, kGainFloor, 1);
        a.Image_StretchWhitePoint(w1, w2, g.rawSize / 4, kGainFloor);
        sbd.EqualizeLocalMean(w2, w1);
        EnlargeHalf(w1, g.rawWidth, g.rawHeight, w2);
        sbd.RemapInverted(w2, image);
        return;
    }
    // Only the finger's box is shown, the rest white. The box is in half raw-frame units.
    const FrameInfo& info = a.m_frameInfo;
    const int x0 = info.roiLeft * g.imageWidth / g.rawWidth, x1 = info.roiRight * g.imageWidth / g.rawWidth;
    const int y0 = info.roiTop * g.imageHeight / g.rawHeight, y1 = info.roiBottom * g.imageHeight / g.rawHeight;
    sbd.ApplyGain(frame, w1, kGainFloor, 0);
    a.Image_StretchWhitePoint(w1, w2, g.rawSize / 4, 0);
    sbd.RemapInvertedHalf(w2, w1);
    std::fill_n(image, g.imageSize, uint8_t{255});
    const int halfWidth = g.imageWidth / 2;
    if (x1 <= x0)
        return;
    for (int y = y0; y < y1; ++y) {
        const uint8_t* source = w1 + size_t(y) * halfWidth;
        uint8_t* top = image + size_t(2 * y) * g.imageWidth;
        for (int x = x0; x < x1; ++x)
            top[2 * x] = top[2 * x + 1] = source[x];
        std::memcpy(top + g.imageWidth + 2 * x0, top + 2 * x0, size_t(2 * (x1 - x0)));
    }
}

} // namespace vx::capture
