// The frame pipeline of the TARVEN family (device types 1, 5 and 6): the frame read, the per-frame analysis
// and acquisition, the platen test, the result and preview images, and the film voltage and contrast that the
// exposure control steps.

#include "capture/main_capture.h"
#include "capture/mask_cache_file.h"
#include "capture/whole_frame_remap.h"

#include "analysis/engine_binding.h"
#include "imaging/reconstruction/sbd_alg.h"
#include "imaging/vx_algorithm.h"

#include "VexoriaStatus.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace vx::capture {

namespace {

constexpr int kFramePipe = 4;
constexpr int kFrameReadPass = 1 << 20; // the scanner sends a frame in transfers of at most 1 MiB
constexpr int kFrameSpareBytes = 16;    // zeroed behind a frame: the cipher works on whole blocks
constexpr uint32_t kFrameReadTimeoutMs = 5000;
constexpr int kPresenceMinimum = 100;
constexpr uint16_t kSensorExposure = 9;
constexpr uint8_t kCommandFilmVoltage = 0x16;
constexpr uint8_t kFpgaFilmVoltage = 0xA0;
constexpr int kFilmLevels = 16;
constexpr char kFirstFirmwareWithVoltage[] = "0.14.0";

// Film-voltage values by level 0..15.
constexpr uint8_t kFilmVoltageType5[kFilmLevels] = {225, 225, 225, 225, 225, 205, 185, 165,
                                                    145, 125, 114, 99,  81,  73,  66,  56};
constexpr uint8_t kFilmVoltageType6[kFilmLevels] = {241, 241, 241, 241, 241, 237, 201, 181,
                                                    161, 141, 130, 115, 97,  89,  82,  72};
// TARVEN MINI before firmware 1.1.1 drives the film by an FPGA register.
constexpr uint8_t kFilmRegisterOldMini[kFilmLevels] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 4, 8, 16, 32, 64};

constexpr uint8_t kCommandReadFilmVoltage = 0x18;
constexpr uint8_t kCommandTumarFilmCode = 0x77;
constexpr int kHighestTumarFilmCode = 255;

// The level whose value this is, from level 4 up (levels 0 to 4 share one value); 0 for none.
int LevelOfFilmVoltage(const uint8_t (&table)[kFilmLevels], int value)
{
    for (int level = 4; level < kFilmLevels; ++level)
        if (table[level] == value)
            return level;
    return 0;
}

// Old TARVEN MINI: the one-hot drive 1, 2, 4 ... 64 is level 9 to 15.
int LevelOfOneHotDrive(int drive)
{
    for (int bit = 0; bit < 7; ++bit)
        if (drive == (1 << bit))
            return 9 + bit;
    return 0;
}

// The sensor window that the TARVEN set-up writes, before the calibration offsets.
constexpr int kTarvenWindow[] = {86, 208, 1021, 1087};

} // namespace

bool CMainCapture::IsTarvenFamily() const
{
    const int type = m_DeviceInfo.identity.deviceType;
    return type == kDeviceTypeTarven || type == kDeviceTypeTarvenMini || type == kDeviceTypeTarvenMini2;
}

// The frame as the scanner sends it, in passes of at most 1 MiB, through the work buffer (where an encrypted
// frame is decrypted from); 0 or -300.
int CMainCapture::_GetOneFrameImage(uint8_t* destination, int count)
{
    platform::ScopedLock<platform::CriticalSection> frameLock(m_frameLock);
    if (m_DeviceInfo.identity.deviceType == kDeviceTypeTumar)
        return _GetOneFrameImage_Tumar(destination, count) == 1 ? VXRA_OK : VXRA_ERR_ACQUISITION;
    if (IsFendaFamily())
        return ReadFrameOfFenda(destination, count);
    if (IsOrvello())
        return ReadFrameOfOrvello(destination, count);
    if (IsValdorinFamily())
        return _GetOneFrameImage_Valdorin(destination, count);
    if (m_DeviceInfo.identity.deviceType == kDeviceTypeRimba)
        return _GetOneFrameImage_Rimba(destination, count);
    if (m_DeviceInfo.identity.deviceType == kDeviceTypeCamera)
        return ReadFrameOfCamera(destination, count);
    if (m_DeviceInfo.identity.deviceType == kDeviceTypeZeph7)
        return _GetOneFrameImage_Zeph7(destination, count) == 1 ? VXRA_OK : VXRA_ERR_ACQUISITION;
    if (!IsTarvenFamily() || destination == nullptr || count <= 0)
        return VXRA_ERR_ACQUISITION;
    Buffer<uint8_t>& work = m_pAlgorithm->m_pWorkImageA;
    if (work.size() < static_cast<size_t>(count) + kFrameSpareBytes)
        return VXRA_ERR_ACQUISITION;
    m_transport.frameReadBusy = true;
    int offset = 0;
    while (offset < count) {
        uint32_t read = 0;
        const int pass = std::min(kFrameReadPass, count - offset);
        if (m_transport.BulkIn(kFramePipe, work.data() + offset, pass, &read, kFrameReadTimeoutMs) != VXRA_OK ||
            read == 0)
            break;
        offset += static_cast<int>(read);
    }
    m_transport.frameReadBusy = false;
    if (offset != count)
        return VXRA_ERR_ACQUISITION;
    std::fill_n(work.data() + count, kFrameSpareBytes, uint8_t{0});
    return DeliverFrame(work.data(), destination, count) ? VXRA_OK : VXRA_ERR_ACQUISITION;
}

// Reads and analyses one frame: 0, or 1 read failed, 2 stopped, 3 frame skipped.
int CMainCapture::_AcquireFrame(uint8_t* rawFrame, uint8_t* analysedFrame, int* take)
{
    *take = 0;
    if (m_Capture.frameCounter == 0 && IsOrvello())
        _SetLEOperationMode(m_CaptureProps.sensor.leOperationMode); // its start leaves the film mode to here
    if (_GetOneFrameImage(rawFrame, m_DeviceInfo.geometry.rawSize) != VXRA_OK)
        return 1;
    if (m_State.powerResume.exchange(0)) {
        _TraceLog(VXRA_OK, "Re-apply the film and LEDs after the system resumed");
        _SetLEVoltage(m_CaptureProps.sensor.leVoltage);
        _SetLEOperationMode(m_CaptureProps.sensor.leOperationMode);
        _SetLEDs(m_CaptureProps.sensor.ledMask);
    }
    // An application may start the capture from the open's end event: its frames wait until that returns.
    if (!m_entry.callbackIdle[EventKind::AsyncOpenDone]) {
        SleepRestOfFrame(m_Capture.frameStartSeconds);
        return 3;
    }
    if (m_Capture.frameCounter == 0) {
        _PostCallback(EventKind::ClearPlaten, m_State.platenState);
        if (m_State.platenState == 1)
            m_Capture.waitPlatenClear = 1;
    }
    if (m_State.stopRequested)
        return 2;
    if (_AnalyzeImage(rawFrame, analysedFrame, take) == 3)
        return 3; // the background frame of the film scanners
    KeepBestFrame(analysedFrame);
    if (m_pAlgorithm->m_frameInfo.fingerCount > 0)
        m_Capture.fingerSeen = 1;
    if (m_Capture.waitPlatenClear)
        *take = 0;
    return m_State.stopRequested ? 2 : 0;
}

// Dark level, presence, detection and finger count of a frame, into the engine's FrameInfo.
int CMainCapture::DetectFingers(const uint8_t* frame, uint8_t* work)
{
    CVxAlgorithm& algorithm = *m_pAlgorithm;
    FrameInfo& info = algorithm.m_frameInfo;
    algorithm.Image_EstimateDarkLevel(frame);
    algorithm.Image_SubtractDarkOffset(frame, work, m_DeviceInfo.geometry.rawSize, m_CaptureProps.sensor.contrast);
    info.bFingerPresent = algorithm.Finger_IsPresent(work, kPresenceMinimum);
    info.brightness = algorithm.Finger_Detect(work, &info.fingerArea, &info.centroidX, &info.centroidY);
    info.fingerCount = Seg_CountFingers(algorithm);
    return info.fingerCount;
}

int CMainCapture::_IsClearPlaten(const uint8_t* frame)
{
    if (m_DeviceInfo.identity.deviceType == kDeviceTypeTumar)
        return IsClearPlatenOfTumar(frame);
    if (IsFendaFamily())
        return IsClearPlatenFenda(frame);
    if (IsOrvello())
        return IsClearPlatenOrvello(frame);
    const int type = m_DeviceInfo.identity.deviceType;
    if (type == kDeviceTypeValdorin || type == kDeviceTypeValdorinRoic)
        return _IsClearPlaten_Valdorin(frame);
    if (type == kDeviceTypeValdorin2)
        return _IsClearPlaten_Type4(frame);
    if (type == kDeviceTypeRimba)
        return _IsClearPlaten_Rimba(frame);
    if (type == kDeviceTypeCamera)
        return _IsClearPlaten_Type14(frame);
    if (type == kDeviceTypeZeph7)
        return m_CaptureProps.tof.adaptiveATOF == 1 ? _IsClearPlatenAdaptive_Zeph7(frame) : _IsClearPlaten_Zeph7(frame);
    if (!IsTarvenFamily())
        return 0;
    if (DetectFingers(frame, m_pAlgorithm->m_pWorkImageA.data()) != 0)
        return 0;
    m_pAlgorithm->m_fingerBlobs.clear();
    return 1;
}

// The analysis routine of the device type.
int CMainCapture::_AnalyzeImage(uint8_t* frame, uint8_t* work, int* take)
{
    switch (m_DeviceInfo.identity.deviceType) {
    case kDeviceTypeTumar:
        return AnalyzeImageOfTumar(frame, work, take);
    case kDeviceTypeFenda:
        return _AnalyzeImage_Fenda(frame, work, take);
    case kDeviceTypeFenda2:
        return _AnalyzeImage_Type9(frame, work, take);
    case kDeviceTypeOrvello:
        return _AnalyzeImage_Orvello(frame, work, take);
    case kDeviceTypeValdorin:
    case kDeviceTypeValdorinRoic:
        return _AnalyzeImage_Valdorin(frame, work, take);
    case kDeviceTypeValdorin2:
        return _AnalyzeImage_Type4(frame, work, take);
    case kDeviceTypeRimba:
        return _AnalyzeImage_Rimba(frame, work, take);
    case kDeviceTypeCamera:
        return _AnalyzeImage_Type14(frame, work, take);
    case kDeviceTypeZeph7:
        if (!m_DeviceInfo.features.bATOF || !Zeph7TouchInUse())
            return _AnalyzeImage_Zeph7(frame, work, take);
        if (m_CaptureProps.request.imageType == 1)
            return _AnalyzeRollImageATOF_Zeph7(frame, work, take);
        return m_CaptureProps.tof.adaptiveATOF == 1 ? _AnalyzeImageAdaptiveATOF_Zeph7(frame, work, take)
                                                    : _AnalyzeImageATOF_Zeph7(frame, work, take);
    default:
        return _AnalyzeImage_Tarven(frame, work, take);
    }
}

int CMainCapture::_AnalyzeImage_Tarven(const uint8_t* frame, uint8_t* work, int* take)
{
    *take = 0;
    const int rollTake = TrackPlatenAndCount(DetectFingers(frame, work));
    const int ready = RunTarvenExposure();
    *take = rollTake >= 0 ? rollTake : ready;
    EvaluateQuality(take);
    return 0;
}

// The exposure step of the frame; returns the capture-ready flag of the controller.
int CMainCapture::RunTarvenExposure()
{
    CVxAlgorithm& algorithm = *m_pAlgorithm;
    CaptureProperties& props = m_CaptureProps;
    if (!(props.request.captureOptions & CaptureOption::AutoContrast))
        return RunStabilityRule();
    const int ms = FrameMilliseconds();
    const int upper = props.light.lightRange402[1];
    const int lower = props.light.lightRange402[0];
    if (!m_DeviceInfo.state.bImageInitDone) {
        const int ready = algorithm.Exposure_ControlTarven(upper, lower, &props, ms);
        _SetContrast(props.sensor.contrast, 1, 0);
        return ready;
    }
    const int ready = algorithm.Exposure_ControlTarvenStaged(upper, lower, &props, ms);
    if (props.sensor.leOperationMode != 2)
        _SetLEVoltage(props.sensor.leVoltage);
    _SetContrast(props.sensor.contrast, 1, 0);
    _WriteSensorRegister(kSensorExposure, static_cast<uint16_t>(props.sensor.exposureTime));
    return ready;
}

void CMainCapture::EvaluateQuality(int* take)
{
    int before[kMaxSegments];
    std::copy(std::begin(m_Capture.fingerQuality), std::end(m_Capture.fingerQuality), before);
    // With the hint marks on, a finger too near an edge of the platen is told and not taken.
    m_pAlgorithm->Finger_EvaluateQuality(&m_pAlgorithm->m_frameInfo, take, &m_CaptureProps, m_Capture.fingerQuality,
                                         m_finalFrameFlag, m_LiveView.ShowsHintMarks());
    if (!std::equal(std::begin(before), std::end(before), std::begin(m_Capture.fingerQuality)) &&
        !m_Capture.waitPlatenClear)
        PostQuality();
}

// The result of a flat capture: flat field, hot pixels, contrast, lens, white point and enhancement, then the
// segmentation and the turn to dark ridges on white. Type 6 reconstructs its larger sensor's frame instead.
void CMainCapture::_MakeResultImage(uint8_t* frame, uint8_t* result)
{
    if (m_DeviceInfo.identity.deviceType == kDeviceTypeTumar)
        return _MakeResultImage_Tumar(frame, result);
    if (IsFendaFamily()) {
        MakeResultImageFenda(frame, result);
        return;
    }
    if (IsOrvello()) {
        _MakeResultImage_Orvello(frame, result);
        return;
    }
    const int type = m_DeviceInfo.identity.deviceType;
    if (type == kDeviceTypeValdorin || type == kDeviceTypeValdorinRoic) {
        _MakeResultImage_Valdorin(frame, result);
        return;
    }
    if (type == kDeviceTypeValdorin2) {
        _MakeResultImage_Type4(frame, result);
        return;
    }
    if (type == kDeviceTypeRimba) {
        _MakeResultImage_Rimba(frame, result);
        return;
    }
    if (type == kDeviceTypeCamera) {
        _MakeResultImage_Type14(frame, result);
        return;
    }
    if (type == kDeviceTypeZeph7) {
        _MakeResultImage_Zeph7(frame, result);
        return;
    }
    if (m_DeviceInfo.identity.deviceType == kDeviceTypeTarvenMini2) {
        MakeResultImageType6(frame, result);
        return;
    }
    CVxAlgorithm& a = *m_pAlgorithm;
    uint8_t* work = a.m_pWorkImageA.data();
    uint8_t* second = a.m_pWorkImageB.data();
    uint8_t* third = a.m_pWorkImageC.data();
    const int enhance = m_CaptureProps.finishing.enhanceOffset;
    a.Image_ApplyGainInRoi(frame, second);
    a.Image_RemoveHotPixels(second, work);
    const int table =
        a.Image_SelectContrastTable(work, second, m_DeviceInfo.geometry.rawSize, enhance, m_Capture.enhancementLevel);
    a.Image_ApplyContrastTable(work, second, table);
    a.Image_Undistort(second, work);
    a.Image_StretchWhitePoint(work, second, m_DeviceInfo.geometry.imageSize, enhance);
    a.Image_EnhanceFinal(second, result, third);
    SegmentAndInvert(result);
}

// Shading, tone and ridge steps of the reconstruction engine over the raw frame, then the type-6 lens.
void CMainCapture::MakeResultImageType6(uint8_t* frame, uint8_t* result)
{
    constexpr int kGainMode = 2;
    constexpr int kWhiteLift = 40;
    constexpr int kWhiteMultiplier = 5;
    constexpr int kToneFloor = 30;
    CVxAlgorithm& a = *m_pAlgorithm;
    CSBD_Alg& sbd = *a.m_pSbd;
    sbd.m_nGainMode = kGainMode;
    sbd.m_nWhiteLevel = std::min(255, kWhiteMultiplier * (sbd.m_nDarkLevel + kWhiteLift));
    sbd.m_nFloor = kToneFloor;
    SetResultReconstructionLevels(sbd, m_CaptureProps); // the darkening strength 0.5
    std::fill_n(result, m_DeviceInfo.geometry.rawSize, uint8_t{0});
    sbd.Process_TarvenMini(frame, a.m_pWorkImageB.data());
    a.Image_UndistortType6(a.m_pWorkImageB.data(), result);
    SegmentAndInvert(result);
}

void CMainCapture::SegmentAndInvert(uint8_t* result)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    std::fill(a.m_segments.images.begin(), a.m_segments.images.end(), uint8_t{0});
    std::fill(a.m_segmentsEx.images.begin(), a.m_segmentsEx.images.end(), uint8_t{0});
    InvertResultAndSegments(result, std::clamp(Seg_SegmentFinalImage(a, result), 0, kMaxSegments));
}

// Segment images, canvases and the result turn to dark ridges on white; the segments are stored bottom-up.
void CMainCapture::InvertResultAndSegments(uint8_t* result, int segments)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    const FrameGeometry& g = m_DeviceInfo.geometry;
    const int finalSize = m_CaptureProps.request.imageType == 1 ? g.rollSize : g.imageSize;
    m_segmentCount = segments;
    InvertImage(a.m_segments.images.data(), a.m_segments.images.data(), segments * finalSize);
    InvertImage(a.m_segmentsEx.images.data(), a.m_segmentsEx.images.data(), segments * finalSize);
    InvertImage(result, result, finalSize);
    StoreSegmentsBottomUp(segments);
    DropQualityOfMissingFingers(segments);
}

// Quality words of fingers that the segmentation did not find are cleared, and the change is told.
void CMainCapture::DropQualityOfMissingFingers(int segments)
{
    int seen = 0;
    bool changed = false;
    for (int& quality : m_Capture.fingerQuality) {
        if (quality != 0 && ++seen > segments) {
            quality = 0;
            changed = true;
        }
    }
    if (changed) {
        PostQuality();
        ::Sleep(10);
    }
}

void CMainCapture::_MakePreviewImage(uint8_t* frame, uint8_t* image, int take)
{
    if (m_DeviceInfo.identity.deviceType == kDeviceTypeTumar && !m_CaptureProps.finishing.rawImageMode) {
        _MakePreviewImage_Tumar(frame, image, take);
        return;
    }
    if (IsFendaFamily()) {
        MakePreviewImageFenda(frame, image);
        return;
    }
    if (IsOrvello()) {
        _MakePreviewImage_Orvello(frame, image, take);
        return;
    }
    if (m_DeviceInfo.identity.deviceType == kDeviceTypeTarvenMini2)
        _MakePreviewImage_Type6(frame, image, take);
    else
        _MakePreviewImage_Tarven(frame, image, take);
}

// The live image of types 1 and 5 at the preview level of property 400, ridges dark.
void CMainCapture::_MakePreviewImage_Tarven(uint8_t* frame, uint8_t* image, int take)
{
    MakeTarvenPreview(frame, image, take, false);
}

// The same for type 6, whose gain is the reconstruction engine's and whose lens map is its own.
void CMainCapture::_MakePreviewImage_Type6(uint8_t* frame, uint8_t* image, int take)
{
    MakeTarvenPreview(frame, image, take, true);
}

// Type 6, and a roll on any type, show the whole frame: the finger region spans it. A flat preview of types 1
// and 5 shows only the finger region that the analysis found, on white.
void CMainCapture::MakeTarvenPreview(uint8_t* frame, uint8_t* image, int take, bool type6)
{
    constexpr int kType6GainFloor = 14;
    constexpr int kImageTypeRoll = 1;
    CVxAlgorithm& a = *m_pAlgorithm;
    const FrameGeometry& g = m_DeviceInfo.geometry;
    if (m_CaptureProps.finishing.rawImageMode) {
        std::fill(image, image + g.imageSize, uint8_t{0xFF});
        return;
    }
    const int type = m_DeviceInfo.identity.deviceType;
    if (type == kDeviceTypeValdorin || type == kDeviceTypeValdorinRoic) {
        _MakePreviewImage_Valdorin(frame, image, take);
        return;
    }
    if (type == kDeviceTypeValdorin2) {
        _MakePreviewImage_Type4(frame, image);
        return;
    }
    if (type == kDeviceTypeRimba) {
        _MakePreviewImage_Rimba(frame, image);
        return;
    }
    if (type == kDeviceTypeCamera) {
        _MakePreviewImage_Type14(frame, image);
        return;
    }
    if (type == kDeviceTypeZeph7) {
        _MakePreviewImage_Zeph7(frame, image);
        return;
    }
    const bool rolled = m_CaptureProps.request.imageType == kImageTypeRoll;
    if (type6 || rolled)
        SpanWholeFrame();
    if (rolled)
        ShowRollInPreview(frame);
    const auto gain = [&](const uint8_t* src, uint8_t* dst) {
        if (type6)
            a.m_pSbd->ApplyGain(src, dst, kType6GainFloor, 0);
        else
            a.Image_ApplyGainInRoi(src, dst);
    };
    const auto undistort = [&](const uint8_t* src, uint8_t* dst) {
        if (type6)
            a.Image_UndistortType6(src, dst);
        else
            a.Image_Undistort(src, dst);
    };
    uint8_t* w = a.m_pWorkImageB.data();
    uint8_t* v = a.m_pWorkImageC.data();
    switch (m_CaptureProps.finishing.previewLevel) {
    case 0:
        if (type6)
            UndistortWholeFrameType6(frame, image);
        else
            a.Image_UndistortWholeFrame(frame, image);
        break;
    case 1:
        gain(frame, w);
        undistort(w, image);
        InvertImage(image, image, g.imageSize);
        break;
    case 2:
        gain(frame, w);
        a.Image_RemoveHotPixels(w, v);
        a.Image_ApplyContrastTable(v, w, m_Capture.enhancementLevel);
        undistort(w, v);
        if (take)
            a.Image_StretchWhitePoint(v, image, g.imageSize, m_CaptureProps.finishing.enhanceOffset);
        else
            std::memcpy(image, v, static_cast<size_t>(g.imageSize));
        InvertImage(image, image, g.imageSize);
        break;
    default:
        break;
    }
}

// The whole-frame preview of type 6 over the finger region of the analysis.
void CMainCapture::UndistortWholeFrameType6(const uint8_t* frame, uint8_t* image)
{
    const CVxAlgorithm& a = *m_pAlgorithm;
    const FrameGeometry& g = m_DeviceInfo.geometry;
    const FrameInfo& info = a.m_frameInfo;
    std::fill(image, image + g.imageSize, uint8_t{0xFF});
    if (a.m_pUndistortMap6.empty())
        return;
    const WholeFrameRegion region{info.roiLeft, info.roiRight, info.roiTop, info.roiBottom};
    RemapWholeFrameType6(a.m_pUndistortMap6.data(), frame, g.rawWidth, g.rawHeight, region, image, g.imageWidth,
                         g.imageHeight);
}

int CMainCapture::_SetLEVoltageRaw(int value)
{
    if (m_DeviceInfo.identity.deviceType == kDeviceTypeCamera)
        return SetCameraVoltage(value);
    if (m_DeviceInfo.identity.deviceType == kDeviceTypeTarven &&
        std::strcmp(m_CaptureProps.strings.firmwareString, kFirstFirmwareWithVoltage) < 0)
        return VXRA_ERR_NOT_SUPPORTED;
    const uint8_t byte = static_cast<uint8_t>(value);
    // Every TUMAR that opens (firmware 0.9.0.13 and later) takes its film code through its own command.
    const uint8_t command =
        m_DeviceInfo.identity.deviceType == kDeviceTypeTumar ? kCommandTumarFilmCode : kCommandFilmVoltage;
    return _UsbBulkOutIn(command, &byte, 1, nullptr, 0);
}

// TUMAR takes any film code that its command carries; the other models take the levels 0 to 15.
bool CMainCapture::TakesFilmLevel(int level) const
{
    const int highest = m_DeviceInfo.identity.deviceType == kDeviceTypeTumar ? kHighestTumarFilmCode : kFilmLevels - 1;
    return level >= 0 && level <= highest;
}

int CMainCapture::_SetLEVoltage(int level)
{
    if (!m_DeviceInfo.features.bLEVoltage)
        return VXRA_ERR_NO_HARDWARE_SUPPORT;
    if (!TakesFilmLevel(level))
        return VXRA_ERR_INVALID_PARAMETER;
    switch (m_DeviceInfo.identity.deviceType) {
    case kDeviceTypeTumar:
        return _SetLEVoltage_Tumar(level);
    case kDeviceTypeVornak:
    case kDeviceTypeZeph7:
        return VXRA_OK; // their film follows the operating point
    case kDeviceTypeRimba: {
        const uint8_t byte = static_cast<uint8_t>(level);
        return _UsbBulkOutIn(kCommandFilmVoltage, &byte, 1, nullptr, 0);
    }
    case kDeviceTypeTarven:
        m_CaptureProps.sensor.leVoltage = level;
        return _SetLEVoltageRaw(level == 9 ? 7 : level == 10 ? 9 : level);
    case kDeviceTypeTarvenMini:
        if (m_DeviceInfo.identity.firmwareVersion < 0x10101) {
            m_Capture.lastDacValue = level;
            return _WriteFpgaRegister(kFpgaFilmVoltage, kFilmRegisterOldMini[level]);
        }
        _WriteFpgaRegister(kFpgaFilmVoltage, 1);
        m_Capture.lastDacValue = kFilmVoltageType5[level];
        return _SetLEVoltageRaw(kFilmVoltageType5[level]);
    case kDeviceTypeTarvenMini2:
        _WriteFpgaRegister(kFpgaFilmVoltage, 1);
        m_Capture.lastDacValue = kFilmVoltageType6[level];
        return _SetLEVoltageRaw(kFilmVoltageType6[level]);
    case kDeviceTypeOrvello:
        _SetLEVoltage_Orvello(level); // ORVELLO is sent each level twice in succession
        return _SetLEVoltage_Orvello(level);
    case kDeviceTypeCamera:
        return SetCameraVoltage(level);
    default:
        return VXRA_ERR_NO_HARDWARE_SUPPORT;
    }
}

int CMainCapture::_GetLEVoltageRaw(int* value)
{
    *value = 0;
    if (m_DeviceInfo.identity.deviceType == kDeviceTypeTarven &&
        std::strcmp(m_CaptureProps.strings.firmwareString, kFirstFirmwareWithVoltage) < 0)
        return VXRA_ERR_NOT_SUPPORTED;
    uint8_t raw = 0;
    const int status = _UsbBulkOutIn(kCommandReadFilmVoltage, nullptr, 0, &raw, 1);
    *value = status == VXRA_OK ? raw : 0;
    return status;
}

int CMainCapture::_GetLEVoltage(int* level)
{
    if (!m_DeviceInfo.features.bLEVoltage)
        return VXRA_ERR_NO_HARDWARE_SUPPORT;
    int raw = 0;
    int status = VXRA_OK;
    switch (m_DeviceInfo.identity.deviceType) {
    case kDeviceTypeTarven:
        status = _GetLEVoltageRaw(&raw);
        *level = raw == 7 ? 9 : raw == 9 ? 10 : raw;
        return status;
    case kDeviceTypeTarvenMini:
        if (m_DeviceInfo.identity.firmwareVersion < 0x10101) {
            uint8_t drive = 0;
            status = _ReadFpgaRegister(kFpgaFilmVoltage, &drive, 5000);
            *level = LevelOfOneHotDrive(drive);
            return status;
        }
        status = _GetLEVoltageRaw(&raw);
        *level = LevelOfFilmVoltage(kFilmVoltageType5, raw);
        return status;
    case kDeviceTypeOrvello:
        return GetLEVoltageOrvello(level);
    case kDeviceTypeCamera:
        return GetCameraVoltage(level);
    case kDeviceTypeTarvenMini2:
        status = _GetLEVoltageRaw(&raw);
        *level = LevelOfFilmVoltage(kFilmVoltageType6, raw);
        return status;
    case kDeviceTypeTumar: // the film code itself; a failed read leaves the level as it was
        status = _GetLEVoltageRaw(&raw);
        if (status == VXRA_OK)
            *level = raw;
        return status;
    case kDeviceTypeVornak:
    case kDeviceTypeZeph7:
    case kDeviceTypeRimba:
        return VXRA_OK; // no level to read back
    default:
        return VXRA_ERR_NO_HARDWARE_SUPPORT;
    }
}

// 1 when a window register no longer holds what the set-up wrote; an unreadable register counts as unchanged.
// Type 6 is compared with the type-1 window, so it is set up at every start. Models without a window to read
// answer 1 (set up at every start) or, where nothing is set up, 0.
int CMainCapture::_IsCameraWindowChanged()
{
    if (IsValdorinFamily() || m_DeviceInfo.identity.deviceType == kDeviceTypeRimba)
        return IsFrameSizeChanged(m_DeviceInfo.geometry.rawSize);
    const int type = m_DeviceInfo.identity.deviceType;
    if (type == kDeviceTypeTumar)
        return IsTumarWindowChanged();
    if (type == kDeviceTypeOrvello || type == kDeviceTypeVornak || type == kDeviceTypeCamera)
        return 0;
    if (!IsTarvenFamily())
        return 1;
    const CalibrationInfo& calibration = m_CaptureProps.calibration;
    return WindowRegistersDiffer({kTarvenWindow[0] - calibration.pos_row, kTarvenWindow[1] + calibration.pos_col,
                                  kTarvenWindow[2], kTarvenWindow[3]});
}

// 1 when sensor registers 1 to 4 do not hold these values; an unreadable register counts as unchanged.
int CMainCapture::WindowRegistersDiffer(const std::array<int, 4>& expected)
{
    for (uint16_t reg = 1; reg <= 4; ++reg) {
        uint16_t value = 0;
        if (_ReadSensorRegister(reg, &value) != VXRA_OK)
            return 0;
        if (value != static_cast<uint16_t>(expected[reg - 1]))
            return 1;
    }
    return 0;
}

// The tables that the frame pipeline of the family needs: lens map, flat-field gains (and on type 6 the
// reconstruction engine's shading), contrast tables; then the stream cipher's key.
void CMainCapture::InitializeTarvenImaging()
{
    CVxAlgorithm& a = *m_pAlgorithm;
    a.m_nPpiHor = m_CaptureProps.calibration.ppi_hor;
    a.m_nPpiVer = m_CaptureProps.calibration.ppi_ver;
    if (m_DeviceInfo.identity.deviceType == kDeviceTypeTarvenMini2 && m_DeviceInfo.features.bUseUniformityMask)
        a.m_pSbd->Calibrate(a.m_pUniformityImage.data());
    LoadUndistortMap();
    a.Calib_BuildGainTables(a.m_pUniformityImage.data());
    a.Image_BuildContrastTables();
    _InitEncryption_Tarven();
}

// The lens map from the data cache file when it holds a sound table for this geometry, else built and
// written there. All scanners of one product string share the file.
void CMainCapture::LoadUndistortMap()
{
    CVxAlgorithm& a = *m_pAlgorithm;
    const bool type6 = m_DeviceInfo.identity.deviceType == kDeviceTypeTarvenMini2;
    Buffer<uint32_t>& map = type6 ? a.m_pUndistortMap6 : a.m_pUndistortMap;
    if (map.empty())
        return;
    const FrameGeometry& g = m_DeviceInfo.geometry;
    const RemapWordForm form = type6 ? RemapWordForm::Index : RemapWordForm::Coordinates;
    if (ReadDataCacheFile(m_Cache.dataPath, map.data(), map.size()) &&
        IsRemapTableSound(map.data(), map.size() - 1, form, g.rawWidth, g.rawHeight))
        return;
    if (type6)
        a.Calib_BuildUndistortMapType6();
    else
        a.Calib_BuildUndistortMap();
    WriteDataCacheFile(m_Cache.dataPath, map.data(), map.size()); // a folder that takes no file costs a rebuild
}

} // namespace vx::capture
