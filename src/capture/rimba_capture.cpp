// The RIMBA scanner (device type 13): the per-frame analysis against a background taken with the film off,
// the platen test, the film voltage that the exposure control steps, the preview and result images, and the
// device initialisation with the uniformity mask from the cache file or the device's mask stream.

#include "capture/main_capture.h"

#include "VexoriaStatus.h"
#include "analysis/engine_binding.h"
#include "capture/defect_table.h"
#include "capture/mask_cache_file.h"
#include "imaging/vx_algorithm.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace vx::capture {

namespace {

constexpr int kFilmOff = 2;
constexpr uint8_t kFpgaFilmOff = 0x77;
constexpr uint8_t kFpgaMaskLengthLow = 0x2D;  // bits 8..15 of the stream's byte count
constexpr uint8_t kFpgaMaskLengthHigh = 0x2E; // bits 16..23
constexpr uint8_t kFpgaMaskOffset = 0x2C;
constexpr uint8_t kFpgaMaskStream = 0x28;
constexpr int kMaskPipe = 5;
constexpr uint32_t kMaskTimeoutMs = 5000;
constexpr int kStreamHeader = 2;
constexpr int kPageData = 255;
constexpr int kPageBytes = 256;
constexpr int kPresenceMinimum = 100;
constexpr int kAnalysisOffset = 5;
constexpr int kPlatenOffset = 10;
constexpr int kFirmwareWithMask = 0x01000000;

} // namespace

// ---- Analysis ----

int CMainCapture::_AnalyzeImage_Rimba(uint8_t* frame, uint8_t* image, int* take)
{
    *take = 0;
    CVxAlgorithm& a = *m_pAlgorithm;
    const int n = m_DeviceInfo.geometry.rawSize;
    if (TakeValdorinBackground(frame, image, n)) {
        _SetLEVoltageDAC(m_FullExposure.voltage & 0xFF);
        return 3;
    }
    a.Image_SubtractBackground(frame, image, n, kAnalysisOffset);
    DetectType4Finger(image);
    TrackPlatenAndCount(a.m_frameInfo.fingerCount);
    const int ms = FrameMilliseconds();
    int ready = 0;
    if (!(m_CaptureProps.request.captureOptions & CaptureOption::AutoContrast)) {
        a.Rimba_AutoExposure(&m_FullExposure, ms, &ready);
        _SetContrast(m_CaptureProps.sensor.contrast, 0, 1);
    } else if (m_DeviceInfo.state.bImageInitDone) {
        a.Rimba_AutoExposure(&m_FullExposure, ms, &ready);
        _SetLEVoltageDAC(m_FullExposure.voltage & 0xFF);
        if (m_Capture.waitPlatenClear)
            ready = 0;
        *take = ready == 1 ? 1 : 0;
    }
    EvaluateQuality(take);
    return 0;
}

int CMainCapture::_IsClearPlaten_Rimba(const uint8_t* frame)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    FrameInfo& info = a.m_frameInfo;
    m_CaptureProps.sensor.leOperationMode = kFilmOff;
    _WriteFpgaRegister(kFpgaFilmOff, 0);
    uint8_t* plane = a.m_pSbd->m_pFramePlane;
    a.Image_SubtractBackground(frame, plane, m_DeviceInfo.geometry.rawSize, kPlatenOffset);
    int32_t stretchedMean = 0;
    info.bFingerPresent = a.Finger_IsPresentZeph7(plane, kPresenceMinimum);
    info.brightness = a.Finger_DetectReduced(plane, &info.fingerArea, &info.centroidX, &info.centroidY, &stretchedMean,
                                             &info.detectCount);
    info.fingerCount = Seg_CountFingers(a);
    if (info.fingerCount != 0)
        return 0;
    a.m_fingerBlobs.clear();
    return 1;
}

// ---- Contrast and capture start ----

// The film off, so that the first frame becomes the background (the start's operating points set mode 2).
void CMainCapture::PrepareRimbaStart()
{
    m_CaptureProps.sensor.leOperationMode = kFilmOff;
    std::fill(m_pAlgorithm->m_pBackgroundFrame.begin(), m_pAlgorithm->m_pBackgroundFrame.end(), uint8_t{0});
    _SetLEOperationMode(kFilmOff);
}

// ---- Images ----

void CMainCapture::_MakePreviewImage_Rimba(uint8_t* frame, uint8_t* image)
{
    if (m_DeviceInfo.identity.firmwareVersion >= kFirmwareWithMask)
        CorrectDefectsInPlace(frame);
    ShadeAndStretchPreview(frame, image);
}

void CMainCapture::_MakeResultImage_Rimba(uint8_t* frame, uint8_t* result)
{
    uint8_t* corrected = m_pAlgorithm->m_pWorkImageB.data();
    m_pAlgorithm->Image_CorrectDefectPixels(frame, corrected);
    ReconstructCorrected(corrected, result, &CSBD_Alg::Process_Rimba);
}

// ---- Device initialisation and the uniformity mask ----

// The mask stream: a 2-byte header, then pages of 255 data bytes and their 8-bit sum. 0, the failing
// exchange's status, or -101 for a stream that came short or a page whose sum fails (the last page's sum
// is not checked: its data runs past the stream). `out` is cleared on failure.
int CMainCapture::_ReadUniformityMask_Rimba(uint8_t* out, int count, int /*imageSize*/)
{
    int pages = count / kPageData + 1;
    pages += pages % 2;
    const int streamBytes = pages * kPageBytes;
    std::vector<uint8_t> stream(static_cast<size_t>(streamBytes) + kStreamHeader, 0);
    uint32_t received = 0;
    int status = _SendResetCommand();
    const uint8_t writes[][2] = {{kFpgaMaskLengthHigh, static_cast<uint8_t>(streamBytes >> 16)},
                                 {kFpgaMaskLengthLow, static_cast<uint8_t>(streamBytes >> 8)},
                                 {kFpgaMaskOffset, 0},
                                 {kFpgaMaskStream, 1}};
    for (const auto& w : writes)
        if (status == VXRA_OK)
            status = _WriteFpgaRegister(w[0], w[1]);
    if (status == VXRA_OK)
        status =
            m_transport.BulkOutIn(-1, 0, nullptr, 0, kMaskPipe, stream.data(), streamBytes, &received, kMaskTimeoutMs);
    if (status == VXRA_OK)
        status = _WriteFpgaRegister(kFpgaMaskStream, 0);
    if (status == VXRA_OK && received < static_cast<uint32_t>(streamBytes))
        status = VXRA_ERR_IO_INPUT; // an empty or short stream would otherwise pass as a zero mask
    std::vector<uint8_t> data;
    for (int page = 0; status == VXRA_OK && page < pages; ++page) {
        const uint8_t* bytes = stream.data() + kStreamHeader + static_cast<size_t>(page) * kPageBytes;
        if (page != pages - 1 && ByteSum(bytes, kPageData) != bytes[kPageData])
            status = VXRA_ERR_IO_INPUT;
        data.insert(data.end(), bytes, bytes + kPageData);
    }
    if (status != VXRA_OK) {
        std::memset(out, 0, static_cast<size_t>(count));
        return status;
    }
    std::memcpy(out, data.data(), static_cast<size_t>(count));
    return VXRA_OK;
}

bool CMainCapture::RestartRimbaCamera()
{
    const FrameGeometry& g = m_DeviceInfo.geometry;
    return _SensorOff() == VXRA_OK && _SensorOn() == VXRA_OK &&
           _InitializeCamera(g.cropX, g.cropY, g.rawWidth, g.rawHeight) == VXRA_OK;
}

int CMainCapture::_LoadUniformityMask_Rimba(uint8_t* mask, int maskSize)
{
    return LoadMaskThroughCache(mask, static_cast<size_t>(maskSize), &CMainCapture::_ReadUniformityMask_Rimba, true);
}

void CMainCapture::_InitializeDevice_Rimba()
{
    InitializeMaskedDevice(kFirmwareWithMask, &CMainCapture::_LoadUniformityMask_Rimba);
}

} // namespace vx::capture
