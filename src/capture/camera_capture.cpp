// The camera-type scanner (device type 14): its frames come from the camera device object, one 1600 x 1200
// camera frame turned into the 1024 x 1216 raw frame; the analysis and the images work on the half-size
// frame; exposure and film voltage go to the camera through its object, and the uniformity mask lies in the
// camera's flash. Without a camera object (the monitor lets it go at a removal) the frame read fails and the
// other calls answer -304.

#include "capture/main_capture.h"

#include "device/usb_discovery.h"

#include "VexoriaStatus.h"
#include "analysis/engine_binding.h"
#include "capture/mask_cache_file.h"
#include "imaging/reconstruction/plane_steps.h"
#include "imaging/reconstruction/sbd_alg.h"
#include "imaging/vx_algorithm.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vx::capture {

namespace {

constexpr int kCameraRowOrigin = 86;     // the first camera row of the raw frame's first column
constexpr int kCameraColumnOrigin = 140; // the first camera column of the raw frame's first row
constexpr int kLowestRowOffset = -86;    // the rows of the camera frame a signed offset may reach
constexpr int kHighestRowOffset = 90;
constexpr int kBlackLevel = 13;
constexpr int kPresenceMinimum = 100;
constexpr uint32_t kMaskFlashAddress = 0x11000;
constexpr int kFlashPage = 4096;
constexpr int kMaskZeroBytes = 4;
constexpr int kPreviewFloor = 9;
constexpr int kPreviewLift = 10;
constexpr int kGainSetAnalog = 3;
constexpr int kGainSetDigital = 840;
constexpr int kGainSetExposure = 1260;

} // namespace

// ---- The camera object ----

int CMainCapture::OpenCamera(int deviceIndex)
{
    int vendorId = 0;
    int productId = 0;
    if (!GetDeviceVidPidByIndex(deviceIndex, &vendorId, &productId))
        return VXRA_ERR_NO_DEVICE;
    m_DeviceInfo.identity.vendorId = static_cast<uint16_t>(vendorId);
    m_DeviceInfo.identity.productId = static_cast<uint16_t>(productId);
    _TraceLog(VXRA_OK, "%s", "[INFO] CMainCapture::Main_Initialize _IsAlcorLinkDevice");
    CameraRef camera(m_host.FindCamera(deviceIndex));
    if (!camera) {
        _TraceLog(VXRA_ERR_IO_COMMAND, "%s", "[Error] vxdev is NULL, GetDevice FAILED");
        return VXRA_ERR_IO_COMMAND;
    }
    const int started = camera->StartCapture();
    if (started != VXRA_OK && started != kCameraAlreadyRunning) {
        _TraceLog(VXRA_ERR_ACQUISITION, "%s",
                  "[Error] CMainCapture::Main_Initialize m_pOrvelloMini->StartCapture() Failed!");
        return VXRA_ERR_ACQUISITION;
    }
    m_pOrvelloMini.Set(std::move(camera));
    return VXRA_OK;
}

void CMainCapture::CloseCamera()
{
    if (CameraRef camera = m_pOrvelloMini.Get()) {
        camera->StopCapture();
        m_pOrvelloMini.ClearIf(camera.Get());
    }
}

bool CMainCapture::ReleaseCameraIf(const IVxDevice* camera)
{
    return m_pOrvelloMini.ClearIf(camera);
}

int CMainCapture::CameraPropertyString(int id, char* out)
{
    CameraRef camera = m_pOrvelloMini.Get();
    if (!camera)
        return VXRA_ERR_CAPTURE_NOT_RUNNING;
    char text[kRecordTextBytes] = {};
    const int status = camera->GetProperty(id, text);
    std::memcpy(out, text, sizeof text);
    return status;
}

int CMainCapture::SetCameraPropertyString(int id, const uint8_t* bytes, int length)
{
    CameraRef camera = m_pOrvelloMini.Get();
    if (!camera)
        return VXRA_ERR_CAPTURE_NOT_RUNNING;
    char text[kRecordTextBytes] = {};
    std::memcpy(text, bytes, static_cast<size_t>(std::clamp(length, 0, kRecordTextBytes - 1)));
    return camera->SetProperty(id, text);
}

int CMainCapture::ReadCameraCalibration(uint8_t* block, int length)
{
    CameraRef camera = m_pOrvelloMini.Get();
    return camera ? camera->GetCalibrationData(block, length) : VXRA_ERR_CAPTURE_NOT_RUNNING;
}

int CMainCapture::SetCameraVoltage(int value)
{
    CameraRef camera = m_pOrvelloMini.Get();
    return camera ? camera->SetLEVoltage(value) : VXRA_ERR_CAPTURE_NOT_RUNNING;
}

int CMainCapture::GetCameraVoltage(int* value)
{
    CameraRef camera = m_pOrvelloMini.Get();
    if (!camera)
        return VXRA_ERR_CAPTURE_NOT_RUNNING;
    *value = camera->GetLEVoltage();
    return VXRA_OK;
}

// The start restarts the camera's stream and sets the sensor's operating point of the start.
int CMainCapture::PrepareCameraStart()
{
    CameraRef camera = m_pOrvelloMini.Get();
    if (!camera)
        return VXRA_ERR_CAPTURE_NOT_RUNNING;
    camera->StopCapture();
    const int started = camera->StartCapture();
    if (started != VXRA_OK && started != kCameraAlreadyRunning)
        return VXRA_ERR_ACQUISITION;
    return camera->SetSensorExposureSet(kGainSetAnalog, kGainSetDigital, kGainSetExposure);
}

// ---- Frame read ----

// Raw row r, column W - 1 - c is camera row 86 + y0 + c, column 140 + x0 + r: the camera sees the platen
// turned. The offsets are the calibration's; the row offset is kept where the camera frame has rows.
int CMainCapture::ReadFrameOfCamera(uint8_t* destination, int count)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    const FrameGeometry& g = m_DeviceInfo.geometry;
    CameraRef camera = m_pOrvelloMini.Get();
    if (!camera || destination == nullptr || count < g.rawSize || a.m_pCameraFrame.size() < kCameraFrameBytes)
        return VXRA_ERR_ACQUISITION;
    std::memset(destination, 0, static_cast<size_t>(count));
    uint8_t* cameraFrame = a.m_pCameraFrame.data();
    std::memset(cameraFrame, 0, kCameraFrameBytes);
    if (camera->GetOneFrame(cameraFrame) != 0)
        return VXRA_ERR_ACQUISITION;
    const int x0 = std::clamp<int>(m_CaptureProps.calibration.pos_col, -kCameraColumnOrigin,
                                   kCameraFrameWidth - kCameraColumnOrigin - g.rawHeight);
    const int y0 = std::clamp<int>(m_CaptureProps.calibration.pos_row, kLowestRowOffset, kHighestRowOffset);
    const int W = g.rawWidth;
    for (int r = 0; r < g.rawHeight; ++r) {
        const uint8_t* column = cameraFrame + kCameraColumnOrigin + x0 + r;
        uint8_t* row = destination + static_cast<size_t>(r) * W;
        for (int c = 0; c < W; ++c)
            row[W - 1 - c] = column[static_cast<size_t>(kCameraRowOrigin + y0 + c) * kCameraFrameWidth];
    }
    return VXRA_OK;
}

// ---- Analysis ----

// The frame above the black level, halved, into the reconstruction engine's input; presence, detection and
// the finger count into the engine's FrameInfo.
void CMainCapture::DetectCameraFinger(const uint8_t* frame, uint8_t* work)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    const FrameGeometry& g = m_DeviceInfo.geometry;
    FrameInfo& info = a.m_frameInfo;
    for (int i = 0; i < g.rawSize; ++i)
        work[i] = static_cast<uint8_t>(std::max(frame[i] - kBlackLevel, 0));
    uint8_t* half = a.m_pWorkImageC.data();
    Downsample2x(work, half, g.rawWidth, g.rawHeight);
    std::memcpy(a.m_pSbd->m_pFramePlane, half, static_cast<size_t>(g.halfRawSize));
    const uint8_t* input = a.m_pSbd->m_pFramePlane;
    info.bFingerPresent = a.Finger_IsPresentType14(input, kPresenceMinimum);
    info.brightness = a.Finger_DetectType14(input, &info.fingerArea, &info.centroidX, &info.centroidY, nullptr);
    info.fingerCount = Seg_CountFingers(a);
}

int CMainCapture::_AnalyzeImage_Type14(uint8_t* frame, uint8_t* work, int* take)
{
    *take = 0;
    CVxAlgorithm& a = *m_pAlgorithm;
    DetectCameraFinger(frame, work);
    TrackPlatenAndCount(a.m_frameInfo.fingerCount);
    const int ms = static_cast<int>(m_Capture.frameTimeSeconds * 1000.0);
    int ready = 0;
    if (!(m_CaptureProps.request.captureOptions & CaptureOption::AutoContrast)) {
        a.Exposure_ControlType14(&m_FullExposure, ms, &ready);
        _SetContrast(m_CaptureProps.sensor.contrast, 0, 1);
    } else if (m_DeviceInfo.state.bImageInitDone) {
        a.Exposure_ControlType14(&m_FullExposure, ms, &ready);
        if (CameraRef camera = m_pOrvelloMini.Get()) {
            camera->SetExposure(m_FullExposure.exposure);
            camera->SetLEVoltage(m_FullExposure.voltage);
        }
        if (m_Capture.waitPlatenClear)
            ready = 0;
        *take = ready == 1 ? 1 : 0;
    }
    EvaluateQuality(take);
    return 0;
}

int CMainCapture::_IsClearPlaten_Type14(const uint8_t* frame)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    DetectCameraFinger(frame, a.m_pWorkImageB.data());
    if (a.m_frameInfo.fingerCount != 0)
        return 0;
    m_State.platenState = 0;
    a.m_fingerBlobs.clear();
    return 1;
}

int CMainCapture::_SetContrast_Type14()
{
    CameraRef camera = m_pOrvelloMini.Get();
    if (!camera)
        return VXRA_ERR_CAPTURE_NOT_RUNNING;
    camera->SetExposure(m_FullExposure.exposure);
    return camera->SetLEVoltage(m_FullExposure.voltage);
}

// ---- Images ----

void CMainCapture::_MakeResultImage_Type14(uint8_t* frame, uint8_t* result)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    CSBD_Alg& sbd = *a.m_pSbd;
    const FrameGeometry& g = m_DeviceInfo.geometry;
    SetResultReconstructionLevels(sbd, m_CaptureProps);
    uint8_t* half = a.m_pWorkImageB.data();
    uint8_t* reconstructed = a.m_pWorkImageA.data();
    Downsample2x(frame, half, g.rawWidth, g.rawHeight);
    sbd.Process_Type14(half, reconstructed);
    sbd.RemapBilinear(reconstructed, result);
    SegmentAndInvert(result);
}

// The half-size frame brightened by the mask's gain inside the finger region, through the lens map.
void CMainCapture::_MakePreviewImage_Type14(uint8_t* frame, uint8_t* image)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    CSBD_Alg& sbd = *a.m_pSbd;
    const FrameGeometry& g = m_DeviceInfo.geometry;
    FrameInfo& info = a.m_frameInfo;
    info.roiLeft = 1;
    info.roiTop = 1;
    info.roiRight = g.halfRawWidth - 2;
    info.roiBottom = g.halfRawHeight - 2;
    uint8_t* shaded = a.m_pWorkImageB.data();
    Downsample2x(frame, shaded, g.rawWidth, g.rawHeight);
    std::memcpy(frame, shaded, static_cast<size_t>(g.halfRawSize));
    std::memset(shaded, 0, static_cast<size_t>(g.halfRawSize));
    const FrameInfo& region = *sbd.m_pFrameInfo;
    const std::vector<float>& gain = sbd.m_halfMeanGain14;
    for (int y = std::max(region.roiTop, 0); y <= std::min(region.roiBottom, g.halfRawHeight - 1); ++y) {
        for (int x = std::max(region.roiLeft, 0); x <= std::min(region.roiRight, g.halfRawWidth - 1); ++x) {
            const size_t at = static_cast<size_t>(y) * g.halfRawWidth + x;
            const int v = frame[at];
            if (v > kPreviewFloor)
                shaded[at] = static_cast<uint8_t>(
                    std::clamp(static_cast<int>(static_cast<float>(v) * gain[at]) - kPreviewLift + v, 0, 255));
        }
    }
    sbd.RemapBilinear(shaded, image);
    InvertImage(image, image, g.imageSize);
}

// ---- Device initialisation ----

// The mask from the cache file when it is sound, else from the camera's flash in chunks of whole pages;
// 1 on success, 0 with the caller's buffer untouched.
int CMainCapture::_LoadUniformityMask_Type14(uint8_t* mask, int maskSize)
{
    const size_t fileSize = static_cast<size_t>(maskSize) + kMaskZeroBytes + 4;
    if (m_Cache.folderGiven) {
        const std::vector<uint8_t> cached = ReadMaskCacheFile(m_Cache.maskPath, fileSize);
        if (!cached.empty()) {
            _PostCallback(EventKind::InitProgress, 90);
            std::memcpy(mask, cached.data(), static_cast<size_t>(maskSize));
            return 1;
        }
    }
    _PostCallback(EventKind::InitProgress, 30);
    CameraRef camera = m_pOrvelloMini.Get();
    if (!camera)
        return 0;
    const int pages = maskSize / kFlashPage + (maskSize % kFlashPage != 0 ? 1 : 0);
    const int chunk = (pages / 4 + 1) * kFlashPage;
    std::vector<uint8_t> staging(static_cast<size_t>(maskSize), 0);
    std::vector<uint8_t> read(static_cast<size_t>(chunk), 0);
    int progress = 38;
    for (int offset = 0; offset < maskSize; offset += chunk, progress += 8) {
        std::fill(read.begin(), read.end(), uint8_t{0});
        if (camera->ReadFlash(read.data(), kMaskFlashAddress + static_cast<uint32_t>(offset), chunk) != 0)
            return 0;
        std::memcpy(staging.data() + offset, read.data(), static_cast<size_t>(std::min(maskSize - offset, chunk)));
        _PostCallback(EventKind::InitProgress, progress);
    }
    std::memcpy(mask, staging.data(), static_cast<size_t>(maskSize));
    _PostCallback(EventKind::InitProgress, 70);
    if (m_Cache.folderGiven)
        WriteMaskCacheFile(m_Cache.maskPath, staging.data(), staging.size(), kMaskZeroBytes);
    _PostCallback(EventKind::InitProgress, 90);
    return 1;
}

void CMainCapture::_InitializeDevice_Type14()
{
    CVxAlgorithm& a = *m_pAlgorithm;
    CSBD_Alg& sbd = *a.m_pSbd;
    const int maskSize = m_DeviceInfo.features.maskSize;
    uint8_t* mask = a.m_pMask2.data();
    std::memset(mask, 0, a.m_pMask2.size());
    if (!_LoadUniformityMask_Type14(mask, maskSize))
        std::memset(mask, 0, static_cast<size_t>(maskSize));
    m_DeviceInfo.state.bImageInitDone = 1;
    a.m_nPpiHor = m_CaptureProps.calibration.ppi_hor;
    a.m_nPpiVer = m_CaptureProps.calibration.ppi_ver;
    LoadCameraMap();
    a.Image_BuildContrastTables();
    sbd.CalibrateHalf(mask);
}

// The camera's lens map from the data cache file when it holds a sound table, else built and written there.
void CMainCapture::LoadCameraMap()
{
    CVxAlgorithm& a = *m_pAlgorithm;
    CSBD_Alg& sbd = *a.m_pSbd;
    std::vector<uint32_t>& map = sbd.m_finalRemap14;
    if (map.empty())
        return;
    const FrameGeometry& g = m_DeviceInfo.geometry;
    if (m_Cache.folderGiven && ReadDataCacheFile(m_Cache.dataPath, map.data(), map.size()) &&
        IsRemapTableSound(map.data(), map.size() - 1, RemapWordForm::Index, g.halfRawWidth, g.halfRawHeight))
        return;
    std::fill(map.begin(), map.end(), 0u);
    sbd.BuildUndistortMapType14(a.m_nPpiHor, a.m_nPpiVer);
    if (m_Cache.folderGiven)
        WriteDataCacheFile(m_Cache.dataPath, map.data(), map.size());
}

} // namespace vx::capture
