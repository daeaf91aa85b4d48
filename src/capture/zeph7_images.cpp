// The ZEPH-7 scanner (device type 12): the preview and result images, and the device initialisation with the
// uniformity mask and its defect bits from the cache file or the scanner's mask stream.

#include "capture/main_capture.h"

#include "VexoriaStatus.h"
#include "analysis/engine_binding.h"
#include "analysis/wet_finger.h"
#include "capture/defect_table.h"
#include "capture/mask_cache_file.h"
#include "imaging/vx_algorithm.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vx::capture {

namespace {

constexpr int kPreviewGainFloor = 5;
constexpr int kBrightFilm = 231; // below it the film lights a finger: the preview's white point is stretched
constexpr int kDefectCorrectedFirmware = 0x901;
constexpr int kMaskFirmware = 0x90100;

constexpr uint8_t kFpgaMaskEnable = 0x3F;
constexpr uint8_t kFpgaMaskUnnamed43 = 0x43;
constexpr uint8_t kFpgaMaskLength = 0x3C; // 0x3C bits 0..7, 0x3D bits 8..15, 0x3E bits 16..23
constexpr uint8_t kFpgaMaskStart = 0x38;
constexpr int kMaskPipe = 5;
constexpr uint32_t kMaskTimeoutMs = 5000;
constexpr int kMaskFirstRead = 1048576;
constexpr int kPageBytes = 528;
constexpr int kPageData = 511;
constexpr int kMaskZeroBytes = 4;

} // namespace

// ---- Images ----

void CMainCapture::_MakePreviewImage_Zeph7(uint8_t* frame, uint8_t* image)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    const FrameGeometry& g = m_DeviceInfo.geometry;
    uint8_t* second = a.m_pWorkImageB.data();
    if (m_DeviceInfo.identity.firmwareVersion >= kDefectCorrectedFirmware)
        CorrectDefectsInPlace(frame);
    const bool brightFilm = m_FullExposure.voltage < kBrightFilm;
    if (m_CaptureProps.request.imageType == 1) {
        ShowRollInPreview(frame);
        a.m_pSbd->ApplyGainCropped(frame, brightFilm ? second : image, kPreviewGainFloor);
        if (brightFilm)
            a.Image_StretchWhitePoint(second, image, g.rollSize, 0);
        InvertImage(image, image, g.rollSize);
        return;
    }
    a.m_pSbd->ApplyGain(frame, brightFilm ? second : image, kPreviewGainFloor, 0);
    if (brightFilm)
        a.Image_StretchWhitePoint(second, image, g.imageSize, 0);
    InvertImage(image, image, g.imageSize);
}

void CMainCapture::_MakeResultImage_Zeph7(uint8_t* frame, uint8_t* image)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    CSBD_Alg& sbd = *a.m_pSbd;
    uint8_t* corrected = a.m_pWorkImageB.data();
    a.Image_CorrectDefectPixels(frame, corrected);
    if (m_CaptureProps.request.imageType == 1) {
        FrameInfo& info = a.m_frameInfo;
        int32_t stretchedMean = 0;
        info.brightness =
            a.Finger_DetectReducedZoom2(corrected, &info.fingerArea, &info.centroidX, &info.centroidY, &stretchedMean);
    }
    sbd.m_nGainMode = 2;
    sbd.m_nOffset = 0;
    SetResultReconstructionLevels(sbd, m_CaptureProps);
    sbd.Process_Zeph7(corrected, image);
    std::fill(a.m_segments.images.begin(), a.m_segments.images.end(), uint8_t{0});
    std::fill(a.m_segmentsEx.images.begin(), a.m_segmentsEx.images.end(), uint8_t{0});
    const int segments = std::clamp(Seg_SegmentFinalImage(a, image), 0, kMaxSegments);
    if (m_CaptureProps.finishing.resultOption33)
        WetFinger_CheckInCapture(a, a.m_segments.images.data(), a.m_segments.width, a.m_segments.height, segments);
    InvertResultAndSegments(image, segments);
    m_Tumar.resultPending = 0;
}

// ---- Device initialisation and the uniformity mask ----

// The mask stream: pages of 511 data bytes, their 8-bit sum and 16 spare bytes. 0, the failing exchange's
// status, or -101 when the stream came short or a page (the last, partly used one too) fails its sum; the
// destination is then left as it was.
int CMainCapture::_ReadUniformityMask_Zeph7(uint8_t* destination, int count, int /*imageSize*/)
{
    const int maskSize = m_DeviceInfo.features.maskSize;
    std::vector<uint8_t> stream(static_cast<size_t>(maskSize), 0);
    int status = VXRA_OK;
    const auto fpga = [&](uint8_t reg, uint8_t value) {
        if (status == VXRA_OK)
            status = _WriteFpgaRegister(reg, value);
    };
    fpga(kFpgaMaskUnnamed43, 0);
    fpga(kFpgaMaskEnable, 1);
    if (status == VXRA_OK)
        status = _SendResetCommand();
    fpga(kFpgaMaskLength + 2, static_cast<uint8_t>(maskSize >> 16));
    fpga(kFpgaMaskLength + 1, static_cast<uint8_t>(maskSize >> 8));
    fpga(kFpgaMaskLength, static_cast<uint8_t>(maskSize));
    fpga(kFpgaMaskStart, 1);
    int received = 0;
    for (int offset = 0; status == VXRA_OK && offset < maskSize;) {
        const int part = offset == 0 && maskSize > kMaskFirstRead ? kMaskFirstRead : maskSize - offset;
        uint32_t got = 0;
        status =
            m_transport.BulkOutIn(-1, 0, nullptr, 0, kMaskPipe, stream.data() + offset, part, &got, kMaskTimeoutMs);
        received += static_cast<int>(got);
        if (status == VXRA_OK && got < static_cast<uint32_t>(part))
            status = VXRA_ERR_IO_INPUT; // an empty or short stream would otherwise pass as a zero mask
        offset += part;
    }
    const int streamStatus = status;
    status = VXRA_OK;
    fpga(kFpgaMaskEnable, 0);
    if (streamStatus != VXRA_OK)
        return streamStatus;
    if (status != VXRA_OK)
        return status;
    const int pages = (count + kPageData - 1) / kPageData;
    if (received < pages * kPageBytes - (kPageBytes - kPageData - 1))
        return VXRA_ERR_IO_INPUT;
    for (int page = 0; page < pages; ++page) {
        const uint8_t* bytes = stream.data() + static_cast<size_t>(page) * kPageBytes;
        if (ByteSum(bytes, kPageData) != bytes[kPageData])
            return VXRA_ERR_IO_INPUT;
    }
    for (int page = 0; page < pages; ++page) {
        const int used = std::min(kPageData, count - page * kPageData);
        std::memcpy(destination + static_cast<size_t>(page) * kPageData,
                    stream.data() + static_cast<size_t>(page) * kPageBytes, static_cast<size_t>(used));
    }
    return VXRA_OK;
}

int CMainCapture::_LoadUniformityMask_Zeph7(uint8_t* mask, int /*maskSize*/)
{
    const int n = m_DeviceInfo.geometry.rawSize;
    return LoadMaskThroughCache(mask, static_cast<size_t>(n) + n / 8, &CMainCapture::_ReadUniformityMask_Zeph7, false);
}

int CMainCapture::LoadMaskThroughCache(uint8_t* mask, size_t dataBytes,
                                       int (CMainCapture::*readStream)(uint8_t*, int, int), bool restartAfter)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    const int n = m_DeviceInfo.geometry.rawSize;
    const int powerSave = m_CaptureProps.sensor.powerSaveMode;
    const auto failure = [&] {
        if (powerSave == 1)
            _SensorOff();
        else
            RestartRimbaCamera();
        return 0;
    };
    if (powerSave && !RestartRimbaCamera())
        return failure();
    const std::vector<uint8_t> cached = ReadMaskCacheFile(m_Cache.maskPath, dataBytes + kMaskZeroBytes + 4);
    if (!cached.empty()) {
        _PostCallback(EventKind::InitProgress, 90);
        std::memcpy(mask, cached.data(), static_cast<size_t>(n));
        UnpackMaskBits(cached.data() + n, a.m_pDefectMask.data(), n);
        if (powerSave)
            _SensorOff();
        return 1;
    }
    _PostCallback(EventKind::InitProgress, 30);
    std::vector<uint8_t> read(dataBytes + 8, 0);
    if ((this->*readStream)(read.data(), n + n / 8, n) != VXRA_OK)
        return failure();
    std::memcpy(mask, read.data(), static_cast<size_t>(n));
    UnpackMaskBits(read.data() + n, a.m_pDefectMask.data(), n);
    _PostCallback(EventKind::InitProgress, 70);
    WriteMaskCacheFile(m_Cache.maskPath, read.data(), dataBytes, kMaskZeroBytes);
    _PostCallback(EventKind::InitProgress, 90);
    if (powerSave == 1)
        _SensorOff();
    if (restartAfter && !RestartRimbaCamera())
        return failure();
    return 1;
}

// The mask, its defect table and the reconstruction engine's calibration: the mask and defect bits load
// (cache file or device) from `maskFirmware` on, and the mask image itself is corrected at its defects.
void CMainCapture::InitializeMaskedDevice(int maskFirmware, int (CMainCapture::*load)(uint8_t*, int))
{
    CVxAlgorithm& a = *m_pAlgorithm;
    const FrameGeometry& g = m_DeviceInfo.geometry;
    m_DeviceInfo.state.bImageInitDone = 1;
    m_DeviceInfo.identity.firmwareVersion = _GetFirmwareVersion(true);
    uint8_t* mask = a.m_pUniformityImage.data();
    std::memset(mask, 0, static_cast<size_t>(m_DeviceInfo.features.maskSize));
    std::fill(a.m_pDefectMask.begin(), a.m_pDefectMask.end(), uint8_t{0});
    a.m_defectTable.clear();
    a.m_nDefectCount = 0;
    if (m_DeviceInfo.features.bUseUniformityMask && m_DeviceInfo.identity.firmwareVersion >= maskFirmware &&
        (this->*load)(mask, m_DeviceInfo.features.maskSize)) {
        a.m_defectTable = BuildDefectTable(a.m_pDefectMask.data(), g.rawWidth, g.rawHeight);
        a.m_nDefectCount = static_cast<int32_t>(a.m_defectTable.size());
        m_CaptureProps.request.imageType = 0; // the correction then works on the whole frame
        std::memcpy(a.m_pRawReadFrame.data(), mask, static_cast<size_t>(g.rawSize));
        a.Image_CorrectDefectPixels(a.m_pRawReadFrame.data(), mask);
    }
    a.Image_BuildContrastTables();
    a.m_pSbd->Calibrate(mask);
}

void CMainCapture::_InitializeDevice_Zeph7()
{
    // The model takes no touch decision for rolls, and none at all without its analog sensor.
    m_CaptureProps.tof.tofRollEnabled = 0;
    if (!m_DeviceInfo.features.bATOF)
        m_CaptureProps.tof.tofEnabled = 0;
    InitializeMaskedDevice(kMaskFirmware, &CMainCapture::_LoadUniformityMask_Zeph7);
}

} // namespace vx::capture
