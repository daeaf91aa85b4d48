// The device initialisation of the VALDORIN family (device types 2, 3 and 4), run by the open's second stage:
// the balance of the two film drivers of type 2, the defect mask and its table, and the uniformity image,
// from the cache file when its first two pages match the device, else page by page from the flash.

#include "capture/main_capture.h"

#include "VexoriaStatus.h"
#include "capture/capture_levels.h"
#include "capture/defect_table.h"
#include "capture/mask_cache_file.h"
#include "imaging/vx_algorithm.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace vx::capture {

namespace {

constexpr uint8_t kUpperDriver = 0x84;
constexpr uint8_t kLowerDriver = 0x86;
constexpr uint8_t kDriverLevelRegister = 0x43;
constexpr double kBalancedMean = 20.0;
// The levels start at 15 and go up by one a frame; 240 frames take them to 255, the most a byte carries.
constexpr int kBalanceFrames = 240;
constexpr int kHighestDriverLevel = 255;

constexpr int kDefectFirstPage = 1175;
constexpr int kDefectPages = 147;
constexpr int kPageBytes = 528;
constexpr int kPagePayload = 511;
constexpr int kFirmwareWithDefectTable = 0x10003;
constexpr int kFirmwareWithDefectCorrection = 0x10004; // above it the firmware tells of defect correction
constexpr int kFilmLevelAtOpen = 11;

} // namespace

bool CMainCapture::IsValdorinFamily() const
{
    const int type = m_DeviceInfo.identity.deviceType;
    return type == kDeviceTypeValdorin || type == kDeviceTypeValdorinRoic || type == kDeviceTypeValdorin2;
}

void CMainCapture::_MeanHalfBrightness(const uint8_t* frame, double out[2])
{
    MeanHalfBrightness(frame, m_DeviceInfo.geometry.rawWidth, m_DeviceInfo.geometry.rawHeight, out);
}

// Each film driver of type 2 is raised a level a frame until the half of the sensor it drives is bright
// enough. A frame that cannot be read ends the balance with the levels reached.
void CMainCapture::BalanceFilmDrivers(uint8_t* frame)
{
    const uint8_t slaves[2] = {kUpperDriver, kLowerDriver};
    for (int round = 0; round < kBalanceFrames; ++round) {
        if (_GetOneFrameImage(frame, m_DeviceInfo.geometry.rawSize) != VXRA_OK)
            return;
        double means[2] = {};
        _MeanHalfBrightness(frame, means);
        if (means[0] >= kBalancedMean && means[1] >= kBalancedMean)
            return;
        for (int half = 0; half < 2; ++half) {
            int& level = m_Valdorin.driverLevel[half];
            if (means[half] >= kBalancedMean || level >= kHighestDriverLevel)
                continue;
            ++level;
            _I2CWrite8(slaves[half], kDriverLevelRegister, static_cast<uint8_t>(level));
        }
    }
}

// The defect bits: 147 flash pages behind the uniformity image. The last page may carry a wrong sum.
int CMainCapture::_LoadUniformityMask_Valdorin(uint8_t* dst, int n)
{
    if (dst == nullptr)
        return 0;
    std::vector<uint8_t> bits(static_cast<size_t>(kDefectPages) * kPagePayload + 1 + kPageBytes, 0);
    uint8_t page[kPageBytes];
    for (int i = 0; i < kDefectPages; ++i) {
        const int number = kDefectFirstPage + i;
        const bool read = i == 0 ? _ReadFlashPage(page, number) : ReadNextFlashPage(page, number);
        const bool sumMayFail = i == kDefectPages - 1;
        if (!read || (!sumMayFail && ByteSum(page, kPagePayload) != page[kPagePayload]))
            return 0;
        std::memcpy(bits.data() + static_cast<size_t>(i) * kPagePayload, page, kPagePayload);
    }
    UnpackMaskBits(bits.data(), dst, n); // an n that is no multiple of 8 leaves dst as it was
    return 1;
}

int CMainCapture::_LoadUniformityMask_Type4(uint8_t* dst, int n)
{
    return _LoadUniformityMask_Valdorin(dst, n);
}

// The defect table of the analysis and result routines; a mask that cannot be read marks no pixel.
void CMainCapture::LoadValdorinDefectTable()
{
    CVxAlgorithm& a = *m_pAlgorithm;
    const FrameGeometry& g = m_DeviceInfo.geometry;
    a.m_nDefectCount = 0;
    a.m_defectTable.clear();
    const bool read = m_DeviceInfo.identity.deviceType == kDeviceTypeValdorin2
                          ? _LoadUniformityMask_Type4(a.m_pDefectMask.data(), g.imageSize)
                          : _LoadUniformityMask_Valdorin(a.m_pDefectMask.data(), g.imageSize);
    if (!read) {
        std::fill(a.m_pDefectMask.begin(), a.m_pDefectMask.end(), uint8_t{0});
        return;
    }
    a.m_defectTable = BuildDefectTable(a.m_pDefectMask.data(), g.rawWidth, g.rawHeight);
    a.m_nDefectCount = static_cast<int32_t>(a.m_defectTable.size());
}

int CMainCapture::_InitializeDevice_Valdorin(uint8_t* buffer, int size)
{
    const FrameGeometry& g = m_DeviceInfo.geometry;
    const bool powerSave = m_CaptureProps.sensor.powerSaveMode != 0;
    if (powerSave) {
        _SensorOff();
        _SensorOn();
        _InitializeCamera(g.cropX, g.cropY, g.rawWidth, g.rawHeight);
    }
    const int type = m_DeviceInfo.identity.deviceType;
    if (type == kDeviceTypeValdorin2) {
        m_DeviceInfo.state.bImageInitDone = 1;
    } else {
        if (type == kDeviceTypeValdorin && m_DeviceInfo.defaults.gainTableSelector)
            BalanceFilmDrivers(buffer);
        // These types have no voltage control (-207): exposure control stays off, as their analysis expects.
        int level = -1;
        if (_SetLEVoltage(kFilmLevelAtOpen) == VXRA_OK && _GetLEVoltage(&level) == VXRA_OK && level == kFilmLevelAtOpen)
            m_DeviceInfo.state.bImageInitDone = 1;
    }
    m_DeviceInfo.identity.firmwareVersion = _GetFirmwareVersion(false);
    if (type == kDeviceTypeValdorin2 ||
        (type == kDeviceTypeValdorin && m_DeviceInfo.identity.firmwareVersion >= kFirmwareWithDefectTable))
        LoadValdorinDefectTable();
    const bool loaded = LoadFlashImageWithCache(buffer, size);
    if (powerSave)
        _SensorOff();
    return loaded ? 1 : 0;
}

int CMainCapture::_InitializeDevice_Type4(uint8_t* buffer, int size)
{
    return _InitializeDevice_Valdorin(buffer, size);
}

// The per-model part of the device initialisation: the uniformity image and the tables made from it.
void CMainCapture::InitializeValdorinImaging()
{
    CVxAlgorithm& a = *m_pAlgorithm;
    const int maskSize = m_DeviceInfo.features.maskSize;
    uint8_t* mask = a.m_pUniformityImage.data();
    std::memset(mask, 0, static_cast<size_t>(maskSize));
    const bool type4 = m_DeviceInfo.identity.deviceType == kDeviceTypeValdorin2;
    if (m_DeviceInfo.features.bUseUniformityMask) {
        const int loaded = type4 ? _InitializeDevice_Type4(mask, maskSize) : _InitializeDevice_Valdorin(mask, maskSize);
        if (!loaded)
            std::memset(mask, 0, static_cast<size_t>(maskSize));
    }
    if (type4) {
        a.Image_BuildContrastTables();
        a.m_pSbd->Calibrate(mask);
        return;
    }
    a.Calib_BuildGainTables(mask);
    a.Image_BuildContrastTables();
    if (m_DeviceInfo.identity.firmwareVersion > kFirmwareWithDefectCorrection)
        _TraceLog(VXRA_OK, "=====> Detected Valdorin with DP");
}

} // namespace vx::capture
