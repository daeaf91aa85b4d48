// The frame pipeline of the VALDORIN family: the frame read of types 2, 3 and 4, the per-frame analysis with
// the background frame taken with the film off, the platen test, the contrast (exposure and gain code) and
// the preview and result images.

#include "capture/main_capture.h"

#include "analysis/engine_binding.h"
#include "capture/capture_levels.h"
#include "imaging/vx_algorithm.h"

#include "VexoriaStatus.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vx::capture {

namespace {

constexpr int kFramePipe = 4;
constexpr uint32_t kFrameReadTimeoutMs = 5000;
constexpr int kEmptyPassesAllowed = 2; // a pass that brings nothing fails the frame from the third pass on
constexpr int kFirmwareWithDefectTable = 0x10003;
constexpr int kFirmwareWithLinearGain = 0x10005;
constexpr int kEmptyFrameLevelCount = 100;
constexpr int kFilmOn = 1;
constexpr int kFilmOff = 2;
constexpr int kEnhancementThreshold = 27;
constexpr int kPlatenClearAfterFrames = 2;
constexpr int kImageTypeRolled = 1;
constexpr int kStartFilmLevel = 11;
constexpr uint8_t kFpgaFrameBytes[] = {0x07, 0x08, 0x09};
constexpr uint8_t kFpgaValdorinFilm = 0x25;

// Contrast levels below this one shorten the exposure; from it up the gain code steps.
constexpr int kFullExposureLevel = 11;
constexpr uint8_t kFpgaExposure[] = {0x2C, 0x2D, 0x2E}; // bits 16..23, 8..15, 0..7
constexpr int kFullExposure = 480000;
constexpr uint8_t kImageSensor = 0x92;
constexpr uint16_t kSensorExposureHigh = 0x2077;
constexpr uint16_t kSensorExposureLow = 0x2078;
constexpr int kType4FullExposure = 0x0700;

} // namespace

// ---- Frame read ----

// Reads `count` bytes in passes; 0 or -300.
int CMainCapture::ReadFramePasses(uint8_t* destination, int count)
{
    m_transport.frameReadBusy = true;
    int offset = 0;
    for (int pass = 0; offset < count; ++pass) {
        uint32_t read = 0;
        if (m_transport.BulkIn(kFramePipe, destination + offset, count - offset, &read, kFrameReadTimeoutMs) !=
                VXRA_OK ||
            (read == 0 && pass >= kEmptyPassesAllowed))
            break;
        offset += static_cast<int>(read);
    }
    m_transport.frameReadBusy = false;
    return offset == count ? VXRA_OK : VXRA_ERR_ACQUISITION;
}

// Types 2 and 4 keep the frame as sent; type 3 is turned upright here (its lines are columns, bottom to top).
int CMainCapture::_GetOneFrameImage_Valdorin(uint8_t* destination, int count)
{
    if (destination == nullptr)
        return VXRA_ERR_ACQUISITION;
    if (m_DeviceInfo.identity.deviceType != kDeviceTypeValdorinRoic)
        return ReadFramePasses(destination, count);
    uint8_t* work = m_pAlgorithm->m_pWorkImageA.data();
    if (const int status = ReadFramePasses(work, count); status != VXRA_OK)
        return status;
    const int width = m_DeviceInfo.geometry.imageWidth;
    const int height = m_DeviceInfo.geometry.imageHeight;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            destination[static_cast<size_t>(height - 1 - y) * width + (width - 1 - x)] =
                work[static_cast<size_t>(x) * height + y];
    return VXRA_OK;
}

// ---- Analysis ----

// The first frame of a capture is taken with the film off: it is the background of every later frame.
bool CMainCapture::TakeValdorinBackground(const uint8_t* frame, uint8_t* image, int size)
{
    if (m_Capture.frameCounter != 0 || m_CaptureProps.sensor.leOperationMode != kFilmOff)
        return false;
    CVxAlgorithm& a = *m_pAlgorithm;
    std::memcpy(a.m_pBackgroundFrame.data(), frame, static_cast<size_t>(m_DeviceInfo.geometry.rawSize));
    std::fill(image, image + size, uint8_t{0});
    m_CaptureProps.sensor.leOperationMode = kFilmOn;
    _SetLEOperationMode(kFilmOn);
    return true;
}

// Finger detection on the background-free frame of types 2 and 3; the count goes into FrameInfo.
void CMainCapture::DetectValdorinFinger(const uint8_t* input)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    FrameInfo& info = a.m_frameInfo;
    info.brightness = a.Finger_DetectValdorin(input, &info.fingerArea, &info.centroidX, &info.centroidY);
    info.fingerCount = Seg_CountFingers(a);
}

// A frame whose reduced plane holds no grey level 2..254 at least 100 times shows nothing but noise.
bool CMainCapture::ValdorinFrameLooksEmpty() const
{
    const CVxAlgorithm& a = *m_pAlgorithm;
    const ReducedGeometry& g = a.m_geom.reducedFinal;
    std::array<int, 256> histogram{};
    for (int r = g.marginRow; r < g.marginRow + g.height; ++r)
        for (int c = g.marginCol; c < g.marginCol + g.width; ++c)
            ++histogram[a.m_pReducedFrame[static_cast<size_t>(r) * g.paddedWidth + c]];
    return std::none_of(histogram.begin() + 2, histogram.end() - 1, [](int n) { return n >= kEmptyFrameLevelCount; });
}

void CMainCapture::AnalyseValdorinType2(uint8_t* frame, uint8_t* image)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    const FrameGeometry& g = m_DeviceInfo.geometry;
    uint8_t* second = a.m_pWorkImageB.data();
    const bool asSent = m_CaptureProps.request.imageType != kImageTypeRolled && m_CaptureProps.finishing.rawImageMode;
    a.Image_EstimateDarkLevelBackground(frame);
    if (asSent) {
        a.m_bRawDetectInput = 1;
        DetectValdorinFinger(frame);
        std::memcpy(image, frame, static_cast<size_t>(g.rawSize));
        return;
    }
    a.Image_SubtractBackgroundRotate(frame, second, g.rawWidth, g.rawHeight);
    a.m_bRawDetectInput = 0;
    DetectValdorinFinger(second);
    if (ValdorinFrameLooksEmpty()) {
        std::fill(second, second + g.rawSize, uint8_t{0});
        FrameInfo& info = a.m_frameInfo;
        info.fingerArea = info.roiLeft = info.roiRight = info.roiTop = info.roiBottom = 0;
    }
    if (m_DeviceInfo.identity.firmwareVersion >= kFirmwareWithDefectTable)
        a.Image_CorrectDefectPixels(second, image);
    else
        a.Image_ClearNoiseOutsideFinger(second, image, g.rawWidth, g.rawHeight);
}

void CMainCapture::AnalyseValdorinType3(const uint8_t* frame, uint8_t* image)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    const FrameGeometry& g = m_DeviceInfo.geometry;
    uint8_t* second = a.m_pWorkImageB.data();
    a.Image_EstimateDarkLevelCorners(frame);
    a.Image_SubtractBackgroundColumns(frame, second, g.rawWidth, g.rawHeight);
    RemoveColumnOffsets(second, image, g.rawWidth, g.rawHeight);
    a.m_bRawDetectInput = 0;
    DetectValdorinFinger(image);
}

// Manual contrast: the stability rule decides; automatic contrast: the contrast rule steps the level and
// decides. Either way the level goes to the sensor.
int CMainCapture::RunValdorinContrastRule()
{
    CaptureProperties& props = m_CaptureProps;
    if (!(props.request.captureOptions & CaptureOption::AutoContrast))
        return RunStabilityRule();
    const int ready = m_pAlgorithm->Exposure_ControlType4(props.light.lightRange402[1], props.light.lightRange402[0],
                                                          &props, FrameMilliseconds());
    _SetContrast(props.sensor.contrast, 1, 0);
    return ready;
}

int CMainCapture::_AnalyzeImage_Valdorin(uint8_t* frame, uint8_t* image, int* take)
{
    *take = 0;
    if (TakeValdorinBackground(frame, image, m_DeviceInfo.geometry.rawSize))
        return 0; // one white preview; the next frame is analysed
    if (m_DeviceInfo.identity.deviceType == kDeviceTypeValdorinRoic)
        AnalyseValdorinType3(frame, image);
    else
        AnalyseValdorinType2(frame, image);
    const int rollTake = TrackPlatenAndCount(m_pAlgorithm->m_frameInfo.fingerCount, kPlatenClearAfterFrames);
    const int ready = RunValdorinContrastRule();
    *take = rollTake >= 0 ? rollTake : ready;
    EvaluateQuality(take);
    return 0;
}

// ---- Platen ----

int CMainCapture::_IsClearPlaten_Valdorin(const uint8_t* frame)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    const FrameGeometry& g = m_DeviceInfo.geometry;
    uint8_t* work = a.m_pWorkImageA.data();
    uint8_t* second = a.m_pWorkImageB.data();
    a.Image_EstimateDarkLevelCorners(frame);
    a.Image_SubtractBackgroundColumns(frame, second, g.rawWidth, g.rawHeight);
    RemoveColumnOffsets(second, work, g.rawWidth, g.rawHeight);
    DetectValdorinFinger(work);
    if (a.m_frameInfo.fingerCount != 0)
        return 0;
    a.m_fingerBlobs.clear();
    return 1;
}

// ---- Capture start ----

// The film level of every start (these types have no voltage control, so it is only stored), the film off
// so that the first frame becomes the background, and the film-driver levels of the balance.
void CMainCapture::PrepareValdorinStart()
{
    _SetLEVoltage(kStartFilmLevel);
    m_CaptureProps.sensor.leVoltage = kStartFilmLevel;
    m_CaptureProps.sensor.leOperationMode = kFilmOff;
    RestoreValdorinDriverLevels();
    std::fill(m_pAlgorithm->m_pBackgroundFrame.begin(), m_pAlgorithm->m_pBackgroundFrame.end(), uint8_t{0});
    _SetLEOperationMode(kFilmOff);
}

int CMainCapture::IsFrameSizeChanged(int frameBytes)
{
    int value = 0;
    for (int i = 2; i >= 0; --i) {
        uint8_t byte = 0;
        if (_ReadFpgaRegister(static_cast<uint8_t>(kFpgaFrameBytes[i]), &byte, kFrameReadTimeoutMs) != VXRA_OK)
            return 0;
        value = value << 8 | byte;
    }
    return value != frameBytes ? 1 : 0;
}

// ---- Contrast ----

// Below level 11 the exposure is shortened and the gain stays; from 11 up the exposure is full and the gain
// code steps.
int CMainCapture::_SetContrast_Valdorin(int level, int alternate)
{
    if (m_DeviceInfo.identity.deviceType == kDeviceTypeValdorin2) {
        const int exposure = level < kFullExposureLevel
                                 ? static_cast<int>(1792.0 - (kFullExposureLevel - level) * 124.1)
                                 : kType4FullExposure;
        if (const int status = _I2CWrite16(kImageSensor, kSensorExposureHigh, static_cast<uint8_t>(exposure >> 8));
            status != VXRA_OK)
            return status;
        if (const int status = _I2CWrite16(kImageSensor, kSensorExposureLow, static_cast<uint8_t>(exposure & 0xFF));
            status != VXRA_OK)
            return status;
        return _WriteGainCode(static_cast<uint8_t>(_GetGainCode(std::max(level, kFullExposureLevel), 0)));
    }
    const bool older = m_DeviceInfo.identity.firmwareVersion < kFirmwareWithLinearGain;
    const int exposure = level >= kFullExposureLevel ? kFullExposure
                         : older                     ? (level + 5) * 30000
                                                     : 34545 * level + 100000;
    for (int i = 0; i < 3; ++i)
        if (const int status = _WriteFpgaRegister(kFpgaExposure[i], static_cast<uint8_t>(exposure >> (16 - 8 * i)));
            status != VXRA_OK)
            return status;
    if (level < kFullExposureLevel)
        return VXRA_OK;
    return _WriteGainCode(static_cast<uint8_t>(_GetGainCode(level, alternate)));
}

// ---- Images ----

void CMainCapture::_UpdateEnhancementLevel(int threshold)
{
    const FrameInfo& info = m_pAlgorithm->m_frameInfo;
    m_Capture.enhancementLevel =
        NextEnhancementLevel(m_Capture.enhancementLevel, info.brightness, m_CaptureProps.finishing.enhanceOffset,
                             m_CaptureProps.sensor.contrast, threshold, info.stepGate);
}

void CMainCapture::_MakePreviewImage_Valdorin(uint8_t* frame, uint8_t* image, int take)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    const FrameGeometry& g = m_DeviceInfo.geometry;
    uint8_t* work = a.m_pWorkImageA.data();
    uint8_t* second = a.m_pWorkImageB.data();
    uint8_t* third = a.m_pWorkImageC.data();
    if (m_CaptureProps.request.imageType == kImageTypeRolled) {
        SpanWholeFrame();
        ShowRollInPreview(frame);
    }
    switch (m_CaptureProps.finishing.previewLevel) {
    case 0:
        InvertImage(frame, image, g.imageSize);
        break;
    case 1:
        a.Image_ApplyGainInRoi(frame, image);
        InvertImage(image, image, g.imageSize);
        break;
    case 2:
        _UpdateEnhancementLevel(kEnhancementThreshold);
        a.Image_ApplyGainInRoi(frame, second);
        a.Image_ApplyContrastTable(second, third, m_Capture.enhancementLevel);
        a.Image_SmoothInRoi(third, work);
        if (!take) {
            InvertImage(work, image, g.imageSize);
            break;
        }
        a.Image_StretchWhitePoint(work, second, g.imageSize, m_CaptureProps.finishing.enhanceOffset);
        a.Image_SmoothInRoi(second, image);
        InvertImage(image, image, g.imageSize);
        break;
    default:
        break;
    }
}

// The result of types 2 and 3: flat field, contrast table, white point and the final enhancement, then the
// segmentation and the turn to dark ridges on white.
void CMainCapture::_MakeResultImage_Valdorin(uint8_t* frame, uint8_t* result)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    const FrameGeometry& g = m_DeviceInfo.geometry;
    uint8_t* work = a.m_pWorkImageA.data();
    uint8_t* second = a.m_pWorkImageB.data();
    const int enhance = m_CaptureProps.finishing.enhanceOffset;
    if (m_CaptureProps.finishing.rawImageMode && m_CaptureProps.request.imageType != kImageTypeRolled) {
        std::memcpy(second, frame, static_cast<size_t>(g.rawSize));
        a.Image_SubtractBackgroundRotate(second, frame, g.rawWidth, g.rawHeight);
    }
    a.Image_ApplyGainInRoi(frame, work);
    const int table = a.Image_SelectContrastTable(work, second, g.rawSize, enhance, m_Capture.enhancementLevel);
    a.Image_ApplyContrastTable(work, second, table);
    a.Image_StretchWhitePoint(second, work, g.imageSize, enhance);
    a.Image_EnhanceFinal(work, result, second);
    SegmentAndInvert(result);
}

} // namespace vx::capture

namespace vx::capture {

// ---- Type 4 ----

namespace {

constexpr int kPresenceMinimum = 100;
constexpr int kPreviewGainFloor = 5;

} // namespace

// Type 4 sends W lines of H bytes; the frame buffer holds the upright frame from here on.
void CMainCapture::TurnType4Frame(uint8_t* frame)
{
    const FrameGeometry& g = m_DeviceInfo.geometry;
    uint8_t* turned = m_pAlgorithm->m_pWorkImageB.data();
    for (int y = 0; y < g.rawHeight; ++y)
        for (int x = 0; x < g.rawWidth; ++x)
            turned[static_cast<size_t>(y) * g.rawWidth + x] =
                frame[static_cast<size_t>(g.rawWidth - 1 - x) * g.rawHeight + y];
    std::memcpy(frame, turned, static_cast<size_t>(g.rawSize));
}

// Presence and detection on the reduced planes of the reconstruction engine (a roll on the planes of the
// sensor window, at twice their scale); the count into FrameInfo.
void CMainCapture::DetectType4Finger(const uint8_t* backgroundFree)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    FrameInfo& info = a.m_frameInfo;
    int32_t stretchedMean = 0;
    if (m_CaptureProps.request.imageType == kImageTypeRolled) {
        info.bFingerPresent = a.Finger_IsPresentType4Zoom2(backgroundFree, kPresenceMinimum);
        info.brightness = a.Finger_DetectReducedZoom2(backgroundFree, &info.fingerArea, &info.centroidX,
                                                      &info.centroidY, &stretchedMean);
    } else {
        uint8_t* plane = a.m_pSbd->m_pFramePlane;
        if (plane != backgroundFree)
            std::memcpy(plane, backgroundFree, static_cast<size_t>(m_DeviceInfo.geometry.rawSize));
        info.bFingerPresent = a.Finger_IsPresentReduced(plane, kPresenceMinimum);
        info.brightness = a.Finger_DetectReduced(plane, &info.fingerArea, &info.centroidX, &info.centroidY,
                                                 &stretchedMean, &info.detectCount);
    }
    info.fingerCount = Seg_CountFingers(a);
}

int CMainCapture::_AnalyzeImage_Type4(uint8_t* frame, uint8_t* image, int* take)
{
    *take = 0;
    CVxAlgorithm& a = *m_pAlgorithm;
    const FrameGeometry& g = m_DeviceInfo.geometry;
    TurnType4Frame(frame);
    if (TakeValdorinBackground(frame, image, g.rawSize))
        return 3;
    a.Image_SubtractBackgroundFixed(frame, image, g.rawSize);
    DetectType4Finger(image);
    const int rollTake = TrackPlatenAndCount(a.m_frameInfo.fingerCount);
    if (rollTake >= 0)
        *take = rollTake;
    if (!(m_CaptureProps.request.captureOptions & CaptureOption::AutoContrast)) {
        // The stability rule only keeps its word here; the take is the roll start's.
        a.m_nReadyWord = RunStabilityRule();
    } else if (m_DeviceInfo.state.bImageInitDone) {
        a.m_nReadyWord = RunValdorinContrastRule();
        if (m_Capture.waitPlatenClear)
            a.m_nReadyWord = 0;
        if (a.m_nReadyWord == 1)
            *take = 1;
    }
    EvaluateQuality(take);
    return 0;
}

// The frame as read, not turned: the film goes off, and the background check of the next start needs it so.
int CMainCapture::_IsClearPlaten_Type4(const uint8_t* frame)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    m_CaptureProps.sensor.leOperationMode = kFilmOff;
    _WriteFpgaRegister(kFpgaValdorinFilm, 0);
    a.Image_SubtractBackgroundFixed(frame, a.m_pSbd->m_pFramePlane, m_DeviceInfo.geometry.rawSize);
    DetectType4Finger(a.m_pSbd->m_pFramePlane);
    if (a.m_frameInfo.fingerCount != 0)
        return 0;
    a.m_fingerBlobs.clear();
    return 1;
}

// The defect table's correction of the frame in place.
void CMainCapture::CorrectDefectsInPlace(uint8_t* frame)
{
    uint8_t* second = m_pAlgorithm->m_pWorkImageB.data();
    std::memcpy(second, frame, static_cast<size_t>(m_DeviceInfo.geometry.rawSize));
    m_pAlgorithm->Image_CorrectDefectPixels(second, frame);
}

// The preview of the reconstruction-engine models: shading inside the finger region, white point, ridges dark.
void CMainCapture::ShadeAndStretchPreview(const uint8_t* frame, uint8_t* image)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    const int size = m_DeviceInfo.geometry.imageSize;
    uint8_t* second = a.m_pWorkImageB.data();
    a.m_pSbd->ApplyGain(frame, second, kPreviewGainFloor, 0);
    a.Image_StretchWhitePoint(second, image, size, 0);
    InvertImage(image, image, size);
}

// The result of the reconstruction-engine models from a frame whose defects are corrected: the model's
// reconstruction (`process`, a member of CSBD_Alg) with the levels of its result, then the segmentation and
// the turn to dark ridges.
void CMainCapture::ReconstructCorrected(const uint8_t* corrected, uint8_t* result,
                                        void (CSBD_Alg::*process)(const uint8_t*, uint8_t*))
{
    CSBD_Alg& sbd = *m_pAlgorithm->m_pSbd;
    sbd.m_nGainMode = 2;
    sbd.m_nFloor = 0;
    SetResultReconstructionLevels(sbd, m_CaptureProps);
    (sbd.*process)(corrected, result);
    SegmentAndInvert(result);
}

// The flat preview of one or two fingers (image types 4 and 5 are not captured by this model), or the roll so
// far: shading over the sensor window, white point, ridges dark.
void CMainCapture::_MakePreviewImage_Type4(uint8_t* frame, uint8_t* image)
{
    CorrectDefectsInPlace(frame);
    const int imageType = m_CaptureProps.request.imageType;
    if (imageType == 2 || imageType == 3) {
        ShadeAndStretchPreview(frame, image);
        return;
    }
    if (imageType != kImageTypeRolled)
        return;
    CVxAlgorithm& a = *m_pAlgorithm;
    const FrameGeometry& g = m_DeviceInfo.geometry;
    uint8_t* second = a.m_pWorkImageB.data();
    if (m_CaptureProps.finishing.previewOption31 == 1)
        MergeRollIntoFrame(frame, g.cropSize);
    a.m_pSbd->ApplyGainCropped(frame, second, kPreviewGainFloor);
    a.Image_StretchWhitePoint(second, image, g.rollSize, 0);
    InvertImage(image, image, g.rollSize);
}

void CMainCapture::_MakeResultImage_Type4(uint8_t* frame, uint8_t* result)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    uint8_t* corrected = a.m_pWorkImageB.data();
    a.Image_CorrectDefectPixels(frame, corrected);
    if (m_CaptureProps.request.imageType == kImageTypeRolled) {
        FrameInfo& info = a.m_frameInfo;
        int32_t stretchedMean = 0;
        info.brightness =
            a.Finger_DetectReducedZoom2(corrected, &info.fingerArea, &info.centroidX, &info.centroidY, &stretchedMean);
    }
    ReconstructCorrected(corrected, result, &CSBD_Alg::Process_Zeph7);
}

} // namespace vx::capture
